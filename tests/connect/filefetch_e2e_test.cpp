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
#include "protocol/results.h"
#include "shell/messagebox.h"
#include "tests/connect/logon_e2e.h"
#include "tests/protocol/fetchcalls.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpFor;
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

constexpr UINT kTransferFailed = 1111;
const char kQuestion[] = "Server is not responding.  Would you like to close the connection?";

// Yes to the not-responding question; every box is kept.
int answerYes(const MessageBoxRequest& r, void* context) {
  static_cast<conntest::BoxTexts*>(context)->texts.push_back(r.text ? r.text : "");
  return IDYES;
}

// A file of 20000 bytes, as the double serves revision 233 once told so.
class BigFileE2E : public FileFetchE2E {
 protected:
  void SetUp() override {
    FileFetchE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s = logOn(outcome);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(peer.ok("change update 233 {\"size\": 20000}"));
    item.setId(233);
    item.fileName = "big.bin";
    item.fileSize = 20000;
  }
  int shown(UINT id) const {
    int n = 0;
    for (const auto& [w, text] : spy.shown) n += w == id;
    return n;
  }
  // The boxes of that text once the first came: a box waits for the main
  // frame's loop, which a loaded machine reaches late, and a second would
  // come right behind it.
  int shownOnceCome(UINT id) {
    pumpUntil([&] { return shown(id) > 0; }, 20000);
    pumpFor(100);
    return shown(id);
  }
  void expectNothingLeft(const std::string& target) {
    EXPECT_EQ(fileCache->entryCount(), 0);
    EXPECT_EQ(readFile(std::string(fileCache->cacheDirectory()) + "big.bin").size(), 0u);
    if (!target.empty()) {
      EXPECT_EQ(readFile(target).size(), 0u);
    }
    EXPECT_EQ(activeTransferCount(), 0);
  }
  Outcome outcome;
  CClientSession* s = nullptr;
  CFileItem item;
};

// Chunks that repeat, or whose length disagrees with the bytes behind it:
// incorrect data, told once, and no file, whole or in part, stays.
TEST_F(BigFileE2E, ChunksThatDoNotAddUpFailTheDownloadInWords) {
  for (const char* form : {"twice", "zero", "short", "long"}) {
    SCOPED_TRACE(form);
    spy.shown.clear();
    ASSERT_TRUE(peer.ok(std::string("script chunk 12 ") + form));
    const std::string target = home.file("big copy.bin");
    const bool toTarget = form[0] == 'z' || form[0] == 's';
    EXPECT_EQ(s->connection()->fetchFile(&item, 0, toTarget ? target.c_str() : nullptr, 0, nullptr, nullptr, TRUE), 1);
    EXPECT_EQ(shownOnceCome(kTransferFailed), 1);
    expectNothingLeft(toTarget ? target : std::string());
    ASSERT_TRUE(peer.ok("script clear"));
  }
  EXPECT_TRUE(boxes.texts.empty());
  end(s);
}

// The server ends the download with a job error: the user hears the
// server's cause. It sends a chunk under an id no request of this client
// had: that chunk is dropped and the session goes on, the download waiting
// for its chunk as for a silent server, and failing once the session ends.
TEST_F(BigFileE2E, ADownloadTheServerBreaksOffIsToldOf) {
  requestTimeoutMs = 60000;
  ASSERT_TRUE(peer.ok("script job-error 12 2"));
  Called called;
  EXPECT_EQ(s->connection()->fetchFile(&item, kFetchPath, nullptr, 0, Called::back, &called, FALSE), 0);
  ASSERT_TRUE(pumpUntil([&] { return called.count == 1; }));
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_EQ(shownOnceCome(serverResultStringId(2)), 1);
  EXPECT_EQ(spy.shown.size(), 1u);
  expectNothingLeft(std::string());
  ASSERT_TRUE(peer.ok("script clear"));

  spy.shown.clear();
  ASSERT_TRUE(peer.ok("script chunk 12 stray"));
  Called astray;
  const int downloads = peer.count("download", "\"id\": 233");
  EXPECT_EQ(s->connection()->fetchFile(&item, kFetchPath, nullptr, 0, Called::back, &astray, FALSE), 0);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("download", "\"id\": 233") > downloads; }));
  pumpFor(1000);
  EXPECT_FALSE(s->isClosing()) << "a stray chunk does not end the session";
  EXPECT_EQ(astray.count, 0);
  EXPECT_TRUE(spy.shown.empty());
  EXPECT_TRUE(boxes.texts.empty());
  end(s);
  ASSERT_TRUE(pumpUntil([&] { return astray.count == 1; }));
  EXPECT_EQ(astray.result, kFetchFailed);
  expectNothingLeft(std::string());
}

// A Save As whose chunk comes cut in half fails at once; one the server
// leaves silent and the user gives up at the question ends with the
// session. Either way the download ends once and is told once.
TEST_F(BigFileE2E, ASaveAsThatCannotFinishEndsOnceAndSaysSo) {
  const std::string target = home.file("saved.bin");
  ASSERT_TRUE(peer.ok("script cut 12 2000"));
  EXPECT_EQ(s->connection()->fetchFile(&item, kFetchCopy, target.c_str(), 0, nullptr, nullptr, TRUE), 1);
  EXPECT_EQ(shownOnceCome(kTransferFailed), 1);
  expectNothingLeft(target);
  ASSERT_TRUE(peer.ok("script clear"));

  spy.shown.clear();
  ASSERT_TRUE(peer.ok("script stall 12"));
  setMessageBoxHandler(answerYes, &boxes);
  PostMessageA(spy.hwnd, WM_APP + 1, requestTimeoutMs + 1000, 0);
  EXPECT_EQ(s->connection()->fetchFile(&item, kFetchCopy, target.c_str(), 0, nullptr, nullptr, TRUE), 1);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{kQuestion}));
  EXPECT_TRUE(s->isClosing());
  end(s);
  EXPECT_EQ(shownOnceCome(kTransferFailed), 1);
  expectNothingLeft(target);
  EXPECT_FALSE(isOpenSession(s));
}

}  // namespace
