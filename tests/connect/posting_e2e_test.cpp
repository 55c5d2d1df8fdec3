// Posting end to end over the network path (network session, network
// manager, tcplink) against the server double: a subject and a reply to it
// are posted, filed in the session's tree with the ids the server gave, and
// found by the next session; a refusal shows its message.
#include <gtest/gtest.h>

#include <memory>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/replyitem.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/posting.h"
#include "protocol/results.h"
#include "protocol/strings.h"
#include "shell/sessiontable.h"
#include "tests/connect/connectfixture.h"
#include "tests/connect/e2e_peer.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

using Outcome = conntest::LogonOutcome;
using conntest::kAnn;

class PostingE2E : public conntest::LogonE2ETest {
 protected:
  PostingE2E() : LogonE2ETest("tesmarin-posting") {}
  // The last loaded child of the item, loading the chain as the outline does.
  CItem* lastChild(CClientSession* s, CItem* parent) {
    CItemRef node;
    s->getFirstChild(node, parent);
    while (!node.isNull()) {
      CItemRef next;
      s->getNextSibling(next, node.get());
      if (next.isNull()) break;
      node = next;
    }
    return node.get();
  }
  // Posts and waits for the server's answer; the status byte.
  BYTE post(CClientConnection* c, CReplyItem* item, DWORD parentId, CItem* position, CItem* replyTo) {
    BYTE status = 0;
    if (!c->postItem(item, parentId, position, replyTo, 0, nullptr, &status, 0, kNoMarkTarget)) return 0xEE;
    pumpUntil([&] { return status != kStatusPending; });
    return status;
  }

};

TEST_F(PostingE2E, ASubjectAndAReplyArePostedFiledAndFoundAgain) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CClientConnection* c = s->connection();
  CItem* box = load(s, 101);
  ASSERT_NE(box, nullptr);
  CItem* last = lastChild(s, box);
  ASSERT_NE(last, nullptr);

  auto* subject = new CSubjectItem;
  subject->subject = "Ann Smith";
  subject->text = "Moving day\r\nThe office moves on Monday.";
  ASSERT_EQ(post(c, subject, 101, last, nullptr), 0);
  const DWORD subjectId = subject->getId();
  EXPECT_NE(subjectId, 0u);
  EXPECT_EQ(last->getNextSibling(), subject) << "filed after the last subject";
  EXPECT_EQ(subject->getParent(), box);
  ASSERT_NE(subject->getAuthor(), nullptr);
  EXPECT_EQ(subject->getAuthor()->getId(), kAnn);
  EXPECT_FALSE(c->isUnreadId(subjectId));
  ASSERT_TRUE(pumpUntil([&] { return peer.count("posted", "\"id\": " + std::to_string(subjectId)) == 1; }));

  auto* reply = new CReplyItem;
  reply->subject = "Ann Smith";
  reply->text = "Boxes are in the hall.";
  ASSERT_EQ(post(c, reply, subjectId, subject, subject), 0);
  EXPECT_EQ(subject->getFirstChild(), reply) << "the first reply goes under the subject";
  EXPECT_EQ(reply->getParent(), subject);
  EXPECT_GT(reply->getId(), subjectId);
  EXPECT_EQ(peer.count("post", "\"reply_to\": " + std::to_string(subjectId)), 1) << peer.events();
  const DWORD replyId = reply->getId();
  end(s);

  // A new session finds both where they were filed.
  Outcome again;
  CClientSession* s2 = logOn(again);
  ASSERT_NE(s2, nullptr);
  auto* found = dynamic_cast<CSubjectItem*>(load(s2, subjectId));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "Moving day\r\nThe office moves on Monday.");
  auto* foundReply = dynamic_cast<CReplyItem*>(load(s2, replyId));
  ASSERT_NE(foundReply, nullptr);
  EXPECT_EQ(foundReply->getParent(), found);
  EXPECT_EQ(foundReply->text, "Boxes are in the hall.");
  end(s2);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PostingE2E, ARefusedPostShowsItsMessage) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(peer.ok("status 3 4"));
  auto* subject = new CSubjectItem;
  subject->text = "Refused";
  EXPECT_EQ(post(s->connection(), subject, 101, linkCode(kLinkNone), nullptr), 255);
  ASSERT_TRUE(pumpUntil([&] { return !spy.shown.empty(); }));
  EXPECT_EQ(spy.shown[0].first, 1128u);
  EXPECT_EQ(s->connection()->jobCount(), 0);
  end(s);
}

}  // namespace
