// File chunks with their acknowledgements (in order, cut, out of order, an
// unwritable file) and the read list's record block streams: written and
// read back across several flats, and every way a stream can break.
#include "protocol/transfers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "protocol/results.h"
#include "tests/protocol/loopserver.h"
#include "tests/protocol/protocol_doubles.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

// The step of 7 alone repeats after 256 bytes, so `i / 251` shifts the pattern as the file goes
// on. Bytes 4096 apart then differ by 16 or 17 (mod 256), and two 4096-byte chunks that were
// swapped or sent twice show up in a comparison. A shorter result is a prefix of a longer one.
Bytes fileBytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE(i * 7 + i / 251);
  return b;
}

class Transfers : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeTempDir("tesmarin-transfers");
    setMessageBoxHandler(Boxes::answer, &boxes);
  }
  // The connection goes first, while the box handler and the folder still exist, so whatever its
  // jobs report or close on the way out still finds them.
  void TearDown() override {
    delete conn;
    setMessageBoxHandler(nullptr, nullptr);
    removeTree(folder);
  }
  std::string path(const char* name) const { return folder + "/" + name; }
  // Opening is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value. A failed open therefore still returns the CFile, and the test goes on with it. The
  // callers pass the pointer to a reader or job and do not delete it themselves.
  CFile* openFile(const std::string& p, UINT flags) {
    auto* f = new CFile;
    EXPECT_TRUE(f->Open(p.c_str(), flags));
    return f;
  }
  // Puts the job id in front of the body and goes through the connection, which finds the job
  // itself. The tests that need the return value of `processFlat` call the job directly instead.
  void deliver(WORD jobId, const Bytes& body) {
    std::unique_ptr<CFlat> f(replyFor(jobId, body));
    conn->onFlat(f.get());
  }
  // A whole flat as the server sent it.
  void feed(const Bytes& flat) {
    std::unique_ptr<CFlat> f(flatOf(flat));
    conn->onFlat(f.get());
  }
  Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder;
  TestSession session{1};
  // Built from the address of `session`, so it must stay declared after it: members are
  // initialised in the order of their declaration.
  CClientConnection* conn = new CClientConnection(&session, "server");
  Boxes boxes;
};

// [job id, u16 n, bytes]
Bytes chunk(WORD jobId, const Bytes& data) {
  Out o;
  // The id goes out as a signed number, so 0xFF00 is written as -256, and readers cast it back to
  // WORD before comparing. The length has 16 bits, so `data` must stay below 65536 bytes. With no
  // data the result is the end chunk.
  o.n(SHORT(jobId)).w(WORD(data.size())).raw(data);
  return o.bytes();
}
// `k` is the number of chunks taken so far, cut to 16 bits; 0 also answers the end chunk.
Bytes ack(WORD jobId, int k) { return Out().n(SHORT(jobId)).n(k).bytes(); }
Bytes jobError(WORD jobId, int cause) { return Out().n(18).n(SHORT(jobId)).n(cause).bytes(); }

TEST_F(Transfers, AnUploadSendsEachChunkAfterTheAcknowledgementOfTheLast) {
  const Bytes data = fileBytes(10000);
  std::ofstream(path("up.bin"), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  const WORD id = 0xFF00;
  // The 0 as chunk size yields chunks of 4096 bytes here, so the 10000 bytes go as 4096, 4096 and
  // 1808, followed by the end chunk. The constructor already sends the first one.
  auto* job = new CFileSendJob(conn, id, new CFileChunkReader(conn, openFile(path("up.bin"), CFile::modeRead), id, 0));
  ASSERT_EQ(session.sent.size(), 1u) << "the first chunk goes at once";
  EXPECT_EQ(session.sent[0], chunk(id, Bytes(data.begin(), data.begin() + 4096)));
  // Acknowledgement 1 brings the second chunk, 2 the short third one and 3 the end chunk, which
  // makes four messages with the one sent by the constructor.
  const int steps[] = {1, 2, 3};
  for (int k : steps) {
    std::unique_ptr<CFlat> f(replyFor(id, Out().n(k).bytes()));
    f->getNumber();  // the job id, as the connection reads it
    EXPECT_EQ(job->processFlat(f.get()), k);
  }
  ASSERT_EQ(session.sent.size(), 4u);
  EXPECT_EQ(session.sent[1], chunk(id, Bytes(data.begin() + 4096, data.begin() + 8192)));
  EXPECT_EQ(session.sent[2], chunk(id, Bytes(data.begin() + 8192, data.end())));
  EXPECT_EQ(session.sent[3], chunk(id, {})) << "then the end chunk";
  // The final 0 goes through the connection rather than straight to the job, so that the job count
  // can be checked afterwards.
  deliver(id, Out().n(0).bytes());
  EXPECT_EQ(conn->jobCount(), 0) << "acknowledgement 0 ends the upload";
  EXPECT_EQ(session.sent.size(), 4u);
}

TEST_F(Transfers, AnEmptyFileGoesAsTheEndChunkAlone) {
  std::ofstream(path("empty.bin")).close();
  const WORD id = 0xFF01;
  new CFileSendJob(conn, id, new CFileChunkReader(conn, openFile(path("empty.bin"), CFile::modeRead), id, 0));
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0], chunk(id, {}));
  deliver(id, Out().n(0).bytes());
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Transfers, AnUploadAcknowledgedOutOfOrderFailsAndTellsTheServer) {
  // Two chunks of 100 bytes and the end chunk; the server's acknowledgements go wrong.
  struct Case {
    const char* what;
    std::vector<Bytes> acks;
    // Data and end chunks that went out before the bad acknowledgement. With 150 bytes in chunks
    // of 100 these are 100 bytes, 50 bytes and the end chunk. In the repeated case the first 1 is
    // right and releases the second chunk, so 2 have gone when the second 1 fails.
    size_t chunksSent;  // before the error
  } cases[] = {
      {"one skipped", {Out().n(2).bytes()}, 1},
      {"one repeated", {Out().n(1).bytes(), Out().n(1).bytes()}, 2},
      {"0 before the file went", {Out().n(0).bytes()}, 1},
      {"no number", {Bytes{}}, 1},
      {"more after the end", {Out().n(1).bytes(), Out().n(2).bytes(), Out().n(3).bytes()}, 3},
  };
  const Bytes data = fileBytes(150);
  std::ofstream(path("two.bin"), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.sent.clear();
    const WORD id = conn->newJobId();
    auto* job = new CFileSendJob(conn, id, new CFileChunkReader(conn, openFile(path("two.bin"), CFile::modeRead), id, 100));
    int last = 0;
    for (const Bytes& a : c.acks) {
      std::unique_ptr<CFlat> f(replyFor(id, a));
      f->getNumber();
      // A failing acknowledgement ends the job inside `processFlat`, after which `job` must not be
      // used. Should a job end too early, this check stops the test before the next call through a
      // dead pointer.
      ASSERT_NE(conn->findJobLocked(id), nullptr);
      last = job->processFlat(f.get());
    }
    EXPECT_EQ(last, -1);
    EXPECT_EQ(conn->findJobLocked(id), nullptr) << "the job has ended";
    // One message beyond the chunks, the job error: a failed upload sends nothing after it.
    ASSERT_EQ(session.sent.size(), c.chunksSent + 1);
    EXPECT_EQ(session.sent.back(), jobError(id, CFileException::generic));
  }
}

TEST_F(Transfers, ChunkCountsWrapAndOnlyTheEndChunkEndsATransfer) {
  // 16-byte chunks, past 65 536 of them, both ways: the count that wraps to
  // 0 is no end.
  const size_t kChunks = 65536 + 3;
  // 65539 chunks, the last one holding 11 bytes instead of 16. Three chunks past the wrap show
  // that counting goes on correctly after it.
  const Bytes data = fileBytes(kChunks * 16 - 5);
  std::ofstream(path("wrap.bin"), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());

  const WORD up = 0xFD00;
  auto* send = new CFileSendJob(conn, up, new CFileChunkReader(conn, openFile(path("wrap.bin"), CFile::modeRead), up, 16));
  for (size_t k = 1; k <= kChunks; ++k) {
    std::unique_ptr<CFlat> f(replyFor(up, Out().n(int(k & 0xFFFF)).bytes()));
    f->getNumber();
    // At k = 65536 the acknowledgement on the wire is 0, the same number that ends an upload. The
    // job returns 0x10000 for it, so the result cannot be taken for the end; at k = 65537 it is
    // back to 1.
    ASSERT_EQ(send->processFlat(f.get()), (k & 0xFFFF) ? int(k & 0xFFFF) : 0x10000) << k;
  }
  ASSERT_EQ(session.sent.size(), kChunks + 1);
  EXPECT_EQ(session.sent.back(), chunk(up, {})) << "the end chunk after every byte";
  Bytes sentData;
  // Stops before the last message, the end chunk, and joins the payloads of the others. Each is
  // read as job id, 16-bit length and then that many bytes from the read position.
  for (size_t i = 0; i + 1 < session.sent.size(); ++i) {
    CFlat f(DWORD(session.sent[i].size()), session.sent[i].data());
    f.getNumber();
    const WORD n = f.getShort();
    sentData.insert(sentData.end(), f.getBuffer() + f.getReadPos(), f.getBuffer() + f.getReadPos() + n);
  }
  EXPECT_EQ(sentData, data);
  deliver(up, Out().n(0).bytes());
  EXPECT_EQ(conn->jobCount(), 0);

  session.sent.clear();
  const WORD down = 0xFD01;
  auto* recv = new CFileRecvJob(conn, down, openFile(path("wrapdown.bin"), CFile::modeCreate | CFile::modeWrite), 16);
  // A kept job outlives its transfer, so its state can be read after the end chunk. In return the
  // test has to delete it.
  recv->setKeep();
  for (size_t k = 0; k < kChunks; ++k) {
    const size_t at = k * 16;
    feed(chunk(down, Bytes(data.begin() + at, data.begin() + std::min(at + 16, data.size()))));
    ASSERT_EQ(recv->state(), CFileRecvJob::kReceiving) << k;
  }
  // Index 65535 is the answer to chunk 65536. It looks exactly like the answer to an end chunk,
  // yet the loop above saw the job still receiving at that point.
  EXPECT_EQ(session.sent[65535], ack(down, 0)) << "the count wraps";
  EXPECT_EQ(session.sent.back(), ack(down, int(kChunks & 0xFFFF)));
  feed(chunk(down, {}));
  EXPECT_EQ(session.sent.back(), ack(down, 0));
  EXPECT_EQ(recv->state(), CFileRecvJob::kComplete);
  EXPECT_EQ(readFile(path("wrapdown.bin")), data);
  delete recv;
}

TEST_F(Transfers, ADownloadWritesEachChunkAndAcknowledgesIt) {
  const Bytes data = fileBytes(5000);
  const WORD id = 0xFE00;
  auto* job = new CFileRecvJob(conn, id, openFile(path("down.bin"), CFile::modeCreate | CFile::modeWrite));
  job->setKeep();
  // 5000 bytes arrive as 4096 and 904; the empty chunk after them completes the file.
  feed(chunk(id, Bytes(data.begin(), data.begin() + 4096)));
  feed(chunk(id, Bytes(data.begin() + 4096, data.end())));
  feed(chunk(id, {}));
  ASSERT_EQ(session.sent.size(), 3u);
  EXPECT_EQ(session.sent[0], ack(id, 1));
  EXPECT_EQ(session.sent[1], ack(id, 2));
  EXPECT_EQ(session.sent[2], ack(id, 0)) << "0 after the end chunk";
  EXPECT_EQ(job->state(), CFileRecvJob::kComplete);
  EXPECT_TRUE(job->succeeded());
  EXPECT_EQ(job->bytesReceived(), 5000u);
  EXPECT_EQ(readFile(path("down.bin")), data);
  delete job;
}

// Files of several read and write blocks, in chunks that do not divide a
// block, go up and come down byte for byte.
TEST_F(Transfers, AFileOfSeveralBlocksMovesWholeInChunksThatDoNotDivideABlock) {
  const Bytes data = fileBytes(3 * kFileBlockBytes + 1234);
  std::ofstream(path("blocks.bin"), std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  for (WORD size : {WORD(4096), WORD(1000)}) {
    SCOPED_TRACE(size);
    session.sent.clear();
    const WORD up = conn->newJobId();
    new CFileSendJob(conn, up, new CFileChunkReader(conn, openFile(path("blocks.bin"), CFile::modeRead), up, size));
    // The constructor has already sent a chunk, so `back()` is valid on the first pass. Each
    // acknowledgement releases one more message until the end chunk appears.
    for (int k = 1; session.sent.back() != chunk(up, {}); ++k) {
      // Bounds the loop, which would otherwise run forever if the end chunk never came. The number
      // of data chunks is the size divided by the chunk size, rounded up, and so never exceeds
      // this limit.
      ASSERT_LE(size_t(k), data.size() / size + 1);
      deliver(up, Out().n(k).bytes());
    }
    deliver(up, Out().n(0).bytes());
    Bytes sentData;
    for (size_t i = 0; i < session.sent.size(); ++i) {
      CFlat f(DWORD(session.sent[i].size()), session.sent[i].data());
      f.getNumber();
      const WORD n = f.getShort();
      // The last two messages are exempt: the final data chunk, which holds the remainder, and the
      // empty end chunk.
      ASSERT_TRUE(n == size || i + 2 >= session.sent.size()) << "only the last chunks are short: " << i;
      sentData.insert(sentData.end(), f.getBuffer() + f.getReadPos(), f.getBuffer() + f.getReadPos() + n);
    }
    EXPECT_EQ(sentData, data);

    // The same chunks back into a file.
    const WORD down = conn->newJobId();
    auto* recv = new CFileRecvJob(conn, down, openFile(path("back.bin"), CFile::modeCreate | CFile::modeWrite), size);
    recv->setKeep();
    for (size_t at = 0; at < data.size(); at += size)
      feed(chunk(down, Bytes(data.begin() + at, data.begin() + std::min(at + size, data.size()))));
    feed(chunk(down, {}));
    EXPECT_EQ(recv->state(), CFileRecvJob::kComplete);
    EXPECT_EQ(readFile(path("back.bin")), data);
    delete recv;
  }
}

TEST_F(Transfers, ADownloadThatBreaksKeepsWhatItWroteAndTellsTheServer) {
  // Two good chunks: the first is written at once, the second gathered.
  const Bytes first = fileBytes(300);
  const Bytes second(first.begin(), first.begin() + 120);
  struct Case {
    const char* what;
    // Written with job id 0 as a placeholder, since the real id is known only inside the loop. The
    // first case announces 200 bytes but carries 50; the second carries its full 600 and breaks
    // only the limit of 512; the third has one byte where the length needs two.
    Bytes bad;  // after the first good chunk; empty: a job error from the server
    int cause;  // sent back; 0: nothing sent
  } cases[] = {
      {"cut short", Out().n(0).w(200).raw(Bytes(50, 1)).bytes(), CFileException::invalidFile},
      {"larger than the chunk size", Out().n(0).w(600).raw(Bytes(600, 1)).bytes(), CFileException::invalidFile},
      {"no length", Out().n(0).b(7).bytes(), CFileException::invalidFile},
      {"ended by the server", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.sent.clear();
    const WORD id = conn->newJobId();
    auto* job = new CFileRecvJob(conn, id, openFile(path("part.bin"), CFile::modeCreate | CFile::modeWrite), 512);
    job->setKeep();
    feed(chunk(id, first));
    feed(chunk(id, second));
    if (c.bad.empty()) {
      std::unique_ptr<CFlat> f(flatOf(jobError(id, 13)));
      conn->onFlat(f.get());
    } else {
      Bytes bad = c.bad;
      Bytes idBytes = Out().n(SHORT(id)).bytes();
      // The placeholder 0 takes a single byte, so removing one byte and inserting the encoded real
      // id leaves the rest of the flat as it was.
      bad.erase(bad.begin());
      bad.insert(bad.begin(), idBytes.begin(), idBytes.end());
      std::unique_ptr<CFlat> f(flatOf(bad));
      conn->onFlat(f.get());
    }
    EXPECT_EQ(job->state(), CFileRecvJob::kFailed);
    EXPECT_FALSE(job->succeeded());
    // Two acknowledgements for the good chunks, plus the job error if the job itself found the
    // fault. An error that came from the server is not answered with another.
    ASSERT_EQ(session.sent.size(), c.cause ? 3u : 2u);
    if (c.cause) {
      EXPECT_EQ(session.sent[2], jobError(id, c.cause));
    }
    // The file is read only after the job is gone, so the 120 gathered bytes must have reached it
    // by then: 300 + 120 = 420 bytes.
    delete job;
    Bytes arrived = first;
    arrived.insert(arrived.end(), second.begin(), second.end());
    EXPECT_EQ(readFile(path("part.bin")), arrived) << "what arrived stays";
  }
}

TEST_F(Transfers, ADownloadIntoAFileThatCannotBeWrittenSendsTheCause) {
  std::ofstream(path("ro.bin")).close();
  const WORD id = 0xFE10;
  // Opened for reading only: every write fails with a file exception.
  auto* job = new CFileRecvJob(conn, id, openFile(path("ro.bin"), CFile::modeRead));
  job->setKeep();
  feed(chunk(id, fileBytes(10)));
  EXPECT_EQ(job->state(), CFileRecvJob::kFailed);
  // The single message is the error: a chunk that could not be written is not acknowledged.
  ASSERT_EQ(session.sent.size(), 1u);
  CFlat sent(DWORD(session.sent[0].size()), session.sent[0].data());
  EXPECT_EQ(sent.getNumber(), 18);
  EXPECT_EQ(WORD(sent.getNumber()), id);
  EXPECT_NE(sent.getNumber(), 0) << "a file exception's cause";
  delete job;
}

// --- record block streams ---------------------------------------------------------------

// Rows that need several flats: three rows of 2800 mixed words each (about
// 11000 bytes), a row missing between them, and a short row. Made from
// their stream form: setting 100 000 bits one by one takes too long.
void fillRows(CRecordRows& rows) {
  const DWORD kWords = 2800;
  // Writes one row in stream form: two mark bytes, the length in bits, the words, two indexes with
  // one bit per word, and the length again. For 2800 words that is 6 + 11200 + 2 * (4 + 88 * 4) +
  // 4 = 11922 bytes.
  auto row = [&](CFlat& f, DWORD words, DWORD pattern) {
    f.putByte(0x43).putByte(2);
    f.putLong(words * 32);
    for (DWORD i = 0; i < words; ++i) f.putLong(pattern);
    for (int index = 0; index < 2; ++index) {  // ones and zeros: no word compressed
      f.putLong(words);
      for (DWORD i = 0; i < (words + 31) / 32; ++i) f.putLong(0);
    }
    f.putLong(words * 32);
  };
  CFlat f(0xF000, 1024);
  CBitVector presence(0, 0, 1, 2);
  // The rows that follow belong to the set bits in ascending order: 0xAAAAAAAA is row 0,
  // 0x55555555 row 2, 0x0F0F0F0F row 3 and the single word row 5. Their number and order must
  // match these bits.
  for (DWORD r : {0u, 2u, 3u, 5u}) presence.set(r, 1);
  presence.set(1, 0);
  presence.set(4, 0);
  presence.write(f, 0);
  row(f, kWords, 0xAAAAAAAA);
  row(f, kWords, 0x55555555);
  row(f, kWords, 0x0F0F0F0F);
  row(f, 1, 0xFFFFFF7F);
  f.finish();
  f.rewind();
  // An ASSERT that fails here leaves only this function; the calling test carries on with the rows
  // as they are. The two cells below also fix the bit order: the lowest bit of 0xAAAAAAAA is 0 and
  // the next one is 1.
  ASSERT_EQ(rows.loadAll(f), 1);
  ASSERT_EQ(rows.getCell(0, 1), 1);
  ASSERT_EQ(rows.getCell(0, 0), 0);
}

// Samples cells around the edges instead of comparing whole rows. A long row has 2800 * 32 = 89600
// bits, so 89599 is its last bit and 89600 lies just past it. Rows 1 and 4 are missing, and 6 and
// 7 lie after the last one.
void expectSameRows(CRecordRows& a, CRecordRows& b) {
  for (DWORD row = 0; row < 8; ++row)
    for (DWORD bit : {0u, 1u, 2u, 4u, 7u, 31u, 32u, 4097u, 89598u, 89599u, 89600u, 500000u})
      EXPECT_EQ(a.getCell(row, bit), b.getCell(row, bit)) << "row " << row << " bit " << bit;
}

TEST_F(Transfers, ABlockStreamCarriesTheRowsAcrossFlats) {
  CRecordRows rows;
  fillRows(rows);
  const WORD id = 0xFD00;
  ASSERT_NE(sendFileBlocks(conn, id, 7, rows), 0);
  ASSERT_GE(session.sent.size(), 4u) << "rows of about 11000 bytes each need a flat each";
  const Bytes end = Out().n(SHORT(id)).b(14).bytes();
  EXPECT_EQ(session.sent.back(), end);
  // Checks the head of each flat but the last: the first carries 121, 1 and the version passed to
  // `sendFileBlocks`, the later ones a 0.
  for (size_t i = 0; i + 1 < session.sent.size(); ++i) {
    CFlat f(DWORD(session.sent[i].size()), session.sent[i].data());
    EXPECT_EQ(WORD(f.getNumber()), id);
    if (i == 0) {
      EXPECT_EQ(f.getByte(), 121);
      EXPECT_EQ(f.getByte(), 1);
      EXPECT_EQ(f.getLong(), 7u);
    } else {
      EXPECT_EQ(f.getByte(), 0);
    }
  }

  // Read back by the receiving job.
  BYTE status = 0;
  CRecordRows got;
  auto* job = new CBlockSendJob(conn, 0xFD01, 0, &status, &got);
  EXPECT_EQ(status, kStatusPending);
  for (const Bytes& flat : session.sent) {
    // The stream was sent under 0xFD00 but the receiving job listens on 0xFD01, so the id is
    // exchanged. Reading the old id first gives the position where the rest of the flat starts.
    Bytes retagged = Out().n(SHORT(0xFD01)).bytes();
    CFlat f(DWORD(flat.size()), flat.data());
    f.getNumber();
    retagged.insert(retagged.end(), flat.begin() + f.getReadPos(), flat.end());
    std::unique_ptr<CFlat> in(flatOf(retagged));
    conn->onFlat(in.get());
  }
  (void)job;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(conn->jobCount(), 0);
  expectSameRows(rows, got);
}

// The flats of a stream of the given rows, after the job id.
std::vector<Bytes> streamOf(CRecordRows& rows, DWORD version) {
  std::vector<Bytes> out;
  int position = 0;
  BOOL last = FALSE;
  // Builds the same flats by hand that `sendFileBlocks` puts on the line, but without ids, so that
  // single bytes can be spoiled. `position` carries the place in the rows from one `saveSome` call
  // to the next, and its result tells when the last row has gone.
  while (!last) {
    CFlat f(1024, 1024);
    if (out.empty())
      f.putByte(121).putByte(1).putLong(version);
    else
      f.putByte(0);
    last = rows.saveSome(f, position, kBlockFlatBytes);
    const BYTE* p = f.getBuffer();
    out.emplace_back(p, p + f.getSize());
  }
  out.push_back({14});
  return out;
}

TEST_F(Transfers, ABrokenBlockStreamFailsWithoutTakingItsRows) {
  CRecordRows rows;
  fillRows(rows);
  const std::vector<Bytes> good = streamOf(rows, 3);
  ASSERT_GE(good.size(), 4u);
  // Each case spoils its own copy, so the changes do not add up. The size check above matters
  // here, because the changes index the second flat and the one before the end.
  auto with = [&](auto change) {
    std::vector<Bytes> s = good;
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<Bytes> flats;
    // What the reader reports afterwards: an unknown marker byte is passed on as it came, here 77,
    // while the other faults give `kBlockBroken`.
    BYTE marker;
  } cases[] = {
      {"a start of another form", with([](auto& s) { s[0][1] = 2; }), kBlockBroken},
      {"rows before the start", with([](auto& s) { s.erase(s.begin()); }), kBlockBroken},
      {"a second start", with([](auto& s) { s.insert(s.begin() + 1, s[0]); }), kBlockBroken},
      {"a stray marker", with([](auto& s) { s[1][0] = 77; }), 77},
      {"the end before the last row", with([](auto& s) { s.erase(s.end() - 2); }), kBlockBroken},
      {"a row cut short", with([](auto& s) { s[1].resize(s[1].size() / 2); }), kBlockBroken},
      {"a row of another mark", with([](auto& s) { s[1][1] = 'X'; }), kBlockBroken},
      {"bytes after the last row", with([](auto& s) { s[s.size() - 2].push_back(0); }), kBlockBroken},
      {"bytes after the end", with([](auto& s) { s.back().push_back(0); }), kBlockBroken},
      {"a flat without a marker", with([](auto& s) { s[1].clear(); }), kBlockBroken},
      {"a start without rows", {Bytes{121, 1, 3, 0, 0, 0}, Bytes{14}}, kBlockBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRecordRows got;
    CRecordBlockReader reader(got);
    CRecordBlockReader::Result r = CRecordBlockReader::kNeedMore;
    for (const Bytes& flat : c.flats) {
      CFlat f(DWORD(flat.size()), flat.data());
      r = reader.take(f);
      // Stops at the first verdict, as the fault may lie well before the last flat. A reader that
      // never noticed it would leave `kNeedMore` and fail the check below.
      if (r != CRecordBlockReader::kNeedMore) break;
    }
    EXPECT_EQ(r, CRecordBlockReader::kBroken);
    EXPECT_FALSE(reader.succeeded());
    EXPECT_EQ(reader.marker(), c.marker);
  }

  // Through the job: the status is the marker, reported; the rows are not taken.
  boxes.texts.clear();
  BYTE status = 0;
  CRecordRows got;
  new CBlockSendJob(conn, 0xFD10, 0, &status, &got);
  // The valid start keeps the job waiting, so it is the 77 in the next flat that ends it.
  deliver(0xFD10, good[0]);
  deliver(0xFD10, {77});
  EXPECT_EQ(status, 77);
  EXPECT_EQ(conn->jobCount(), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Server returned error code 77.");
}

TEST_F(Transfers, ABlockStreamTheServerEndsOrTheConnectionAbortsIsNoSuccess) {
  BYTE status = 0;
  new CBlockSendJob(conn, 0xFD20, 0, &status);
  std::unique_ptr<CFlat> error(flatOf(jobError(0xFD20, 5)));
  conn->onFlat(error.get());
  EXPECT_EQ(status, 5);

  // Reset so that the value checked below can only come from the second job.
  status = 0;
  conn->setQuiet(TRUE);
  new CBlockSendJob(conn, 0xFD21, 0, &status);
  conn->abortAllJobs();
  EXPECT_EQ(status, kBlockBroken);
  EXPECT_EQ(boxes.texts.size(), 1u) << "only the server's cause was reported";
}

}  // namespace
