// The queue: one message posted and dispatched, 10 000 timers coming due at
// once, and the processor time a thread waiting in GetMessage uses.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <thread>

#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace {

// Changed only where messages are dispatched, on the window's own thread. The poster thread never
// touches it, so a plain long is enough.
long gCount = 0;

LRESULT countingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER || m == WM_TIMER) {
    ++gCount;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// The window is created without WS_VISIBLE, so no painting mixes with the messages being counted.
HWND makeWindow() {
  setenv("TESMARIN_NO_DISPLAY", "1", 1);
  platformResetUi();
  WNDCLASSA wc{};
  wc.lpfnWndProc = countingProc;
  wc.lpszClassName = "BenchWnd";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "BenchWnd", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void BM_PostAndDispatch(benchmark::State& state) {
  HWND h = makeWindow();
  gCount = 0;
  MSG m;
  for (auto _ : state) {
    // With one post and one take per pass, the queue does not grow from pass to pass.
    PostMessageA(h, WM_USER, 0, 0);
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    DispatchMessageA(&m);
  }
  if (gCount != long(state.iterations())) state.SkipWithError("messages lost");
  state.SetItemsProcessed(state.iterations());
  platformResetUi();
}
BENCHMARK(BM_PostAndDispatch);

// A worker posting while the UI thread takes them in GetMessage.
void BM_CrossThreadPost(benchmark::State& state) {
  HWND h = makeWindow();
  const long n = 10000;
  for (auto _ : state) {
    gCount = 0;
    std::thread poster([&] {
      // A refused post, as with a full queue, is tried again until it is accepted. A dropped one
      // would leave gCount short of n and the reader waiting in GetMessage.
      for (long i = 0; i < n; ++i)
        while (!PostMessageA(h, WM_USER, 0, 0)) std::this_thread::yield();
    });
    MSG m;
    while (gCount < n && GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
  platformResetUi();
}
BENCHMARK(BM_CrossThreadPost)->Unit(benchmark::kMillisecond);

void BM_TenThousandTimersDueAtOnce(benchmark::State& state) {
  HWND h = makeWindow();
  const int n = 10000;
  for (int id = 1; id <= n; ++id) SetTimer(h, UINT_PTR(id), 1000, nullptr);
  MSG m;
  for (auto _ : state) {
    // The clock moves by exactly one timer period, so each of the 10 000 timers is due once and
    // gCount must come to n.
    platformAdvanceClock(1000);
    gCount = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (gCount != n) state.SkipWithError("timers lost or doubled");
  }
  state.SetItemsProcessed(state.iterations() * n);
  platformResetUi();
}
BENCHMARK(BM_TenThousandTimersDueAtOnce)->Unit(benchmark::kMillisecond);

// This is the time of the whole process, so work done by threads other than the caller counts too.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// One second in GetMessage with nothing to do: the processor time the whole
// process used meanwhile (it should be close to none).
void BM_IdleWaitCpu(benchmark::State& state) {
  HWND h = makeWindow();
  double cpu = 0;
  for (auto _ : state) {
    // The post after a second is what ends the GetMessage below.
    std::thread waker([h] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      PostMessageA(h, WM_USER, 0, 0);
    });
    // Read after the thread is created, which keeps most of that cost out.
    double c0 = cpuSeconds();
    MSG m;
    GetMessageA(&m, nullptr, 0, 0);
    cpu += cpuSeconds() - c0;
    waker.join();
  }
  // Seconds become milliseconds per pass: 0.002 s over one pass gives 2.
  state.counters["cpu_ms_per_idle_second"] = cpu * 1000 / double(state.iterations());
  platformResetUi();
}
BENCHMARK(BM_IdleWaitCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
