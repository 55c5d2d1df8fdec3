// Items leaving the list and moving inside it: the drop rules, the private
// drag data that names only items of its own session, the copy of a thread
// as quoted text, and a drop that moves an item through request 43.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "discuss/itemtransfer.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/user.h"
#include "shell/inifile.h"
#include "shell/mailhandoff.h"
#include "tests/discuss/messagelistfixture.h"
#include "tests/support/temp_home.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200;

// A section where the user may read and post but lacks right 0x80, with its postbox and two users.
// Ann is the current user, so "own" in the cases below means written by her; Bob is the other
// author.
class ItemTransferTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    session->setNewOnly(FALSE);
    platformResetClipboard();
    // Answers about drops are cached, so those of an earlier test are dropped before this one
    // builds its items, and again in TearDown.
    forgetDropAnswers();
    me = new CUser;
    me->setId(2000);
    me->name.first = "Ann";
    me->name.last = "Smith";
    conn->itemCache().insert(me);
    conn->setCurrentUser(me);
    other = new CUser;
    other->setId(2001);
    other->name.first = "Bob";
    other->name.last = "Jones";
    conn->itemCache().insert(other);
    CSectionItem* top = topSection(kTop);
    section = sectionAfter(top, kSection, CSectionItem::kRightRead | CSectionItem::kRightPost);
    box = postbox(section);
  }
  void TearDown() override {
    forgetDropAnswers();
    MessageListTest::TearDown();
  }
  // Puts an empty folder behind prev. Its child and sibling links are set to kLinkNone, so it ends
  // the row until something else is linked after it; the level is computed last, once the folder
  // has its place in the tree.
  CFolderItem* folderAfter(CItem* prev, DWORD id) {
    auto* f = new CFolderItem;
    f->setId(id);
    session->linkNextSibling(prev, f);
    f->setFirstChild(linkCode(kLinkNone));
    f->setNextSibling(linkCode(kLinkNone));
    f->computeLevel();
    return f;
  }
  // A data object over a source offering the block in the private format.
  static COleDataSource* privateSource(const void* bytes, size_t size) {
    // The caller receives the source with the reference from new and has to release it after
    // attaching.
    auto* src = new COleDataSource;
    src->CacheGlobalData(getItemClipboardFormat(), globalAllocCopy(bytes, size));
    return src;
  }
  // Gives an empty string both when the clipboard cannot be opened and when it holds no text. The
  // text is copied out before the clipboard is closed, because the handle belongs to the clipboard
  // and is not freed here.
  std::string clipboardText() {
    if (!OpenClipboard(nullptr)) return "";
    std::string out;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
      out = static_cast<const char*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
  }
  CUser* me = nullptr;
  CUser* other = nullptr;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
};

TEST_F(ItemTransferTest, DropRulesFollowOwnershipRightsKindsAndPlace) {
  auto subs = subjects(box, {201, 202});
  subs[0]->setAuthor(me);
  subs[1]->setAuthor(other);
  auto reps = replies(subs[1], 301, 2);
  reps[0]->setAuthor(me);
  reps[1]->setAuthor(other);
  CFolderItem* folder = folderAfter(subs[1], 203);
  // This section grants 0x80 but not the right to post, which keeps the two rights apart in the
  // cases below.
  CSectionItem* admin = sectionAfter(section, 400, CSectionItem::kRightRead | 0x80);
  CDirEntry* adminBox = postbox(admin);
  auto adminSubs = subjects(adminBox, {401});
  adminSubs[0]->setAuthor(other);
  CSectionItem* readOnly = sectionAfter(admin, 500, CSectionItem::kRightRead);
  postbox(readOnly);
  // Stands behind the folder in the same postbox and belongs to the current user, so a refusal
  // cannot come from its author.
  auto* participants = new CParticipantSubjectItem;
  participants->setId(204);
  participants->setAuthor(me);
  session->linkNextSibling(folder, participants);
  participants->setFirstChild(linkCode(kLinkNone));
  participants->setNextSibling(linkCode(kLinkNone));
  participants->computeLevel();

  // An answer of 0 means no drop. Dropping on the present section or parent gives 0, since nothing
  // would move. Right 0x80 on the target is enough to take the user's own subject, even where
  // posting is not granted, while a target with neither right refuses it.
  struct Case {
    const char* what;
    CItem* dragged;
    CItem* target;
    DROPEFFECT answer;
  } cases[] = {
      {"own subject into a folder", subs[0], folder, DROPEFFECT_MOVE},
      {"own reply onto another subject", reps[0], subs[0], DROPEFFECT_MOVE},
      {"another's reply onto a subject", reps[1], subs[0], 0},
      {"another's subject without the right to delete any", subs[1], folder, 0},
      {"own subject onto its present section", subs[0], section, 0},
      {"own subject onto a section that grants 0x80", subs[0], admin, DROPEFFECT_MOVE},
      {"own subject onto a section without the right to post", subs[0], readOnly, 0},
      {"another's subject where the section grants 0x80", adminSubs[0], section, 0},
      {"own reply onto its present parent", reps[0], subs[1], 0},
      {"a section into itself", admin, admin, 0},
      {"a section without 0x80 of its own", section, admin, 0},
      {"a subject with participants onto a section", participants, admin, 0},
      {"a subject with participants into a folder", participants, folder, DROPEFFECT_MOVE},
  };
  for (const Case& c : cases) {
    // Without this the first question of a case might already be answered from the cache.
    forgetDropAnswers();
    EXPECT_EQ(canDropItemOn(session, c.dragged, c.target, MK_LBUTTON), c.answer) << c.what;
    // The same question again comes from the cache with the same answer.
    EXPECT_EQ(canDropItemOn(session, c.dragged, c.target, MK_LBUTTON), c.answer) << c.what;
  }
  // Pasting is judged by the posting right of the section the item is in. The admin section fails
  // here although it accepted a drop above.
  EXPECT_EQ(canPasteItem(session, subs[0]), 1);
  EXPECT_EQ(canPasteItem(session, adminSubs[0]), 0) << "no posting right there";
}

TEST_F(ItemTransferTest, PrivateDataNamesItemsOfItsOwnSessionOnly) {
  auto subs = subjects(box, {201});
  // The bytes field is not the data itself but names the change made to a valid block; an empty
  // one leaves the block as it is.
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
  } cases[] = {
      {"this session's item", "", true},
      {"another session", "other", false},
      {"no such item", "missing", false},
      {"too short", "short", false},
      {"too long", "long", false},
  };
  for (const Case& c : cases) {
    CItemDragData d{session->serial(), 201};
    std::string block(reinterpret_cast<const char*>(&d), sizeof d);
    // The block is a copy of d, so it has to be built again after a field changes.
    if (c.bytes == "other") d.sessionSerial += 1000, block.assign(reinterpret_cast<const char*>(&d), sizeof d);
    if (c.bytes == "missing") d.itemId = 999, block.assign(reinterpret_cast<const char*>(&d), sizeof d);
    // Blocks that are too short and too long are both refused, so the size must match exactly; the
    // long one begins with a perfectly valid block.
    if (c.bytes == "short") block.resize(4);
    if (c.bytes == "long") block += "xxxx";
    COleDataObject data;
    COleDataSource* src = privateSource(block.data(), block.size());
    data.Attach(src);
    // Gives up the reference from new. The data object is still read after this, so it must hold
    // the source itself.
    src->InternalRelease();
    EXPECT_EQ(readItemFromData(&data, session), c.found ? subs[0] : nullptr) << c.what;
  }
}

TEST_F(ItemTransferTest, AnExpandedSubjectCopiesAsTheQuotedThreadAndALongOneIsCutShort) {
  auto subs = subjects(box, {201, 202});
  subs[0]->subject = "Lunch";
  subs[0]->text = "Who comes?";
  subs[0]->setAuthor(me);
  auto reps = replies(subs[0], 301, 2);
  reps[0]->text = "Me.";
  reps[0]->setAuthor(other);
  auto deeper = replies(reps[0], 311, 1);
  deeper[0]->text = "Good.";
  deeper[0]->setAuthor(me);
  // This reply gets no author, which shows as empty brackets in the quoted text.
  reps[1]->text = "Not me.";
  // The texts were filled in by hand, so the content slot is set by hand too.
  for (CItem* i : {static_cast<CItem*>(subs[0]), static_cast<CItem*>(reps[0]), static_cast<CItem*>(reps[1]),
                   static_cast<CItem*>(deeper[0]), static_cast<CItem*>(subs[1])})
    i->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  // The copy command carries no item; it works on the row that has the focus.
  list->setFocusLine(subs[0], 0, FALSE);

  list->SendMessage(WM_COMMAND, 57634, 0);
  const std::string alone = clipboardText();
  EXPECT_NE(alone.find("Who comes?"), std::string::npos);
  EXPECT_EQ(alone.find("Me."), std::string::npos) << "a collapsed subject copies alone";

  // Whether the thread is open decides what is copied: the same command on the same row now takes
  // the replies as well.
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  list->SendMessage(WM_COMMAND, 57634, 0);
  const std::string thread = clipboardText();
  // The title comes first, then each text behind its author's name. A reply follows a blank line
  // and carries one > for each level below the subject, and its own replies come before the next
  // reply: 301, then 311 with >>, then 302. Subject 202 is not part of the thread.
  const std::string expected = std::string(LPCSTR(subs[0]->getTitle())) + "\r\n(" + std::string(LPCSTR(me->displayName(2))) + ") Who comes?\r\n" +
                               "\r\n> (" + std::string(LPCSTR(other->displayName(2))) + ") Me.\r\n" +
                               "\r\n>> (" + std::string(LPCSTR(me->displayName(2))) + ") Good.\r\n" +
                               "\r\n> () Not me.\r\n";
  EXPECT_EQ(thread, expected);
  EXPECT_TRUE(boxes.texts.empty());

  // Longer than the buffer: what fitted is copied and the user is told.
  reps[1]->text = CString(std::string(0x8000, 'x').c_str());
  // The last reply now holds 0x8000, that is 32768, characters.
  list->SendMessage(WM_COMMAND, 57634, 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "The copied discussion has been truncated due to its long length.");
  const std::string cut = clipboardText();
  // The reply that does not fit is left out whole rather than cut in the middle, while the texts
  // before it are kept.
  EXPECT_EQ(cut.find("xxxx"), std::string::npos);
  EXPECT_NE(cut.find("Good."), std::string::npos);
}

TEST_F(ItemTransferTest, ADropMovesThroughRequest43AndARefusedMoveLeavesTheTree) {
  auto subs = subjects(box, {201, 202});
  subs[0]->setAuthor(me);
  for (CItem* i : subs) i->setSlots(kSlotContent);
  CFolderItem* folder = folderAfter(subs[1], 203);
  // The handler below captures this by reference, so changing it later turns the server's refusal
  // into a success without a new handler.
  BYTE status = 17;
  // Only move requests are answered; others get no reply.
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == kMoveRequest) return {tmtest::reply(r.jobId, Out().b(status).bytes())};
    return {};
  };
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203}));
  // The folder is the third row, index 2. The rectangle is taken once and serves all three drops,
  // which works because the rows stay in place until the last one succeeds.
  const CRect onFolder = list->lineRect(2);

  // Plays a drag in the order a drop target sees it: over, then either drop with the effect that
  // was offered, or leave. It returns that effect and whether the drop was taken. It also releases
  // the source, so each call needs a fresh one.
  auto dropOnFolder = [&](COleDataSource* src) {
    COleDataObject data;
    data.Attach(src);
    src->InternalRelease();
    const CPoint p(onFolder.left + 2, onFolder.top + 2);
    const DROPEFFECT over = list->onDragOver(&data, MK_LBUTTON, p);
    const BOOL dropped = over ? list->onDrop(&data, over, p) : FALSE;
    // A drag released where it may not drop leaves the list.
    if (!over) list->onDragLeave();
    // Lets the request go out and its answer come in before the caller looks at the tree.
    pump();
    return std::make_pair(over, dropped);
  };

  // Data of another session: nothing moves, nothing is asked.
  CItemDragData foreign{session->serial() + 7, 201};
  auto r = dropOnFolder(privateSource(&foreign, sizeof foreign));
  // The refusal already comes while hovering, so the user is not asked and the server hears
  // nothing.
  EXPECT_EQ(r.first, DROPEFFECT_NONE);
  EXPECT_TRUE(requestsOf(kMoveRequest).empty());
  EXPECT_TRUE(boxes.texts.empty());

  // The server refuses: message 1053 and the rows stay.
  boxes.answers = {IDYES};
  r = dropOnFolder(list->makeDragSource(subs[0]));
  EXPECT_EQ(r.first, DROPEFFECT_MOVE);
  ASSERT_EQ(requestsOf(kMoveRequest).size(), 1u);
  // The body holds the item, its present parent, the new parent and an empty string.
  EXPECT_EQ(requestsOf(kMoveRequest)[0].body, Out().l(201).l(box->getId()).l(203).s("").bytes());
  // The question comes first, then the failure message.
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "Are you sure you want to move this item?");
  EXPECT_EQ(boxes.texts[1],
            "The server could not move the specified item.  Contact the server administrator for more information.");
  // The item is still under its old parent, so a refused move leaves the tree alone.
  EXPECT_EQ(subs[0]->getParent(), box);
  // Repainting first makes sure the rows compared are not simply left over from before the drop.
  list->Invalidate(TRUE);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203}));

  // Accepted: the subject goes into the folder.
  status = 0;
  boxes.texts.clear();
  boxes.answers = {IDYES};
  // The tree is asked about again from scratch instead of from the answers cached during the
  // refused move.
  forgetDropAnswers();
  r = dropOnFolder(list->makeDragSource(subs[0]));
  EXPECT_TRUE(r.second);
  // The count runs from the start of the test: one refused move and one accepted.
  EXPECT_EQ(requestsOf(kMoveRequest).size(), 2u);
  EXPECT_EQ(subs[0]->getParent(), folder);
  list->Invalidate(TRUE);
  pump();
  // The folder is closed, so the moved subject has no row of its own and the list is one row
  // shorter.
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{202, 203}));
}

}  // namespace

namespace {

std::string readFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<none>";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

void writeFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  // A failed assertion leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

TEST_F(ItemTransferTest, SaveAsWritesTheMessageOrTheOpenThreadAndKeepsTheOldFileOnFailure) {
  auto subs = subjects(box, {201});
  subs[0]->text = "Who comes?";
  subs[0]->setAuthor(me);
  auto reps = replies(subs[0], 301, 2);
  reps[0]->text = "Me.";
  reps[1]->text = "Not me.";
  auto deeper = replies(reps[0], 311, 1);
  deeper[0]->text = "Good.";
  for (CItem* i : {static_cast<CItem*>(subs[0]), static_cast<CItem*>(reps[0]), static_cast<CItem*>(reps[1]),
                   static_cast<CItem*>(deeper[0])})
    i->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  const char* home = getenv("TESMARIN_HOME");
  const std::string dir = home ? home : "/tmp";
  const std::string path = dir + "/saved.txt";
  // Starting with other contents shows that a successful save replaces the file rather than adding
  // to it.
  writeFile(path, "old contents");

  EXPECT_TRUE(list->saveAsText(subs[0], path.c_str()));
  const std::string me2 = LPCSTR(me->displayName(2));
  const std::string title = LPCSTR(subs[0]->getTitle());
  EXPECT_EQ(readFile(path), title + "\r\n(" + me2 + ") Who comes?\r\n") << "a closed thread: the subject alone";

  // Saving follows the same rule as copying: an open thread is written with its replies, a closed
  // one without.
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  EXPECT_TRUE(list->saveAsText(subs[0], path.c_str()));
  EXPECT_EQ(readFile(path), title + "\r\n(" + me2 + ") Who comes?\r\n" + "\r\n> () Me.\r\n" + "\r\n>> () Good.\r\n" +
                                "\r\n> () Not me.\r\n");
  EXPECT_TRUE(list->saveAsText(reps[1], path.c_str()));
  // A reply saved by itself has neither the title line nor a > mark, even while its thread is
  // open.
  EXPECT_EQ(readFile(path), "() Not me.\r\n") << "a reply alone";
  EXPECT_TRUE(boxes.texts.empty());

  // The new text cannot be written beside the old file: it stays.
  writeFile(path, "old contents");
  // A directory under the temporary name keeps the new text from being written there. The save has
  // to fail at that step, before the old file is touched.
  ASSERT_EQ(mkdir((path + ".~tm").c_str(), 0700), 0);
  EXPECT_FALSE(list->saveAsText(subs[0], path.c_str()));
  EXPECT_EQ(readFile(path), "old contents");
  rmdir((path + ".~tm").c_str());
  // A folder that does not exist.
  EXPECT_FALSE(list->saveAsText(subs[0], (dir + "/no/such/folder/x.txt").c_str()));
  // Each of the two failed saves shows one box, and the successful ones showed none.
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Unable to create file", "Unable to create file"}));
}

}  // namespace

namespace {

// The header of a handed message, and its base64 body decoded.
std::pair<std::string, std::string> mailParts(const std::string& mail) {
  // The header ends at the first blank line. It is returned with the line end of its last line, so
  // a search for a whole header line also finds the last one. Without a blank line everything
  // counts as header and the body is empty.
  const size_t end = mail.find("\r\n\r\n");
  if (end == std::string::npos) return {mail, ""};
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string body;
  int bits = 0, value = 0;
  for (char ch : mail.substr(end + 4)) {
    const size_t d = digits.find(ch);
    // Line breaks and the = padding are not digits and are passed over.
    if (d == std::string::npos) continue;
    // Each digit adds six bits, and a byte is taken off the top as soon as eight are there. For
    // "TW" the digits are 19 and 22: 19 * 64 + 22 = 1238 with 12 bits, and 1238 >> 4 = 77, the
    // letter M, with four bits left for the next byte.
    value = (value << 6) | int(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      body += char((value >> bits) & 0xFF);
    }
  }
  return {mail.substr(0, end + 2), body};
}

TEST_F(ItemTransferTest, SendAsMailHandsTheDiscussionTitleAndTheTextToTheMailCommand) {
  tmtest::TempHome home;
  const std::string record = home.file("handed");
  const std::string mailer = home.file("mailer");
  // The mail command is a script that copies its first argument, the message file, to a place
  // where the test can read it.
  writeFile(mailer, "#!/bin/sh\n/bin/cp \"$1\" '" + record + "'\n");
  chmod(mailer.c_str(), 0700);
  CIniFile().writeString(kMailSection, kMailCommandKey, mailer.c_str());
  auto subs = subjects(box, {201});
  subs[0]->text = "Who comes?";
  subs[0]->setAuthor(me);
  auto reps = replies(subs[0], 301, 2);
  reps[0]->text = "Me.";
  reps[1]->text = "Not me.";
  for (CItem* i : {static_cast<CItem*>(subs[0]), static_cast<CItem*>(reps[0]), static_cast<CItem*>(reps[1])})
    i->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  // The mail subject is compared with the plain subject field, not with getTitle, which heads
  // copied and saved text.
  const std::string title = LPCSTR(subs[0]->subject);

  // A reply goes alone, under its discussion's title.
  EXPECT_TRUE(list->sendAsMail(reps[1]));
  // The record is read straight away, so sendAsMail must not return before the command has run.
  auto [head, body] = mailParts(readFile(record));
  EXPECT_NE(head.find("Subject: " + title + "\r\n"), std::string::npos) << head;
  EXPECT_EQ(body, "() Not me.\r\n");

  // An open discussion goes whole, without the title line in the text.
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  EXPECT_TRUE(list->sendAsMail(subs[0]));
  // The second mail has overwritten the record of the first.
  std::tie(head, body) = mailParts(readFile(record));
  EXPECT_NE(head.find("Subject: " + title + "\r\n"), std::string::npos);
  // The title is already in the header, so the text starts with the author; the quoting is the
  // same as for a copy.
  EXPECT_EQ(body, "(" + std::string(LPCSTR(me->displayName(2))) + ") Who comes?\r\n\r\n> () Me.\r\n\r\n> () Not me.\r\n");
  EXPECT_TRUE(boxes.texts.empty());
  // The command names a script in this test's temporary home, so the setting is cleared at the
  // end.
  CIniFile().writeString(kMailSection, kMailCommandKey, nullptr);
}

}  // namespace

namespace {

// Presses Cancel in the wait box, which it finds by its title. If the box is not up yet nothing
// happens, and the timer tries again 300 ms later.
void CALLBACK pressCancelOnWaitBox(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND box = FindWindowA(nullptr, "Send As Mail")) SendMessageA(box, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(ItemTransferTest, SendAsMailWaitsForAStalledFileUntilCancelledAndUnlocksIt) {
  tmtest::TempHome home;
  // The attachment needs the file cache and its directories, so they are set up before any item is
  // built.
  ASSERT_TRUE(createFileCache());
  ASSERT_TRUE(checkFileCacheDirectories());
  const std::string record = home.file("handed");
  const std::string mailer = home.file("mailer");
  writeFile(mailer, "#!/bin/sh\n/bin/cp \"$1\" '" + record + "'\n");
  chmod(mailer.c_str(), 0700);
  CIniFile().writeString(kMailSection, kMailCommandKey, mailer.c_str());
  auto subs = subjects(box, {201});
  subs[0]->text = "With a file";
  auto* file = new CFileItem;
  file->setId(301);
  file->fileName = "list.txt";
  file->fileSize = 42;
  // The subject's own text is present; only the attached file has to come from the server.
  subs[0]->addAttachment(file);
  subs[0]->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();

  // The server never sends the file; the wait box's Cancel ends the wait.
  const UINT_PTR timer = SetTimer(nullptr, 0, 300, pressCancelOnWaitBox);
  EXPECT_FALSE(list->sendAsMail(subs[0]));
  // A timer without a window can be stopped only by the id SetTimer returned.
  KillTimer(nullptr, timer);
  EXPECT_EQ(requestsOf(12).size(), 1u);
  EXPECT_FALSE(FindWindowA(nullptr, "Send As Mail"));
  EXPECT_EQ(access(record.c_str(), F_OK), -1) << "no mail went";
  // The cache still knows a path for the file after the cancel, so the lock can be checked: the
  // wait has released it and the count is back to 0.
  const CString path = fileCache->getPathById(301);
  ASSERT_FALSE(path.IsEmpty());
  EXPECT_EQ(fileCache->lockCount(path), 0);
  CIniFile().writeString(kMailSection, kMailCommandKey, nullptr);
  // The cache is taken down while the temporary home still exists; that goes at the end of the
  // test.
  deleteFileCache();
}

}  // namespace
