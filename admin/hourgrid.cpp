/*
 * Draws and edits a day of 96 quarter-hour cells, each two pixels wide, in a subclassed edit
 * control. Mouse and menu input arrives in OnWndMsg and ends in changes to the bits, which lie in
 * words given by the owner through setBits. Each edit then goes through changed, which refreshes
 * the readout and tells the receiver. Painting lays the picture down first and fills the set cells
 * over it.
 */
#include "admin/hourgrid.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/mfc/menu.h"
#include "platform/res/picture.h"
#include "platform/ui/menu.h"

namespace {

constexpr int kPictureWidth = 196, kPictureHeight = 26;
constexpr int kCellTop = 10, kCellBottomInset = 5;

// MF_END closes a menu level: the one on "Every 8 hours" ends the Interval submenu, the one on
// "Invert times" ends Schedule.
const MenuTemplateItem kPopup[] = {
    {MF_POPUP | MF_END, 0, "Schedule"},
    {0, CHourGridEdit::kCmdClearAll, "Clear all"},
    {0, CHourGridEdit::kCmdSetAll, "Set all"},
    {MF_POPUP, 0, "Interval"},
    {0, CHourGridEdit::kCmdEveryHour, "Every hour"},
    {0, CHourGridEdit::kCmdEvery4Hours, "Every 4 hours"},
    {MF_END, CHourGridEdit::kCmdEvery8Hours, "Every 8 hours"},
    {MF_END, CHourGridEdit::kCmdInvert, "Invert times"},
};

// The day: grey night, a white day band with a sun mark, an hour scale.
const std::vector<std::string>& dayRows() {
  static const std::vector<std::string> rows = [] {
    std::vector<std::string> r(kPictureHeight, std::string(kPictureWidth, '.'));
    for (int y = 2; y <= 20; ++y)
      for (int x = 53; x <= 147; ++x) r[size_t(y)][size_t(x)] = 'w';
    for (int y = 4; y <= 8; ++y)
      for (int x = 98; x <= 102; ++x) r[size_t(y)][size_t(x)] = 'y';
    for (int x = 4; x <= 194; ++x) r[24][size_t(x)] = '#';
    for (int h = 0; h <= 24; ++h) {
      // Hours are 8 pixels apart less one pixel for every third hour: hour 3 is at 4 + 24 - 1 = 27
      // and hour 24 at 4 + 192 - 8 = 188. Hour ticks are two pixels high, half-hour ticks one.
      const int x = 4 + h * 8 - h / 3;
      if (x > 194) break;
      r[22][size_t(x)] = r[23][size_t(x)] = '#';
      if (h < 24 && x + 4 <= 194) r[23][size_t(x + 4)] = '#';
    }
    return r;
  }();
  return rows;
}

std::once_flag added;

void addResources() {
  std::call_once(added, [] {
    // These pointers refer to the strings inside dayRows, which are static too and so outlive the
    // registered picture.
    static std::vector<const char*> rows;
    for (const std::string& row : dayRows()) rows.push_back(row.c_str());
    static const ResPicture picture[] = {{kHourGridBitmapId, kPictureWidth, kPictureHeight,
                                          ".C0C0C0 wFFFFFF yFFFF00 #000000", rows.data(), 0, 0}};
    platformAddBitmaps(picture);
    platformAddMenuResource(kHourGridMenuId, kPopup);
  });
}

int roundUpEven(int x) { return (x & 1) ? x + 1 : x; }

}  // namespace

CHourGridEdit::CHourGridEdit(UINT bitmapId, COLORREF cellColour, int margin) : margin_(margin) {
  addResources();
  // If the bitmap does not load, width_ and height_ stay 0.
  if (background_.LoadBitmap(bitmapId ? bitmapId : kHourGridBitmapId)) {
    BITMAP info{};
    background_.GetBitmap(&info);
    width_ = info.bmWidth;
    height_ = info.bmHeight;
  }
  cellBrush_.CreateSolidBrush(cellColour);
}

CHourGridEdit::~CHourGridEdit() { delete bits_; }

BOOL CHourGridEdit::attach(UINT id, CWnd* parent) {
  if (!SubclassDlgItem(id, parent)) return FALSE;
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CHourGridEdit::fitToBitmap() {
  if (!m_hWnd) return;
  SetWindowPos(nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Replaces the view, not the words, which must outlive the grid or the next setBits. Nothing is
// invalidated here, so a visible grid shows the new words at its next paint.
void CHourGridEdit::setBits(const CBitVectorRef& view) {
  delete bits_;
  bits_ = new CBitVectorRef(const_cast<CBitVectorRef&>(view).words(), view.getLength());
}

// With the default 196-pixel picture and a margin of 2 this accepts x from 2 to 192, which is
// cells 0 to 95.
BOOL CHourGridEdit::onStrip(int x) const { return x >= margin_ && x <= width_ - 2 * margin_; }

void CHourGridEdit::cellRect(int cell, RECT& r) const {
  RECT client{0, 0, width_, height_};
  if (m_hWnd) GetClientRect(&client);
  r.left = margin_ + 2 * cell;
  r.right = r.left + 2;
  r.top = kCellTop;
  r.bottom = client.bottom - kCellBottomInset;
}

BOOL CHourGridEdit::readoutText(int x, CString& text) const {
  if (!onStrip(x)) {
    text.Empty();
    return TRUE;
  }
  // With a margin of 2, x = 108 gives cell 53, hour 13 and minute 15, shown as "1:15" with a star
  // before it if the cell is set. Hour 0 is shown as 12.
  const int cell = (x - margin_) / 2;
  const int hour = cell / 4;
  if (hour > 23) return FALSE;
  const int minute = 15 * (cell % 4);
  const int shown = hour > 12 ? hour - 12 : hour == 0 ? 12 : hour;
  text.Format("%c%d:%02d", cellSet(cell) ? '*' : ' ', shown, minute);
  return TRUE;
}

void CHourGridEdit::showReadout(int x) {
  CString text;
  if (readoutText(x, text) && readout_) {
    readout_->SetWindowText(text);
    readoutX_ = text.IsEmpty() ? -1 : x;
  }
}

void CHourGridEdit::changed() {
  // The readout's mark follows the cell it tells of: a click, a drag or a
  // whole-day command would otherwise leave it showing the old state.
  if (readoutX_ >= 0) showReadout(readoutX_);
  if (receiver_) receiver_->onChanged();
}

void CHourGridEdit::toggleAt(int x) {
  if (!onStrip(x) || !bits_) return;
  int cell = (x - margin_) / 2;
  if (cell > kCells - 1) cell = kCells - 1;
  // The first cell of a stroke is flipped and its new value kept; the following cells take that
  // value. A stroke that starts on a set cell therefore clears, and crossing a cell twice does not
  // flip it back.
  if (!dragging_) {
    dragging_ = 1;
    bits_->set(DWORD(cell), !bits_->test(DWORD(cell)));
    paintMode_ = bits_->test(DWORD(cell));
  } else {
    bits_->set(DWORD(cell), paintMode_);
  }
  if (m_hWnd) {
    RECT r;
    cellRect(cell, r);
    if (bits_->test(DWORD(cell))) {
      CClientDC dc(this);
      dc.FillRect(&r, &cellBrush_);
    }
    InvalidateRect(&r, TRUE);
  }
  changed();
}

// Changes no cell yet: the first move to another position or the release does that.
void CHourGridEdit::OnLButtonDown(int x) {
  pressed_ = 1;
  lastX_ = roundUpEven(x);
}

void CHourGridEdit::OnMouseMove(int x, int y) {
  RECT client{0, 0, width_, height_};
  if (m_hWnd) GetClientRect(&client);
  const bool inside = x >= client.left && x <= client.right && y >= client.top && y <= client.bottom;
  if (inside) {
    // Capture is taken even with no button down, because that is how the grid hears of the pointer
    // leaving and can blank the readout.
    if (m_hWnd && ::GetCapture() != m_hWnd) SetCapture();
    showReadout(x);
  } else if (!pressed_) {
    if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
    if (readout_) readout_->SetWindowText("");
    readoutX_ = -1;
    return;
  } else {
    showReadout(x);
  }
  if (!pressed_) return;
  x = roundUpEven(x);
  // Steps of 2 match the cell width, so a quick move still visits the cells between two events:
  // from 40 back to 34 it visits 34, 36 and 38.
  if (x < lastX_) {
    for (int p = x; p < lastX_; p += 2) toggleAt(p);
  } else if (x > lastX_) {
    for (int p = lastX_ + margin_; p <= x; p += 2) toggleAt(p);
  }
  lastX_ = x;
}

void CHourGridEdit::OnLButtonUp(int x) {
  pressed_ = 0;
  x = roundUpEven(x);
  toggleAt(x);
  lastX_ = x;
  // Cleared after toggleAt, so the end of a drag paints its last cell with the stroke's value; a
  // plain click arrives with it at 0 and flips.
  dragging_ = 0;
}

void CHourGridEdit::OnRButtonDown(POINT point) {
  if (!m_hWnd) return;
  ClientToScreen(&point);
  CMenu menu;
  if (!menu.LoadMenu(kHourGridMenuId)) return;
  // The popup takes screen coordinates, and its owner is this window, so the choice comes back to
  // OnWndMsg as WM_COMMAND.
  if (CMenu* popup = menu.GetSubMenu(0)) popup->TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, this);
  menu.DestroyMenu();
}

void CHourGridEdit::OnClearAll() {
  if (bits_)
    for (DWORD i = 0; i < (bits_->getLength() + 31) / 32; ++i) bits_->words()[i] = 0;
  if (m_hWnd) Invalidate(TRUE);
  changed();
}

void CHourGridEdit::OnSetAll() {
  if (bits_)
    for (DWORD i = 0; i < (bits_->getLength() + 31) / 32; ++i) bits_->words()[i] = 0xFFFFFFFFu;
  if (m_hWnd) Invalidate(TRUE);
  changed();
}

void CHourGridEdit::OnInvertTimes() {
  if (bits_)
    for (DWORD i = 0; i < bits_->getLength(); ++i) bits_->set(i, !bits_->test(i));
  if (m_hWnd) Invalidate(TRUE);
  changed();
}

// The step counts cells: 16 sets cells 0, 16, 32 and so on, the first quarter of every fourth
// hour. The receiver is told twice, the first time with the day empty.
void CHourGridEdit::setEvery(int step) {
  OnClearAll();
  if (bits_)
    for (int i = 0; i < kCells; i += step) bits_->set(DWORD(i), 1);
  if (m_hWnd) Invalidate(TRUE);
  changed();
}

void CHourGridEdit::OnPaint() {
  CPaintDC dc(this);
  background_.draw(&dc, 0, 0, width_, height_, nullptr, 0, 0, -1, -1, SRCCOPY);
  for (int cell = 0; cell < kCells; ++cell) {
    if (!cellSet(cell)) continue;
    RECT r;
    cellRect(cell, r);
    dc.FillRect(&r, &cellBrush_);
  }
}

BOOL CHourGridEdit::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The cast to short keeps the sign, since captured moves left of or above the window have
  // negative coordinates.
  const int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
  switch (msg) {
    case WM_PAINT:
      OnPaint();
      break;
    case WM_LBUTTONDOWN:
      OnLButtonDown(x);
      break;
    case WM_LBUTTONUP:
      OnLButtonUp(x);
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(x, y);
      break;
    case WM_RBUTTONDOWN:
      OnRButtonDown(POINT{x, y});
      break;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdClearAll: OnClearAll(); break;
        case kCmdSetAll: OnSetAll(); break;
        case kCmdInvert: OnInvertTimes(); break;
        case kCmdEveryHour: OnEveryHour(); break;
        case kCmdEvery4Hours: OnEvery4Hours(); break;
        case kCmdEvery8Hours: OnEvery8Hours(); break;
        default: return CEdit::OnWndMsg(msg, wParam, lParam, result);
      }
      break;
    default:
      return CEdit::OnWndMsg(msg, wParam, lParam, result);
  }
  if (result) *result = 0;
  return TRUE;
}
