// A window closed while a handler runs a nested loop: a wait's pump, a
// message box, a modal dialog, a tracked menu; the handler being the
// window's own, one of a window inside it, one of another window (a command
// the main frame routes down) or a timer's procedure. The window and its
// children go at once; their objects, and what the frame owns, are deleted
// only when that handler has returned to the loop that called it. An object
// that is no window (a session) let go with the frame waits likewise when a
// wait runs, and goes at once under a box, a dialog or a menu.
#include <string>

#include "platform/mfc/winapp.h"
#include "platform/mfc/wnd.h"
#include "platform/ui/menu.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

constexpr UINT kMsgEnterLoop = WM_APP + 1;  // a handler that runs a nested loop
constexpr UINT kMsgCloseNow = WM_APP + 2;   // the frame's close, taken in that loop

enum LoopKind { kPump, kMessageBox, kModalDialog, kMenu, kWaitsOwnDoing };

int gDeleted = 0;
int gObjectsGone = 0;
void letGoOfObject(void*) { ++gObjectsGone; }

// What a handler saw once its loop returned, kept outside the objects.
struct Seen {
  int deletedInLoop = -1;
  int objectsGoneInLoop = -1;
  size_t frameData = 0;
  bool paneHandle = true;
};

const DLGITEMTABLE kItems[] = {
    {"Button", "Cancel", IDCANCEL, 4, 4, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kQuestion = {4711, nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 120, 40, "Question",
                            nullptr, 0, nullptr, kItems, 1};

INT_PTR CALLBACK questionProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// Runs the loop of the kind given; the close posted before it is taken there.
void runLoop(LoopKind kind, HWND window) {
  switch (kind) {
    case kPump: {
      MSG m;
      while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
      break;
    }
    case kMessageBox:
      ::MessageBoxA(nullptr, "Server is not responding", "Tesmarin", MB_YESNO);
      break;
    case kModalDialog:
      ::DialogBoxIndirectParamA(nullptr, &kQuestion, nullptr, questionProc, 0);
      break;
    case kMenu: {
      HMENU menu = ::CreatePopupMenu();
      ::AppendMenuA(menu, MF_STRING, 1, "Item");
      // Escape ends the menu should the close not have ended it.
      platformInjectKey(VK_ESCAPE, TRUE);
      platformInjectKey(VK_ESCAPE, FALSE);
      ::TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, window, nullptr);
      ::DestroyMenu(menu);
      break;
    }
    case kWaitsOwnDoing: {
      // A wait whose own code, between two looks at the queue, closes the
      // frame (the close it makes once its question was answered).
      platformBeginWait();
      MSG m;
      while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::SendMessageA(m.hwnd, m.message, m.wParam, m.lParam);
      platformEndWait();
      break;
    }
  }
}

class CFrame;

// A handler that, like the outline view's after its wait, goes on with its
// own members and with what its frame owns.
class CLoopWnd : public CWnd {
 public:
  CFrame* frame = nullptr;
  LoopKind kind = kPump;
  Seen* seen = nullptr;
  int rounds = 0;

  // Closes the frame from inside a loop, then looks at what it owns.
  void loopAndLook();

 protected:
  afx_msg LRESULT OnEnterLoop(WPARAM, LPARAM);
  void PostNcDestroy() override {
    ++gDeleted;
    delete this;
  }
  DECLARE_MESSAGE_MAP()
};

class CFrame : public CLoopWnd {
 public:
  std::string* data = new std::string("owned");
  ~CFrame() override { delete data; }

 protected:
  afx_msg LRESULT OnCloseNow(WPARAM, LPARAM) {
    DestroyWindow();
    // What the frame used, a session say, goes with its last use.
    if (!platformAfterWaits(letGoOfObject, nullptr)) letGoOfObject(nullptr);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLoopWnd, CWnd)
  ON_MESSAGE(kMsgEnterLoop, OnEnterLoop)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CFrame, CLoopWnd)
  ON_MESSAGE(kMsgCloseNow, OnCloseNow)
END_MESSAGE_MAP()

void CLoopWnd::loopAndLook() {
  ::PostMessageA(frame->m_hWnd, kMsgCloseNow, 0, 0);
  runLoop(kind, m_hWnd);
  ++rounds;
  seen->deletedInLoop = gDeleted;
  seen->objectsGoneInLoop = gObjectsGone;
  seen->frameData = frame->data->size();
  seen->paneHandle = frame->m_hWnd != nullptr;
}

LRESULT CLoopWnd::OnEnterLoop(WPARAM, LPARAM) {
  loopAndLook();
  return 0;
}

// A thread timer's procedure that runs the loop for the window named.
CLoopWnd* gTimerLooks = nullptr;
void CALLBACK loopFromTimer(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  CLoopWnd* w = gTimerLooks;
  gTimerLooks = nullptr;
  if (w) w->loopAndLook();
}

// The box's or the dialog's loop takes what is queued, then the user answers.
int answerAfterQueue(const PlatformModalRequest& request, void*) {
  MSG m;
  while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&m);
    ::DispatchMessageA(&m);
  }
  return request.kind == kModalMessageBox ? IDNO : IDCANCEL;
}

class NestedDelete : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    platformSetModalHandler(answerAfterQueue, nullptr);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    AfxDeleteTempMaps();
    UiTest::TearDown();
  }
};

TEST_F(NestedDelete, AWindowClosedInAHandlersLoopIsDeletedWhenThatHandlerReturns) {
  enum Runner { kChild, kFrame, kOther, kTimer };
  struct Case {
    const char* what;
    LoopKind kind;
    Runner runner;  // whose handler runs the loop
  } cases[] = {
      {"a wait's pump in the child's handler", kPump, kChild},
      {"a message box in the child's handler", kMessageBox, kChild},
      {"a modal dialog in the child's handler", kModalDialog, kChild},
      {"a menu in the child's handler", kMenu, kChild},
      {"a message box in the frame's own handler", kMessageBox, kFrame},
      {"a message box in another window's handler", kMessageBox, kOther},
      {"a modal dialog in another window's handler", kModalDialog, kOther},
      {"a wait's pump in a timer's procedure", kPump, kTimer},
      {"a message box in a timer's procedure", kMessageBox, kTimer},
      {"a wait's own close in the child's handler", kWaitsOwnDoing, kChild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gDeleted = 0;
    gObjectsGone = 0;
    Seen seen;
    auto* frame = new CFrame;
    ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr));
    auto* pane = new CLoopWnd;
    ASSERT_TRUE(pane->CreateEx(0, nullptr, "pane", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame->m_hWnd, nullptr));
    // The main frame, say: no kin of the frame that goes.
    auto* other = new CLoopWnd;
    ASSERT_TRUE(other->CreateEx(0, nullptr, "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 310, 0, 200, 100, nullptr,
                                nullptr));
    for (CLoopWnd* w : {static_cast<CLoopWnd*>(frame), pane, other}) {
      w->frame = frame;
      w->kind = c.kind;
      w->seen = &seen;
    }
    const HWND frameWnd = frame->m_hWnd;
    const HWND paneWnd = pane->m_hWnd;
    if (c.runner == kTimer) {
      gTimerLooks = other;
      ASSERT_NE(::SetTimer(nullptr, 0, 1, loopFromTimer), 0u);
      MSG m;
      while (gTimerLooks && ::GetMessageA(&m, nullptr, 0, 0)) ::DispatchMessageA(&m);
    } else {
      ::SendMessageA(c.runner == kChild ? paneWnd : c.runner == kFrame ? frameWnd : other->m_hWnd, kMsgEnterLoop,
                     0, 0);
    }
    EXPECT_FALSE(::IsWindow(frameWnd)) << "the close was taken in the loop";
    EXPECT_FALSE(::IsWindow(paneWnd));
    EXPECT_EQ(seen.deletedInLoop, 0) << "deleted under the handler";
    EXPECT_EQ(seen.frameData, 5u) << "what the frame owns outlived the handler";
    EXPECT_FALSE(seen.paneHandle) << "the object had let go of its window";
    EXPECT_EQ(gDeleted, 2) << "both deleted once the handler returned";
    EXPECT_EQ(seen.objectsGoneInLoop, c.kind == kWaitsOwnDoing ? 0 : 1) << "the object went under the wait";
    EXPECT_EQ(gObjectsGone, 1);
    other->DestroyWindow();
  }
}

}  // namespace
