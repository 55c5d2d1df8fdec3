// How long an item lives: a message's files outlive the message's list for
// as long as something holds them, and a watch on an item hears when its
// owner lets go of it.
#include <gtest/gtest.h>

#include <memory>

#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/itempool.h"
#include "items/itemwatch.h"
#include "items/nodefactory.h"
#include "items/replyitem.h"
#include "records.h"

namespace {

constexpr WORD kBoth = kRecordSummary | kRecordDetails;

// A reply (id 40) with the files a.txt (41) and b.txt (42).
CReplyItem* replyWithTwoFiles() {
  Rec rec;
  rec.b(11).common(40, 100, 1).b(0).b(2).s("S").s("T");
  rec.w(kBoth).b(1).common(41, 0, 0).l(10).t(0x31000000).w(0).s("a.txt");
  rec.w(kBoth).b(1).common(42, 0, 0).l(20).t(0x31000000).w(0).s("b.txt");
  rec.w(0x0100);
  CItem* item = createNodeFromRecord(rec.done(), kBoth, nullptr, nullptr, nullptr);
  auto* reply = dynamic_cast<CReplyItem*>(item);
  if (!reply) delete item;
  return reply;
}

// The message's record again as another client's edit brings it: the
// summary alone, or the rest of the text with the files (a new one).
void readAgain(CReplyItem* reply, WORD flags) {
  Rec rec;
  if (flags & kRecordSummary) {
    rec.b(11).common(40, 100, 1).b(0).b(1).s("S").s("T, edited");
  } else {
    rec.b(11).common(40, 100, 1).s(" and more");
    rec.w(kRecordDetails).b(1).common(43, 0, 0).l(30).t(0x31000000).w(0).s("c.txt");
    rec.w(0x0100);
  }
  CFlat& flat = rec.done();
  flat.getByte();
  reply->unflatten(flat, flags, nullptr);
}

// Each way a message lets go of its files, with one file held by a plain
// handle and the other by a watch: both stay readable while held, are
// marked gone, the watch is told once, and the last hold deletes them (the
// leak check sees any left over).
TEST(ItemLife, AFileOutlivesItsMessageWhileHeld) {
  enum How { kDetailsAgain, kSummaryAgain, kMessageDeleted, kMessageDiscardedWhileHeld };
  for (How how : {kDetailsAgain, kSummaryAgain, kMessageDeleted, kMessageDiscardedWhileHeld}) {
    SCOPED_TRACE(how);
    CReplyItem* reply = replyWithTwoFiles();
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->attachmentCount(), 2);
    CItemRef held(reply->getAttachment(0));
    int told = 0;
    CItemWatch watch(reply->getAttachment(1), [&](CItem* file) {
      ++told;
      EXPECT_EQ(file->getOwnFileName(), "b.txt");
    });
    std::unique_ptr<CItemPool> pool;
    switch (how) {
      case kDetailsAgain:
        readAgain(reply, kRecordDetails);
        ASSERT_EQ(reply->attachmentCount(), 1);
        EXPECT_EQ(reply->getAttachment(0)->getOwnFileName(), "c.txt");
        EXPECT_FALSE(reply->getAttachment(0)->isGone());
        break;
      case kSummaryAgain:
        readAgain(reply, kRecordSummary);
        EXPECT_EQ(reply->attachmentCount(), 0);
        EXPECT_TRUE(reply->hasAttachments()) << "counted, not sent";
        break;
      case kMessageDeleted:
        delete reply;
        reply = nullptr;
        break;
      case kMessageDiscardedWhileHeld: {
        // The server deleted it while a window held it: its files go with
        // it, yet the held message still shows them.
        pool = std::make_unique<CItemPool>(100000);
        pool->add(reply);
        CItemRef heldMessage(reply);
        pool->discardTree(reply);
        EXPECT_TRUE(reply->isGone());
        EXPECT_EQ(reply->getAttachment(0), held.get());
        EXPECT_EQ(told, 1);
        heldMessage.release();
        pool->add(new CFolderItem);  // the next filing deletes the message
        reply = nullptr;
        break;
      }
    }
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(watch.gone());
    EXPECT_TRUE(held->isGone());
    EXPECT_EQ(held->getOwnFileName(), "a.txt");
    EXPECT_EQ(static_cast<CFileItem*>(watch.get())->fileSize, 20u);
    held.release();
    watch.release();
    EXPECT_EQ(told, 1) << "told once";
    delete reply;
  }
}

// A watch told may let go of its own item and of others: one let go before
// its turn is not told.
TEST(ItemLife, AWatchToldMayLetGo) {
  CReplyItem* reply = replyWithTwoFiles();
  ASSERT_NE(reply, nullptr);
  CItem* file = reply->getAttachment(0);
  int told = 0;
  CItemWatch* letGo[2] = {};
  auto tell = [&](CItem*) {
    ++told;
    for (CItemWatch* w : letGo) w->release();
  };
  CItemWatch first(file, tell), second(file, tell), a(file, tell), b(file, tell);
  letGo[0] = &a;
  letGo[1] = &b;
  EXPECT_EQ(itemWatchCount(file), 4);
  delete reply;
  // first and second, and a or b only when told before anyone else.
  EXPECT_GE(told, 2);
  EXPECT_LE(told, 3);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(first.gone());
  EXPECT_TRUE(second.gone());
}

}  // namespace
