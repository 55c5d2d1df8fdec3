// Real item rows through the outline view: sections and subjects of a
// Dorvel built without a server paint their own rows with text, the view
// keeps the heights they report, and the focus row gets its frame.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "discuss/outlineview.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"
#include "items/sectionitem.h"
#include "items/textstyle.h"
#include "platform/ui/hooks.h"

namespace {

// Sections 1..3 at the top level; section 2 holds subjects 21..24.
class DorvelSource : public COutlineSource {
 public:
  DorvelSource() : COutlineSource(256000, 0) {}
  // Ids below 10 become sections and all others subjects, so the id alone fixes a row's kind.
  CItem* make(DWORD id) {
    if (id < 10) {
      auto* s = new CSectionItem;
      s->setId(id);
      s->name.Format("Section %u", id);
      return s;
    }
    auto* s = new CSubjectItem;
    s->setId(id);
    s->subject.Format("Subject %u", id);
    // No server delivers the body here, so it is filled in by hand and the content slot set with
    // it.
    s->text = "Text";
    s->setSlots(kSlotContent);
    return s;
  }
  // A null node stands for the top level. Only the first child is made here; the rest of the chain
  // comes from loadSiblings.
  CItem* loadChildren(CItem* node) override {
    if (!node) return make(1);
    return node->getId() == 2 ? make(21) : nullptr;
  }
  // Ids 1, 2 and 21 to 23 lead to the next id; 3 and 24 end their chains with null.
  CItem* loadSiblings(CItem* node) override {
    const DWORD id = node->getId();
    if (id < 3 || (id > 20 && id < 24)) return make(id + 1);
    return nullptr;
  }
};

class OutlineItems : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    // The post and section styles get their fonts before the view exists, since rows measure and
    // paint with them.
    LOGFONT lf;
    readFontPreference(lf, "Message", "MS Sans Serif", 10, FW_NORMAL);
    initPostTextStyle(lf);
    textStyle(kStyleSection)->setFont(lf, kFontAsGiven, 0, 14, nullptr);
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr));
    view = std::make_unique<COutlineView>(15, 7, 8);
    view->setLeftMargin(12);
    ASSERT_TRUE(view->Create(nullptr, "dorvel", WS_CHILD | WS_VISIBLE, CRect(0, 0, 500, 300), &host, 1));
    ASSERT_TRUE(view->setSource(&source, FALSE));
  }
  // The view lets go of the source, a member that is still alive here, before its window goes. Row
  // painting is released once both windows are destroyed.
  void TearDown() override {
    view->setSource(nullptr, TRUE);
    view->stateMap().detach();
    view->DestroyWindow();
    view.reset();
    host.DestroyWindow();
    releaseRowPainting();
    platformResetUi();
  }
  void pump() {
    MSG m;
    // The limit keeps a window that repaints without end from hanging the test. It is tested
    // before PeekMessageA, so no message is removed and then dropped.
    for (int n = 0; n < 10000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // Counts the pixels in r that differ from the window background, right and bottom edges
  // excluded.
  int ink(const CRect& r) {
    const COLORREF window = ::GetSysColor(COLOR_WINDOW) & 0xFFFFFF;
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += platformWindowPixel(view->m_hWnd, x, y) != window;
    return n;
  }

  CWnd host;
  DorvelSource source;
  std::unique_ptr<COutlineView> view;
};

TEST_F(OutlineItems, SectionsAndSubjectsPaintTheirRowsAtTheirIndent) {
  view->Invalidate(TRUE);
  pump();
  ASSERT_EQ(view->lines().count(), 3);
  CItemRef two = view->lines().at(1)->item;
  view->setExpanded(two.get(), TRUE, FALSE);
  view->resetLines();
  pump();
  ASSERT_EQ(view->lines().count(), 7);
  const int sectionHeight = view->lines().at(0)->height;
  const int subjectHeight = view->lines().at(2)->height;
  EXPECT_EQ(subjectHeight, textStyle(kStylePost)->lineHeight);
  for (int i = 0; i < view->lines().count(); ++i) {
    const COutlineLine* line = view->lines().at(i);
    const bool subject = line->item->getKind() == kKindSubject;
    EXPECT_EQ(line->height, subject ? subjectHeight : sectionHeight) << i;
    if (i) {
      EXPECT_EQ(line->top, view->lines().at(i - 1)->top + view->lines().at(i - 1)->height);
    }
    // Text right of the icon, at the row's indent (12, or 12 + 19 below a section).
    const int x = subject ? 31 : 12;
    EXPECT_EQ(view->lineRect(i).left, x - 2);
    // Counting starts 19 pixels past the row's x, so the icon alone cannot pass for text.
    EXPECT_GT(ink(CRect(x + 19, line->top, x + 120, line->top + line->height)), 20) << i;
  }

  // The focus row of the focused view is framed in black.
  view->SetFocus();
  view->SendMessage(WM_KEYDOWN, VK_DOWN);
  const CRect r = view->lineRect(0);
  EXPECT_EQ(platformWindowPixel(view->m_hWnd, r.left + 30, r.top), RGB(0, 0, 0));
  if (getenv("OUTLINE_PNG")) platformWindowToPng(view->m_hWnd, getenv("OUTLINE_PNG"));
}

}  // namespace
