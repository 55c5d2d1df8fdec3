// The "ScrollBar" class: a horizontal or vertical bar with its range, page
// and position; clicks and keys tell the parent with WM_HSCROLL/WM_VSCROLL
// (lParam the bar), and the parent moves the position.
#include <algorithm>

#include "platform/ui/ctl_impl.h"

namespace tmui {

namespace {

// Made in WM_NCCREATE and dropped in WM_NCDESTROY, so it lives exactly as long as the window's own
// messages can use it.
struct BarState : CtlState {
  int minPos = 0, maxPos = 100, pos = 0;
  UINT page = 0;
  bool disabled = false;
  int pressed = kSbNone;  // the part held down with the mouse
  int grab = 0;           // where in the thumb it was taken
  // Where the dragged thumb is, told by SBM_GETSCROLLINFO until its
  // SB_THUMBPOSITION is answered: the messages hold 16 bits of it.
  bool tracking = false;
  int trackPos = 0;
};

bool vertical(HWND h) { return GetWindowLongPtrA(h, GWL_STYLE) & SBS_VERT; }

void clamp(BarState* s) {
  int top = s->maxPos - std::max<int>(int(s->page) - 1, 0);
  if (top < s->minPos) top = s->minPos;
  s->pos = std::clamp(s->pos, s->minPos, top);
}

// Worked out afresh from the client area on each call, so a resize or a new range needs no cached
// layout to be updated.
ScrollGeometry geometry(HWND h, BarState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  bool v = vertical(h);
  int len = v ? rc.bottom : rc.right;
  int thick = v ? rc.right : rc.bottom;
  return scrollGeometry(len, thick, s->minPos, s->maxPos, s->page, s->pos);
}

// Sent, not posted: the parent may move the position or even destroy the bar before this returns.
// The position travels in the high word, so 70000 arrives as 4464.
void tell(HWND h, int code, int pos = 0) {
  HWND parent = GetParent(h);
  if (!parent) return;
  SendMessageA(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, WORD(pos)),
               reinterpret_cast<LPARAM>(h));
}

int codeOf(int part) {
  switch (part) {
    case kSbLineUp: return SB_LINEUP;
    case kSbLineDown: return SB_LINEDOWN;
    case kSbPageUp: return SB_PAGEUP;
    case kSbPageDown: return SB_PAGEDOWN;
  }
  return -1;
}

}  // namespace

}  // namespace tmui

// Restores the position that a thumb message cut to 16 bits. When the bar tracks 70000 and the
// message says 4464, the low words agree and 70000 is returned.
int scrollThumbPos(HWND hwnd, int bar, int pos) {
  SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
  // A message not from a drag (sent by the program itself) has its
  // position whole.
  if (!GetScrollInfo(hwnd, bar, &si) || (si.nTrackPos & 0xFFFF) != (pos & 0xFFFF)) return pos;
  return si.nTrackPos;
}

namespace tmui {

LRESULT scrollBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = stateOf<BarState>(h);
  // Some messages reach a window before WM_NCCREATE, when there is no state yet; the cases below
  // may therefore use s freely.
  if (!s && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE:
      setCtlState(h, new BarState);
      return DefWindowProcA(h, msg, wParam, lParam);
    case WM_NCDESTROY: dropCtlState(h); return 0;
    // Reports the background as erased, so it is not cleared just before WM_PAINT draws, which
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      ctlColor(h, dc, WM_CTLCOLORSCROLLBAR);
      RECT rc;
      GetClientRect(h, &rc);
      drawScrollBarControl(dc, rc, vertical(h), s->minPos, s->maxPos, s->page, s->pos,
                           s->disabled || !IsWindowEnabled(h), s->pressed);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // The second click of a quick pair comes as a double click; treating it as a press keeps fast
    // clicking from losing steps.
    case WM_LBUTTONDBLCLK: {
      if (s->disabled) return 0;
      ScrollGeometry g = geometry(h, s);
      int along = vertical(h) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
      int part = scrollPartAt(g, along);
      if (part == kSbNone) return 0;
      if (GetWindowLongPtrA(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      s->pressed = part;
      // With the thumb starting at 40 and a click at 47 this is 7, so a later move to 60 asks for
      // a thumb start of 53 and the thumb does not jump to the pointer.
      s->grab = along - g.thumbStart;
      s->tracking = part == kSbThumb;
      s->trackPos = s->pos;
      SetCapture(h);
      InvalidateRect(h, nullptr, FALSE);
      // The press is fully recorded before the parent hears of it, and s is not touched
      // afterwards, since the parent may destroy the bar while answering.
      if (part != kSbThumb) tell(h, codeOf(part));
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->pressed == kSbThumb && GetCapture() == h) {
        ScrollGeometry g = geometry(h, s);
        int along = vertical(h) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        int pos = scrollPosFromThumb(g, along - s->grab, s->minPos, s->maxPos, s->page);
        // Mouse moves that map to the same position are not repeated to the parent. Only trackPos
        // changes here; pos waits for the parent to set it.
        if (pos != s->trackPos) {
          s->trackPos = pos;
          tell(h, SB_THUMBTRACK, pos);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->pressed != kSbNone) {
        int part = s->pressed;
        // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once,
        // and that case would otherwise reset tracking before SB_THUMBPOSITION is answered.
        s->pressed = kSbNone;
        if (GetCapture() == h) ReleaseCapture();
        if (part == kSbThumb) {
          tell(h, SB_THUMBPOSITION, s->trackPos);
          // The parent may have destroyed the bar meanwhile.
          if (auto* now = stateOf<BarState>(h)) now->tracking = false;
        }
        tell(h, SB_ENDSCROLL);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse in the middle of a press, so the press is dropped.
      if (s->pressed != kSbNone && reinterpret_cast<HWND>(lParam) != h) {
        s->pressed = kSbNone;
        s->tracking = false;
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_KEYDOWN: {
      int code = -1;
      bool v = vertical(h);
      switch (wParam) {
        // Arrow keys across the bar's direction keep -1 and send nothing.
        case VK_UP: code = v ? SB_LINEUP : -1; break;
        case VK_LEFT: code = v ? -1 : SB_LINELEFT; break;
        case VK_DOWN: code = v ? SB_LINEDOWN : -1; break;
        case VK_RIGHT: code = v ? -1 : SB_LINERIGHT; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
      }
      if (code >= 0 && !s->disabled) {
        tell(h, code);
        tell(h, SB_ENDSCROLL);
      }
      return 0;
    }
    case SBM_SETPOS: {
      int old = s->pos;
      s->pos = int(wParam);
      clamp(s);
      if (lParam && s->pos != old) InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case SBM_GETPOS: return s->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int old = s->pos;
      s->minPos = int(wParam);
      s->maxPos = int(lParam);
      // The new range may leave the position outside it, so it is pulled in; the value returned is
      // the one from before.
      clamp(s);
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case SBM_GETRANGE:
      if (wParam) *reinterpret_cast<int*>(wParam) = s->minPos;
      if (lParam) *reinterpret_cast<int*>(lParam) = s->maxPos;
      return 0;
    case SBM_ENABLE_ARROWS:
      s->disabled = wParam == ESB_DISABLE_BOTH;
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (!si) return s->pos;
      if (si->fMask & SIF_RANGE) {
        s->minPos = si->nMin;
        s->maxPos = si->nMax;
      }
      if (si->fMask & SIF_PAGE) s->page = si->nPage;
      if (si->fMask & SIF_POS) s->pos = si->nPos;
      // Done once after all the fields are taken, so they are judged together: range 0..200, page
      // 20 and position 190 end at 181.
      clamp(s);
      if (wParam) InvalidateRect(h, nullptr, FALSE);
      return s->pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!si) return FALSE;
      if (si->fMask & SIF_RANGE) {
        si->nMin = s->minPos;
        si->nMax = s->maxPos;
      }
      if (si->fMask & SIF_PAGE) si->nPage = s->page;
      if (si->fMask & SIF_POS) si->nPos = s->pos;
      // The full-width drag position, which scrollThumbPos reads; outside a drag it is simply the
      // current position.
      if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s->tracking ? s->trackPos : s->pos;
      return TRUE;
    }
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace tmui
