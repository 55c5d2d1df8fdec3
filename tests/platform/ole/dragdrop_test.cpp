/*
 * Runs whole drags between two windows without a user and compares the calls each drop target
 * receives with an expected list. Mouse and key input is queued first, then DoDragDrop takes it
 * from the queue and calls the targets, which write to one shared log, so the order between
 * targets is checked as well. The fixture creates the windows before registering the targets and
 * revokes them before the windows are reset. The last test reads data objects directly, from a
 * source and from the clipboard.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ole/droptarget.h"
#include "platform/ui/hooks.h"

namespace {

// Two drop targets side by side in one window (screen = client of the
// window at 0,0): "left" (x 0..199) and "right" (x 200..399), and a
// plain strip below them without a target (y 300..399).
struct Recorder : COleDropTarget {
  std::string name;
  // Both targets point to the fixture's one log. It must be set before a call arrives, since the
  // methods use it unchecked.
  std::vector<std::string>* log = nullptr;
  DROPEFFECT answer = DROPEFFECT_MOVE;
  DROPEFFECT ctrlAnswer = DROPEFFECT_COPY;
  // With no effect here the drag goes on to ask OnDragOver.
  DROPEFFECT scrollAnswer = DROPEFFECT_NONE;
  BOOL dropResult = TRUE;

  void note(const char* what, DWORD keys, CPoint p, COleDataObject* data) {
    std::string s = name + " " + what + " " + std::to_string(p.x) + "," + std::to_string(p.y);
    if (keys & MK_CONTROL) s += " ctrl";
    // The mark appears only when text is not offered, so an expected line without it also says
    // that the text was available.
    if (data && !data->IsDataAvailable(CF_TEXT)) s += " notext";
    log->push_back(s);
  }
  DROPEFFECT pick(DWORD keys) const { return (keys & MK_CONTROL) ? ctrlAnswer : answer; }
  DROPEFFECT OnDragEnter(CWnd*, COleDataObject* d, DWORD keys, CPoint p) override {
    note("enter", keys, p, d);
    return pick(keys);
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* d, DWORD keys, CPoint p) override {
    note("over", keys, p, d);
    return pick(keys);
  }
  DROPEFFECT OnDragScroll(CWnd*, DWORD keys, CPoint p) override {
    // A scroll question answered with no effect is left out of the log, so the other expected
    // lists need not mention it.
    if (scrollAnswer != DROPEFFECT_NONE) note("scroll", keys, p, nullptr);
    return scrollAnswer;
  }
  void OnDragLeave(CWnd*) override { log->push_back(name + " leave"); }
  BOOL OnDrop(CWnd*, COleDataObject* d, DROPEFFECT e, CPoint p) override {
    // The effect is logged as its number: 1 is a copy, 2 a move.
    std::string s = name + " drop " + std::to_string(e) + " " + std::to_string(p.x) + "," +
                    std::to_string(p.y);
    HGLOBAL h = d->GetGlobalData(CF_TEXT);
    if (h) {
      s += std::string(" \"") + static_cast<const char*>(GlobalLock(h)) + "\"";
      GlobalUnlock(h);
      GlobalFree(h);  // the copy is the target's
    }
    log->push_back(s);
    return dropResult;
  }
};

enum Act { kMove, kUp, kCtrl, kEsc };
// The coordinates count only for mouse moves and releases; the key actions ignore them.
struct Input {
  Act act;
  int x, y;
};

// One drag: the effects the source allows, whether a start rectangle is passed, the input to
// queue, and the effect and calls expected from it.
struct Case {
  const char* what;
  DWORD allowed;
  bool startRect;
  std::vector<Input> inputs;
  DROPEFFECT result;
  std::vector<std::string> calls;
};

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DropProbe";
    RegisterClassA(&wc);
    // Placed at 0,0 without a border, so its client points equal screen points. The children are
    // 300 high, which leaves the strip below them without a target.
    top_ = CreateWindowExA(0, "DropProbe", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                           nullptr, nullptr, nullptr);
    leftWnd_ = CreateWindowExA(0, "DropProbe", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 300, top_,
                               nullptr, nullptr, nullptr);
    rightWnd_ = CreateWindowExA(0, "DropProbe", "", WS_CHILD | WS_VISIBLE, 200, 0, 200, 300, top_,
                                nullptr, nullptr, nullptr);
    SetFocus(top_);
    left_.name = "left";
    right_.name = "right";
    left_.log = right_.log = &log_;
    // A target is tied to an existing window, so this comes after the windows are made.
    ASSERT_TRUE(left_.Register(CWnd::FromHandle(leftWnd_)));
    ASSERT_TRUE(right_.Register(CWnd::FromHandle(rightWnd_)));
  }
  void TearDown() override {
    left_.Revoke();
    right_.Revoke();
    platformResetUi();
  }

  // Presses the left button at x, y and lets the program see it, as the
  // dragging window's button-down handler would.
  void press(int x, int y) {
    // The button must be down and already handled before DoDragDrop starts, or there is nothing to
    // drag with.
    platformInjectMouse(WM_LBUTTONDOWN, x, y);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // Only queues the input; it is consumed later, inside DoDragDrop. Control is pressed but not
  // released here, so the caller has to release it.
  void feed(const std::vector<Input>& inputs) {
    for (const Input& i : inputs) switch (i.act) {
        case kMove: platformInjectMouse(WM_MOUSEMOVE, i.x, i.y); break;
        case kUp: platformInjectMouse(WM_LBUTTONUP, i.x, i.y); break;
        case kCtrl: platformInjectKey(VK_CONTROL, TRUE); break;
        case kEsc:
          platformInjectKey(VK_ESCAPE, TRUE);
          platformInjectKey(VK_ESCAPE, FALSE);
          break;
      }
  }
  // The caller owns one reference and gives it up with InternalRelease. The blocks pass to the
  // source and are not freed here.
  COleDataSource* source() {
    auto* s = new COleDataSource;
    UINT item = RegisterClipboardFormatA("Tesmarin");
    HGLOBAL ref = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    s->CacheGlobalData(CLIPFORMAT(item), ref);
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 6);
    // Six bytes, so that the terminator travels with the text and the target can read it as a C
    // string.
    memcpy(GlobalLock(text), "hello", 6);
    GlobalUnlock(text);
    s->CacheGlobalData(CF_TEXT, text);
    return s;
  }

  HWND top_ = nullptr, leftWnd_ = nullptr, rightWnd_ = nullptr;
  Recorder left_, right_;
  std::vector<std::string> log_;
};

TEST_F(DragDrop, TargetsHearTheDragInOrder) {
  // Positions in the calls are relative to the target's window: the right one starts at x 200, so
  // 250,100 is logged as 50,100. In the first case Control changes the answer from move to copy,
  // so the drop arrives with effect 1. In the fourth, Control asks for a copy while the source
  // allows only a move, so the target hears a leave in place of a drop.
  const Case cases[] = {
      // (Moves over one window with nothing between them reach the program
      // as one, the last.)
      {"over two targets, then a copy drop with Control",
       DROPEFFECT_COPY | DROPEFFECT_MOVE,
       true,
       {{kMove, 60, 60}, {kMove, 100, 100}, {kMove, 250, 100}, {kCtrl, 0, 0}, {kMove, 260, 90},
        {kUp, 260, 90}},
       DROPEFFECT_COPY,
       {"left enter 100,100", "left leave", "right enter 50,100", "right over 50,100 ctrl",
        "right over 60,90 ctrl", "right drop 1 60,90 \"hello\""}},
      {"released inside the start rectangle: no drag at all",
       DROPEFFECT_MOVE,
       true,
       {{kMove, 55, 60}, {kUp, 55, 60}},
       DROPEFFECT_NONE,
       {}},
      {"Escape cancels",
       DROPEFFECT_MOVE,
       false,
       {{kMove, 250, 10}, {kEsc, 0, 0}, {kUp, 250, 10}},
       DROPEFFECT_NONE,
       {"left enter 50,50", "left leave", "right enter 50,10", "right leave"}},
      {"an effect the source does not allow is no drop",
       DROPEFFECT_MOVE,
       false,
       {{kCtrl, 0, 0}, {kUp, 50, 50}},
       DROPEFFECT_NONE,
       {"left enter 50,50", "left over 50,50 ctrl", "left leave"}},
      {"released where no target is",
       DROPEFFECT_MOVE,
       false,
       {{kMove, 50, 350}, {kUp, 50, 350}},
       DROPEFFECT_NONE,
       {"left enter 50,50", "left leave"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    press(50, 50);
    feed(c.inputs);
    // From 34 up to 66 both ways around the press at 50,50: a move to 55,60 stays inside and
    // starts nothing, while 100,100 is outside.
    RECT start{50 - 16, 50 - 16, 50 + 16, 50 + 16};
    COleDataSource* src = source();
    // Without a rectangle the drag begins at the press point, which is why those cases log "left
    // enter 50,50" first.
    DROPEFFECT got = src->DoDragDrop(c.allowed, c.startRect ? &start : nullptr);
    src->InternalRelease();
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(log_, c.calls);
    // Key state and unread input outlive a case. Control is released and the queue emptied so
    // that, for instance, the button release queued after Escape cannot reach the next case.
    platformInjectKey(VK_CONTROL, FALSE);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    // However the drag ended, the mouse capture must have been given back.
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// A target that answers from OnDragScroll is not asked OnDragOver; a drop
// the target refuses gives no effect; without a button held nothing drags.
TEST_F(DragDrop, ScrollAnswersAndRefusedDrops) {
  // The scroll flag serves only during the drag; the drop below arrives with effect 2, the plain
  // move.
  right_.scrollAnswer = DROPEFFECT_SCROLL | DROPEFFECT_MOVE;
  right_.dropResult = FALSE;
  press(250, 50);
  feed({{kMove, 250, 60}, {kUp, 250, 60}});
  COleDataSource* src = source();
  EXPECT_EQ(src->DoDragDrop(DROPEFFECT_MOVE), DROPEFFECT_NONE);
  EXPECT_EQ(log_, (std::vector<std::string>{"right enter 50,50", "right scroll 50,60",
                                            "right drop 2 50,60 \"hello\""}));
  log_.clear();
  // The button release was used up by the first drag, so this one ends at once. The result is the
  // same as for the refused drop, and only the empty log tells them apart.
  EXPECT_EQ(src->DoDragDrop(DROPEFFECT_MOVE), DROPEFFECT_NONE);
  EXPECT_TRUE(log_.empty());
  src->InternalRelease();
}

// A window that goes away takes its target with it; the data object reads
// the source's blocks as copies and sees only what the source offers.
TEST_F(DragDrop, TargetsAndDataObjects) {
  Recorder other;
  other.log = &log_;
  EXPECT_FALSE(other.Register(CWnd::FromHandle(leftWnd_))) << "one target per window";
  EXPECT_EQ(COleDropTarget::targetAt(leftWnd_), &left_);
  DestroyWindow(leftWnd_);
  // Looking up the old handle must find nothing. TearDown still revokes this target afterwards,
  // with its window already gone.
  EXPECT_EQ(COleDropTarget::targetAt(leftWnd_), nullptr);

  COleDataSource* src = source();
  COleDataObject data;
  data.Attach(src);
  src->InternalRelease();  // the data object keeps it alive
  UINT item = RegisterClipboardFormatA("Tesmarin");
  EXPECT_TRUE(data.IsDataAvailable(CLIPFORMAT(item)));
  EXPECT_FALSE(data.IsDataAvailable(CF_BITMAP));
  EXPECT_EQ(data.GetGlobalData(CF_BITMAP), nullptr);
  HGLOBAL a = data.GetGlobalData(CLIPFORMAT(item));
  HGLOBAL b = data.GetGlobalData(CLIPFORMAT(item));
  ASSERT_NE(a, nullptr);
  // Two requests give two separate blocks, so each is freed on its own below.
  EXPECT_NE(a, b);
  EXPECT_EQ(GlobalSize(a), 4u);
  GlobalFree(a);
  GlobalFree(b);
  data.Release();
  // After Release the object is empty, and it can be attached again, as the clipboard part does.
  EXPECT_FALSE(data.IsDataAvailable(CF_TEXT));

  // Pasting reads the clipboard through the same object.
  platformResetClipboard();
  ASSERT_TRUE(OpenClipboard(top_));
  EmptyClipboard();
  HGLOBAL t = GlobalAlloc(GMEM_MOVEABLE, 3);
  memcpy(GlobalLock(t), "hi", 3);
  GlobalUnlock(t);
  // From here the block belongs to the clipboard, so the test does not free it.
  SetClipboardData(CF_TEXT, t);
  CloseClipboard();
  ASSERT_TRUE(data.AttachClipboard());
  EXPECT_TRUE(data.IsDataAvailable(CF_TEXT));
  // The private format was offered by the drag source only; the clipboard holds nothing but the
  // text.
  EXPECT_FALSE(data.IsDataAvailable(CLIPFORMAT(item)));
  HGLOBAL c = data.GetGlobalData(CF_TEXT);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(c)), "hi");
  GlobalUnlock(c);
  GlobalFree(c);
  // Reading through the data object must not leave the clipboard open, or other windows could not
  // use it.
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  platformResetClipboard();
}

}  // namespace
