// Discussion, file, link and FYI items: the fields their records carry and
// what they answer from them.
#include <gtest/gtest.h>

#include "fakesession.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/markentry.h"
#include "items/nodefactory.h"
#include "items/replyitem.h"
#include "items/rowview.h"
#include "items/sectionitem.h"
#include "records.h"

namespace {

// Summary and details asked for together, so that a record is read whole. Tests that pass one flag
// alone check what an item does with half of its data.
constexpr WORD kBoth = kRecordSummary | kRecordDetails;

// Builds an item through the factory and hands it over as a T. A wrong class is deleted here and
// gives null, so callers check for null first; on success the caller owns the item and deletes it.
// Parent id and result code are not asked for.
template <class T>
T* read(Rec& rec, WORD flags, FakeSession* session = nullptr) {
  CItem* item = createNodeFromRecord(rec.done(), flags, session, nullptr, nullptr);
  T* typed = dynamic_cast<T*>(item);
  if (!typed) delete item;
  return typed;
}

// Joins the kids under the parent in the order given: each gets its parent, the first becomes the
// first child, the others are chained both ways. The last kid's next link is not reset, so linking
// again with fewer kids would leave an old sibling in the chain.
void link(CItem* parent, std::initializer_list<CItem*> kids) {
  CItem* prev = nullptr;
  for (CItem* kid : kids) {
    kid->setParent(parent);
    if (prev) {
      prev->setNextSibling(kid);
      kid->setPrevSibling(prev);
    } else {
      parent->setFirstChild(kid);
    }
    prev = kid;
  }
}

// Each item is linked before its level is computed, because the level comes from its place in the
// tree. A subject is 0 and a reply to it 1. A lone reply to that reply stays at 1, and with a
// second one beside it both become 2.
TEST(Discussion, ReplyLevels) {
  CDirEntry box;
  CSubjectItem subject;
  CReplyItem r1, r2, r3;
  link(&box, {&subject});
  subject.computeLevel();
  EXPECT_EQ(subject.getLevel(), 0);
  link(&subject, {&r1});
  r1.computeLevel();
  EXPECT_EQ(r1.getLevel(), 1);
  link(&r1, {&r2});
  r2.computeLevel();
  EXPECT_EQ(r2.getLevel(), 1) << "the only reply to a reply keeps its parent's level";
  link(&r1, {&r2, &r3});
  // computeLevel is called for r3 alone, yet r2 must have moved to 2 as well by the time it is
  // asked.
  r3.computeLevel();
  EXPECT_EQ(r3.getLevel(), 2);
  EXPECT_EQ(r2.getLevel(), 2) << "a second reply makes both one deeper";
}

TEST(Discussion, SectionNamesAndTitles) {
  std::string longName(75, 'n');
  Rec rec;
  // Without kRecordSectionCount the common fields follow the kind byte at once; the section row in
  // kinds_test.cpp sets that flag and has a word and a byte in between. The 75-character name must
  // come out cut to 60.
  rec.b(4).common(5, 100, 1).w(0).s(longName.c_str()).w(0).n(0).w(0).l(0).l(0).l(0);
  CSectionItem* section = read<CSectionItem>(rec, kRecordSummary);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->name.GetLength(), 60);
  delete section;

  CDirEntry top;
  CSectionItem outer, inner;
  outer.name = "Outer";
  inner.name = "Inner";
  outer.setParent(&top);
  inner.setParent(&outer);
  CString label;
  inner.copyLabel(label);
  EXPECT_EQ(label, "Outer:Inner");
  // The label still holds "Outer:Inner" from the call before, so copyLabel has to replace the text
  // and not add to it. The container above the outer section adds nothing to either label.
  outer.copyLabel(label);
  EXPECT_EQ(label, "Outer");
  EXPECT_EQ(inner.getDisplayTitle(), "Section Inner");
  // The title takes its number from childCount, since no child is linked here. One gives "reply";
  // three give "(3 replies)" in kinds_test.cpp.
  inner.childCount = 1;
  EXPECT_EQ(inner.getTitle(), "Inner (1 reply)");
}

TEST(Discussion, RepliesCarryTheirAttachments) {
  FakeSession session;
  session.me = session.addUser(7, "Lee", "Revor");
  Rec rec;
  // The byte 2 before the strings announces two files. They follow inside the same record, each
  // with a flags word and a kind byte of its own.
  rec.b(11).common(40).b(0).b(2).s("Files").s("See both");
  rec.w(kBoth).b(1).common(41, 0, 0).l(10).t(0x31000000).w(0).s("a.txt");
  rec.w(kBoth).b(1).common(42, 0, 0).l(20).t(0x31000000).w(0).s("b.txt");
  CReplyItem* reply = read<CReplyItem>(rec, kBoth, &session);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(reply->attachmentCount(), 2);
  EXPECT_EQ(reply->getAttachment(1)->getOwnFileName(), "b.txt");
  int width, x;
  reply->getIcon(width, x, nullptr);
  // A plain reply in kinds_test.cpp gets 70, so having files adds 42. A subject moves by the same
  // step, from 84 to 126.
  EXPECT_EQ(x, 112) << "odd depth, with files";

  CSubjectItem parent;
  parent.setId(0x99);
  CFlat out;
  reply->flattenForPost(out, &parent);
  out.rewind();
  EXPECT_EQ(out.getByte(), kKindReply);
  WORD len = out.getShort();
  // The length covers the reply's own fields but not the parent id behind them. Remembering the
  // position here lets the test check the first two bytes and then jump over the strings to
  // afterLen + len.
  DWORD afterLen = out.getReadPos();
  EXPECT_EQ(out.getByte(), 0);
  EXPECT_EQ(out.getByte(), 2);
  out.setReadPos(afterLen + len);
  EXPECT_EQ(out.getLong(), 0x99u);
  for (LPCSTR name : {"a.txt", "b.txt"}) {
    EXPECT_EQ(out.getByte(), kKindFile);
    // Twelve bytes lie between the kind and the name, a short, two longs and a short. They are
    // read just to reach the name.
    out.getShort();
    out.getLong();
    out.getLong();
    out.getShort();
    CString s;
    out.getString(s);
    EXPECT_EQ(s, name);
  }
  EXPECT_EQ(out.bytesLeft(), 0u);

  Rec more;
  more.b(11).common(40).s(" and more");
  CFlat& continued = more.done();
  // unflatten starts behind the kind byte, which has normally been used by then to choose the
  // class. Whoever calls it on an existing item has to take that byte off first.
  continued.getByte();
  reply->unflatten(continued, kRecordDetails, &session);
  EXPECT_EQ(reply->text, "See both and more") << "without the summary the text continues";
  delete reply;
}

TEST(Discussion, AttachmentListEndsEarly) {
  Rec rec;
  rec.b(11).common(40, 100, 1).b(0).b(3).s("S").s("T");
  rec.w(kBoth).b(1).common(41, 0, 0).l(10).t(0x31000000).w(0).s("a.txt");
  // This word stands where the flags of the second file would be and ends the list. Three files
  // were announced and one came; the reply is still returned and counts the one it has.
  rec.w(0x0100);
  CReplyItem* reply = read<CReplyItem>(rec, kBoth);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->attachmentCount(), 1);
  delete reply;
  Rec summaryOnly;
  summaryOnly.b(19).w(0).b(0).common(43, 100, 1).b(0).b(2).s("S").s("T");
  // With the summary alone no file records follow, although two are announced. hasAttachments
  // answers from the announced number and getAttachment from what has arrived, so the two differ
  // until the details come. The icon goes by the announced number.
  CSubjectItem* subject = read<CSubjectItem>(summaryOnly, kRecordSummary);
  ASSERT_NE(subject, nullptr);
  EXPECT_TRUE(subject->hasAttachments()) << "files exist but were not sent";
  EXPECT_EQ(subject->getAttachment(0), nullptr);
  int width, x;
  subject->getIcon(width, x, nullptr);
  EXPECT_EQ(x, 126);
  // Its details come without the summary: the rest of the text, then the
  // files the summary counted.
  Rec details;
  details.b(19).w(0).b(0).common(43, 100, 1).s(" and more");
  details.w(kRecordDetails).b(1).common(44, 0, 0).l(10).t(0x31000000).w(0).s("a.txt");
  details.w(kRecordDetails).b(1).common(45, 0, 0).l(20).t(0x31000000).w(0).s("b.txt");
  CFlat& detailed = details.done();
  detailed.getByte();
  // The details record holds no file count, so the 2 from the summary must have been kept until
  // now. Were it lost, the two file records would stay unread and bytesLeft would not be 0.
  subject->unflatten(detailed, kRecordDetails, nullptr);
  EXPECT_EQ(subject->text, "T and more");
  ASSERT_EQ(subject->attachmentCount(), 2);
  EXPECT_EQ(subject->getAttachment(1)->getOwnFileName(), "b.txt");
  EXPECT_EQ(detailed.bytesLeft(), 0u);
  delete subject;
}

TEST(Discussion, BulletinsAndParticipantSubjects) {
  CBulletinItem bulletin;
  EXPECT_FALSE(bulletin.acceptsReplies());
  EXPECT_FALSE(bulletin.canReplyTo());
  CDirEntry box;
  CSectionItem section;
  EXPECT_TRUE(bulletin.isValidUnder(&box));
  EXPECT_FALSE(bulletin.isValidUnder(&section));

  FakeSession session;
  session.me = session.addUser(7, "Lee", "Revor");
  Rec rec;
  // After the text comes the participant list: a count of 1, the user id 7 and the names as one
  // string.
  rec.b(19).w(2).b(0).common(44).b(0).b(0).s("Plan").s("Text").w(1).l(7).s("Lee Revor\n");
  CItem* item = [&] {
    // TRUE asks for the subject class with participants, which the cast below confirms. The test
    // makes the item itself and feeds it the record, so it also has to take off the kind byte as
    // the factory would.
    CItem* made = createItemForKind(kKindSubject, TRUE);
    CFlat& flat = rec.done();
    flat.getByte();
    made->unflatten(flat, kBoth, &session);
    return made;
  }();
  auto* subject = dynamic_cast<CParticipantSubjectItem*>(item);
  ASSERT_NE(subject, nullptr);
  EXPECT_TRUE(subject->getDisplayFlags() & 0x80);
  ASSERT_EQ(subject->participants.GetSize(), 1);
  int width, x;
  subject->getIcon(width, x, nullptr);
  // A plain subject without files gets 84 in kinds_test.cpp; one with participants has its own
  // icon at 0.
  EXPECT_EQ(x, 0);
  delete item;
}

// A row view that adds nothing but the session. getIcon needs it to tell a lock held by the
// logged-on user from one held by somebody else.
class SessionView : public CRowView {
 public:
  explicit SessionView(CItemSession* s) : s_(s) {}
  CItemSession* itemSession() const override { return s_; }

 private:
  // Not owned: the session has to outlive the view.
  CItemSession* s_;
};

TEST(Files, DocumentsAndRevisions) {
  FakeSession session;
  CUser* me = session.addUser(7, "Lee", "Revor");
  session.me = me;
  session.addUser(8, "Ann", "Other");
  // Builds a document record in which just the lock holder's id varies. The caller deletes the
  // Rec, and does so before it looks at the document, so the item must not depend on the record's
  // buffer.
  auto docRecord = [](DWORD holder) {
    Rec* rec = new Rec;
    rec->b(9).w(1).b(0).common(60).l(61).t(0x31000000).l(holder).w(3).w(0).s("plan.doc").s("").l(5).t(0x31000000).l(0);
    return rec;
  };
  SessionView view(&session);
  int width, x;
  // Holder 0 means no lock. User 7 is the logged-on user and gives 98, user 8 is another one and
  // gives 84. The session knows no user 12345, and the document then counts as unlocked, with the
  // same icon as for 0.
  struct {
    DWORD holder;
    int icon;
    bool locked;
  } cases[] = {{0, 70, false}, {7, 98, true}, {8, 84, true}, {12345, 70, false}};
  for (auto& c : cases) {
    Rec* rec = docRecord(c.holder);
    CDocumentItem* doc = read<CDocumentItem>(*rec, kBoth, &session);
    delete rec;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(bool(doc->isLocked()), c.locked) << c.holder;
    doc->getIcon(width, x, &view);
    EXPECT_EQ(x, c.icon) << c.holder;
    // The second string of the record is empty, so nothing follows the file name. With "Draft"
    // there the title would be ": plan.doc - Draft".
    EXPECT_EQ(doc->getTitle(), ": plan.doc");
    delete doc;
  }
  EXPECT_EQ(me->refCount(), 1) << "lock holders were let go";

  CDocumentItem doc;
  doc.fileName = "plan.doc";
  doc.setId(70);
  EXPECT_EQ(doc.getFileId(), 70u) << "no revision yet: the document's own id";
  doc.currentRevisionId = 71;
  // Asked through the base class, the document must still answer with the current revision's id,
  // 71, and not with its own id, 70.
  EXPECT_EQ(static_cast<CFileHolderItem&>(doc).getFileId(), 71u) << "the server keeps the file under the revision";
  CRevisionItem first, second, current;
  first.revision = 1;
  second.revision = 2;
  current.revision = 3;
  // The id 71 is the one the document names as its current revision, and this revision gets
  // "(Current)" in its subject and label. Revision 1 has the text "Created." because of its
  // number.
  current.setId(71);
  link(&doc, {&first, &second, &current});
  EXPECT_EQ(first.getText(), "Created.");
  EXPECT_EQ(second.getText(), "");
  EXPECT_EQ(current.getSubject(), "v3 (Current)");
  EXPECT_EQ(second.getSubject(), "v2");
  EXPECT_EQ(current.getLabel(), "plan.doc v3 (Current)");
  current.getIcon(width, x, nullptr);
  EXPECT_EQ(x, 14);
  second.getIcon(width, x, nullptr);
  EXPECT_EQ(x, 28);
  // These items live on the stack and point at one another, so the links are cut before the first
  // of them is destroyed.
  doc.clearLinks();
  first.clearLinks();
  second.clearLinks();
  current.clearLinks();
}

// A link made to an item that has a posted time keeps its own time unset. For an item without one,
// the link gets a time itself.
TEST(Links, PostedTimeOfANewLink) {
  CReplyItem dated, undated;
  dated.setPostedTime(CTime(0x30000000));
  CItemLink forDated(&dated), forUndated(&undated);
  EXPECT_EQ(forDated.getPostedTime().GetTime(), kUnsetTime);
  EXPECT_GT(forUndated.getPostedTime().GetTime(), kUnsetTime);
}

TEST(Links, FyisToSend) {
  CReplyItem target;
  target.setId(0x1234);
  CUser a, b, c;
  a.setId(1);
  b.setId(2);
  c.setId(3);
  CPtrArray users;
  users.Add(&a);
  users.Add(&b);
  users.Add(&c);
  CFyiItem fyi(&target, users);
  fyi.message = "Note";
  CFlat out;
  fyi.flatten(out);
  out.rewind();
  EXPECT_EQ(out.getByte(), kKindFyi);
  // The target id takes 4 bytes, the user count 2, "Note" with its end byte 5 and three user ids
  // 12, which makes 23. The 12 bytes left after the message are those three ids.
  EXPECT_EQ(out.getShort(), 4u + 2 + 5 + 12);
  EXPECT_EQ(out.getLong(), 0x1234u);
  EXPECT_EQ(out.getShort(), 3);
  CString message;
  out.getString(message);
  EXPECT_EQ(message, "Note");
  EXPECT_EQ(out.bytesLeft(), 12u);
  CFyiItem web(nullptr, users);
  EXPECT_EQ(web.targetId, 0u);
  CFyiItem empty;
  EXPECT_EQ(empty.linkTarget(), &empty);
  EXPECT_EQ(empty.deleteLabelId(), 180u);
}

TEST(Links, WebFyiRecordsAreSplit) {
  struct {
    // A web FYI packs address, name and body into one text, divided by line ends. In the first
    // case the name line is empty, so the address serves as name too. In the second there is no
    // body, so the name becomes the message. The third has no line end and is not split: title and
    // text keep the record's own "T" and "Lobby".
    LPCSTR text, url, name, message;
  } cases[] = {
      {"<web>http://a/\n\nbody", "http://a/", "http://a/", "body"},
      {"<web>http://a/\nTitle\n", "http://a/", "Title", "Title"},
      {"<web>http://a/ only", "T", "Lobby", "<web>http://a/ only"},
  };
  for (auto& c : cases) {
    Rec rec;
    rec.b(7).common(70, 100, 1).l(0).w(0).s(c.text).s("Lobby").l(13).b(0).l(0).s("T").b(0);
    CFyiItem* fyi = read<CFyiItem>(rec, kBoth);
    ASSERT_NE(fyi, nullptr);
    EXPECT_EQ(fyi->webFlag, 1u);
    // The record has 13 behind "Lobby", yet a web FYI ends up with section 0, even when its text
    // could not be split.
    EXPECT_EQ(fyi->sectionId, 0u);
    EXPECT_EQ(fyi->threadTitle, c.url) << c.text;
    EXPECT_EQ(fyi->text1, c.name) << c.text;
    EXPECT_EQ(fyi->message, c.message) << c.text;
    delete fyi;
  }
}

TEST(Links, MarkRecords) {
  Rec rec;
  rec.b(6).common(80, 100, 1).l(5).b(0x04 | 0x20).b(0).s("").s("Lobby").l(13).b(19);
  CMarkEntry* mark = read<CMarkEntry>(rec, kBoth);
  ASSERT_NE(mark, nullptr);
  // The flag byte arrives with 0x04 set, and the item holds 0x08 in those two bits, which is level
  // 2. The empty title string is replaced by a fixed text.
  EXPECT_EQ(mark->markFlags & 0x0C, 0x08);
  EXPECT_EQ(mark->markLevel(), 2);
  EXPECT_EQ(mark->title, "(marked item was deleted)");
  EXPECT_TRUE(mark->isNew());
  delete mark;
}

// Days are counted from 1 January 1994, which is day 0, and the time of day is dropped: one second
// before midnight is still day 0, one second after it is day 1. As 1994 has 365 days, 1 January
// 1995 is day 365.
TEST(Links, PackedDate) {
  struct {
    CTime time;
    DWORD day;
  } cases[] = {{CTime(1994, 1, 1, 0, 0, 0), 0},
               {CTime(1994, 1, 1, 23, 59, 59), 0},
               {CTime(1994, 1, 2, 0, 0, 1), 1},
               {CTime(1995, 1, 1, 12, 0, 0), 365}};
  for (auto& c : cases) {
    // All of the low 19 bits start out set. setDate may change just the day above them, so they
    // must all be set afterwards.
    CPackedDate date(0x7FFFF);
    date.setDate(c.time);
    EXPECT_EQ(date.day(), c.day);
    EXPECT_EQ(date.word() & 0x7FFFF, 0x7FFFFu);
  }
}

// Kept outside the test because the reporter lambda captures nothing and so cannot reach a local
// variable.
std::vector<UINT> reported;
TEST(Walks, ThreadRootsTopItemsAndTheMissingPostbox) {
  CDirEntry box;
  CSubjectItem subject;
  CReplyItem reply;
  link(&box, {&subject});
  link(&subject, {&reply});
  EXPECT_EQ(reply.getThreadRoot(), &subject);
  EXPECT_EQ(reply.getThreadRootOrContainer(), &subject);
  EXPECT_EQ(subject.getThreadRootOrContainer(), &box);
  EXPECT_EQ(reply.getTopItem(), &subject);
  EXPECT_EQ(box.getTopItem(), nullptr);

  setItemFaultReporter([](UINT id) { reported.push_back(id); });
  // The report is made once per run, so the mark is reset first; a miss in an earlier test would
  // otherwise keep this one silent.
  resetItemFaultOnce();
  CSectionItem empty;
  EXPECT_FALSE(empty.hasSecondChild());
  EXPECT_FALSE(empty.hasSecondChild());
  EXPECT_EQ(reported, std::vector<UINT>{1083}) << "once per run";
  resetItemFaultOnce();
  reported.clear();
  CSectionItem unloaded, bare;
  // The first child link can hold a code in place of an item. hasSecondChild has to recognise the
  // code and must not follow it as a pointer.
  unloaded.setFirstChild(linkCode(kLinkNotLoaded));
  EXPECT_FALSE(unloaded.hasSecondChild());
  // This miss would normally be reported, as the one above was. The unloaded section before it has
  // already used up the single chance without saying anything, so the list stays empty.
  EXPECT_FALSE(bare.hasSecondChild());
  EXPECT_TRUE(reported.empty()) << "the first miss was not loaded yet: never said";
  setItemFaultReporter(nullptr);
  EXPECT_TRUE(subject.hasSecondChild() == FALSE);
  box.clearLinks();
  subject.clearLinks();
  reply.clearLinks();
}

}  // namespace
