// System colours (the Windows 95 defaults), system metrics at 96 dots per
// inch, and rectangle arithmetic.
#include <algorithm>

#include "platform/ui/gdi_impl.h"
#include "platform/ui/ui_impl.h"

namespace tmui {

// Indexed directly by COLOR_ number, so the order of the entries is the contract. The count 25 is
// repeated as a bound in sysColor, GetSysColorBrush and SetSysColors, and all of them must change
// together if an entry is added.
static COLORREF gSysColors[25] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(192, 192, 192),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
};

// An index outside 0..24 gives 0, which a caller cannot tell from real black.
COLORREF sysColor(int index) {
  if (index < 0 || index >= 25) return 0;
  return gSysColors[index];
}

}  // namespace tmui

using namespace tmui;

DWORD GetSysColor(int index) { return sysColor(index); }

// Makes the brush for an index on first request and hands the same one out from then on, so
// callers share it. A bad index gives null. The brush remembers its index in sysIndex beside the
// colour copied at creation.
HBRUSH GetSysColorBrush(int index) {
  static HBRUSH brushes[25] = {};
  if (index < 0 || index >= 25) return nullptr;
  if (!brushes[index]) {
    auto* b = new BrushObj;
    b->type = OBJ_BRUSH;
    b->stock = true;
    b->style = BS_SOLID;
    b->sysIndex = index;
    b->color = gSysColors[index];
    brushes[index] = static_cast<HBRUSH>(registerGdi(b));
  }
  return brushes[index];
}

// A count of zero is accepted even with null arrays; it changes no colour but still sends the
// notifications below.
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors) {
  if (count < 0 || (count && (!indexes || !colors))) return FALSE;
  // An index out of range is skipped and the rest of the batch still applies. The mask keeps the
  // low 24 bits, the red, green and blue bytes.
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < 25) gSysColors[indexes[i]] = colors[i] & 0xFFFFFF;
  // Handles are gathered first because a handler may create or destroy windows, which would upset
  // a walk over topLevels. The colours are all stored by now, so the first window told already
  // reads the complete new set.
  std::vector<HWND> tops;
  for (Wnd* t : ui().topLevels) tops.push_back(t->handle);
  for (HWND h : tops) {
    SendMessageA(h, WM_SYSCOLORCHANGE, 0, 0);
    InvalidateRect(h, nullptr, TRUE);
  }
  return TRUE;
}

// An unknown index gives 0, the same answer as a metric that really is zero. The screen-based
// values are worked out at each call, so they follow platformSetScreenSize.
int GetSystemMetrics(int index) {
  Ui& u = ui();
  switch (index) {
    case SM_CXSCREEN: return u.screenW;
    case SM_CYSCREEN: return u.screenH;
    case SM_CXVSCROLL: return 16;
    case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: return 1;
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: return 3;
    case SM_CYDLGFRAME: return 3;
    case SM_CYVTHUMB: return 16;
    case SM_CXHTHUMB: return 16;
    case SM_CXICON: return 32;
    case SM_CYICON: return 32;
    case SM_CXCURSOR: return 32;
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return u.screenW;
    // For a screen 768 high: 768 - 19 - 28 = 721.
    case SM_CYFULLSCREEN: return u.screenH - 19 - 28;  // less a caption and the task bar
    case SM_CYKANJIWINDOW: return 0;
    case SM_MOUSEPRESENT: return 1;
    case SM_CYVSCROLL: return 16;
    case SM_CXHSCROLL: return 16;
    case SM_DEBUG: return 0;
    case SM_SWAPBUTTON: return 0;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXSIZE: return 18;
    case SM_CYSIZE: return 18;
    case SM_CXFRAME: return 4;
    case SM_CYFRAME: return 4;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING: return 75;
    case SM_CYICONSPACING: return 75;
    case SM_MENUDROPALIGNMENT: return 0;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXEDGE: return 2;
    case SM_CYEDGE: return 2;
    case SM_CXSMICON: return 16;
    case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 16;
    case SM_CXMAXTRACK: return u.screenW + 12;
    case SM_CYMAXTRACK: return u.screenH + 12;
    case SM_CXMAXIMIZED: return u.screenW + 8;
    // For a screen 768 high: 768 - 28 + 8 = 748.
    case SM_CYMAXIMIZED: return u.screenH - 28 + 8;
  }
  return 0;
}

// The dialog base units of the system font, as the desktop reports them for
// the system font of its 96-dot display: 8 by 16. Our bold DejaVu stand-in
// for that font is a fifth wider; what programs lay out by these units (tab
// stops in lists, least widths) was made for the desktop's.
LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

// A size below 1 in either direction is ignored and the old one stays. No window is told of the
// change here.
void platformSetScreenSize(int width, int height) {
  if (width < 1 || height < 1) return;
  ui().screenW = width;
  ui().screenH = height;
  ui().screenSizeSet = true;
}

// --- rectangles ----------------------------------------------------------------------------

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

// Null, zero width or height, and inverted edges all count as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

// Left and top belong to the rectangle, right and bottom do not: {0,0,10,10} holds (9,9) but not
// (10,10). Two rectangles sharing an edge thus never both claim a point.
BOOL PtInRect(const RECT* r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

// Moves both opposite edges, so the width grows by twice dx. Negative values shrink, and can leave
// the edges inverted, since nothing is clamped.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local, so dst may be the same rectangle as a or b. Touching rectangles do not
  // intersect: {0,0,10,10} and {10,0,20,10} give left 10 and right 10, which is empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle has no say in the result. Otherwise {0,0,0,0} joined with {50,50,60,60}
  // would stretch to the origin instead of staying {50,50,60,60}.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    SetRectEmpty(dst);
    return FALSE;
  }
  if (ea) {
    *dst = *b;
    return TRUE;
  }
  if (eb) {
    *dst = *a;
    return TRUE;
  }
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

// The smallest rectangle covering a less b; a when b does not cut off a
// whole side.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    // The overlap spans the full width, so a top or bottom band can go: {0,0,10,10} less
    // {0,0,10,4} leaves {0,4,10,10}. A band in the middle touches neither end and leaves a whole.
    if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    } else if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    }
  }
  *dst = r;
  // When b covers a entirely, the cut above moves top down to bottom; that is turned into the
  // plain zero rectangle here.
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  return TRUE;
}

// Compares edges, so two empty rectangles at different places differ. Null equals nothing, not
// even null.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
