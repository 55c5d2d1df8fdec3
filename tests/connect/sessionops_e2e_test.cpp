// Session operations end to end: Ann logs on to the server double over the
// network path (network session, network manager, tcplink) and changes the
// server's items: posts of every kind with their files uploaded, marks, an
// FYI, deletes, a refused lock, a move into a folder; then the directory,
// member lists and the replication replies are fetched and decoded. Each
// spoiling rule of the double gives a clear failure with nothing half-done.
#include <gtest/gtest.h>
#include <md5.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/groupitem.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "protocol/documentops.h"
#include "protocol/filefetch.h"
#include "protocol/posting.h"
#include "protocol/replication.h"
#include "protocol/tracklist.h"
#include "protocol/uploadjob.h"
#include "protocol/userdirectory.h"
#include "shell/sortedptrarray.h"
#include "shell/windowwaits.h"
#include "tests/connect/logon_e2e.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;
using Outcome = conntest::LogonOutcome;

std::string md5Hex(const std::vector<BYTE>& bytes) {
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(bytes.data(), bytes.size(), hex);
  return hex;
}

std::string fixturePath() {
  std::string server = TESMARIN_PEER_SERVER;
  return server.substr(0, server.rfind('/')) + "/fixtures/sessionops_dorvel.json";
}

// What the session told its windows.
struct WindowSpy : CSessionWindow {
  std::vector<std::pair<DWORD, UINT>> told;
  void onItemChanged(CItem* item, UINT bits) override { told.emplace_back(item ? item->getId() : 0, bits); }
  bool saw(DWORD id, UINT bits) const {
    for (auto& t : told)
      if (t.first == id && t.second == bits) return true;
    return false;
  }
};

class SessionOpsE2E : public conntest::LogonE2ETest {
 protected:
  SessionOpsE2E() : LogonE2ETest("tesmarin-sessionops", fixturePath()) {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(createFileCache());
    setPostUploadStarter(startPostUploads);
    s = logOn(outcome);
    ASSERT_NE(s, nullptr);
    s->addWindow(&windows);
  }
  void TearDown() override {
    if (s) {
      s->removeWindow(&windows);
      end(s);
    }
    setPostUploadStarter(nullptr);
    LogonE2ETest::TearDown();
    deleteFileCache();
  }
  bool boxSaid(const std::string& part) const {
    for (auto& t : boxes.texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  int childCount(CItem* item) {
    WORD n = 0;
    item->getChildCount(n);
    return n;
  }
  // The loaded children of the item, by id.
  std::vector<DWORD> childIds(CItem* parent) {
    std::vector<DWORD> ids;
    CItemRef node;
    s->getFirstChild(node, parent);
    while (!node.isNull()) {
      ids.push_back(node->getId());
      CItemRef next;
      s->getNextSibling(next, node.get());
      node = next;
    }
    return ids;
  }
  static bool has(const std::vector<DWORD>& ids, DWORD id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  Outcome outcome;
  CClientSession* s = nullptr;
  WindowSpy windows;
  tmtest::TempHome home;
};

// Every kind the session posts reaches the double and is filed where the
// server filed it; the attachment goes up through request 13 byte for byte.
TEST_F(SessionOpsE2E, EveryKindIsPostedFiledAndItsFilesUploaded) {
  ASSERT_TRUE(peer.ok("admin 1000 on"));
  CItem* box = load(s, 101);
  CItem* section = load(s, 100);
  ASSERT_NE(box, nullptr);
  childIds(box);

  auto* subject = new CSubjectItem;
  subject->subject = "Ann Smith";
  subject->text = "Moving day";
  const std::string attached = home.file("floor plan.bin");
  std::vector<BYTE> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 37 + 11);
  tmtest::writeFile(attached, bytes);
  auto* file = new CFileItem;
  file->fileName = "floor plan.bin";
  file->fileSize = DWORD(bytes.size());
  file->fileTime = CTime(0x31000000);
  file->localPath = attached.c_str();
  subject->addAttachment(file);
  ASSERT_EQ(s->submitItem(box, subject, 0, nullptr, TRUE, 0), 1);
  const DWORD subjectId = subject->getId();
  EXPECT_TRUE(has(childIds(box), subjectId));
  ASSERT_TRUE(pumpUntil([&] { return peer.count("upload-end", "\"size\": 10000") == 1; })) << peer.events();
  EXPECT_EQ(peer.count("upload-end", "\"md5\": \"" + md5Hex(bytes) + "\""), 1) << peer.events();
  EXPECT_TRUE(pumpUntil([&] { return activeTransferCount() == 0; }));

  struct Case {
    const char* what;
    CItem* parent;
    CItem* record;
    const char* event;
  };
  auto* reply = new CReplyItem;
  reply->text = "Boxes are in the hall.";
  auto* bulletin = new CBulletinItem;
  bulletin->subject = "Ann Smith";
  bulletin->text = "Fire drill at ten.";
  auto* folder = new CFolderItem;
  folder->subject = "Minutes";
  auto* sub = new CSectionItem;
  sub->name = "Moves";
  auto* group = new CGroupItem;
  group->name = "Movers";
  group->members.Add(1001);
  const Case cases[] = {
      {"reply", subject, reply, "\"kind\": 11"},
      {"bulletin", box, bulletin, "\"kind\": 5"},
      {"folder", box, folder, "\"kind\": 8"},
      {"section", section, sub, "\"kind\": 4"},
      {"group", nullptr, group, "new-group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records the outline does not file (groups, a section whose parent's
    // children are not loaded) go with their job: not touched afterwards.
    ASSERT_EQ(s->submitItem(c.parent, c.record, 0, nullptr, TRUE, 0), 1) << peer.events();
    EXPECT_GE(peer.count("posted", c.event) + peer.count(c.event), 1) << peer.events();
  }
  EXPECT_EQ(reply->getParent(), subject);
  EXPECT_TRUE(has(childIds(box), folder->getId()));

  // A document in a folder: its file goes up too.
  const std::string docPath = home.file("agenda.txt");
  tmtest::writeFile(docPath, std::vector<BYTE>(300, 'a'));
  EXPECT_EQ(addFilesToFolder(s, load(s, 230), {CString(docPath.c_str())}, "Agenda", FALSE), 1);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("upload-end", "\"size\": 300") == 1; })) << peer.events();
  EXPECT_EQ(peer.count("posted", "\"kind\": 9"), 1);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

// Mark, re-mark, unmark, an FYI; a delete accepted and one refused; a lock
// another user holds; a move into a folder and a copy put in order.
// A window that closes a while after it is made, ending its waits as the
// program's windows do.
LRESULT CALLBACK closingWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) ::DestroyWindow(hwnd);
  if (msg == WM_DESTROY) endWindowWaits(hwnd);
  return ::DefWindowProcA(hwnd, msg, wParam, lParam);
}

// An outline asks ahead for the rows it will draw, without waiting; a load
// of the same rows then waits on the request already out. When the window
// closes under that wait, the request ends with it (the server hears the
// cancel) and the rows are asked for again on their next use.
TEST_F(SessionOpsE2E, AWindowThatClosesEndsTheFetchItsWaitFoundUnderWay) {
  CItem* box = load(s, 121);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(needsLoad(box->getFirstChild()));
  ASSERT_TRUE(peer.ok("script stall 9"));
  ASSERT_NE(s->requestChildren(box, 1), 0);
  WNDCLASSA wc{};
  wc.lpfnWndProc = closingWindowProc;
  wc.lpszClassName = "closingwindow";
  ::RegisterClassA(&wc);
  const HWND window = ::CreateWindowExA(0, "closingwindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                        nullptr);
  ASSERT_NE(window, nullptr);
  ::SetTimer(window, 1, 200, nullptr);
  const DWORD start = GetTickCount();
  EXPECT_EQ(s->loadChildren(box, window), nullptr);
  EXPECT_LT(GetTickCount() - start, requestTimeoutMs / 2) << "the wait outlived its window";
  EXPECT_TRUE(pumpUntil([&] { return peer.count("cancel") == 1; })) << peer.events();
  EXPECT_TRUE(pumpUntil([&] { return linkValue(box->getFirstChild()) != kLinkRequested; }));
  ASSERT_TRUE(peer.ok("script clear"));
  CItemRef child;
  s->getFirstChild(child, box);
  EXPECT_EQ(child.isNull() ? 0u : child->getId(), 300u);
}

TEST_F(SessionOpsE2E, MarksFyiDeletesLocksAndMoves) {
  CItem* lunch = load(s, 210);
  ASSERT_NE(lunch, nullptr);
  ASSERT_EQ(s->markItem(lunch, 2, CClientSession::kNoTarget, TRUE), 1);
  EXPECT_EQ(peer.count("post-mark", "\"target\": 210"), 1) << peer.events();
  EXPECT_EQ(lunch->markLevel(), 2);
  s->markItem(lunch, 1, CClientSession::kNoTarget, TRUE);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("mark", "\"id\": 210") == 1; }));
  EXPECT_EQ(s->markItem(lunch, 0, CClientSession::kNoTarget, TRUE), 1);
  EXPECT_EQ(peer.count("unmark", "\"id\": 210"), 1);

  CPtrArray users;
  CUser bob;
  bob.setId(1001);
  bob.name.last = "Jones";
  bob.name.first = "Bob";
  users.Add(&bob);
  EXPECT_EQ(s->sendFyi(lunch, users, "Are you coming?", FALSE, TRUE), 1);
  EXPECT_EQ(peer.count("track-post", "\"kind\": 7"), 1) << peer.events();

  // Deleting: Ann's own subject goes, the postbox counts one less; Bob's
  // old subject in the archive stays, with message 1034 once.
  CItem* box = load(s, 101);
  CItem* last = load(s, 260);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(s->deleteItem(last), 1);
  EXPECT_FALSE(has(childIds(box), 260));
  CItem* old = load(s, 300);
  ASSERT_NE(old, nullptr);
  CItem* archive = old->getParent();
  EXPECT_EQ(s->deleteItem(old), 0);
  EXPECT_TRUE(has(childIds(archive), 300));
  ASSERT_EQ(boxes.texts.size(), 1u) << "1034 once";
  EXPECT_NE(boxes.texts[0].find("could not delete/drop"), std::string::npos) << boxes.texts[0];
  boxes.texts.clear();

  // The document Bob holds cannot be locked: message 1074 through the frame.
  ASSERT_TRUE(peer.ok("change lock 231 1001"));
  CItem* doc = load(s, 231);
  ASSERT_NE(doc, nullptr);
  spy.shown.clear();
  EXPECT_EQ(s->lockDocument(doc), 0);
  ASSERT_TRUE(pumpUntil([&] { return !spy.shown.empty(); }));
  EXPECT_EQ(spy.shown[0].first, 1074u);

  // Moved into the folder under the postbox: 0x3100 about the folder.
  CItem* folder = load(s, 230);
  CItem* welcome = load(s, 200);
  ASSERT_NE(welcome, nullptr);
  windows.told.clear();
  s->moveItem(welcome, folder);
  EXPECT_EQ(welcome->getParent(), folder);
  EXPECT_TRUE(windows.saw(230, 0x3100));
  EXPECT_FALSE(has(childIds(box), 200));

  // A newer copy of a loaded item takes the old one's place.
  CItem* fresh = new CSubjectItem;
  fresh->setId(210);
  s->addItemInOrder(box, fresh);
  const std::vector<DWORD> after = childIds(box);
  EXPECT_EQ(std::count(after.begin(), after.end(), 210u), 1);
  CItemRef node;
  s->getFirstChild(node, box);
  while (!node.isNull() && node->getId() != 210) {
    CItemRef next;
    s->getNextSibling(next, node.get());
    node = next;
  }
  EXPECT_EQ(node.get(), fresh);
}

// A discussion marked as it is posted (the Mark Discussion box) is marked
// and in the Track list in the poster's next session too.
TEST_F(SessionOpsE2E, ADiscussionMarkedWhenPostedIsMarkedInTheNextSession) {
  CItem* box = load(s, 101);
  ASSERT_NE(box, nullptr);
  childIds(box);
  auto* subject = new CSubjectItem;
  subject->subject = "Keep an eye on this";
  subject->text = "Marked when posted";
  CItemRef held(subject);
  ASSERT_EQ(s->submitItem(box, subject, 2 << 2, nullptr, TRUE, 0), 1) << peer.events();
  const DWORD id = subject->getId();
  ASSERT_NE(id, 0u);
  held.release();
  s->removeWindow(&windows);
  end(s);
  s = nullptr;

  Outcome again;
  s = logOn(again);
  ASSERT_NE(s, nullptr);
  s->addWindow(&windows);
  CItem* marked = load(s, id);
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked->markLevel(), 2);
  CTrackList* track = CTrackList::of(s);
  ASSERT_NE(track, nullptr);
  ASSERT_TRUE(track->requestList(TRUE));
  track->requestEntries(TRUE);
  CMarkEntry* entry = nullptr;
  for (CMarkEntry* m : track->marks())
    if (m->targetId == id) entry = m;
  ASSERT_NE(entry, nullptr) << peer.events();
  EXPECT_EQ(entry->markLevel(), 2);
}

// The directory fills forwards and backwards, member lists sort by mask,
// the gateways' group is read, and several-id fetches go in order.
TEST_F(SessionOpsE2E, DirectoryMemberListsAndGateways) {
  CClientConnection* c = s->connection();
  for (int direction : {CGetUsersJob::kForward, CGetUsersJob::kBackward}) {
    SCOPED_TRACE(direction);
    CUserSlots table;
    auto* job = new CGetUsersJob(c, direction == CGetUsersJob::kForward ? 0 : 675, nullptr, BYTE(direction), 20,
                                 CUserDirectory::kEveryone, &table);
    job->setKeep();
    EXPECT_TRUE(job->waitFor());
    EXPECT_FALSE(job->failed());
    delete job;
    const int smith = 18 * 26 + 12, jones = 9 * 26 + 14;
    ASSERT_EQ(table.users(smith).size(), 2u);
    EXPECT_EQ(table.users(smith)[0]->name.first, "Ann") << "Ann before Carl";
    EXPECT_EQ(table.users(jones).size(), 1u);
    EXPECT_TRUE(table.isEmpty(smith + 1));
    EXPECT_TRUE(table.isFetched(direction == CGetUsersJob::kForward ? 0 : 675));
  }

  CSortedPtrArray with(TRUE), without(TRUE);
  int own = -1;
  EXPECT_EQ(s->requestMemberList(100, &with, &without, &own, 0x0004), 1);
  EXPECT_EQ(own, 1);
  ASSERT_EQ(with.getCount(), 1);
  EXPECT_EQ(static_cast<CItem*>(with[0])->getId(), 1001u);
  ASSERT_EQ(without.getCount(), 1);
  EXPECT_EQ(static_cast<CItem*>(without[0])->getKind(), kKindGroup);

  CSortedPtrArray gateways(TRUE);
  EXPECT_EQ(s->fetchFixedGroupMembers(&gateways), 1);
  ASSERT_EQ(gateways.getCount(), 1);
  EXPECT_EQ(static_cast<CItem*>(gateways[0])->getId(), 1005u);

  CSortedPtrArray items(TRUE);
  CDWordArray ids;
  for (DWORD id : {200u, 210u, 220u}) ids.Add(id);
  EXPECT_EQ(s->fetchItems(ids, &items, 3), 1);
  EXPECT_EQ(items.getCount(), 3);
}

// Each replication decoder against the double, with the message its reply
// calls for.
TEST_F(SessionOpsE2E, EachReplicationDecoderWithItsMessage) {
  ASSERT_TRUE(peer.ok("admin 1000 on"));
  CClientConnection* c = s->connection();
  auto wait = [&](CReplJob* job) {
    job->setKeep();
    const int ok = job->send() ? job->waitFor() : 0;
    const int result = ok && !job->failed();
    delete job;
    pumpFor(20);
    return result;
  };
  CObArray servers;
  auto* list = new CReplServerListJob(c, 0, &servers);
  list->requestFlat().putByte(101);
  ASSERT_TRUE(wait(list));
  ASSERT_EQ(servers.GetSize(), 4);
  EXPECT_EQ(static_cast<CServerRecord*>(servers[3])->name, "BUSY");
  for (INT_PTR i = 0; i < servers.GetSize(); ++i) delete servers[i];

  CServerRecord east;
  east.id = 7001;
  east.name = "EAST";
  auto* info = new CReplServerInfoJob(c, 0, &east);
  info->requestFlat().putByte(102).putLong(7001);
  ASSERT_TRUE(wait(info));
  EXPECT_EQ(east.connectionType, 2);
  EXPECT_EQ(east.groups[0].text, "east.example.org");
  EXPECT_TRUE(boxes.texts.empty());

  struct Case {
    const char* what;
    std::function<CReplJob*()> make;
    const char* message;  // a part of the box's text, or null for none
  } cases[] = {
      {"102 a differing name",
       [&] {
         static CServerRecord odd;
         odd.id = 7003;
         odd.name = "ODD";
         auto* j = new CReplServerInfoJob(c, 0, &odd);
         j->requestFlat().putByte(102).putLong(7003);
         return j;
       },
       "names differ"},
      {"105 an open subscription",
       [&] {
         static BYTE st;
         auto* j = new CReplDeleteServerJob(c, 0, &st);
         j->requestFlat().putByte(105).putLong(7002);
         return j;
       },
       "open replication subscription"},
      {"123 busy",
       [&] {
         static BYTE st;
         auto* j = new CReplPublishGroupJob(c, 0, &st);
         j->requestFlat().putByte(123).putLong(7004).putLong(1100);
         return j;
       },
       "busy with another replication"},
      {"124 obtained twice",
       [&] {
         auto* j = new CReplObtainGroupJob(c, 0);
         j->requestFlat().putByte(124).putLong(7001).putLong(1100).putLong(8101).putLong(11);
         return j;
       },
       nullptr},
      {"124 again",
       [&] {
         auto* j = new CReplObtainGroupJob(c, 0);
         j->requestFlat().putByte(124).putLong(7001).putLong(1100).putLong(8101).putLong(11);
         return j;
       },
       "another group has already obtained"},
      {"125 busy",
       [&] {
         static BYTE st;
         auto* j = new CReplCancelPublicationJob(c, 0, &st);
         j->requestFlat().putByte(125).putLong(7004).putLong(1100);
         return j;
       },
       "busy with another replication"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    boxes.texts.clear();
    EXPECT_TRUE(wait(k.make()));
    if (k.message) {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_NE(boxes.texts[0].find(k.message), std::string::npos) << boxes.texts[0];
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
  }

  CObArray groups;
  auto* remote = new CReplRemoteGroupsJob(c, 0, &groups);
  remote->requestFlat().putByte(122).putLong(7001);
  ASSERT_TRUE(wait(remote));
  ASSERT_EQ(groups.GetSize(), 2);
  EXPECT_EQ(static_cast<CRemoteGroupRecord*>(groups[1])->name, "Support");
  for (INT_PTR i = 0; i < groups.GetSize(); ++i) delete groups[i];

  CObArray sections;
  auto* subscribable = new CReplSubscribableListJob(c, 0, &sections);
  subscribable->requestFlat().putByte(106).putLong(7001);
  ASSERT_TRUE(wait(subscribable));
  ASSERT_EQ(sections.GetSize(), 1);
  EXPECT_EQ(static_cast<CSubscribableRecord*>(sections[0])->id, 9101u);
  delete sections[0];

  CPublicationNumbers numbers;
  auto* pub = new CReplPublicationJob(c, 0, &numbers);
  pub->requestFlat().putByte(108).putLong(100);
  ASSERT_TRUE(wait(pub));
  EXPECT_EQ(numbers.second, 1);

  BYTE status = 0xEE;
  CSubscriptionRecord subscription;
  auto* one = new CReplSubscriptionJob(c, 0, &status, &subscription);
  one->requestFlat().putByte(112).putLong(110);
  ASSERT_TRUE(wait(one));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(subscription.first, "EAST");

  CObArray subscribers;
  auto* many = new CReplSubscriptionListJob(c, 0, &subscribers);
  many->requestFlat().putByte(113).putLong(100);
  ASSERT_TRUE(wait(many));
  ASSERT_EQ(subscribers.GetSize(), 2);
  EXPECT_EQ(static_cast<CSubscriptionRecord*>(subscribers[1])->first, "WEST");
  for (INT_PTR i = 0; i < subscribers.GetSize(); ++i) delete subscribers[i];

  CFlat copy;
  auto* nonce = new CReplReplyCopyJob(c, 0, &copy);
  nonce->requestFlat().putByte(126).putNumber(WORD(nonce->jobId()));
  ASSERT_TRUE(wait(nonce));
  EXPECT_GE(copy.getSize(), 8u);
}

// A member list cut short, or counting more entries than come, is
// incorrect data: the wait fails, only whole entries are kept, and the
// session closes.
class MemberListCutE2E : public SessionOpsE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(MemberListCutE2E, ClosesTheSessionKeepingWholeEntries) {
  const char* rule = GetParam();
  ASSERT_TRUE(peer.ok(std::string("script ") + rule));
  CSortedPtrArray with(TRUE), without(TRUE);
  int own = -1;
  EXPECT_EQ(s->requestMemberList(100, &with, &without, &own, 0x0004), 0);
  EXPECT_EQ(with.getCount() + without.getCount(), rule[0] == 'o' ? 2 : 0) << "whole entries only";
  EXPECT_TRUE(s->isClosing());
}

INSTANTIATE_TEST_SUITE_P(Rules, MemberListCutE2E, ::testing::Values("overcount 38", "cut 38 5"));

// Bad input from each rule: the job fails, nothing is half-filled, the job
// table and the transfer count are as before.
TEST_F(SessionOpsE2E, EachSpoilingRuleFailsCleanly) {
  ASSERT_TRUE(peer.ok("admin 1000 on"));
  requestTimeoutMs = 1500;

  CClientConnection* c = s->connection();
  const int jobsBefore = c->jobCount();
  // (overcount 34 promises more names than come: only the not-responding
  // question ends that wait, as for any silent server.)
  for (const char* rule : {"cut 34 4"}) {
    SCOPED_TRACE(rule);
    ASSERT_TRUE(peer.ok(std::string("script ") + rule));
    CUserSlots table;
    auto* job = new CGetUsersJob(c, 0, nullptr, CGetUsersJob::kForward, 20, CUserDirectory::kEveryone, &table);
    job->setKeep();
    job->waitFor();
    EXPECT_TRUE(job->failed());
    delete job;
    for (int slot = 0; slot < CUserSlots::kSlots; ++slot)
      for (CUser* u : table.users(slot)) EXPECT_FALSE(u->name.last.IsEmpty()) << "no half-filled user";
    ASSERT_TRUE(peer.ok("script clear"));
  }
  for (const char* rule : {"overcount 54", "cut 54 6"}) {
    SCOPED_TRACE(rule);
    ASSERT_TRUE(peer.ok(std::string("script ") + rule));
    CObArray servers;
    auto* list = new CReplServerListJob(c, 0, &servers);
    list->requestFlat().putByte(101);
    list->setKeep();
    if (list->send()) list->waitFor();
    EXPECT_TRUE(list->failed());
    delete list;
    for (INT_PTR i = 0; i < servers.GetSize(); ++i) delete servers[i];
    ASSERT_TRUE(peer.ok("script clear"));
  }

  // An upload acknowledged wrongly: the client cancels it, the double drops
  // what came, the transfer count falls back.
  ASSERT_TRUE(peer.ok("script ack 13 wrong"));
  const std::string path = home.file("up.txt");
  tmtest::writeFile(path, std::vector<BYTE>(5000, 'u'));
  CItem* folder = load(s, 230);
  addFilesToFolder(s, folder, {CString(path.c_str())}, "", FALSE);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("upload-end", "\"ok\": false") == 1; })) << peer.events();
  ASSERT_TRUE(pumpUntil([&] { return activeTransferCount() == 0; }));
  ASSERT_TRUE(peer.ok("script clear"));
  pumpFor(50);
  EXPECT_EQ(c->jobCount(), jobsBefore);
  requestTimeoutMs = 20000;
}

}  // namespace
