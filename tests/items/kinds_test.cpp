// Every node kind from its record: the class the factory makes, the fields
// it reads and its answers to the item operations.
#include <gtest/gtest.h>

#include <functional>

#include "fakesession.h"
#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/groupitem.h"
#include "items/markentry.h"
#include "items/nodefactory.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "records.h"

namespace {

constexpr WORD kBoth = kRecordSummary | kRecordDetails;

// One row describes a kind: the record to write, the flags to read it with, and what the finished
// item must answer. A new kind is covered by adding a row.
struct KindRow {
  const char* name;
  WORD flags;
  std::function<void(Rec&)> record;
  BYTE kind;
  // The expected answers of the item operations, in the order in which the test asks for them.
  BOOL purgeable, container, posting, threadRoot, serverFile, acceptsReplies, hasAuthor;
  // True if the item is pooled under its own id; otherwise its key must be 0xFFFFFFFF.
  BOOL keyedById;
  int size;  // -1: not checked
  const char* title;
  RowIconStrip strip;
  // Compared unless the strip is kStripNone, when there is no icon to place.
  int iconX;
};

// Postings are measured as 103 plus the length of their text: "Closed today" has 12 characters and
// gives 115, while the subject line is not counted. The other kinds all give 68. Titles stop at
// the first carriage return, so "Look\rat this" shows as "Look".
const KindRow kRows[] = {
    {"file", kBoth, [](Rec& r) { r.b(1).common(11).l(5000).t(0x31000000).w(9).s("a.txt"); }, kKindFile,
     TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, TRUE, 68, ": a.txt", kStripFile, 0},
    {"postbox", kBoth, [](Rec& r) { r.b(2).common(12); }, kKindPostbox,
     FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, 68, "", kStripNone, 0},
    {"section", kBoth | kRecordSectionCount,
     [](Rec& r) { r.b(4).w(3).b(1).common(13).w(2).s("Lobby").w(0).n(4).w(0x06).l(1).l(2).l(3).n(5).n(6).n(7); },
     kKindSection, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE, TRUE, 68, "Lobby (3 replies)", kStripSection, 0},
    {"bulletin", kBoth, [](Rec& r) { r.b(5).common(14).b(0).b(0).s("Notice").s("Closed today"); }, kKindBulletin,
     TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, 103 + 12, "Closed today", kStripPosting, 42},
    {"mark", kBoth, [](Rec& r) { r.b(6).common(15).l(99).b(0x04).b(0).s("Budget").s("Lobby").l(13).b(19); },
     kKindMark, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE, TRUE, 68, "Mark Budget", kStripNone, 0},
    {"fyi", kBoth,
     [](Rec& r) { r.b(7).common(16).l(99).w(2).s("Look\rat this").l(7).l(8).s("Lobby").l(13).b(19).l(5).s("T").b(0); },
     kKindFyi, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, 68, "Look", kStripFyi, 0},
    {"folder", kBoth, [](Rec& r) { r.b(8).w(2).b(0).common(17).b(1).s("Specs").s("All specs\rmore"); }, kKindFolder,
     TRUE, FALSE, FALSE, TRUE, FALSE, TRUE, TRUE, TRUE, 68, "All specs", kStripPosting, 28},
    {"document", kBoth,
     [](Rec& r) {
       r.b(9).w(1).b(0).common(18).l(300).t(0x31000000).l(0).w(3).w(0).s("plan.doc").s("Draft").l(1234).t(0x31000000).l(0);
     },
     kKindDocument, TRUE, FALSE, FALSE, TRUE, TRUE, TRUE, FALSE, TRUE, 68, ": plan.doc - Draft", kStripDocument, 70},
    {"reply", kBoth, [](Rec& r) { r.b(11).common(19).b(0).b(0).s("Re: x").s("Agreed"); }, kKindReply,
     TRUE, FALSE, TRUE, FALSE, FALSE, TRUE, TRUE, TRUE, 103 + 6, "Agreed", kStripPosting, 70},
    {"user", kBoth,
     [](Rec& r) {
       r.b(12).common(20).s("Revor").s("Lee").s("Ann");
       // Nine more strings follow the three names and must be read to reach the time at the end. A
       // summary stops after the names, as the user records further down show. Last name comes
       // before first name in the record, the other way round from the title.
       for (int i = 0; i < 9; ++i) r.s("t");
       r.t(0x31000000);
     },
     kKindUser, FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, 68, "User Lee Revor", kStripUser, 0},
    {"group", kBoth, [](Rec& r) { r.b(13).common(21).w(2).s("Editors").l(7).l(8).s("They edit"); }, kKindGroup,
     FALSE, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, 68, "Editors", kStripGroup, 0},
    {"subject", kBoth, [](Rec& r) { r.b(19).w(0).b(1).common(22).b(0).b(0).s("Lunch").s("Who comes?"); },
     kKindSubject, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, 103 + 10, "Who comes?", kStripPosting, 84},
    {"revision", kBoth, [](Rec& r) { r.b(20).common(23).l(10).t(0x31000000).w(1).s("").w(2); }, kKindRevision,
     TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE, 68, "", kStripDocument, 28},
};

class Kinds : public ::testing::TestWithParam<KindRow> {};

TEST_P(Kinds, RecordMakesItsClassWithItsAnswers) {
  const KindRow& row = GetParam();
  FakeSession session;
  // The records name user 7 as author unless they say otherwise, so kinds that keep an author must
  // return this very object.
  CUser* author = session.addUser(7, "Lee", "Revor");
  session.me = author;
  Rec rec;
  row.record(rec);
  CFlat& flat = rec.done();
  DWORD parentId = 0;
  CRecordResult result;
  CItem* item = createNodeFromRecord(flat, row.flags, &session, &parentId, &result);
  ASSERT_NE(item, nullptr) << row.name;
  EXPECT_EQ(result, kRecordItem);
  // Records follow one another in a stream. A byte left over here would be taken for the start of
  // the next record.
  EXPECT_EQ(flat.bytesLeft(), 0u) << row.name << ": the whole record is read";
  EXPECT_FALSE(flat.isExhausted());
  // The factory does not link the item. It passes the parent's id back, 100 by default in these
  // records, and the item stays detached.
  EXPECT_EQ(parentId, 100u);
  EXPECT_EQ(item->getKind(), row.kind);
  EXPECT_EQ(item->isPurgeable(), row.purgeable);
  EXPECT_EQ(item->isContainer(), row.container);
  EXPECT_EQ(item->isPosting(), row.posting);
  EXPECT_EQ(item->isThreadRoot(), row.threadRoot);
  EXPECT_EQ(item->hasServerFile(), row.serverFile);
  EXPECT_EQ(item->acceptsReplies(), row.acceptsReplies);
  // Both sides are turned into a bool, so a row without author passes whether the item returns
  // null or some other user.
  EXPECT_EQ(item->getAuthor() == author, bool(row.hasAuthor)) << row.name;
  EXPECT_EQ(item->poolKey(), row.keyedById ? item->getId() : 0xFFFFFFFFu);
  EXPECT_EQ(item->sizeInBytes(), row.size);
  EXPECT_EQ(item->getTitle(), CString(row.title));
  EXPECT_EQ(item->expanderWidth(), 15);
  EXPECT_TRUE(item->hasContent()) << "details set the content bits";
  // -1 is not a valid offset, so an x that getIcon never sets fails the comparison.
  int width = 0, x = -1;
  EXPECT_EQ(item->getIcon(width, x, nullptr), row.strip);
  if (row.strip != kStripNone) {
    EXPECT_EQ(x, row.iconX) << row.name;
  }
  EXPECT_TRUE(item->isDetached());
  delete item;
}

// Test names are made from the row names, so these must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EveryKind, Kinds, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kinds, FactoryMakesEveryKindEmptyAndRefusesTheOthers) {
  // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would not end.
  // Kinds that yield null must be exactly those isValidRecordKind refuses; deleting null does
  // nothing.
  for (int k = 0; k < 256; ++k) {
    CItem* item = createItemForKind(BYTE(k));
    EXPECT_EQ(item != nullptr, bool(isValidRecordKind(BYTE(k)))) << k;
    if (item) {
      EXPECT_EQ(item->getKind(), k);
      EXPECT_EQ(item->getId(), 0u);
      EXPECT_EQ(item->getPostedTime().GetTime(), kUnsetTime);
      EXPECT_EQ(item->getState(), kStateDetached);
    }
    delete item;
  }
  CItem* subject = createItemForKind(kKindSubject, TRUE);
  EXPECT_TRUE(subject->hasParticipants());
  delete subject;
}

TEST(Kinds, InvalidKindsCloseWithTheDiagnostic) {
  for (BYTE kind : {0, 3, 10, 14, 18, 21, 255}) {
    Rec rec;
    rec.b(kind).l(0x11223344).l(0x55667788);
    CRecordResult result;
    EXPECT_EQ(createNodeFromRecord(rec.done(), kBoth, nullptr, nullptr, &result), nullptr);
    // An unknown kind has a result of its own, apart from a truncated record, although both yield
    // no item.
    EXPECT_EQ(result, kRecordInvalidKind) << int(kind);
  }
  Rec longer;
  longer.b(3).l(0x11223344).l(0x55667788);
  // The text shows the first two longs of the record in hex, low byte first in the buffer. The
  // bytes 03 44 33 22 read as 22334403 and 11 88 77 66 as 66778811; the ninth byte is not shown.
  EXPECT_EQ(invalidDataText(longer.done()),
            "The client has received invalid data; the session has been closed.  Diagnostic info: 22334403 66778811");
  Rec shorter;
  // Four bytes in all, too few for two longs, so the text ends in "0 0?" and nothing is read past
  // the data.
  shorter.b(3).w(1).b(2);
  CString text = invalidDataText(shorter.done());
  EXPECT_EQ(text.Right(10), "info: 0 0?");
}

TEST(Kinds, TruncatedRecordsYieldNoItem) {
  // Every prefix of a full record: never a read past the data, never an item
  // built from half a record.
  Rec rec;
  rec.b(9).w(1).b(0).common(18, 100, 1).l(300).t(0x31000000).l(0).w(3).w(0).s("plan.doc").s("Draft").l(1).t(0x31000000).l(0);
  CFlat& full = rec.done();
  for (DWORD n = 0; n < full.getSize(); ++n) {
    // Each length gets a buffer object of its own, so reading always starts at the first byte.
    // Length 0 counts as truncated too.
    CFlat part(n, full.getBuffer());
    CRecordResult result;
    EXPECT_EQ(createNodeFromRecord(part, kBoth, nullptr, nullptr, &result), nullptr) << n;
    EXPECT_EQ(result, kRecordTruncated) << n;
  }
}

TEST(Kinds, AuthorIsFetchedOnlyOnceTheRecordIsComplete) {
  FakeSession session;
  session.me = session.addUser(9, "Me", "Self");
  Rec rec;
  rec.b(11).common(30, 100, 42).b(0).b(0).s("Re").s("Text");
  // If the author were fetched in the middle of the record, more than this one byte would be left
  // at that moment. The callback notes the number, and 1 proves that the record had been read to
  // its end.
  rec.b(0xEE);  // the next record's first byte
  CFlat& flat = rec.done();
  DWORD leftAtFetch = 0;
  session.onFetchUser = [&](DWORD id) {
    leftAtFetch = flat.bytesLeft();
    // The fetch adds the user to the session, so the factory can find the author afterwards and
    // clear the pending id.
    session.addUser(id, "Ann", "Other");
  };
  CRecordResult result;
  CItem* item = createNodeFromRecord(flat, kBoth, &session, nullptr, &result);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(leftAtFetch, 1u);
  ASSERT_EQ(session.fetchedUsers.size(), 1u);
  EXPECT_EQ(session.fetchedUsers[0], 42u);
  ASSERT_NE(item->getAuthor(), nullptr);
  EXPECT_EQ(item->getAuthor()->getId(), 42u);
  EXPECT_EQ(item->pendingAuthorId(), 0u);
  delete item;
}

TEST(Kinds, SessionClosedDuringTheAuthorFetchLeavesNoItem) {
  FakeSession session;
  session.me = session.addUser(9, "Me", "Self");
  // The fetch can let the session close before it returns. The factory has to notice this, give no
  // item and say why, although the record itself was complete.
  session.onFetchUser = [&](DWORD) { session.closing = true; };
  Rec rec;
  rec.b(19).w(0).b(0).common(31, 100, 42).b(0).b(0).s("S").s("T");
  CRecordResult result;
  EXPECT_EQ(createNodeFromRecord(rec.done(), kBoth, &session, nullptr, &result), nullptr);
  EXPECT_EQ(result, kRecordSessionClosed);
}

TEST(Kinds, AnonymousAuthorAndUnreadIds) {
  FakeSession session;
  session.me = session.addUser(9, "Me", "Self");
  session.unread.insert(32);
  Rec rec;
  // Author id 1 stands for the anonymous user. It leads to one shared object and must not cause a
  // fetch.
  rec.b(11).common(32, 100, 1).b(0).b(0).s("S").s("T");
  CItem* item = createNodeFromRecord(rec.done(), kBoth, &session, nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getAuthor(), anonymousUser());
  EXPECT_TRUE(session.fetchedUsers.empty());
  // The record says nothing about being unread; the item learns it from the session's set of
  // unread ids.
  EXPECT_TRUE(item->isUnread());
  delete item;
}

TEST(Kinds, UserRecordsRefreshTheCacheOrBecomeTheLoggedOnUser) {
  FakeSession session;
  Rec first;
  // Nobody is logged on yet, so this user becomes the logged-on user. The session keeps the
  // object, the factory returns null, and kRecordConsumed tells this apart from a failure.
  first.b(12).common(50, 0, 0).s("Revor").s("Lee").s("");
  CRecordResult result;
  EXPECT_EQ(createNodeFromRecord(first.done(), kRecordSummary, &session, nullptr, &result), nullptr);
  EXPECT_EQ(result, kRecordConsumed);
  ASSERT_NE(session.me, nullptr);
  EXPECT_EQ(session.me->getId(), 50u);

  Rec refresh;
  refresh.b(12).common(50, 0, 0).s("Revor").s("Leona").s("");
  EXPECT_EQ(createNodeFromRecord(refresh.done(), kRecordSummary | kRecordRefreshUser, &session, nullptr, &result),
            nullptr);
  EXPECT_EQ(result, kRecordConsumed);
  EXPECT_EQ(session.me->name.first, "Leona") << "the cached object itself is updated";

  Rec listed;
  listed.b(12).common(50, 0, 0).s("Revor").s("Lee").s("");
  // The same id again, but with a user logged on and no refresh flag. This time a separate item is
  // returned, which the caller owns, and the cached user is left alone.
  CItem* other = createNodeFromRecord(listed.done(), kRecordSummary, &session, nullptr, &result);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, session.me);
  delete other;
}

TEST(Kinds, FixedNamesOfTheAnonymousUserAndEveryone) {
  Rec user;
  // User 1 and group 2 have fixed names that win over whatever the record says.
  user.b(12).common(1, 0, 0).s("Somebody").s("Else").s("");
  FakeSession session;
  session.me = session.addUser(9, "Me", "Self");
  CItem* anon = createNodeFromRecord(user.done(), kRecordSummary, &session, nullptr, nullptr);
  ASSERT_NE(anon, nullptr);
  EXPECT_EQ(static_cast<CUser*>(anon)->name.last, "Anonymous");
  delete anon;
  Rec group;
  group.b(13).common(2, 0, 0).w(0).s("All of us");
  CItem* everyone = createNodeFromRecord(group.done(), kRecordSummary, &session, nullptr, nullptr);
  ASSERT_NE(everyone, nullptr);
  EXPECT_EQ(everyone->getTitle(), "Everyone");
  delete everyone;
}

}  // namespace
