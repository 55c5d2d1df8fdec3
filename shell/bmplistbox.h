// Owner-drawn list entries with a small picture before the text: the
// painter that list and combo boxes share, and the list box built on it.
// An entry's text starts with a digit that picks its picture when the
// bitmap is a strip of pictures, one entry high each.
#pragma once

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/ctrl.h"
#include "platform/mfc/runtimeclass.h"

class CBmpItemPainter {
 public:
  // At most this many characters of an entry are drawn.
  static constexpr int kMaxDrawnChars = 40;

  // Loads the bitmap twice: its key colour as the window colour, and as the
  // highlight colour for selected entries. Id 0 loads nothing.
  explicit CBmpItemPainter(UINT bitmapId);
  virtual ~CBmpItemPainter() = default;
  CBmpItemPainter(const CBmpItemPainter&) = delete;
  CBmpItemPainter& operator=(const CBmpItemPainter&) = delete;

  // Answered by the control that uses the painter.
  virtual void setItemHeight(int index, int height) = 0;
  // The entry's whole text; its length, or -1 when there is none.
  virtual int getText(int index, CString& text) = 0;
  virtual void setColumnWidth(int width) = 0;

  // Width (0: leave the column width) and height (0: the bitmap's) of an entry.
  void setItemSize(SIZE size);
  void measureItem(LPMEASUREITEMSTRUCT mis);
  void drawItem(LPDRAWITEMSTRUCT dis);

  int bitmapWidth() const { return m_bitmapWidth; }
  int bitmapHeight() const { return m_bitmapHeight; }
  int entryHeight() const { return m_entryHeight; }
  // One picture, or a strip of pictures each an entry high.
  bool isStrip() const { return m_bitmapHeight != m_entryHeight; }

 protected:
  CBitmap m_normal;
  CBitmap m_selected;
  int m_bitmapWidth = 0;
  int m_bitmapHeight = 0;
  int m_entryHeight = 0;
};

class CBmpListBox : public CListBox, public CBmpItemPainter {
  DECLARE_DYNCREATE(CBmpListBox)

 public:
  CBmpListBox() : CBmpItemPainter(0) {}
  explicit CBmpListBox(UINT bitmapId) : CBmpItemPainter(bitmapId) {}

  void DrawItem(LPDRAWITEMSTRUCT dis) override { drawItem(dis); }
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override { measureItem(mis); }

  void setItemHeight(int index, int height) override;
  int getText(int index, CString& text) override;
  void setColumnWidth(int width) override;
};
