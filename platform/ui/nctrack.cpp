// The frame as the user handles it: caption buttons, the sizing edges, and
// moving or sizing a window by mouse (caption, edges) or by keyboard (the
// system menu's Move and Size); minimized children lined up as icons.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ui/ui_impl.h"

namespace tmui {

namespace {

// The order of tests matters: a window with a full caption also carries the WS_DLGFRAME bit, so
// the sizing frame must be looked for first and the thin border last. The horizontal metric serves
// for all four sides.
int frameOf(const Wnd* w) {
  if (w->style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w->style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so a plain non-zero test would take
// a window with a border alone for a captioned one.
bool hasCaption(const Wnd* w) { return (w->style & WS_CAPTION) == WS_CAPTION; }

// The rectangle the window takes in its parent's client area (or the screen).
RECT placeOf(Wnd* w) { return w->rect; }

// Takes the same coordinates as placeOf gives, so a saved rectangle can be put back unchanged.
// Stacking order and activation stay as they are.
void placeAt(HWND h, RECT r) {
  SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The system's limits are filled in before the window is asked, so one that ignores
// WM_GETMINMAXINFO keeps them. Only the minimum is handed back; the maximum is there for the
// window to read.
POINT minTrack(HWND h) {
  MINMAXINFO mm{};
  mm.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mm.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  return mm.ptMinTrackSize;
}

// Which edges a sizing moves: bits 1 left, 2 right, 4 top, 8 bottom.
int edgesOfHit(int hit) {
  switch (hit) {
    case HTLEFT: return 1;
    case HTRIGHT: return 2;
    case HTTOP: return 4;
    case HTTOPLEFT: return 5;
    case HTTOPRIGHT: return 6;
    case HTBOTTOM: return 8;
    case HTBOTTOMLEFT: return 9;
    case HTBOTTOMRIGHT: return 10;
  }
  return 0;
}

// Works from the rectangle at the start of the drag and the total distance since, not from the
// last step. With no edges the whole rectangle shifts. Otherwise the moved edge stops at the
// minimum size and the opposite one stays put: left 100, right 300, minimum 120 and dx 150 give
// left 180, not 250.
RECT movedRect(RECT from, int edges, int dx, int dy, POINT min) {
  RECT r = from;
  if (!edges) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  if (edges & 1) r.left = std::min<LONG>(from.left + dx, from.right - min.x);
  if (edges & 2) r.right = std::max<LONG>(from.right + dx, from.left + min.x);
  if (edges & 4) r.top = std::min<LONG>(from.top + dy, from.bottom - min.y);
  if (edges & 8) r.bottom = std::max<LONG>(from.bottom + dy, from.top + min.y);
  return r;
}

}  // namespace

// In window coordinates, with the frame as the offset. A window without a full caption gets an
// empty rectangle.
RECT captionRectInWindow(Wnd* w) {
  if (!hasCaption(w)) return RECT{0, 0, 0, 0};
  int f = frameOf(w);
  int ch = (w->exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  return RECT{f, f, (w->rect.right - w->rect.left) - f, f + ch - 1};
}

// The one source of button geometry for both drawing and hit testing, so the two can't drift
// apart. On false, out is left untouched.
bool captionButtonRect(Wnd* w, int hit, RECT* out) {
  if (!hasCaption(w) || !(w->style & WS_SYSMENU)) return false;
  // A tool window's small caption has its close box only.
  const bool tool = (w->exStyle & WS_EX_TOOLWINDOW) != 0;
  if (tool && hit != HTCLOSE) return false;
  RECT cap = captionRectInWindow(w);
  // With a frame of 4, a caption metric of 19 and a window 200 wide, the caption is 4 to 196
  // across and 18 high, so buttons are 14 high and 16 wide. Close then spans 178 to 194, maximize
  // 160 to 176 and minimize 144 to 160.
  int bh = cap.bottom - cap.top - 4, bw = bh + 2;
  if (hit == HTSYSMENU) {
    if (w->exStyle & WS_EX_DLGMODALFRAME) return false;
    if (!(w->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) return false;
    *out = RECT{cap.left + 1, cap.top + 1, cap.left + 1 + bh + 2, cap.bottom - 1};
    return true;
  }
  int x = cap.right - 2;
  RECT close{x - bw, cap.top + 2, x, cap.top + 2 + bh};
  if (hit == HTCLOSE) {
    *out = close;
    return true;
  }
  // Either style brings both buttons; the one whose style is missing still has its place, and
  // drawCaptionButtons passes that on when drawing it.
  if (!(w->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) return false;
  RECT max{close.left - 2 - bw, close.top, close.left - 2, close.bottom};
  if (hit == HTMAXBUTTON) {
    *out = max;
    return true;
  }
  if (hit == HTMINBUTTON) {
    *out = RECT{max.left - bw, close.top, max.left, close.bottom};
    return true;
  }
  return false;
}

// Answers for the caption buttons and sizing edges alone. HTNOWHERE covers everything else,
// caption and client area included, so the caller has to tell those apart.
LRESULT frameHitTest(Wnd* w, POINT screen) {
  RECT wr = windowRectScreen(w);
  POINT p{screen.x - wr.left, screen.y - wr.top};
  for (int hit : {HTCLOSE, HTMAXBUTTON, HTMINBUTTON, HTSYSMENU}) {
    RECT b;
    if (captionButtonRect(w, hit, &b) && PtInRect(&b, p)) return hit;
  }
  if (!(w->style & WS_THICKFRAME) || (w->style & (WS_MAXIMIZE | WS_MINIMIZE))) return HTNOWHERE;
  int f = frameOf(w), corner = GetSystemMetrics(SM_CXSIZE);
  int width = wr.right - wr.left, height = wr.bottom - wr.top;
  bool left = p.x < f, right = p.x >= width - f, top = p.y < f, bottom = p.y >= height - f;
  // Past this point the point lies on the frame, which lets the last line return HTBOTTOM
  // untested.
  if (!left && !right && !top && !bottom) return HTNOWHERE;
  // The corners take a caption button's length along each edge.
  bool nearLeft = p.x < corner, nearRight = p.x >= width - corner;
  bool nearTop = p.y < corner, nearBottom = p.y >= height - corner;
  // Corners go before plain edges, since a corner point is on an edge too. With a frame of 4 and a
  // corner of 18, (10, 2) in a large window is top left, while (30, 2) is just the top.
  if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
  if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
  if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
  if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  return HTBOTTOM;
}

void drawCaptionButtons(Wnd* w, HDC hdc, int pressedHit) {
  RECT b;
  if (captionButtonRect(w, HTSYSMENU, &b)) drawFramePicture(hdc, kPicSystem, b, false);
  bool zoomed = (w->style & WS_MAXIMIZE) != 0, iconic = (w->style & WS_MINIMIZE) != 0;
  if (captionButtonRect(w, HTMINBUTTON, &b))
    drawFramePicture(hdc, iconic ? kPicRestore : kPicMinimize, b, pressedHit == HTMINBUTTON,
                     !(w->style & WS_MINIMIZEBOX));
  if (captionButtonRect(w, HTMAXBUTTON, &b))
    drawFramePicture(hdc, zoomed ? kPicRestore : kPicMaximize, b, pressedHit == HTMAXBUTTON,
                     !(w->style & WS_MAXIMIZEBOX));
  if (captionButtonRect(w, HTCLOSE, &b)) drawFramePicture(hdc, kPicClose, b, pressedHit == HTCLOSE);
}

// A press on a caption button: drawn pressed while the mouse stays on it,
// its command when the button comes up there.
static void trackCaptionButton(HWND h, int hit) {
  Wnd* w = W(h);
  if (!w) return;
  // A minimized window may use this button without WS_MINIMIZEBOX, because there it restores.
  if (hit == HTMINBUTTON && !(w->style & WS_MINIMIZEBOX) && !(w->style & WS_MINIMIZE)) return;
  if (hit == HTMAXBUTTON && !(w->style & WS_MAXIMIZEBOX)) return;
  // Looks the window up by handle on each call, as messages dispatched in the loop below may have
  // destroyed it.
  auto repaint = [&](int pressed) {
    Wnd* x = W(h);
    if (!x) return;
    HDC dc = GetWindowDC(h);
    drawCaptionButtons(x, dc, pressed);
    ReleaseDC(h, dc);
  };
  bool inside = true;
  repaint(hit);
  SetCapture(h);
  PlatformInputLoop takesInput(TRUE);
  MSG m;
  while (GetCapture() == h && GetMessageA(&m, nullptr, 0, 0)) {
    // Input queued before the capture comes as the frame's own messages.
    if (m.message == WM_NCMOUSEMOVE) m.message = WM_MOUSEMOVE;
    if (m.message == WM_NCLBUTTONUP) m.message = WM_LBUTTONUP;
    if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
      POINT pt;
      // The position comes from the cursor, not from the message: frame messages carry screen
      // coordinates and client ones client coordinates, and both kinds arrive here.
      GetCursorPos(&pt);
      Wnd* x = W(h);
      if (!x) break;
      bool now = frameHitTest(x, pt) == hit;
      // Redraws only when the pointer crosses the button's border, not on each move.
      if (now != inside) repaint(now ? hit : 0);
      inside = now;
      if (m.message == WM_LBUTTONUP) break;
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      inside = false;
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      inside = false;
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // Another window may have taken the capture meanwhile; it must not lose it here.
  if (GetCapture() == h) ReleaseCapture();
  if (!IsWindow(h)) return;
  repaint(0);
  if (!inside) return;
  // The pointer from the start may be stale after dispatching, and the style may have changed, so
  // both are read afresh before choosing the command.
  w = W(h);
  UINT cmd = SC_CLOSE;
  if (hit == HTMINBUTTON) cmd = (w->style & WS_MINIMIZE) ? SC_RESTORE : SC_MINIMIZE;
  if (hit == HTMAXBUTTON) cmd = (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE;
  SendMessageA(h, WM_SYSCOMMAND, cmd, 0);
}

// Moving (edges 0) or sizing with the mouse until the button comes up, or
// with the arrow keys until Enter (a keyboard sizing's first arrows pick the
// edges it moves); Escape puts the window back.
static void trackMoveSize(HWND h, int edges, bool keyboard, bool sizing) {
  Wnd* w = W(h);
  if (!w) return;
  // Every step is computed from this rectangle, and Escape returns to it.
  RECT start = placeOf(w);
  POINT min = minTrack(h);
  POINT origin;
  GetCursorPos(&origin);
  int dx = 0, dy = 0;
  SendMessageA(h, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(h);
  bool cancel = false;
  auto apply = [&]() {
    // A keyboard sizing has no edges until the first arrow, and movedRect would take that for a
    // move of the whole window.
    if (IsWindow(h) && (!sizing || edges)) placeAt(h, movedRect(start, edges, dx, dy, min));
  };
  PlatformInputLoop takesInput(TRUE);
  MSG m;
  while (GetCapture() == h && GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      break;
    }
    // Input queued before the capture comes as the frame's own messages.
    if (m.message == WM_NCMOUSEMOVE) m.message = WM_MOUSEMOVE;
    if (m.message == WM_NCLBUTTONUP) m.message = WM_LBUTTONUP;
    if (m.message == WM_MOUSEMOVE) {
      if (keyboard) continue;
      POINT pt;
      GetCursorPos(&pt);
      // Moves that leave the distance unchanged cause no repositioning.
      if (pt.x - origin.x != dx || pt.y - origin.y != dy) {
        dx = pt.x - origin.x;
        dy = pt.y - origin.y;
        apply();
      }
      continue;
    }
    if (m.message == WM_LBUTTONUP || (keyboard && (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN)))
      break;
    // Other mouse messages are swallowed, so nothing under the pointer reacts during the drag.
    if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
        (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCLBUTTONDBLCLK))
      continue;
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      UINT vk = UINT(m.wParam);
      if (vk == VK_RETURN) break;
      if (vk == VK_ESCAPE) {
        cancel = true;
        break;
      }
      // Arrows go 8 pixels at a time, or 1 with Ctrl held for fine placing.
      int step = GetKeyState(VK_CONTROL) < 0 ? 1 : 8;
      int kx = vk == VK_LEFT ? -step : vk == VK_RIGHT ? step : 0;
      int ky = vk == VK_UP ? -step : vk == VK_DOWN ? step : 0;
      if (!kx && !ky) continue;
      if (keyboard && sizing) {
        // The first arrow on each axis picks the edge and later ones move that same edge. Left
        // sets bit 1 and widens by 8; a following Right brings the left edge back instead of
        // picking the right one. Up then adds bit 4, for the top left corner.
        if (kx && !(edges & 3)) edges |= kx < 0 ? 1 : 2;
        if (ky && !(edges & 12)) edges |= ky < 0 ? 4 : 8;
      }
      dx += kx;
      dy += ky;
      apply();
      continue;
    }
    if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP || m.message == WM_CHAR || m.message == WM_SYSCHAR)
      continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (GetCapture() == h) ReleaseCapture();
  if (!IsWindow(h)) return;
  // The old place is restored before WM_EXITSIZEMOVE, so the window sees its final rectangle when
  // told the drag is over.
  if (cancel) placeAt(h, start);
  SendMessageA(h, WM_EXITSIZEMOVE, 0, 0);
}

// True means the press was dealt with, even if nothing came of it. Moves and sizings go out as
// WM_SYSCOMMAND, so the window procedure sees them before sysMoveSize tracks them.
bool ncButtonDown(HWND h, int hit) {
  Wnd* w = W(h);
  if (!w) return false;
  switch (hit) {
    case HTCLOSE:
    case HTMINBUTTON:
    case HTMAXBUTTON: trackCaptionButton(h, hit); return true;
    case HTCAPTION:
      if (w->style & WS_MAXIMIZE) return true;
      SendMessageA(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
      return true;
  }
  if (int edges = edgesOfHit(hit)) {
    (void)edges;
    // The low digit names the edge: HTLEFT gives 1 and HTBOTTOMRIGHT gives 8. Zero is kept for the
    // keyboard, hence the added 1.
    SendMessageA(h, WM_SYSCOMMAND, SC_SIZE | UINT(hit - HTLEFT + 1), 0);
    return true;
  }
  return false;
}

bool ncDoubleClick(HWND h, int hit) {
  Wnd* w = W(h);
  if (!w || (hit != HTCAPTION && hit != HTSYSMENU)) return false;
  if (hit == HTSYSMENU) {
    SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  // A minimized or maximized window is restored whatever its boxes; only maximizing needs
  // WS_MAXIMIZEBOX.
  if (w->style & (WS_MAXIMIZE | WS_MINIMIZE))
    SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  else if (w->style & WS_MAXIMIZEBOX)
    SendMessageA(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  return true;
}

bool sysMoveSize(HWND h, WPARAM cmd) {
  Wnd* w = W(h);
  if (!w) return false;
  // The low four bits tell mouse from keyboard: zero is the menu's command, anything else a press
  // on the frame.
  UINT sc = UINT(cmd & 0xFFF0), sub = UINT(cmd & 0x000F);
  if (sc == SC_MOVE) {
    if (w->style & WS_MAXIMIZE) return true;
    trackMoveSize(h, 0, sub == 0, false);
    return true;
  }
  if (sc == SC_SIZE) {
    if ((w->style & (WS_MAXIMIZE | WS_MINIMIZE)) || !(w->style & WS_THICKFRAME)) return true;
    // Turns the digit from ncButtonDown into edge bits: 8, the bottom right corner, becomes 10,
    // right plus bottom.
    static const int kEdges[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    trackMoveSize(h, sub < 9 ? kEdges[sub] : 0, sub == 0, true);
    return true;
  }
  return false;
}

// Minimized windows stand as captions along the bottom of their parent's
// client area (of the screen for top-level windows), left to right and
// then upwards.
RECT iconSlotRect(Wnd* parent, int slot) {
  RECT pc{0, 0, ui().screenW, ui().screenH};
  if (parent) GetClientRect(parent->handle, &pc);
  // Frame, caption and frame again, less the one pixel that captionRectInWindow also takes off.
  int iw = kIconWidth, ih = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CXFRAME) - 1;
  // At least one per row, or a parent narrower than an icon would make the division below fail.
  int perRow = std::max<int>(1, (pc.right - pc.left) / iw);
  int row = slot / perRow, col = slot % perRow;
  // If three fit in a row, slot 4 is row 1, column 1: one width from the left, its top two heights
  // above the bottom.
  int x = pc.left + col * iw, y = pc.bottom - (row + 1) * ih;
  return RECT{x, y, x + iw, y + ih};
}

// A slot counts as taken only when a visible icon stands exactly on its corner, so an icon dragged
// elsewhere frees its slot. The window being placed is passed as except, lest it block itself.
int freeIconSlot(Wnd* parent, Wnd* except) {
  const std::vector<Wnd*>& siblings = parent ? parent->children : ui().topLevels;
  for (int slot = 0; slot < 1000; ++slot) {
    RECT s = iconSlotRect(parent, slot);
    bool taken = false;
    for (Wnd* c : siblings)
      if (c != except && (c->style & WS_MINIMIZE) && (c->style & WS_VISIBLE) && c->rect.left == s.left &&
          c->rect.top == s.top)
        taken = true;
    if (!taken) return slot;
  }
  // With a thousand slots full, icons overlap at the first.
  return 0;
}

UINT arrangeIcons(HWND parent) {
  Wnd* p = W(parent);
  if (!p) return 0;
  // Handles are kept, not pointers, because placing a window sends messages that may destroy
  // others in the list.
  std::vector<HWND> icons;
  for (Wnd* c : p->children)
    if ((c->style & WS_MINIMIZE) && (c->style & WS_VISIBLE)) icons.push_back(c->handle);
  // Left to right in the order they stand now, the lowest row first.
  std::sort(icons.begin(), icons.end(), [](HWND a, HWND b) {
    RECT ra = W(a)->rect, rb = W(b)->rect;
    return ra.top != rb.top ? ra.top > rb.top : ra.left < rb.left;
  });
  int slot = 0;
  for (HWND h : icons) {
    // The parent is looked up again too. A vanished icon uses up no slot, so the row closes
    // without a gap.
    if (!W(h) || !(p = W(parent))) continue;
    placeAt(h, iconSlotRect(p, slot++));
  }
  return UINT(GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CXFRAME));
}

}  // namespace tmui
