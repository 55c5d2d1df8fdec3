/*
 * Paints list box items as a picture followed by text. CBmpItemPainter loads the picture once per
 * background colour, then measures and draws; it reaches the list through getText, setItemHeight
 * and setColumnWidth, which CBmpListBox answers with list box messages. For a strip, the leading
 * digit of an item's text selects the picture and is left out of the drawn text.
 */
#include "shell/bmplistbox.h"

#include <algorithm>
#include <string>

#include "platform/res/listpictures.h"
#include "shell/bitmaps.h"

IMPLEMENT_DYNCREATE(CBmpListBox, CListBox)

CBmpItemPainter::CBmpItemPainter(UINT bitmapId) {
  if (!bitmapId) return;
  platformAddListPictures();
  // Two copies, with magenta already turned into each background colour, let drawItem use a plain
  // copy instead of transparent drawing.
  loadSysColorBitmap(&m_normal, bitmapId, COLOR_WINDOW);
  loadSysColorBitmap(&m_selected, bitmapId, COLOR_HIGHLIGHT);
  BITMAP bm{};
  if (m_normal.GetSafeHandle() && m_normal.GetBitmap(&bm)) {
    m_bitmapWidth = bm.bmWidth;
    m_bitmapHeight = bm.bmHeight;
  }
  m_entryHeight = m_bitmapHeight;
}

void CBmpItemPainter::setItemSize(SIZE size) {
  if (size.cx) setColumnWidth(size.cx + 2);
  // A zero cy means the full bitmap height. For a strip the height is also the distance between
  // pictures, so it must be that of one picture.
  int height = size.cy ? size.cy : m_bitmapHeight;
  m_entryHeight = height;
  setItemHeight(0, height);
}

void CBmpItemPainter::measureItem(LPMEASUREITEMSTRUCT mis) {
  if (mis) mis->itemHeight = UINT(std::max(m_entryHeight, 0));
}

void CBmpItemPainter::drawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis || !dis->hDC) return;
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  // DrawFocusRect inverts pixels, so a second call removes the rectangle; repainting the item here
  // would break that pairing.
  if (dis->itemAction == ODA_FOCUS) {
    ::DrawFocusRect(dc, &r);
    return;
  }
  bool selected = (dis->itemState & ODS_SELECTED) != 0;
  HBRUSH fill = ::CreateSolidBrush(::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ::FillRect(dc, &r, fill);
  ::DeleteObject(fill);

  CString text;
  int length = -1;
  // An empty list box sends itemID -1, which leaves length at -1: background only, no text.
  if (int(dis->itemID) >= 0) length = getText(int(dis->itemID), text);
  bool hasText = length >= 0;
  bool strip = isStrip();

  // The picture: a strip's row is chosen by the leading digit; a text that
  // does not start with one, or points past the strip, gets no picture.
  int row = -1;
  if (!strip)
    row = 0;
  else if (hasText && length > 0 && text[0] >= '0' && text[0] <= '9')
    row = m_entryHeight * (text[0] - '0');
  CBitmap& bitmap = selected ? m_selected : m_normal;
  // In a strip 80 high with entries of 16, digit 3 gives row 48 and fits, while digit 5 gives 80
  // and is skipped. The maximum lets row 0 pass even when the entry is taller than the bitmap.
  if (row >= 0 && row + m_entryHeight <= std::max(m_bitmapHeight, m_entryHeight) && bitmap.GetSafeHandle()) {
    HDC mem = ::CreateCompatibleDC(dc);
    if (mem) {
      HGDIOBJ old = ::SelectObject(mem, static_cast<HBITMAP>(bitmap));
      int height = std::min(int(r.bottom - r.top) + 1, m_entryHeight);
      ::BitBlt(dc, r.left + 2, r.top, m_bitmapWidth, height, mem, 0, row, SRCCOPY);
      ::SelectObject(mem, old);
      ::DeleteDC(mem);
    }
  }

  if (!hasText) return;
  std::string shown(static_cast<LPCSTR>(text), size_t(text.GetLength()));
  // A strip's first character is dropped whether or not it was a digit.
  if (strip && !shown.empty()) shown.erase(0, 1);
  if (shown.size() > size_t(kMaxDrawnChars)) shown.resize(size_t(kMaxDrawnChars));
  COLORREF colour = ::GetSysColor(selected                              ? COLOR_HIGHLIGHTTEXT
                                  : (dis->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                                                    : COLOR_WINDOWTEXT);
  int oldMode = ::SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = ::SetTextColor(dc, colour);
  RECT tr = r;
  // The picture starts 2 pixels in, so a 16 pixel picture puts the text at 18, right after it.
  tr.left = r.left + m_bitmapWidth + 2;
  // Names may hold '&': drawn as they are, not as mnemonics.
  ::DrawTextA(dc, shown.c_str(), int(shown.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  ::SetTextColor(dc, oldColour);
  ::SetBkMode(dc, oldMode);
}

void CBmpListBox::setItemHeight(int index, int height) {
  if (m_hWnd) SendMessage(LB_SETITEMHEIGHT, WPARAM(index), MAKELPARAM(height, 0));
}

int CBmpListBox::getText(int index, CString& text) {
  text.Empty();
  if (!m_hWnd) return -1;
  int n = int(SendMessage(LB_GETTEXTLEN, WPARAM(index)));
  // LB_ERR is negative. An empty text gives 0 instead, and drawItem treats only negative lengths
  // as no text.
  if (n < 0) return -1;
  std::string buffer(size_t(n) + 1, '\0');
  n = int(SendMessage(LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer.data())));
  if (n < 0) return -1;
  // The extra byte is room for the terminating zero that LB_GETTEXT writes, and is not part of the
  // text.
  buffer.resize(std::min(size_t(n), buffer.size() - 1));
  text = buffer.c_str();
  return text.GetLength();
}

void CBmpListBox::setColumnWidth(int width) {
  if (m_hWnd) SendMessage(LB_SETCOLUMNWIDTH, WPARAM(width));
}
