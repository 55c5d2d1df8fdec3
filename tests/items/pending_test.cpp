// Pending id lists: merging, fetching in batches or by index, and handing
// the rest on.
#include <gtest/gtest.h>

#include "fakesession.h"
#include "items/direntry.h"
#include "items/itempool.h"
#include "items/pendingfetch.h"
#include "items/replyitem.h"
#include "records.h"

namespace {

// Copies the list. No list and an empty one both give an empty vector, so tests that need the
// difference check getPendingList() for null.
std::vector<DWORD> ids(const CItem& item) {
  std::vector<DWORD> v;
  if (CDWordArray* list = item.getPendingList())
    for (int i = 0; i < list->GetSize(); ++i) v.push_back((*list)[i]);
  return v;
}

void addIds(CItem& item, std::vector<DWORD> list) {
  Rec rec;
  for (DWORD id : list) rec.l(id);
  item.addPendingIds(rec.done(), int(list.size()));
}

// The ids of a sent fetch request: u8 1, number n, n u32.
std::vector<DWORD> requested(const FakeSession::Sent& sent) {
  CFlat flat(DWORD(sent.body.size()), sent.body.data());
  EXPECT_EQ(flat.getByte(), 1);
  std::vector<DWORD> v;
  for (int n = flat.getNumber(); n > 0; --n) v.push_back(flat.getLong());
  return v;
}

TEST(Pending, MergeSkipsIdsAlreadyHeld) {
  CDirEntry box;
  addIds(box, {5, 7});
  addIds(box, {7, 9});
  // 7 is already held, so the second list adds just 9.
  EXPECT_EQ(ids(box), (std::vector<DWORD>{5, 7, 9}));
  addIds(box, {3, 3});  // below the end and not held: both appended
  EXPECT_EQ(ids(box), (std::vector<DWORD>{5, 7, 9, 3, 3}));
  Rec shortFlat;
  shortFlat.l(11);
  // Four bytes hold one id, so 11 is taken and the other 999 are not looked for.
  box.addPendingIds(shortFlat.done(), 1000);  // the count runs past the data
  EXPECT_EQ(ids(box).back(), 11u);
  // A count of 0 does not mean "nothing new": it drops the whole list.
  box.addPendingIds(shortFlat.done(), 0);
  EXPECT_EQ(box.getPendingList(), nullptr);
  CReplyItem reply;  // keeps no list
  addIds(reply, {1});
  EXPECT_EQ(reply.getPendingList(), nullptr);
}

TEST(Pending, ThirtyIdsGoInTwoBatches) {
  FakeSession session;
  CDirEntry box;
  std::vector<DWORD> all;
  for (DWORD id = 1; id <= 30; ++id) all.push_back(id);
  addIds(box, all);
  // FALSE as second argument sends without waiting, and -1 takes a batch from the front of the
  // list. The result is FALSE while ids are still on their way, TRUE when there is nothing left to
  // fetch.
  EXPECT_FALSE(box.fetchPending(&session, FALSE, -1));
  ASSERT_EQ(session.sent.size(), 1u);
  // A batch holds at most 24 ids, so 30 go as 24 and 6.
  EXPECT_EQ(requested(session.sent[0]).size(), 24u);
  EXPECT_TRUE(box.hasState(kStateFetching));
  EXPECT_EQ(linkValue(box.getFirstChild()), kLinkRequested);
  EXPECT_FALSE(box.fetchPending(&session, FALSE, -1));
  EXPECT_EQ(session.sent.size(), 1u) << "a fetch under way sends nothing";
  // Stands in for the end of the first job; until the state is cleared no further batch goes out.
  box.clearState(kStateFetching);
  box.fetchPending(&session, FALSE, -1);
  ASSERT_EQ(session.sent.size(), 2u);
  EXPECT_EQ(requested(session.sent[1]), (std::vector<DWORD>{25, 26, 27, 28, 29, 30}));
  // The list goes when the last batch is sent, not when its reply arrives.
  EXPECT_EQ(box.getPendingList(), nullptr);
  box.clearState(kStateFetching);
  EXPECT_TRUE(box.fetchPending(&session, TRUE, -1)) << "no list: nothing to do";
}

TEST(Pending, FetchByIndexKeepsTheIdUntilTheRestMoves) {
  FakeSession session;
  CSubjectItem first, fetched;
  addIds(first, {4, 5, 6, 7});
  first.fetchPending(&session, FALSE, 1);
  // Index 1 counts from 0, so of 4, 5, 6, 7 it asks for 5 alone.
  EXPECT_EQ(requested(session.sent[0]), std::vector<DWORD>{5});
  EXPECT_EQ(ids(first), (std::vector<DWORD>{4, 5, 6, 7}));
  // A subject's pending ids are its later siblings, so the next link is marked; the directory
  // entry above marks its first child.
  EXPECT_EQ(linkValue(first.getNextSibling()), kLinkRequested);
  // Splits the list at the fetched id: 4 stays in front, 5 itself is dropped as it now has an
  // item, and 6 and 7 move to that item.
  first.movePendingIdsAfter(&fetched, 1);
  EXPECT_EQ(ids(first), std::vector<DWORD>{4});
  EXPECT_EQ(ids(fetched), (std::vector<DWORD>{6, 7}));
}

TEST(Pending, WaitEndsWithTheReplyOrTheTimeOut) {
  FakeSession session;
  CBulletinItem bulletin;
  addIds(bulletin, {1, 2});
  session.onPump = [&] {
    // Clearing the state is what ends the wait, here in the third pump, and the call then returns
    // TRUE.
    if (session.pumps == 3) bulletin.clearState(kStateFetching);  // the job ended
    return true;
  };
  EXPECT_TRUE(bulletin.fetchPending(&session, TRUE, -1));
  EXPECT_EQ(session.pumps, 3);

  CBulletinItem stuck;
  addIds(stuck, {1});
  // A pump that gives up with the time-out set ends the wait as a failure, with one cancel and one
  // close.
  session.onPump = [] { return false; };
  session.timeout = true;
  EXPECT_FALSE(stuck.fetchPending(&session, TRUE, -1));
  EXPECT_EQ(session.cancels, 1);
  EXPECT_EQ(session.closes, 1);
}

TEST(Pending, PassedToThePreviousSiblingOrTheParent) {
  CDirEntry parent;
  CSubjectItem a, b;
  a.setParent(&parent);
  b.setParent(&parent);
  b.setPrevSibling(&a);
  addIds(b, {8, 9});
  // The previous sibling comes first, since the ids follow on from it; a has none, so its list
  // goes up to the parent.
  b.passPendingIds();
  EXPECT_EQ(ids(a), (std::vector<DWORD>{8, 9}));
  EXPECT_EQ(b.getPendingList(), nullptr);
  a.passPendingIds();
  EXPECT_EQ(ids(parent), (std::vector<DWORD>{8, 9}));
  addIds(a, {1});
  a.setState(kStateFetching);
  a.passPendingIds();
  EXPECT_EQ(ids(a), std::vector<DWORD>{1}) << "not while its fetch runs";
}

}  // namespace

namespace {

TEST(Pending, RepliesLinkAfterTheLastItemAndTheRestMovesOn) {
  CItemPool pool(100000);
  CDirEntry* box = new CDirEntry;
  box->setId(1);
  pool.add(box);
  addIds(*box, {30, 31, 32});
  CPendingFetch fetch(box, -1);
  // The batch took 30 only in this fixture: the rest stays on the box.
  box->getPendingList()->RemoveAt(0);
  // Set by hand because no fetchPending ran here; finish() has to clear it.
  box->setState(kStateFetching);
  // Lends the test's pool to the code under test, so the items made from replies are filed where
  // findById can see them.
  struct PoolSession : FakeSession {
    CItemPool* pool;
    CItemPool* itemStore() override { return pool; }
  } s;
  s.pool = &pool;
  s.me = s.addUser(9, "Me", "Self");
  Rec reply;
  reply.w(kRecordSummary | 0x20).b(19).w(0).b(0).common(30, 1, 1).b(0).b(0).s("S").s("T");
  // FALSE means more records may follow; the end record below returns TRUE.
  EXPECT_FALSE(fetch.processFlat(reply.done(), &s));
  Rec end;
  end.w(0x0100);
  EXPECT_TRUE(fetch.processFlat(end.done(), &s));
  CItem* subject = pool.findById(30);
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(box->getFirstChild(), subject);
  EXPECT_EQ(subject->getParent(), box);
  // Closes the chain behind the last item received and hands it the ids still waiting, 31 and 32,
  // so the next fetch continues from there and not from the box.
  fetch.finish(&s);
  EXPECT_EQ(linkValue(subject->getNextSibling()), kLinkNone);
  EXPECT_EQ(ids(*subject), (std::vector<DWORD>{31, 32}));
  EXPECT_EQ(box->getPendingList(), nullptr);
  EXPECT_FALSE(box->hasState(kStateFetching));
}

}  // namespace

namespace {

TEST(Pending, ARepeatedKnownIdIsNotLinkedTwice) {
  CItemPool pool(100000);
  struct PoolSession : FakeSession {
    CItemPool* pool;
    CItemPool* itemStore() override { return pool; }
  } s;
  s.pool = &pool;
  s.me = s.addUser(9, "Me", "Self");
  auto* box = new CDirEntry;
  box->setId(1);
  pool.add(box);
  // Marks the place to link after. The first pass links the user as the box's first child and
  // moves this on to the user; the second pass then meets the item it already stands on, and
  // linking it after itself would make a loop.
  CItemRef last(box);
  for (int i = 0; i < 2; ++i) {
    Rec rec;
    rec.w(kRecordSummary | 0x20).b(12).common(9, 1, 0).s("Self").s("Me").s("");
    EXPECT_FALSE(applyChildRecord(last, rec.done(), &s));
    // Using the known object took its id out of the cache's map; a refresh
    // puts it back.
    s.cache.SetAt(reinterpret_cast<void*>(uintptr_t(9)), s.me);
  }
  EXPECT_EQ(last.get(), s.me);
  EXPECT_EQ(box->getFirstChild(), s.me);
  EXPECT_NE(s.me->getNextSibling(), s.me) << "no cycle";
  // The session is destroyed before the pool, so without this the box would still point at one of
  // its users.
  s.me->clearLinks();
  box->setFirstChild(linkCode(kLinkNone));
}

}  // namespace
