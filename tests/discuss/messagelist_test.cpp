// The message list over a session and the loop-back server: rows from a
// section's subjects, painting that waits for children without blocking,
// the empty-section texts, the delayed tree sync of the root, row numbers
// for the scroll bar, and the session's item changes.
#include <gtest/gtest.h>

#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200, kOther = 300;

}  // namespace

TEST_F(MessageListTest, PaintsTheSubjectsOfTheSectionAndWaitsForUnknownChildren) {
  CSectionItem* top = topSection(kTop);
  CSectionItem* section = sectionAfter(top, kSection);
  auto subs = subjects(postbox(section), {201, 202, 203});
  // The server has not said whether the second subject has replies.
  subs[1]->setFirstChild(linkCode(kLinkNotLoaded));
  std::vector<Request> held;
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 41) held.push_back(r);
    return {};
  };
  list->resetToRoot(section);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201})) << "painting stops at the row whose children are unknown";
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].body, Out().l(202).b(1).b(1).bytes()) << "one child is enough to know, asked without waiting";
  EXPECT_TRUE(list->waitTimerRunning());
  EXPECT_EQ(session->busyDepth(), 1) << "the list waits for data";

  // A second paint while the answer is on its way asks nothing more.
  list->Invalidate(TRUE);
  pump();
  EXPECT_EQ(requestsOf(41).size(), 1u);

  // The answer: one reply below the subject. The rows go on at once.
  server->deliver(tmtest::reply(held[0].jobId, replyRecord(kRecordSummary, 301, 202, "first answer")));
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203})) << "the subject stays collapsed";
  EXPECT_FALSE(list->waitTimerRunning());
  EXPECT_EQ(session->busyDepth(), 0);
  EXPECT_TRUE(list->hasChildren(subs[1]));
  EXPECT_FALSE(list->isExpanded(subs[1]));

  // Expanded, the reply shows below its subject, one step in.
  list->setRowExpanded(subs[1], TRUE, TRUE);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 301, 203}));
  int x0 = 0, x2 = 0;
  list->indentOf(subs[1], x0);
  list->indentOf(list->lines().at(2)->item.get(), x2);
  EXPECT_EQ(x2 - x0, 19);
  EXPECT_GT(inkRight(2, 16), 60) << "rows draw their text";
}
