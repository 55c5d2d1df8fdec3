/*
 * Lays out and paints the rows of the item list: plain content rows, posting rows with their text
 * and attachments, and hit rows. A paint function takes the top of the row in y, moves y past the
 * row, and stores the geometry in an outline line, which it makes when none fits. Measuring and
 * drawing run through the same code, so a measured row has the size of the drawn one; only the
 * output is skipped. Posting rows keep their wrapped text and highlight ranges in the line between
 * calls. RowScope brackets the drawing and puts the device context back.
 */
#include "items/rowpaint.h"

#include <algorithm>
#include <memory>

#include "items/contentitem.h"
#include "items/fileitems.h"
#include "items/itemlink.h"
#include "items/itemtexts.h"
#include "items/outlinesource.h"
#include "items/replyitem.h"
#include "items/rowicons.h"
#include "items/user.h"
#include "items/username.h"
#include "shell/datetext.h"

namespace {

// The context state a row changes (font, colours, alignment) comes back when
// the row is done, and a memory context for the strips is at hand.
class RowScope {
 public:
  // Scopes may nest: paintExtraColumn opens one inside that of CPostItem::paintRow. Each goes back
  // to the level its own SaveDC returned, so the inner one leaves the outer one's font and colours
  // as they were.
  RowScope(CRowView* view, CDC* dc) : dc(dc) {
    saved_ = dc->SaveDC();
    mem = view->rowMemoryDC();
    if (!mem) {
      own_.CreateCompatibleDC(dc);
      mem = &own_;
    }
    // From here on a y given to a text call is the baseline, not the top of the letters.
    dc->SetTextAlign(TA_LEFT | TA_BOTTOM);
    dc->SetBkMode(TRANSPARENT);
  }
  ~RowScope() { dc->RestoreDC(saved_); }
  // A copy would restore the context a second time, and its mem could point at the own_ of the
  // other scope.
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;

  // A style without this font leaves the one selected before in place.
  void font(const CTextStyle* style, int index) {
    if (CFont* f = style->font(index)) dc->SelectObject(f);
  }
  void text(int x, int baseline, const CString& s, COLORREF colour) {
    if (s.IsEmpty()) return;
    dc->SetTextColor(colour);
    dc->TextOut(x, baseline, s);
  }

  CDC* dc;
  CDC* mem;

 private:
  CDC own_;
  int saved_;
};

// The old bitmap goes back in at once: mem may be the view's memory context, which outlives this
// call, and GDI lets a bitmap be selected into only one context at a time. A null bitmap draws
// nothing.
void blit(CDC* dc, CDC* mem, CBitmap* bitmap, int x, int y, int w, int h, int sx, int sy) {
  if (!bitmap) return;
  CBitmap* old = mem->SelectObject(bitmap);
  dc->BitBlt(x, y, w, h, mem, sx, sy, SRCCOPY);
  mem->SelectObject(old);
}

// LineTo leaves out its end point, so the pixel at x2, y2 stays as it was. drawRowFrame chains its
// sides so that each one starts on the corner the side before it left out.
void drawLine(CDC* dc, int x1, int y1, int x2, int y2) {
  dc->MoveTo(x1, y1);
  dc->LineTo(x2, y2);
}

// Rows are painted with the print style while printing, whatever their own.
CTextStyle* rowStyle(const CItem* item, UINT flags) {
  if (flags & kPaintPrinting)
    if (CTextStyle* print = printTextStyle()) return print;
  return item->getTextStyle();
}

// The table must not be null. Callers test it first, and layoutAttachments relies on the test
// CPostItem::paintRow makes before calling it.
int textWidth(const CCharWidthTable* table, const CString& s) { return table->textWidth(s, s.GetLength()); }

// The label colour of content rows: new or unread items stand out.
COLORREF labelColour(const CItem* item) {
  return item->isNew() || item->isUnread() ? rowColours().newLabel : rowColours().normal;
}

// The ranges from index on that end within [start, end) are used up.
void skipRanges(const CWordArray& ranges, int end, int& rangeIndex) {
  // The array holds pairs of start and length, so {4, 3, 10, 2} marks characters 4 to 6 and 10 to
  // 11. With end 8 the first pair (4 + 3 = 7) is passed and the second stays next.
  const int n = int(ranges.GetSize()) / 2;
  while (rangeIndex < n && int(ranges[rangeIndex * 2]) + int(ranges[rangeIndex * 2 + 1]) <= end) ++rangeIndex;
}

}  // namespace

void CRowView::openItem(CItem* item) {
  if (!item) return;
  // With a session the item does the opening itself; without one just its state is changed here,
  // and a new item is not marked opened.
  if (CItemSession* session = itemSession()) {
    item->openItem(session);
    return;
  }
  item->clearUnread();
  if (!item->isNew()) item->setOpened();
}

// The first flag that matches decides the colour, and without any of them nothing is drawn. The
// in-place frame has the window colour, which wipes out a frame drawn there before. A COLORREF
// holds red in its low byte, so 0xFFFF00 is cyan, not yellow.
void drawRowFrame(CDC* dc, const RECT& rect, UINT flags) {
  COLORREF colour;
  if (flags & kPaintFocus)
    colour = RGB(0, 0, 0);
  else if (flags & kPaintFocusInactive)
    colour = 0xC0C0C0;
  else if (flags & kPaintContext)
    colour = 0xFFFF00;
  else if (flags & kPaintInPlace)
    colour = ::GetSysColor(COLOR_WINDOW);
  else
    return;
  CPen pen(PS_SOLID, 1, colour);
  CPen* old = dc->SelectObject(&pen);
  // The right and bottom of a RECT lie just outside it; for a right of 100 the side is drawn at
  // 99, within the row's own box.
  const int r = rect.right - 1, b = rect.bottom - 1;
  drawLine(dc, rect.left, rect.top, r, rect.top);
  drawLine(dc, r, rect.top, r, b);
  drawLine(dc, r, b, rect.left, b);
  drawLine(dc, rect.left, b, rect.left, rect.top);
  dc->SetPixel(rect.left, rect.top, colour);
  // The pen is deselected before it goes out of scope, as GDI does not delete a pen that is still
  // selected.
  dc->SelectObject(old);
}

void drawItemIcon(CDC* dc, CDC* mem, CItem* item, CRowView* view, int x, int y) {
  int width = 0, cellX = 0;
  const RowIconStrip strip = item->getIcon(width, cellX, view);
  if (strip == kStripNone || width <= 0) return;
  int origin = 0;
  CBitmap* bitmap = rowIconStrip(strip, &origin);
  // The item gives its cell relative to the strip, and the strip may begin partway into a shared
  // picture. The file strip starts at 70 there, so its cell 0 is copied from x 70; a strip painted
  // in memory has origin 0.
  blit(dc, mem, bitmap, x, y, width, kIconHeight, origin + cellX, 0);
}

// Draws the span as alternating plain and highlighted pieces and returns the width drawn. With a
// span of 0 to 10 and the range {4, 3}, the pieces are 0 to 3 plain, 4 to 6 highlighted and 7 to 9
// plain. rangeIndex carries over from line to line, so lines must be drawn in text order and the
// ranges sorted by start.
int drawHighlightedText(CDC* dc, int x, int y, const CString& text, int start, int count, const CWordArray& ranges,
                        int& rangeIndex) {
  const int length = text.GetLength();
  start = std::clamp(start, 0, length);
  // A start outside the text or a negative count ends up as an empty span, for which nothing is
  // drawn.
  const int end = std::clamp(start + std::max(count, 0), start, length);
  LPCSTR s = text;
  const int n = int(ranges.GetSize()) / 2;
  // The tab origin for all pieces. Tab stops count from the start of the line, so cutting the text
  // at a highlight does not move what follows a tab.
  const int x0 = x;
  int pos = start;
  int i = rangeIndex;
  while (pos < end) {
    // The next range that reaches past pos.
    while (i < n && int(ranges[i * 2]) + int(ranges[i * 2 + 1]) <= pos) ++i;
    // With no range left the rest of the span goes out as one plain piece.
    const int from = i < n ? int(ranges[i * 2]) : end;
    if (from > pos) {
      const int stop = std::min(from, end);
      x += dc->TabbedTextOut(x, y, s + pos, stop - pos, 0, nullptr, x0).cx;
      pos = stop;
      continue;
    }
    // A range that runs past the line is drawn up to the line's end only; its remainder comes with
    // the next line.
    const int stop = std::min(int(ranges[i * 2]) + int(ranges[i * 2 + 1]), end);
    const int oldMode = dc->SetBkMode(OPAQUE);
    const COLORREF oldBk = dc->SetBkColor(::GetSysColor(COLOR_HIGHLIGHT));
    // The row's text colour may be the highlight's own (navy on navy).
    const COLORREF oldText = dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    x += dc->TabbedTextOut(x, y, s + pos, stop - pos, 0, nullptr, x0).cx;
    dc->SetTextColor(oldText);
    dc->SetBkColor(oldBk);
    dc->SetBkMode(oldMode);
    pos = stop;
  }
  // A range that ends within this line is passed, while one that goes on stays current. After a
  // line ending at 8, {4, 3} is done but {4, 10} is still needed for the next line.
  rangeIndex = i;
  skipRanges(ranges, end, rangeIndex);
  return x - x0;
}

// Fills two parallel arrays with the start and length of each line after the given start. For
// "ab\r\n  cd" from 2, the line break moves pos to 4, the blanks move it to 6, and the next line
// starts at the c. Without a width table both arrays stay empty.
void layoutText(const CCharWidthTable* widths, const CString& text, int start, int width, CWordArray& starts,
                CWordArray& lengths) {
  starts.RemoveAll();
  lengths.RemoveAll();
  if (!widths) return;
  // Starts and lengths are stored as WORDs, so text beyond 65535 characters gets no lines.
  const int length = std::min(text.GetLength(), 0xFFFF);
  LPCSTR s = text;
  int pos = std::max(start, 0);
  while (pos < length) {
    if (s[pos] == '\r') {
      ++pos;
      if (pos < length && s[pos] == '\n') ++pos;
    }
    while (pos < length && s[pos] == ' ') ++pos;
    if (pos >= length) break;
    // Another line break directly behind goes round the loop again without adding a line, so blank
    // lines in the text take no room.
    if (s[pos] == '\r') continue;
    int pieceWidth = 0;
    int n = widths->breakLine(s + pos, length - pos, width, pieceWidth);
    // A room narrower than one character still moves on.
    if (n <= 0) n = 1;
    starts.Add(WORD(pos));
    lengths.Add(WORD(n));
    pos += n;
  }
}

void releaseRowPainting() {
  releaseTextStyles();
  releaseRowIcons();
}

// --- content rows --------------------------------------------------------------------

void CContentItem::drawStateIcon(CDC* dc, CDC* mem, const CTextStyle* style, int top) const {
  // Centres the 11-pixel cell in the row: with a row height of 16 it starts 2 pixels down. It is
  // drawn at x 0 whatever the row's indent, so the state icons of all rows form one column.
  const int y = top + (style->rowHeight - kStateCell) / 2;
  int cell = -1;
  if (isNew())
    cell = 0;
  else if (isOpened())
    cell = 22;
  else if (isUnread())
    cell = 11;
  // An item without a state clears its cell, so that an icon from an earlier state does not stay
  // on the screen.
  if (cell < 0) {
    dc->FillSolidRect(0, y, kStateCell, kStateCell, ::GetSysColor(COLOR_WINDOW));
    return;
  }
  int origin = 0;
  CBitmap* bitmap = rowIconStrip(kStripState, &origin);
  blit(dc, mem, bitmap, 0, y, kStateCell, kStateCell, origin + cell, 0);
}

COutlineLine* CContentItem::paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line) {
  CDC* dc = view ? view->rowDC() : nullptr;
  if (!dc) return line;
  // Opening comes before the colours and the state icon are chosen, so the row that takes the
  // focus is painted in its new state at once.
  if ((flags & kPaintFocus) && isUnread()) view->openItem(this);
  const CTextStyle* style = rowStyle(this, flags);
  const CCharWidthTable* widths = style->widths(CTextStyle::kFontNormal);
  if (!line) line = new COutlineLine(this);
  // Set for a given line too, which may have been made for another item.
  line->item.assignPtr(this);

  const int top = y;
  const int rightEdge = view->rowAreaWidth() - 1 - 4;
  const CRect rect(x - 2, top, rightEdge, top + style->rowHeight + 2);
  const CString label = getLabel();
  const CString title = getTitle();
  const int blank = widths ? widths->charWidth(' ') : 0;
  const int labelWidth = widths ? textWidth(widths, label) : 0;
  const int titleWidth = widths ? textWidth(widths, title) : 0;
  // The first 19 pixels hold the kind's icon. With x 10, a label of 40 pixels and a blank of 4,
  // the label starts at 29 and the title at 73.
  int textX = x + 19;
  const int labelX = textX;
  if (!label.IsEmpty()) textX += labelWidth + blank;
  const int titleX = textX;
  if (!title.IsEmpty()) textX += titleWidth + blank;

  // Measured and hidden rows skip the output alone; the positions and the line's geometry below
  // are set all the same.
  if (!(flags & kPaintMeasure) && dc->RectVisible(rect)) {
    RowScope scope(view, dc);
    scope.font(style, CTextStyle::kFontNormal);
    // Centres the letters in the box. A row height of 16 gives a box of 18, and with a font height
    // of 12 the baseline lies 15 below the top.
    const int baseline = top + (rect.Height() + (widths ? widths->height() : style->fontHeight)) / 2;
    const COLORREF colour = labelColour(this);
    scope.text(labelX, baseline, label, colour);
    if (!title.IsEmpty()) {
      BOOL hasBrush = FALSE;
      const COLORREF brush = getRowBrush(hasBrush);
      if (hasBrush) dc->FillSolidRect(titleX, rect.top, titleWidth, rect.Height(), brush);
      scope.text(titleX, baseline, title, colour);
    }
    if (!(flags & kPaintPrinting)) drawStateIcon(dc, scope.mem, style, top);
    drawItemIcon(dc, scope.mem, this, view, x, top + style->iconOffset + 1);
    drawRowFrame(dc, rect, flags);
  }

  // Two pixels stay free between a row's frame and the next row; they count in the line's height,
  // so the heights add up without gaps.
  y = rect.bottom + 2;
  line->top = top;
  line->height = y - top;
  // A click anywhere in the row's box is on the row.
  line->right = rect.right;
  return line;
}

// --- posting rows --------------------------------------------------------------------

namespace {

// One chip per attached file, left to right, wrapping to further lines
// before width. While measuring, the chip under the view's click point
// becomes the selected attachment. Returns the bottom of the last chip line,
// tells whether the selected attachment is in this row, and widens right to
// the end of the widest chip line.
int layoutAttachments(CPostItem* item, CRowView* view, RowScope* scope, const CTextStyle* style, int startX,
                      int top, int rowTop, int width, UINT flags, BOOL& selectedHere, int& right) {
  const CCharWidthTable* widths = style->widths(CTextStyle::kFontNormal);
  const int lineHeight = attachmentLineHeight();
  CItem* selected = view->selectedAttachment();
  POINT hit{};
  const BOOL measuring = (flags & kPaintMeasure) != 0;
  // Clicks are looked up only while measuring, so drawing never changes which attachment is
  // selected.
  const BOOL haveHit = measuring && view->rowHitPoint(hit);
  int chipX = startX, lineTop = top;
  BOOL firstOnLine = TRUE;
  selectedHere = FALSE;
  for (int i = 0;; ++i) {
    CItem* file = item->getAttachment(i);
    // getAttachment returns null past the last file, which is what ends the loop.
    if (!file) break;
    const CString fullName = file->getOwnFileName();
    CString name = truncateMiddle(fullName, 64);
    int chipWidth = textWidth(widths, name) + 24;
    // A chip that is not the first on its line moves down whole; only one that has a line to
    // itself gets its name shortened.
    if (!firstOnLine && chipX + chipWidth > width) {
      lineTop += lineHeight;
      chipX = startX;
      firstOnLine = TRUE;
    }
    if (firstOnLine && chipX + chipWidth > width) {
      // Shorten by the characters that overflow (about 6 pixels each), to
      // no fewer than 8; then, as wider letters (a printer's font) may
      // still pass the edge, by one more until the chip fits.
      const int over = (chipX + chipWidth - width + 5) / 6;
      // The division above rounds up: 20 pixels too many are 25 / 6 = 4 characters, so a name of
      // 30 starts out at 26.
      int keep = std::max(8, std::min(64, fullName.GetLength()) - over);
      for (;;) {
        name = truncateMiddle(fullName, keep);
        chipWidth = textWidth(widths, name) + 27;
        if (keep <= 8 || chipX + chipWidth <= width) break;
        --keep;
      }
    }
    const CRect chip(chipX, lineTop, chipX + chipWidth, lineTop + lineHeight);
    if (haveHit) {
      CRect relative = chip;
      // The hit point counts from the row's top, while chips are laid out in view coordinates. In
      // a row at 100, a chip at 120 is tested as if it lay at 20.
      relative.OffsetRect(0, -rowTop);
      if (relative.PtInRect(hit)) {
        view->setSelectedAttachment(file);
        selected = file;
      }
    }
    if (file == selected) selectedHere = TRUE;
    // Without a scope the chips are only laid out, with the same wrapping, so that the row's
    // height and right end come out as when drawn.
    if (scope) {
      const int iconY = lineTop + (lineHeight - kIconHeight) / 2;
      int origin = 0;
      CBitmap* icon = rowIconStrip(kStripFile, &origin);
      blit(scope->dc, scope->mem, icon, chipX + 2, iconY, 15, kIconHeight, origin, 0);
      scope->font(style, CTextStyle::kFontNormal);
      const int baseline = lineTop + (lineHeight + widths->height()) / 2;
      scope->text(chipX + 20, baseline, name, item->getTextColor());
      // The selected chip takes the row's frame; the others get one in the window colour, which
      // removes a frame left from an earlier selection.
      drawRowFrame(scope->dc, chip, file == selected ? flags : kPaintInPlace);
    }
    chipX += chipWidth;
    right = std::max(right, chipX);
    firstOnLine = FALSE;
  }
  // Files the summary counted but whose records have not come take no
  // line: an empty chip line would stand in the list until they do.
  if (firstOnLine) return top;
  return lineTop + lineHeight;
}

}  // namespace

// Lays out label, count, author and as much text as fits on the first line, then the full text and
// the attachment chips below when the row shows them. A given line that is not a CPostLine is not
// used, and a new one is returned in its place. The drawing comes last, once the sizes it depends
// on are known.
COutlineLine* CPostItem::paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* given) {
  CDC* dc = view ? view->rowDC() : nullptr;
  if (!dc) return given;
  if ((flags & kPaintFocus) && isUnread()) view->openItem(this);
  const BOOL printing = (flags & kPaintPrinting) != 0;
  const CTextStyle* style = rowStyle(this, flags);
  const CCharWidthTable* w0 = style->widths(CTextStyle::kFontNormal);
  const CCharWidthTable* w1 = style->widths(CTextStyle::kFontAuthor);
  const CCharWidthTable* wLabel = usesStyleFonts() ? style->widths(CTextStyle::kFontLabel) : w0;

  CPostLine* line = dynamic_cast<CPostLine*>(given);
  const CString text = getText();
  if (!line) {
    line = new CPostLine(this);
    view->findHighlights(text, line->highlights);
  }
  line->item.assignPtr(this);
  const int top = y;
  line->top = top;
  if (!w0 || !w1 || !wLabel) {
    // A style without fonts lays out nothing; the row keeps its place.
    y = top + style->lineHeight;
    line->height = y - top;
    return line;
  }

  // Texts.
  CString label = getSubject();
  if (getKind() == kKindDocument) label = truncateMiddle(label, 64);
  CString count;
  WORD n = 0, n2 = 0;
  // The reply or item count shows only if both counts can be had, but its number is the first one.
  if (getChildCount(n) && getChildCount2(n2)) count = getKind() == kKindDocument ? itemCountText(n) : replyCountText(n);
  CString author;
  if (CUser* user = getAuthor()) author = user->displayName(0);
  authorText(author);

  // Widths and positions.
  const int width = view->rowAreaWidth();
  const int labelX = x + 19;
  const int countWidth = count.IsEmpty() ? 0 : textWidth(wLabel, count) + wLabel->charWidth(' ');
  int labelWidth = textWidth(wLabel, label) + wLabel->charWidth(' ');
  const int authorWidth = textWidth(w1, author);
  int authorX = labelX + labelWidth + countWidth;
  int textX = authorX + authorWidth;
  // Cleared first because only measureExtra sets it again, and an item without an extra column
  // must not keep a rectangle from an earlier pass.
  line->fileFlags &= ~CPostLine::kFileRectValid;
  const int extraWidth = measureExtra(view, line, width);
  // What is left for the first line of text. The 15 leave space for the marker (a gap of 3 and a
  // width of 7) and 5 pixels of margin.
  int room = width - extraWidth - textX - 15;
  int firstLength = 0, firstWidth = 0;
  if (room <= 0 && getKind() == kKindDocument) {
    // A document gives up one label character for each 8 pixels missing, down to 8 characters:
    // with room at -40 a label of 30 is cut to 25. Positions are then worked out again. If room is
    // still not positive, the first line gets no text.
    label = truncateMiddle(label, std::max(8, label.GetLength() + room / 8));
    labelWidth = textWidth(wLabel, label) + wLabel->charWidth(' ');
    authorX = labelX + labelWidth + countWidth;
    textX = authorX + authorWidth;
    room = width - extraWidth - textX - 15;
  }
  if (room > 0) firstLength = w0->breakLine(text, text.GetLength(), room, firstWidth);

  // The first line, the marker, and the full text below when it shows.
  const int baseline = top + style->rowHeight - style->textOffset;
  // The marker tells that there is more than the first line shows: content not here yet, text that
  // did not fit, or files.
  const BOOL marker = !hasContent() || firstLength < text.GetLength() || hasAttachments();
  line->marker = marker ? CPoint(textX + firstWidth + 3, baseline) : CPoint(CPostLine::kNoMarker, 0);
  const CItemFilter* filter = view->fullTextFilter();
  // A row opens to its full text when printed or when the view's full-text filter matches it.
  const BOOL fullText = printing || (filter && filter->matches(this));
  int bottom = top + style->rowHeight + 2;
  int rightEnd = textX + firstWidth + (marker ? 10 : 0);
  const int fullX = x + 19;
  const int fontHeight = w0->height();
  if (fullText) {
    const int fullWidth = (width - 5) - fullX;
    // The wrapped lines are kept in the line and made again only when the width or the text's
    // length changes.
    if (line->fullTextWidth != fullWidth || line->fullTextLength != text.GetLength()) {
      // A negative length means no full text was laid out before; the highlights found when the
      // line was made then still hold and are not looked up again.
      if (line->fullTextLength >= 0 && line->fullTextLength != text.GetLength()) {
        line->highlights.SetSize(0);
        view->findHighlights(text, line->highlights);
      }
      // Starts where the first line stopped, so no character appears twice.
      layoutText(w0, text, firstLength, fullWidth, line->lineStarts, line->lineLengths);
      line->fullTextWidth = fullWidth;
      line->fullTextLength = text.GetLength();
    }
    // With top 100, a row height of 16 and a text offset of 3, the baseline is 113; three lines of
    // 12 reach 149, past the one-line bottom of 118.
    bottom = std::max(bottom, baseline + int(line->lineStarts.GetSize()) * fontHeight);
    if (line->lineStarts.GetSize() > 0) rightEnd = std::max(rightEnd, width - 5);
  }
  line->authorRect = author.IsEmpty() ? CRect() : CRect(authorX, top, authorX + authorWidth, top + style->rowHeight + 2);

  const CRect firstRect(x - 2, top, width - 1, top + style->rowHeight + 2);
  // A row whose first line lies above the page (a tall row printed on from
  // the page before) still draws the rest of its text.
  const CRect rowRect(firstRect.left, top, firstRect.right, std::max(bottom, int(firstRect.bottom)));
  // The attachments are part of the full text: a collapsed row keeps to
  // its one line, whether or not its files are known yet.
  const BOOL chips = fullText && hasAttachments();
  // The chips lie below rowRect, whose bottom does not count them yet, so a row with chips is
  // drawn even when rowRect is out of sight.
  const BOOL draw = !(flags & kPaintMeasure) && (dc->RectVisible(rowRect) || chips);
  BOOL attachmentSelected = FALSE;
  // The row's box stands right of all it draws (the chips' lines too, so
  // that a click on any chip finds the row), inside the list's margin.
  const int frameEdge = width - 5;
  // Four pixels short of the frame, the same four rowRight adds. At width 300 a chip may end at
  // 291, and the box then ends at 295.
  const int chipEdge = frameEdge - 4;
  // Reads rightEnd when called, not here, so it must be called after layoutAttachments has widened
  // it. A row with an extra column takes the whole width.
  const auto rowRight = [&] { return extraWidth > 0 ? width - 1 : std::min(rightEnd + 4, frameEdge); };
  if (!draw) {
    if (chips)
      bottom = layoutAttachments(this, view, nullptr, style, textX + 17, bottom, top, chipEdge, flags,
                                 attachmentSelected, rightEnd);
  } else {
    RowScope scope(view, dc);
    COLORREF colour;
    if (!getLabelColour(colour)) colour = labelColour(this);
    BOOL hasBrush = FALSE;
    const COLORREF brush = getRowBrush(hasBrush);
    if (hasBrush) dc->FillSolidRect(labelX, top, labelWidth, style->rowHeight + 2, brush);
    scope.font(style, usesStyleFonts() ? CTextStyle::kFontLabel : CTextStyle::kFontNormal);
    scope.text(labelX, baseline, label, colour);
    scope.text(labelX + labelWidth, baseline, count, colour);
    scope.font(style, CTextStyle::kFontAuthor);
    scope.text(authorX, baseline, author, rowColours().name);
    scope.font(style, CTextStyle::kFontNormal);
    dc->SetTextColor(getTextColor());
    // One index runs through the first line and the full-text lines, which are drawn in text
    // order.
    int range = 0;
    drawHighlightedText(dc, textX, baseline, text, 0, firstLength, line->highlights, range);
    if (marker) {
      int origin = 0;
      CBitmap* bitmap = summaryMarker(fullText, &origin);
      blit(dc, scope.mem, bitmap, line->marker.x, baseline - 10, kMarkerWidth, kMarkerHeight, origin, 0);
    }
    if (fullText) {
      for (int i = 0; i < line->lineStarts.GetSize(); ++i) {
        const int lineBase = baseline + (i + 1) * fontHeight;
        const int start = line->lineStarts[i], length = line->lineLengths[i];
        // A line outside the clip area is not drawn, but its ranges are still used up; otherwise
        // the next visible line would start from stale ones.
        if (dc->RectVisible(CRect(fullX, lineBase - fontHeight, width - 5, lineBase)))
          drawHighlightedText(dc, fullX, lineBase, text, start, length, line->highlights, range);
        else
          skipRanges(line->highlights, start + length, range);
      }
    }
    if (chips)
      bottom = layoutAttachments(this, view, &scope, style, textX + 17, bottom, top, chipEdge, flags,
                                 attachmentSelected, rightEnd);

    // Built after the chips, so it covers them, unlike the outer rowRect used for the visibility
    // test. The frame and the thread lines of paintExtra need this final bottom.
    const CRect rowRect(x - 2, top, rowRight(), bottom);
    if (!printing) drawStateIcon(dc, scope.mem, style, top);
    drawItemIcon(dc, scope.mem, this, view, x, top + style->iconOffset + 1);
    // When a chip carries the frame, the row's own is painted over in the window colour, so only
    // one of the two is marked.
    drawRowFrame(dc, rowRect, attachmentSelected ? kPaintInPlace : flags);
    if (extraWidth > 0) paintExtraColumn(view, line, width - 1 - extraWidth, rowRect, flags);
    paintExtra(view, line, x, rowRect, flags);
  }

  y = bottom + 2;
  line->height = y - top;
  line->right = rowRight();
  return line;
}

namespace {
// Gives -1 for a line that is not a posting line, which the height methods treat as having no full
// text laid out.
int fullTextWidthOf(COutlineLine* line) {
  auto* post = dynamic_cast<CPostLine*>(line);
  return post ? post->fullTextWidth : -1;
}
}  // namespace

// Returns the next step down a tall row, where d + h is the part still to come. With a row height
// of 16 and an icon offset of 2, the step from d 0 is 18. For h 50 it returns 18, but for h 21
// only 3 pixels would remain, so it returns all 21.
int CPostItem::rowHeight(int d, int h, COutlineLine* line) {
  const CTextStyle* style = getTextStyle();
  if (h == style->lineHeight) return style->lineHeight;
  int step;
  if (d == 0)
    step = style->rowHeight + style->iconOffset;
  else if (hasAttachments() && fullTextWidthOf(line) <= 0)
    step = attachmentLineHeight();
  else
    step = style->rowHeight;
  return d + h - step <= 4 ? d + h : step;
}

// The counterpart going back up: when -d equals the first step of rowHeight, that step is
// returned. At the row's end (h equal to -d) it is 4 longer than a usual step, the most rowHeight
// adds to its last one.
int CPostItem::minRowHeight(int d, int h, COutlineLine* line) {
  const CTextStyle* style = getTextStyle();
  if (h <= style->lineHeight) return style->lineHeight;
  if (h == -d) return hasAttachments() ? attachmentLineHeight() + 4 : style->rowHeight + 4;
  if (-d == style->rowHeight + style->iconOffset) return style->rowHeight + style->iconOffset;
  if (hasAttachments() && fullTextWidthOf(line) < 0) return attachmentLineHeight();
  return style->rowHeight;
}

// Draws the grey lines that join replies, through the middle of the 14-pixel icon. The upper one
// runs only from a reply that answers another reply; the lower one goes 2 pixels past the box,
// over the gap between rows, to meet the next row.
void CReplyItem::paintExtra(CRowView* view, COutlineLine* line, int x, const RECT& rect, UINT flags) {
  COutlineSource* source = view->rowSource();
  CDC* dc = view->rowDC();
  if (!source || !dc) return;
  const CTextStyle* style = rowStyle(this, flags);
  const int cx = x + 7;
  CPen pen(PS_SOLID, 0, RGB(128, 128, 128));
  CPen* old = dc->SelectObject(&pen);
  CItem* parent = getParent();
  if (!(flags & kPaintPrint) && isNode(parent) && parent->getKind() == kKindReply && !hasNeighbour(source, this))
    drawLine(dc, cx, rect.top, cx, rect.top + style->iconOffset + 2);
  if (!(flags & (kPaintCollapsed | kPaintPrintSelected)) && source->hasChildren(this))
    drawLine(dc, cx, rect.top + style->iconOffset + 12, cx, rect.bottom + 2);
  dc->SelectObject(old);
}

// --- the document column -------------------------------------------------------------

namespace {
CString versionFormat() { return itemString(23, "version %u"); }

// The table's text takes one number; anything else in it is shown as is.
CString versionText(unsigned number) {
  CString format = versionFormat();
  // The number is put in by hand rather than by passing the table's text to Format, so a stray
  // percent sign does no harm: "v%u of 100%" with 3 becomes "v3 of 100%".
  const int at = format.Find("%u");
  if (at < 0) return format;
  CString n;
  n.Format("%u", number);
  return format.Left(at) + n + format.Mid(at + 2);
}
}  // namespace

// Returns the column's width, or 0 for no column when the style has no widths. paintRow must have
// set the line's top before this call, as the rectangle is built from it.
int CDocumentItem::measureExtra(CRowView* view, COutlineLine* line, int width) {
  const CTextStyle* style = getTextStyle();
  const CCharWidthTable* widths = style->widths(CTextStyle::kFontNormal);
  if (!widths) return 0;
  // The format's own width: near enough for any version number, and the
  // same for every row.
  static int versionWidth = -1;
  static const CCharWidthTable* measuredWith = nullptr;
  // The cached width is shared by all documents and measured anew when the width table is another
  // one.
  if (versionWidth < 0 || measuredWith != widths) {
    versionWidth = textWidth(widths, versionFormat());
    measuredWith = widths;
  }
  // Matches paintExtraColumn: 18 pixels before the text and 8 after it. A format 60 wide gives 86,
  // and a lock holder's name of 40 adds 66, making 152. A locked document must have a lock holder,
  // as it is used untested.
  int column = versionWidth + 26;
  if (isLocked()) column += textWidth(widths, lockHolder()->displayName(0)) + 26;
  if (auto* post = dynamic_cast<CPostLine*>(line)) {
    post->fileRect = CRect(width - 1 - column, post->top, width - 1, post->top + style->rowHeight + 2);
    post->fileFlags |= CPostLine::kFileRectValid;
  }
  return column;
}

void CDocumentItem::paintExtraColumn(CRowView* view, COutlineLine* line, int x, const RECT& rect, UINT flags) {
  CDC* dc = view->rowDC();
  if (!dc) return;
  RowScope scope(view, dc);
  const CTextStyle* style = rowStyle(this, flags);
  const CCharWidthTable* widths = style->widths(CTextStyle::kFontNormal);
  const int top = rect.top;
  const int iconY = top + style->iconOffset + 1;
  int origin = 0;
  CBitmap* icon = rowIconStrip(kStripDocument, &origin);
  blit(dc, scope.mem, icon, x, iconY, 15, kIconHeight, origin, 0);
  scope.font(style, CTextStyle::kFontNormal);
  const int baseline = top + style->rowHeight - style->textOffset;
  const CString version = versionText(this->version);
  scope.text(x + 18, baseline, version, getTextColor());
  if (isLocked() && widths) {
    // Placed after the version as it is really written, so the lock moves with the number of
    // digits.
    const int lockX = x + 18 + textWidth(widths, version) + 8;
    int lockOrigin = 0;
    CBitmap* lock = lockIcon(&lockOrigin);
    blit(dc, scope.mem, lock, lockX, iconY, 14, kIconHeight, lockOrigin, 0);
    scope.text(lockX + 18, baseline, lockHolder()->displayName(0), rowColours().name);
  }
  if (auto* post = dynamic_cast<CPostLine*>(line)) {
    // A click taken by the file rectangle gives it the row's frame; otherwise it is touched only
    // to wipe an old frame in place.
    if (post->fileFlags & CPostLine::kFileClickTaken)
      drawRowFrame(dc, post->fileRect, flags);
    else if (flags & kPaintInPlace)
      drawRowFrame(dc, post->fileRect, kPaintInPlace);
  }
}

// --- hit rows --------------------------------------------------------------------------

namespace {
// Text on one line from x, cut off at right.
void clippedText(CDC* dc, int x, int top, int baseline, int right, const CString& s, COLORREF colour) {
  // A column squeezed to nothing draws nothing; text that is too long is cut at right instead of
  // running into the next column.
  if (s.IsEmpty() || right <= x) return;
  dc->SetTextColor(colour);
  const CRect clip(x, top, right, baseline + 1);
  dc->ExtTextOut(x, baseline, ETO_CLIPPED, clip, s, nullptr);
}
}  // namespace

// Paints a search hit in three columns. Read state, section path and leading text come from the
// hit; title, author, date and kind icon come from the item found, or from the hit itself when
// there is none.
COutlineLine* paintHitRow(CItemLink* hit, CItem* found, CRowView* view, int x, int& y, UINT flags,
                          COutlineLine* given) {
  CDC* dc = view ? view->rowDC() : nullptr;
  if (!hit || !dc) return given;
  if (!found) found = hit;
  if ((flags & kPaintFocus) && hit->isUnread()) view->openItem(hit);
  const CTextStyle* style = rowStyle(hit, flags);
  const CCharWidthTable* widths = style->widths(CTextStyle::kFontNormal);
  auto* line = dynamic_cast<CAuthorLine*>(given);
  if (!line) line = new CAuthorLine(hit);
  line->item.assignPtr(hit);

  const int top = y;
  const int width = view->rowAreaWidth();
  const int usable = width - 5;
  const CRect rect(x - 2, top, width - 1, top + style->rowHeight + 2);
  const int baseline = top + style->rowHeight - style->textOffset;
  const int edge1 = view->columnEdge(1), edge2 = view->columnEdge(2);
  // Columns end 8 pixels before the next one begins and never pass the list's margin: with an edge
  // at 300 and 495 usable, the first ends at 292.
  const int column1End = std::min(edge1 - 8, usable);
  const BOOL draw = !(flags & kPaintMeasure) && dc->RectVisible(rect);

  // Made only for drawing, so a measuring pass leaves the device context untouched.
  std::unique_ptr<RowScope> scope;
  if (draw) {
    scope = std::make_unique<RowScope>(view, dc);
    scope->font(style, CTextStyle::kFontNormal);
  }
  int left = x + 19;
  const CString second = hit->text2;
  if (!second.IsEmpty() && widths) {
    if (draw) clippedText(dc, left, top, baseline, column1End, second, rowColours().normal);
    // Moves on while measuring too, because the author's click rectangle below depends on it.
    left += textWidth(widths, second) + widths->charWidth(' ');
  }
  line->authorRect = CRect();
  if (CUser* author = found->getAuthor(); author && widths) {
    const CString name = author->displayName(0) + ":";
    const int nameWidth = textWidth(widths, name);
    // Cut at the column's end like the name itself, so a click beyond the visible part does not
    // hit the author.
    line->authorRect = CRect(left, top, std::min(left + nameWidth, column1End), baseline);
    if (draw) clippedText(dc, left, top, baseline, column1End, name, rowColours().name);
    left += nameWidth + widths->charWidth('x');
  }
  if (draw) {
    const BOOL fresh = hit->hasState(kStateUnread | kStateOpened);
    clippedText(dc, left, top, baseline, column1End, found->getTitle(),
                fresh ? rowColours().newLabel : rowColours().normal);

    // The section path loses whole names from the left until it fits.
    const int column2 = edge1, column2End = std::min(edge2 - 8, usable);
    CString path = hit->text1;
    while (widths && textWidth(widths, path) > column2End - column2) {
      const int colon = path.Find(':');
      if (colon < 0) break;
      // "A:B:C" becomes "B:C" and then "C"; the last name has no colon, so it stays and is cut at
      // the column's edge if still too wide.
      path = path.Mid(colon + 1);
    }
    clippedText(dc, column2, top, baseline, column2End, path, rowColours().normal);
    // An item whose posted time is not set leaves the date column empty.
    if (found->getPostedTime().GetTime() > kUnsetTime)
      clippedText(dc, edge2, top, baseline, usable, formatDateOrTime(found->getPostedTime(), kDateText2),
                  rowColours().normal);

    if (!(flags & kPaintPrinting)) hit->drawStateIcon(dc, scope->mem, style, top);
    drawItemIcon(dc, scope->mem, found, view, x, top + style->iconOffset + 1);
    drawRowFrame(dc, rect, flags);
  }

  y = rect.bottom + 2;
  line->top = top;
  line->height = y - top;
  line->right = width - 1;
  return line;
}
