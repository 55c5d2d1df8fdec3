// Uploads that go wrong end to end: Ann adds a file to a folder on the
// server double over the network path, and the double acknowledges its
// chunks twice, out of order, one too high or not at all, or drops the
// line half way. The item stays on the server without its file, and the
// user gets one account of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/filecache.h"
#include "protocol/documentops.h"
#include "protocol/filefetch.h"
#include "protocol/posting.h"
#include "protocol/uploadjob.h"
#include "shell/sessiontable.h"
#include "tests/connect/logon_e2e.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;
using Outcome = conntest::LogonOutcome;

constexpr UINT kUploadsCancelled = 1060;

std::string fixturePath() {
  std::string server = TESMARIN_PEER_SERVER;
  return server.substr(0, server.rfind('/')) + "/fixtures/sessionops_dorvel.json";
}

class UploadsE2E : public conntest::LogonE2ETest {
 protected:
  UploadsE2E() : LogonE2ETest("tesmarin-uploads", fixturePath()) {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(createFileCache());
    setPostUploadStarter(startPostUploads);
    s = logOn(outcome);
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    if (s && isOpenSession(s)) end(s);
    setPostUploadStarter(nullptr);
    LogonE2ETest::TearDown();
    deleteFileCache();
  }
  // Adds a file of that size to folder 230; its path.
  std::string addFile(const char* name, size_t size) {
    const std::string path = home.file(name);
    tmtest::writeFile(path, std::vector<BYTE>(size, 'u'));
    CItem* folder = load(s, 230);
    EXPECT_NE(folder, nullptr);
    if (folder) {
      EXPECT_EQ(addFilesToFolder(s, folder, {CString(path.c_str())}, "", FALSE), 1);
    }
    return path;
  }
  int shownWith(const std::string& part) const {
    int n = 0;
    for (const auto& [w, text] : spy.shown) n += text.find(part) != std::string::npos;
    return n;
  }
  int shown(UINT id) const {
    int n = 0;
    for (const auto& [w, text] : spy.shown) n += w == id;
    return n;
  }

  Outcome outcome;
  CClientSession* s = nullptr;
  tmtest::TempHome home;
};

// The client gives the upload up and tells the server; the user hears that
// the transfer failed, once, and the session goes on.
TEST_F(UploadsE2E, AnAcknowledgementRepeatedLostOrOutOfOrderIsToldOnce) {
  requestTimeoutMs = 1500;
  for (const char* rule : {"ack 13 twice", "ack 13 stale", "ack 13 wrong", "ack 13 stop 1"}) {
    SCOPED_TRACE(rule);
    spy.shown.clear();
    ASSERT_TRUE(peer.ok(std::string("script ") + rule));
    const int ended = peer.count("upload-end", "\"ok\": false");
    addFile("up.txt", 20000);
    ASSERT_TRUE(pumpUntil([&] { return peer.count("upload-end", "\"ok\": false") == ended + 1; })) << peer.events();
    ASSERT_TRUE(pumpUntil([&] { return activeTransferCount() == 0; }));
    pumpFor(50);
    EXPECT_EQ(spy.shown.size(), 1u);
    EXPECT_EQ(shown(UINT(kTransferFailedMsg)), 1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(s->isClosing());
    ASSERT_TRUE(peer.ok("script clear"));
  }
  EXPECT_FALSE(s->connection()->takeUploadsCutShort());
}

// The line drops half way through the file: the session's end and its
// word that uploads were cancelled, nothing more.
TEST_F(UploadsE2E, ALineLostHalfWayLeavesOneAccountOfTheFile) {
  ASSERT_TRUE(peer.ok("script slow 13 20"));
  const std::string path = addFile("half.txt", 200000);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("request", "\"opcode\": 13") == 1; }));
  pumpFor(200);
  ASSERT_TRUE(peer.ok("drop"));
  ASSERT_TRUE(pumpUntil([&] { return s->isClosing(); }));
  end(s);
  pumpFor(50);
  EXPECT_FALSE(isOpenSession(s));
  s = nullptr;
  EXPECT_EQ(shown(kUploadsCancelled), 1);
  EXPECT_EQ(shownWith(path), 0) << "no second account naming the file";
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(activeTransferCount(), 0);
}

// Add to Folder whose reply is cut before the file's id: the item is on the
// server, its file can not be sent; the reply is incorrect data, and the
// user hears that and, as after a line cut, that the upload did not go.
TEST_F(UploadsE2E, APostReplyTooShortForItsFileIsIncorrectData) {
  ASSERT_TRUE(peer.ok("script cut 3 8"));
  const std::string path = home.file("cut.txt");
  tmtest::writeFile(path, std::vector<BYTE>(5000, 'c'));
  CItem* folder = load(s, 230);
  ASSERT_NE(folder, nullptr);
  addFilesToFolder(s, folder, {CString(path.c_str())}, "", FALSE);
  ASSERT_TRUE(pumpUntil([&] { return s->isClosing(); }));
  end(s);
  pumpFor(50);
  s = nullptr;
  EXPECT_EQ(peer.count("request", "\"opcode\": 13"), 0);
  EXPECT_EQ(shown(CClientConnection::kBadDataMessage), 1);
  EXPECT_EQ(shown(kUploadsCancelled), 1);
  EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
