// Save As of a server file that another client removes while the Save As
// box is open, end to end: Ann logs on to the server double, picks a file
// of her personal area (a discussion's attachment, a document, an older
// revision of it), and before she presses OK another client removes what
// holds the file; the server tells her session at once (its personal area
// is synchronised as it changes). OK then has no file to fetch: she is
// told in the system's words that the server could not locate the file,
// nothing is asked of the server and nothing is written. Launch As of a
// document likewise, and Unlock File of one's own lock.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "items/fileitems.h"
#include "items/postitem.h"
#include "protocol/documentops.h"
#include "protocol/filecommands.h"
#include "protocol/localpaths.h"
#include "tests/connect/logon_e2e.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpUntil;
using Outcome = conntest::LogonOutcome;

constexpr UINT kFileNotFound = 1072;
constexpr DWORD kSubject = 940, kAttachment = 941, kFolder = 950, kDocument = 951, kOldRevision = 952,
                kCurrentRevision = 953;

// What the Save As box does while it is open: another client removes the
// item, and the session hears of it; then the path is given and OK pressed.
struct Box {
  e2e::PeerProcess* peer = nullptr;
  CClientSession* session = nullptr;
  DWORD removed = 0;
  std::string target;
  int shown = 0;
  bool heard = false;
} box;

bool removeMeanwhile(CString& path) {
  ++box.shown;
  if (!box.peer->ok("change delete " + std::to_string(box.removed))) return false;
  box.heard = pumpUntil([] { return box.session->findLoadedItem(box.removed) == nullptr; });
  path = box.target.c_str();
  return true;
}
BOOL saveCopy(HWND, const CString&, CString& path) { return removeMeanwhile(path); }
BOOL saveAsLock(HWND, UINT, CString& path, BOOL& lock, UINT) {
  lock = FALSE;
  return removeMeanwhile(path);
}
// Unlock File's choice: restore the local copy from the server.
int unlockChoice(const CString&, BOOL) {
  CString path;
  return removeMeanwhile(path) ? 1 : -1;
}

class SaveGoneE2E : public conntest::LogonE2ETest {
 protected:
  SaveGoneE2E() : LogonE2ETest("tesmarin-savegone") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Ann's personal area (postbox 901) gets a discussion with a file, and
    // a folder with a document of two revisions.
    ASSERT_TRUE(peer.ok("change insert 901 {\"id\": 940, \"kind\": \"subject\", \"owner\": 1000, \"subject\": "
                        "\"Figures\", \"text\": \"Attached\", \"participants\": [1000, 1001], \"attachments\": "
                        "[{\"id\": 941, \"name\": \"figures.txt\", \"size\": 64}]}"));
    ASSERT_TRUE(peer.ok("change insert 901 {\"id\": 950, \"kind\": \"folder\", \"owner\": 1000, \"subject\": "
                        "\"Drafts\", \"text\": \"Drafts\", \"children\": [{\"id\": 951, \"kind\": \"document\", "
                        "\"owner\": 1000, \"name\": \"draft.txt\", \"description\": \"A draft\", \"revision_id\": "
                        "953, \"version\": 2, \"size\": 80, \"children\": [{\"id\": 952, \"kind\": \"revision\", "
                        "\"owner\": 1000, \"version\": 1, \"size\": 70, \"comment\": \"first\"}, {\"id\": 953, "
                        "\"kind\": \"revision\", \"owner\": 1000, \"version\": 2, \"size\": 80, \"comment\": "
                        "\"second\"}]}]}"));
    s = logOn(outcome);
    ASSERT_NE(s, nullptr);
    FileCommandDialogs d;
    d.saveCopy = saveCopy;
    d.saveAsLock = saveAsLock;
    setFileCommandDialogs(d);
    DocumentDialogs unlock;
    unlock.unlockChoice = unlockChoice;
    setDocumentDialogs(unlock);
    box = Box();
    box.peer = &peer;
    box.session = s;
  }
  void TearDown() override {
    setFileCommandDialogs(FileCommandDialogs());
    setDocumentDialogs(DocumentDialogs());
    if (s) end(s);
    LogonE2ETest::TearDown();
  }
  // The item of that id below the personal area, loaded as its list loads
  // it (with its details, which hold a discussion's files).
  CItem* loadPersonal(DWORD id) {
    CItem* area = s->connection()->specialRecord();
    if (!area) return nullptr;
    std::vector<CItem*> todo{area};
    while (!todo.empty()) {
      CItem* at = todo.back();
      todo.pop_back();
      CItemRef child;
      s->getFirstChild(child, at);
      while (!child.isNull()) {
        if (child->getId() == id) return s->fetchItem(child.get(), 2) ? child.get() : nullptr;
        todo.push_back(child.get());
        CItemRef next;
        s->getNextSibling(next, child.get());
        child = next;
      }
    }
    return nullptr;
  }
  int shown(UINT id) const {
    int n = 0;
    for (const auto& [w, text] : spy.shown) n += w == id;
    return n;
  }
  // Save As of the file, the holder removed while its box is open.
  void saveWhileRemoved(CItem* file, CItem* holder, DWORD removed) {
    whileRemoved(removed, [&] { return !saveFileAs(s, file, TRUE, nullptr, holder).IsEmpty(); });
  }
  // The command (true when it went through) with the holder removed while
  // its box is open.
  void whileRemoved(DWORD removed, const std::function<bool()>& command) {
    box.removed = removed;
    box.target = home.file("saved.txt");
    const int asked = peer.count("request", "\"opcode\": 12");
    EXPECT_FALSE(command());
    EXPECT_EQ(box.shown, 1);
    EXPECT_TRUE(box.heard) << "the session did not hear of the removal";
    ASSERT_TRUE(pumpUntil([&] { return shown(kFileNotFound) > 0; })) << "the user was not told";
    EXPECT_EQ(shown(kFileNotFound), 1);
    EXPECT_EQ(peer.count("request", "\"opcode\": 12"), asked);
    EXPECT_FALSE(tmtest::exists(box.target));
    EXPECT_EQ(peer.count("request", "\"opcode\": 46"), 0) << "an unlock was asked for";
    EXPECT_TRUE(boxes.texts.empty());
  }

  tmtest::TempHome home;
  Outcome outcome;
  CClientSession* s = nullptr;
};

TEST_F(SaveGoneE2E, AnAttachmentWhoseDiscussionGoesIsToldAsNotFound) {
  auto* post = dynamic_cast<CPostItem*>(loadPersonal(kSubject));
  ASSERT_NE(post, nullptr);
  CItem* file = post->getAttachment(0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->getId(), kAttachment);
  // The file held for the call, as the message list holds it.
  whileRemoved(kSubject, [&] {
    CItemRef hold(file);
    return !saveFileAs(s, file, TRUE, nullptr, post).IsEmpty();
  });
}

// The document's own Save As (with its lock box), and an older revision's.
TEST_F(SaveGoneE2E, ADocumentWhoseFolderGoesIsToldAsNotFound) {
  CItem* document = loadPersonal(kDocument);
  ASSERT_NE(dynamic_cast<CDocumentItem*>(document), nullptr);
  saveWhileRemoved(document, nullptr, kFolder);
}

TEST_F(SaveGoneE2E, ARevisionWhoseDocumentGoesIsToldAsNotFound) {
  CItem* revision = loadPersonal(kOldRevision);
  ASSERT_NE(dynamic_cast<CRevisionItem*>(revision), nullptr);
  ASSERT_NE(loadPersonal(kCurrentRevision), nullptr);
  saveWhileRemoved(revision, nullptr, kDocument);
}

// Launch As (File > Open of a document not locked): the same box.
TEST_F(SaveGoneE2E, ADocumentToLaunchWhoseFolderGoesIsToldAsNotFound) {
  auto* document = dynamic_cast<CDocumentItem*>(loadPersonal(kDocument));
  ASSERT_NE(document, nullptr);
  whileRemoved(kFolder, [&] { return launchFile(s, document, TRUE, nullptr) != FALSE; });
}

// Unlock File of one's own lock, the local copy to be restored from the
// server: the same box, and no unlock is asked for.
TEST_F(SaveGoneE2E, ADocumentToUnlockWhoseFolderGoesIsToldAsNotFound) {
  auto* document = dynamic_cast<CDocumentItem*>(loadPersonal(kDocument));
  ASSERT_NE(document, nullptr);
  ASSERT_TRUE(lockDocument(s, document));
  const std::string local = home.file("draft.txt");
  tmtest::writeFile(local, {'o', 'l', 'd'});
  ASSERT_TRUE(writeLocalPathMapping(s, document, local.c_str()));
  whileRemoved(kFolder, [&] { return unlockFile(s, document, nullptr) != FALSE; });
  EXPECT_EQ(tmtest::readFile(local), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

}  // namespace
