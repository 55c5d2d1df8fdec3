// Boxes from outside the user's action wait while he answers a question,
// and a question whose reason went is withdrawn. The boxes run for real
// (their loops, their timers) and are answered through the modal hook.
#include "shell/heldboxes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/progressbox.h"

namespace {

// Every box or dialog asked for, in order; the first one (the question)
// stays up until the script ends it.
struct Script {
  std::vector<std::string> asked;
  std::vector<bool> askedOverQuestion;
  HWND question = nullptr;
  std::function<void()> duringQuestion;
  UINT_PTR fallback = 0;
  // The first box is held up as the question.
  bool holdFirst = true;
};
Script* script = nullptr;

void runDuringQuestion(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  if (auto f = std::move(script->duringQuestion)) f();
}

int handler(const PlatformModalRequest& r, void*) {
  script->asked.push_back(r.kind == kModalMessageBox ? r.text : "(own box)");
  script->askedOverQuestion.push_back(script->question && platformModalRunning(script->question));
  if (script->question || !script->holdFirst) return IDOK;
  script->question = r.window;
  ::SetTimer(nullptr, 0, 10, runDuringQuestion);
  return kModalRunLoop;
}

void endBox(HWND box, int id) {
  if (auto* own = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(box)))
    own->EndDialog(id);
  else
    ::EndDialog(box, id);
}

// Runs the loop until done says so or the time passed.
void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds most = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (!done() && std::chrono::steady_clock::now() < until) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG m;
    while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
  }
}

class HeldBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    script = &s;
    platformSetModalHandler(handler, nullptr);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    script = nullptr;
    setMainFrameWindow(nullptr);
    platformResetUi();
  }
  Script s;
};

// The system box and the program's own box are both questions: reports
// that come while one is up wait for its answer and then show in order.
TEST_F(HeldBoxes, ReportsThatComeWhileAQuestionIsUpWaitForItsAnswer) {
  const struct {
    const char* how;
    std::function<void()> ask;
  } questions[] = {
      {"system box", [] { ::MessageBoxA(nullptr, "Close the session?", "Tesmarin", MB_OKCANCEL); }},
      {"own box",
       [] {
         ownMessageBox(nullptr, "Stop waiting for it?", "Tesmarin", MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, 0,
                       nullptr);
       }},
  };
  for (const auto& q : questions) {
    SCOPED_TRACE(q.how);
    s = Script();
    size_t askedUnderQuestion = 0;
    s.duringQuestion = [&] {
      EXPECT_TRUE(questionBeingAnswered());
      showReportWhenNoQuestion(1, "The server could not add the new item.", 28, nullptr);
      showReportWhenNoQuestion(2, "Second report", 28, nullptr);
      // A while for a report that would not wait to show.
      ::SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        endBox(script->question, IDOK);
      });
      askedUnderQuestion = s.asked.size();
    };
    q.ask();
    EXPECT_EQ(askedUnderQuestion, 1u) << "a report showed over the question";
    EXPECT_FALSE(questionBeingAnswered());
    pumpUntil([&] { return s.asked.size() >= 3; });
    ASSERT_EQ(s.asked.size(), 3u);
    EXPECT_EQ(s.asked[1], "The server could not add the new item.");
    EXPECT_EQ(s.asked[2], "Second report");
    EXPECT_FALSE(s.askedOverQuestion[1]);
    EXPECT_FALSE(s.askedOverQuestion[2]);
  }
}

// With no question up a report shows at once; held ones are dropped once
// the program begins to close.
TEST_F(HeldBoxes, NoQuestionShowsAtOnceAndAClosingProgramDropsWhatWaits) {
  s.holdFirst = false;
  showReportWhenNoQuestion(1, "At once", 28, nullptr);
  ASSERT_EQ(s.asked.size(), 1u);
  EXPECT_EQ(s.asked[0], "At once");

  s = Script();
  s.duringQuestion = [] {
    showReportWhenNoQuestion(1, "Never", 28, nullptr);
    beginProgramClose();
    endBox(script->question, IDOK);
  };
  ::MessageBoxA(nullptr, "Exit?", "Tesmarin", MB_OKCANCEL);
  pumpUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(s.asked, std::vector<std::string>{"Exit?"});
  setMainFrameWindow(nullptr);
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "frame", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  setMainFrameWindow(frame.m_hWnd);  // a frame that comes ends the close
  frame.DestroyWindow();
}

// A wait's box with Cancel (Send As Mail waiting for its files) is a
// question too: a transfer's result waits for it. Cancelled, the box
// leaves the screen and holds nothing back, though its loop has not yet
// come round to destroy it.
TEST_F(HeldBoxes, AWaitsBoxWithCancelHoldsWhatComesUntilItIsCancelled) {
  HWND owner = CreateWindowExA(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
  CProgressBox box("Waiting for the attached files...", nullptr, "Send As Mail", owner, TRUE, FALSE);
  ASSERT_TRUE(box.create());
  int shown = 0;
  showWhenNoQuestion([&] { ++shown; });
  pumpUntil([&] { return shown > 0; }, std::chrono::milliseconds(600));
  EXPECT_EQ(shown, 0) << "shown over the wait's box";
  ::SendMessageA(box.window(), WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(::IsWindowVisible(box.window()));
  pumpUntil([&] { return shown > 0; });
  EXPECT_EQ(shown, 1);
  box.destroy();
  DestroyWindow(owner);
}

// A question whose reason goes while it is up is withdrawn (0), the
// program's own box as the system one; one whose reason went before is
// not asked at all.
TEST_F(HeldBoxes, AQuestionWhoseReasonWentIsWithdrawn) {
  static bool reason;
  const auto holds = [](void*) -> BOOL { return reason; };
  const struct {
    const char* how;
    std::function<int()> ask;
  } questions[] = {
      {"system box", [&] { return askWhileHolds(nullptr, "Transfers?", "Tesmarin", MB_YESNO, holds, nullptr); }},
      {"own box", [&] { return askOwnWhileHolds(nullptr, "Stop waiting?", "Tesmarin", MB_YESNO, holds, nullptr); }},
  };
  for (const auto& q : questions) {
    SCOPED_TRACE(q.how);
    s = Script();
    reason = true;
    s.duringQuestion = [] {
      reason = false;
      // Not withdrawn: answered No after a while, which the test sees.
      script->fallback = ::SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        if (platformModalRunning(script->question)) endBox(script->question, IDNO);
      });
    };
    EXPECT_EQ(q.ask(), 0) << "the question stayed after its reason went";
    ::KillTimer(nullptr, s.fallback);
    EXPECT_EQ(s.asked.size(), 1u);
    EXPECT_FALSE(platformModalRunning(s.question));

    s = Script();
    EXPECT_EQ(q.ask(), 0);
    EXPECT_TRUE(s.asked.empty()) << "asked about a reason already gone";
  }
}

}  // namespace
