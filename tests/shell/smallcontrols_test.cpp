// Bitmap list entries drawn pixel by pixel, the group header's etched
// lines, the square push button and the item menus.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/res/listpictures.h"
#include "platform/res/picture.h"
#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "shell/bmplistbox.h"
#include "shell/groupheader.h"
#include "shell/itemmenu.h"
#include "shell/plainbutton.h"

namespace {

// The pictures are stacked downwards: 3 x 10 rows make the bitmap 30 high.
constexpr UINT kStripId = 9901;   // three pictures of 8 x 10: red, green, blue
constexpr UINT kSingleId = 9902;  // one picture of 8 x 10: yellow
const COLORREF kPictureColour[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

// Each picture's top-left pixel is the key colour.
const char* const kStripRows[] = {
    "mrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr",
    "rrrrrrrr", "rrrrrrrr", "mggggggg", "gggggggg", "gggggggg", "gggggggg", "gggggggg", "gggggggg",
    "gggggggg", "gggggggg", "gggggggg", "gggggggg", "mbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb",
    "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb",
};
const char* const kSingleRows[] = {
    "myyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy",
    "yyyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy", "yyyyyyyy",
};
// Each entry is the letter used in the rows followed by its colour as RRGGBB; m is the key colour.
const char kPalette[] = "mFF00FF rFF0000 g00FF00 b0000FF yFFFF00";
const ResPicture kTestBitmaps[] = {
    {kStripId, 8, 30, kPalette, kStripRows, 0, 0},
    {kSingleId, 8, 10, kPalette, kSingleRows, 0, 0},
};

// A painter over a plain list of texts; records what it was asked to set.
class ListPainter : public CBmpItemPainter {
 public:
  explicit ListPainter(UINT id) : CBmpItemPainter(id) {}
  std::vector<std::string> texts;
  std::vector<std::pair<int, int>> heights;
  std::vector<int> columnWidths;
  void setItemHeight(int index, int height) override { heights.emplace_back(index, height); }
  int getText(int index, CString& text) override {
    // The negative check has to come first: converted to size_t, -1 would become a huge index.
    if (index < 0 || size_t(index) >= texts.size()) return -1;
    text = texts[size_t(index)].c_str();
    return text.GetLength();
  }
  void setColumnWidth(int width) override { columnWidths.push_back(width); }
};

// The height equals that of one test picture, so a picture fills its row from top to bottom and
// pixel rows can be named directly.
constexpr int kW = 400, kH = 10;

// A memory context with a bitmap of kW x kH.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap;
  HGDIOBJ old;
  Canvas() {
    HDC screen = GetDC(nullptr);
    // Made from the screen's context because a new memory context holds a monochrome bitmap, and a
    // bitmap compatible with that would have no colours.
    bitmap = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    RECT r{0, 0, kW, kH};
    // An unlikely colour that marks pixels nobody has drawn on; the focus test relies on it.
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    // A bitmap can't be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

// What the entry's text should look like: drawn by hand in the place the
// painter draws it.
void drawExpectedText(Canvas& c, const std::string& text, int left, COLORREF colour) {
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, colour);
  RECT r{left, 0, kW, kH};
  DrawTextA(c.dc, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Compares everything from fromX to the right edge over the full height. The callers pass 10,
// which leaves out the margin of 2 and the picture of 8, because the expected canvas has no
// picture.
bool sameText(const Canvas& a, const Canvas& b, int fromX) {
  for (int y = 0; y < kH; ++y)
    for (int x = fromX; x < kW; ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// Builds the request an owner-drawn list box would send, with the row covering the whole canvas.
// Fields not set here stay zero, the window handle among them, so the painter has to manage with
// the context alone.
void draw(ListPainter& p, Canvas& c, int index, UINT state, UINT action = ODA_DRAWENTIRE) {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_LISTBOX;
  dis.itemID = UINT(index);
  dis.itemAction = action;
  dis.itemState = state;
  dis.hDC = c.dc;
  dis.rcItem = RECT{0, 0, kW, kH};
  p.drawItem(&dis);
}

class SmallControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    // The bitmaps are registered once per process, while the UI state is reset around each test.
    static std::once_flag once;
    std::call_once(once, [] { platformAddBitmaps(kTestBitmaps); });
  }
  void TearDown() override { platformResetUi(); }
};

TEST_F(SmallControlsTest, EntryPictureIsChosenByItsDigitAndTheDigitIsNotDrawn) {
  ListPainter strip(kStripId);
  ASSERT_EQ(strip.bitmapWidth(), 8);
  ASSERT_EQ(strip.bitmapHeight(), 30);
  // Rows of 10 over a bitmap of 30 are what makes it a strip of pictures chosen by digit.
  strip.setItemSize(SIZE{0, 10});
  EXPECT_TRUE(strip.isStrip());
  strip.texts = {"0First", "2Word", "7Past the strip", "Plain"};
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  for (int i : {0, 1}) {
    Canvas c;
    draw(strip, c, i, 0);
    // The digit decides, not the row: row 1 reads "2Word" and gets the third picture, blue.
    int picture = i == 0 ? 0 : 2;
    // The picture starts at x = 2, so this is its column 3, row 5, well away from the key pixel.
    EXPECT_EQ(c.at(2 + 3, 5), kPictureColour[picture]) << i;
    EXPECT_EQ(c.at(2, 0), window) << "key colour becomes the window colour";
    EXPECT_EQ(c.at(1, 5), window) << "left of the picture: background";
    Canvas want;
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(window);
    FillRect(want.dc, &all, b);
    DeleteObject(b);
    // The text starts at 2 + 8 = 10, right behind the picture, and the digit is gone from it.
    drawExpectedText(want, strip.texts[size_t(i)].substr(1), 10, text);
    EXPECT_TRUE(sameText(c, want, 10)) << strip.texts[size_t(i)];
  }
  // A digit past the strip, or none at all, draws no picture.
  for (int i : {2, 3}) {
    Canvas c;
    draw(strip, c, i, 0);
    // x 0 to 9 covers the margin and the whole place a picture would take.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.at(x, 5), window) << strip.texts[size_t(i)] << " x " << x;
  }

  // One picture: the digit is part of the text.
  ListPainter single(kSingleId);
  single.texts = {"2Word"};
  // No item size was set and the bitmap is one picture high, so there is nothing to choose from.
  EXPECT_FALSE(single.isStrip());
  Canvas c, want;
  draw(single, c, 0, 0);
  EXPECT_EQ(c.at(5, 5), RGB(255, 255, 0));
  RECT all{0, 0, kW, kH};
  HBRUSH b = CreateSolidBrush(window);
  FillRect(want.dc, &all, b);
  DeleteObject(b);
  drawExpectedText(want, "2Word", 10, text);
  EXPECT_TRUE(sameText(c, want, 10));
}

TEST_F(SmallControlsTest, LongEntriesAreCutAtFortyCharacters) {
  ListPainter single(kSingleId);
  std::string sixty;
  // The letters repeat after 26, so the 40 that remain are a to z and then a to n. A cut one
  // character off would change the pixels.
  for (int i = 0; i < 60; ++i) sixty += char('a' + i % 26);
  single.texts = {sixty};
  Canvas c, want;
  draw(single, c, 0, 0);
  RECT all{0, 0, kW, kH};
  HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  FillRect(want.dc, &all, b);
  DeleteObject(b);
  drawExpectedText(want, sixty.substr(0, 40), 10, GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_TRUE(sameText(c, want, 10));
}

TEST_F(SmallControlsTest, SelectedAndDisabledColours) {
  ListPainter single(kSingleId);
  single.texts = {"Entry"};
  // Selection is stronger than disabling: an entry with both states has the highlight colours, and
  // grey text appears only on the window background.
  struct Case {
    UINT state;
    int background, text;
  } cases[] = {
      {ODS_SELECTED, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
      {ODS_SELECTED | ODS_DISABLED, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
      {ODS_DISABLED, COLOR_WINDOW, COLOR_GRAYTEXT},
      {0, COLOR_WINDOW, COLOR_WINDOWTEXT},
  };
  for (const Case& k : cases) {
    Canvas c, want;
    draw(single, c, 0, k.state);
    // The key pixel takes the entry's own background, so a selected entry shows no window-coloured
    // speck in its picture.
    EXPECT_EQ(c.at(2, 0), GetSysColor(k.background)) << "key pixel, state " << k.state;
    // The background reaches the last column, far beyond the text.
    EXPECT_EQ(c.at(kW - 1, 0), GetSysColor(k.background));
    RECT all{0, 0, kW, kH};
    HBRUSH b = CreateSolidBrush(GetSysColor(k.background));
    FillRect(want.dc, &all, b);
    DeleteObject(b);
    drawExpectedText(want, "Entry", 10, GetSysColor(k.text));
    EXPECT_TRUE(sameText(c, want, 10)) << "state " << k.state;
  }
  // The focus action draws the focus frame only.
  Canvas c;
  draw(single, c, 0, ODS_FOCUS, ODA_FOCUS);
  // The canvas still has its marker colour where the picture would be yellow.
  EXPECT_EQ(c.at(5, 5), RGB(1, 2, 3));
}

TEST_F(SmallControlsTest, ItemSizeSetsHeightAndOnlyAGivenWidth) {
  ListPainter p(kStripId);
  p.setItemSize(SIZE{0, 10});
  EXPECT_TRUE(p.columnWidths.empty());
  // A given width is widened by the margin of 2, so 30 becomes a column of 32. The width of 0 in
  // the call before left the columns alone.
  p.setItemSize(SIZE{30, 0});
  ASSERT_EQ(p.columnWidths.size(), 1u);
  EXPECT_EQ(p.columnWidths[0], 32);
  ASSERT_EQ(p.heights.size(), 2u);
  EXPECT_EQ(p.heights[0], std::make_pair(0, 10));
  EXPECT_EQ(p.heights[1], std::make_pair(0, 30));  // 0: the bitmap's height
  MEASUREITEMSTRUCT mis{};
  p.measureItem(&mis);
  // Measuring reports the height set last: 30, not the earlier 10.
  EXPECT_EQ(mis.itemHeight, 30u);
}

TEST_F(SmallControlsTest, ListBoxDrawsItsRowsThroughThePainter) {
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                nullptr);
  HWND list = CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
                              0, 0, 300, 200, parent, HMENU(77), nullptr, nullptr);
  CBmpListBox box(kDirectoryRowsBitmapId);
  // The painter's calls for height and text go to this window, so it is attached before the item
  // size is set.
  ASSERT_TRUE(box.Attach(list));
  EXPECT_EQ(box.bitmapWidth(), 16);
  box.setItemSize(SIZE{0, int(kDirectoryRowHeight)});
  std::string long_(200, 'x');
  box.AddString("0Alpha");
  box.AddString(("1" + long_).c_str());
  CString got;
  // The full length, digit included: 1 + 200. The text is not shortened on its way out of the
  // list.
  EXPECT_EQ(box.getText(1, got), 201);
  // Row 5 doesn't exist, which gives -1 and not an empty text's 0.
  EXPECT_EQ(box.getText(5, got), -1);

  // Drawn as the list box's owner asks: row 1 in a memory context.
  Canvas c;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_LISTBOX;
  dis.itemID = 1;
  dis.itemAction = ODA_DRAWENTIRE;
  dis.hDC = c.dc;
  dis.hwndItem = list;
  dis.rcItem = RECT{0, 0, kW, kH};
  box.DrawItem(&dis);
  // Picture 1 of the directory strip: a face at (5, 3), the digit not drawn.
  EXPECT_EQ(c.at(2 + 5, 3), RGB(255, 255, 0));
  EXPECT_EQ(c.at(2 + 5, 0), GetSysColor(COLOR_WINDOW));
  // Let go of the handle first, since destroying the parent destroys the list box with it.
  box.Detach();
  DestroyWindow(parent);
}

constexpr UINT kListDialogId = 9903;
// The identifier 77 is the one the dialog's data exchange looks for. LBS_NOINTEGRALHEIGHT keeps
// the list from being resized to whole rows.
const DLGITEMTABLE kListItems[] = {
    {"ListBox", "", 77, 0, 0, 100, 60, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 0, nullptr},
};
const DLGTABLE kListDialog = {int(kListDialogId), nullptr, WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 120, 70,
                              nullptr, nullptr, 8, "MS Sans Serif", kListItems, 1};

class ListDialog : public CDialog {
 public:
  ListDialog() : list(kDirectoryRowsBitmapId) {}
  CBmpListBox list;
  // Ties the member to the control the template created, so that the list's owner-draw requests
  // can reach it.
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 77, list); }
  BOOL OnInitDialog() override {
    // The base class runs the data exchange that attaches the list. Before this call the list has
    // no window, and the item size and strings below would have nowhere to go.
    CDialog::OnInitDialog();
    list.setItemSize(SIZE{0, int(kDirectoryRowHeight)});
    list.AddString("1Someone");
    list.AddString("3Group");
    return TRUE;
  }
};

TEST_F(SmallControlsTest, ListBoxInADialogPaintsThroughItsOwner) {
  static std::once_flag once;
  std::call_once(once, [] { platformAddDialogTemplates(&kListDialog, 1); });
  ListDialog dlg;
  ASSERT_TRUE(dlg.Create(kListDialogId, nullptr));
  // Paints now instead of when messages are next handled; the pixels are read straight afterwards.
  UpdateWindow(dlg.m_hWnd);
  HWND list = dlg.list.m_hWnd;
  EXPECT_EQ(platformWindowPixel(list, 2 + 5, 3), RGB(255, 255, 0));  // picture 1: a face
  // The second row starts at y = 17, so this is row 3 of its picture.
  EXPECT_EQ(platformWindowPixel(list, 2 + 3, 17 + 3), RGB(0, 0, 0));  // picture 3: a head's outline
  EXPECT_EQ(platformWindowPixel(list, 1, 3), GetSysColor(COLOR_WINDOW));
  dlg.DestroyWindow();
}

// The first paint narrows the control to its text, yet the etched lines still have to reach the
// edge it had before. The second round shows that the narrowed width is not taken for the full
// one.
TEST_F(SmallControlsTest, GroupHeaderShrinksOnceAndEtchesToItsFullEdge) {
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr, nullptr,
                                nullptr);
  HWND stat = CreateWindowExA(0, "Static", "Address", WS_CHILD | WS_VISIBLE | SS_LEFT, 20, 20, 200, 16, parent,
                              HMENU(107), nullptr, nullptr);
  CGroupHeaderStatic header;
  ASSERT_TRUE(header.SubclassWindow(stat));
  HDC dc = GetDC(parent);
  // The text width depends on the font, so it is measured in the one the header draws with.
  HGDIOBJ old = SelectObject(dc, groupHeaderFont());
  SIZE ext{};
  GetTextExtentPoint32A(dc, "Address", 7, &ext);
  SelectObject(dc, old);
  ReleaseDC(parent, dc);
  // The control starts at x = 20 and ends one pixel after its text.
  const int textEnd = 20 + ext.cx + 1;
  // The control spans y = 20 to 36, which puts the dark line at 28 and the light one at 29.
  const int middle = (20 + 36) / 2;
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);

  for (int round = 0; round < 2; ++round) {
    InvalidateRect(stat, nullptr, TRUE);
    UpdateWindow(parent);
    RECT r;
    GetWindowRect(stat, &r);
    // A RECT is two points in a row, so both corners are converted from screen to parent
    // coordinates in one call.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.right, textEnd) << "round " << round;
    // 20 + 200, the right edge at creation, remembered although the window is now narrower.
    EXPECT_EQ(header.fullRightEdge(), 220);
    // These points lie in the parent, left of the control and right of its shortened end. The
    // last, 219, is the final column before the old edge.
    for (int x : {12, 16, textEnd + 1, 150, 219}) {
      EXPECT_EQ(platformWindowPixel(parent, x, middle), shadow) << "x " << x << " round " << round;
      EXPECT_EQ(platformWindowPixel(parent, x, middle + 1), light) << "x " << x << " round " << round;
    }
  }
  // The window gets its own procedure back before it is destroyed and before the header object
  // goes out of scope.
  header.UnsubclassWindow();
  DestroyWindow(parent);
}

TEST_F(SmallControlsTest, PlainButtonHasBlackCorners) {
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                nullptr);
  HWND b = CreateWindowExA(0, "Button", "Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 60, 24, parent,
                           HMENU(5), nullptr, nullptr);
  CPlainButton button;
  ASSERT_TRUE(button.SubclassWindow(b));
  InvalidateRect(b, nullptr, TRUE);
  UpdateWindow(parent);
  // The button is 60 x 24, so its last column is 59 and its last row 23.
  for (POINT p : {POINT{0, 0}, POINT{59, 0}, POINT{59, 23}, POINT{0, 23}})
    EXPECT_EQ(platformWindowPixel(b, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
  // Sent, not posted, and nothing forces a paint afterwards: the pushed look has to be on screen
  // when the call returns.
  button.SendMessage(BM_SETSTATE, TRUE);
  EXPECT_EQ(platformWindowPixel(b, 59, 23), RGB(0, 0, 0));
  button.UnsubclassWindow();
  DestroyWindow(parent);
}

TEST_F(SmallControlsTest, ItemMenuTakesTheTextAfterThePrompt) {
  // A command's identifier names its prompt and the next number its menu text: 39101 leads to
  // "&Open" in 39102.
  static const ResString kStrings[] = {
      {39101, "Opens the item"}, {39102, "&Open"}, {39103, "Marks it"}, {39104, "&Mark"}, {39110, "Other &text"},
  };
  static std::once_flag once;
  std::call_once(once, [] { platformAddStrings(kStrings); });
  CItemMenu menu;
  ASSERT_NE(menu.m_hMenu, nullptr);
  EXPECT_TRUE(menu.appendCommand(39101, TRUE));
  EXPECT_TRUE(menu.appendMenuSeparator());
  EXPECT_TRUE(menu.appendCheckCommand(39103, TRUE, FALSE));
  // Here the text has an identifier of its own; 39105 has no string at all.
  EXPECT_TRUE(menu.appendCommandString(39105, 39110, TRUE));
  ASSERT_EQ(menu.GetMenuItemCount(), 4u);
  CString text;
  menu.GetMenuString(0, text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Open");
  // Position 2, because the separator takes position 1.
  menu.GetMenuString(2, text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Mark");
  menu.GetMenuString(3, text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Other &text");
  EXPECT_EQ(menu.GetMenuState(39101, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), 0u);
  // TRUE and FALSE stand for checked and not enabled, so both flags are set.
  EXPECT_EQ(menu.GetMenuState(39103, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), UINT(MF_GRAYED | MF_CHECKED));
  EXPECT_TRUE(menu.GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR);
}

}  // namespace
