// Drop targets and the drag loop. The loop holds the mouse with a hidden
// window of its own, takes the mouse and key messages itself and dispatches
// everything else (painting, timers, posted messages), so the program keeps
// running while the user drags.
#include "platform/ole/droptarget.h"

#include <map>

#include "platform/ui/hooks.h"

namespace {

std::map<HWND, COleDropTarget*>& targets() {
  static auto* m = new std::map<HWND, COleDropTarget*>;
  return *m;
}

// A pause this long without input asks the target again, so that it can
// keep scrolling while the mouse rests at its edge.
constexpr DWORD kRepeatMs = 50;

const char kTrackClass[] = "OleDragTrack";

HWND trackWindow() {
  WNDCLASSA wc{};
  if (!GetClassInfoA(nullptr, kTrackClass, &wc)) {
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = kTrackClass;
    RegisterClassA(&wc);
  }
  return CreateWindowExA(0, kTrackClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                         nullptr);
}

DWORD keyStateNow() {
  DWORD k = 0;
  if (GetKeyState(VK_LBUTTON) < 0) k |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) k |= MK_RBUTTON;
  if (GetKeyState(VK_MBUTTON) < 0) k |= MK_MBUTTON;
  if (GetKeyState(VK_SHIFT) < 0) k |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) k |= MK_CONTROL;
  return k;
}

// One drag: which target the mouse is over and what it last answered.
class Drag {
 public:
  Drag(COleDataSource* source, DWORD allowed) : allowed_(allowed) { data_.Attach(source, TRUE); }

  // The mouse is at pt (screen) with these keys.
  void over(POINT pt, DWORD keys) {
    HWND under = WindowFromPoint(pt);
    COleDropTarget* t = COleDropTarget::targetAt(under);
    HWND tw = t ? t->registeredWindow() : nullptr;
    if (t != target_ || tw != targetWnd_) {
      leave();
      target_ = t;
      targetWnd_ = tw;
      if (!t) return;
      effect_ = allowed_ & t->OnDragEnter(CWnd::FromHandle(tw), &data_, keys, clientPoint(tw, pt));
      return;
    }
    if (!t) return;
    CWnd* w = CWnd::FromHandle(tw);
    CPoint p = clientPoint(tw, pt);
    DROPEFFECT e = t->OnDragScroll(w, keys, p);
    if (e == DROPEFFECT_NONE) e = t->OnDragOver(w, &data_, keys, p);
    effect_ = allowed_ & e;
  }

  void leave() {
    if (target_ && stillThere()) target_->OnDragLeave(CWnd::FromHandle(targetWnd_));
    target_ = nullptr;
    targetWnd_ = nullptr;
    effect_ = DROPEFFECT_NONE;
  }

  DROPEFFECT drop(POINT pt) {
    if (!target_ || !stillThere()) return DROPEFFECT_NONE;
    DROPEFFECT e = effect_ & ~DROPEFFECT_SCROLL;
    if (e == DROPEFFECT_NONE) {
      leave();
      return DROPEFFECT_NONE;
    }
    COleDropTarget* t = target_;
    HWND tw = targetWnd_;
    target_ = nullptr;
    targetWnd_ = nullptr;
    return t->OnDrop(CWnd::FromHandle(tw), &data_, e, clientPoint(tw, pt)) ? e : DROPEFFECT_NONE;
  }

 private:
  // The target may have been revoked (its window destroyed) during a call.
  bool stillThere() const {
    auto it = targets().find(targetWnd_);
    return it != targets().end() && it->second == target_ && IsWindow(targetWnd_);
  }
  static CPoint clientPoint(HWND w, POINT screen) {
    POINT p = screen;
    ScreenToClient(w, &p);
    return CPoint(p);
  }

  COleDataObject data_;
  DWORD allowed_;
  COleDropTarget* target_ = nullptr;
  HWND targetWnd_ = nullptr;
  DROPEFFECT effect_ = DROPEFFECT_NONE;
};

bool isMouse(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool isKey(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

}  // namespace

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* wnd) {
  HWND h = wnd ? wnd->GetSafeHwnd() : nullptr;
  if (!h || !IsWindow(h) || hwnd_) return FALSE;
  auto it = targets().find(h);
  if (it != targets().end() && IsWindow(h)) return FALSE;
  targets()[h] = this;
  hwnd_ = h;
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (!hwnd_) return;
  auto it = targets().find(hwnd_);
  if (it != targets().end() && it->second == this) targets().erase(it);
  hwnd_ = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) {
  return DROPEFFECT_NONE;
}
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) {
  return DROPEFFECT_NONE;
}
void COleDropTarget::OnDragLeave(CWnd*) {}
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT COleDropTarget::OnDragScroll(CWnd*, DWORD, CPoint) { return DROPEFFECT_NONE; }

COleDropTarget* COleDropTarget::targetAt(HWND hwnd) {
  for (HWND h = hwnd; h; h = GetParent(h)) {
    auto it = targets().find(h);
    if (it != targets().end()) {
      // A window handle can come back for a new window: a target whose
      // window died is dropped, never handed out.
      if (!IsWindow(h)) {
        it->second->hwnd_ = nullptr;
        targets().erase(it);
        return nullptr;
      }
      return it->second;
    }
  }
  return nullptr;
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD effects, const RECT* startRect) {
  // The button that holds the drag; without one there is nothing to drag.
  UINT upMsg = GetKeyState(VK_LBUTTON) < 0   ? WM_LBUTTONUP
               : GetKeyState(VK_RBUTTON) < 0 ? WM_RBUTTONUP
                                             : 0;
  if (!upMsg) return DROPEFFECT_NONE;
  InternalAddRef();
  HWND track = trackWindow();
  SetCapture(track);
  DROPEFFECT result = runDrag(track, effects, startRect, upMsg);
  if (GetCapture() == track) ReleaseCapture();
  DestroyWindow(track);
  InternalRelease();
  return result;
}

DROPEFFECT COleDataSource::runDrag(HWND track, DWORD effects, const RECT* startRect, UINT upMsg) {
  Drag drag(this, effects);
  PlatformInputLoop takesInput(TRUE);
  bool started = startRect == nullptr;
  // Where the mouse was at the message that began the drag (the button
  // press), not wherever input still waiting in the queue has moved it.
  DWORD at = GetMessagePos();
  POINT pt{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  if (started) drag.over(pt, keyStateNow());
  DROPEFFECT result = DROPEFFECT_NONE;
  for (;;) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (GetCapture() != track) {
        drag.leave();
        break;
      }
      if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kRepeatMs, QS_ALLINPUT) != WAIT_OBJECT_0 &&
          started)
        drag.over(pt, keyStateNow());
      continue;
    }
    if (msg.message == WM_QUIT) {
      // Someone wants the program to end: give the quit back to the loop above.
      drag.leave();
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (isMouse(msg.message)) {
      pt = POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
      ClientToScreen(msg.hwnd, &pt);
      if (msg.message == upMsg) {
        if (started) result = drag.drop(pt);
        break;
      }
      if (!started && !PtInRect(startRect, pt)) started = true;
      if (started) drag.over(pt, keyStateNow());
      continue;
    }
    if (isKey(msg.message)) {
      if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE) {
        drag.leave();
        break;
      }
      // Shift and Control change the effect: ask again.
      if (started) drag.over(pt, keyStateNow());
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return result;
}
