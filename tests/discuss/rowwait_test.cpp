// Row numbers for the scroll bar walk back through the list's rows, and a
// row whose neighbour still names rows on the server waits for them. The
// Dorvel window may close during that wait, deleting the list and its
// source: the walk ends there and nothing of the list is touched again.
#include <gtest/gtest.h>

#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200;

TEST_F(MessageListTest, AListThatGoesWhileItsRowNumberWaitsIsLeftAlone) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201, 202, 203});
  section->childCount = 3;
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203}));
  struct Case {
    const char* what;
    bool throughTheThumb;
  } cases[] = {{"the row number asked", false}, {"the thumb placed for the first row", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!list) {
      list = new CMessageList;
      CRect r(0, 0, kWidth, kHeight);
      ASSERT_TRUE(list->Create(nullptr, "list", WS_CHILD | WS_VISIBLE, r, &host, CMessageList::kChildId));
      list->setSession(session);
      list->resetToRoot(section);
      pump();
    }
    // The server names rows between the first subject and the second.
    auto* ids = new CDWordArray;
    ids->Add(210);
    subs[0]->setPendingList(ids);
    int asked = 0;
    answer = [&](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != 2) return {};
      ++asked;
      // The window closes meanwhile, and the list with it.
      delete list;
      list = nullptr;
      return {tmtest::reply(r.jobId, Out().w(0x0100).bytes())};
    };
    CMessageList* gone = list;
    if (c.throughTheThumb)
      gone->updateScrollPos(subs[1], 0);
    else
      EXPECT_LT(gone->rowOfItem(subs[1]), 0) << "no row number from a list that went";
    EXPECT_EQ(asked, 1) << "the walk asked for the rows it waited for";
    EXPECT_EQ(list, nullptr);
    answer = nullptr;
    pump();
  }
}

}  // namespace
