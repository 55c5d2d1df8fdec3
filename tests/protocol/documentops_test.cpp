// Document check-out and check-in over the loop-back server: revisions take
// their id from their own post, launches give back the slot and the lock
// they took when they cannot go on, and a launched program's end unlocks
// an unchanged copy (asking when the program ended at once) or offers the
// changed one as a new revision.
#include "protocol/documentops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/filefetch.h"
#include "protocol/posting.h"
#include "shell/pathutil.h"
#include "shell/sessiontable.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

constexpr time_t kPosted = 0x31000000;
constexpr time_t kServerTime = 820000000;

int launchEndAnswer = -1;
CString launchEndComment;
int launchEnd(CString& comment) {
  comment = launchEndComment;
  return launchEndAnswer;
}

class DocumentOps : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    setMessageBoxHandler(Boxes::answer, &boxes);
    me = new CUser;
    me->setId(1000);
    conn->setCurrentUser(me);
    section = new CSectionItem;
    section->setId(100);
    section->c = 0xFFFF;  // no posting limit
    session->linkRootItem(section);
    section->setNextSibling(linkCode(kLinkNone));
    box = new CDirEntry;
    box->setId(101);
    session->linkFirstChild(section, box);
    box->setNextSibling(linkCode(kLinkNone));
    folder = new CFolderItem;
    folder->setId(300);
    session->linkFirstChild(box, folder);
    folder->setNextSibling(linkCode(kLinkNone));
    doc = new CDocumentItem;
    doc->setId(500);
    doc->fileName = "plan.txt";
    doc->version = 2;
    doc->currentRevisionId = 502;
    doc->fileSize = 5;
    doc->fileTime = CTime(kServerTime);
    session->linkFirstChild(folder, doc);
    doc->setNextSibling(linkCode(kLinkNone));
    doc->setFirstChild(linkCode(kLinkNotLoaded));
    addOpenSession(session);
    DocumentDialogs d;
    d.launchEnd = launchEnd;
    setDocumentDialogs(d);
    launchEndAnswer = -1;
    server.respond = [this](const Request& r) -> std::vector<Bytes> {
      auto it = answers.find(r.opcode);
      if (it == answers.end()) return {};
      return {reply(r.jobId, it->second)};
    };
  }
  void TearDown() override {
    clearPendingLaunches();
    setDocumentDialogs(DocumentDialogs());
    removeOpenSession(session);
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }
  int count(int opcode) const {
    int n = 0;
    for (const Request& r : server.requests) n += r.opcode == opcode;
    return n;
  }

  TempHome home;
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  Boxes boxes;
  CUser* me = nullptr;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
  CFolderItem* folder = nullptr;
  CDocumentItem* doc = nullptr;
  std::map<int, Bytes> answers;
};

TEST_F(DocumentOps, ARevisionTakesItsIdFromItsOwnPost) {
  const std::string local = home.file("plan.txt");
  writeFile(local, Bytes(1234, 'x'));
  answers[3] = Out().l(777).t(kPosted).bytes();
  doc->setLockHolder(me);
  DWORD id = 0;
  // Revisions not loaded: the post is not filed and goes with its job.
  ASSERT_TRUE(addRevisionToDocument(session, doc, "second draft", local.c_str(), kUnlockAfterUpdate, &id));
  EXPECT_EQ(id, 777u);
  EXPECT_EQ(doc->currentRevisionId, 777u);
  EXPECT_EQ(doc->version, 3);
  EXPECT_EQ(doc->fileSize, 1234u);
  EXPECT_EQ(doc->further, 1000u);
  EXPECT_FALSE(doc->isLocked()) << "lock mode 3 clears the holder";

  // Loaded revisions: the new one is filed under the document.
  doc->setFirstChild(linkCode(kLinkNone));
  answers[3] = Out().l(778).t(kPosted).bytes();
  doc->setLockHolder(me);
  ASSERT_TRUE(addRevisionToDocument(session, doc, "third", local.c_str(), kKeepLock, &id));
  EXPECT_EQ(id, 778u);
  EXPECT_EQ(doc->version, 4);
  EXPECT_TRUE(doc->isLockedByMe(session)) << "lock mode 0 keeps the holder";

  // A refused post changes nothing.
  answers[3] = Out().l(0).b(0).bytes();
  EXPECT_FALSE(addRevisionToDocument(session, doc, "x", local.c_str(), kKeepLock, &id));
  EXPECT_EQ(doc->version, 4);
  EXPECT_FALSE(addRevisionToDocument(session, doc, "x", home.file("missing").c_str(), kKeepLock, &id));
}

TEST_F(DocumentOps, ALaunchThatCannotGoOnGivesBackItsSlotAndLock) {
  answers[45] = Out().b(0).bytes();
  answers[46] = Out().b(0).bytes();
  answers[12] = Bytes();  // replaced below: the file is refused
  server.respond = [this](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 12) return {Out().n(18).n(r.jobId).n(2).bytes()};
    auto it = answers.find(r.opcode);
    return it == answers.end() ? std::vector<Bytes>{} : std::vector<Bytes>{reply(r.jobId, it->second)};
  };
  EXPECT_FALSE(launchDocumentAs(session, doc, home.file("plan.txt").c_str(), TRUE));
  EXPECT_EQ(count(45), 1);
  EXPECT_EQ(count(46), 1) << "the lock taken for the launch is released";
  EXPECT_EQ(pendingLaunchCount(), 0);
  EXPECT_FALSE(doc->isLocked());

  // All 32 slots taken: the 33rd launch is refused and its lock goes back.
  for (int i = 0; i < kMaxPendingLaunches; ++i) ASSERT_GE(addPendingLaunch(session, doc), 0);
  boxes.texts.clear();
  EXPECT_FALSE(launchDocumentAs(session, doc, home.file("plan.txt").c_str(), TRUE));
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_NE(boxes.texts[0].find("internal application error"), std::string::npos);
  EXPECT_EQ(count(46), 2);
  EXPECT_EQ(pendingLaunchCount(), kMaxPendingLaunches);
  releasePendingLaunch(5);
  EXPECT_EQ(addPendingLaunch(session, doc), 5);
}

TEST_F(DocumentOps, TheEndOfALaunchedProgramBringsTheCopyBack) {
  answers[46] = Out().b(0).bytes();
  answers[3] = Out().l(900).t(kPosted).bytes();
  const std::string local = home.file("plan.txt");
  writeFile(local, Bytes(5, 'a'));
  setFileTimes(local.c_str(), CTime(kServerTime));
  doc->setLockHolder(me);
  CDocumentItem copy(*doc);
  copy.setId(doc->getId());
  copy.fileTime = doc->fileTime;

  // Unchanged after a while: unlocked without a word.
  onLaunchedDocumentEnded(session, &copy, local.c_str(), 60000);
  EXPECT_EQ(count(46), 1);
  EXPECT_FALSE(doc->isLocked());
  EXPECT_TRUE(boxes.texts.empty());

  // Unchanged but ended at once: asked first; No keeps the lock.
  doc->setLockHolder(me);
  boxes.answers = {IDNO};
  onLaunchedDocumentEnded(session, &copy, local.c_str(), 500);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("plan.txt"), std::string::npos);
  EXPECT_EQ(count(46), 1);
  EXPECT_TRUE(doc->isLocked());

  // Changed: Launch End's default choice posts revision n + 1 and unlocks.
  writeFile(local, Bytes(9, 'b'));
  setFileTimes(local.c_str(), CTime(kServerTime + 3600));
  launchEndAnswer = 0;
  launchEndComment = "edited";
  onLaunchedDocumentEnded(session, &copy, local.c_str(), 60000);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(doc->version, 3);
  EXPECT_EQ(doc->currentRevisionId, 900u);
  EXPECT_FALSE(doc->isLocked());

  // A copy that vanished: message 1095, nothing posted.
  boxes.texts.clear();
  onLaunchedDocumentEnded(session, &copy, home.file("gone").c_str(), 60000);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("could not locate"), std::string::npos);
  EXPECT_EQ(count(3), 1);
}

TEST_F(DocumentOps, BreakingAnotherUsersLockAsksFirst) {
  answers[46] = Out().b(0).bytes();
  auto* other = new CUser;
  other->setId(2000);
  doc->setLockHolder(other);
  // The question belongs to the window that asked it.
  const HWND asker = ::CreateWindowExA(0, "STATIC", "asker", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, nullptr, nullptr,
                                       nullptr, nullptr);
  boxes.answers = {IDNO};
  EXPECT_FALSE(unlockFile(session, doc, asker));
  EXPECT_EQ(count(46), 0);
  ASSERT_EQ(boxes.owners.size(), 1u);
  EXPECT_EQ(boxes.owners[0], asker);
  boxes.answers = {IDYES};
  EXPECT_TRUE(unlockFile(session, doc, asker));
  EXPECT_EQ(count(46), 1);
  EXPECT_FALSE(doc->isLocked());
  ::DestroyWindow(asker);
}

// Another user deletes the section while the lock or unlock waits for its
// status: the notice arrives first, then the server's yes. The document
// went with its section, and nothing may touch it after the wait.
TEST_F(DocumentOps, ALockOrUnlockWhoseSectionGoesUnderTheWaitLeavesTheDocumentAlone) {
  struct Case {
    int opcode;
    BOOL (*run)(CClientSession*, CDocumentItem*);
    BOOL expected;
  };
  const Case cases[] = {
      {45, lockDocument, FALSE},  // locked for no one here
      {46, [](CClientSession* s, CDocumentItem* d) { return unlockFile(s, d, nullptr); }, TRUE},  // released
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    TearDown();
    server.requests.clear();
    conn = new CClientConnection(server.session(), "server");
    session = new CClientSession(conn, nullptr);
    SetUp();
    if (c.opcode == 46) doc->setLockHolder(me);
    const int opcode = c.opcode;
    server.respond = [opcode](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != opcode) return {};
      return {Out().n(17).b(0).b(4).l(100).bytes(), reply(r.jobId, Out().b(0).bytes())};
    };
    EXPECT_EQ(c.run(session, doc), c.expected);
    EXPECT_EQ(count(opcode), 1);
    EXPECT_EQ(session->findLoadedItem(500), nullptr) << "the document went with its section";
    EXPECT_FALSE(session->isClosing());
  }
}

std::vector<std::string> uploaded;
BOOL fakeUpload(CClientConnection*, const std::vector<CFileHolderItem*>& files, BYTE*, int, int) {
  for (CFileHolderItem* f : files) uploaded.push_back(std::string(f->localPath));
  return TRUE;
}

// Three files with blanks in their names and one that cannot be read: each
// readable one becomes its own document, its path whole, counted once.
TEST_F(DocumentOps, AddToFolderTakesEachPathWhole) {
  uploaded.clear();
  setPostUploadStarter(fakeUpload);
  DWORD next = 800;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 3) return {};
    next += 2;
    return {reply(r.jobId, Out().l(next).t(kPosted).l(next + 1).bytes())};
  };
  folder->childCount = 1;
  std::vector<CString> paths;
  for (const char* name : {"my notes.txt", "budget 2026 (final).XLS", "gone file.txt", "a b c.doc"}) {
    const std::string path = home.file(name);
    if (std::string(name) != "gone file.txt") writeFile(path, Bytes(100, 'n'));
    paths.push_back(path.c_str());
  }
  EXPECT_EQ(addFilesToFolder(session, folder, paths, "Quarterly\r\n", TRUE), 3);
  EXPECT_EQ(count(3), 3);
  EXPECT_EQ(uploaded, (std::vector<std::string>{home.file("my notes.txt"), home.file("budget 2026 (final).XLS"),
                                                 home.file("a b c.doc")}));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("gone file.txt"), std::string::npos);
  EXPECT_EQ(folder->childCount, 4) << "each document counts once";
  setPostUploadStarter(nullptr);
}

// The section's limit is in kilobytes of 1000 bytes; -1 is none and the
// right to pass the section's policies lifts it.
TEST(SectionLimit, FileLengthAgainstTheSectionsLimit) {
  struct Case {
    WORD limit;
    WORD rights;
    unsigned long long length;
    BOOL tooBig;
  } cases[] = {
      {2000, 0x06, 2000000, FALSE}, {2000, 0x06, 2000001, TRUE}, {2000, 0x46, 2000001, FALSE},
      {0xFFFF, 0x06, 900000000, FALSE}, {0, 0x06, 0, FALSE}, {0, 0x06, 1, TRUE},
  };
  for (const Case& c : cases) {
    CSectionItem section;
    section.c = c.limit;
    section.rights = c.rights;
    EXPECT_EQ(fileTooBigForSection(&section, c.length), c.tooBig) << c.limit << " " << c.length;
  }
}

// A file above the limit ends the run with its message; what was posted
// before it stays, and the folder is not read again.
TEST_F(DocumentOps, AddToFolderStopsAtAFileTooBigForTheSection) {
  uploaded.clear();
  setPostUploadStarter(fakeUpload);
  DWORD next = 800;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 3) return {};
    next += 2;
    return {reply(r.jobId, Out().l(next).t(kPosted).l(next + 1).bytes())};
  };
  section->c = 2;
  folder->childCount = 1;
  std::vector<CString> paths;
  const std::string small = home.file("small.txt"), big = home.file("big one.bin"), after = home.file("after.txt");
  writeFile(small, Bytes(2000, 's'));
  writeFile(big, Bytes(2001, 'b'));
  writeFile(after, Bytes(10, 'a'));
  paths = {small.c_str(), big.c_str(), after.c_str()};
  EXPECT_EQ(addFilesToFolder(session, folder, paths, "", FALSE), 1);
  EXPECT_EQ(count(3), 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "File " + big + " is too big for this section.");
  EXPECT_EQ(folder->childCount, 2) << "the posted one counted";
  setPostUploadStarter(nullptr);
}

}  // namespace
