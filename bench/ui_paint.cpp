// A paint of an 800x600 window with 40 lines of text: invalidate, WM_PAINT,
// erase and the text drawn through the font engine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace {

// Each pass of the benchmark marks the whole window invalid and drains the queue, which leads to
// one call of paintProc. The font is made by the benchmark and read by paintProc, and gPaints goes
// back the other way to show that no paint was skipped.
HFONT gFont = nullptr;
int gPaints = 0;

LRESULT paintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcA(h, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  HGDIOBJ old = SelectObject(dc, gFont);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  char line[96];
  for (int i = 0; i < 40; ++i) {
    // Bytes B0 and 96 are single characters in the Windows code page. The longest line, at i = 39,
    // has 64 characters and so fits the 96-byte buffer whole.
    int n = snprintf(line, sizeof line, "%2d  Re: the meeting notes of the %d\xB0 session \x96 posted by someone", i, i);
    TextOutA(dc, 8, 4 + i * tm.tmHeight, line, n);
  }
  // The old font goes back so that gFont is selected nowhere when it is deleted.
  SelectObject(dc, old);
  EndPaint(h, &ps);
  ++gPaints;
  return 0;
}

void BM_Paint800x600With40Lines(benchmark::State& state) {
  setenv("TESMARIN_NO_DISPLAY", "1", 1);
  platformResetUi();
  WNDCLASSA wc{};
  wc.lpfnWndProc = paintProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "BenchPaint";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "BenchPaint", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                           nullptr, nullptr, nullptr);
  LOGFONTA lf{};
  lf.lfHeight = -11;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  gFont = CreateFontIndirectA(&lf);
  UpdateWindow(h);
  // The first paint, from UpdateWindow, is left out of the count.
  gPaints = 0;
  MSG m;
  for (auto _ : state) {
    InvalidateRect(h, nullptr, TRUE);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  if (gPaints != int(state.iterations())) state.SkipWithError("paints missing");
  state.SetItemsProcessed(state.iterations());
  DeleteObject(gFont);
  platformResetUi();
}
BENCHMARK(BM_Paint800x600With40Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
