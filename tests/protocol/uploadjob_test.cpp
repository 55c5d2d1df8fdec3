// Uploads of a posted item's files and the Files in Transit window: each
// file arrives whole under the job's id, a file that cannot be opened is
// reported and the next one goes, cancelling picks exactly the file of the
// row, and the transfer count returns to 0.
#include "protocol/uploadjob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "items/filecache.h"
#include "items/fileitems.h"
#include "protocol/filefetch.h"
#include "shell/trace.h"
#include "tests/protocol/fetchcalls.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

Bytes content(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE(seed * 13 + i * 7);
  return b;
}

TEST(TransferRows, TextsAndPercentages) {
  struct Row {
    const char* kind;
    std::string name;
    unsigned long size;
    const char* state;
    std::string expected;
  };
  const std::string longPath(60, 'p');
  const Row rows[] = {
      {"Send", std::string(30, 'a'), 10, "20%", "Send\t" + std::string(30, 'a') + "    \t10\t20%"},
      {"Send", "abcde", 5, "waiting", "Send\tabcde" + std::string(20, ' ') + "\t5\twaiting"},
      {"Recv", longPath, 100, "7%", "Recv\t" + std::string(35, 'p') + "\t100\t7%"},
      {"Send", std::string(35, 'b'), 1, "100%", "Send\t" + std::string(35, 'b') + "\t1\t100%"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(std::string(formatTransferRow(r.kind, r.name.c_str(), r.size, r.state)), r.expected) << r.name;

  // Ten whole blocks: 20% after block 1, 100% from block 9 on.
  EXPECT_EQ(uploadPercent(1, 10), 20);
  EXPECT_EQ(uploadPercent(8, 10), 90);
  EXPECT_EQ(uploadPercent(9, 10), 100);
  EXPECT_EQ(uploadPercent(12, 10), 100);
  EXPECT_EQ(uploadPercent(0, 0), 100);
  EXPECT_EQ(downloadPercent(150, 1), 100);
  EXPECT_EQ(downloadPercent(50, 1), 50);
  EXPECT_EQ(downloadPercent(0, 0), 100);
}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    setMessageBoxHandler(Boxes::answer, &boxes);
    server.connection = conn;
    server.respond = [this](const Request& r) { return serve(r); };
  }
  void TearDown() override {
    delete conn;
    delete transferQueueWnd;
    transferQueueWnd = nullptr;
    setMessageBoxHandler(nullptr, nullptr);
    for (CItem* item : items) delete item;
  }

  // The server: request 13 names the file; each chunk is acknowledged by
  // the count so far, the end chunk by 0.
  std::vector<Bytes> serve(const Request& r) {
    if (r.opcode == kUploadRequest) {
      CFlat body(DWORD(r.body.size()), r.body.data());
      const DWORD id = body.getLong();
      options.push_back(body.getShort());
      current[r.jobId] = id;
      counts[r.jobId] = 0;
      started.push_back(id);
      received[id].clear();
      return {};
    }
    if (r.opcode == CJob::kJobError) {
      cancels.push_back(current[r.jobId]);
      return {};
    }
    if (r.opcode != -1 || !current.count(r.jobId)) return {};
    CFlat body(DWORD(r.body.size()), r.body.data());
    const WORD n = body.getShort();
    Bytes& into = received[current[r.jobId]];
    into.insert(into.end(), r.body.begin() + 2, r.body.begin() + 2 + n);
    if (n == 0) {
      finished.push_back(current[r.jobId]);
      return {Out().n(r.jobId).n(0).bytes()};
    }
    Bytes ack = Out().n(r.jobId).n(++counts[r.jobId]).bytes();
    if (hold) {
      held.push_back(ack);
      return {};
    }
    return {ack};
  }
  void release() {
    hold = false;
    for (const Bytes& b : held) server.deliver(b);
    held.clear();
  }

  CFileItem* file(DWORD id, const std::string& name, const Bytes& bytes) {
    auto* f = new CFileItem;
    f->setId(id);
    f->localPath = home.file(name).c_str();
    f->fileSize = DWORD(bytes.size());
    writeFile(home.file(name), bytes);
    items.push_back(f);
    return f;
  }
  void finish() {
    for (int i = 0; i < 200 && conn->jobCount() > 0; ++i) server.drain();
  }

  TempHome home;
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  Boxes boxes;
  std::vector<CItem*> items;
  std::map<SHORT, DWORD> current;
  std::map<SHORT, int> counts;
  std::map<DWORD, Bytes> received;
  std::vector<DWORD> started, finished, cancels;
  std::vector<int> options;
  bool hold = false;
  std::vector<Bytes> held;
};

TEST_F(Upload, EachFileArrivesWholeAndAnUnopenableOneIsSkipped) {
  const Bytes a = content(10000, 1), c = content(4096, 3);
  CFileItem* fa = file(11, "a file.txt", a);
  CFileItem* fb = file(12, "gone.txt", content(10, 2));
  CFileItem* fc = file(13, "c.txt", c);
  unlink(home.file("gone.txt").c_str());
  ASSERT_TRUE(startPostUploads(conn, {fa, fb, fc}, nullptr, CUploadJob::kAfterReadOnly, 0));
  EXPECT_EQ(activeTransferCount(), 1);
  finish();
  EXPECT_EQ(started, (std::vector<DWORD>{11, 13}));
  EXPECT_EQ(finished, (std::vector<DWORD>{11, 13}));
  EXPECT_EQ(received[11], a);
  EXPECT_EQ(received[13], c);
  EXPECT_EQ(options, (std::vector<int>{0, 0}));
  ASSERT_EQ(boxes.texts.size(), 1u) << "the file that could not be opened is named";
  EXPECT_NE(boxes.texts[0].find("gone.txt"), std::string::npos) << boxes.texts[0];
  struct stat st;
  ASSERT_EQ(stat(home.file("a file.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & S_IWUSR) << "the sent file is made read-only";
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_EQ(activeTransferCount(), 0);
}

TEST_F(Upload, FilesInTransitCancelsTheFileOfTheRow) {
  transferQueueWnd = new CTransferStatusDlg;
  hold = true;
  CFileItem* f1 = file(21, "one.bin", content(20000, 1));
  CFileItem* f2 = file(22, "two.bin", content(9000, 2));
  CFileItem* f3 = file(23, "three.bin", content(9000, 3));
  CFileItem* huge = file(24, "huge.bin", content(1, 4));
  huge->fileSize = kMaxUploadSize;
  ASSERT_TRUE(startPostUploads(conn, {f1, huge, f2, f3}, nullptr, CUploadJob::kAfterNone, 0));
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_NE(boxes.texts[0].find("too large"), std::string::npos);
  server.drain();
  const auto& rows = transferQueueWnd->rows();
  EXPECT_EQ(rows.size(), 3u) << "listed from the start: an answer may never come";
  release();
  hold = true;
  server.drain();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::string(rows[0].text.Left(4)), "Send");
  EXPECT_NE(rows[1].text.Find("waiting"), -1);
  // The third file's row: it leaves its queue and the list at once.
  transferQueueWnd->select(2);
  transferQueueWnd->cancelSelected();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(transferQueueWnd->selected(), -1);
  // The file being sent stops at the next reply; the second one goes.
  transferQueueWnd->select(0);
  transferQueueWnd->cancelSelected();
  release();
  finish();
  EXPECT_EQ(cancels, (std::vector<DWORD>{21}));
  EXPECT_EQ(started, (std::vector<DWORD>{21, 22}));
  EXPECT_EQ(finished, (std::vector<DWORD>{22}));
  EXPECT_EQ(received[22], content(9000, 2));
  EXPECT_EQ(options[0], 2);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(activeTransferCount(), 0);
}

TEST_F(Upload, AServerErrorEndsTheJobWithItsMessage) {
  CFileItem* f = file(31, "x.bin", content(9000, 1));
  server.respond = [this](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == kUploadRequest) return {Out().n(18).n(r.jobId).n(5).bytes()};
    return {};
  };
  ASSERT_TRUE(startPostUploads(conn, {f}, nullptr, 0, CUploadJob::kAfterNothing));
  finish();
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_EQ(activeTransferCount(), 0);
  EXPECT_FALSE(boxes.texts.empty());
}

std::vector<std::string> uploadStatus;
void recordUploadStatus(LPCSTR text) { uploadStatus.emplace_back(text); }

// A connection that ends half way through a file: its progress leaves the
// status bar, and when the line was lost (not closed by the user) the user
// hears that the item is on the server without the whole file.
class UploadCutOff : public Upload {
 protected:
  void SetUp() override {
    Upload::SetUp();
    setStatusTextHook(recordUploadStatus);
    uploadStatus.clear();
    hold = true;
    CFileItem* f = file(51, "half.bin", content(40000, 5));
    ASSERT_TRUE(startPostUploads(conn, {f}, nullptr, 0, CUploadJob::kAfterNothing));
    server.drain();
    release();
    hold = true;
    server.drain();
    ASSERT_FALSE(uploadStatus.empty());
    EXPECT_NE(uploadStatus.back().find("half.bin: "), std::string::npos) << uploadStatus.back();
  }
  void TearDown() override {
    setStatusTextHook(nullptr);
    Upload::TearDown();
  }
  void expectProgressGone() {
    EXPECT_EQ(activeTransferCount(), 0);
    ASSERT_FALSE(uploadStatus.empty());
    EXPECT_EQ(uploadStatus.back(), "");
  }
};

// The session's end tells of the files that did not go: the job itself
// adds no box of its own.
TEST_F(UploadCutOff, ALostLineLeavesItsAccountToTheSessionsEnd) {
  conn->setError(-1);
  expectProgressGone();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(conn->takeUploadsCutShort());
}

// The line refuses the next chunk, and its hang-up aborts every job while
// the upload is still reading the acknowledgement that asked for it.
TEST_F(UploadCutOff, AChunkTheLineRefusesEndsTheUploadWithTheLine) {
  server.loop().refuse = true;
  server.loop().whenHungUp = [this] { conn->setError(-1); };
  release();
  server.drain();
  EXPECT_EQ(server.loop().hangups, 1);
  expectProgressGone();
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_TRUE(boxes.texts.empty()) << "the session's end tells of the file";
  EXPECT_TRUE(conn->takeUploadsCutShort());
  server.loop().whenHungUp = nullptr;
}

TEST_F(UploadCutOff, AConnectionClosedOnPurposeOnlyClearsTheProgress) {
  delete conn;
  conn = nullptr;
  expectProgressGone();
  EXPECT_TRUE(boxes.texts.empty());
}

// A download cancelled from Files in Transit leaves no file and no entry in
// the cache, and says so.
TEST_F(Upload, ACancelledDownloadLeavesNothingBehind) {
  createFileCache();
  transferQueueWnd = new CTransferStatusDlg;
  auto* item = new CFileItem;
  item->setId(41);
  item->fileName = "big.dat";
  item->fileSize = 40000;
  items.push_back(item);
  const Bytes data = content(40000, 9);
  size_t sent = 0;
  SHORT job = 0;
  // Two blocks, then the server holds back until the test sends the next.
  auto block = [&]() {
    const size_t n = std::min<size_t>(4096, data.size() - sent);
    Bytes piece(data.begin() + std::ptrdiff_t(sent), data.begin() + std::ptrdiff_t(sent + n));
    sent += n;
    return Out().n(job).w(WORD(n)).raw(piece).bytes();
  };
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == kFileRequest) job = r.jobId;
    if (r.opcode == kFileRequest || (r.opcode == -1 && sent < 8192)) return {block()};
    if (r.opcode == CJob::kJobError) cancels.push_back(41);
    return {};
  };
  FetchCalls called;
  ASSERT_EQ(conn->fetchFile(item, 0, nullptr, 0, FetchCalls::back, &called, FALSE), 0);
  const std::string cached(lastFetchCacheName());
  server.drain();
  ASSERT_FALSE(transferQueueWnd->rows().empty());
  const std::string row(transferQueueWnd->rows()[0].text);
  EXPECT_EQ(row.substr(0, 5), "Recv\t");
  EXPECT_NE(row.find("\t40000\t"), std::string::npos) << row;
  EXPECT_EQ(row.find("big.dat"), std::string::npos) << "names are shown in upper case";
  transferQueueWnd->select(0);
  transferQueueWnd->cancelSelected();
  server.deliver(block());
  finish();
  EXPECT_EQ(cancels.size(), 1u);
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_FALSE(exists(cached));
  EXPECT_FALSE(fileCache->findById(41));
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.back(), "File transfer cancelled by user request.");
  EXPECT_EQ(activeTransferCount(), 0);
  EXPECT_TRUE(transferQueueWnd->rows().empty());
  deleteFileCache();
}

}  // namespace
