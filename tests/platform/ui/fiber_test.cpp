// Work on stacks of their own: fibers sleep side by side while the thread's
// own loop runs, each ends when its own condition holds, none takes the
// user's input or asks anybody, and none is dropped while it sleeps.
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

class Fibers : public UiTest {};

// A piece of work that sleeps until its flag is set, then notes its end.
struct Work {
  const char* name;
  bool flag = false;
  PlatformCaller caller;
  std::vector<std::string>* ended = nullptr;
  bool sawOwnCaller = true;
};

void waitForFlag(void* context) {
  auto* w = static_cast<Work*>(context);
  while (!w->flag && !platformCallerGone() && !platformFibersWindingUp()) {
    // A nested wait's look at the queue sleeps on a fiber.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    if (!platformCallerGone()) w->sawOwnCaller = w->sawOwnCaller && platformOnFiber();
  }
  w->ended->push_back(w->name);
}

TEST_F(Fibers, EachEndsWhenItsOwnConditionHoldsWhileTheLoopRuns) {
  std::vector<std::string> ended;
  Work a{"a"}, b{"b"};
  a.ended = b.ended = &ended;
  HWND w = make("w", WS_OVERLAPPEDWINDOW);
  on(w, WM_APP, [&](HWND, UINT, WPARAM which, LPARAM) -> LRESULT {
    (which == 1 ? a : b).flag = true;
    return 0;
  });
  ASSERT_TRUE(platformRunFiber(waitForFlag, &a, &a.caller));
  ASSERT_TRUE(platformRunFiber(waitForFlag, &b, &b.caller));
  EXPECT_TRUE(ended.empty());
  EXPECT_FALSE(platformOnFiber());
  // The later one ends first: it waits under no one.
  PostMessageA(w, WM_APP, 2, 0);
  pump();
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(ended, std::vector<std::string>{"b"});
  PostMessageA(w, WM_APP, 1, 0);
  pump();
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(ended, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(a.sawOwnCaller && b.sawOwnCaller);
}

TEST_F(Fibers, ACallerThatGoesWakesItsFiberAlone) {
  std::vector<std::string> ended;
  Work a{"a"}, b{"b"};
  a.ended = b.ended = &ended;
  ASSERT_TRUE(platformRunFiber(waitForFlag, &a, &a.caller));
  ASSERT_TRUE(platformRunFiber(waitForFlag, &b, &b.caller));
  a.caller.gone = true;
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(ended, std::vector<std::string>{"a"});
  // What the thread's own stack runs works for no one.
  EXPECT_FALSE(platformCallerGone());
  platformWindUpFibers();
  EXPECT_EQ(ended, (std::vector<std::string>{"a", "b"}));
}

// Input stays for the thread's own loops, and a box asks nobody.
struct Asks {
  bool tookInput = false;
  int boxAnswer = 0;
  int yesNoAnswer = 0;
};

void lookAndAsk(void* context) {
  auto* s = static_cast<Asks*>(context);
  MSG m;
  s->tookInput = PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) != FALSE;
  s->boxAnswer = MessageBoxA(nullptr, "Really?", "Question", MB_OKCANCEL);
  s->yesNoAnswer = MessageBoxA(nullptr, "Really?", "Question", MB_YESNO);
}

int failIfAsked(const PlatformModalRequest& request, void*) {
  ADD_FAILURE() << "a fiber's box was put to the handler: " << (request.text ? request.text : "");
  return IDOK;
}

TEST_F(Fibers, TakesNoInputAndAsksNobody) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  SetFocus(w);
  platformInjectKey('A', TRUE);
  PlatformModalHandler before = platformSetModalHandler(failIfAsked, nullptr);
  Asks asks;
  PlatformCaller caller;
  ASSERT_TRUE(platformRunFiber(lookAndAsk, &asks, &caller));
  platformSetModalHandler(before, nullptr);
  EXPECT_FALSE(asks.tookInput);
  EXPECT_EQ(asks.boxAnswer, IDCANCEL);
  EXPECT_EQ(asks.yesNoAnswer, IDNO);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
}

// What a fiber holds on its stack is let go by its own code, when the
// fibers wind up: no stack is dropped while it sleeps.
struct Held {
  int* released;
  ~Held() { ++*released; }
};

void holdAndSleep(void* context) {
  Held held{static_cast<int*>(context)};
  while (!platformFibersWindingUp()) platformFiberSleep(INFINITE);
}

TEST_F(Fibers, WindingUpUnwindsEverySleepingStack) {
  int released = 0;
  PlatformCaller one, two;
  ASSERT_TRUE(platformRunFiber(holdAndSleep, &released, &one));
  ASSERT_TRUE(platformRunFiber(holdAndSleep, &released, &two));
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(released, 0);
  platformWindUpFibers();
  EXPECT_EQ(released, 2);
}

}  // namespace
