// Rows painted for real into a memory bitmap: the text styles' metrics,
// wrapping, the layout a line object keeps (author, summary marker, file
// part) and its hit tests, row heights, and a picture of one row of every
// kind checked for text and icons where they belong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/home.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/itemlink.h"
#include "items/itemtexts.h"
#include "items/outlinesource.h"
#include "items/replyitem.h"
#include "items/rowicons.h"
#include "items/rowpaint.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "items/username.h"
#include "items/nodefactory.h"
#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "shell/inifile.h"
#include "shell/uiresources.h"
#include "tests/items/records.h"

namespace {

// Size of the memory bitmap. Expected right edges are derived from kWidth, for example kWidth - 1
// - 4 = 795 for a section row, and the picture of every row kind has to stay above kHeight, which
// that test asserts.
constexpr int kWidth = 800, kHeight = 560;

// What a row asks of its window, answered from plain fields. A test sets the fields before it
// paints and reads selected and opened back afterwards, since painting can change both.
class TestView : public CRowView {
 public:
  CDC* dc = nullptr;
  int width = kWidth;
  const CItemFilter* filter = nullptr;
  COutlineSource* source = nullptr;
  CItem* selected = nullptr;
  bool hasHit = false;
  POINT hit{};
  CString highlight;  // every occurrence is highlighted
  int opened = 0;

  CDC* rowDC() override { return dc; }
  int rowAreaWidth() override { return width; }
  COutlineSource* rowSource() override { return source; }
  const CItemFilter* fullTextFilter() override { return filter; }
  CItem* selectedAttachment() override { return selected; }
  void setSelectedAttachment(CItem* file) override { selected = file; }
  // The point is written even when there is no hit; only the return value tells the row whether to
  // use it. A test has to set hasHit back to false, or the next paint handles the same click
  // again.
  BOOL rowHitPoint(POINT& p) override {
    p = hit;
    return hasHit;
  }
  // Appends pairs of start and length, so two matches add four entries. The search goes on one
  // character after each match, so overlapping matches are reported too: "aa" in "aaa" gives
  // starts 0 and 1. Matching is case-sensitive, and an empty highlight adds nothing.
  void findHighlights(const CString& text, CWordArray& ranges) override {
    if (highlight.IsEmpty()) return;
    for (int at = text.Find(highlight); at >= 0; at = text.Find(highlight, at + 1)) {
      ranges.Add(WORD(at));
      ranges.Add(WORD(highlight.GetLength()));
    }
  }
  // Counts the call and then lets the base class do the real opening, so that the item's state
  // changes as it would in use and the repainted state cell can be checked.
  void openItem(CItem* item) override {
    ++opened;
    CRowView::openItem(item);
  }
};

// Reads the font stored under the name, falling back to MS Sans Serif at the given size in normal
// weight. The stored key is the name with "Font" added: "Ref" reads the entry "RefFont".
LOGFONT fontPreference(LPCSTR name, int points) {
  LOGFONT lf;
  readFontPreference(lf, name, "MS Sans Serif", points, FW_NORMAL);
  return lf;
}

// Gives each test a blank colour bitmap selected into a memory DC, a view that paints into it, and
// freshly built text styles. The styles are shared by all row painting rather than owned by the
// fixture, so they are built before each test and released after it.
class RowPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CDC screen;
    // The bitmap is made compatible with the screen, because a new memory DC holds a one-colour
    // bitmap and anything compatible with it would lose the colours. The screen DC is detached
    // again before it is released, so that the CDC destructor does not try to delete it.
    screen.Attach(::GetDC(nullptr));
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, kWidth, kHeight));
    ::ReleaseDC(nullptr, screen.Detach());
    // The previous bitmap is kept because ours can be deleted, or handed to other code, only after
    // it has been selected out of the DC again.
    oldBitmap = dc.SelectObject(&bitmap);
    clear();
    view.dc = &dc;
    // Rows are measured against an 11-pixel link font (8 points read from
    // the preferences give 10 pixels).
    LOGFONT ref = fontPreference("Ref", 8);
    ref.lfHeight = -11;
    initLinkTextStyle(ref);
    initPostTextStyle(fontPreference("Message", 10));
    textStyle(kStyleSection)->setFont(fontPreference("Message", 10), kFontAsGiven, 0, 14, nullptr);
    // Points into the shared styles, so it is valid only until releaseRowPainting() runs in
    // TearDown.
    post = textStyle(kStylePost);
  }
  // The old bitmap goes back first: the members are destroyed in reverse order, so the bitmap goes
  // before the DC, and GDI does not delete a bitmap that is still selected.
  void TearDown() override {
    dc.SelectObject(oldBitmap);
    releaseRowPainting();
  }

  // Fills with the window colour, which the checks take to mean "nothing drawn". Call it between
  // two paints in one test, or pixels left from the first are counted with the second.
  void clear() { dc.FillSolidRect(0, 0, kWidth, kHeight, window()); }
  static COLORREF window() { return ::GetSysColor(COLOR_WINDOW); }
  COLORREF px(int x, int y) { return dc.GetPixel(x, y); }
  // Counts exact matches only, with the right and bottom edges left out as usual for a CRect.
  // Blended pixels at the edge of a glyph do not match, so checks on text ask for a minimum number
  // and not an exact one.
  int count(const CRect& r, COLORREF c) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += px(x, y) == c;
    return n;
  }
  // Pixels that are neither the window nor the given background.
  int ink(const CRect& r, COLORREF background) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const COLORREF c = px(x, y);
        n += c != window() && c != background;
      }
    return n;
  }
  // The expected positions are built from the same width tables the rows use, so they hold for
  // whatever font is installed. In posting rows font 0 is the body text, 1 the author and 2 the
  // label.
  int width(int font, const CString& s, const CTextStyle* style = nullptr) {
    return (style ? style : post)->widths(font)->textWidth(s, s.GetLength());
  }
  int blank(int font) { return post->widths(font)->charWidth(' '); }
  // paintRow moves y from the top of the row to the top of the next one, so a test sets y again
  // before it repaints in the same place. The caller owns the line returned.
  std::unique_ptr<COutlineLine> paint(CItem* item, int x, int& y, UINT flags = 0) {
    return std::unique_ptr<COutlineLine>(item->paintRow(&view, x, y, flags));
  }
  // Gives null when the row keeps another kind of line. The pointer is only borrowed: it dies with
  // the line, or when the line is handed back to paintRow.
  static CPostLine* asPost(const std::unique_ptr<COutlineLine>& line) { return dynamic_cast<CPostLine*>(line.get()); }
  // A user record shared as author: every holder counts it.
  static CUser* user(LPCSTR first, LPCSTR last) {
    auto* u = new CUser;
    u->name.first = first;
    u->name.last = last;
    return u;
  }

  CDC dc;
  CBitmap bitmap;
  CBitmap* oldBitmap = nullptr;
  TestView view;
  CTextStyle* post = nullptr;
};

// The row is as high as the taller of font and minimum, and the shorter one is centred in it. Font
// 12 in 14 moves the text by (14 - 12) / 2 = 1, font 17 moves a 14-pixel icon by (17 - 14) / 2 =
// 1, and 9 in 14 gives 2, rounded down. A line adds 4 pixels to the row.
TEST(TextStyle, RowMetricsFollowTheTallerOfFontAndMinimum) {
  struct {
    int h, minimum;
    int row, text, icon, line;
  } cases[] = {
      {12, 14, 14, 1, 0, 18},
      {17, 14, 17, 0, 1, 21},
      {14, 14, 14, 0, 0, 18},
      {9, 14, 14, 2, 0, 18},
  };
  for (auto& c : cases) {
    CTextStyle s;
    s.applyFontHeight(c.h, c.minimum);
    EXPECT_EQ(s.rowHeight, c.row) << c.h;
    EXPECT_EQ(s.textOffset, c.text) << c.h;
    EXPECT_EQ(s.iconOffset, c.icon) << c.h;
    EXPECT_EQ(s.lineHeight, c.line) << c.h;
    EXPECT_EQ(s.fontHeight, c.h);
  }
  // A minimum of 0 leaves every metric as it was.
  CTextStyle s;
  s.applyFontHeight(12, 14);
  s.applyFontHeight(30, 0);
  EXPECT_EQ(s.rowHeight, 14);
  EXPECT_EQ(s.fontHeight, 12);
}

TEST(TextStyle, StylesAreBuiltFromTheFontPreferences) {
  // The size is held between 6 and 16 points, the face taken as written.
  CIniFile().writeString("Preferences", "RefFont", "Courier New,30");
  LOGFONT lf = fontPreference("Ref", 8);
  // The 30 points asked for are cut to 16, and 16 * 96 / 72 = 21.3 is truncated to 21. The height
  // is negative because GDI reads that as character height without the internal leading.
  EXPECT_EQ(lf.lfHeight, -21);
  EXPECT_STREQ(lf.lfFaceName, "Courier New");
  CIniFile().writeString("Preferences", "RefFont", "");
  lf = fontPreference("Ref", 8);
  EXPECT_EQ(lf.lfHeight, -10);  // 8 points at 96 dpi, truncated
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");

  initLinkTextStyle(lf);
  const CTextStyle* link = textStyle(kStyleLink);
  for (int i = 0; i < 3; ++i) ASSERT_NE(link->font(i), nullptr) << i;
  // A style holds three fonts, and an index past them gives null.
  EXPECT_EQ(link->font(3), nullptr);
  const int h = link->widths(0)->height();
  EXPECT_EQ(link->fontHeight, h);
  EXPECT_EQ(link->rowHeight, std::max(h, 14));
  EXPECT_EQ(link->lineHeight, link->rowHeight + 4);
  LOGFONT label{};
  link->font(2)->GetLogFont(&label);
  EXPECT_EQ(label.lfWeight, FW_BOLD);

  initPostTextStyle(fontPreference("Message", 10));
  const CTextStyle* post = textStyle(kStylePost);
  // An icon offset other than 0 means the font is taller than the 14-pixel icon, and then the font
  // sets the height. A font of 17 gives 17 + 6 = 23, one of 12 gives 14 + 6 = 20.
  EXPECT_EQ(attachmentLineHeight(), (post->iconOffset != 0 ? post->fontHeight : 14) + 6);

  // The print style: author names in italics, only while it exists.
  EXPECT_EQ(printTextStyle(), nullptr);
  ASSERT_TRUE(createPrintTextStyle(TRUE, nullptr));
  ASSERT_NE(printTextStyle(), nullptr);
  LOGFONT author{};
  printTextStyle()->font(1)->GetLogFont(&author);
  EXPECT_TRUE(author.lfItalic);
  EXPECT_STREQ(author.lfFaceName, "Times New Roman");
  createPrintTextStyle(FALSE, nullptr);
  EXPECT_EQ(printTextStyle(), nullptr);
  // There is no fixture here to clean up, so the test releases the shared styles itself.
  releaseRowPainting();
}

TEST_F(RowPaint, LinesBreakAfterBlanksAndWrapWithoutStalling) {
  const CCharWidthTable* w = post->widths(0);
  // Returns how many characters of the text go on the first line. The last argument of breakLine
  // is an output these checks do not need.
  auto fit = [&](const char* text, int room) {
    int out = 0;
    return w->breakLine(text, int(strlen(text)), room, out);
  };
  const int upToTwo = w->textWidth("one two ", 8);
  // The break comes after the blank, so the blank counts to the first line: "one two " is 8
  // characters. The 2 spare pixels are too few for another word.
  EXPECT_EQ(fit("one two three", upToTwo + 2), 8);
  EXPECT_EQ(fit("one two three", 10000), 13);
  EXPECT_EQ(fit("one\rtwo", 10000), 3);
  // A single word wider than the room is cut where it stops fitting.
  EXPECT_EQ(fit("abcdefgh", w->textWidth("abc", 3)), 3);

  CWordArray starts, lengths;
  // The line end at 10 and 11 and the two blanks at 12 and 13 belong to neither line, so the
  // second line starts at 14 and holds the 5 letters of "gamma".
  layoutText(w, "alpha beta\r\n  gamma", 0, 10000, starts, lengths);
  ASSERT_EQ(starts.GetSize(), 2);
  EXPECT_EQ(starts[1], 14);
  EXPECT_EQ(lengths[1], 5);
  // Narrower than a character: one character a line, and the layout ends.
  layoutText(w, "abc", 0, 1, starts, lengths);
  EXPECT_EQ(starts.GetSize(), 3);
  // Offsets are 16-bit: text beyond that is left out, not wrapped around.
  CString huge;
  LPSTR p = huge.GetBufferSetLength(0x10010);
  memset(p, 'x', 0x10010);
  huge.ReleaseBuffer(0x10010);
  layoutText(w, huge, 0, 400, starts, lengths);
  ASSERT_GT(starts.GetSize(), 0);
  // The text is 0x10010 characters long, 16 past what a WORD can count. An offset that wrapped
  // around would start again near 0 and repeat the beginning of the text.
  EXPECT_LE(int(starts[starts.GetSize() - 1]) + lengths[lengths.GetSize() - 1], 0xFFFF);
}

TEST_F(RowPaint, FramesTakeTheColourOfTheirFlags) {
  // The cases fix which flag wins: focus is black even together with the inactive flag, and the
  // inactive flag wins over the context flag. A COLORREF keeps blue in the high byte, so 0xFFFF00
  // is cyan and not yellow.
  struct {
    UINT flags;
    COLORREF colour;
  } cases[] = {
      {kPaintFocus, RGB(0, 0, 0)},
      {kPaintFocus | kPaintFocusInactive, RGB(0, 0, 0)},
      {kPaintFocusInactive | kPaintContext, 0xC0C0C0},
      {kPaintContext, 0xFFFF00},
      {kPaintInPlace, window()},
      {0, RGB(1, 2, 3)},  // nothing drawn over the fill
  };
  for (auto& c : cases) {
    // A fill that no frame uses, so any pixel the frame touched stands out. The rectangle ends
    // before x = 40, so 39 is its right edge, and (20, 12) lies inside.
    dc.FillSolidRect(0, 0, 50, 30, RGB(1, 2, 3));
    drawRowFrame(&dc, CRect(5, 5, 40, 20), c.flags);
    EXPECT_EQ(px(20, 5), c.colour) << c.flags;
    EXPECT_EQ(px(39, 12), c.colour) << c.flags;
    EXPECT_EQ(px(20, 12), RGB(1, 2, 3)) << "inside " << c.flags;
  }
}

TEST_F(RowPaint, HighlightedPiecesAreOpaqueAndTheRangeIndexCarriesOn) {
  dc.SelectObject(post->font(0));
  dc.SetTextAlign(TA_LEFT | TA_BOTTOM);
  // With a transparent background, ordinary text adds no highlight colour of its own, so any pixel
  // found in that colour comes from a highlighted piece. With TA_BOTTOM the y passed in is the
  // lower edge of the text, which is why the checks look above it.
  dc.SetBkMode(TRANSPARENT);
  const CString text = "find the word here, and the word again";
  CWordArray ranges;
  for (WORD at : {9, 28}) {
    ranges.Add(at);
    ranges.Add(4);
  }
  // Passed by reference and carried from call to call, so a text drawn in pieces does not search
  // its ranges again. Characters 0 to 19 use up the range at 9, and the next piece then starts
  // with the range at 28.
  int index = 0;
  const int drawn = drawHighlightedText(&dc, 10, 30, text, 0, 20, ranges, index);
  EXPECT_EQ(drawn, width(0, text.Left(20)));
  EXPECT_EQ(index, 1);  // the first range is used up, the second still to come
  const COLORREF mark = ::GetSysColor(COLOR_HIGHLIGHT);
  const int wordX = 10 + width(0, text.Left(9));
  EXPECT_GT(count(CRect(wordX, 10, wordX + width(0, "word"), 30), mark), 0);
  EXPECT_EQ(count(CRect(10, 10, wordX - 1, 30), mark), 0);
  drawHighlightedText(&dc, 10, 60, text, 20, text.GetLength() - 20, ranges, index);
  EXPECT_EQ(index, 2);
  // A range past the text is never reached and draws nothing.
  ranges.Add(500);
  ranges.Add(9);
  // The assignment sets index back to 0 and passes index itself by reference, so the call's result
  // can be read from it. It stops at 2 because the range at 500 is never reached.
  EXPECT_EQ(drawHighlightedText(&dc, 10, 90, text, 0, text.GetLength(), ranges, index = 0), width(0, text));
  EXPECT_EQ(index, 2);
}

TEST_F(RowPaint, ContentRowsDrawTheirTitleAndIconsAndMeasureWithoutDrawing) {
  CSectionItem section;
  section.name = "Lobby";
  section.childCount = 3;
  const CTextStyle* style = textStyle(kStyleSection);
  int y = 20;
  // Measuring does the whole layout, moving y and filling in the line object, but leaves the
  // bitmap alone. The count further down proves that by finding the window colour in every pixel.
  auto line = paint(&section, 30, y, kPaintMeasure);
  EXPECT_EQ(y, 20 + style->lineHeight);
  EXPECT_EQ(line->height, style->lineHeight);
  // A click anywhere in the row's box (as wide as the window) is on it.
  EXPECT_EQ(line->right, kWidth - 1 - 4);
  EXPECT_EQ(count(CRect(0, 0, kWidth, kHeight), window()), kWidth * kHeight) << "measuring drew";

  // The state cell shows new before opened before unread.
  struct {
    // The cell is the x offset of a state picture in its strip: 0 for new, 11 for unread, 22 for
    // opened. The pairs of flags fix the order, opened before unread and new before opened.
    BYTE state;
    int cell;  // -1: the window colour
  } states[] = {{0, -1}, {kStateUnread, 11}, {kStateOpened | kStateUnread, 22}, {kStateNew | kStateOpened, 0}};
  for (auto& s : states) {
    CSectionItem row;
    row.name = "Lobby";
    row.setState(s.state);
    clear();
    y = 20;
    paint(&row, 30, y);
    const int cellY = 20 + (style->rowHeight - kStateCell) / 2;
    // One pixel near the middle of the cell is enough to tell the states apart: 5 in from the
    // left, so an unread row must show the colour at 11 + 5 = 16 in the strip.
    EXPECT_EQ(px(5, cellY + 5), s.cell < 0 ? window() : rowIconColour(kStripState, s.cell + 5)) << int(s.state);
    EXPECT_EQ(px(30 + 6, 20 + style->iconOffset + 1 + 7), rowIconColour(kStripSection, 6));
    EXPECT_GT(ink(CRect(30 + 19, 20, 30 + 19 + width(0, "Lobby", style), 20 + style->rowHeight + 2), window()), 10);
  }
}

// The pixel of a bitmap, read through a context of its own.
COLORREF bitmapPixel(CBitmap* bitmap, int x, int y) {
  // Selects the bitmap into a temporary DC and takes it out again, so that others can still select
  // it; a bitmap can be in only one DC at a time. A null bitmap or a failed DC gives CLR_INVALID,
  // which no real pixel equals.
  CDC mem;
  if (!bitmap || !mem.CreateCompatibleDC(nullptr)) return CLR_INVALID;
  CBitmap* old = mem.SelectObject(bitmap);
  const COLORREF c = mem.GetPixel(x, y);
  mem.SelectObject(old);
  return c;
}

TEST_F(RowPaint, OnceTheSharedResourcesExistRowsDrawTheProgramsPictures) {
  // Remembered because the set made below takes over as the current one. It is put back only after
  // the inner block has ended and that set has been destroyed, so later tests do not find a
  // pointer to it.
  CUiResources* before = currentUiResources;
  {
    platformAddProgramPictures();
    CUiResources own;  // becomes the current set while it lives
    own.createAll();
    CSectionItem section;
    section.name = "Lobby";
    section.setState(kStateUnread);
    const CTextStyle* style = textStyle(kStyleSection);
    int y = 20;
    paint(&section, 30, y);
    int origin = -1;
    // The origin comes back as the x at which this strip begins inside the returned bitmap, so it
    // has to be added to each cell offset.
    CBitmap* strip = programRowPicture(kStripState, origin);
    ASSERT_NE(strip, nullptr);
    const int cellY = 20 + (style->rowHeight - kStateCell) / 2;
    // Every pixel of the unread cell and of the section's icon comes from
    // the program's strips, with the window colour where they are keyed.
    for (int dy = 0; dy < kStateCell; ++dy)
      for (int dx = 0; dx < kStateCell; ++dx)
        ASSERT_EQ(px(dx, cellY + dy), bitmapPixel(strip, origin + 11 + dx, dy)) << dx << "," << dy;
    CBitmap* sections = programRowPicture(kStripSection, origin);
    ASSERT_NE(sections, nullptr);
    const int iconY = 20 + style->iconOffset + 1;
    // Comparing the row with the strip would also succeed if both were blank. Counting pixels that
    // differ from the window colour proves that there is a picture at all.
    int differing = 0;
    for (int dy = 0; dy < kIconHeight; ++dy)
      for (int dx = 0; dx < 12; ++dx) {
        EXPECT_EQ(px(30 + dx, iconY + dy), bitmapPixel(sections, origin + dx, dy));
        differing += px(30 + dx, iconY + dy) != window();
      }
    EXPECT_GT(differing, 20) << "the icon shows";

    // The closed summary marker: the second cell of the marker pair.
    CReplyItem reply;
    reply.subject = "Re";
    reply.text = "One line.";
    clear();
    y = 50;
    auto line = paint(&reply, 30, y);
    CPostLine* row = asPost(line);
    ASSERT_NE(row, nullptr);
    CBitmap* markers = summaryMarker(FALSE, &origin);
    EXPECT_EQ(origin, kMarkerWidth);
    for (int dy = 0; dy < kMarkerHeight; ++dy)
      for (int dx = 0; dx < kMarkerWidth; ++dx)
        ASSERT_EQ(px(row->marker.x + dx, row->marker.y - 10 + dy), bitmapPixel(markers, origin + dx, dy));
  }
  currentUiResources = before;
}

TEST_F(RowPaint, PaintingTheFocusRowOfTheActiveWindowOpensAnUnreadItem) {
  CReplyItem reply;
  reply.subject = "Minutes";
  reply.text = "One line.";
  reply.setState(kStateUnread);
  const int cellY = 10 + (post->rowHeight - kStateCell) / 2;
  int y = 10;
  // The focus row of an inactive window must not count as read, so this paint opens nothing and
  // keeps the unread cell.
  paint(&reply, 30, y, kPaintFocusInactive);
  EXPECT_EQ(view.opened, 0);
  EXPECT_EQ(px(5, cellY + 5), rowIconColour(kStripState, 16));
  y = 10;
  paint(&reply, 30, y, kPaintFocus);
  EXPECT_EQ(view.opened, 1);
  EXPECT_FALSE(reply.isUnread());
  EXPECT_EQ(px(5, cellY + 5), rowIconColour(kStripState, 27)) << "the opened cell shows at once";
  EXPECT_EQ(px(40, 10), RGB(0, 0, 0)) << "the focus frame";
}

TEST_F(RowPaint, PostingRowsPlaceLabelCountAndAuthor) {
  struct {
    WORD replies;
    const char* count;
  } cases[] = {{0, ""}, {1, "(1 reply)"}, {5, "(5 replies)"}};
  for (auto& c : cases) {
    CSubjectItem subject;
    subject.subject = "Budget";
    subject.text = "Numbers for next year";
    subject.childCount = c.replies;
    subject.setAuthor(user("Lee", "Revor"));
    subject.setSlots(kSlotContent);
    EXPECT_EQ(replyCountText(c.replies), c.count);
    clear();
    int y = 40;
    auto line = paint(&subject, 30, y);
    CPostLine* post = asPost(line);
    ASSERT_NE(post, nullptr);
    // The local names post and count hide the fixture members of the same names, so those are
    // reached through this->.
    const CString count = c.count;
    const int countWidth = count.IsEmpty() ? 0 : width(2, count) + blank(2);
    // From the left: the row's x, 19 pixels for the icon, the bold label and a blank, then the
    // reply count and another blank. Without replies the count and its blank both fall away.
    const int authorX = 30 + 19 + width(2, "Budget") + blank(2) + countWidth;
    const CString author = "L. Revor: ";
    EXPECT_EQ(post->authorRect.left, authorX) << c.count;
    EXPECT_EQ(post->authorRect.Width(), width(1, author));
    EXPECT_GT(count == "" ? 1 : this->count(post->authorRect, rowColours().name), 0);
    BOOL handled = FALSE;
    EXPECT_EQ(post->hitTest(authorX + 2, 45, handled), kHitAuthor);
    EXPECT_TRUE(handled);
    EXPECT_EQ(post->hitTest(5, 45, handled), kHitNothing);
    EXPECT_FALSE(post->hasSummaryMarker()) << "content present, one line, no files";
    EXPECT_EQ(y, 40 + this->post->lineHeight);
  }
}

// Any one of three reasons is enough for the marker: the content is not loaded yet, the text has a
// second line, or a file is attached. The first case has none of them and shows no marker.
TEST_F(RowPaint, TheSummaryMarkerShowsWhenThereIsMoreToRead) {
  struct {
    const char* name;
    const char* text;
    bool content, file, marker;
  } cases[] = {
      {"whole", "All said.", true, false, false},
      {"not loaded", "All said.", false, false, true},
      {"second line", "First\rSecond", true, false, true},
      {"attachment", "All said.", true, true, true},
  };
  for (auto& c : cases) {
    CReplyItem reply;
    reply.subject = "Re";
    reply.text = c.text;
    if (c.content) reply.setSlots(kSlotContent);
    if (c.file) {
      auto* f = new CFileItem;
      f->fileName = "a.txt";
      reply.addAttachment(f);
    }
    clear();
    int y = 50;
    auto line = paint(&reply, 30, y);
    CPostLine* post = asPost(line);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(bool(post->hasSummaryMarker()), c.marker) << c.name;
    if (!c.marker) continue;
    // Only the text up to the first line end stands on the row, and the marker follows it after a
    // gap of 3 pixels.
    const int firstWidth = width(0, CString(c.text).SpanExcluding("\r"));
    EXPECT_EQ(post->marker.x, 30 + 19 + width(2, "Re") + blank(2) + firstWidth + 3) << c.name;
    EXPECT_EQ(post->marker.y, 50 + this->post->rowHeight - this->post->textOffset);
    EXPECT_EQ(px(post->marker.x + 3, post->marker.y - 6), summaryMarkerColour(FALSE)) << c.name;
    BOOL handled = FALSE;
    EXPECT_EQ(post->hitTest(post->marker.x + 4, post->marker.y - 3, handled), kHitSummaryMarker);
    EXPECT_TRUE(handled);
    EXPECT_EQ(post->hitTest(post->marker.x + 4, post->marker.y + 1, handled), kHitNothing);
  }
}

TEST_F(RowPaint, TheFullTextWrapsBelowTheFirstLineWithItsHighlights) {
  CReplyItem reply;
  reply.subject = "Plan";
  reply.text = "We start on Monday.\rThen we plan the week, and the plan holds until Friday unless it rains a lot.";
  // The reply and the filter carry the same bit, and that is what opens the full text. With
  // view.filter at null the same reply is painted as a single row again.
  reply.setSlots(kSlotContent | 0x100);
  CItemFilter filter(0x100);
  view.filter = &filter;
  view.width = 300;
  view.highlight = "plan";
  int y = 10;
  auto line = paint(&reply, 30, y);
  CPostLine* post = asPost(line);
  ASSERT_NE(post, nullptr);
  // The text gets what is left between the icon and the right margin: 300 - 5 = 295, less 30 + 19
  // = 49, leaves 246 pixels.
  EXPECT_EQ(post->fullTextWidth, (300 - 5) - (30 + 19));
  ASSERT_GE(post->lineStarts.GetSize(), 2);
  EXPECT_EQ(post->highlights.GetSize(), 4);  // two occurrences, as pairs
  const int baseline = 10 + this->post->rowHeight - this->post->textOffset;
  const int fontHeight = this->post->widths(0)->height();
  EXPECT_EQ(y, baseline + int(post->lineStarts.GetSize()) * fontHeight + 2);
  EXPECT_EQ(px(post->marker.x + 3, baseline - 6), summaryMarkerColour(TRUE)) << "the open marker";
  EXPECT_GT(count(CRect(30, baseline, 300, y), ::GetSysColor(COLOR_HIGHLIGHT)), 20);
  // Hidden again: one row, the closed marker.
  view.filter = nullptr;
  clear();
  y = 10;
  // The old line is handed back for reuse. release() gives up ownership before the call and
  // reset() takes whatever line comes back, so it is neither deleted twice nor lost.
  line.reset(reply.paintRow(&view, 30, y, 0, line.release()));
  EXPECT_EQ(y, 10 + this->post->lineHeight);
  EXPECT_EQ(px(asPost(line)->marker.x + 3, baseline - 6), summaryMarkerColour(FALSE));
}

TEST_F(RowPaint, AttachmentChipsWrapAndAClickSelectsOne) {
  CReplyItem reply;
  reply.subject = "Files";
  reply.text = "Here they are.";
  // The chips are part of the full text.
  reply.setSlots(kSlotContent | 0x100);
  CItemFilter filter(0x100);
  view.filter = &filter;
  std::vector<CFileItem*> files;
  for (const char* name : {"report.doc", "numbers.xls", "a-long-attachment-name.txt"}) {
    auto* f = new CFileItem;
    f->fileName = name;
    reply.addAttachment(f);
    files.push_back(f);
  }
  // The chips start 17 pixels after the blank behind the label. Each chip is as wide as its file
  // name plus 24 pixels for its icon and margins.
  const int chipsX = 30 + 19 + width(2, "Files") + blank(2) + 17;
  const int chip0 = width(0, "report.doc") + 24, chip1 = width(0, "numbers.xls") + 24;
  // Room for two chips on a line: the third wraps.
  view.width = chipsX + chip0 + chip1 + 10;
  const int lineH = attachmentLineHeight();
  const int rowBottom = 10 + post->rowHeight + 2;
  view.hasHit = true;
  // The x is a position in the view, but the y is counted from the top of the row. The row is
  // painted at 10, so 10 is taken off, and the point falls 5 pixels into the second chip, halfway
  // down the first chip line.
  view.hit = {chipsX + chip0 + 5, rowBottom - 10 + lineH / 2};
  int y = 10;
  // The click is handled during layout, so a measuring pass is enough to select the chip. The row
  // ends after two chip lines and 2 more pixels.
  auto line = paint(&reply, 30, y, kPaintMeasure);
  EXPECT_EQ(view.selected, files[1]);
  EXPECT_EQ(y, rowBottom + 2 * lineH + 2);
  view.hasHit = false;
  y = 10;
  line.reset(reply.paintRow(&view, 30, y, kPaintFocus, line.release()));
  // File icons at the start of each chip; the selected chip carries the
  // frame, the row does not.
  const int iconY = rowBottom + (lineH - kIconHeight) / 2 + 7;
  EXPECT_EQ(px(chipsX + 2 + 7, iconY), rowIconColour(kStripFile, 7));
  EXPECT_EQ(px(chipsX + 2 + 7, iconY + lineH), rowIconColour(kStripFile, 7));
  EXPECT_EQ(px(chipsX + chip0 + 5, rowBottom), RGB(0, 0, 0));
  EXPECT_NE(px(29, 12), RGB(0, 0, 0));

  // The row's box, and so where a click finds the row, reaches past the
  // widest line of chips, well right of the first line's text.
  const int chipsEnd = chipsX + chip0 + chip1;
  EXPECT_GE(line->right, chipsEnd + 4);
  // With no chip selected the focus frame goes back to the row itself, and the checks below can
  // follow its top edge past the last chip.
  view.selected = nullptr;
  clear();
  y = 10;
  line.reset(reply.paintRow(&view, 30, y, kPaintFocus, line.release()));
  for (int x : {30 - 2, chipsEnd - 1, chipsEnd + 2}) EXPECT_EQ(px(x, 10), RGB(0, 0, 0)) << x;
  EXPECT_NE(px(chipsEnd - 1, iconY), RGB(0, 0, 0)) << "the box's edge crosses a chip";

  // Collapsed, the row keeps to its line: no chip below it, measured or
  // drawn, and no click there selects one.
  view.filter = nullptr;
  // The click point still lies where the second chip was, so a collapsed row that laid out its
  // chips would select one here.
  view.hasHit = true;
  y = 10;
  line.reset(reply.paintRow(&view, 30, y, kPaintMeasure, line.release()));
  EXPECT_EQ(y, 10 + post->lineHeight);
  EXPECT_EQ(view.selected, nullptr);
  view.hasHit = false;
  clear();
  y = 10;
  line.reset(reply.paintRow(&view, 30, y, kPaintFocus, line.release()));
  EXPECT_EQ(y, 10 + post->lineHeight);
  EXPECT_EQ(count(CRect(0, rowBottom + 2, kWidth, rowBottom + 2 * lineH), rowIconColour(kStripFile, 7)), 0);
}

TEST_F(RowPaint, FilesCountedButNotSentTakeNoChipLine) {
  // A summary record counts two files; their records come with the details.
  Rec summaryOnly;
  // The fields have to be written in the order the reader takes them: id 43, parent 100 and author
  // 1 come from common(), the 2 is the number of files, and the two strings close the record.
  summaryOnly.b(19).w(0).b(0).common(43, 100, 1).b(0).b(2).s("Books").s("Reading list");
  std::unique_ptr<CItem> subject(createNodeFromRecord(summaryOnly.done(), kRecordSummary, nullptr, nullptr, nullptr));
  ASSERT_NE(subject, nullptr);
  ASSERT_TRUE(dynamic_cast<CPostItem*>(subject.get())->hasAttachments());
  subject->setSlots(0x100);
  CItemFilter filter(0x100);
  view.filter = &filter;
  int y = 10;
  paint(subject.get(), 30, y, kPaintMeasure);
  EXPECT_EQ(y, 10 + post->lineHeight) << "one row, as without files";
}

TEST_F(RowPaint, DocumentRowsShortenTheirLabelAndAnswerForTheFilePart) {
  CDocumentItem doc;
  // The name has 1 + 70 + 10 = 81 characters, well over the 64 that truncateMiddle is asked to
  // keep.
  doc.fileName = CString("q") + CString('i', 70) + "-final.doc";
  doc.description = "The plan";
  doc.version = 3;
  doc.revisionCount = 2;
  CUser* holder = user("Ann", "Other");
  doc.setLockHolder(holder);
  doc.setSlots(kSlotContent);
  int y = 10;
  auto line = paint(&doc, 30, y);
  CPostLine* post = asPost(line);
  ASSERT_NE(post, nullptr);
  const CString label = truncateMiddle(doc.fileName, 64);
  EXPECT_EQ(label.GetLength(), 64);
  EXPECT_EQ(post->authorRect.left,
            30 + 19 + width(2, label) + blank(2) + width(2, itemCountText(2)) + blank(2));
  // The holder is set off from the description as an author is.
  EXPECT_EQ(post->authorRect.Width(), width(1, "A. Other: "));
  ASSERT_TRUE(post->fileFlags & CPostLine::kFileRectValid);
  EXPECT_EQ(post->fileRect.right, kWidth - 1);
  EXPECT_EQ(post->right, kWidth - 1);
  // The column: the document icon, the version, the lock and its holder.
  EXPECT_EQ(px(post->fileRect.left + 7, 10 + post->height / 2 - 2), rowIconColour(kStripDocument, 7));
  EXPECT_GT(count(CRect(post->fileRect.left + 16, 10, kWidth, 10 + post->height), lockIconColour()), 20);
  EXPECT_GT(count(CRect(post->fileRect.left + 16, 10, kWidth, 10 + post->height), rowColours().name), 5);
  BOOL handled = FALSE;
  EXPECT_EQ(post->hitTest(post->fileRect.left + 3, 14, handled), kHitFilePart);
  EXPECT_TRUE(handled);
  // With the flag set the point still counts as the file part, but handled comes back false, so a
  // caller must look at both results.
  post->fileFlags |= CPostLine::kFileClickTaken;
  EXPECT_EQ(post->hitTest(post->fileRect.left + 3, 14, handled), kHitFilePart);
  EXPECT_FALSE(handled);
  // Locked by another user: the locked icon of the row.
  EXPECT_EQ(px(30 + 7, 10 + this->post->iconOffset + 8), rowIconColour(kStripDocument, 84 + 7));

  // No room left for the text: the label gives way first.
  view.width = 260;
  y = 10;
  line.reset(doc.paintRow(&view, 30, y, 0, line.release()));
  // The author column follows the label directly, so a left edge before the end of the full label
  // proves that the label was shortened further.
  EXPECT_LT(asPost(line)->authorRect.left, 30 + 19 + width(2, label));
}

TEST_F(RowPaint, RowHeightsStepThroughPostingRows) {
  CReplyItem plain, withFiles;
  auto* f = new CFileItem;
  f->fileName = "a.txt";
  withFiles.addAttachment(f);
  const CTextStyle* s = post;
  const int lh = s->lineHeight, rh = s->rowHeight, io = s->iconOffset, al = attachmentLineHeight();
  CPostLine neverWrapped, wrapped;
  // A line whose text has been wrapped steps by text rows even when the item has files; one that
  // was never wrapped steps by attachment lines instead.
  wrapped.fullTextWidth = 200;
  // The expected heights come from the style, so they hold for any font. In the case marked as
  // less than 5 left, a row height of 14 makes h 15: a step of 14 would leave 1 pixel over, so the
  // result is 2 + 15 = 17.
  struct {
    CReplyItem* item;
    CPostLine* line;
    int d, h;
    int row, min;
  } cases[] = {
      {&plain, &neverWrapped, 0, lh, lh, lh},
      {&plain, &neverWrapped, 0, 80, rh + io, rh},
      {&plain, &neverWrapped, 10, 80, rh, rh},
      {&withFiles, &neverWrapped, 10, 80, al, al},
      {&withFiles, &wrapped, 10, 80, rh, rh},
      {&plain, &neverWrapped, 2, rh + 1, 2 + rh + 1, lh},  // less than 5 left: take it all
      {&plain, &neverWrapped, -80, 80, 0, rh + 4},
      {&withFiles, &neverWrapped, -80, 80, 0, al + 4},
      {&plain, &neverWrapped, -(rh + io), 80, rh, rh + io},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.item->rowHeight(c.d, c.h, c.line), c.row) << c.d << "," << c.h;
    EXPECT_EQ(c.item->minRowHeight(c.d, c.h, c.line), c.min) << c.d << "," << c.h;
  }
  CSectionItem section;
  // A section ignores the position, the height and the line object, so null is accepted for the
  // line and both results are one line height.
  EXPECT_EQ(section.rowHeight(0, 99, nullptr), textStyle(kStyleSection)->lineHeight);
  EXPECT_EQ(section.minRowHeight(7, 99, nullptr), textStyle(kStyleSection)->lineHeight);
}

// A reply tree linked by hand; nothing is ever loaded.
class FixedSource : public COutlineSource {
 public:
  // Both loaders return null, so a tree consists only of what the test links itself.
  FixedSource() : COutlineSource(100000, 0) {}
  CItem* loadSiblings(CItem*) override { return nullptr; }
  CItem* loadChildren(CItem*) override { return nullptr; }
};

TEST_F(RowPaint, ReplyConnectorsJoinALoneReplyToItsParentAndReachItsChildren) {
  FixedSource source;
  view.source = &source;
  auto* top = new CReplyItem;
  top->subject = "Start";
  source.linkFirstChild(nullptr, top);
  auto* middle = new CReplyItem;
  middle->subject = "Lone reply";
  // Says outright that no sibling follows. The connectors depend on these links, so each end of
  // the tree is marked and nothing has to be asked of the source.
  top->setNextSibling(linkCode(kLinkNone));
  source.linkFirstChild(top, middle);
  middle->setNextSibling(linkCode(kLinkNone));
  auto* last = new CReplyItem;
  last->subject = "Below";
  source.linkFirstChild(middle, last);
  last->setNextSibling(linkCode(kLinkNone));
  last->setFirstChild(linkCode(kLinkNone));

  const COLORREF grey = RGB(128, 128, 128);
  int y = 30;
  auto line = paint(middle, 40, y, kPaintExpanded);
  // The connector runs 7 pixels in from the row's x. Its first pixel lies at the top of the row
  // and its last at y - 1, since y has already moved on to the next row.
  EXPECT_EQ(px(47, 30), grey) << "up to the parent";
  EXPECT_EQ(px(47, y - 1), grey) << "down to the children";
  clear();
  y = 30;
  line = paint(middle, 40, y, kPaintCollapsed | kPaintPrint);
  EXPECT_NE(px(47, 30), grey);
  EXPECT_NE(px(47, y - 1), grey);
  clear();
  y = 30;
  line = paint(last, 40, y);
  EXPECT_EQ(px(47, 30), grey);
  EXPECT_NE(px(47, y - 1), grey) << "no children below";
  line.reset();
}

TEST_F(RowPaint, HitRowsFillTheirThreeColumns) {
  struct ColumnView : TestView {
    // Column 1 ends at 300 and column 2 at 560; the last column runs on to the edge of the view.
    // Text stops 8 pixels before each edge, which the checks below use as the empty gap.
    int columnEdge(int n) override { return n == 1 ? 300 : n == 2 ? 560 : 0; }
  } columns;
  columns.dc = &dc;
  CSubjectItem found;
  found.subject = "Budget";
  found.text = "Numbers for next year";
  found.setAuthor(user("Lee", "Revor"));
  found.setPostedTime(CTime(2024, 3, 5, 12, 0, 0));
  CItemLink hit(&found);
  hit.text1 = "Company:Finance:Plans and budgets for everyone";
  hit.setState(kStateUnread);
  const CTextStyle* link = textStyle(kStyleLink);
  auto w = [&](const CString& t) { return link->widths(0)->textWidth(t, t.GetLength()); };
  int y = 10;
  std::unique_ptr<COutlineLine> line(paintHitRow(&hit, &found, &columns, 30, y, kPaintFocus, nullptr));
  auto* authorLine = dynamic_cast<CAuthorLine*>(line.get());
  ASSERT_NE(authorLine, nullptr);
  EXPECT_EQ(y, 10 + link->lineHeight);
  EXPECT_EQ(line->right, kWidth - 1);
  EXPECT_FALSE(hit.isUnread()) << "the focus row is read";
  EXPECT_EQ(authorLine->authorRect.left, 30 + 19);
  // The author stands alone in this column, so unlike in a posting row no blank follows the colon.
  EXPECT_EQ(authorLine->authorRect.Width(), w("L. Revor:"));
  BOOL handled = FALSE;
  EXPECT_EQ(line->hitTest(30 + 21, 14, handled), kHitAuthor);
  EXPECT_EQ(line->hitTest(200, 14, handled), kHitNothing);
  EXPECT_FALSE(line->hasSummaryMarker());
  const CRect row(0, 10, kWidth, 10 + link->rowHeight + 2);
  EXPECT_GT(count(CRect(30 + 19, row.top, 300 - 8, row.bottom), rowColours().name), 5);
  EXPECT_GT(count(CRect(30 + 19, row.top, 300 - 8, row.bottom), rowColours().newLabel), 5) << "title of a read hit";
  // Column 2 drops whole leading names until the path fits; nothing
  // crosses into the next column.
  EXPECT_GT(ink(CRect(300, row.top, 300 + 20, row.bottom), window()), 5);
  // The top and bottom pixel rows are left out because the focus frame runs through the gap there.
  EXPECT_EQ(ink(CRect(560 - 8, row.top + 1, 560, row.bottom - 1), window()), 0);
  EXPECT_GT(ink(CRect(560, row.top, kWidth - 5, row.bottom), window()), 10) << "the date";
  int cellWidth, cellX;
  const RowIconStrip strip = found.getIcon(cellWidth, cellX, &columns);
  EXPECT_EQ(px(30 + 7, 10 + link->iconOffset + 8), rowIconColour(strip, cellX + 7));

  // A narrow first column cuts the author's rectangle at its end.
  struct Narrow : TestView {
    int columnEdge(int n) override { return n == 1 ? 30 + 19 + 20 : 400; }
  } narrow;
  narrow.dc = &dc;
  y = 10;
  line.reset(paintHitRow(&hit, &found, &narrow, 30, y, kPaintMeasure, line.release()));
  // The column ends at 30 + 19 + 20 = 69, and 8 pixels less is 61. Only 12 pixels remain for the
  // author, so a click further right must not find the name.
  EXPECT_EQ(dynamic_cast<CAuthorLine*>(line.get())->authorRect.right, 30 + 19 + 20 - 8);
}

// A section hit has no second text and no author: its item column is the
// section's title, the name followed by the count of the items below it.
TEST_F(RowPaint, ASectionHitReadsItsNameAndTheCountOfItsItems) {
  struct ColumnView : TestView {
    int columnEdge(int n) override { return n == 1 ? 400 : n == 2 ? 560 : 0; }
  } columns;
  columns.dc = &dc;
  const CTextStyle* link = textStyle(kStyleLink);
  auto w = [&](const CString& t) { return link->widths(0)->textWidth(t, t.GetLength()); };
  // The count is written without a thousands separator, takes the singular for 1, and is left out
  // altogether for 0.
  const struct {
    WORD children;
    const char* title;
  } cases[] = {{1500, "News (1500 replies)"}, {1, "News (1 reply)"}, {0, "News"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    clear();
    CSectionItem found;
    found.name = "News";
    found.setChildCount(c.children);
    CItemLink hit(&found);
    hit.text1 = "Company";
    EXPECT_EQ(std::string(c.title), std::string(found.getTitle()));
    int y = 10;
    std::unique_ptr<COutlineLine> line(paintHitRow(&hit, &found, &columns, 30, y, 0, nullptr));
    const CRect row(0, 10, kWidth, 10 + link->rowHeight + 2);
    // The title's ink ends where its text does.
    const int end = 30 + 19 + w(c.title);
    EXPECT_GT(ink(CRect(end - 6, row.top, end, row.bottom), window()), 3);
    EXPECT_EQ(ink(CRect(end + 1, row.top, 400 - 8, row.bottom), window()), 0);
  }
}

// Reads the size of a PNG file from its header.
bool pngSize(const std::string& path, int& w, int& h) {
  // A PNG starts with an 8-byte signature, then the length and name of the IHDR chunk, then width
  // and height with the high byte first. A width of 800 is stored as 0, 0, 3, 32, and 3 * 256 + 32
  // = 800. Use w and h only when the result is true.
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char b[24];
  const bool ok = fread(b, 1, 24, f) == 24 && memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && memcmp(b + 12, "IHDR", 4) == 0;
  fclose(f);
  w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  return ok;
}

TEST_F(RowPaint, APictureOfEveryRowKindHasItsTextsAndIcons) {
  CUser* lee = user("Lee", "Revor");
  CSectionItem section;
  section.name = "Lobby";
  section.childCount = 2;
  section.setState(kStateNew);
  CSubjectItem subject;
  subject.subject = "Budget";
  subject.text = "Numbers for next year";
  subject.childCount = 3;
  subject.setAuthor(lee);
  subject.setMarkLevel(1);
  CReplyItem reply;
  reply.subject = "Re: Budget";
  reply.text = "Agreed, with one change.";
  reply.setAuthor(lee);
  reply.setState(kStateUnread);
  auto* file = new CFileItem;
  file->fileName = "change.txt";
  reply.addAttachment(file);
  CBulletinItem bulletin;
  bulletin.subject = "Notice";
  bulletin.text = "Closed on Friday.";
  CFolderItem folder;
  folder.subject = "Specs";
  folder.text = "All specs";
  folder.childCount = 4;
  CDocumentItem doc;
  doc.fileName = "plan.doc";
  doc.description = "Draft";
  doc.version = 2;
  CRevisionItem revision;
  revision.revision = 1;
  CFileItem looseFile;
  looseFile.fileName = "minutes.txt";
  CFyiItem fyi;
  fyi.message = "Look at this";
  fyi.setAuthor(lee);
  CItemLink link(&subject);
  link.text2 = "Budget, as found";
  // Marks the content as loaded for everything but the section, so that no summary marker appears
  // merely because of missing content.
  for (CItem* i : std::vector<CItem*>{&subject, &reply, &bulletin, &folder, &doc, &revision, &looseFile, &fyi, &link})
    i->setSlots(kSlotContent);
  // The reply shows its full text, and with it its attachment.
  reply.setSlots(0x100);
  CItemFilter fullText(0x100);
  view.filter = &fullText;

  // The rows are painted in this order, and the checks at the end use fixed places in it: 0 is the
  // section, 1 the subject, 2 the reply, and 3 the row where the reply's area ends.
  struct Row {
    CItem* item;
    const char* label;
    CTextStyleKind style;
    COLORREF background;  // behind the label, when the row has a brush
  } rows[] = {
      {&section, "Lobby", kStyleSection, window()},
      {&subject, "Budget", kStylePost, rowColours().mark},
      {&reply, "Re: Budget", kStylePost, window()},
      {&bulletin, "Notice", kStylePost, window()},
      {&folder, "Specs", kStylePost, window()},
      {&doc, "plan.doc", kStylePost, window()},
      {&revision, "v1", kStylePost, window()},
      {&looseFile, "minutes.txt", kStylePost, window()},
      {&fyi, "", kStyleLink, rowColours().fyiBackground},
      {&link, "Budget, as found", kStyleLink, window()},
  };
  std::vector<int> tops;
  int y = 4;
  for (auto& r : rows) {
    tops.push_back(y);
    std::unique_ptr<COutlineLine> line(r.item->paintRow(&view, 20, y, 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->top, tops.back());
  }
  ASSERT_LT(y, kHeight);
  const std::string png = std::string(platformHomeDir()) + "/rows.png";
  // The bitmap leaves the DC while it is written to the file, as GDI expects when a bitmap's bits
  // are read as a whole. It has to be selected again afterwards, because px() reads through the
  // DC.
  dc.SelectObject(oldBitmap);
  ASSERT_TRUE(platformBitmapToPng(bitmap, png.c_str()));
  dc.SelectObject(&bitmap);
  int pw = 0, ph = 0;
  ASSERT_TRUE(pngSize(png, pw, ph));
  EXPECT_EQ(pw, kWidth);
  EXPECT_EQ(ph, kHeight);

  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const CTextStyle* style = textStyle(r.style);
    const int top = tops[i];
    SCOPED_TRACE(r.label);
    // The item's icon, from the cell its kind and state choose.
    int cellWidth = 0, cellX = 0;
    const RowIconStrip strip = r.item->getIcon(cellWidth, cellX, &view);
    if (strip != kStripNone) {
      EXPECT_EQ(px(20 + cellWidth / 2, top + style->iconOffset + 1 + 7), rowIconColour(strip, cellX + cellWidth / 2));
    } else {
      EXPECT_EQ(r.item, &link) << "a plain link has no icon of its own";
      EXPECT_EQ(px(20 + 7, top + style->iconOffset + 1 + 7), window());
    }
    // Text where the label goes, on the row's background.
    const int labelFont = r.style == kStyleSection ? 0 : 2;
    const CString label = r.label;
    const CRect labelArea(20 + 19, top, 20 + 19 + width(labelFont, label, style), top + style->rowHeight + 2);
    if (!label.IsEmpty()) {
      EXPECT_GT(ink(labelArea, r.background), 10);
    }
    if (r.background != window()) {
      // A small patch at the top left corner of the label area, above the letters, where the brush
      // colour has to show through.
      EXPECT_GT(count(CRect(20 + 19, top + 1, 20 + 21, top + 3), r.background), 0);
    }
  }
  // Authors in the name colour, the unread reply's label in the new colour,
  // the new section's state cell, the reply's attachment chip.
  EXPECT_GT(count(CRect(0, tops[1], kWidth, tops[2]), rowColours().name), 10);
  EXPECT_GT(count(CRect(0, tops[2], kWidth, tops[2] + post->rowHeight), rowColours().newLabel), 10);
  EXPECT_EQ(px(5, tops[0] + (textStyle(kStyleSection)->rowHeight - kStateCell) / 2 + 5),
            rowIconColour(kStripState, 5));
  EXPECT_GT(count(CRect(0, tops[2] + post->rowHeight, kWidth, tops[3]), rowIconColour(kStripFile, 7)), 20);
}

}  // namespace
