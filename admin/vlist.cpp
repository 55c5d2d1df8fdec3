#include "admin/vlist.h"

#include <cstring>
#include <new>

#include "platform/ui/controls.h"
#include "platform/ui/wingdi.h"

using namespace vlist;

namespace {

// Flags of the instance record.
enum : WORD { kRowsText = 0x0001, kKeyedMode = 0x0002, kFocusParked = 0x0008, kHasFocus = 0x0010 };
constexpr int kTotalUninit = -2;
constexpr int kTotalUnknown = -1;
constexpr LONG_PTR kDestroyed = -1;

struct VListState {
  HWND window = nullptr;
  int controlId = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  HWND listBox = nullptr;
  WNDPROC oldListBoxProc = nullptr;
  int rowHeight = 1;
  int pageRows = 0;
  DWORD style = 0;
  HFONT font = nullptr;
  int top = 0;
  int shownRows = 0;
  int total = kTotalUninit;
  VListRequest request;
  WORD flags = 0;
  int selectedKey = -1;
  int redrawCount = 1;
  BOOL hScrollShown = FALSE;
  VListRequest::PositionMapper positionMapper = nullptr;
  // A key move waiting for a row the parent could not give at once (see
  // keyMove), 0 when none waits; refused notes a "not now" answer. A page
  // key waits for pendingRows more rows, then selects the page's last row
  // (pendingLast) or its first.
  UINT pendingKey = 0;
  int pendingRows = 0;
  bool pendingLast = false;
  bool refused = false;
  // A row request may wait for the server, and the list may be destroyed
  // meanwhile: the state then goes only when the outermost message returns.
  int depth = 0;
  bool gone = false;
  // The last page load met both ends of the list: every row is on the page,
  // whatever the count said (a count on a scale of its own, or a guess).
  bool wholeListShown = false;
  // The page's first row is the list's first (a load from the top, or a
  // move up that met the start): a move down that then meets the end has
  // every row on the page.
  bool firstRowShown = false;
};

BOOL win16Messages = FALSE;

VListState* stateOf(HWND h) {
  LONG_PTR p = GetWindowLongPtr(h, 0);
  return p == kDestroyed ? nullptr : reinterpret_cast<VListState*>(p);
}

bool keyed(const VListState* s) { return (s->flags & kKeyedMode) != 0; }

// --- the rows on the page -------------------------------------------------------------------

int rowCount(VListState* s) { return int(SendMessage(s->listBox, LB_GETCOUNT, 0, 0)); }
int keyAt(VListState* s, int row) { return int(SendMessage(s->listBox, LB_GETITEMDATA, WPARAM(row), 0)); }

// The page row that holds key, or -1.
int rowOfKey(VListState* s, int key) {
  int n = rowCount(s);
  for (int i = 0; i < n; ++i)
    if (keyAt(s, i) == key) return i;
  return -1;
}

void freeze(VListState* s) {
  if (--s->redrawCount == 0) SendMessage(s->listBox, WM_SETREDRAW, FALSE, 0);
}

void thaw(VListState* s) {
  if (++s->redrawCount == 1) {
    SendMessage(s->listBox, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(s->window, nullptr, TRUE);
    InvalidateRect(s->listBox, nullptr, TRUE);
  }
}

// The focus waits on the control's own window while rows change.
void parkFocus(VListState* s) {
  if ((s->flags & kHasFocus) && !(s->flags & kFocusParked)) {
    s->flags |= kFocusParked;
    if (GetFocus() == s->listBox) SetFocus(s->window);
  }
}

void unparkFocus(VListState* s) {
  if (!(s->flags & kFocusParked)) return;
  s->flags &= WORD(~kFocusParked);
  if (s->flags & kHasFocus) SetFocus(s->listBox);
}

void clearPage(VListState* s) {
  s->pendingKey = 0;
  SendMessage(s->parent, kAllRowsLeft, WPARAM(s->controlId), 0);
  SendMessage(s->listBox, LB_RESETCONTENT, 0, 0);
  s->shownRows = 0;
  s->wholeListShown = false;
  s->firstRowShown = false;
}

void dropRow(VListState* s, int row) {
  int key = keyAt(s, row);
  SendMessage(s->parent, kRowLeft, WPARAM(s->controlId), LPARAM(key));
  SendMessage(s->listBox, LB_DELETESTRING, WPARAM(row), 0);
  s->shownRows = rowCount(s);
  s->wholeListShown = false;
  if (row == 0) s->firstRowShown = false;
}

// Puts the delivered row at the top (atTop) or the bottom of the page.
void addRow(VListState* s, bool atTop) {
  const VListRequest& r = s->request;
  int at = atTop ? 0 : -1;
  LPARAM item = (s->flags & kRowsText) ? LPARAM(r.text ? r.text : "") : LPARAM(r.key);
  int row = int(SendMessage(s->listBox, LB_INSERTSTRING, WPARAM(at), item));
  if (row < 0) return;
  SendMessage(s->listBox, LB_SETITEMDATA, WPARAM(row), LPARAM(r.key));
  s->shownRows = rowCount(s);
  // A row above the first: whether more lie above is not known.
  if (atTop) s->firstRowShown = false;
  if (r.key == s->selectedKey) SendMessage(s->listBox, LB_SETCURSEL, WPARAM(row), 0);
}

// Sends a row request; a parent that leaves the record alone has no row.
int ask(VListState* s, UINT request, int key, int position, int rowsWanted) {
  VListRequest& r = s->request;
  r.controlId = s->controlId;
  r.status = VListRequest::kNotNow;
  r.key = key;
  r.position = position;
  r.rowsWanted = rowsWanted;
  r.text = nullptr;
  SendMessage(s->parent, request, 0, reinterpret_cast<LPARAM>(&r));
  // The list may have been destroyed during the answer: no more rows.
  if (s->gone) return VListRequest::kNotNow;
  if (r.status == VListRequest::kNotNow) s->refused = true;
  return r.status;
}

int refPosition(VListState* s, int key) { return keyed(s) ? -1 : key; }

// --- scroll bar ------------------------------------------------------------------------------

void showVBar(VListState* s, bool show) {
  if (s->style & LBS_DISABLENOSCROLL)
    EnableScrollBar(s->listBox, SB_VERT, show ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
  else
    ShowScrollBar(s->listBox, SB_VERT, show);
}

// The thumb runs 0..100 whatever the list box last set for its own rows.
void setThumb(VListState* s, int pos) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 100;
  si.nPage = 0;
  si.nPos = pos;
  SetScrollInfo(s->listBox, SB_VERT, &si, TRUE);
}

void updateThumb(VListState* s) {
  if (s->wholeListShown || (s->total >= 0 && s->pageRows >= s->total)) {
    // Nothing to scroll: no thumb, and none left where the last one stood.
    setThumb(s, 0);
    showVBar(s, false);
    return;
  }
  if (s->total == kTotalUnknown) {
    showVBar(s, true);
    setThumb(s, 50);
    return;
  }
  if (s->total < 0) return;
  showVBar(s, true);
  int t = s->positionMapper ? s->positionMapper(s->top) : s->top;
  int span = s->total - s->pageRows;
  int pos = t >= span ? 100 : t <= 0 ? 0 : int(static_cast<long long>(t) * 100 / (span + 1));
  setThumb(s, pos);
}

// --- page loads -------------------------------------------------------------------------------

void beginLoad(VListState* s) {
  freeze(s);
  parkFocus(s);
}

void endLoad(VListState* s) {
  // The list box sets its own range when drawing resumes: the thumb goes after.
  thaw(s);
  updateThumb(s);
  unparkFocus(s);
}

// Fills the page downward from the last row shown.
int fillDown(VListState* s) {
  int status = 0;
  while (s->shownRows < s->pageRows) {
    int last = keyAt(s, s->shownRows - 1);
    status = ask(s, kAskNext, last, refPosition(s, last), s->pageRows - s->shownRows);
    if (status != 0) break;
    addRow(s, false);
  }
  return status;
}

// Fills the page upward from the first row shown; each row added above
// moves top. The answer that stopped it (0 once the page is full).
int fillUp(VListState* s) {
  int status = 0;
  while (s->shownRows < s->pageRows) {
    int first = keyAt(s, 0);
    status = ask(s, kAskPrev, first, refPosition(s, first), s->pageRows - s->shownRows);
    if (status != 0) break;
    addRow(s, true);
    if (s->total != kTotalUnknown) --s->top;
  }
  return status;
}

BOOL loadFirstPage(VListState* s) {
  beginLoad(s);
  if (ask(s, kAskFirst, 0, refPosition(s, 0), s->pageRows) != 0) {
    endLoad(s);
    return FALSE;
  }
  VListRequest got = s->request;
  clearPage(s);
  s->request = got;
  addRow(s, false);
  s->top = s->total == kTotalUnknown ? got.key : keyed(s) ? 0 : got.position;
  s->firstRowShown = true;
  s->wholeListShown = fillDown(s) == VListRequest::kEnd;
  endLoad(s);
  return TRUE;
}

BOOL loadLastPage(VListState* s) {
  beginLoad(s);
  clearPage(s);
  if (ask(s, kAskLast, 0, refPosition(s, 0), s->pageRows) != 0) {
    endLoad(s);
    return FALSE;
  }
  addRow(s, true);
  s->top = s->total == kTotalUnknown ? s->request.key : keyed(s) ? s->total : s->request.position;
  s->firstRowShown = fillUp(s) == VListRequest::kEnd;
  s->wholeListShown = s->firstRowShown;
  endLoad(s);
  return TRUE;
}

BOOL loadAtKey(VListState* s, int target, bool setTop) {
  beginLoad(s);
  if (ask(s, kAskLocate, target, target, s->pageRows) != 0) {
    endLoad(s);
    return FALSE;
  }
  VListRequest got = s->request;
  clearPage(s);
  s->request = got;
  addRow(s, false);
  if (setTop) s->top = s->total == kTotalUnknown ? got.key : keyed(s) ? s->total / 2 : got.position;
  if (const int down = fillDown(s); down != 0) {
    const int up = fillUp(s);
    s->firstRowShown = up == VListRequest::kEnd;
    s->wholeListShown = down == VListRequest::kEnd && s->firstRowShown;
  }
  endLoad(s);
  return TRUE;
}

BOOL loadAtThumb(VListState* s, int p) {
  beginLoad(s);
  if (ask(s, kAskPosition, p, p, s->pageRows) != 0) {
    endLoad(s);
    return FALSE;
  }
  VListRequest got = s->request;
  clearPage(s);
  s->request = got;
  addRow(s, false);
  s->top = got.key;
  int status = fillDown(s);
  s->top = status != 0 && s->total >= 0 ? s->total : keyAt(s, 0);
  endLoad(s);
  return TRUE;
}

// --- scrolling by rows --------------------------------------------------------------------------

void reselect(VListState* s) {
  int row = s->selectedKey == -1 ? -1 : rowOfKey(s, s->selectedKey);
  SendMessage(s->listBox, LB_SETCURSEL, WPARAM(row), 0);
}

// One row down; rowsWanted tells the parent how many rows the move that
// takes this one still needs.
BOOL lineDown(VListState* s, int rowsWanted = 1) {
  if (s->shownRows == 0) return loadFirstPage(s);
  int last = keyAt(s, s->shownRows - 1);
  int status = ask(s, kAskNext, last, refPosition(s, last), rowsWanted);
  if (status != 0) {
    // Rows pulled in one by one below a page begun at the list's first row
    // (names a server gave later): the end met, every row is on the page.
    if (status == VListRequest::kEnd && s->firstRowShown) s->wholeListShown = true;
    if (status == VListRequest::kEnd && (s->total >= 0 || s->wholeListShown)) {
      if (s->total >= 0) s->top = s->total;
      updateThumb(s);
    }
    return FALSE;
  }
  freeze(s);
  if (s->shownRows >= s->pageRows) dropRow(s, 0);
  addRow(s, false);
  if (keyed(s))
    s->top = keyAt(s, 0);
  else
    ++s->top;
  reselect(s);
  thaw(s);
  updateThumb(s);
  return TRUE;
}

BOOL lineUp(VListState* s, int rowsWanted = 1) {
  // An empty page takes the last row (key -1: from the end).
  int first = s->shownRows ? keyAt(s, 0) : -1;
  int status = ask(s, kAskPrev, first, s->shownRows ? refPosition(s, first) : -1, rowsWanted);
  if (status != 0) {
    if (status == VListRequest::kEnd) {
      s->top = 0;
      s->firstRowShown = s->shownRows > 0;
      updateThumb(s);
    }
    return FALSE;
  }
  freeze(s);
  if (s->shownRows >= s->pageRows) dropRow(s, s->shownRows - 1);
  addRow(s, true);
  if (keyed(s))
    s->top = keyAt(s, 0);
  else
    --s->top;
  reselect(s);
  thaw(s);
  updateThumb(s);
  return TRUE;
}

// Moves the page n rows down or up, one row request per row, each telling
// the parent how many rows the move still needs, and stops at the first
// request that has no row. The rows moved; status is the answer that
// stopped the move (0 when all n came).
int scrollRows(VListState* s, bool down, int n, int& status) {
  int moved = 0;
  status = 0;
  if (n <= 0) return 0;
  freeze(s);
  for (; moved < n; ++moved) {
    int ref = down ? keyAt(s, s->shownRows - 1) : keyAt(s, 0);
    status = ask(s, down ? kAskNext : kAskPrev, ref, refPosition(s, ref), n - moved);
    if (status != 0) break;
    if (s->shownRows >= s->pageRows) dropRow(s, down ? 0 : s->shownRows - 1);
    addRow(s, !down);
    if (!keyed(s)) s->top += down ? 1 : -1;
  }
  if (keyed(s)) s->top = keyAt(s, 0);
  if (status == VListRequest::kEnd) {
    s->top = down ? (s->total >= 0 ? s->total : s->top) : 0;
    if (!down) s->firstRowShown = s->shownRows > 0;
    else if (s->firstRowShown) s->wholeListShown = true;
  }
  reselect(s);
  thaw(s);
  updateThumb(s);
  return moved;
}

// A page (n extra rows) down or up. FALSE when not even one row moved.
BOOL pageMove(VListState* s, bool down, int extra) {
  if (s->shownRows == 0) return loadFirstPage(s);
  int status = 0;
  return scrollRows(s, down, s->pageRows + extra, status) > 0;
}

// --- selection and keys ----------------------------------------------------------------------------

void noteSelection(VListState* s) {
  int row = int(SendMessage(s->listBox, LB_GETCURSEL, 0, 0));
  if (row < 0) return;
  s->selectedKey = keyed(s) ? keyAt(s, row) : s->top + row;
}

void notifySelChange(VListState* s) {
  SendMessage(s->parent, WM_COMMAND, MAKEWPARAM(s->controlId, LBN_SELCHANGE), LPARAM(s->window));
}

void selectRow(VListState* s, int row) {
  if (row < 0 || row >= s->shownRows) return;
  SendMessage(s->listBox, LB_SETCURSEL, WPARAM(row), 0);
  noteSelection(s);
}

// A page key whose rows the parent could not all give at once: the move
// goes on as the rows come (the parent pulls each with a line scroll), and
// the row it ends on is selected only then, so that the owner hears of one
// row, the one the key ends on. TRUE when the key waits.
bool awaitPageRows(VListState* s, UINT vk, int status, int rowsLeft, bool selectLast) {
  if (status != VListRequest::kNotNow || rowsLeft <= 0) return false;
  s->pendingKey = vk;
  s->pendingRows = rowsLeft;
  s->pendingLast = selectLast;
  return true;
}

bool pagePending(const VListState* s) { return s->pendingKey == VK_NEXT || s->pendingKey == VK_PRIOR; }

// Page Up/Down, End, Home, Up, Down; FALSE for other keys.
BOOL moveKey(VListState* s, UINT vk) {
  if (vk == VK_HOME) {
    loadFirstPage(s);
    selectRow(s, 0);
    return TRUE;
  }
  if (vk == VK_END) {
    loadLastPage(s);
    selectRow(s, s->shownRows - 1);
    // The last rows may come later: until then nothing is selected, and the
    // owner must not be told of the row that was.
    if (s->shownRows == 0) s->selectedKey = -1;
    return TRUE;
  }
  if (vk != VK_DOWN && vk != VK_UP && vk != VK_NEXT && vk != VK_PRIOR) return FALSE;
  if (s->selectedKey == -1) return TRUE;
  int row = rowOfKey(s, s->selectedKey);
  int status = 0;
  if (row < 0) {
    freeze(s);
    loadAtKey(s, s->selectedKey, false);
    thaw(s);
    switch (vk) {
      case VK_DOWN: lineDown(s); break;
      case VK_UP: lineUp(s); break;
      default: {
        if (s->shownRows == 0) {
          loadFirstPage(s);
          break;
        }
        const int wanted = s->pageRows - 1;
        const int moved = scrollRows(s, vk == VK_NEXT, wanted, status);
        if (awaitPageRows(s, vk, status, wanted - moved, false)) return TRUE;
        break;
      }
    }
    selectRow(s, 0);
    return TRUE;
  }
  int last = s->shownRows - 1;
  switch (vk) {
    case VK_DOWN:
      if (row == last) {
        if (lineDown(s)) row = s->shownRows - 1;
        selectRow(s, s->shownRows - 1);
      } else {
        selectRow(s, row + 1);
      }
      break;
    case VK_UP:
      if (row == 0) lineUp(s);
      selectRow(s, row == 0 ? 0 : row - 1);
      break;
    case VK_NEXT: {
      // Until the selected row is the first.
      const int moved = scrollRows(s, true, row, status);
      if (!awaitPageRows(s, vk, status, row - moved, true)) selectRow(s, s->shownRows - 1);
      break;
    }
    default: {
      const int moved = scrollRows(s, false, last - row, status);
      if (!awaitPageRows(s, vk, status, last - row - moved, false)) selectRow(s, 0);
      break;
    }
  }
  return TRUE;
}

// --- layout ----------------------------------------------------------------------------------------

void layout(VListState* s, int givenHeight) {
  if (givenHeight > 0)
    s->rowHeight = givenHeight;
  else if ((s->style & LBS_OWNERDRAWFIXED) && s->listBox)
    s->rowHeight = int(SendMessage(s->listBox, LB_GETITEMHEIGHT, 0, 0));
  else {
    HDC dc = GetDC(s->window);
    HGDIOBJ old = s->font ? SelectObject(dc, s->font) : nullptr;
    TEXTMETRICA tm{};
    GetTextMetrics(dc, &tm);
    if (old) SelectObject(dc, old);
    ReleaseDC(s->window, dc);
    s->rowHeight = tm.tmHeight;
  }
  if (s->rowHeight <= 0) s->rowHeight = 1;
  RECT rc;
  GetClientRect(s->window, &rc);
  int height = rc.bottom - rc.top;
  if (!(s->style & LBS_NOINTEGRALHEIGHT) && height % s->rowHeight) {
    RECT wr;
    GetWindowRect(s->window, &wr);
    int shrink = height % s->rowHeight;
    SetWindowPos(s->window, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top - shrink,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(s->window, &rc);
    height = rc.bottom - rc.top;
  }
  if (s->listBox) {
    int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
    MoveWindow(s->listBox, -bx, -by, rc.right - rc.left + 2 * bx, height + 2 * by, TRUE);
    RECT lc;
    GetClientRect(s->listBox, &lc);
    height = lc.bottom - lc.top;
  }
  s->pageRows = height / s->rowHeight;
  if (s->total == kTotalUninit || !s->listBox) return;
  if (s->shownRows > s->pageRows) {
    freeze(s);
    while (s->shownRows > s->pageRows && s->shownRows > 0) dropRow(s, s->shownRows - 1);
    thaw(s);
  } else if (s->shownRows < s->pageRows && s->total != 0) {
    if (s->total >= 0 && s->total <= s->pageRows)
      loadFirstPage(s);
    else if (s->shownRows > 0)
      loadAtKey(s, keyAt(s, 0), false);
  }
  updateThumb(s);
}

// --- control messages -----------------------------------------------------------------------------

void askCount(VListState* s) {
  VListRequest& r = s->request;
  r.positionMapper = nullptr;
  int status = ask(s, kAskCount, 0, 0, s->pageRows);
  if (status == 0) {
    s->total = r.position;
    s->positionMapper = r.positionMapper;
  } else {
    s->total = kTotalUnknown;
    s->positionMapper = nullptr;
    s->flags |= kKeyedMode;
  }
}

LRESULT reset(VListState* s) {
  beginLoad(s);
  clearPage(s);
  endLoad(s);
  askCount(s);
  if (s->total != 0) loadFirstPage(s);
  s->selectedKey = -1;
  SendMessage(s->listBox, LB_SETCURSEL, WPARAM(-1), 0);
  updateThumb(s);
  return 0;
}

LRESULT initialise(VListState* s) {
  SetScrollRange(s->listBox, SB_VERT, 0, 100, FALSE);
  askCount(s);
  if (s->style & kStyleKeyed) s->flags |= kKeyedMode;
  if (s->total != 0 && s->pageRows != 0) loadFirstPage(s);
  s->selectedKey = -1;
  SendMessage(s->listBox, LB_SETCURSEL, WPARAM(-1), 0);
  updateThumb(s);
  return 0;
}

LRESULT refresh(VListState* s) {
  askCount(s);
  if (s->total == 0) {
    beginLoad(s);
    clearPage(s);
    endLoad(s);
    return 1;
  }
  int from = s->shownRows > 0 ? keyAt(s, 0) : 0;
  BOOL ok = s->total >= 0 && !keyed(s) && s->top >= s->total ? loadFirstPage(s) : loadAtKey(s, from, false);
  if (!ok) ok = loadFirstPage(s);
  return ok ? 1 : -1;
}

// The record a program passed: key in keyed mode, position otherwise.
int recordKey(VListState* s, const VListRequest* r) { return keyed(s) ? r->key : r->position; }

LRESULT select(VListState* s, WPARAM how, LPARAM key) {
  if (key == -1) {
    s->selectedKey = -1;
    SendMessage(s->listBox, LB_SETCURSEL, WPARAM(-1), 0);
    return -1;
  }
  BOOL ok = TRUE;
  int row = -1;
  switch (how) {
    case kAskFirst:
      ok = loadFirstPage(s);
      row = 0;
      break;
    case kAskLast:
      ok = loadLastPage(s);
      row = s->shownRows - 1;
      break;
    case kAskPrev:
    case kAskNext: {
      row = rowOfKey(s, int(key));
      if (row < 0) {
        ok = loadAtKey(s, int(key), true);
        row = rowOfKey(s, int(key));
      }
      if (!ok || row < 0) return -1;
      if (how == kAskNext) {
        if (row == s->shownRows - 1 && !lineDown(s)) return -1;
        row = rowOfKey(s, int(key)) + 1;
      } else {
        if (row == 0 && !lineUp(s)) return -1;
        row = rowOfKey(s, int(key)) - 1;
      }
      break;
    }
    case kAskLocate:
      row = rowOfKey(s, int(key));
      if (row < 0) {
        ok = loadAtKey(s, int(key), true);
        row = 0;
      }
      break;
    default: return -1;
  }
  if (!ok || row < 0 || row >= s->shownRows) return -1;
  selectRow(s, row);
  return 0;
}

LRESULT rowText(VListState* s, VListRequest* r, bool lengthOnly) {
  if (!r) return -1;
  int key = recordKey(s, r);
  int row = rowOfKey(s, key);
  if (row >= 0) {
    int len = int(SendMessage(s->listBox, LB_GETTEXTLEN, WPARAM(row), 0));
    if (!lengthOnly && r->text) SendMessage(s->listBox, LB_GETTEXT, WPARAM(row), LPARAM(r->text));
    return len;
  }
  if (lengthOnly) {
    VListRequest q = *r;
    q.controlId = s->controlId;
    return SendMessage(s->parent, kAskTextLength, 0, reinterpret_cast<LPARAM>(&q));
  }
  char* into = const_cast<char*>(r->text);
  VListRequest q = *r;
  q.controlId = s->controlId;
  q.status = VListRequest::kNotNow;
  q.text = nullptr;
  SendMessage(s->parent, kAskText, 0, reinterpret_cast<LPARAM>(&q));
  if (q.status != 0 || !q.text) return -1;
  int len = int(std::strlen(q.text));
  if (into) std::memcpy(into, q.text, size_t(len) + 1);
  return len;
}

LRESULT find(VListState* s, UINT request, VListRequest* r, bool show, bool selectIt) {
  if (!r) return -1;
  VListRequest& q = s->request;
  q.controlId = s->controlId;
  q.status = VListRequest::kNotNow;
  q.key = r->key;
  q.position = r->position;
  q.findFlag = r->findFlag;
  q.text = nullptr;
  SendMessage(s->parent, request, 0, reinterpret_cast<LPARAM>(&q));
  if (q.status != 0) return -1;
  int found = keyed(s) ? q.key : q.position;
  if (show) {
    int row = rowOfKey(s, found);
    if (row < 0) {
      if (!loadAtKey(s, found, true)) return -1;
      row = rowOfKey(s, found);
    }
    if (selectIt) selectRow(s, row < 0 ? 0 : row);
  }
  return found;
}

void setHExtent(VListState* s, int extent) {
  SendMessage(s->listBox, LB_SETHORIZONTALEXTENT, WPARAM(extent), 0);
  RECT rc;
  GetClientRect(s->listBox, &rc);
  bool need = extent > rc.right - rc.left;
  if (s->style & LBS_DISABLENOSCROLL)
    EnableScrollBar(s->listBox, SB_HORZ, need ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
  else
    ShowScrollBar(s->listBox, SB_HORZ, need);
  s->hScrollShown = need;
  layout(s, 0);
}

// A key move, and the owner told of the row it selected. A move that met a
// row the parent could not give yet (End on a page left empty, Down or Up
// that could not move) waits for the line scroll that brings the row.
BOOL keyMove(VListState* s, UINT vk) {
  const int before = s->selectedKey;
  s->refused = false;
  s->pendingKey = 0;
  if (!moveKey(s, vk)) return FALSE;
  if (s->refused && (vk == VK_END ? s->shownRows == 0 : (vk == VK_DOWN || vk == VK_UP) && s->selectedKey == before))
    s->pendingKey = vk;
  if (!pagePending(s)) notifySelChange(s);
  return TRUE;
}

// After a line scroll brought a row (moved) or met the end: End selects
// the last row (the rows from the end come upward), Down and Up move on to
// the row that came, a page key counts the row and selects where it ends
// once all its rows came or the list ended.
void finishPendingKey(VListState* s, UINT code, bool moved) {
  const UINT vk = s->pendingKey;
  if ((vk == VK_NEXT && code == SB_LINEDOWN) || (vk == VK_PRIOR && code == SB_LINEUP)) {
    if (moved && --s->pendingRows > 0) {
      // The parent's further line scrolls pull the rows that came with
      // this one; once none is queued, the rest comes from what is there.
      MSG queued;
      if (PeekMessage(&queued, s->window, WM_VSCROLL, WM_VSCROLL, PM_NOREMOVE)) return;
      // The look may have run the server's answers, and they the rest.
      if (s->gone || s->pendingKey != vk) return;
      int status = 0;
      s->pendingRows -= scrollRows(s, vk == VK_NEXT, s->pendingRows, status);
      if (s->pendingRows > 0 && status == VListRequest::kNotNow) return;
    }
    s->pendingKey = 0;
    selectRow(s, s->pendingLast ? s->shownRows - 1 : 0);
    notifySelChange(s);
    return;
  }
  if (!moved) return;
  s->pendingKey = 0;
  if (vk == VK_END && code == SB_LINEUP) {
    selectRow(s, s->shownRows - 1);
    notifySelChange(s);
  } else if ((vk == VK_DOWN && code == SB_LINEDOWN) || (vk == VK_UP && code == SB_LINEUP)) {
    if (s->selectedKey != -1 && rowOfKey(s, s->selectedKey) >= 0) keyMove(s, vk);
  }
}

LRESULT onVScroll(VListState* s, WPARAM wParam) {
  UINT code = LOWORD(wParam);
  if (code == SB_LINEUP || code == SB_LINEDOWN) {
    // A page key still waiting wants its remaining rows: a fetch this
    // starts brings them all.
    const int wanted = pagePending(s) ? s->pendingRows : 1;
    s->refused = false;
    const bool moved = code == SB_LINEUP ? lineUp(s, wanted) : lineDown(s, wanted);
    if (moved) noteSelection(s);
    // A row that is not there yet comes with a later line scroll.
    if (s->pendingKey && (moved || !s->refused)) finishPendingKey(s, code, moved);
    return moved ? 0 : -1;
  }
  BOOL ok = TRUE;
  switch (code) {
    case SB_PAGEUP: ok = pageMove(s, false, 0); break;
    case SB_PAGEDOWN: ok = pageMove(s, true, 0); break;
    case SB_TOP: ok = loadFirstPage(s); break;
    case SB_BOTTOM: ok = loadLastPage(s); break;
    case SB_THUMBPOSITION: {
      int p = HIWORD(wParam);
      if (p <= 0)
        ok = loadFirstPage(s);
      else if (p >= 100)
        ok = loadLastPage(s);
      else if (keyed(s))
        ok = loadAtThumb(s, p);
      else
        ok = loadAtKey(s, int(static_cast<long long>(p) * (s->total - s->pageRows + 1) / 100), true);
      break;
    }
    default: return 0;
  }
  s->pendingKey = 0;
  noteSelection(s);
  return ok ? 0 : -1;
}

// Owner-draw messages of the inner list box go to the parent as the control's own.
LRESULT forwardOwnerDraw(VListState* s, UINT msg, LPARAM lParam) {
  switch (msg) {
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      d->CtlID = UINT(s->controlId);
      d->CtlType = ODT_LISTBOX;
      d->hwndItem = s->window;
      break;
    }
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      m->CtlID = UINT(s->controlId);
      m->CtlType = ODT_LISTBOX;
      break;
    }
    case WM_DELETEITEM: {
      auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
      d->CtlID = UINT(s->controlId);
      d->CtlType = ODT_LISTBOX;
      d->hwndItem = s->window;
      break;
    }
    default: {
      auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
      c->CtlID = UINT(s->controlId);
      c->CtlType = ODT_LISTBOX;
      c->hwndItem = s->window;
      break;
    }
  }
  LRESULT r = SendMessage(s->parent, msg, WPARAM(s->controlId), lParam);
  if (msg == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    layout(s, int(m->itemHeight));
  }
  return r;
}

LRESULT CALLBACK listBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND control = GetParent(h);
  VListState* s = control ? stateOf(control) : nullptr;
  if (!s) return DefWindowProc(h, msg, wParam, lParam);
  switch (msg) {
    case WM_VSCROLL: return SendMessage(control, WM_VSCROLL, wParam, lParam);
    case WM_MOUSEWHEEL: {
      int lines = SHORT(HIWORD(wParam)) / 40;
      for (int i = 0; i < (lines < 0 ? -lines : lines); ++i)
        SendMessage(control, WM_VSCROLL, lines < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
      return 0;
    }
    case WM_SETFOCUS: s->flags |= kHasFocus; break;
    case WM_KILLFOCUS: s->flags &= WORD(~kHasFocus); break;
    default: break;
  }
  return CallWindowProc(s->oldListBoxProc, h, msg, wParam, lParam);
}

BOOL onCreate(VListState* s, HWND h, const CREATESTRUCT* cs) {
  s->window = h;
  s->parent = cs->hwndParent;
  s->controlId = int(reinterpret_cast<INT_PTR>(cs->hMenu));
  s->instance = cs->hInstance;
  s->redrawCount = 1;
  s->total = kTotalUninit;
  s->selectedKey = -1;
  if (s->style & kStyleKeyed) s->flags |= kKeyedMode;
  if (!((s->style & LBS_OWNERDRAWFIXED) && !(s->style & LBS_HASSTRINGS))) s->flags |= kRowsText;
  DWORD inner = s->style & ~DWORD(WS_BORDER | WS_THICKFRAME | WS_VSCROLL | WS_HSCROLL | LBS_SORT |
                                     LBS_MULTIPLESEL | LBS_OWNERDRAWVARIABLE | LBS_MULTICOLUMN | kStyleKeyed |
                                     kStyleFrame3D | WS_TABSTOP | WS_GROUP | 0xFFFF0000u);
  inner |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | WS_CHILD | WS_VISIBLE | WS_VSCROLL;
  if (s->style & 0x00100000) inner |= WS_HSCROLL;
  RECT rc;
  GetClientRect(h, &rc);
  s->listBox = CreateWindowExA(0, "LISTBOX", "", inner, 0, 0, rc.right - rc.left, rc.bottom - rc.top, h,
                               reinterpret_cast<HMENU>(INT_PTR(kInnerListId)), cs->hInstance, nullptr);
  if (!s->listBox) return FALSE;
  if (s->style & LBS_DISABLENOSCROLL) {
    SetScrollRange(s->listBox, SB_VERT, 0, 100, FALSE);
    EnableScrollBar(s->listBox, SB_VERT, ESB_DISABLE_BOTH);
    if (s->style & 0x00100000) EnableScrollBar(s->listBox, SB_HORZ, ESB_DISABLE_BOTH);
  }
  s->oldListBoxProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(s->listBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&listBoxProc)));
  layout(s, 0);
  return TRUE;
}

LRESULT handleMessage(VListState* s, HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK vlistProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* s = new (std::nothrow) VListState;
    if (!s) return FALSE;
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
    s->style = DWORD(cs->style);
    SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(s));
    // The scroll bars shown are the inner list box's.
    SetWindowLongPtr(h, GWL_STYLE, GetWindowLongPtr(h, GWL_STYLE) & ~LONG_PTR(WS_VSCROLL | WS_HSCROLL));
    return DefWindowProc(h, msg, wParam, lParam);
  }
  VListState* s = stateOf(h);
  if (!s) return msg == WM_NCDESTROY || msg == WM_NCCALCSIZE ? DefWindowProc(h, msg, wParam, lParam) : 0;
  ++s->depth;
  const LRESULT r = handleMessage(s, h, msg, wParam, lParam);
  if (--s->depth == 0 && s->gone) delete s;
  return r;
}

LRESULT handleMessage(VListState* s, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<VListRequest*>(lParam);
  switch (msg) {
    case WM_CREATE: return onCreate(s, h, reinterpret_cast<CREATESTRUCT*>(lParam)) ? 0 : -1;
    case WM_NCDESTROY:
      SetWindowLongPtr(h, 0, kDestroyed);
      s->gone = true;
      return DefWindowProc(h, msg, wParam, lParam);
    case WM_SIZE:
      if (LOWORD(lParam) && HIWORD(lParam)) layout(s, 0);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (s->listBox) SendMessage(s->listBox, WM_SETFONT, wParam, lParam);
      layout(s, 0);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return 129;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      EnableWindow(s->listBox, BOOL(wParam));
      return 0;
    case WM_SETFOCUS:
      s->flags |= kHasFocus;
      if (!(s->flags & kFocusParked)) {
        if (s->selectedKey != -1 && rowOfKey(s, s->selectedKey) >= 0)
          SetFocus(s->listBox);
        else
          s->flags |= kFocusParked;
      }
      return 0;
    case WM_KILLFOCUS:
      if (reinterpret_cast<HWND>(wParam) != s->listBox) s->flags &= WORD(~kHasFocus);
      return 0;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
      SetFocus(s->listBox);
      s->flags &= WORD(~kFocusParked);
      return SendMessage(s->listBox, msg, wParam, lParam);
    case WM_VSCROLL: return onVScroll(s, wParam);
    case WM_VKEYTOITEM: {
      LRESULT answer = -1;
      if (s->style & LBS_WANTKEYBOARDINPUT)
        answer = SendMessage(s->parent, WM_VKEYTOITEM, MAKEWPARAM(LOWORD(wParam), HIWORD(wParam)),
                             LPARAM(s->window));
      if (answer != -1) return answer;
      return keyMove(s, LOWORD(wParam)) ? -2 : answer;
    }
    case WM_CHARTOITEM:
      if (s->style & LBS_WANTKEYBOARDINPUT) return SendMessage(s->parent, msg, wParam, LPARAM(s->window));
      return -1;
    case WM_COMMAND:
      if (LOWORD(wParam) == kInnerListId) {
        UINT code = HIWORD(wParam);
        if (code == LBN_SELCHANGE) {
          noteSelection(s);
          s->pendingKey = 0;  // the user picked a row himself
        }
        if (code == LBN_SELCANCEL) s->selectedKey = -1;
        if (s->style & LBS_NOTIFY)
          SendMessage(s->parent, WM_COMMAND, MAKEWPARAM(s->controlId, code), LPARAM(s->window));
        return 0;
      }
      return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM: return forwardOwnerDraw(s, msg, lParam);
    case WM_TIMER:
    case 0x118: {
      int row = int(SendMessage(s->listBox, LB_GETCURSEL, 0, 0));
      if (row >= 0 && row == s->shownRows - 1) lineDown(s);
      else if (row == 0) lineUp(s);
      return 0;
    }
    case LB_SETCURSEL: {
      LRESULT r = SendMessage(s->listBox, msg, wParam, lParam);
      noteSelection(s);
      if (int(wParam) < 0) s->selectedKey = -1;
      return r;
    }
    case LB_GETCURSEL: return SendMessage(s->listBox, msg, wParam, lParam);

    case kReset: return reset(s);
    case kSelect: return select(s, wParam, lParam);
    case kGetSelection: return s->selectedKey;
    case kGetText: return rowText(s, record, false);
    case kGetTextLength: return rowText(s, record, true);
    case kGetCount: return s->total;
    case kFindAndShow: return find(s, kAskFind2, record, true, true);
    case kFind: return find(s, kAskFind1, record, false, false);
    case kFindNoSelect: return find(s, kAskFind2, record, false, false);
    case kItemRect: {
      if (!record) return -1;
      int row = rowOfKey(s, recordKey(s, record));
      if (row < 0) return -1;
      return SendMessage(s->listBox, LB_GETITEMRECT, WPARAM(row), LPARAM(record->text));
    }
    case kItemData: {
      if (!record) return -1;
      int row = rowOfKey(s, recordKey(s, record));
      if (row >= 0) return SendMessage(s->listBox, LB_GETITEMDATA, WPARAM(row), 0);
      VListRequest q = *record;
      q.controlId = s->controlId;
      q.status = VListRequest::kNotNow;
      SendMessage(s->parent, kAskItemData, 0, reinterpret_cast<LPARAM>(&q));
      return q.status == 0 ? q.key : -1;
    }
    case kSetItemData: {
      if (!record) return -1;
      int row = rowOfKey(s, recordKey(s, record));
      if (row < 0) return -1;
      return SendMessage(s->listBox, LB_SETITEMDATA, WPARAM(row), LPARAM(record->position));
    }
    case kSetRowHeight: {
      LRESULT r = SendMessage(s->listBox, LB_SETITEMHEIGHT, wParam, lParam);
      layout(s, 0);
      return r;
    }
    case kGetRowHeight: return SendMessage(s->listBox, LB_GETITEMHEIGHT, wParam, lParam);
    case kInit: return initialise(s);
    case kFirstVisibleKey: return keyed(s) ? (s->shownRows ? keyAt(s, 0) : -1) : s->top;
    case kScrollToKey: return loadAtKey(s, int(lParam), true) ? 1 : -1;
    case kGetHExtent: return SendMessage(s->listBox, LB_GETHORIZONTALEXTENT, 0, 0);
    case kSetHExtent: setHExtent(s, int(wParam)); return 0;
    case kRefresh: return refresh(s);
    case kPageRows: return s->pageRows;
    case kScrollDown: pageMove(s, true, int(wParam)); return 1;
    case kScrollUp: pageMove(s, false, int(wParam)); return 1;
    default: break;
  }
  if (win16Messages ? (msg >= 1024 && msg <= 1523) : (msg >= LB_ADDSTRING && msg <= 431))
    return SendMessage(s->listBox, msg, wParam, lParam);
  return DefWindowProc(h, msg, wParam, lParam);
}

}  // namespace

BOOL registerVListClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  if (GetClassInfoA(instance, kClassName, &wc)) return TRUE;
  wc = WNDCLASSA{};
  wc.style = CS_GLOBALCLASS | CS_PARENTDC | CS_DBLCLKS;
  wc.lpfnWndProc = vlistProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(COLOR_WINDOW + 1));
  wc.lpszClassName = kClassName;
  win16Messages = FALSE;
  return RegisterClassA(&wc) != 0;
}
