// The "ListBox" class (and "ComboLBox", the list of a combo box): single,
// multiple and extended selection, sorted in the list order of
// platformCompareListText, owner-drawn fixed and variable items, tab stops,
// several columns, item data, and the LB_ messages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/ctl_impl.h"

namespace tmui {

namespace {

// One row of the list. Which fields count depends on the style: text is filled when the list has
// strings, sel is read in the multiple and extended modes, and a single-selection list uses
// ListState::cur instead.
struct Item {
  std::string text;
  // In an owner-drawn list without strings this is the item itself: insertItem stores the caller's
  // lParam here, and searching and comparing use it in place of text.
  ULONG_PTR data = 0;
  bool sel = false;
  // 0 means the owner gave no height, and heightOf then falls back to the list's itemHeight.
  int height = 0;  // variable owner-draw only
};

// Created in WM_NCCREATE and deleted in WM_NCDESTROY, so the handlers between them can rely on it.
// Indexes into items are plain ints, and whatever inserts or removes items has to bring cur, caret
// and top along.
struct ListState : CtlState {
  std::vector<Item> items;
  int cur = -1;     // single selection: the selected item
  int caret = 0;    // the item with the focus rectangle
  int anchor = 0;   // extended selection's fixed end
  int top = 0;      // first item shown
  // Starts as a font height. WM_SETFONT renews it unless the owner draws; otherwise the owner's
  // WM_MEASUREITEM answer or LB_SETITEMHEIGHT sets it.
  int itemHeight = 0;
  // Stays 0 until LB_SETCOLUMNWIDTH, which is why divisions by it go through max(1, ...).
  int colWidth = 0;
  std::vector<int> tabs;  // pixels
  int hExtent = 0;
  bool focused = false;
  // True from the button press until it is released or the capture is lost; mouse moves select
  // only while it is set.
  bool tracking = false;
  HWND host = nullptr;  // the combo box it serves
  bool vscroll = false;  // made with a vertical scroll bar, shown when the items do not fit
};

DWORD styleOf(HWND h) { return DWORD(GetWindowLongPtrA(h, GWL_STYLE)); }
bool ownerDraw(HWND h) { return styleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
// An owner-drawn list keeps strings only if LBS_HASSTRINGS is set; any other list has them
// regardless of that bit.
bool hasStrings(HWND h) { return !ownerDraw(h) || (styleOf(h) & LBS_HASSTRINGS); }
bool multiSel(HWND h) { return styleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
// A combo's list reports to the combo whether or not LBS_NOTIFY is set.
bool notifies(HWND h, ListState* s) { return s->host || (styleOf(h) & LBS_NOTIFY); }
int count(ListState* s) { return int(s->items.size()); }
bool valid(ListState* s, int i) { return i >= 0 && i < count(s); }

// Where owner-draw messages and notifications go: the combo's parent for a
// combo's list, else the list's parent.
HWND ownerOf(HWND h, ListState* s) { return s->host ? GetParent(s->host) : GetParent(h); }
// With a combo as host, this and the next two helpers give the combo's type, id and window, so the
// owner handles the messages as coming from the combo box and not from its inner list.
UINT ctlType(ListState* s) { return s->host ? ODT_COMBOBOX : ODT_LISTBOX; }
UINT ctlId(HWND h, ListState* s) { return UINT(GetDlgCtrlID(s->host ? s->host : h)); }
HWND itemWnd(HWND h, ListState* s) { return s->host ? s->host : h; }

// A hosted list sends its code to the combo under the list's own id and handle, which is also how
// kListChosen and kListCancel travel. A plain list goes through notifyParent.
void notify(HWND h, ListState* s, int code) {
  if (!notifies(h, s)) return;
  if (s->host) {
    SendMessageA(s->host, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), WORD(code)), reinterpret_cast<LPARAM>(h));
    return;
  }
  notifyParent(h, code);
}

// Accepts any index: one that is out of range, or an item without a height of its own, gets the
// shared height.
int heightOf(HWND h, ListState* s, int i) {
  if ((styleOf(h) & LBS_OWNERDRAWVARIABLE) && valid(s, i) && s->items[size_t(i)].height > 0)
    return s->items[size_t(i)].height;
  return s->itemHeight;
}

// At least 1, since callers divide by the result. A client area 100 high with items of 16 gives 6
// rows; the remaining 4 pixels hold none.
int rowsPerColumn(HWND h, ListState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  return std::max(1, int(rc.bottom) / std::max(1, s->itemHeight));
}

// How many items show from the top.
int visibleCount(HWND h, ListState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  // Counts whole columns: a width of 250 with columns of 100 gives 2, and with 6 rows each that
  // makes 12 items.
  if (styleOf(h) & LBS_MULTICOLUMN) {
    int cols = std::max(1, int(rc.right) / std::max(1, s->colWidth));
    return cols * rowsPerColumn(h, s);
  }
  int y = 0, n = 0;
  for (int i = s->top; i < count(s); ++i) {
    y += heightOf(h, s, i);
    // An item cut off by the bottom edge is not counted; paint adds one to the result to draw it.
    if (y > rc.bottom) break;
    ++n;
  }
  // An item taller than the box still counts as one.
  if (n == 0 && s->top < count(s)) n = 1;
  // Near the end of the list the rows that would fit are counted, not just the items left. With
  // room for 10, 12 items and top at 5, the loop finds 7 and this raises it to 10, so the scroll
  // bar's page size does not shrink at the end.
  if (!(styleOf(h) & LBS_OWNERDRAWVARIABLE) && s->top + n >= count(s))
    n = std::max(n, int(rc.bottom) / std::max(1, s->itemHeight));
  return std::max(1, n);
}

// The rectangle is in client coordinates and may lie outside the window. The index is not checked:
// on an empty list, index 0 gives the place where a first item would be.
bool itemRect(HWND h, ListState* s, int i, RECT* r) {
  RECT rc;
  GetClientRect(h, &rc);
  if (styleOf(h) & LBS_MULTICOLUMN) {
    // With 6 rows and top at 6, item 14 is in column 14 / 6 - 1 = 1 and row 2, counted from the
    // first column shown.
    int rows = rowsPerColumn(h, s);
    int topCol = s->top / rows;
    int col = i / rows - topCol, row = i % rows;
    *r = RECT{col * s->colWidth, row * s->itemHeight, (col + 1) * s->colWidth, (row + 1) * s->itemHeight};
    return true;
  }
  int y = 0;
  if (i >= s->top) {
    for (int k = s->top; k < i; ++k) y += heightOf(h, s, k);
  } else {
    // Items above the top get negative positions: with top 3 and heights of 16, item 1 starts at
    // -32.
    for (int k = i; k < s->top; ++k) y -= heightOf(h, s, k);
  }
  *r = RECT{0, y, rc.right, y + heightOf(h, s, i)};
  return true;
}

// Finds the nearest item, not just one under the point, so a drag past the edges still selects. -1
// comes back only for an empty list; 'outside' is set before that return, so it is valid then too.
int itemAt(HWND h, ListState* s, POINT p, bool* outside = nullptr) {
  RECT rc;
  GetClientRect(h, &rc);
  if (outside) *outside = !PtInRect(&rc, p);
  if (count(s) == 0) return -1;
  if (styleOf(h) & LBS_MULTICOLUMN) {
    int rows = rowsPerColumn(h, s);
    int col = std::max(0, int(p.x)) / std::max(1, s->colWidth) + s->top / rows;
    // The strip below the last full row belongs to that row: with 6 rows of 16, y = 98 gives 6,
    // which is clamped to 5. Without this the click would land in the next column.
    int row = std::clamp(int(p.y) / std::max(1, s->itemHeight), 0, rows - 1);
    return std::clamp(col * rows + row, 0, count(s) - 1);
  }
  // Above the box the answer is the item just before the top one; choosing it makes ensureVisible
  // scroll up by one, so dragging upwards scrolls the list.
  if (p.y < 0) return std::max(0, s->top - 1);
  int y = 0;
  for (int i = s->top; i < count(s); ++i) {
    y += heightOf(h, s, i);
    if (p.y < y) return i;
  }
  return count(s) - 1;
}

void updateScroll(HWND h, ListState* s) {
  DWORD st = styleOf(h);
  if (st & LBS_MULTICOLUMN) {
    if (st & WS_HSCROLL) {
      int rows = rowsPerColumn(h, s);
      // This bar counts columns, not items: 14 items in 6 rows give the range 0 to 2. WM_HSCROLL
      // multiplies thumb positions by the rows to get back to items.
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, (count(s) - 1) / rows), 1,
                    s->top / rows, 0};
      SetScrollInfo(h, SB_HORZ, &si, TRUE);
    }
    return;
  }
  // The bar appears and disappears with the need for it, unless LBS_DISABLENOSCROLL asks to leave
  // it alone. ShowScrollBar is called only when the need differs from the present style, and the
  // style is then read again because the range below is set only for a bar that is there.
  if (s->vscroll && !(st & LBS_DISABLENOSCROLL)) {
    bool needed = count(s) > visibleCount(h, s);
    if (needed != ((st & WS_VSCROLL) != 0)) {
      ShowScrollBar(h, SB_VERT, needed);
      st = styleOf(h);
    }
  }
  if (st & WS_VSCROLL) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(s) - 1),
                  UINT(visibleCount(h, s)), s->top, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
  }
}

// For changes to the items, their heights or the top, which affect the scroll bar as well. Changes
// of selection or caret alone just invalidate the window.
void redraw(HWND h, ListState* s) {
  updateScroll(h, s);
  InvalidateRect(h, nullptr, TRUE);
}

int maxTop(HWND h, ListState* s) {
  if (styleOf(h) & LBS_MULTICOLUMN) {
    int rows = rowsPerColumn(h, s);
    // The first item of the last column: with 14 items and 6 rows, 13 / 6 * 6 = 12.
    return std::max(0, count(s) - 1) / rows * rows;
  }
  // The top that still fills the box from the end.
  RECT rc;
  // Walks back from the last item while heights still fit, because they may differ. A box 50 high
  // with ten items of 16 takes three, so the result is 7.
  GetClientRect(h, &rc);
  int y = 0, t = count(s);
  while (t > 0 && y + heightOf(h, s, t - 1) <= rc.bottom) y += heightOf(h, s, --t);
  // If even the last item is too tall, the loop leaves t at the count, and this brings it back to
  // that item; an empty list gives 0.
  return std::min(t, std::max(0, count(s) - 1));
}

// Callers may pass any number, such as top minus a page or the item count, since it is clamped
// here. Nothing is redrawn when the top stays the same.
void setTop(HWND h, ListState* s, int top) {
  top = std::clamp(top, 0, maxTop(h, s));
  // The top must be the first item of a column: with 6 rows, 8 becomes 6.
  if (styleOf(h) & LBS_MULTICOLUMN) top = top / rowsPerColumn(h, s) * rowsPerColumn(h, s);
  if (top != s->top) {
    s->top = top;
    redraw(h, s);
  }
}

// Scrolls as little as needed: an item above becomes the top one, an item below moves up until it
// is whole. An invalid index does nothing.
void ensureVisible(HWND h, ListState* s, int i) {
  if (!valid(s, i)) return;
  if (i < s->top) {
    setTop(h, s, i);
    return;
  }
  if (styleOf(h) & LBS_MULTICOLUMN) {
    int vis = visibleCount(h, s);
    int rows = rowsPerColumn(h, s);
    // Makes the item's column the last one shown. With 6 rows and 12 visible, item 14 gives 12 -
    // 12 + 6 = 6, so columns 1 and 2 show.
    if (i >= s->top + vis) setTop(h, s, (i / rows) * rows - vis + rows);
    return;
  }
  RECT rc, ir;
  // Goes down one item at a time because heights can differ, and stops with the item at the top if
  // it is taller than the box.
  GetClientRect(h, &rc);
  while (s->top < i && itemRect(h, s, i, &ir) && ir.bottom > rc.bottom) setTop(h, s, s->top + 1);
}

// Must run while the item is still in the vector, as the message carries its index and data. A
// list that is not owner-drawn sends it only for items with nonzero data.
void deleteNotice(HWND h, ListState* s, int i) {
  const Item& it = s->items[size_t(i)];
  if (!ownerDraw(h) && it.data == 0) return;
  DELETEITEMSTRUCT d{ctlType(s), ctlId(h, s), UINT(i), itemWnd(h, s), it.data};
  SendMessageA(ownerOf(h, s), WM_DELETEITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
}

// Asks the owner for a height, offering the shared one as the default. A valid index sets that
// item's height; -1, used when a fixed owner-drawn list is created, sets the shared height, and an
// answer of 0 is then ignored.
void measure(HWND h, ListState* s, int i) {
  MEASUREITEMSTRUCT mi{ctlType(s), ctlId(h, s), UINT(i), 0, UINT(s->itemHeight),
                       valid(s, i) ? s->items[size_t(i)].data : 0};
  SendMessageA(ownerOf(h, s), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  if (valid(s, i)) s->items[size_t(i)].height = int(mi.itemHeight);
  else if (mi.itemHeight > 0) s->itemHeight = int(mi.itemHeight);
}

// Order of a new item among the others of a sorted list.
int compareItems(HWND h, ListState* s, const Item& a, int ia, const Item& b, int ib) {
  // Strings are compared here; without them only the owner knows the order and is asked by
  // WM_COMPAREITEM. The new item has index -1 because it is not in the list yet.
  if (hasStrings(h)) return platformCompareListText(a.text.c_str(), b.text.c_str());
  COMPAREITEMSTRUCT c{ctlType(s), ctlId(h, s), itemWnd(h, s), UINT(ia), a.data, UINT(ib), b.data, 0};
  return int(SendMessageA(ownerOf(h, s), WM_COMPAREITEM, c.CtlID, reinterpret_cast<LPARAM>(&c)));
}

// Returns the new item's index or LB_ERR. A sorted insertion ignores 'at'; otherwise -1 appends
// and any other index out of range fails.
int insertItem(HWND h, ListState* s, int at, LPARAM lParam, bool sorted) {
  Item it;
  if (hasStrings(h)) {
    const char* t = reinterpret_cast<const char*>(lParam);
    it.text = t ? t : "";
  } else {
    it.data = ULONG_PTR(lParam);
  }
  if (sorted) {
    // After the last item that sorts before or equal to it.
    int lo = 0, hi = count(s);
    // Binary search, so the items must already be in order. Adding "b" to a, b, b, c: mid 2 is
    // equal, so lo becomes 3; mid 3 is greater, so hi becomes 3, and the new item follows its
    // equals.
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (compareItems(h, s, s->items[size_t(mid)], mid, it, -1) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    at = lo;
  } else if (at < 0 || at > count(s)) {
    if (at != -1) return LB_ERR;
    at = count(s);
  }
  s->items.insert(s->items.begin() + at, it);
  // Keeps the selection on the same item: with cur at 2, an insertion at 1 or 2 makes it 3. The -1
  // of no selection is below any 'at' and stays.
  if (s->cur >= at) ++s->cur;
  // The count is already the new one, so the test leaves the caret at 0 when the first item
  // arrives.
  if (s->caret >= at && count(s) > 1) ++s->caret;
  // Needs the item in place, since the height is stored by index, and has to come before redraw,
  // which works with the heights.
  if (styleOf(h) & LBS_OWNERDRAWVARIABLE) measure(h, s, at);
  redraw(h, s);
  return at;
}

// Prefix (or exact) search from after start, wrapping, case-insensitive.
int findString(HWND h, ListState* s, int start, LPARAM lParam, bool exact) {
  int n = count(s);
  if (n == 0) return LB_ERR;
  // A start out of range searches from the first item, as -1 does.
  if (start < -1 || start >= n) start = -1;
  const char* key = hasStrings(h) ? reinterpret_cast<const char*>(lParam) : nullptr;
  if (hasStrings(h) && !key) return LB_ERR;
  size_t klen = key ? strlen(key) : 0;
  // The start item itself is tried last: with 5 items and start 3 the order is 4, 0, 1, 2, 3.
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const Item& it = s->items[size_t(i)];
    // Without strings lParam is the value to look for, not a pointer, and 'exact' makes no
    // difference.
    if (!hasStrings(h)) {
      if (it.data == ULONG_PTR(lParam)) return i;
      continue;
    }
    if (exact) {
      if (compareNoCase1252(it.text.c_str(), key) == 0) return i;
    } else if (it.text.size() >= klen && compareNoCase1252(it.text.data(), klen, key, klen) == 0) {
      return i;
    }
  }
  return LB_ERR;
}

int selCount(ListState* s) {
  return int(std::count_if(s->items.begin(), s->items.end(), [](const Item& it) { return it.sel; }));
}

bool isSelected(HWND h, ListState* s, int i) {
  if (!valid(s, i)) return false;
  return multiSel(h) ? s->items[size_t(i)].sel : s->cur == i;
}

// The user's choice of an item: moves the caret and selects as the style says.
void choose(HWND h, ListState* s, int i, bool shift, bool ctrl, bool toggle) {
  // With LBS_NOSEL the caret still moves, but nothing is selected and no notification goes out.
  if (!valid(s, i) || (styleOf(h) & LBS_NOSEL)) {
    if (valid(s, i)) s->caret = i;
    return;
  }
  bool changed = false;
  DWORD st = styleOf(h);
  // Here an item changes only by toggling, on a click or the space bar; other calls move just the
  // caret.
  if (st & LBS_MULTIPLESEL) {
    if (toggle) {
      s->items[size_t(i)].sel = !s->items[size_t(i)].sel;
      changed = true;
    }
  } else if (st & LBS_EXTENDEDSEL) {
    // Selects from the anchor to the item, in either direction, and clears the rest unless ctrl
    // keeps it. With the anchor at 2, choosing 5 selects 2 to 5; the anchor stays, so choosing 0
    // next selects 0 to 2.
    if (shift) {
      int a = std::min(s->anchor, i), b = std::max(s->anchor, i);
      for (int k = 0; k < count(s); ++k) {
        bool want = (k >= a && k <= b) || (ctrl && s->items[size_t(k)].sel);
        if (s->items[size_t(k)].sel != want) changed = true;
        s->items[size_t(k)].sel = want;
      }
    } else if (ctrl) {
      if (toggle) {
        s->items[size_t(i)].sel = !s->items[size_t(i)].sel;
        changed = true;
      }
      s->anchor = i;
    } else {
      // A plain choice leaves this item as the only selected one. 'changed' is set only if some
      // item really differs, so clicking the sole selected item again sends no LBN_SELCHANGE.
      for (int k = 0; k < count(s); ++k) {
        bool want = k == i;
        if (s->items[size_t(k)].sel != want) changed = true;
        s->items[size_t(k)].sel = want;
      }
      s->anchor = i;
    }
  } else {
    changed = s->cur != i;
    s->cur = i;
  }
  s->caret = i;
  ensureVisible(h, s, i);
  InvalidateRect(h, nullptr, TRUE);
  // Sent last, so that a handler that queries the list already gets the new selection and caret.
  if (changed) notify(h, s, LBN_SELCHANGE);
}

void drawItem(HWND h, ListState* s, HDC dc, int i, const RECT& r, COLORREF text, COLORREF bk) {
  bool sel = isSelected(h, s, i);
  bool focus = s->focused && s->caret == i;
  // The owner paints the entire item, including highlight and focus, from the state bits; none of
  // the drawing below runs.
  if (ownerDraw(h)) {
    DRAWITEMSTRUCT d{};
    d.CtlType = ctlType(s);
    d.CtlID = ctlId(h, s);
    d.itemID = UINT(i);
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = (sel ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
    d.hwndItem = itemWnd(h, s);
    d.hDC = dc;
    d.rcItem = r;
    d.itemData = s->items[size_t(i)].data;
    SendMessageA(ownerOf(h, s), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
    return;
  }
  if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  // Selection wins over the disabled look: a selected item keeps the highlight text colour, and
  // grey is for unselected items of a disabled list.
  SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : IsWindowEnabled(h) ? text : GetSysColor(COLOR_GRAYTEXT));
  (void)bk;
  const std::string& t = s->items[size_t(i)].text;
  if (styleOf(h) & LBS_USETABSTOPS)
    TabbedTextOutA(dc, r.left + 2, r.top, t.c_str(), int(t.size()), int(s->tabs.size()),
                   s->tabs.empty() ? nullptr : s->tabs.data(), r.left + 2);
  else
    TextOutA(dc, r.left + 2, r.top, t.c_str(), int(t.size()));
  if (focus) DrawFocusRect(dc, &r);
}

void paint(HWND h, ListState* s, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  // The owner is asked first, on behalf of the combo if there is one; ctlColor supplies the brush
  // if it returns none.
  HBRUSH bg = reinterpret_cast<HBRUSH>(SendMessageA(ownerOf(h, s), WM_CTLCOLORLISTBOX,
                                                    reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(itemWnd(h, s))));
  if (!bg) bg = ctlColor(h, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &rc, bg);
  // Read after the colour message, because its handler may set the text colour on this DC.
  COLORREF text = GetTextColor(dc), bk = GetBkColor(dc);
  HGDIOBJ old = SelectObject(dc, ctlFontOf(s->host ? s->host : h));
  // One more than the whole items, for the one cut off at the bottom.
  int n = visibleCount(h, s) + 1;
  for (int i = s->top; i < count(s) && i < s->top + n; ++i) {
    RECT r;
    itemRect(h, s, i, &r);
    if (r.top >= rc.bottom && !(styleOf(h) & LBS_MULTICOLUMN)) break;
    drawItem(h, s, dc, i, r, text, bk);
  }
  // An empty list shows its focus where the first item would be.
  if (s->focused && count(s) == 0) {
    RECT r{0, 0, rc.right, s->itemHeight};
    DrawFocusRect(dc, &r);
  }
  SelectObject(dc, old);
}

// The notices go out first, while the items and their data still exist.
void deleteAll(HWND h, ListState* s) {
  for (int i = 0; i < count(s); ++i) deleteNotice(h, s, i);
  s->items.clear();
  s->cur = -1;
  s->caret = s->anchor = s->top = 0;
  redraw(h, s);
}

LRESULT onKey(HWND h, ListState* s, WPARAM vk) {
  // The parent may answer with -2 (it did everything), an index to choose, or another negative
  // value for the usual handling below. A combo's list does not ask.
  if ((styleOf(h) & LBS_WANTKEYBOARDINPUT) && !s->host) {
    LRESULT r = SendMessageA(GetParent(h), WM_VKEYTOITEM, MAKEWPARAM(WORD(vk), WORD(s->caret)),
                             reinterpret_cast<LPARAM>(h));
    if (r == -2) return 0;
    if (r >= 0) {
      choose(h, s, int(r), false, false, false);
      return 0;
    }
  }
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  int n = count(s);
  if (n == 0) return 0;
  // A single-selection list moves from its selected item and uses the caret only when nothing is
  // selected; the other modes move from the caret.
  int from = multiSel(h) ? s->caret : (s->cur >= 0 ? s->cur : s->caret);
  int to = from;
  // One less than a page, so one item stays in view: with 10 visible, Page Down moves 9.
  int page = std::max(1, visibleCount(h, s) - 1);
  bool multiCol = styleOf(h) & LBS_MULTICOLUMN;
  switch (vk) {
    case VK_UP: to = from - 1; break;
    case VK_DOWN: to = from + 1; break;
    // In a list of several columns Left and Right jump a column, so with 6 rows item 8 goes to 2;
    // otherwise they act as Up and Down.
    case VK_LEFT: to = multiCol ? from - rowsPerColumn(h, s) : from - 1; break;
    case VK_RIGHT: to = multiCol ? from + rowsPerColumn(h, s) : from + 1; break;
    case VK_PRIOR: to = from - page; break;
    case VK_NEXT: to = from + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    // In an extended list space selects the caret item alone, ctrl toggles it and shift extends
    // from the anchor. A single-selection list ignores the key.
    case VK_SPACE:
      if (styleOf(h) & LBS_MULTIPLESEL) choose(h, s, s->caret, false, false, true);
      else if (styleOf(h) & LBS_EXTENDEDSEL) choose(h, s, s->caret, shift, ctrl, ctrl);
      return 0;
    default: return 0;
  }
  to = std::clamp(to, 0, n - 1);
  if (styleOf(h) & LBS_MULTIPLESEL) {
    s->caret = to;
    ensureVisible(h, s, to);
    InvalidateRect(h, nullptr, TRUE);
    return 0;
  }
  // Ctrl with a movement key moves only the caret, so the user can reach another item and toggle
  // it with ctrl and space without losing the selection.
  if ((styleOf(h) & LBS_EXTENDEDSEL) && ctrl && !shift) {
    s->caret = to;
    ensureVisible(h, s, to);
    InvalidateRect(h, nullptr, TRUE);
    return 0;
  }
  choose(h, s, to, shift, false, false);
  return 0;
}

void onChar(HWND h, ListState* s, WPARAM ch) {
  // Items without strings cannot be matched to a letter, so the parent picks the item, and a
  // negative answer selects nothing.
  if ((styleOf(h) & LBS_WANTKEYBOARDINPUT) && !hasStrings(h) && !s->host) {
    LRESULT r = SendMessageA(GetParent(h), WM_CHARTOITEM, MAKEWPARAM(WORD(ch), WORD(s->caret)),
                             reinterpret_cast<LPARAM>(h));
    if (r >= 0) choose(h, s, int(r), false, false, false);
    return;
  }
  if (!hasStrings(h) || ch < 32) return;
  char key[2] = {char(ch), 0};
  // The search begins after the current item, so repeating a letter cycles through its items: in
  // Ann, Bob, Al, pressing "a" on Ann goes to Al, and again wraps to Ann.
  int start = multiSel(h) ? s->caret : s->cur;
  int i = findString(h, s, start, reinterpret_cast<LPARAM>(key), false);
  if (i >= 0) choose(h, s, i, false, false, false);
}

}  // namespace

// A window that has no list state is left alone.
void listSetHost(HWND list, HWND combo) {
  if (auto* s = stateOf<ListState>(list)) s->host = combo;
}

LRESULT listBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = stateOf<ListState>(h);
  // Messages before WM_NCCREATE or after WM_NCDESTROY find no state and get default handling. In
  // WM_NCCREATE itself s is null, so that case works with the new state.
  if (!s && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      auto* st = new ListState;
      setCtlState(h, st);
      st->itemHeight = fontHeight(nullptr);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // Remembered because updateScroll later hides and shows the bar, after which the current
      // style no longer tells how the list was made.
      st->vscroll = cs && (cs->style & WS_VSCROLL);
      // A combo's list is made with the combo as its creation parameter.
      if (cs && cs->lpCreateParams && cs->lpszClass && !IS_INTRESOURCE(cs->lpszClass) &&
          compareNoCase1252(cs->lpszClass, "ComboLBox") == 0)
        st->host = static_cast<HWND>(cs->lpCreateParams);
      return DefWindowProcA(h, msg, wParam, lParam);
    }
    case WM_CREATE:
      // A fixed height is asked for once, here; variable items are measured as they are inserted.
      if (styleOf(h) & LBS_OWNERDRAWFIXED) measure(h, s, -1);
      updateScroll(h, s);
      return 0;
    case WM_NCDESTROY:
      // The notices need the items, which dropCtlState deletes.
      for (int i = 0; i < count(s); ++i) deleteNotice(h, s, i);
      dropCtlState(h);
      return 0;
    case WM_SETFONT: {
      LRESULT r = ctlFontMessage(h, msg, wParam, lParam);
      if (!ownerDraw(h)) s->itemHeight = fontHeight(s->font);
      redraw(h, s);
      return r;
    }
    case WM_GETFONT: return ctlFontMessage(h, msg, wParam, lParam);
    case WM_SIZE: updateScroll(h, s); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, s, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(h, nullptr, TRUE);
      notify(h, s, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      InvalidateRect(h, nullptr, TRUE);
      notify(h, s, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (s->host && (GetWindowLongPtrA(h, GWL_STYLE) & WS_POPUP)) {
        // A dropped list holds the mouse: a click elsewhere closes it.
        RECT rc;
        GetClientRect(h, &rc);
        if (!PtInRect(&rc, p)) {
          SendMessageA(s->host, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), kListCancel), reinterpret_cast<LPARAM>(h));
          return 0;
        }
      }
      if (!s->host && GetFocus() != h) SetFocus(h);
      // The focus change runs other windows' handlers, which may destroy this list and its state
      // with it.
      if (!IsWindow(h)) return 0;
      int i = itemAt(h, s, p);
      s->tracking = true;
      SetCapture(h);
      if (i >= 0) choose(h, s, i, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0, true);
      return 0;
    }
    case WM_MOUSEMOVE:
      // Dragging does not apply to LBS_MULTIPLESEL, where each click toggles one item. An extended
      // list treats the drag as a shift choice, stretching the range from the anchor set by the
      // press.
      if (s->tracking && !(styleOf(h) & LBS_MULTIPLESEL)) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int i = itemAt(h, s, p);
        // Acts only when the pointer reaches another item, not on every move.
        if (i >= 0 && i != (multiSel(h) ? s->caret : s->cur))
          choose(h, s, i, (styleOf(h) & LBS_EXTENDEDSEL) != 0, false, false);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->tracking) {
        s->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
        if (s->host) SendMessageA(s->host, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), kListChosen), reinterpret_cast<LPARAM>(h));
      }
      return 0;
    case WM_CAPTURECHANGED: s->tracking = false; return 0;
    case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      int i = itemAt(h, s, p);
      // No toggle here, so in a multiple-selection list the double click keeps what the first
      // click set.
      if (i >= 0) choose(h, s, i, false, false, false);
      notify(h, s, LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN: return onKey(h, s, wParam);
    case WM_CHAR: onChar(h, s, wParam); return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      int rows = (styleOf(h) & LBS_MULTICOLUMN) ? rowsPerColumn(h, s) : 1;
      // Scrolls a page less one row, or less one column: two columns of 6 move by 6 items.
      int page = std::max(1, visibleCount(h, s) - rows);
      switch (LOWORD(wParam)) {
        case SB_LINEUP: setTop(h, s, s->top - rows); break;
        case SB_LINEDOWN: setTop(h, s, s->top + rows); break;
        case SB_PAGEUP: setTop(h, s, s->top - page); break;
        case SB_PAGEDOWN: setTop(h, s, s->top + page); break;
        case SB_TOP: setTop(h, s, 0); break;
        case SB_BOTTOM: setTop(h, s, count(s)); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          setTop(h, s, scrollThumbPos(h, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, SHORT(HIWORD(wParam))) * rows);
          break;
      }
      return 0;
    }
    // One wheel notch is 120 and moves three items; turning away from the user is positive and
    // lowers the top, so 240 goes up 6.
    case WM_MOUSEWHEEL: setTop(h, s, s->top - 3 * (SHORT(HIWORD(wParam)) / 120)); return 0;

    // LBS_SORT applies only to this message; LB_INSERTSTRING puts the item where the caller says.
    case LB_ADDSTRING: return insertItem(h, s, -1, lParam, (styleOf(h) & LBS_SORT) != 0);
    case LB_INSERTSTRING: return insertItem(h, s, int(wParam), lParam, false);
    case LB_DELETESTRING: {
      int i = int(wParam);
      if (!valid(s, i)) return LB_ERR;
      deleteNotice(h, s, i);
      s->items.erase(s->items.begin() + i);
      // Deleting the selected item leaves none selected; deleting one before it shifts the index,
      // so cur 4 becomes 3 when item 1 goes.
      if (s->cur == i) s->cur = -1;
      else if (s->cur > i) --s->cur;
      if (s->caret >= count(s)) s->caret = std::max(0, count(s) - 1);
      if (s->top >= count(s)) s->top = std::max(0, count(s) - 1);
      redraw(h, s);
      return count(s);
    }
    case LB_RESETCONTENT: deleteAll(h, s); return LB_OKAY;
    case LB_GETCOUNT: return count(s);
    case LB_GETTEXT: {
      int i = int(wParam);
      if (!valid(s, i) || !lParam) return LB_ERR;
      // Without strings the buffer receives the item's value, and LB_GETTEXTLEN reports that size.
      if (!hasStrings(h)) {
        memcpy(reinterpret_cast<void*>(lParam), &s->items[size_t(i)].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      const std::string& t = s->items[size_t(i)].text;
      // Copies the terminating zero too, so the buffer must hold one byte more than LB_GETTEXTLEN
      // returns.
      memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
      return LRESULT(t.size());
    }
    case LB_GETTEXTLEN: {
      int i = int(wParam);
      if (!valid(s, i)) return LB_ERR;
      return hasStrings(h) ? LRESULT(s->items[size_t(i)].text.size()) : LRESULT(sizeof(ULONG_PTR));
    }
    case LB_SETCURSEL: {
      if (multiSel(h)) return LB_ERR;
      int i = int(wParam);
      // Passing -1 is the way to clear the selection, and it returns LB_ERR as well. Selecting by
      // message sends no LBN_SELCHANGE.
      if (!valid(s, i)) {
        s->cur = -1;
        InvalidateRect(h, nullptr, TRUE);
        return LB_ERR;
      }
      s->cur = s->caret = i;
      ensureVisible(h, s, i);
      InvalidateRect(h, nullptr, TRUE);
      return i;
    }
    // cur is -1 when nothing is selected, which equals LB_ERR. The other modes report the caret
    // item.
    case LB_GETCURSEL: return multiSel(h) ? (count(s) ? s->caret : LB_ERR) : s->cur;
    case LB_SETSEL: {
      if (!multiSel(h)) return LB_ERR;
      int i = int(lParam);
      // -1 sets or clears all items and leaves the caret where it is.
      if (i == -1) {
        for (auto& it : s->items) it.sel = wParam != 0;
      } else {
        if (!valid(s, i)) return LB_ERR;
        s->items[size_t(i)].sel = wParam != 0;
        s->caret = i;
      }
      InvalidateRect(h, nullptr, TRUE);
      return LB_OKAY;
    }
    case LB_GETSEL: {
      int i = int(wParam);
      if (!valid(s, i)) return LB_ERR;
      return isSelected(h, s, i) ? 1 : 0;
    }
    case LB_GETSELCOUNT: return multiSel(h) ? selCount(s) : LB_ERR;
    case LB_GETSELITEMS: {
      if (!multiSel(h) || !lParam) return LB_ERR;
      int* out = reinterpret_cast<int*>(lParam);
      int n = 0;
      // wParam is the room in the caller's array; the indexes come out in ascending order.
      for (int i = 0; i < count(s) && n < int(wParam); ++i)
        if (s->items[size_t(i)].sel) out[n++] = i;
      return n;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!multiSel(h)) return LB_ERR;
      int a, b;
      bool on;
      if (msg == LB_SELITEMRANGE) {
        a = LOWORD(lParam);
        b = HIWORD(lParam);
        on = wParam != 0;
      } else {
        a = int(wParam);
        b = int(lParam);
        // The order of the ends says what to do: 2 and 5 select items 2 to 5, 5 and 2 deselect
        // them.
        on = a <= b;
      }
      if (a > b) std::swap(a, b);
      for (int i = std::max(0, a); i <= b && i < count(s); ++i) s->items[size_t(i)].sel = on;
      InvalidateRect(h, nullptr, TRUE);
      return LB_OKAY;
    }
    case LB_FINDSTRING: return findString(h, s, int(wParam), lParam, false);
    case LB_FINDSTRINGEXACT: return findString(h, s, int(wParam), lParam, true);
    case LB_SELECTSTRING: {
      int i = findString(h, s, int(wParam), lParam, false);
      if (i < 0) return LB_ERR;
      if (multiSel(h)) {
        s->caret = i;
        s->items[size_t(i)].sel = true;
      } else {
        s->cur = s->caret = i;
      }
      ensureVisible(h, s, i);
      InvalidateRect(h, nullptr, TRUE);
      return i;
    }
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted on an empty list, though no such item exists.
      if (!valid(s, int(wParam)) && !(wParam == 0 && count(s) == 0)) return LB_ERR;
      setTop(h, s, int(wParam));
      return LB_OKAY;
    case LB_GETITEMDATA: return valid(s, int(wParam)) ? LRESULT(s->items[size_t(wParam)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(s, int(wParam))) return LB_ERR;
      s->items[size_t(wParam)].data = ULONG_PTR(lParam);
      return TRUE;
    case LB_GETITEMRECT: {
      if (!lParam || (!valid(s, int(wParam)) && !(wParam == 0 && count(s) == 0))) return LB_ERR;
      itemRect(h, s, int(wParam), reinterpret_cast<RECT*>(lParam));
      return TRUE;
    }
    case LB_SETITEMHEIGHT: {
      int hgt = LOWORD(lParam);
      if (hgt <= 0 || hgt > 255) return LB_ERR;
      // A variable list changes only the item in wParam; otherwise the index is ignored and the
      // shared height changes.
      if (styleOf(h) & LBS_OWNERDRAWVARIABLE) {
        if (!valid(s, int(wParam))) return LB_ERR;
        s->items[size_t(wParam)].height = hgt;
      } else {
        s->itemHeight = hgt;
      }
      redraw(h, s);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT: return heightOf(h, s, int(wParam));
    case LB_SETCOLUMNWIDTH: s->colWidth = int(wParam); redraw(h, s); return 0;
    case LB_SETTABSTOPS: {
      // Quarters of the average character width of the list's font.
      s->tabs.clear();
      HDC dc = GetDC(h);
      // The widths must come from the list's own font, so it is selected for the measuring and the
      // old one put back before the DC is released.
      HGDIOBJ old = SelectObject(dc, ctlFontOf(h));
      TEXTMETRICA tm;
      GetTextMetricsA(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(h, dc);
      int unit = std::max<int>(1, tm.tmAveCharWidth);
      // No stops given means one of 8 average characters. Given stops are scaled: 20 with an
      // average width of 7 becomes 20 * 7 / 4 = 35 pixels.
      if (wParam == 0) {
        s->tabs.push_back(8 * unit);
      } else if (lParam) {
        const int* du = reinterpret_cast<const int*>(lParam);
        for (size_t i = 0; i < wParam; ++i) s->tabs.push_back(du[i] * unit / 4);
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LB_SETANCHORINDEX:
      if (!valid(s, int(wParam))) return LB_ERR;
      s->anchor = int(wParam);
      return 0;
    case LB_GETANCHORINDEX: return s->anchor;
    case LB_SETCARETINDEX:
      if (!valid(s, int(wParam))) return LB_ERR;
      s->caret = int(wParam);
      if (!LOWORD(lParam)) ensureVisible(h, s, s->caret);
      InvalidateRect(h, nullptr, TRUE);
      return LB_OKAY;
    case LB_GETCARETINDEX: return s->caret;
    case LB_ITEMFROMPOINT: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      bool outside;
      int i = itemAt(h, s, p, &outside);
      // The low word is the nearest item, 0 for an empty list; the high word is 1 when the point
      // is outside the client area.
      return MAKELRESULT(WORD(std::max(i, 0)), outside ? 1 : 0);
    }
    case LB_SETHORIZONTALEXTENT: s->hExtent = int(wParam); return 0;
    case LB_GETHORIZONTALEXTENT: return s->hExtent;
    case LB_DIR: return LB_ERR;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace tmui
