// Item records on the wire: server records of every kind read into items
// and written back byte for byte, client records as the server expects
// them, and records the client must not read.
#include "protocol/itemrecord.h"

#include <gtest/gtest.h>

#include <memory>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/groupitem.h"
#include "items/itemref.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "platform/base/kernel.h"
#include "shell/mainwnd.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Both record parts present: the bits most rows are read under, and the word written in front of
// an attachment nested in a post.
constexpr WORD kFull = kRecordSummary | kRecordDetails;
constexpr time_t kPosted = 0x30000000;

// The server's form of an item, written from what the item kept: the oracle
// that shows every field was read into its place.
class ServerForm {
 public:
  // Writes the kind byte, then the layout that kind calls for. The casts lean on getKind(), so an
  // item must report the kind of its real class. Clearing o_ first lets one ServerForm serve a
  // whole table of rows. The flags matter to sections alone here, and a caller must pass the ones
  // the record was read with or the lengths will differ.
  Bytes of(CItem* item, DWORD parentId, WORD flags = kFull) {
    flags_ = flags;
    o_ = Out();
    o_.b(item->getKind());
    switch (item->getKind()) {
      case kKindPostbox: common(item, parentId); break;
      case kKindFolder: folder(static_cast<CFolderItem*>(item), parentId); break;
      case kKindSection: section(static_cast<CSectionItem*>(item), parentId); break;
      case kKindBulletin:
      case kKindReply: common(item, parentId), post(static_cast<CReplyItem*>(item)); break;
      case kKindSubject: subject(static_cast<CSubjectItem*>(item), parentId); break;
      case kKindDocument: document(static_cast<CDocumentItem*>(item), parentId); break;
      case kKindFile: common(item, parentId), file(static_cast<CFileItem*>(item)); break;
      case kKindRevision: revision(static_cast<CRevisionItem*>(item), parentId); break;
      case kKindMark: mark(static_cast<CMarkEntry*>(item), parentId); break;
      case kKindFyi: fyi(static_cast<CFyiItem*>(item), parentId); break;
      case kKindUser: user(static_cast<CUser*>(item), parentId); break;
      case kKindGroup: group(static_cast<CGroupItem*>(item), parentId); break;
    }
    return o_.bytes();
  }

 private:
  void common(CItem* item, DWORD parentId) {
    // A kind that does not resolve its author writes 0, so its test record must carry 0 as well to
    // compare equal. The qualified call goes to the base class's getAuthor() even if a subclass
    // overrides it.
    CUser* author = item->resolvesAuthor() ? item->CItem::getAuthor() : nullptr;
    o_.l(item->getId()).l(parentId).t(item->getPostedTime().GetTime()).l(author ? author->getId() : 0);
  }
  // A word with the child count, then a byte with bit 1 for new and bit 2 for new below. The
  // folder row's w(3).b(1) is three children and itself new; the section row's w(2).b(2) is two
  // children with something new only below it.
  void state(CItem* item) {
    WORD count = 0;
    item->getChildCount(count);
    o_.w(count).b(BYTE((item->isNew() ? 1 : 0) | (item->hasNewBelow() ? 2 : 0)));
  }
  // For folders, subjects and documents the count and state stand between the kind byte and the
  // ids, so state() must run before common().
  void folder(CFolderItem* f, DWORD parentId) {
    state(f);
    common(f, parentId);
    o_.b(f->attributes).s(f->subject).s(f->text);
  }
  void section(CSectionItem* s, DWORD parentId) {
    if (flags_ & kRecordSectionCount) state(s);
    common(s, parentId);
    o_.w(s->iconNumber).s(s->name).w(s->sectionFlags).n(s->c).w(s->rights).l(s->p).l(s->q).l(s->r);
    o_.n(s->a).n(s->b).n(s->d);
    // The tail exists just for web sections: a zero word, then the text or the number depending on
    // a second flag. The web section row's 0xC000 holds both bits, so it ends in w(0) and
    // "<html>".
    if (s->sectionFlags & CSectionItem::kFlagWeb) {
      o_.w(0);
      if (s->sectionFlags & CSectionItem::kFlagWebText)
        o_.s(s->webText);
      else
        o_.l(s->webNumber);
    }
  }
  // Shared by bulletins, replies and subjects. Of the display flags just bit 0x80 goes out, and
  // the attachment count must fit a byte.
  void post(CReplyItem* r) {
    o_.b(BYTE(r->getDisplayFlags() & 0x80)).b(BYTE(r->attachmentCount())).s(r->subject).s(r->text);
    for (int i = 0; i < r->attachmentCount(); ++i) {
      // An attachment is a whole file record inside the post, with its own flags word and kind
      // byte in front. Its parent id is written as 0, which is what attachment() puts in the test
      // bytes.
      o_.w(kFull).b(kKindFile);
      auto* f = static_cast<CFileItem*>(r->getAttachment(i));
      common(f, 0);
      file(f);
    }
  }
  void subject(CSubjectItem* s, DWORD parentId) {
    state(s);
    common(s, parentId);
    post(s);
    // Both subject classes share one kind byte, so the class of the object decides whether the
    // participant tail is written: a count, that many ids, then all names in one string.
    if (auto* p = dynamic_cast<CParticipantSubjectItem*>(s)) {
      o_.w(WORD(p->participants.GetSize()));
      for (int i = 0; i < p->participants.GetSize(); ++i) o_.l(p->participants[i]);
      o_.s(p->participantNames);
    }
  }
  void file(CFileItem* f) { o_.l(f->fileSize).t(f->fileTime.GetTime()).w(0).s(f->fileName); }
  // The revision number stands on both sides of the comment. Both come from the one field, so a
  // test record must repeat the same number, as the row does with w(2).s("fixed").w(2).
  void revision(CRevisionItem* r, DWORD parentId) {
    common(r, parentId);
    o_.l(r->fileSize).t(r->fileTime.GetTime()).w(r->revision).s(r->comment).w(r->revision);
  }
  void document(CDocumentItem* d, DWORD parentId) {
    state(d);
    common(d, parentId);
    // A document nobody has locked carries 0 for the lock holder's id.
    o_.l(d->currentRevisionId).t(d->revisionTime.GetTime()).l(d->lockHolder() ? d->lockHolder()->getId() : 0);
    o_.w(d->version).w(d->attributes).s(d->fileName).s(d->description);
    o_.l(d->fileSize).t(d->fileTime.GetTime()).l(d->further);
  }
  void mark(CMarkEntry* m, DWORD parentId) {
    common(m, parentId);
    o_.l(m->targetId).b(m->markFlags).b(m->option).s(m->title).s(m->text1).l(m->sectionId).b(m->targetKind);
  }
  void fyi(CFyiItem* f, DWORD parentId) {
    common(f, parentId);
    o_.l(f->targetId).w(0).s(f->message);
    o_.s(f->text1).l(f->sectionId).b(f->targetKind).l(f->threadId).s(f->threadTitle).b(f->trackFlags);
  }
  void user(CUser* u, DWORD parentId) {
    common(u, parentId);
    o_.s(u->name.last).s(u->name.first).s(u->name.middle);
    // Wire order of the nine strings after the three names. The user row gives each a different
    // text, so a string read into the wrong field comes back out of place.
    for (const CString* s : {&u->department, &u->phone, &u->company, &u->title, &u->location, &u->phone2, &u->fax,
                             &u->comments, &u->homeServer})
      o_.s(*s);
    o_.t(u->lastLogon.GetTime());
  }
  void group(CGroupItem* g, DWORD parentId) {
    common(g, parentId);
    // The member count comes before the name but the ids follow it, so the two cannot be written
    // together.
    o_.w(WORD(g->members.GetSize())).s(g->name);
    for (int i = 0; i < g->members.GetSize(); ++i) o_.l(g->members[i]);
    o_.s(g->description);
  }

  Out o_;
  WORD flags_ = kFull;
};

// Gives each test a fresh connection and session on the loop server. Members are built in
// declaration order, so server must stay above conn and conn above session.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
  }
  void TearDown() override {
    // The handler was given the address of boxes, so it is taken away before the fixture and its
    // boxes are destroyed.
    setMessageBoxHandler(nullptr, nullptr);
    delete session;  // deletes the connection
  }
  // Reads one record that starts at its kind byte; the flags that precede a record on the wire are
  // passed separately. Returns null for a record that is refused, otherwise an item the caller
  // must delete. The parent id comes back through the pointer because the oracle needs it to
  // rebuild the record.
  CItem* read(Bytes bytes, WORD flags, DWORD* parentId = nullptr) {
    CFlat f(DWORD(bytes.size()), bytes.data());
    DWORD parent = 0;
    CItem* item = conn->createNodeFromFlat(f, &parent, flags);
    if (parentId) *parentId = parent;
    return item;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
};

// A nested file record with parent and author 0, laid out as ServerForm::post() writes it back.
// Only the id and name vary.
Bytes attachment(DWORD id, LPCSTR name) {
  Out o;
  o.w(kFull).b(kKindFile).l(id).l(0).t(kPosted).l(0).l(5000).t(0x31000000).w(0).s(name);
  return o.bytes();
}

TEST_F(Records, EveryKindReadsAndWritesBackByteForByte) {
  // author 1 is the anonymous user, so no fetch runs; kinds that keep no
  // author carry 0.
  // Sections carry their count and state only under flag 0x10; 0x800 keeps
  // their new-below mark.
  constexpr WORD kSection = kFull | kRecordSectionCount | kRecordKeepNewBelow;
  struct Row {
    const char* what;
    Bytes record;
    WORD flags = kFull;
  } rows[] = {
      {"postbox", Out().b(2).l(40).l(4).t(kPosted).l(1).bytes()},
      {"folder", Out().b(8).w(3).b(1).l(41).l(40).t(kPosted).l(1).b(7).s("Jo").s("Plans\nmore").bytes()},
      {"section", Out().b(4).w(2).b(2).l(42).l(0).t(kPosted).l(1).w(5).s("Main").w(0x0004).n(3).w(0x96)
                      .l(10).l(11).l(12).n(300).n(1).n(2).bytes(), kSection},
      {"web section", Out().b(4).w(0).b(0).l(43).l(42).t(kPosted).l(1).w(1).s("Web").w(0xC000).n(0).w(2)
                          .l(0).l(0).l(0).n(0).n(0).n(0).w(0).s("<html>").bytes(), kSection},
      {"reply", Out().b(11).l(44).l(41).t(kPosted).l(1).b(0).b(2).s("Re: x").s("body")
                    .raw(attachment(45, "a.txt")).raw(attachment(46, "b.bin")).bytes()},
      {"bulletin", Out().b(5).l(47).l(40).t(kPosted).l(1).b(0).b(0).s("News").s("text").bytes()},
      {"subject", Out().b(19).w(4).b(3).l(48).l(40).t(kPosted).l(1).b(0).b(0).s("Topic").s("words").bytes()},
      {"document", Out().b(9).w(2).b(1).l(49).l(41).t(kPosted).l(1).l(50).t(0x31000000).l(0).w(3).w(0x11)
                       .s("plan.doc").s("the plan").l(1234).t(0x31000010).l(9).bytes()},
      {"file", Out().b(1).l(51).l(44).t(kPosted).l(0).l(77).t(0x31000020).w(0).s("x.zip").bytes()},
      {"revision", Out().b(20).l(52).l(49).t(kPosted).l(1).l(88).t(0x31000030).w(2).s("fixed").w(2).bytes()},
      {"mark", Out().b(6).l(53).l(0).t(kPosted).l(1).l(44).b(0x01).b(4).s("Re: x").s("Main:Sub").l(42).b(11)
                   .bytes()},
      {"fyi", Out().b(7).l(54).l(0).t(kPosted).l(1).l(44).w(0).s("look").s("Main").l(42).b(11).l(41)
                  .s("http://x/").b(3).bytes()},
      {"user", Out().b(12).l(55).l(0).t(kPosted).l(0).s("Doe").s("Jane").s("Q").s("Dept").s("555").s("Co")
                   .s("Boss").s("Here").s("j@x").s("556").s("hi").s("srv").t(0x31000040).bytes()},
      {"group", Out().b(13).l(56).l(0).t(kPosted).l(0).w(2).s("Staff").l(55).l(57).s("people").bytes()},
  };
  ServerForm form;
  for (Row& row : rows) {
    DWORD parent = 0;
    // A user record after the logged-on one is an item of its own.
    if (row.record[0] == kKindUser && !conn->currentUser()) {
      // The id 2000 differs from the user row's 55, so the two users cannot be mistaken for each
      // other.
      CUser* me = new CUser;
      me->setId(2000);
      conn->itemCache().insert(me);
      conn->setCurrentUser(me);
    }
    std::unique_ptr<CItem> item(read(row.record, row.flags, &parent));
    ASSERT_NE(item, nullptr) << row.what;
    // The form gets the row's own flags, since a section read with its count must be written with
    // it too.
    EXPECT_EQ(form.of(item.get(), parent, row.flags), row.record) << row.what;
  }
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_FALSE(session->isClosing());
  // 56 is the group's own id, the largest among the records read. The group's member 57 is merely
  // a reference, and user 2000 was made by hand, so neither raises the mark.
  EXPECT_EQ(conn->highestSeenId, 56u);
}

// The parent id decides the class: 901 is the box under the special section, so the same kind byte
// 19 that gives a plain subject elsewhere gives a participant subject with a tail of ids and
// names.
TEST_F(Records, ParticipantSubjectUnderThePersonalSection) {
  auto* special = new CSectionItem;
  special->setId(900);
  auto* box = new CDirEntry;
  box->setId(901);
  special->setFirstChild(box);
  conn->setSpecialRecord(special);
  Bytes record = Out().b(19).w(0).b(0).l(60).l(901).t(kPosted).l(1).b(0).b(0).s("Chat").s("hi")
                     .w(2).l(55).l(57).s("Jane\nJo\n").bytes();
  DWORD parent = 0;
  std::unique_ptr<CItem> item(read(record, kFull, &parent));
  ASSERT_NE(dynamic_cast<CParticipantSubjectItem*>(item.get()), nullptr);
  EXPECT_EQ(ServerForm().of(item.get(), parent), record);
  delete box;
}

// A personal area something still holds when another replaces it (a user
// switch) is not deleted under its holder: it stays whole until the
// connection ends.
TEST_F(Records, AReplacedPersonalAreaStillHeldStaysWhole) {
  // Builds a section and its box with the next id, linked both ways, and makes them the
  // connection's current personal area. Calling it again replaces the area: 900 with box 901 gives
  // way to 950 with box 951.
  auto personalArea = [&](DWORD id) {
    auto* special = new CSectionItem;
    special->setId(id);
    auto* box = new CDirEntry;
    box->setId(id + 1);
    special->setFirstChild(box);
    box->setParent(special);
    conn->setSpecialRecord(special);
    conn->keepSpecialPostbox(box);
    return box;
  };
  CItemRef held(personalArea(900));
  personalArea(950);
  EXPECT_EQ(held->getId(), 901u);
  // Asserted before the parent is used, so that a parent already deleted stops the test here
  // instead of being read on the next line.
  ASSERT_TRUE(isNode(held->getParent()));
  EXPECT_EQ(held->getParent()->getId(), 900u);
  // The reference is dropped before the current area is cleared, so the test holds nothing of
  // either area when it ends.
  held.release();
  conn->setSpecialRecord(nullptr);
}

TEST_F(Records, ClientRecordsAsTheServerReadsThem) {
  // Copies the bytes out, because the buffer belongs to a CFlat that ends with the call.
  auto bytesOf = [](const CItem& item) {
    CFlat f;
    item.flatten(f);
    return Bytes(f.getBuffer(), f.getBuffer() + f.getSize());
  };
  CFileItem file;
  file.fileSize = 7;
  file.fileTime = CTime(0x31000000);
  file.fileName = "a";
  CRevisionItem rev;
  rev.fileSize = 7;
  // The row below expects 5 to be raised to 0x2000000, while the file's 0x31000000 passes
  // unchanged.
  rev.fileTime = CTime(5);  // written as the earliest time
  rev.revision = 3;
  rev.comment = "c";
  CFolderItem folder;
  folder.attributes = 2;
  folder.subject = "s";
  folder.text = "t";
  CMarkEntry mark;
  mark.targetId = 0x44;
  mark.markFlags = 8;
  mark.option = 1;
  CGroupItem group;
  group.name = "g";
  group.members.Add(5);
  group.description = "d";
  CUser user;
  user.name.last = "L";
  user.option40 = TRUE;
  user.flagsWord = 0x4000;
  // The client's order differs from the server's: a, b, c and d stand together ahead of p, q and
  // r, and no rights are sent. With 0x4000 set and no web text flag, webNumber closes the record.
  CSectionItem section;
  section.iconNumber = 1;
  section.name = "S";
  section.sectionFlags = 0x4000;
  section.a = 1, section.b = 2, section.c = 300, section.d = 4;
  section.p = 5, section.q = 6, section.r = 7;
  section.webNumber = 9;
  // In the file, revision, folder, group and user records a word gives the length of what follows
  // it. The file's 12 is 4 for the size, 4 for the time, 2 for the zero word and 2 for "a" with
  // its ending zero. The user's 13 is 2 for "L" plus one zero byte for each of the eleven empty
  // strings.
  struct Row {
    const char* what;
    Bytes got, want;
  } rows[] = {
      {"file", bytesOf(file), Out().b(1).w(12).l(7).l(0x31000000).w(0).s("a").bytes()},
      {"revision", bytesOf(rev), Out().b(20).w(12).l(7).l(0x2000000).w(3).s("c").bytes()},
      {"folder", bytesOf(folder), Out().b(8).w(5).b(2).s("s").s("t").bytes()},
      {"mark", bytesOf(mark), Out().b(6).l(0x44).b(8).b(1).bytes()},
      {"group", bytesOf(group), Out().b(13).w(10).w(1).s("g").l(5).s("d").bytes()},
      {"user", bytesOf(user), Out().b(12).b(0x41).w(13).s("L").raw(Bytes(11, 0)).bytes()},
      {"section", bytesOf(section), Out().b(4).w(1).s("S").w(0x4000).n(1).n(2).n(300).n(4).l(5).l(6).l(7).l(9)
                                        .bytes()},
      {"postbox", bytesOf(CDirEntry()), Bytes{2}},
  };
  for (Row& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

// The diagnostic shows the record's first eight bytes as two little-endian numbers in hex. For
// kind 10 the bytes 0a 44 33 22 read as 2233440a and 11 05 00 00 as 511; the ninth byte is not
// shown. The first record has just four bytes, too few for both numbers, and gives zeros and a
// question mark.
TEST_F(Records, ForbiddenKindsAndCutRecordsCloseTheSessionWithTheDiagnostic) {
  struct Row {
    Bytes record;
    const char* text;
  } rows[] = {
      {Bytes{3, 1, 2, 3}, "Diagnostic info: 0 0?"},
      {Out().b(10).l(0x11223344).l(5).bytes(), "Diagnostic info: 2233440a 511"},
      {Out().b(0).l(0).l(0).bytes(), "Diagnostic info: 0 0"},
      {Out().b(21).l(1).l(2).l(3).bytes(), "Diagnostic info: 115 200"},
      {Out().b(11).l(44).l(41).bytes(), "Diagnostic info: 2c0b 2900"},  // a reply cut after its parent id
  };
  for (Row& row : rows) {
    // A refused record leaves its session closing, so each row needs a new pair. Deleting the
    // session deletes its connection too, which is why conn is simply overwritten, and the server
    // must then be pointed at the new one.
    delete session;
    conn = new CClientConnection(server.session(), "server");
    server.connection = conn;
    session = new CClientSession(conn, nullptr);
    spy.shown.clear();
    EXPECT_EQ(read(row.record, kFull), nullptr);
    EXPECT_TRUE(session->isClosing());
    // What is pending must run before the spy is checked for the message.
    server.drain();
    ASSERT_EQ(spy.shown.size(), 1u);
    EXPECT_EQ(spy.shown[0].first, 1099u);
    EXPECT_NE(spy.shown[0].second.find(row.text), std::string::npos) << spy.shown[0].second;
  }
}

// Kind 14 is refused and closes the session like the kinds above, but a quiet connection shows
// nothing. Draining first gives a message the chance to appear before the test says there was
// none.
TEST_F(Records, QuietConnectionsCloseWithoutAMessage) {
  conn->setQuiet(TRUE);
  EXPECT_EQ(read(Bytes{14, 0, 0, 0, 0, 0, 0, 0, 0}, kFull), nullptr);
  server.drain();
  EXPECT_TRUE(session->isClosing());
  EXPECT_TRUE(spy.shown.empty());
}

// Author 77 is not in the cache, so reading the reply sends a request for that user and waits for
// the answer inside read(). The item comes back with its author already in place.
TEST_F(Records, AnUncachedAuthorIsFetchedIntoTheCache) {
  SHORT asked = 0;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    asked = r.jobId;
    EXPECT_EQ(r.opcode, 2);
    // The request names a single id, the author's. The answer must carry the same job id to reach
    // the waiting fetch.
    EXPECT_EQ(r.body, Out().b(1).n(1).l(77).bytes());
    // No summary bit for the user: the job's 0x0004 sends it to the cache.
    return {reply(r.jobId, Out().w(kRecordSummary).b(12).l(77).l(0).t(kPosted).l(0).s("Poe").s("Ed").s("")
                                .bytes())};
  };
  Bytes record = Out().b(11).l(44).l(41).t(kPosted).l(77).b(0).b(0).s("Hi").s("there").bytes();
  std::unique_ptr<CItem> item(read(record, kRecordSummary));
  ASSERT_NE(item, nullptr);
  // Still 0 if no request was sent, so this shows the author came from the server.
  ASSERT_NE(asked, 0);
  ASSERT_NE(item->getAuthor(), nullptr);
  EXPECT_STREQ(item->getAuthor()->name.last, "Poe");
  // Compares pointers: the item's author is the cached object itself, not a second user with the
  // same id.
  EXPECT_EQ(conn->itemCache().find(77), item->getAuthor());
  EXPECT_EQ(conn->jobCount(), 0);
}

// The wait for the author runs out inside read(), the question is answered with yes, and the
// half-read item is given up: null comes back, the session is closing and no job is left behind.
TEST_F(Records, AnAuthorFetchThatStallsAsksAndClosesOnYes) {
  requestTimeoutMs = 5000;
  server.respond = [&](const Request&) -> std::vector<Bytes> {
    // Nothing comes back; time moves on instead.
    PostMessageA(spy.hwnd, WM_APP + 1, 6000, 0);
    return {};
  };
  boxes.answers = {6};  // Yes
  Bytes record = Out().b(11).l(44).l(41).t(kPosted).l(77).b(0).b(0).s("Hi").s("there").bytes();
  EXPECT_EQ(read(record, kRecordSummary), nullptr);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Server is not responding.  Would you like to close the connection?");
  EXPECT_TRUE(session->isClosing());
  EXPECT_EQ(conn->jobCount(), 0);
  // The timeout is shared by the whole program, so it is put back for the tests that follow.
  requestTimeoutMs = 38000;
}

}  // namespace
