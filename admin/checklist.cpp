/*
 * Draws list boxes whose rows carry check cells, and runs the icon picker. The check list keeps
 * its cell states in rows_, parallel to the list box's items, so rows have to be added and removed
 * through its own methods. A mouse click selects a row, flips the cell under the pointer and then
 * calls onToggled, where the rights list adjusts the row's other cells. The icon dialog fills an
 * owner-drawn list whose row numbers are the icon numbers, and OK writes the chosen one through
 * the caller's pointer.
 */
#include "admin/checklist.h"

#include <cstring>
#include <mutex>

#include "platform/mfc/afxgdi.h"
#include "platform/ui/controls.h"
#include "shell/iconstrip.h"

namespace {

// Average character width of the dialog font, for column offsets given in characters.
int charWidth() {
  // The low word is the horizontal unit. A zero falls back to 7, so that the columns do not all
  // collapse onto offset 0.
  const LONG units = ::GetDialogBaseUnits();
  const int w = LOWORD(units);
  return w > 0 ? w : 7;
}

const DLGITEMTABLE kIconItems[] = {
    {"ListBox", "", CSelectIconDlg::kListId, 7, 7, 200, 110,
     LBS_MULTICOLUMN | LBS_OWNERDRAWFIXED | LBS_NOTIFY | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 214, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 214, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 214, 43, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kIconTemplate = {int(kSelectIconTemplateId), nullptr,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 271, 124,
                                "Select Icon", nullptr, 8, "MS Sans Serif", kIconItems,
                                int(sizeof kIconItems / sizeof kIconItems[0])};
std::once_flag added;

}  // namespace

// --- check lists ------------------------------------------------------------------------------

CCheckListBox::CCheckListBox(int columns, int maxText) : columns_(size_t(columns), 0), maxText_(maxText) {}

int CCheckListBox::addRow(LPCSTR text) { return insertRow(-1, text); }

// A negative index appends. With a window, the checks go in at the index the list box returned,
// which keeps rows_ in step with its items; if the list box refuses the row, rows_ stays
// untouched.
int CCheckListBox::insertRow(int index, LPCSTR text) {
  const int at = m_hWnd ? InsertString(index, text) : (index < 0 ? int(rows_.size()) : index);
  if (at < 0) return at;
  // Inserting beyond the end of a vector is undefined, so the position is capped: index 7 with 3
  // rows inserts at 3. New rows start with all cells clear.
  rows_.insert(rows_.begin() + (at > int(rows_.size()) ? int(rows_.size()) : at),
               std::vector<int>(columns_.size(), 0));
  return at;
}

void CCheckListBox::deleteRow(int index) {
  if (index < 0 || index >= int(rows_.size())) return;
  if (m_hWnd) DeleteString(UINT(index));
  rows_.erase(rows_.begin() + index);
}

void CCheckListBox::resetRows() {
  if (m_hWnd) ResetContent();
  rows_.clear();
}

// A row or column out of range reads as unchecked, so callers need no range test of their own.
int CCheckListBox::check(int row, int column) const {
  if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= int(columns_.size())) return 0;
  return rows_[size_t(row)][size_t(column)];
}

// Stores any nonzero value as 1 and does not call onToggled, so setting a cell from code triggers
// no further rule. The row is invalidated without erasing because DrawItem fills its background
// itself.
void CCheckListBox::setCheck(int row, int column, int value) {
  if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= int(columns_.size())) return;
  rows_[size_t(row)][size_t(column)] = value ? 1 : 0;
  if (m_hWnd) {
    RECT r;
    if (GetItemRect(row, &r) != LB_ERR) InvalidateRect(&r, FALSE);
  }
}

void CCheckListBox::setColumnX(int column, int x) {
  if (column >= 0 && column < int(columns_.size())) columns_[size_t(column)] = x;
}

// Both edges count: a column at 100 takes clicks from 100 to 113. Should cells overlap, the lower
// column wins.
int CCheckListBox::columnAt(int x) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (x >= columns_[i] && x <= columns_[i] + kCell) return int(i);
  return -1;
}

void CCheckListBox::clickAt(int row, int x) {
  const int column = columnAt(x);
  if (row < 0 || row >= int(rows_.size()) || column < 0) return;
  // The new state is stored before onToggled runs, which reads it to tell setting from clearing.
  setCheck(row, column, !check(row, column));
  onToggled(row, column);
}

// Six-column lists end the text at their first column, others after 22 characters. With a
// character width of 8 that is 176, just short of the data list's first cell at 90 * 8 / 4 = 180.
int CCheckListBox::textRight(const RECT& row) const {
  return columns_.size() == 6 ? row.left + columns_[0] : row.left + 22 * charWidth();
}

void CCheckListBox::drawCell(HDC dc, int x, int y, int checked) const {
  RECT box{x, y, x + kCell, y + kCell};
  HBRUSH white = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
  ::FillRect(dc, &box, white);
  ::DeleteObject(white);
  HBRUSH frame = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOWTEXT));
  ::FrameRect(dc, &box, frame);
  if (checked) {
    // An inset of 3 on each side leaves a 7 by 7 mark inside the 13 pixel cell.
    RECT mark{x + 3, y + 3, x + kCell - 3, y + kCell - 3};
    ::FillRect(dc, &mark, frame);
  }
  ::DeleteObject(frame);
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  const int row = int(dis->itemID);
  // Windows passes an item id of -1 for an empty list, which must not index rows_.
  if (row < 0 || row >= int(rows_.size())) return;
  HDC dc = dis->hDC;
  RECT text = dis->rcItem;
  text.right = textRight(dis->rcItem) - 2;
  HBRUSH window = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
  HBRUSH highlight = ::CreateSolidBrush(::GetSysColor(COLOR_HIGHLIGHT));
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  // Only a full draw paints text and cells. A change of selection just repaints the frame around
  // the text, in the window colour to remove it.
  if (dis->itemAction & ODA_DRAWENTIRE) {
    ::FillRect(dc, &dis->rcItem, window);
    char buf[256] = {0};
    if (m_hWnd) SendMessage(LB_GETTEXT, WPARAM(row), LPARAM(buf));
    int n = int(std::strlen(buf));
    if (n > maxText_) n = maxText_;
    RECT t = text;
    t.left += 4;
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextA(dc, buf, n, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    for (size_t c = 0; c < columns_.size(); ++c)
      drawCell(dc, dis->rcItem.left + columns_[c], dis->rcItem.top + 2, rows_[size_t(row)][c]);
    if (selected) ::FrameRect(dc, &text, highlight);
  } else if (dis->itemAction & ODA_SELECT) {
    ::FrameRect(dc, &text, selected ? highlight : window);
  } else if (dis->itemAction & ODA_FOCUS) {
    ::FrameRect(dc, &text, window);
    ::DrawFocusRect(dc, &text);
  }
  ::DeleteObject(window);
  ::DeleteObject(highlight);
}

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) { mis->itemHeight = kRowHeight; }

BOOL CCheckListBox::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_LBUTTONDOWN) {
    // The list selects the row under the pointer first.
    const LRESULT r = DefWindowProc(msg, wParam, lParam);
    if (result) *result = r;
    // The position is signed: a low word of 0xFFF6 means -10, not 65526, and so hits no column.
    clickAt(GetCurSel(), short(LOWORD(lParam)));
    return TRUE;
  }
  return CListBox::OnWndMsg(msg, wParam, lParam, result);
}

CRightsListBox::CRightsListBox() : CCheckListBox(6, 30) {
  const int w = charWidth();
  // Offsets are in characters or quarters of one. A width of 8 gives 0, 36, 82, 128, 184 and 240.
  const int x[6] = {0, 18 * w / 4, 41 * w / 4, 16 * w, 23 * w, 30 * w};
  for (int i = 0; i < 6; ++i) setColumnX(i, x[i]);
}

// Works from the cell's state after the change. Setting column 3 also sets 0, 1 and 2; clearing
// column 0 clears the whole row. The cells are changed with setCheck, so the rule does not call
// itself again.
void CRightsListBox::applyImplications(int row, int column) {
  if (check(row, column)) {
    // Each right needs the ones before it; managing needs them all.
    const int upTo = column == 5 ? 5 : column;
    for (int c = 0; c < upTo; ++c) setCheck(row, c, 1);
    return;
  }
  if (column == 0)
    for (int c = 1; c < 6; ++c) setCheck(row, c, 0);
  else if (column == 1) {
    // Clearing column 1 takes columns 3 and 5 with it and leaves 2 and 4 as they are.
    setCheck(row, 3, 0);
    setCheck(row, 5, 0);
  }
}

void CRightsListBox::onToggled(int row, int column) {
  applyImplications(row, column);
  if (m_hWnd) {
    RECT r;
    if (GetItemRect(row, &r) != LB_ERR) InvalidateRect(&r, FALSE);
  }
}

CDataListBox::CDataListBox() : CCheckListBox(3, 60) {
  // With a character width of 8 the three columns start at 180, 260 and 310.
  const int w = charWidth();
  setColumnX(0, 90 * w / 4);
  setColumnX(1, 130 * w / 4);
  setColumnX(2, 155 * w / 4);
}

// --- Select Icon ----------------------------------------------------------------------------

void CIconListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  HDC dc = dis->hDC;
  RECT cell = dis->rcItem;
  HBRUSH window = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
  HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
  // Focus uses the outer frame and selection the inner one, so either can change without the icon
  // being drawn again.
  RECT outer{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
  RECT inner{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
  const bool whole = (dis->itemAction & ODA_DRAWENTIRE) != 0;
  if (whole) ::FillRect(dc, &cell, window);
  if (whole || (dis->itemAction & ODA_FOCUS)) {
    ::FrameRect(dc, &outer, window);
    // DrawFocusRect inverts pixels, so the frame is painted in the window colour first; drawn over
    // an old focus rectangle it would erase it.
    if (dis->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &outer);
  }
  if (whole || (dis->itemAction & ODA_SELECT)) ::FrameRect(dc, &inner, (dis->itemState & ODS_SELECTED) ? black : window);
  if (whole && int(dis->itemID) >= 0) {
    CDC* cdc = CDC::FromHandle(dc);
    iconStrip.drawIcon(cdc, cell.left + 4, cell.top + 4, int(dis->itemID), 1);
  }
  ::DeleteObject(window);
  ::DeleteObject(black);
}

void CIconListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) { mis->itemHeight = kCellSize; }

CSelectIconDlg::CSelectIconDlg(CWnd* parent, int* iconNumber, CClientSession* session)
    : CSessionDlgBase(kSelectIconTemplateId, parent, session), icon_(iconNumber) {
  std::call_once(added, [] { platformAddDialogTemplates(&kIconTemplate, 1); });
}

BOOL CSelectIconDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  list_.SubclassDlgItem(kListId, this);
  list_.SetColumnWidth(CIconListBox::kCellSize);
  // The list box asked for its item height when it was created, before this object was attached to
  // it, so the height is set here explicitly.
  list_.SetItemHeight(0, CIconListBox::kCellSize);
  int count = iconStrip.getIconCount();
  // If no icons are counted, the strip is requested and counted again; the default count is the
  // last resort that keeps the list from being empty.
  if (count <= 0) {
    iconStrip.getStrip(1);
    count = iconStrip.getIconCount();
  }
  if (count <= 0) count = CIconStrip::kDefaultIconCount;
  // The rows have no text of their own: a row's position is its icon number, for drawing as well
  // as for the selection.
  for (int i = 0; i < count; ++i) list_.AddString("");
  if (icon_) list_.SetCurSel(*icon_);
  return TRUE;
}

// With no row selected the caller's number stays as it was, though the dialog still ends with OK.
void CSelectIconDlg::OnOK() {
  const int at = list_.m_hWnd ? list_.GetCurSel() : LB_ERR;
  if (icon_ && at != LB_ERR) *icon_ = at;
  EndDialog(IDOK);
}

BOOL CSelectIconDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND && LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_DBLCLK) {
    OnOK();
    if (result) *result = 0;
    return TRUE;
  }
  // The dialog gets WM_DESTROY before its child windows are destroyed, so the list can still be
  // detached here.
  if (msg == WM_DESTROY && list_.m_hWnd) list_.UnsubclassWindow();
  return CSessionDlgBase::OnWndMsg(msg, wParam, lParam, result);
}
