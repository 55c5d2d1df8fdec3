// The queue: registered messages, the post bound, filters, WM_QUIT, waits
// that sleep (no processor time), watched descriptors, hooks.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Tests the thread's message queue by filling it through posts, timers, injected keys and pipe
// writes, then taking messages with a peek, a get or a wait and checking what comes out and in
// what order. Some timer tests move the platform's clock by hand, while the tests of sleeping let
// real time pass and use helper threads to end the wait. Descriptor tests put a byte in a pipe and
// let the queue run the callback. Hooks, watches and modal handlers outlive the call that installs
// them, so the tests here take them out again before they end.
class Queue : public UiTest {};

// Counts the processor time of all threads in the process, so a helper thread that spins would
// show as well. A cost is the difference of two readings; 2 s and 500000000 ns read as 2.5.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

TEST_F(Queue, RegisteredMessagesShareIdsByName) {
  UINT a = RegisterWindowMessageA("QWMsgRcvd");
  UINT b = RegisterWindowMessageA("WMU_PACKET_RECEIVED");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  // The same name gives the same id again, whatever its case and whichever thread asks. Separate
  // parts of a program can therefore agree on a message by its name alone.
  EXPECT_EQ(RegisterWindowMessageA("QWMsgRcvd"), a);
  EXPECT_EQ(RegisterWindowMessageA("qwmsgrcvd"), a);
  UINT fromThread = 0;
  std::thread t([&] { fromThread = RegisterWindowMessageA("WMU_PACKET_RECEIVED"); });
  t.join();
  EXPECT_EQ(fromThread, b);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(Queue, AFullQueueRefusesThePost) {
  HWND w = make("w", WS_POPUP);
  // The bound is on messages waiting, not on posts made: with 3 queued the fourth is refused, and
  // once pump() has taken the three there is room again.
  platformSetPostLimit(3);
  EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
  BOOL fromThread = TRUE;
  DWORD err = 0;
  // The error is read inside the thread because GetLastError keeps a value for each thread; the
  // main thread would not see this one. The join below makes both results ready to read.
  std::thread t([&] {
    fromThread = PostMessageA(w, WM_USER, 0, 0);
    err = GetLastError();
  });
  t.join();
  EXPECT_FALSE(fromThread);
  EXPECT_EQ(err, DWORD(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(pump(), 3);
  EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
}

TEST_F(Queue, PeekFiltersByWindowAndRange) {
  HWND a = make("a", WS_POPUP);
  HWND b = make("b", WS_POPUP);
  PostMessageA(a, WM_USER + 5, 0, 0);
  PostMessageA(b, WM_USER, 0, 0);
  PostMessageA(a, WM_TIMER + 1, 0, 0);
  MSG m;
  // PM_NOREMOVE leaves b's message queued, so the range peek that follows can still take it.
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, b);
  EXPECT_FALSE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  // WM_TIMER + 1 is 0x0114 and WM_USER is 0x0400, so this range passes over a's other message and
  // leaves it for the unfiltered peek below.
  ASSERT_TRUE(PeekMessageA(&m, a, WM_USER, 0xBFFF, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 5));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_TIMER + 1));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Queue, TimerMessagesCanBeFlushedByFilter) {
  HWND a = make("a", WS_POPUP);
  SetTimer(a, 1, 50, nullptr);
  platformAdvanceClock(60);
  MSG m;
  // At 60 ms the 50 ms timer has come due once. Looking without removing must not use that message
  // up, so the second peek still finds it; the third finds nothing, as the next interval has not
  // passed.
  ASSERT_TRUE(PeekMessageA(&m, a, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&m, a, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&m, a, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(Queue, TimerProceduresAndThreadTimers) {
  // Static because a lambda passed as a plain function pointer can capture nothing. It is set to
  // zero by a statement of its own since a static keeps its value if the test is run again in the
  // same process.
  static int calls;
  calls = 0;
  // Without a window the id passed in is not used; the returned one names the timer and is what
  // KillTimer needs.
  UINT_PTR id = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  platformAdvanceClock(25);
  pump();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(Queue, DestroyingAWindowKillsItsTimers) {
  HWND a = make("a", WS_POPUP);
  SetTimer(a, 1, 10, nullptr);
  DestroyWindow(a);
  platformAdvanceClock(100);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

// The quit waits behind what is already posted: WM_USER comes out first, then GetMessageA returns
// zero, which is what ends a message loop, with the code 3 in wParam.
TEST_F(Queue, QuitEndsGetMessageWithTheCode) {
  HWND a = make("a", WS_POPUP);
  PostMessageA(a, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG m;
  EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_USER));
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Queue, ThreadMessagesHaveNoWindow) {
  EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 9, 1, 2));
  EXPECT_FALSE(PostThreadMessageA(GetCurrentThreadId() + 1, WM_USER, 0, 0));
  MSG m;
  // A handle of -1 asks for messages posted to the thread itself. With nullptr the peek would take
  // window messages too, and the test would not show the difference.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(intptr_t(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, UINT(WM_USER + 9));
}

TEST_F(Queue, AWaitingThreadUsesNoProcessorAndWakesOnAPost) {
  HWND a = make("a", WS_POPUP);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    PostMessageA(a, WM_USER, 0, 0);
  });
  // The thread sleeps 400 ms, so a wait that polled without sleeping would use close to 0.4 s of
  // processor time against the 0.05 s allowed. The lower bound of 300 ms leaves slack, since the
  // thread starts before the clock is read.
  double cpu0 = cpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  double cpu = cpuSeconds() - cpu0;
  auto wall = std::chrono::steady_clock::now() - wall0;
  t.join();
  EXPECT_EQ(m.message, UINT(WM_USER));
  EXPECT_GE(wall, std::chrono::milliseconds(300));
  EXPECT_LT(cpu, 0.05) << "the wait should sleep";
}

TEST_F(Queue, AWaitWakesForATimerWithoutSpinning) {
  HWND a = make("a", WS_POPUP);
  // No one posts here, so the wait has to end by itself when the timer comes due. The clock is not
  // moved by hand: about 200 ms really pass, and spinning through them would exceed the 0.05 s
  // bound.
  SetTimer(a, 1, 200, nullptr);
  double cpu0 = cpuSeconds();
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_TIMER));
  EXPECT_LT(cpuSeconds() - cpu0, 0.05);
}

TEST_F(Queue, WatchedDescriptorsWakeTheWaitAndCallBack) {
  HWND a = make("a", WS_POPUP);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Ctx {
    HWND hwnd;
    int id;
    int calls;
  } ctx{a, 0, 0};
  ctx.id = platformWatchFd(
      fds[0], POLLIN,
      [](int fd, short, void* c) {
        auto* x = static_cast<Ctx*>(c);
        char buf[8];
        // The byte must be taken out. Poll reports POLLIN as long as data is left, so an unread
        // byte would bring the callback back and the count of 1 would not hold.
        ssize_t n = read(fd, buf, sizeof buf);
        (void)n;
        ++x->calls;
        // GetMessageA returns for a message, not for a callback that ran, so this post is what
        // ends the wait.
        PostMessageA(x->hwnd, WM_USER + 1, 0, 0);
      },
      &ctx);
  ASSERT_GT(ctx.id, 0);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ssize_t n = write(fds[1], "x", 1);
    (void)n;
  });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  t.join();
  EXPECT_EQ(m.message, UINT(WM_USER + 1));
  EXPECT_EQ(ctx.calls, 1);
  // An event mask of 0 leaves the watch registered, which is why the first unwatch still succeeds
  // and the second fails. The pipe is closed after that, so no closed descriptor is left being
  // watched.
  EXPECT_TRUE(platformSetFdEvents(ctx.id, 0));
  EXPECT_TRUE(platformUnwatchFd(ctx.id));
  EXPECT_FALSE(platformUnwatchFd(ctx.id));
  close(fds[0]);
  close(fds[1]);
}

// The wait of an automation client's call ends when the client has gone;
// a message or another descriptor handled inside that wait works for no
// one, so a wait of its own goes on.
TEST_F(Queue, WorkInsideACallsWaitIsNotTheCallers) {
  HWND a = make("a", WS_POPUP);
  // -1 means the check never ran. Starting from 0 would let the test pass even if the handler or
  // the callback was not reached.
  int seenInMessage = -1, seenInCallback = -1;
  on(a, WM_USER, [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    seenInMessage = platformCallerGone();
    return 0;
  });
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int id = platformWatchFd(
      fds[0], POLLIN,
      [](int fd, short, void* c) {
        char buf[8];
        ssize_t n = read(fd, buf, sizeof buf);
        (void)n;
        *static_cast<int*>(c) = platformCallerGone();
      },
      &seenInCallback);
  PlatformCaller caller;
  caller.gone = true;
  // The caller replaced is handed back, so settings can nest: the one who sets a caller must put
  // the outer one back, as is done below.
  PlatformCaller* outer = platformSetCaller(&caller);
  EXPECT_TRUE(platformCallerGone());
  ssize_t n = write(fds[1], "x", 1);
  (void)n;
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
  PostMessageA(a, WM_USER, 0, 0);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(seenInMessage, 0);
  EXPECT_EQ(seenInCallback, 0);
  // The caller was hidden just while the callback and the handler ran; afterwards the same one is
  // in force again.
  EXPECT_TRUE(platformCallerGone());
  EXPECT_EQ(platformSetCaller(outer), &caller);
  EXPECT_FALSE(platformCallerGone());
  platformUnwatchFd(id);
  close(fds[0]);
  close(fds[1]);
}

// A call from outside is served only by a wait that takes any message: a
// look for some messages only (a session's end handing out the replies
// posted for it) leaves it waiting, as a call posted to a window would be.
TEST_F(Queue, ALookForSomeMessagesServesNoCalls) {
  HWND a = make("a", WS_POPUP);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int served = 0;
  const int id = platformWatchFdForCalls(
      fds[0], POLLIN,
      [](int fd, short, void* c) {
        char buf[8];
        ssize_t n = read(fd, buf, sizeof buf);
        (void)n;
        ++*static_cast<int*>(c);
      },
      &served);
  ASSERT_GT(id, 0);
  ssize_t n = write(fds[1], "x", 1);
  (void)n;
  PostMessageA(a, WM_USER, 0, 0);
  MSG m;
  // The byte is already in the pipe during these three looks. A message range or a window is
  // enough to make a look partial, so the call stays unserved even when no message matches.
  EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&m, a, 0, 0, PM_REMOVE));
  EXPECT_EQ(served, 0);
  // FALSE says that no message was found, yet this unfiltered look is the one that runs the
  // callback.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(served, 1);
  platformUnwatchFd(id);
  close(fds[0]);
  close(fds[1]);
}

// The user's keys belong to the loop he works in. A box's loop handles them
// itself (its dialog manager): a loop nested in what it runs, such as the
// wait of a call from outside served meanwhile, leaves them queued, and the
// box gets them once that loop has returned. Where no loop handles input
// itself (the main loop's), the nested wait delivers it as that loop would.
// Nothing is dropped either way.
struct CallsWait {
  // Key messages taken by the call's own pump. A full press counts 2, down and up; the WM_CHAR
  // made by TranslateMessage is not counted.
  int keysTaken = 0;
  // A call from outside: Return is pressed while it waits, a few rounds
  // of its pump.
  static void serve(int fd, short, void* context) {
    char buf[8];
    ssize_t n = read(fd, buf, sizeof buf);
    (void)n;
    platformInjectKey(VK_RETURN, TRUE);
    platformInjectKey(VK_RETURN, FALSE);
    // The number of rounds is bounded because under a box the keys stay queued and the peek finds
    // nothing; a loop that ran until it got them would not end.
    for (int round = 0; round < 20; ++round) {
      MSG m;
      if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) continue;
      if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) ++static_cast<CallsWait*>(context)->keysTaken;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
};

TEST_F(Queue, KeysWaitForTheBoxWhoseLoopHandlesThem) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CallsWait wait;
  const int id = platformWatchFdForCalls(fds[0], POLLIN, CallsWait::serve, &wait);
  ASSERT_GT(id, 0);
  // The box comes, and the call with it; a box whose key went astray is
  // given up on after a while, with Cancel.
  struct Box {
    int fd;
  } box{fds[1]};
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* c) -> int {
        // Written once the box is there, so that the box's loop is the one that serves the call.
        ssize_t n = write(static_cast<Box*>(c)->fd, "x", 1);
        (void)n;
        SetTimer(r.window, 1, 3000, [](HWND w, UINT, UINT_PTR, DWORD) { PostMessageA(w, WM_COMMAND, IDCANCEL, 0); });
        // Makes the box run its own loop in place of an answer from this handler. IDOK can then
        // come from the Return key, while the timer above would give IDCANCEL after 3 s.
        return kModalRunLoop;
      },
      &box);
  EXPECT_EQ(MessageBoxA(nullptr, "All open sessions will be closed.", "Box", MB_OKCANCEL), IDOK);
  platformSetModalHandler(nullptr, nullptr);
  EXPECT_EQ(wait.keysTaken, 0);

  // No loop that handles keys itself: the call's wait takes them. (The
  // box's Return came up after it had gone.)
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // Keys go to the window with the focus, so the second half needs one of its own now that the box
  // is gone.
  HWND a = make("a", WS_POPUP | WS_VISIBLE);
  SetFocus(a);
  wait.keysTaken = 0;
  ssize_t n = write(fds[1], "x", 1);
  (void)n;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(wait.keysTaken, 2);
  platformUnwatchFd(id);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Queue, WaitMessageReturnsForSomethingNew) {
  HWND a = make("a", WS_POPUP);
  PostMessageA(a, WM_USER, 0, 0);
  MSG m;
  // A filtered peek saw the message without taking it: only news wake the wait.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostMessageA(a, WM_USER + 1, 0, 0);
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitMessage());
  // WM_USER is still queued, so a wait that returned for old messages would come back at once and
  // fail here. 50 ms instead of 100 allows for the thread having started before t0.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  t.join();
  EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
}

TEST_F(Queue, MsgWaitTimesOut) {
  make("a", WS_POPUP);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
  // Created signalled, so the wait returns without using its 1000 ms. With one handle
  // WAIT_OBJECT_0 stands for the event; input would give WAIT_OBJECT_0 + 1.
  HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 1000, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
  CloseHandle(ev);
}

TEST_F(Queue, MessageFilterHooksSeeModalLoopMessages) {
  static int seen;
  seen = 0;
  HHOOK h = SetWindowsHookExA(
      WH_MSGFILTER,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        auto* m = reinterpret_cast<MSG*>(l);
        if (code == MSGF_DIALOGBOX && m->message == WM_KEYDOWN && m->wParam == VK_TAB) {
          ++seen;
          // A value other than zero says the hook has dealt with the message. CallMsgFilterA
          // passes that on as TRUE, and a modal loop then leaves the message alone.
          return 1;
        }
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(h);
  MSG tab{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  MSG other{nullptr, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  EXPECT_TRUE(CallMsgFilterA(&tab, MSGF_DIALOGBOX));
  EXPECT_FALSE(CallMsgFilterA(&other, MSGF_DIALOGBOX));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(UnhookWindowsHookEx(h));
  EXPECT_FALSE(CallMsgFilterA(&tab, MSGF_DIALOGBOX));
  EXPECT_FALSE(UnhookWindowsHookEx(h));
}

TEST_F(Queue, HooksChainNewestFirstAndTheOldApiWorks) {
  static std::string order;
  order.clear();
  HOOKPROC first = [](int code, WPARAM w, LPARAM l) -> LRESULT {
    order += "1";
    return CallNextHookEx(nullptr, code, w, l);
  };
  HOOKPROC second = [](int code, WPARAM w, LPARAM l) -> LRESULT {
    order += "2";
    return CallNextHookEx(nullptr, code, w, l);
  };
  ASSERT_TRUE(SetWindowsHookA(WH_MSGFILTER, first));
  ASSERT_TRUE(SetWindowsHookA(WH_MSGFILTER, second));
  MSG m{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_FALSE(CallMsgFilterA(&m, MSGF_DIALOGBOX));
  // The hook installed last runs first, and the older one is reached because the newer calls
  // CallNextHookEx.
  EXPECT_EQ(order, "21");
  // The old call removes a hook by its type and procedure, not by a handle, so the same procedure
  // must be passed as was installed.
  EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, second));
  order.clear();
  CallMsgFilterA(&m, MSGF_DIALOGBOX);
  EXPECT_EQ(order, "1");
  EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, first));
  EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, first));
}

TEST_F(Queue, OneProcedureInstalledTwicePassesOnOnceEach) {
  // As when a dialog is made while another is being made: each installation
  // passes on with the newest handle, and the chain still ends.
  static std::string order;
  static HHOOK newest;
  order.clear();
  HOOKPROC proc = [](int code, WPARAM w, LPARAM l) -> LRESULT {
    order += "x";
    // Stops a chain that goes round. Both installations pass on with the newest handle, so a next
    // hook looked up from that handle alone would be the outer one again and again; the sixth call
    // ends it and the check for "xx" fails instead of the stack running out.
    if (order.size() > 5) return 0;
    return CallNextHookEx(newest, code, w, l);
  };
  HHOOK outer = SetWindowsHookExA(WH_CBT, proc, nullptr, GetCurrentThreadId());
  newest = SetWindowsHookExA(WH_CBT, proc, nullptr, GetCurrentThreadId());
  // The window stays hidden, so that activation adds no further calls to the hook.
  make("a", WS_POPUP);
  EXPECT_EQ(order, "xx");
  UnhookWindowsHookEx(newest);
  UnhookWindowsHookEx(outer);
}

TEST_F(Queue, CbtHookSeesCreation) {
  static int created;
  created = 0;
  HHOOK h = SetWindowsHookExA(
      WH_CBT,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        if (code == HCBT_CREATEWND) ++created;
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  make("a", WS_POPUP);
  UnhookWindowsHookEx(h);
  make("b", WS_POPUP);
  EXPECT_EQ(created, 1);
}

TEST_F(Queue, DispatchToAGoneWindowIsHarmless) {
  HWND a = make("a", WS_POPUP);
  PostMessageA(a, WM_USER, 0, 0);
  DestroyWindow(a);
  // The post outlives its window: pump() still takes it and counts 1, and the dispatch finds no
  // window to call. A direct send reports 1400, the invalid window handle error.
  EXPECT_EQ(pump(), 1);
  EXPECT_EQ(SendMessageA(a, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), 1400u);
}

TEST_F(Queue, ManyThreadsPostAtOnce) {
  HWND a = make("a", WS_POPUP);
  // A plain int will do, since the posting threads never touch it; the handler runs on the thread
  // that dispatches.
  int got = 0;
  on(a, WM_USER, [&](HWND, UINT, WPARAM, LPARAM) {
    ++got;
    return LRESULT(0);
  });
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 500; ++k) PostMessageA(a, WM_USER, 0, 0);
    });
  // 4 threads with 500 posts each make 2000. If one were lost, GetMessageA would go on waiting, so
  // a loss shows as a test that hangs.
  MSG m;
  while (got < 2000 && GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  for (auto& t : ts) t.join();
  EXPECT_EQ(got, 2000);
}

}  // namespace
