// Drawing of menus in the classic look: the bar in the frame under the
// caption, popups with a raised edge, the highlight in the selection
// colours, greyed items embossed.
#include <algorithm>
#include <cstring>

#include "platform/ui/menu_impl.h"

namespace tmui {

namespace {

// Measures, lays out and paints menu bars and popups. Layout stores a rectangle in each item, and
// painting and hit testing read those rectangles back, so the functions that draw or hit test run
// the layout first. Widths are measured with the same font that paints the text. A bar wraps to
// more lines in a narrow window, so its height depends on the window's width, and DrawMenuBar has
// the frame worked out again when the line count changes.
const int kBarPad = 8;        // left and right of a bar item's text
const int kItemHeight = 17;   // a popup text item
const int kSepHeight = 8;     // a popup separator
const int kCheckWidth = 16;   // the check column of popups
const int kArrowWidth = 16;   // the submenu arrow column
const int kEdge = 3;          // a popup's raised edge and margin
const int kPictureWidth = 18; // HBMMENU_ pictures in the bar

// Makes a new font on each call. The caller owns it and must select it out of the DC before
// deleting it. The negative height asks for a character height of 11 rather than a cell height.
HFONT menuFont() {
  LOGFONTA lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  return CreateFontIndirectA(&lf);
}

// The text up to the tab, and the shortcut after it.
void splitText(const std::string& t, std::string* label, std::string* shortcut) {
  // Without a tab, find gives npos and substr takes the whole text as the label. "Open\tCtrl+O"
  // gives "Open" and "Ctrl+O".
  size_t tab = t.find('\t');
  *label = t.substr(0, tab);
  *shortcut = tab == std::string::npos ? std::string() : t.substr(tab + 1);
}

// DT_CALCRECT only grows the rectangle and draws nothing. The menu font must already be selected
// into the DC, or the width will not fit what is painted later.
int textWidth(HDC hdc, const std::string& s) {
  if (s.empty()) return 0;
  RECT r{0, 0, 0, 0};
  DrawTextA(hdc, s.c_str(), int(s.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return r.right - r.left;
}

// Text that is greyed looks etched: a highlight copy one pixel down and
// right under the grey one.
void drawItemText(HDC hdc, const std::string& s, RECT r, UINT format, bool grayed, bool selected,
                  COLORREF normal) {
  // With an opaque background the second copy of the text would wipe out the highlight copy under
  // it.
  SetBkMode(hdc, TRANSPARENT);
  if (grayed && !selected) {
    RECT e = r;
    OffsetRect(&e, 1, 1);
    SetTextColor(hdc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(hdc, s.c_str(), int(s.size()), &e, format);
  }
  SetTextColor(hdc, grayed ? GetSysColor(COLOR_GRAYTEXT) : normal);
  DrawTextA(hdc, s.c_str(), int(s.size()), &r, format);
}

void fillColor(HDC hdc, RECT r, int color) { FillRect(hdc, &r, GetSysColorBrush(color)); }

// LineTo leaves out the end point, so callers pass one pixel past the last one they want: x from 2
// to 5 paints 2, 3 and 4. The old pen goes back into the DC before the new one is deleted, because
// a selected pen must not be deleted.
void line(HDC hdc, int x0, int y0, int x1, int y1, COLORREF c) {
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(hdc, pen);
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// The small pictures of the bar: the child's system menu box and the
// minimize, restore and close buttons.
void drawPicture(HDC hdc, HBITMAP which, RECT r, bool pressed) {
  COLORREF text = GetSysColor(COLOR_BTNTEXT);
  if (which == HBMMENU_SYSTEM) {
    RECT box{r.left + 2, r.top + 2, r.left + 16, r.top + 16};
    FrameRect(hdc, &box, GetSysColorBrush(COLOR_BTNTEXT));
    RECT bar{box.left + 1, box.top + 1, box.right - 1, box.top + 4};
    fillColor(hdc, bar, COLOR_ACTIVECAPTION);
    return;
  }
  // A button 16 wide and 14 high, which leaves one free pixel on either side within kPictureWidth.
  RECT b{r.left + 1, r.top + 2, r.left + 17, r.top + 16};
  fillColor(hdc, b, COLOR_BTNFACE);
  RECT e = b;
  DrawEdge(hdc, &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  if (which == HBMMENU_MBAR_CLOSE) {
    // The second pass, one pixel to the right, makes each diagonal of the cross two pixels thick.
    for (int d = 0; d < 2; ++d) {
      line(hdc, cx - 4 + d, cy - 3, cx + 3 + d, cy + 4, text);
      line(hdc, cx - 4 + d, cy + 3, cx + 3 + d, cy - 4, text);
    }
  } else if (which == HBMMENU_MBAR_MINIMIZE) {
    RECT u{cx - 4, cy + 2, cx + 2, cy + 4};
    fillColor(hdc, u, COLOR_BTNTEXT);
  } else if (which == HBMMENU_MBAR_RESTORE) {
    RECT back{cx - 2, cy - 5, cx + 5, cy + 1};
    RECT front{cx - 5, cy - 2, cx + 2, cy + 4};
    FrameRect(hdc, &back, GetSysColorBrush(COLOR_BTNTEXT));
    // The front window is filled before it is framed, so it hides the part of the back window that
    // it overlaps.
    fillColor(hdc, front, COLOR_BTNFACE);
    FrameRect(hdc, &front, GetSysColorBrush(COLOR_BTNTEXT));
  }
}

// These handles are small numbers and not GDI objects, so they must be sorted out here before a
// handle goes to GetObjectA or SelectObject.
bool isPicture(HBITMAP b) {
  return b == HBMMENU_SYSTEM || b == HBMMENU_MBAR_RESTORE || b == HBMMENU_MBAR_MINIMIZE ||
         b == HBMMENU_MBAR_CLOSE;
}

// A null handle, or one that GetObjectA does not know, counts as 0 by 0, so it adds nothing to a
// layout.
SIZE bitmapSize(HBITMAP b) {
  if (isPicture(b)) return SIZE{kPictureWidth, 18};
  BITMAP bm{};
  if (b && GetObjectA(b, sizeof bm, &bm)) return SIZE{bm.bmWidth, bm.bmHeight};
  return SIZE{0, 0};
}

// Needs a real bitmap; the callers send the HBMMENU_ pictures to drawPicture instead. The bitmap
// is selected out again before the memory DC goes, and stays the property of whoever made it.
void drawBitmap(HDC hdc, HBITMAP b, int x, int y) {
  SIZE s = bitmapSize(b);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, b);
  BitBlt(hdc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace

// Paints a caption button or the system box over the given rectangle. The system box looks the
// same whether pressed or disabled; for the buttons, pressed sinks the edge and disabled greys
// both the pen colour and the brush.
void drawFramePicture(HDC hdc, FramePicture which, RECT r, bool pressed, bool disabled) {
  if (which == kPicSystem) {
    RECT box{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    fillColor(hdc, box, COLOR_BTNFACE);
    FrameRect(hdc, &box, GetSysColorBrush(COLOR_BTNTEXT));
    RECT bar{box.left + 1, box.top + 1, box.right - 1, box.top + 4};
    fillColor(hdc, bar, COLOR_ACTIVECAPTION);
    return;
  }
  fillColor(hdc, r, COLOR_BTNFACE);
  RECT e = r;
  DrawEdge(hdc, &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  COLORREF ink = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  HBRUSH inkBrush = GetSysColorBrush(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // A pressed symbol moves one pixel right and down with its centre: a rectangle from 0,0 to 16,14
  // has its centre at 8,7, or at 9,8 when pressed.
  int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
  if (which == kPicClose) {
    for (int d = 0; d < 2; ++d) {
      line(hdc, cx - 4 + d, cy - 3, cx + 3 + d, cy + 4, ink);
      line(hdc, cx - 4 + d, cy + 3, cx + 3 + d, cy - 4, ink);
    }
  } else if (which == kPicMinimize) {
    RECT u{cx - 4, cy + 2, cx + 2, cy + 4};
    FillRect(hdc, &u, inkBrush);
  } else if (which == kPicMaximize) {
    RECT box{cx - 5, cy - 5, cx + 4, cy + 4};
    FrameRect(hdc, &box, inkBrush);
    // A second row under the frame's top line makes it two pixels thick, like a small caption.
    RECT top{box.left, box.top + 1, box.right, box.top + 2};
    FillRect(hdc, &top, inkBrush);
  } else if (which == kPicRestore) {
    RECT back{cx - 2, cy - 5, cx + 5, cy + 1};
    RECT front{cx - 5, cy - 2, cx + 2, cy + 4};
    FrameRect(hdc, &back, inkBrush);
    fillColor(hdc, front, COLOR_BTNFACE);
    FrameRect(hdc, &front, inkBrush);
  }
}

// A top-level window keeps its menu handle in id. Child windows are turned away first, because
// their id is a control id and must not be read as a handle.
Menu* menuBarOf(Wnd* w) {
  if (!w || w->parent || (w->style & WS_CHILD)) return nullptr;
  return menuFromHandle(reinterpret_cast<HMENU>(w->id));
}

namespace {

// The order of the tests matters: WS_CAPTION contains both WS_DLGFRAME and WS_BORDER, so a window
// with several of these bits takes the widest frame that applies, with the sizing frame first.
int barFrame(Wnd* w) {
  if (w->style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w->style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// Gives one width per item in item order, with 0 for a separator, so that wrapBar can use the same
// index for both. A text 30 pixels wide gives 46 with its padding; the HBMMENU_ pictures get no
// padding.
std::vector<int> barItemWidths(Menu* bar) {
  HDC hdc = CreateCompatibleDC(nullptr);
  HFONT f = menuFont();
  HGDIOBJ old = SelectObject(hdc, f);
  std::vector<int> widths;
  for (MenuItem& it : bar->items) {
    int wdt = 0;
    if (it.flags & MF_BITMAP)
      wdt = bitmapSize(it.bitmap).cx + (isPicture(it.bitmap) ? 0 : 2 * kBarPad);
    else if (!(it.flags & MF_SEPARATOR))
      wdt = textWidth(hdc, it.text) + 2 * kBarPad;
    widths.push_back(wdt);
  }
  SelectObject(hdc, old);
  DeleteObject(f);
  DeleteDC(hdc);
  return widths;
}

// Lays the items out from barRect's top left, a new line of the menu's
// height for an item that would run past the right edge; the
// right-justified items stand at the right end of the last line. Returns
// the number of lines; places the items when asked.
int wrapBar(Menu* bar, const std::vector<int>& widths, RECT barRect, bool place) {
  int lineH = GetSystemMetrics(SM_CYMENU);
  // The first item with MF_RIGHTJUSTIFY starts the right group, and every item after it belongs
  // there too, with or without the flag. Without such an item the group is empty.
  size_t right = bar->items.size();
  for (size_t i = 0; i < bar->items.size(); ++i)
    if (bar->items[i].flags & MF_RIGHTJUSTIFY) {
      right = i;
      break;
    }
  int x = barRect.left, row = 0;
  for (size_t i = 0; i < right; ++i) {
    // The first item of a line stays there even when it is too wide, so no line is left empty. In
    // a bar 100 wide, items of 60 and 50 take two lines, since 60 + 50 runs past 100.
    if (x > barRect.left && x + widths[i] > barRect.right) {
      ++row;
      x = barRect.left;
    }
    int top = barRect.top + row * lineH;
    if (place) bar->items[i].rect = RECT{x, top, x + widths[i], top + lineH};
    x += widths[i];
  }
  int rightW = 0;
  for (size_t i = right; i < bar->items.size(); ++i) rightW += widths[i];
  // The right group moves to a new line as a whole when it does not fit beside the items already
  // on the last line.
  if (rightW && x > barRect.left && x + rightW > barRect.right) ++row;
  int xr = barRect.right, top = barRect.top + row * lineH;
  // Going backwards from the right edge keeps the group in its order. The test comes before the
  // decrement, so the unsigned index cannot run below zero.
  for (size_t i = bar->items.size(); i-- > right;) {
    if (place) bar->items[i].rect = RECT{xr - widths[i], top, xr, top + lineH};
    xr -= widths[i];
  }
  return row + 1;
}

}  // namespace

// Counts lines without placing items, so their stored rectangles stay as they were. A window
// without a bar, or with an empty one, counts as one line.
int menuBarRows(Wnd* w, int windowWidth) {
  Menu* bar = menuBarOf(w);
  if (!bar || bar->items.empty()) return 1;
  int width = windowWidth - 2 * barFrame(w);
  return wrapBar(bar, barItemWidths(bar), RECT{0, 0, width, 0}, false);
}

RECT menuBarRectInWindow(Wnd* w) {
  if (!w || w->parent || !w->id) return RECT{0, 0, 0, 0};
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  int frame = barFrame(w);
  InflateRect(&r, -frame, -frame);
  // WS_CAPTION is made of two bits, so both must be compared; a plain border alone would pass a
  // simple bit test.
  if ((w->style & WS_CAPTION) == WS_CAPTION)
    r.top += (w->exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION)
                                             : GetSystemMetrics(SM_CYCAPTION);
  // With a frame of 4, a caption of 18 and two lines of 18, the bar runs from 22 to 58.
  r.bottom = r.top + menuBarRows(w, w->rect.right - w->rect.left) * GetSystemMetrics(SM_CYMENU);
  return r;
}

void layoutMenuBar(Wnd* w, Menu* bar, RECT barRect) {
  (void)w;
  wrapBar(bar, barItemWidths(bar), barRect, true);
}

void drawMenuBar(Wnd* w, HDC hdc, RECT barRect) {
  Menu* bar = menuBarOf(w);
  if (!bar) return;
  // The window may have been resized or the menu changed since the last layout, so the rectangles
  // are renewed before they are used.
  layoutMenuBar(w, bar, barRect);
  HFONT f = menuFont();
  HGDIOBJ old = SelectObject(hdc, f);
  for (size_t i = 0; i < bar->items.size(); ++i) {
    const MenuItem& it = bar->items[i];
    RECT r = it.rect;
    bool pressed = int(i) == bar->hilite;
    if (it.flags & MF_BITMAP) {
      if (isPicture(it.bitmap))
        drawPicture(hdc, it.bitmap, r, pressed);
      else
        drawBitmap(hdc, it.bitmap, r.left + kBarPad, r.top + 1);
      continue;
    }
    if (it.flags & MF_SEPARATOR) continue;
    if (pressed) {
      RECT e = r;
      DrawEdge(hdc, &e, BDR_SUNKENOUTER, BF_RECT);
    }
    RECT t = r;
    t.left += kBarPad + (pressed ? 1 : 0);
    t.top += pressed ? 1 : 0;
    std::string label, shortcut;
    splitText(it.text, &label, &shortcut);
    // The selected flag is false even for a pressed item, because the bar shows that by the sunken
    // edge and the shifted text and keeps the menu colours.
    drawItemText(hdc, label, t, DT_SINGLELINE | DT_VCENTER, (it.flags & (MF_GRAYED)) != 0, false,
                 GetSysColor(COLOR_MENUTEXT));
  }
  SelectObject(hdc, old);
  DeleteObject(f);
}

int menuBarItemAt(Wnd* w, POINT screen) {
  Menu* bar = menuBarOf(w);
  if (!bar) return -1;
  RECT wr = windowRectScreen(w);
  RECT br = menuBarRectInWindow(w);
  layoutMenuBar(w, bar, br);
  // Item rectangles are relative to the window's corner, frame included, so the screen point is
  // moved there first. A point on a separator or in free space of the bar gives -1.
  POINT p{screen.x - wr.left, screen.y - wr.top};
  if (!PtInRect(&br, p)) return -1;
  for (size_t i = 0; i < bar->items.size(); ++i)
    if (!(bar->items[i].flags & MF_SEPARATOR) && PtInRect(&bar->items[i].rect, p)) return int(i);
  return -1;
}

// Works in two passes: the widest label and shortcut must be known before any item gets its
// rectangle. Callers rely on both results, the size for the window and the rectangles for painting
// and hit testing.
SIZE layoutPopup(Menu* m) {
  HDC hdc = CreateCompatibleDC(nullptr);
  HFONT f = menuFont();
  HGDIOBJ old = SelectObject(hdc, f);
  int labelW = 0, shortcutW = 0;
  for (const MenuItem& it : m->items) {
    if (it.flags & MF_SEPARATOR) continue;
    if (it.flags & MF_BITMAP) {
      labelW = std::max(labelW, int(bitmapSize(it.bitmap).cx));
      continue;
    }
    std::string label, shortcut;
    splitText(it.text, &label, &shortcut);
    labelW = std::max(labelW, textWidth(hdc, label));
    shortcutW = std::max(shortcutW, textWidth(hdc, shortcut));
  }
  SelectObject(hdc, old);
  DeleteObject(f);
  DeleteDC(hdc);
  // The shortcut column and its gap count only when some item has a shortcut. A label of 60 and a
  // shortcut of 40 give 3 + 16 + 60 + 16 + 40 + 16 + 3 = 154.
  int width = kEdge + kCheckWidth + labelW + (shortcutW ? kArrowWidth + shortcutW : 0) + kArrowWidth + kEdge;
  int y = kEdge;
  for (MenuItem& it : m->items) {
    int h = (it.flags & MF_SEPARATOR) ? kSepHeight : kItemHeight;
    // A bitmap 20 pixels high makes its row 22 high, while a small one keeps the normal 17.
    if ((it.flags & MF_BITMAP) && !isPicture(it.bitmap))
      h = std::max(h, int(bitmapSize(it.bitmap).cy) + 2);
    it.rect = RECT{kEdge, y, width - kEdge, y + h};
    y += h;
  }
  return SIZE{std::max(width, 40), y + kEdge};
}

void drawPopup(Menu* m, HDC hdc, int selected) {
  SIZE s = layoutPopup(m);
  RECT all{0, 0, s.cx, s.cy};
  fillColor(hdc, all, COLOR_MENU);
  RECT e = all;
  DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT);
  HFONT f = menuFont();
  HGDIOBJ old = SelectObject(hdc, f);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    RECT r = it.rect;
    if (it.flags & MF_SEPARATOR) {
      // The two lines make an etched groove: in a separator from 20 to 28 the shadow lies at 23
      // and the highlight at 24.
      int mid = (r.top + r.bottom) / 2 - 1;
      line(hdc, r.left + 1, mid, r.right - 1, mid, GetSysColor(COLOR_BTNSHADOW));
      line(hdc, r.left + 1, mid + 1, r.right - 1, mid + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
      continue;
    }
    bool sel = int(i) == selected;
    bool grayed = (it.flags & MF_GRAYED) != 0;
    if (sel) fillColor(hdc, r, COLOR_HIGHLIGHT);
    COLORREF fg = GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    if (it.flags & MF_CHECKED) {
      int cx = r.left + kCheckWidth / 2, cy = (r.top + r.bottom) / 2;
      COLORREF c = grayed ? GetSysColor(COLOR_GRAYTEXT) : fg;
      if (it.flags & MFT_RADIOCHECK) {
        // Brush and pen share one colour so that the dot has no visible outline. Both are selected
        // out before they are deleted.
        HBRUSH b = CreateSolidBrush(c);
        HPEN p = CreatePen(PS_SOLID, 1, c);
        HGDIOBJ ob = SelectObject(hdc, b), op = SelectObject(hdc, p);
        Ellipse(hdc, cx - 3, cy - 3, cx + 3, cy + 3);
        SelectObject(hdc, ob);
        SelectObject(hdc, op);
        DeleteObject(b);
        DeleteObject(p);
      } else {
        // Three strokes, each one pixel lower than the last, make a thick tick.
        for (int d = 0; d < 3; ++d) {
          line(hdc, cx - 3, cy - 1 + d, cx - 1, cy + 1 + d, c);
          line(hdc, cx - 1, cy + 1 + d, cx + 4, cy - 4 + d, c);
        }
      }
    }
    if (it.flags & MF_BITMAP) {
      if (isPicture(it.bitmap))
        drawPicture(hdc, it.bitmap, RECT{r.left + kCheckWidth, r.top, r.right, r.bottom}, false);
      else
        drawBitmap(hdc, it.bitmap, r.left + kCheckWidth, r.top + 1);
    } else {
      std::string label, shortcut;
      splitText(it.text, &label, &shortcut);
      // Label and shortcut share this rectangle. The label starts at its left and DT_RIGHT pushes
      // the shortcut to its right end, short of the arrow column, so the shortcuts line up.
      RECT t{r.left + kCheckWidth, r.top, r.right - kArrowWidth, r.bottom};
      drawItemText(hdc, label, t, DT_SINGLELINE | DT_VCENTER, grayed, sel, fg);
      if (!shortcut.empty())
        drawItemText(hdc, shortcut, t, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX, grayed,
                     sel, fg);
    }
    if (isPopupItem(it)) {
      int ax = r.right - kArrowWidth / 2 - 2, ay = (r.top + r.bottom) / 2;
      COLORREF c = grayed ? GetSysColor(COLOR_GRAYTEXT) : fg;
      // Four vertical lines of 7, 5, 3 and 1 pixels make a solid triangle pointing right.
      for (int d = 0; d < 4; ++d) line(hdc, ax + d, ay - 3 + d, ax + d, ay + 4 - d, c);
    }
  }
  SelectObject(hdc, old);
  DeleteObject(f);
}

}  // namespace tmui

using namespace tmui;

BOOL DrawMenuBar(HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w || w->parent) return FALSE;
  // Items that came or went may change the bar's lines, and so the client area.
  if (menuBarOf(w) && menuBarRows(w, w->rect.right - w->rect.left) != w->menuRows)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN);
}

// Works only for the menu that is the window's bar now; a popup's handle fails. The layout runs
// first, so the answer is right even before the bar has been painted.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, LPRECT rect) {
  Wnd* w = W(hwnd);
  Menu* bar = menuBarOf(w);
  if (!w || !rect || !bar || bar->handle != menu || position >= bar->items.size()) return FALSE;
  layoutMenuBar(w, bar, menuBarRectInWindow(w));
  RECT wr = windowRectScreen(w);
  *rect = bar->items[position].rect;
  OffsetRect(rect, wr.left, wr.top);
  return TRUE;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT idOrPosition, UINT hilite) {
  Wnd* w = W(hwnd);
  Menu* bar = menuBarOf(w);
  int index = 0;
  // By command, findItem also looks inside popups, so an item found in another menu than the bar
  // is refused.
  if (!bar || bar->handle != menu || findItem(menu, idOrPosition, hilite & MF_BYPOSITION, &index) != bar)
    return FALSE;
  // Taking the highlight off counts only for the item that has it: with item 2 lit, a call for
  // item 1 leaves 2 lit.
  bar->hilite = (hilite & MF_HILITE) ? index : (bar->hilite == index ? -1 : bar->hilite);
  DrawMenuBar(hwnd);
  return TRUE;
}
