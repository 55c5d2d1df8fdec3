// The file commands' decisions: what Save As asks for a document the user
// holds locked (its copy unchanged or changed), why the lock box is off,
// a revision's own title, Launch As and Update with the paths they
// propose, and a choice too large for Add to Folder.
#include "protocol/filecommands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/localfiles.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/documentops.h"
#include "protocol/localpaths.h"
#include "shell/pathutil.h"
#include "shell/sessiontable.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

// The document's time on the server. A local copy with this time counts as unchanged, one an hour
// newer as changed.
constexpr time_t kServerTime = 820000000;

// What the fake dialogs below were asked, and the answers they give. They are plain functions with
// no way to reach the fixture, so the record is global and SetUp resets it before each test.
struct Asked {
  int saveAsLock = 0, conflict = 0, saveCopy = 0, update = 0, addFiles = 0;
  UINT title = 0, refused = 0;
  CString path, copyTitle;
  BOOL answerOk = FALSE, lock = FALSE, tooMany = FALSE;
  // -1 cancels the conflict dialog; 0 goes on to ask for a new copy.
  int conflictChoice = -1;
} asked;

BOOL saveAsLock(HWND, UINT titleId, CString& path, BOOL& lock, UINT refused) {
  ++asked.saveAsLock;
  asked.title = titleId;
  asked.refused = refused;
  // The proposed path is recorded and left as it is, so an OK accepts it.
  asked.path = path;
  lock = asked.lock;
  return asked.answerOk;
}
int conflict(HWND, const CString& path) {
  ++asked.conflict;
  asked.path = path;
  return asked.conflictChoice;
}
BOOL saveCopy(HWND, const CString& title, CString& path) {
  ++asked.saveCopy;
  asked.copyTitle = title;
  asked.path = path;
  return asked.answerOk;
}
BOOL update(HWND, CString& comment, CString& path, BOOL& unlock) {
  ++asked.update;
  asked.path = path;
  comment = "fixed";
  // Set whatever the answer is, so a test that answers OK gets an update that also unlocks.
  unlock = TRUE;
  return asked.answerOk;
}
BOOL addFiles(HWND, std::vector<CString>&, CString&, BOOL&, BOOL& tooMany) {
  ++asked.addFiles;
  tooMany = asked.tooMany;
  // Returns FALSE in either case, so tooMany alone tells an oversized choice from a cancelled
  // dialog.
  return FALSE;
}

// Builds section 100, box 101, folder 300 and document 500, each the first child of the one
// before, so that the document has a folder whose remembered place can be proposed.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    asked = Asked();
    server.connection = conn;
    setMessageBoxHandler(Boxes::answer, &boxes);
    me = new CUser;
    me->setId(1000);
    conn->setCurrentUser(me);
    section = new CSectionItem;
    section->setId(100);
    section->c = 0xFFFF;
    session->linkRootItem(section);
    // The sibling lists are closed with kLinkNone, while the document's children are marked as not
    // loaded.
    section->setNextSibling(linkCode(kLinkNone));
    auto* box = new CDirEntry;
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
    // An item with this id is treated as the document itself, which the test of older revisions
    // relies on.
    doc->currentRevisionId = 502;
    doc->fileTime = CTime(kServerTime);
    session->linkFirstChild(folder, doc);
    doc->setNextSibling(linkCode(kLinkNone));
    doc->setFirstChild(linkCode(kLinkNotLoaded));
    addOpenSession(session);
    FileCommandDialogs d;
    d.saveAsLock = saveAsLock;
    d.fileConflict = conflict;
    d.saveCopy = saveCopy;
    d.updateFile = update;
    d.addFiles = addFiles;
    setFileCommandDialogs(d);
    // Looks the answer up by opcode; a request without an entry in the map gets no reply.
    server.respond = [this](const Request& r) -> std::vector<Bytes> {
      auto it = answers.find(r.opcode);
      if (it == answers.end()) return {};
      return {reply(r.jobId, it->second)};
    };
  }
  void TearDown() override {
    setFileCommandDialogs(FileCommandDialogs());
    // The session leaves the table of open sessions before it is deleted, so the table holds no
    // dangling pointer.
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
  // Members are initialised in the order they are declared. The connection needs the server's
  // session and the client session needs the connection, so these lines cannot be reordered.
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  Boxes boxes;
  CUser* me = nullptr;
  CSectionItem* section = nullptr;
  CFolderItem* folder = nullptr;
  CDocumentItem* doc = nullptr;
  // Reply bodies by opcode; the respond hook adds the job id of the request.
  std::map<int, Bytes> answers;
};

// A copy the user holds locked: unchanged, the question; changed, the
// conflict dialog; gone, the warning first.
TEST_F(FileCommands, SaveAsOfOnesOwnLockSettlesTheLocalCopyFirst) {
  doc->setLockHolder(me);
  const std::string local = home.file("my plan.txt");
  writeFile(local, Bytes(5, 'p'));
  // With the server's time on it the copy looks unchanged, so a plain question is enough.
  setFileTimes(local.c_str(), CTime(kServerTime));
  writeLocalPathMapping(session, doc, local.c_str());
  boxes.answers = {IDNO};
  EXPECT_TRUE(saveFileAs(session, doc, TRUE, nullptr).IsEmpty());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "You already have a copy of this file in \"" + local + "\".  Do you want to make another copy?");
  EXPECT_EQ(asked.saveCopy, 0);

  // The copy now looks changed, and the conflict dialog takes the place of the question.
  setFileTimes(local.c_str(), CTime(kServerTime + 3600));
  EXPECT_TRUE(saveFileAs(session, doc, TRUE, nullptr).IsEmpty());
  EXPECT_EQ(asked.conflict, 1);
  EXPECT_EQ(std::string(asked.path), local);
  EXPECT_EQ(asked.saveCopy, 0) << "Cancel ends the command";

  asked.conflictChoice = 0;
  // The result is still empty because answerOk is FALSE, which cancels the save dialog.
  EXPECT_TRUE(saveFileAs(session, doc, TRUE, nullptr).IsEmpty());
  EXPECT_EQ(asked.saveCopy, 1) << "a new copy is asked for";

  ::unlink(local.c_str());
  boxes.texts.clear();
  boxes.answers = {IDCANCEL};
  EXPECT_TRUE(saveFileAs(session, doc, TRUE, nullptr).IsEmpty());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("has been deleted or moved"), std::string::npos);
  EXPECT_EQ(asked.saveCopy, 1);
}

TEST_F(FileCommands, TheLockBoxSaysWhyItIsOffAndLocksWhenChecked) {
  auto* other = new CUser;
  other->setId(2000);
  struct Case {
    CUser* holder;
    BOOL mayPost;
    // Id of the text that says why the lock box is off, or 0 when it can be used.
    UINT refused;
  } cases[] = {{nullptr, TRUE, 0}, {other, TRUE, kAlreadyLockedText}, {nullptr, FALSE, kNoPostRightText}};
  for (const Case& c : cases) {
    doc->setLockHolder(c.holder);
    asked.saveAsLock = 0;
    saveFileAs(session, doc, c.mayPost, nullptr);
    EXPECT_EQ(asked.saveAsLock, 1);
    EXPECT_EQ(asked.refused, c.refused);
    EXPECT_EQ(asked.title, 0u);
  }
  doc->setLockHolder(nullptr);
  writeLocalPathMapping(session, folder, home.file("docs").c_str());
  // Opcode 45 is the lock request. It needs an entry here, since the server stays silent
  // otherwise.
  answers[45] = Out().b(0).bytes();
  asked.answerOk = TRUE;
  asked.lock = TRUE;
  saveFileAs(session, doc, TRUE, nullptr);
  EXPECT_EQ(std::string(asked.path), home.file("docs/plan.txt")) << "the folder's last place";
  EXPECT_EQ(count(45), 1) << "locked before the copy";
}

TEST_F(FileCommands, AnOlderRevisionIsSavedUnderItsOwnTitle) {
  auto* current = new CRevisionItem;
  current->setId(502);
  current->revision = 2;
  auto* older = new CRevisionItem;
  older->setId(501);
  older->revision = 1;
  session->linkFirstChild(doc, current);
  session->linkNextSibling(current, older);
  older->setNextSibling(linkCode(kLinkNone));
  saveFileAs(session, current, TRUE, nullptr);
  // Id 502 equals the document's currentRevisionId, so this item gets the dialog with the lock
  // box; 501 does not match and gets the plain copy dialog.
  EXPECT_EQ(asked.saveAsLock, 1) << "the current revision is its document";
  saveFileAs(session, older, TRUE, nullptr);
  EXPECT_EQ(asked.saveCopy, 1);
  EXPECT_EQ(std::string(asked.copyTitle), "Save Revision 1 As");
}

TEST_F(FileCommands, LaunchAndUpdateProposeTheRememberedPlaces) {
  // Locked by the user with a copy there: asked first; No launches nothing.
  doc->setLockHolder(me);
  const std::string local = home.file("plan copy.txt");
  writeFile(local, Bytes(3, 'x'));
  writeLocalPathMapping(session, doc, local.c_str());
  boxes.answers = {IDNO};
  EXPECT_FALSE(launchFile(session, doc, TRUE, nullptr));
  ASSERT_EQ(boxes.texts.size(), 1u);
  // The temporary home's path varies in length, so the expected text is shortened by the same
  // function to the same 40.
  EXPECT_EQ(boxes.texts[0], "You have this file locked.  Launch using local copy in \"" +
                                std::string(abbreviateMiddle(local.c_str(), 40)) + "\"?");
  EXPECT_EQ(asked.saveAsLock, 0);

  // Update offers the copy; OK posts revision 3 and unlocks.
  answers[3] = Out().l(503).t(kServerTime).l(504).bytes();
  // With OK the dialog also hands back unlock, so a single post takes version 2 to 3 and clears
  // the lock.
  asked.answerOk = TRUE;
  EXPECT_TRUE(updateFile(session, doc, nullptr));
  EXPECT_EQ(std::string(asked.path), local);
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(doc->version, 3);
  EXPECT_FALSE(doc->isLocked());

  // Not locked: Launch As in the folder's place, titled string 55.
  writeLocalPathMapping(session, doc, "");
  writeLocalPathMapping(session, folder, home.file("work").c_str());
  // A cancelled dialog ends the launch, yet the title and path it was offered are recorded.
  asked.answerOk = FALSE;
  EXPECT_FALSE(launchFile(session, doc, TRUE, nullptr));
  EXPECT_EQ(asked.saveAsLock, 1);
  EXPECT_EQ(asked.title, UINT(kLaunchAsTitle));
  EXPECT_EQ(std::string(asked.path), home.file("work/plan.txt"));
}

TEST_F(FileCommands, AChoiceTooLargeForTheDialogAddsNothing) {
  asked.tooMany = TRUE;
  EXPECT_EQ(addFilesToFolderCommand(session, folder, nullptr), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  // The fake dialog shows no box itself, so this text comes from the command.
  EXPECT_EQ(boxes.texts[0], "Too many files are selected.");
  EXPECT_EQ(count(3), 0);
}

}  // namespace
