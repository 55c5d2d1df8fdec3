// File fetches end to end: Ann logs on to the server double over the
// network path, fetches a document's file into the local cache, and gets
// it from the cache the next time; a file the server does not have leaves
// nothing behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "items/filecache.h"
#include "items/fileitems.h"
#include "protocol/filefetch.h"
#include "tests/connect/logon_e2e.h"
#include "tests/protocol/fetchcalls.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpUntil;
using tmtest::readFile;
using Outcome = conntest::LogonOutcome;

// The bytes the double makes for a file of that id and size.
std::vector<BYTE> served(DWORD id, size_t size) {
  std::vector<BYTE> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = BYTE(id * 7 + i * 31);
  return out;
}

using Called = tmtest::FetchCalls;

class FileFetchE2E : public conntest::LogonE2ETest {
 protected:
  FileFetchE2E() : LogonE2ETest("tesmarin-filefetch") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(createFileCache());
  }
  void TearDown() override {
    LogonE2ETest::TearDown();
    deleteFileCache();
  }
  tmtest::TempHome home;
};

TEST_F(FileFetchE2E, ADocumentComesFromTheServerOnceThenFromTheCache) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CClientConnection* c = s->connection();
  auto* doc = dynamic_cast<CDocumentItem*>(load(s, 231));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->currentRevisionId, 233u);

  Called called;
  EXPECT_EQ(c->fetchFile(doc, kFetchPath, nullptr, 0, Called::back, &called, TRUE), 0);
  EXPECT_EQ(peer.count("download", "\"id\": 233, \"size\": 120"), 1) << peer.events();
  ASSERT_EQ(called.count, 1);
  EXPECT_EQ(called.result, 0);
  const std::string cached = std::string(fileCache->cacheDirectory()) + "plan.txt";
  EXPECT_EQ(called.path, cached);
  EXPECT_EQ(readFile(cached), served(233, 120));
  EXPECT_EQ(fileCache->getStateByPath(cached.c_str()), CFileCache::kComplete);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("download-end", "\"ok\": true") == 1; }));

  // Again, copied to a target: no second request.
  const std::string target = home.file("plan-copy.txt");
  EXPECT_EQ(c->fetchFile(doc, kFetchCopy, target.c_str(), 0, Called::back, &called, FALSE), 0);
  EXPECT_EQ(called.count, 2);
  EXPECT_EQ(readFile(target), served(233, 120));
  EXPECT_EQ(peer.count("request", "\"opcode\": 12"), 1);
  end(s);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(FileFetchE2E, AFileTheServerRefusesLeavesNothingInTheCache) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CFileItem missing;
  missing.setId(9999);
  missing.fileName = "ghost.txt";
  missing.fileSize = 10;
  Called called;
  EXPECT_EQ(s->connection()->fetchFile(&missing, 0, nullptr, 0, Called::back, &called, TRUE), 1);
  EXPECT_EQ(peer.count("download-refused", "\"id\": 9999"), 1);
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_EQ(fileCache->entryCount(), 0);
  EXPECT_EQ(readFile(std::string(fileCache->cacheDirectory()) + "ghost.txt").size(), 0u);
  end(s);
}

}  // namespace
