/*
 * Measures and draws the pieces of a laid-out page and stores the finished lines. measure gets the
 * right limit and answers complete, doesNotFit or, for text, the offset where the element's next
 * piece starts; draw relies on the sizes measure left in the item. Measuring must follow document
 * order, because text and style items leave their font in htmlview::currentFont and a picture
 * after them is aligned by it. LayoutLines places each line with its item references in an arena
 * and can go back to an earlier point, so that only the tail is laid out again.
 */
#include "webdoc/layoutitem.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/base/kernel.h"
#include "shell/dib.h"
#include "shell/winhelpers.h"
#include "webdoc/htmlfonttable.h"
#include "webdoc/htmlview.h"
#include "webdoc/image.h"
#include "webdoc/imageloader.h"

namespace htmlview {
// Null until a text or style item has been measured; ImageItem then reckons with a font height of
// 0.
HtmlFontEntry* currentFont = nullptr;
int tabUnit = 8;
}  // namespace htmlview

namespace {

HtmlFontEntry& fontOf(const DocElement* element, bool forDrawing) {
  const TextStyle* style = element->getStyle();
  // An element without a style gets the default TextStyle.
  TextStyle s = style ? *style : TextStyle{};
  // Links are drawn underlined.
  if (forDrawing && element->anchor()) s.flags |= TextStyle::underline;
  return currentFontTable->fontFor(s);
}

// Selecting the font the context already holds changes nothing; most pieces
// of a page follow one in the same font, so the lookups are skipped.
void useFont(CDC* dc, HtmlFontEntry& font) {
  if (::GetCurrentObject(dc->m_hDC, OBJ_FONT) != font.font.m_hObject) dc->SelectObject(&font.font);
}

// The width of the first word of text with its leading blanks and one
// blank after it, and its length.
int firstWord(HDC dc, const char* text, int* width) {
  const char* end = text;
  while (*end == ' ') ++end;
  while (*end && *end != ' ') ++end;
  if (*end == ' ') ++end;
  SIZE size{};
  GetTextExtentPoint32A(dc, text, int(end - text), &size);
  *width = size.cx;
  return int(end - text);
}

}  // namespace

LayoutItem::LayoutItem(DocElement* element, int start, int x) : x(x), start(start), element(element) {
  const int tabColumn = element ? element->tabColumn() : 0;
  if (tabColumn > 0) {
    // A page may name any column: one far past every window stops where
    // the sums of positions and widths still hold.
    constexpr long long farthest = 1 << 24;
    // With a tabUnit of 8, column 3 gives 24: an x of 10 moves to 24, an x of 30 stays, as a tab
    // never moves left. Column 2000000000 would overflow an int, so the product is taken in long
    // long and cut to 16777216.
    const int column = (int)std::min<long long>((long long)tabColumn * htmlview::tabUnit, farthest);
    if (x < column) this->x = column;
  }
}

int LayoutItem::measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) {
  const char* all = element->getText();
  if (!all) return complete;
  const char* text = all + start;
  HtmlFontEntry& font = fontOf(element, false);
  htmlview::currentFont = &font;
  useFont(dc, font);
  height = font.widths.height();
  int used = 0;
  int fitting = countFittingWords(dc->m_hDC, text, rightLimit - x, &used);
  if (fitting == 0) {
    if (!force) return doesNotFit;
    // A word wider than the whole line stands alone on it and runs past the
    // margin; the words after it wrap as usual, so none is pushed out of
    // sight of a window that cannot scroll sideways.
    fitting = firstWord(dc->m_hDC, text, &used);
  }
  length = fitting;
  width = used;
  // The blank at a break belongs to this piece, so the next one starts on a word. If "one" of "one
  // two" fits with 3 characters, length becomes 4 and the next piece starts at "two".
  if (text[length] == ' ') ++length;
  if (text[length] == '\0') return complete;
  return start + length;
}

void LayoutItem::draw(CDC* dc, HTMLView* view, int top) {
  const char* all = element->getText();
  if (!all || length <= 0) return;
  const char* text = all + start;
  HtmlFontEntry& font = fontOf(element, true);
  useFont(dc, font);
  COLORREF old = 0;
  if (element->anchor()) old = dc->SetTextColor(currentFontTable->linkColour());
  if (view && view->highlights(this)) {
    int a = view->foundStart() - start, n = view->foundLength();
    if (a < 0) a = 0;
    if (a > length) a = length;
    // A match running past the piece is cut at its end: in a piece of 6 characters, a match at 2
    // of length 5 keeps 4.
    if (a + n > length) n = length - a;
    SIZE before{}, match{};
    // The piece is drawn as three runs, before, in and after the match, and these two widths place
    // the second and the third.
    GetTextExtentPoint32A(dc->m_hDC, text, a, &before);
    GetTextExtentPoint32A(dc->m_hDC, text + a, n, &match);
    ::TabbedTextOut(dc->m_hDC, x, top, text, a, 0, nullptr, x);
    CRect r(x + before.cx, top, x + before.cx + match.cx, top + height);
    dc->FillSolidRect(&r, GetSysColor(COLOR_HIGHLIGHT));
    COLORREF was = dc->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    ::TabbedTextOut(dc->m_hDC, x + before.cx, top, text + a, n, 0, nullptr, x);
    dc->SetTextColor(was);
    ::TabbedTextOut(dc->m_hDC, x + before.cx + match.cx, top, text + a + n, length - a - n, 0, nullptr, x);
  } else {
    ::TabbedTextOut(dc->m_hDC, x, top, text, length, 0, nullptr, x);
  }
  if (element->anchor()) dc->SetTextColor(old);
}

int ImageItem::measure(CDC* dc, HTMLView* v, int rightLimit, BOOL force) {
  auto* image = static_cast<Image*>(element);
  SIZE size = image->getSize();
  // A picture whose size is not known yet takes the room of a built-in icon.
  if (size.cx <= 0 && size.cy <= 0) size = SIZE{19, 15};
  if (x + size.cx > rightLimit && !force) return doesNotFit;
  // Two pixels of space follow the picture, and a linked one gets two more for its frame.
  width = size.cx + 2 + (element->anchor() ? 2 : 0);
  // rise is the part of the picture above the text's top, height the rest. For a picture 100 high
  // and a font of 16, top gives 0 and 100, middle 42 and 58, bottom 84 and 16. A picture lower
  // than the font would give a negative rise, which is set to 0. The font's logical height can be
  // negative in GDI, hence abs.
  int f = htmlview::currentFont ? std::abs((int)htmlview::currentFont->logicalHeight) : 0;
  switch (image->alignment) {
    case Image::alignTop: rise = 0; break;
    case Image::alignMiddle: rise = size.cy / 2 - f / 2; break;
    default: rise = size.cy - f; break;
  }
  if (rise < 0) rise = 0;
  height = size.cy - rise;
  return complete;
}

void ImageItem::draw(CDC* dc, HTMLView* v, int top) {
  auto* image = static_cast<Image*>(element);
  auto* loader = dynamic_cast<ImageLoader*>(image->resource);
  if (!loader) {
    // Icons are numbered from 1 and lie side by side, 16 pixels each, so icon 9 starts at 128.
    // Icon 0 means that there is nothing to show yet.
    if (image->icon >= 1) {
      CBitmap strip;
      if (strip.LoadBitmap(v && v->isPrinting() ? 139u : 135u)) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* old = memory.SelectObject(&strip);
        ::BitBlt(dc->m_hDC, x, top, 16, 15, memory.m_hDC, (image->icon - 1) * 16, 0, SRCCOPY);
        memory.SelectObject(old);
      }
    }
    return;
  }
  SIZE size = loader->size();
  if (v && v->isPrinting()) {
    CRect dest(x, top, x + size.cx, top + size.cy);
    CRect clip;
    dc->GetClipBox(&clip);
    CRect both;
    // A picture outside the clip box is not sent to the printer. An empty clip box is not taken as
    // a miss, and the picture is still printed.
    if (!both.IntersectRect(&dest, &clip) && !clip.IsRectEmpty()) return;
    // The printer gets the rows themselves, stretched by the printer's mapping.
    const BYTE* block = static_cast<const BYTE*>(GlobalLock(loader->handle()));
    if (!block) return;
    DibView dib(block, GlobalSize(loader->handle()));
    // The block is checked against its real size before its rows are used, and it is unlocked
    // either way.
    if (dib.valid())
      ::StretchDIBits(dc->m_hDC, x, top, size.cx, size.cy, 0, 0, size.cx, size.cy, dib.bitsPointer(),
                      reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS, SRCCOPY);
    GlobalUnlock(loader->handle());
    return;
  }
  if (element->anchor()) {
    static CPen linkPen(PS_SOLID, 2, currentFontTable->linkColour());
    CPen* oldPen = dc->SelectObject(&linkPen);
    // The hollow brush leaves the inside unpainted, so that only the frame appears where rows are
    // not decoded yet.
    CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    dc->Rectangle(x - 1, top - 1, x + size.cx + 2, top + size.cy + 2);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
  }
  // This must run before converted is read, since it adds the pending rows to it.
  BOOL selected = loader->prepareForScreen(dc);
  const RECT& r = loader->converted;
  if (isRectEmpty(r) || !loader->screenBitmap()) return;
  // With no rows pending, prepareForScreen selects nothing, but this paint's context still needs
  // the palette before the copy.
  if (!selected && loader->palette()) {
    dc->SelectPalette(loader->palette(), ImageLoader::firstPaletteRealised ? TRUE : FALSE);
    ImageLoader::firstPaletteRealised = true;
    dc->RealizePalette();
  }
  CDC memory;
  memory.CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(memory.m_hDC, loader->screenBitmap());
  ::BitBlt(dc->m_hDC, x + r.left, top + r.top, r.right - r.left, r.bottom - r.top, memory.m_hDC, r.left, r.top, SRCCOPY);
  ::SelectObject(memory.m_hDC, old);
}

int StyleItem::measure(CDC* dc, HTMLView*, int, BOOL) {
  HtmlFontEntry& font = fontOf(element, false);
  // A style takes no room on the line; its effect is the font it leaves for the items measured
  // after it.
  htmlview::currentFont = &font;
  useFont(dc, font);
  return complete;
}

void StyleItem::draw(CDC* dc, HTMLView*, int) { useFont(dc, fontOf(element, false)); }

int RuleItem::measure(CDC*, HTMLView*, int rightLimit, BOOL) {
  // draw starts at 8, so the rule ends at the limit: for 600 the width is 592 and the line runs
  // from 8 to 600.
  width = rightLimit - 8;
  height = 40;
  return complete;
}

void RuleItem::draw(CDC* dc, HTMLView*, int top) {
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen white(PS_SOLID, 1, RGB(255, 255, 255));
  CPen* old = dc->SelectObject(&black);
  // The black line with a white one right below it looks engraved, halfway down the 40 pixels.
  dc->MoveTo(8, top + 20);
  dc->LineTo(8 + width, top + 20);
  dc->SelectObject(&white);
  dc->MoveTo(8, top + 21);
  dc->LineTo(8 + width, top + 21);
  dc->SelectObject(old);
}

int ListNumberItem::measure(CDC*, HTMLView*, int, BOOL) {
  // The number stands 24 pixels left of x, in the margin, and so takes no width from the text.
  width = 0;
  height = currentFontTable->fontFor(TextStyle{TextStyle::body, TextStyle::bold}).widths.height();
  return complete;
}

void ListNumberItem::draw(CDC* dc, HTMLView*, int top) {
  // Made when drawn: only the lines in sight need it.
  char text[24];
  // The longest int has 11 characters with its sign, so 13 bytes hold it with the dot and the end
  // mark.
  int n = snprintf(text, sizeof text, "%d.", static_cast<ListNumber*>(element)->number);
  CFont* old = dc->SelectObject(&currentFontTable->fontFor(TextStyle{TextStyle::body, TextStyle::bold}).font);
  ::TextOutA(dc->m_hDC, x - 24, top, text, n);
  dc->SelectObject(old);
}

int ListBulletItem::measure(CDC*, HTMLView*, int, BOOL) {
  width = 0;
  CBitmap bullet;
  BITMAP info{};
  if (bullet.LoadBitmap(138u) && bullet.GetBitmap(&info)) {
    height = info.bmHeight;
    bulletWidth = info.bmWidth;
  } else {
    height = 7;
  }
  return complete;
}

void ListBulletItem::draw(CDC* dc, HTMLView* v, int top) {
  CBitmap bullet;
  bool printing = v && v->isPrinting();
  // For printing, the bullet comes from the icon strip, at 144, just behind nine icons of 16
  // pixels. Its size is still the one measured from the screen bitmap.
  if (!bullet.LoadBitmap(printing ? 139u : 138u)) return;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&bullet);
  ::BitBlt(dc->m_hDC, x - 24, top + 2, bulletWidth, height, memory.m_hDC, printing ? 144 : 0, 0, SRCCOPY);
  memory.SelectObject(old);
}

LayoutLines::~LayoutLines() {
  // Items in the store need no destructor; adopted ones go with owned_.
}

LayoutItem* LayoutLines::adopt(std::unique_ptr<LayoutItem> item) {
  owned_.push_back(std::move(item));
  // The pointer stays good when owned_ grows, as only the unique_ptrs move; it ends when rewind
  // drops the item.
  return owned_.back().get();
}

void LayoutLines::addLine(int height, int rise, const std::vector<LayoutItem*>& items) {
  // The references follow the line in the same block. The assertion makes sure that they are
  // aligned there and that items is the last member, so that the list ends exactly where they
  // begin.
  static_assert(sizeof(LayoutLine) % alignof(LayoutItemRef) == 0 && offsetof(LayoutLine, items) + sizeof(LayoutItemList) == sizeof(LayoutLine));
  void* block = arena_.allocate(sizeof(LayoutLine) + sizeof(LayoutItemRef) * items.size());
  auto* line = new (block) LayoutLine;
  line->height = height;
  line->rise = rise;
  auto* refs = reinterpret_cast<LayoutItemRef*>(line + 1);
  for (size_t i = 0; i < items.size(); ++i) new (refs + i) LayoutItemRef(items[i]);
  line->items.count_ = (uint32_t)items.size();
  lines_.push_back(line);
  extent_ += line->extent();
}

// A point holds counts, not copies, so it is stale once a rewind has gone back before it.
LayoutLines::Resume LayoutLines::resumePoint() const {
  Resume point;
  point.line = lines_.size();
  point.extent = extent_;
  point.mark = arena_.mark();
  point.owned = owned_.size();
  return point;
}

void LayoutLines::rewind(const Resume& point) {
  // The pictures of the document lines laid out again are placed again.
  while (!pictures_.empty() && pictures_.back().from.line >= point.line) pictures_.pop_back();
  // The line pointers go before the arena takes back the memory they point to.
  lines_.resize(std::min(point.line, lines_.size()));
  extent_ = point.extent;
  while (owned_.size() > point.owned) owned_.pop_back();
  arena_.rewind(point.mark);
}
