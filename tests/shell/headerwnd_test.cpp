/*
 * Runs a header window through reading its captions, placing its columns, laying out its child,
 * painting and teardown. The fixture gives each test a new 300 x 200 window. Expected column
 * positions are measured with the same bold font as the strip, so they do not depend on one font's
 * pixel sizes. Hosted children report their deletion through a shared counter, which shows whether
 * a child was deleted exactly once.
 */
#include "shell/headerwnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/winapp.h"
#include "platform/res/programpictures.h"
#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "shell/uiresources.h"

namespace {

// The second bar is at index 92, beyond the cut at 80. The string table below keeps a pointer into
// this string, so it must be defined first and stay unchanged.
const std::string kLong = "A|" + std::string(90, 'x') + "|";
// Only the captions' id is passed to setCaptions; the samples for the widths are in the string
// with the next id. They begin with the second column, so 40002 has two pieces for the three
// captions of 40001.
const ResString kStrings[] = {
    {40001, "Item|Section|Date|"}, {40002, "Discussion Section|12/31/99 12:37PM|"},
    {40003, "Item|Section|Date"},  {40004, "Discussion Section|12/31/99 12:37PM"},
    {40005, "a|b|c|d|e|"},         {40006, "1|22|333|4444|"},
    {40007, kLong.c_str()},
};

// A hosted window that counts its deletions; some delete themselves when
// their window goes, as views do.
int deletions = 0;
class Hosted : public CWnd {
 public:
  explicit Hosted(bool selfDeleting = false) : selfDeleting_(selfDeleting) {}
  ~Hosted() override { ++deletions; }
  // This is the last call a window object gets for its window, so the object may delete itself
  // here as long as no member is used afterwards.
  void PostNcDestroy() override {
    if (selfDeleting_) delete this;
  }

 private:
  bool selfDeleting_;
};

class HeaderStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddStrings(kStrings);
    platformAddProgramPictures();
    // The bold font and the pattern brush that the tests compare with come from here, so they are
    // made before the header window.
    currentUiResources->createAll();
    deletions = 0;
    header = std::make_unique<CHeaderWnd>();
    ASSERT_TRUE(header->CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  }
  void TearDown() override {
    // The header goes first, while the window system it was created in is still in place.
    header.reset();
    platformResetUi();
  }
  int textWidth(LPCSTR text) {
    CClientDC dc(header.get());
    CFont* old = dc.SelectObject(currentUiResources->boldFont());
    SIZE s{};
    GetTextExtentPoint32A(dc, text, int(strlen(text)), &s);
    dc.SelectObject(old);
    return s.cx;
  }
  CRect childRect() {
    CRect r;
    // The window rectangle is in screen coordinates and is converted, so that the tests can
    // compare it with the header's client area.
    header->child()->GetWindowRect(&r);
    header->ScreenToClient(&r);
    return r;
  }
  std::unique_ptr<CHeaderWnd> header;
};

TEST_F(HeaderStrip, CaptionsAreThePiecesClosedByABar) {
  struct Case {
    UINT id;
    std::vector<const char*> captions;
  } cases[] = {
      {40001, {"Item", "Section", "Date"}},
      {40003, {"Item", "Section"}},  // the last piece lacks its '|'
      {40005, {"a", "b", "c", "d"}},  // four at most
      {40007, {"A"}},  // the text is cut at 80 characters, and its second '|' with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    header->setCaptions(c.id);
    ASSERT_EQ(header->captionCount(), int(c.captions.size()));
    for (size_t j = 0; j < c.captions.size(); ++j) EXPECT_EQ(header->caption(int(j)), c.captions[j]);
  }
}

TEST_F(HeaderStrip, ColumnsAreMeasuredFromTheSamplesAndAnchoredRight) {
  header->setCaptions(40001);
  const int section = textWidth("Discussion Section"), date = textWidth("12/31/99 12:37PM");
  EXPECT_EQ(header->captionX(0), 3);
  // Columns are laid out from the right edge: sample widths of 120 and 100 would put Section at 80
  // and Date at 200.
  EXPECT_EQ(header->captionX(1), 300 - section - date);
  EXPECT_EQ(header->captionX(2), 300 - date);
  SIZE a{};
  {
    CClientDC dc(header.get());
    CFont* old = dc.SelectObject(currentUiResources->boldFont());
    GetTextExtentPoint32A(dc, "a", 1, &a);
    dc.SelectObject(old);
  }
  EXPECT_EQ(header->stripHeight(), a.cy + 4);

  header->SetWindowPos(nullptr, 0, 0, 500, 200, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(header->captionX(2), 500 - date) << "the columns follow the right edge";

  header->setCaptions(40003);  // samples without their closing '|' still measure
  // Date has no closing bar in 40003 and is dropped, so Section is now the last column and ends at
  // the right edge.
  EXPECT_EQ(header->captionX(1), 500 - section);
}

TEST_F(HeaderStrip, HiddenStripGivesTheChildTheWholeClientArea) {
  header->setCaptions(40001);
  ASSERT_TRUE(header->createChild(new Hosted));
  const int strip = header->stripHeight();
  // A strip of more than 4 pixels has a text line in it, so hiding it must visibly move the child.
  ASSERT_GT(strip, 4);
  EXPECT_EQ(childRect(), CRect(0, strip, 301, 200)) << "below the strip, one pixel past the right edge";

  header->setStripVisible(FALSE);
  EXPECT_EQ(header->stripHeight(), 0);
  EXPECT_EQ(childRect(), CRect(0, 0, 301, 200));

  header->setStripVisible(TRUE);
  header->SetWindowPos(nullptr, 0, 0, 250, 120, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(childRect(), CRect(0, strip, 251, 120));
}

TEST_F(HeaderStrip, StripIsPaintedOnThePatternWithAFootLine) {
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfoA(AfxGetInstanceHandle(), "hdr", &wc));
  EXPECT_EQ(wc.hbrBackground, HBRUSH(*currentUiResources->patternBrush()));
  EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_TRUE(header->GetStyle() & WS_CLIPCHILDREN);

  header->setCaptions(40001);
  // Paints at once; otherwise the pixel below could be read before the strip is drawn.
  header->UpdateWindow();
  const int foot = header->stripHeight() - 1;
  EXPECT_EQ(platformWindowPixel(*header, 150, foot), RGB(0, 0, 0));
}

TEST_F(HeaderStrip, TheChildGoesWithTheHeaderOnce) {
  struct Case {
    const char* name;
    bool selfDeleting;
    bool windowFirst;
  } cases[] = {
      {"object deleted", false, false},
      {"window destroyed", false, true},
      {"self-deleting child, window destroyed", true, true},
      {"self-deleting child, object deleted", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case released its header, so each one needs a new window and a counter back at
    // 0.
    SetUp();
    ASSERT_TRUE(header->createChild(new Hosted(c.selfDeleting)));
    if (c.windowFirst) {
      header->DestroyWindow();
      EXPECT_EQ(deletions, 1);
    }
    header.reset();
    // When the window went first, the child is already deleted, and releasing the header must not
    // delete it again.
    EXPECT_EQ(deletions, 1);
  }
}

}  // namespace
