// Documents end to end: Ann logs on to the server double over the network
// path, locks her plan, posts a changed local copy as revision 3 whose file
// then arrives at the server block by block, and unlocks it; Save As
// fetches the plan to a path with blanks in its name.
#include <gtest/gtest.h>

#include <md5.h>

#include <cstdio>
#include <string>
#include <vector>

#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/itemref.h"
#include "protocol/documentops.h"
#include "protocol/filefetch.h"
#include "protocol/posting.h"
#include "protocol/uploadjob.h"
#include "shell/sessiontable.h"
#include "tests/connect/logon_e2e.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpUntil;
using Outcome = conntest::LogonOutcome;

class DocumentsE2E : public conntest::LogonE2ETest {
 protected:
  DocumentsE2E() : LogonE2ETest("tesmarin-documents") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(createFileCache());
    setPostUploadStarter(startPostUploads);
  }
  void TearDown() override {
    setPostUploadStarter(nullptr);
    LogonE2ETest::TearDown();
    deleteFileCache();
  }
  tmtest::TempHome home;
};

TEST_F(DocumentsE2E, LockUpdateAndUnlock) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  addOpenSession(s);
  auto* doc = dynamic_cast<CDocumentItem*>(load(s, 231));
  ASSERT_NE(doc, nullptr);

  ASSERT_TRUE(lockDocument(s, doc));
  EXPECT_EQ(peer.count("lock", "\"id\": 231"), 1) << peer.events();
  EXPECT_TRUE(doc->isLockedByMe(s));

  // Save As to a name with blanks: the server's copy arrives whole.
  const std::string saved = home.file("my plan (copy) $1.txt");
  EXPECT_EQ(s->connection()->fetchFile(doc, kFetchCopy, saved.c_str(), 0, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(tmtest::readFile(saved).size(), 120u);

  // Update from a changed local copy: revision 3, its bytes uploaded.
  std::vector<unsigned char> changed(10000);
  for (size_t i = 0; i < changed.size(); ++i) changed[i] = (unsigned char)(i * 11);
  tmtest::writeFile(saved, changed);
  DWORD revision = 0;
  ASSERT_TRUE(addRevisionToDocument(s, doc, "third draft", saved.c_str(), kUnlockAfterUpdate, &revision))
      << peer.events() << (boxes.texts.empty() ? "" : boxes.texts.front());
  EXPECT_NE(revision, 0u);
  EXPECT_EQ(doc->currentRevisionId, revision);
  EXPECT_EQ(doc->version, 3);
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(changed.data(), changed.size(), hex);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("upload-end", hex) == 1; })) << peer.events();
  EXPECT_EQ(peer.count("upload-end", "\"size\": 10000"), 1);
  EXPECT_TRUE(pumpUntil([] { return activeTransferCount() == 0; })) << "the upload job ends with its queue";

  // Lock again and unlock: one's own lock without a remembered path asks
  // nothing.
  ASSERT_TRUE(lockDocument(s, doc));
  EXPECT_TRUE(unlockFile(s, doc, nullptr));
  EXPECT_EQ(peer.count("unlock", "\"id\": 231"), 1);
  EXPECT_FALSE(doc->isLocked());
  removeOpenSession(s);
  end(s);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// Another user deletes the section while the lock waits for the server's
// answer: the notice of its end comes first and takes the document along,
// then the server's yes. The lock is nobody's here, and nothing touches
// the document that went.
std::string sectionsFixture() {
  const std::string peer = TESMARIN_PEER_SERVER;
  return peer.substr(0, peer.rfind('/')) + "/fixtures/sections_dorvel.json";
}

class DocumentSectionsE2E : public conntest::LogonE2ETest {
 protected:
  DocumentSectionsE2E() : LogonE2ETest("tesmarin-document-sections", sectionsFixture()) {}
};

CClientSession* deleter = nullptr;
CItem* doomed = nullptr;
void deleteTheSection(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (deleter && doomed) deleter->deleteItem(doomed, 4);
}

TEST_F(DocumentSectionsE2E, ASectionDeletedWhileTheLockWaitsTakesTheDocumentAlong) {
  Outcome first, second;
  CClientSession* s = logOn(first);
  ASSERT_NE(s, nullptr);
  CClientSession* other = logOn(second);
  ASSERT_NE(other, nullptr);
  auto* doc = dynamic_cast<CDocumentItem*>(load(s, 180));
  ASSERT_NE(doc, nullptr);
  CItemRef section(load(other, 170));
  ASSERT_FALSE(section.isNull());
  ASSERT_TRUE(peer.ok("script slow 45 1500"));
  deleter = other;
  doomed = section.get();
  SetTimer(nullptr, 0, 200, deleteTheSection);
  EXPECT_FALSE(lockDocument(s, doc));
  deleter = nullptr;
  doomed = nullptr;
  EXPECT_EQ(peer.count("section-deleted", "170"), 1) << peer.events();
  EXPECT_EQ(s->findLoadedItem(180), nullptr);
  EXPECT_FALSE(s->isClosing());
  section.release();
  end(other);
  end(s);
}

// The program names files in 1252, the disk in UTF-8: Save As to a 1252
// name writes the UTF-8 file, and a revision posted from that 1252 path
// sends that file's bytes, not those of a file named by the single bytes.
TEST_F(DocumentsE2E, SaveAsAndUpdateUseTheUtf8NameOnDisk) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  addOpenSession(s);
  auto* doc = dynamic_cast<CDocumentItem*>(load(s, 231));
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(lockDocument(s, doc));
  const std::string saved = home.file("R\xe9sum\xe9 draft 2.txt");
  const std::string onDisk = home.file("R\xc3\xa9sum\xc3\xa9 draft 2.txt");
  EXPECT_EQ(s->connection()->fetchFile(doc, kFetchCopy, saved.c_str(), 0, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(tmtest::readFile(onDisk).size(), 120u);
  EXPECT_FALSE(tmtest::exists(saved)) << "no file named by the 1252 bytes";

  const std::vector<unsigned char> changed(3000, 'u');
  tmtest::writeFile(onDisk, changed);
  tmtest::writeFile(saved, std::vector<unsigned char>(10, 'x'));
  ASSERT_TRUE(addRevisionToDocument(s, doc, "fourth draft", saved.c_str(), kUnlockAfterUpdate, nullptr))
      << peer.events() << (boxes.texts.empty() ? "" : boxes.texts.front());
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5Data(changed.data(), changed.size(), hex);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("upload-end", hex) == 1; })) << peer.events();
  EXPECT_TRUE(pumpUntil([] { return activeTransferCount() == 0; }));
  removeOpenSession(s);
  end(s);
}

}  // namespace
