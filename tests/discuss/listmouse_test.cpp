// The message list's mouse and keys on rows: the summary gesture that opens
// and closes a message's full text, and the attachment keys.
#include <gtest/gtest.h>

#include "items/fileitems.h"
#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200;

class ListMouseTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    session->setNewOnly(FALSE);
    CSectionItem* top = topSection(kTop);
    section = sectionAfter(top, kSection);
    box = postbox(section);
  }
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
};

TEST_F(ListMouseTest, TheSummaryGestureOpensPastFourPixelsUndoesGoingBackAndEndsPastEighty) {
  auto subs = subjects(box, {201, 202});
  subs[0]->text = "First line of a message\r\nthat goes on\r\nand on.";
  for (CItem* i : subs) i->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  ASSERT_TRUE(list->lines().at(0)->hasSummaryMarker());
  const CRect r = list->lineRect(0);
  const int y0 = r.top + 5;
  list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 40, y0));
  ASSERT_EQ(list->getCurrentNode(), subs[0]);
  ASSERT_TRUE(list->summaryDragging());

  struct Step {
    int dy;
    bool full, dragging;
  } steps[] = {
      {4, false, true},    // a short move changes nothing
      {5, true, true},     // five pixels down open the full text
      {0, false, true},    // back up closes it again
      {-81, false, false}, // far against the direction ends the gesture
      {40, false, false},  // and nothing follows it
  };
  for (const Step& s : steps) {
    list->trackSummaryDrag(y0 + s.dy);
    EXPECT_EQ(list->showsFullText(subs[0]), s.full) << s.dy;
    EXPECT_EQ(list->summaryDragging(), s.dragging) << s.dy;
  }
  list->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.left + 40, y0));
  EXPECT_FALSE(list->summaryDragging());
}

TEST_F(ListMouseTest, AttachmentKeysWalkTheFocusRowsFilesAndStopAtBothEnds) {
  auto subs = subjects(box, {201});
  subs[0]->text = "With files";
  for (DWORD n = 0; n < 3; ++n) {
    auto* f = new CFileItem;
    f->setId(301 + n);
    subs[0]->addAttachment(f);
  }
  subs[0]->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  list->setFocusLine(subs[0], 0, FALSE);
  auto selected = [&]() -> DWORD { return list->selectedAttachment() ? list->selectedAttachment()->getId() : 0; };
  struct Step {
    UINT key;
    DWORD id;
  } steps[] = {
      {VK_RIGHT, 301}, {VK_RIGHT, 302}, {VK_RIGHT, 303}, {VK_RIGHT, 303},
      {VK_LEFT, 302},  {VK_LEFT, 301},  {VK_LEFT, 301},
  };
  for (const Step& s : steps) {
    list->SendMessage(WM_KEYDOWN, s.key, 0);
    EXPECT_EQ(selected(), s.id) << s.key;
  }
}

}  // namespace
