// Message sequences as tables: which messages arrive, sent or posted, in
// what order, for creation, destruction, focus, painting, timers,
// cross-thread sends and nested loops.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Checks the order in which windows get their messages by comparing a log with a table of window,
// message and way of arrival. A test sets up its windows, calls record() with the messages it
// cares about, acts, and hands the expected steps to expectSequence(). The place of record()
// matters: what happens before it, such as the creation of a parent, stays out of the table. Tests
// with posted messages, paints or timers run pump() or a loop of their own to have them delivered,
// and clearLog() separates two phases of one test.
class Sequence : public UiTest {};

// Shared by the tests of creation, destruction and activation. A message added here can turn up in
// the tables of all of them, so those have to be gone through together.
const std::set<UINT> kLifecycle = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                                   WM_PARENTNOTIFY, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
                                   WM_WINDOWPOSCHANGED, WM_ACTIVATEAPP, WM_NCACTIVATE,
                                   WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_DESTROY,
                                   WM_NCDESTROY};

TEST_F(Sequence, CreatingAHiddenTopLevelWindow) {
  record(kLifecycle);
  HWND main = CreateWindowExA(0, "Probe", "main", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(main);
  name(main, "main");
  // A window that is not shown gets no WM_SHOWWINDOW, no position change and no activation; its
  // creation ends with WM_MOVE.
  expectSequence({
      {"main", WM_NCCREATE, S},
      {"main", WM_NCCALCSIZE, S},
      {"main", WM_CREATE, S},
      {"main", WM_SIZE, S},
      {"main", WM_MOVE, S},
  });
}

TEST_F(Sequence, CreatingAVisibleTopLevelWindowActivatesIt) {
  record(kLifecycle);
  HWND main = CreateWindowExA(0, "Probe", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                              150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(main);
  name(main, "main");
  // The first five steps are those of a hidden window. Showing it adds the next three, and
  // activation then goes from the application to the frame, the window and last the focus.
  expectSequence({
      {"main", WM_NCCREATE, S},
      {"main", WM_NCCALCSIZE, S},
      {"main", WM_CREATE, S},
      {"main", WM_SIZE, S},
      {"main", WM_MOVE, S},
      {"main", WM_SHOWWINDOW, S},
      {"main", WM_WINDOWPOSCHANGING, S},
      {"main", WM_WINDOWPOSCHANGED, S},
      {"main", WM_ACTIVATEAPP, S},
      {"main", WM_NCACTIVATE, S},
      {"main", WM_ACTIVATE, S},
      {"main", WM_SETFOCUS, S},
  });
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
}

TEST_F(Sequence, CreatingAVisibleChildNotifiesItsParent) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW);
  // Called after the parent is made, so that the parent's own creation stays out of the table.
  record(kLifecycle);
  HWND child = make("child", WS_CHILD | WS_VISIBLE, main, 5, 5, 50, 20);
  ASSERT_TRUE(child);
  // The parent is told once the child has its size and place but before it is shown. No activation
  // follows, since a child window does not become the active one.
  expectSequence({
      {"child", WM_NCCREATE, S},
      {"child", WM_NCCALCSIZE, S},
      {"child", WM_CREATE, S},
      {"child", WM_SIZE, S},
      {"child", WM_MOVE, S},
      {"main", WM_PARENTNOTIFY, S},
      {"child", WM_SHOWWINDOW, S},
      {"child", WM_WINDOWPOSCHANGING, S},
      {"child", WM_WINDOWPOSCHANGED, S},
  });
}

TEST_F(Sequence, CreationRefusedInCreateDestroysTheWindow) {
  record(kLifecycle);
  // The class's procedure answers WM_CREATE with -1 for windows named "no".
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CREATE) return -1;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "Refuser";
  ASSERT_TRUE(RegisterClassA(&wc));
  // Refusal in WM_CREATE comes after the handle exists, so the window is taken down with
  // WM_DESTROY and WM_NCDESTROY and the caller gets null. The five entries leave no room for
  // WM_SIZE or WM_MOVE, which a successful creation would send next.
  HWND h = CreateWindowExA(0, "Refuser", "no", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(log_.size(), 5u) << logText();
  EXPECT_EQ(log_[2].msg, UINT(WM_CREATE));
  EXPECT_EQ(log_[3].msg, UINT(WM_DESTROY));
  EXPECT_EQ(log_[4].msg, UINT(WM_NCDESTROY));
}

TEST_F(Sequence, DestroyingAParentReachesChildrenAndEndsWithItsOwnNcDestroy) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW);
  make("a", WS_CHILD, main);
  make("b", WS_CHILD, main);
  HWND b = GetDlgItem(main, 0);
  ASSERT_TRUE(b);
  record(kLifecycle);
  ASSERT_TRUE(DestroyWindow(main));
  // WM_DESTROY goes from the parent down, WM_NCDESTROY from the children up. A parent can thus
  // still reach its children while handling WM_DESTROY, and they are gone by its own WM_NCDESTROY.
  // The children send no WM_PARENTNOTIFY here, unlike a child destroyed by itself.
  expectSequence({
      {"main", WM_DESTROY, S},
      {"a", WM_DESTROY, S},
      {"b", WM_DESTROY, S},
      {"a", WM_NCDESTROY, S},
      {"b", WM_NCDESTROY, S},
      {"main", WM_NCDESTROY, S},
  });
  EXPECT_FALSE(IsWindow(main));
}

TEST_F(Sequence, DestroyingAChildTellsTheParentFirst) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW);
  HWND a = make("a", WS_CHILD, main);
  record(kLifecycle);
  DestroyWindow(a);
  expectSequence({
      {"main", WM_PARENTNOTIFY, S},
      {"a", WM_DESTROY, S},
      {"a", WM_NCDESTROY, S},
  });
}

TEST_F(Sequence, OwnedWindowsGoBeforeTheirOwner) {
  HWND owner = make("owner", WS_OVERLAPPEDWINDOW);
  // For a WS_POPUP window the third argument is the owner, not a parent, and that changes the
  // order of destruction.
  make("popup", WS_POPUP, owner);
  record(kLifecycle);
  DestroyWindow(owner);
  // An owned window is finished completely before its owner hears of anything, whereas children
  // get their WM_DESTROY after their parent's.
  expectSequence({
      {"popup", WM_DESTROY, S},
      {"popup", WM_NCDESTROY, S},
      {"owner", WM_DESTROY, S},
      {"owner", WM_NCDESTROY, S},
  });
}

TEST_F(Sequence, DestroyingTheActiveWindowDeactivatesIt) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  record(kLifecycle);
  DestroyWindow(main);
  // The window is hidden first, then loses activation and focus, and is destroyed last, so its
  // handlers for WM_ACTIVATE and WM_KILLFOCUS still run on a live window. No other window is there
  // to take over, hence the two nulls below.
  expectSequence({
      {"main", WM_WINDOWPOSCHANGING, S},
      {"main", WM_WINDOWPOSCHANGED, S},
      {"main", WM_NCACTIVATE, S},
      {"main", WM_ACTIVATE, S},
      {"main", WM_ACTIVATEAPP, S},
      {"main", WM_KILLFOCUS, S},
      {"main", WM_DESTROY, S},
      {"main", WM_NCDESTROY, S},
  });
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Sequence, FocusMovesBetweenChildren) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND a = make("a", WS_CHILD | WS_VISIBLE, main);
  HWND b = make("b", WS_CHILD | WS_VISIBLE, main);
  record({WM_SETFOCUS, WM_KILLFOCUS});
  SetFocus(a);
  SetFocus(b);
  SetFocus(b);  // no change, no messages
  // The visible main window got the focus when it was made, so it is the first to lose it. In each
  // move the loser is told before the winner.
  expectSequence({
      {"main", WM_KILLFOCUS, S},
      {"a", WM_SETFOCUS, S},
      {"a", WM_KILLFOCUS, S},
      {"b", WM_SETFOCUS, S},
  });
  EXPECT_EQ(GetFocus(), b);
}

TEST_F(Sequence, SwitchingTopLevelWindows) {
  HWND one = make("one", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Made hidden, so that "one" stays active until ShowWindow below.
  HWND two = make("two", WS_OVERLAPPEDWINDOW);
  ASSERT_EQ(GetActiveWindow(), one);
  record(kLifecycle);
  ShowWindow(two, SW_SHOW);
  // Both windows belong to the same application, so WM_ACTIVATEAPP is absent. The window being
  // left is told first, for activation as well as for focus.
  expectSequence({
      {"two", WM_SHOWWINDOW, S},
      {"two", WM_WINDOWPOSCHANGING, S},
      {"two", WM_WINDOWPOSCHANGED, S},
      {"one", WM_NCACTIVATE, S},
      {"one", WM_ACTIVATE, S},
      {"two", WM_NCACTIVATE, S},
      {"two", WM_ACTIVATE, S},
      {"one", WM_KILLFOCUS, S},
      {"two", WM_SETFOCUS, S},
  });
  EXPECT_EQ(GetActiveWindow(), two);
  EXPECT_EQ(GetTopWindow(nullptr), two);
}

TEST_F(Sequence, PaintComesWhenNothingElseWaits) {
  HWND main = make("main", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 100, 100);
  // Takes the first paint of the new window out of the way, so that the log holds just the one
  // asked for below.
  pump();
  record({WM_PAINT, WM_ERASEBKGND, WM_NCPAINT, WM_USER});
  InvalidateRect(main, nullptr, TRUE);
  PostMessageA(main, WM_USER, 0, 0);
  pump();
  // The window was invalidated before the post, yet WM_USER comes first: a paint waits until the
  // queue has nothing else. WM_ERASEBKGND is there because the invalidation asked for erasing.
  expectSequence({
      {"main", WM_USER, P},
      {"main", WM_PAINT, P},
      {"main", WM_ERASEBKGND, S},
  });
}

TEST_F(Sequence, AFramedWindowPaintsItsFrameFirstAndParentsBeforeChildren) {
  HWND main = make("main", WS_POPUP | WS_BORDER | WS_VISIBLE, nullptr, 0, 0, 100, 100);
  make("kid", WS_CHILD | WS_VISIBLE, main, 10, 10, 20, 20);
  record({WM_PAINT, WM_ERASEBKGND, WM_NCPAINT});
  pump();
  // WM_NCPAINT goes to the window with WS_BORDER; the child has no frame to draw.
  expectSequence({
      {"main", WM_PAINT, P},
      {"main", WM_NCPAINT, S},
      {"main", WM_ERASEBKGND, S},
      {"kid", WM_PAINT, P},
      {"kid", WM_ERASEBKGND, S},
  });
  // The second pump shows that painting cleared what was marked as invalid. Were it not cleared,
  // WM_PAINT would keep coming.
  clearLog();
  pump();
  EXPECT_TRUE(log_.empty()) << logText();
}

// A child brought up to date on its own before its parent's first paint (a
// list that shows a new row at once): a parent that does not clip its
// children paints over it, so the child paints again after; one that clips
// leaves it be.
TEST_F(Sequence, AChildPaintedBeforeItsParentIsPaintedAgainAfterIt) {
  for (bool clips : {false, true}) {
    SCOPED_TRACE(clips ? "parent clips its children" : "parent draws over its children");
    HWND main = make("main", WS_POPUP | WS_VISIBLE | (clips ? WS_CLIPCHILDREN : 0), nullptr, 0, 0, 100, 100);
    HWND kid = make("kid", WS_CHILD | WS_VISIBLE, main, 10, 10, 20, 20);
    record({WM_PAINT, WM_ERASEBKGND});
    // Sends WM_PAINT straight to the child without going through the queue, which is how it gets
    // ahead of its parent.
    UpdateWindow(kid);
    pump();
    std::vector<Step> steps = {
        {"kid", WM_PAINT, S},
        {"kid", WM_ERASEBKGND, S},
        {"main", WM_PAINT, P},
        {"main", WM_ERASEBKGND, S},
    };
    if (!clips) {
      steps.push_back({"kid", WM_PAINT, P});
      steps.push_back({"kid", WM_ERASEBKGND, S});
    }
    expectSequence(steps);
    clearLog();
    pump();
    EXPECT_TRUE(log_.empty()) << logText();
    // Each round needs its own pair of windows, and the first parent must not be left to paint in
    // the second round.
    DestroyWindow(main);
  }
}

TEST_F(Sequence, ValidatedWindowsAreNotPainted) {
  HWND main = make("main", WS_POPUP | WS_VISIBLE);
  pump();
  record({WM_PAINT});
  InvalidateRect(main, nullptr, FALSE);
  ValidateRect(main, nullptr);
  pump();
  EXPECT_TRUE(log_.empty()) << logText();
  InvalidateRect(main, nullptr, FALSE);
  // No pump is needed: UpdateWindow has the window paint before it returns, provided something is
  // invalid. After ValidateRect above nothing was, and no paint came.
  UpdateWindow(main);
  expectSequence({{"main", WM_PAINT, S}});
}

TEST_F(Sequence, RedrawOffKeepsTheWindowFromPainting) {
  HWND main = make("main", WS_POPUP | WS_VISIBLE);
  pump();
  record({WM_PAINT});
  SendMessageA(main, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(main, nullptr, TRUE);
  pump();
  EXPECT_TRUE(log_.empty()) << logText();
  SendMessageA(main, WM_SETREDRAW, TRUE, 0);
  // Invalidated again once drawing is back on, so the paint expected does not depend on whether
  // the earlier invalidation was kept.
  InvalidateRect(main, nullptr, TRUE);
  pump();
  expectSequence({{"main", WM_PAINT, P}});
}

TEST_F(Sequence, TimersAreLowPriorityAndCoalesce) {
  HWND main = make("main", WS_POPUP);
  record({WM_TIMER, WM_USER});
  SetTimer(main, 7, 100, nullptr);
  platformAdvanceClock(350);  // three intervals pass: one WM_TIMER
  PostMessageA(main, WM_USER, 0, 0);
  pump();
  // The timer was due before WM_USER was posted and still comes after it. The 350 ms hold three
  // intervals of 100, and they give one message with the timer's id in wParam.
  expectSequence({{"main", WM_USER, P}, {"main", WM_TIMER, P}});
  EXPECT_EQ(log_[1].wParam, 7u);
  clearLog();
  KillTimer(main, 7);
  platformAdvanceClock(500);
  pump();
  EXPECT_TRUE(log_.empty()) << logText();
}

TEST_F(Sequence, ASendFromAnotherThreadIsServedInTheWait) {
  HWND main = make("main", WS_POPUP);
  on(main, WM_USER + 1, [](HWND, UINT, WPARAM w, LPARAM) { return LRESULT(w * 2); });
  record({WM_USER, WM_USER + 1, WM_USER + 2});
  std::atomic<LRESULT> answer{0};
  // Atomic because the handler sets it on the main thread while the worker reads it.
  std::atomic<bool> took{false};
  on(main, WM_USER, [&](HWND, UINT, WPARAM, LPARAM) {
    took = true;
    return LRESULT(0);
  });
  std::thread worker([&] {
    PostMessageA(main, WM_USER, 0, 0);
    // Sent messages go before posted ones: send only once the post is taken.
    while (!took) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answer = SendMessageA(main, WM_USER + 1, 21, 0);
    PostMessageA(main, WM_USER + 2, 0, 0);
  });
  MSG m;
  int got = 0;
  // Counts the two posted messages. The send is served inside GetMessageA and is not returned by
  // it, so the second call answers the worker first and then returns with WM_USER + 2, posted
  // after the answer of 42 arrived.
  while (got < 2 && GetMessageA(&m, nullptr, 0, 0)) {
    DispatchMessageA(&m);
    ++got;
  }
  worker.join();
  EXPECT_EQ(answer.load(), 42);
  expectSequence({
      {"main", WM_USER, P},
      {"main", WM_USER + 1, X},
      {"main", WM_USER + 2, P},
  });
}

TEST_F(Sequence, SendsAreServedInEveryWaitAndCanBeAnsweredEarly) {
  HWND main = make("main", WS_POPUP);
  std::atomic<bool> answered{false};
  // The handler does not return until the sender has gone on, which it can do only through
  // ReplyMessage. If the early reply did not free it, both threads would wait for each other.
  on(main, WM_USER + 1, [&](HWND, UINT, WPARAM, LPARAM) {
    EXPECT_TRUE(InSendMessage());
    ReplyMessage(5);  // the sender goes on now
    while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return LRESULT(6);
  });
  record({WM_USER + 1});
  LRESULT got = 0;
  std::thread worker([&] {
    got = SendMessageA(main, WM_USER + 1, 0, 0);
    answered = true;
  });
  // Served inside WaitMessage, which then returns.
  EXPECT_TRUE(WaitMessage());
  worker.join();
  // The sender keeps the early reply; the 6 returned later reaches no one.
  EXPECT_EQ(got, 5);
  EXPECT_FALSE(InSendMessage());
  expectSequence({{"main", WM_USER + 1, X}});
}

TEST_F(Sequence, ASendOnTheOwningThreadIsADirectCall) {
  HWND main = make("main", WS_POPUP);
  on(main, WM_USER, [&](HWND h, UINT, WPARAM, LPARAM) {
    SendMessageA(h, WM_USER + 1, 0, 0);  // re-entered while handling WM_USER
    return LRESULT(0);
  });
  record({WM_USER, WM_USER + 1});
  SendMessageA(main, WM_USER, 0, 0);
  expectSequence({{"main", WM_USER, S}, {"main", WM_USER + 1, S}});
}

TEST_F(Sequence, NestedLoopsDispatchWhatComesNext) {
  HWND main = make("main", WS_POPUP);
  int depth = 0, maxDepth = 0;
  // Each WM_USER runs a loop of its own that takes the next message.
  on(main, WM_USER, [&](HWND, UINT, WPARAM, LPARAM) {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    MSG m;
    // Takes one message, not all: the first WM_USER takes the second, that one the third, and the
    // third takes WM_USER + 3. The last has no handler here that counts, so the greatest depth is
    // 3.
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    --depth;
    return LRESULT(0);
  });
  record({WM_USER, WM_USER + 3});
  PostMessageA(main, WM_USER, 1, 0);
  PostMessageA(main, WM_USER, 2, 0);
  PostMessageA(main, WM_USER, 3, 0);
  PostMessageA(main, WM_USER + 3, 0, 0);
  pump();
  expectSequence({
      {"main", WM_USER, P},
      {"main", WM_USER, P},
      {"main", WM_USER, P},
      {"main", WM_USER + 3, P},
  });
  EXPECT_EQ(maxDepth, 3);
  EXPECT_EQ(log_[2].wParam, 3u);
}

TEST_F(Sequence, ClosingDestroysByDefault) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW);
  record({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY});
  PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  pump();
  // Just the first step comes from the queue. The default handling of SC_CLOSE sends WM_CLOSE, and
  // the default for WM_CLOSE destroys the window.
  expectSequence({
      {"main", WM_SYSCOMMAND, P},
      {"main", WM_CLOSE, S},
      {"main", WM_DESTROY, S},
      {"main", WM_NCDESTROY, S},
  });
}

TEST_F(Sequence, MouseClickActivatesSetsTheCursorThenDelivers) {
  HWND one = make("one", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 100, 100);
  HWND two = make("two", WS_POPUP | WS_VISIBLE, nullptr, 200, 0, 100, 100);
  make("kid", WS_CHILD | WS_VISIBLE, one, 10, 10, 30, 30);
  ASSERT_EQ(GetActiveWindow(), two);
  pump();
  record({WM_MOUSEACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_ACTIVATE});
  // The point 15, 20 lies in the child, which covers 10 to 40 both ways inside "one".
  platformInjectMouse(WM_LBUTTONDOWN, 15, 20);
  platformInjectMouse(WM_LBUTTONUP, 15, 20);
  pump();
  // WM_MOUSEACTIVATE and WM_SETCURSOR go to the child and then to its parent, while activation
  // concerns the top-level windows. The release asks for no activation again, but the cursor is
  // set anew for it.
  expectSequence({
      {"kid", WM_MOUSEACTIVATE, S},
      {"one", WM_MOUSEACTIVATE, S},
      {"two", WM_ACTIVATE, S},
      {"one", WM_ACTIVATE, S},
      {"kid", WM_SETCURSOR, S},
      {"one", WM_SETCURSOR, S},
      {"kid", WM_LBUTTONDOWN, P},
      {"kid", WM_SETCURSOR, S},
      {"one", WM_SETCURSOR, S},
      {"kid", WM_LBUTTONUP, P},
  });
  // The position arrives relative to the child at 10, 10, so 15, 20 becomes 5, 10.
  EXPECT_EQ(LOWORD(log_[6].lParam), 5);
  EXPECT_EQ(HIWORD(log_[6].lParam), 10);
  EXPECT_EQ(GetActiveWindow(), one);
}

TEST_F(Sequence, KeysBecomeCharactersThroughTranslateMessage) {
  HWND main = make("main", WS_POPUP | WS_VISIBLE);
  pump();
  record({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
  platformInjectKey(VK_SHIFT, TRUE);
  platformInjectKey('Q', TRUE);
  platformInjectKey('Q', FALSE);
  platformInjectKey(VK_SHIFT, FALSE);
  platformInjectKey('Q', TRUE);
  pump();
  // All keys are queued before the pump, yet each WM_CHAR comes straight after its key down and
  // ahead of the key up already waiting. Shift and the releases make no character.
  expectSequence({
      {"main", WM_KEYDOWN, P},
      {"main", WM_KEYDOWN, P},
      {"main", WM_CHAR, P},
      {"main", WM_KEYUP, P},
      {"main", WM_KEYUP, P},
      {"main", WM_KEYDOWN, P},
      {"main", WM_CHAR, P},
  });
  // Shift is already up again when the pump starts, so the capital shows that the state used is
  // the one at that key's place in the queue, not the latest. The second press, after the release,
  // gives the small letter.
  EXPECT_EQ(log_[2].wParam, WPARAM('Q'));
  EXPECT_EQ(log_[6].wParam, WPARAM('q'));
  (void)main;
}

}  // namespace
