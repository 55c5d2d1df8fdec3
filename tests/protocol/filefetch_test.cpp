// File fetches over the loop-back server: the request's bytes, downloads
// into the cache or a target path, what a cached file is used for, room
// made in the cache, a second fetch while the first runs, and transfers
// that fail.
#include "protocol/filefetch.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/itemwatch.h"
#include "items/macbinary.h"
#include "shell/inifile.h"
#include "shell/trace.h"
#include "tests/protocol/fetchcalls.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

// Looks at the owner's write bit instead of trying to open the file, because a privileged user
// could write to a read-only file too. A missing file also gives false, so tests check the content
// as well.
bool writable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}
// Gives 0 for a file that does not exist.
time_t modified(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Predictable content that differs between neighbouring keys. Key 5 starts with 35, 66, 97: 5 * 7,
// then 31 more for each byte, cut to 8 bits.
Bytes contentOf(DWORD key, size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = BYTE(key * 7 + i * 31);
  return out;
}

// Global because the status hook is a plain function; SetUp empties it.
std::vector<std::string> statusTexts;
void recordStatus(LPCSTR text) { statusTexts.emplace_back(text); }

using Called = tmtest::FetchCalls;

// Names in the folder that start with the prefix; rfind with position 0 matches at the start of
// the name only. Tests pass a dot, the target's name and another dot to find temporary files left
// beside a target. A folder that cannot be opened gives an empty list.
std::vector<std::string> leftovers(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}


// Given to the items made by fileItem, so a finished copy can be checked for carrying the item's
// time and not the time of the download.
constexpr time_t kFileTime = 820000000;

// A connection, a real file cache and a scripted server. A request starts an entry in sending,
// each acknowledgement then draws the next chunk, and the switches below make the server refuse,
// stall, stop or send wrong chunks.
class FileFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    setMessageBoxHandler(Boxes::answer, &boxes);
    setStatusTextHook(recordStatus);
    statusTexts.clear();
    createFileCache();
    server.connection = conn;
    // Captures the fixture, so tests can change the switches between fetches or while one runs.
    server.respond = [this](const Request& r) { return serve(r); };
  }
  void TearDown() override {
    // The connection goes first, while the cache, the hooks and the items are still there: the
    // test of a second fetch ends with its stalled download open. The items go last because jobs
    // may point to them.
    delete conn;
    deleteFileCache();
    setStatusTextHook(nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    for (CItem* item : items) delete item;
  }

  // The server: files by key, in chunks of chunkSize, each acknowledged.
  std::vector<Bytes> serve(const Request& r) {
    if (r.opcode == kFileRequest) {
      // The body is a long key followed by a short, the largest piece the client wants. The key is
      // read in a statement of its own because the order of the reads matters.
      CFlat body(DWORD(r.body.size()), r.body.data());
      const DWORD key = body.getLong();
      asked.push_back({key, body.getShort()});
      // An empty list is silence: the request is noted in asked but gets neither data nor an
      // error.
      if (stall) return {};
      // An error is the number 18, the job id and a cause. The same form ends a transfer that is
      // already running.
      if (refuse) return {Out().n(18).n(r.jobId).n(refuse).bytes()};
      auto file = files.find(key);
      if (file == files.end()) return {Out().n(18).n(r.jobId).n(2).bytes()};
      // The offset starts at 0 and the first chunk goes out at once, without an acknowledgement.
      sending[r.jobId] = {file->second, 0};
      return nextChunk(r.jobId);
    }
    if (r.opcode == -1 && sending.count(r.jobId)) {
      CFlat body(DWORD(r.body.size()), r.body.data());
      acks.push_back(body.getNumber());
      // The offset passes the size once the empty end chunk is sent. For 9000 bytes it stands at
      // 9001 when the last acknowledgement comes, and nothing more is sent.
      if (sending[r.jobId].second > sending[r.jobId].first.size()) return {};
      // Checked at an acknowledgement, so with 4096 the first chunk arrives and the error takes
      // the place of the second.
      if (breakAfter && sending[r.jobId].second >= breakAfter) return {Out().n(18).n(r.jobId).n(5).bytes()};
      // exchange empties midway before the call, so it answers once and later acknowledgements
      // take the normal path.
      if (midway && sending[r.jobId].second >= 4096) return std::exchange(midway, nullptr)(r.jobId);
      return nextChunk(r.jobId);
    }
    return {};
  }
  std::vector<Bytes> nextChunk(SHORT job) {
    // Bound by reference, so the new offset is kept for the next acknowledgement.
    auto& [data, offset] = sending[job];
    // The inner min keeps the subtraction from wrapping when the offset is past the end. 9000
    // bytes give pieces of 4096, 4096, 808 and then 0, and the empty piece tells the client that
    // the file is over.
    const size_t n = std::min(chunkSize, data.size() - std::min(offset, data.size()));
    Bytes piece(data.begin() + std::ptrdiff_t(std::min(offset, data.size())),
                data.begin() + std::ptrdiff_t(std::min(offset, data.size()) + n));
    offset += n ? n : 1;  // past the end once the empty chunk went
    // chunkIndex counts only while spoil is set, starting from the value the test gave it.
    if (spoil) return spoil(chunkIndex++, job, WORD(n), piece);
    return {Out().n(job).w(WORD(n)).raw(piece).bytes()};
  }

  // Makes an item and puts matching content on the server under its id. Tests that need the two to
  // disagree replace files[id] afterwards. The fixture deletes the item.
  CFileItem* fileItem(DWORD id, LPCSTR name, DWORD size) {
    auto* f = new CFileItem;
    f->setId(id);
    f->fileName = name;
    f->fileSize = size;
    f->fileTime = CTime(kFileTime);
    files[id] = contentOf(id, size);
    items.push_back(f);
    return f;
  }
  std::string cacheDir() const { return std::string(fileCache->cacheDirectory()); }
  // Runs the queue until the downloads are over.
  void finish() {
    // Limited to 100 rounds, so a download that does not end fails an expectation instead of
    // hanging the test.
    for (int i = 0; i < 100 && conn->jobCount() > 0; ++i) server.drain();
  }

  TempHome home;
  LoopServer server;
  // Built from the server's session, so the server has to be declared before it.
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  Boxes boxes;
  std::map<DWORD, Bytes> files;
  // Transfers in progress by job id: the whole content and the offset of the next piece.
  std::map<SHORT, std::pair<Bytes, size_t>> sending;
  // Key and piece size of the file requests served, including those refused or left without an
  // answer.
  std::vector<std::pair<DWORD, WORD>> asked;
  std::vector<int> acks;
  std::vector<CItem*> items;
  size_t chunkSize = 4096;
  // Number of bytes sent after which the server ends the transfer with an error; 0 lets it run to
  // the end.
  size_t breakAfter = 0;
  bool stall = false;
  // Cause sent instead of the file; 0 means no refusal.
  int refuse = 0;
  // Answers the first acknowledgement past the first chunk instead of the
  // server (job).
  std::function<std::vector<Bytes>(SHORT)> midway;
  // Replaces the flats of the chunk with that index (job, length, bytes).
  std::function<std::vector<Bytes>(int, SHORT, WORD, const Bytes&)> spoil;
  // A test that goes through several spoilt downloads sets this back to 0 for each, or the chosen
  // chunk would not be met.
  int chunkIndex = 0;
};

TEST_F(FileFetch, AFileNotCachedIsDownloadedIntoANewCacheFile) {
  CFileItem* item = fileItem(0x0A0B0C0D, "report.doc", 9000);
  // The last argument is FALSE, so the call returns 0 once the request is out and the state during
  // the transfer can be checked.
  EXPECT_EQ(conn->fetchFile(item, 0, nullptr, 0, nullptr, nullptr, FALSE), 0);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].body, Out().l(0x0A0B0C0D).w(4096).bytes());
  const std::string path = cacheDir() + "report.doc";
  EXPECT_EQ(std::string(lastFetchCacheName()), path);
  EXPECT_EQ(fileCache->getStateByPath(path.c_str()), CFileCache::kInTransfer);
  EXPECT_EQ(readFile(path).size(), 9000u) << "the space is taken before the transfer";
  EXPECT_EQ(statusTexts, (std::vector<std::string>{"Requesting file from the server, please wait.", ""}));

  finish();
  // Chunks are acknowledged by number from 1, and the empty end chunk with 0.
  EXPECT_EQ(acks, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(readFile(path), files[0x0A0B0C0D]);
  EXPECT_EQ(fileCache->getStateByPath(path.c_str()), CFileCache::kComplete);
  EXPECT_FALSE(writable(path)) << "cached copies are read-only";
  EXPECT_EQ(modified(path), kFileTime);
  EXPECT_EQ(std::string(fileCache->getPathById(0x0A0B0C0D)), path);
  // The cache starts with a limit of 1000000 bytes and the entry takes the item's 9000.
  EXPECT_EQ(fileCache->freeSpace(), 1000000 - 9000);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(FileFetch, ADocumentAsksForItsCurrentRevision) {
  auto* doc = new CDocumentItem;
  items.push_back(doc);
  doc->setId(231);
  doc->currentRevisionId = 233;
  doc->fileName = "plan.txt";
  doc->fileSize = 120;
  files[233] = contentOf(233, 120);
  Called called;
  // With TRUE as the last argument the call returns when the download is over, so the callback has
  // run by the next line.
  EXPECT_EQ(conn->fetchFile(doc, kFetchPath, nullptr, 0, Called::back, &called, TRUE), 0);
  ASSERT_EQ(asked.size(), 1u);
  // The key is the revision's 233, not the document's 231, and the cache files the copy under the
  // same id.
  EXPECT_EQ(asked[0], std::make_pair(DWORD(233), WORD(4096)));
  EXPECT_EQ(called.count, 1);
  EXPECT_EQ(called.result, 0);
  EXPECT_EQ(readFile(called.path), files[233]);
  EXPECT_TRUE(fileCache->findById(233));
}

// Chunks whose lengths, order or sum disagree with the file: the download
// fails once, in words, and leaves nothing in the cache or beside a target.
TEST_F(FileFetch, ChunksThatDoNotAddUpToTheFileFailTheDownload) {
  using Spoil = std::function<std::vector<Bytes>(int, SHORT, WORD, const Bytes&)>;
  // Spoils the chunk with the given index and lets the others through unchanged. The values are
  // captured by copy because the returned function outlives this call.
  auto at = [](int which, std::function<std::vector<Bytes>(SHORT, WORD, const Bytes&)> f) -> Spoil {
    return [which, f](int i, SHORT job, WORD n, const Bytes& b) {
      return i == which ? f(job, n, b) : std::vector<Bytes>{Out().n(job).w(n).raw(b).bytes()};
    };
  };
  struct Case {
    const char* what;
    DWORD sent;  // bytes the server has for the item of 10000
    Spoil spoil;
    bool target;
  } cases[] = {
      {"fewer bytes than the item's size", 9000, nullptr, false},
      {"more bytes than the item's size", 10001, nullptr, true},
      {"a chunk sent twice", 10000,
       at(0, [](SHORT job, WORD n, const Bytes& b) {
         // The first 4096 bytes count twice, so the pieces would add up to 14096 instead of 10000.
         return std::vector<Bytes>{Out().n(job).w(n).raw(b).bytes(), Out().n(job).w(n).raw(b).bytes()};
       }),
       false},
      {"a length of 0 with the chunk behind it", 10000,
       at(1, [](SHORT job, WORD, const Bytes& b) { return std::vector<Bytes>{Out().n(job).w(0).raw(b).bytes()}; }),
       true},
      {"a length 100 short", 10000,
       at(1, [](SHORT job, WORD n, const Bytes& b) {
         // The second chunk claims 3996 bytes but carries 4096.
         return std::vector<Bytes>{Out().n(job).w(WORD(n - 100)).raw(b).bytes()};
       }),
       false},
      {"a length past the bytes that follow", 10000,
       at(1, [](SHORT job, WORD n, const Bytes& b) {
         // The second chunk claims 4196 bytes but carries 4096.
         return std::vector<Bytes>{Out().n(job).w(WORD(n + 100)).raw(b).bytes()};
       }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFileItem* item = fileItem(5, "short.txt", 10000);
    // Replaces the content fileItem stored, so the server's size can differ from the item's 10000.
    files[5] = contentOf(5, c.sent);
    spoil = c.spoil;
    chunkIndex = 0;
    boxes.texts.clear();
    const std::string target = home.file("short copy.txt");
    const std::string path = c.target ? target : cacheDir() + "short.txt";
    // A waiting fetch reports the failed download as 1.
    EXPECT_EQ(conn->fetchFile(item, 0, c.target ? target.c_str() : nullptr, 0, nullptr, nullptr, TRUE), 1);
    finish();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(fileCache->entryCount(), 0);
    EXPECT_TRUE(leftovers(home.path(), ".short copy.txt.").empty()) << "no temporary file stays";
    // The whole list is compared, so a second box for the same failure would show here.
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"File transfer failed."}));
    EXPECT_EQ(conn->jobCount(), 0);
    EXPECT_EQ(activeTransferCount(), 0);
  }
}

// A Macintosh client's file arrives as a MacBinary stream; the copy in the
// cache and the copy at a target are its plain data fork.
TEST_F(FileFetch, AMacBinaryStreamArrivesPlain) {
  // The stream is a header of 128 bytes and two forks, each padded to a multiple of 128: 6000 data
  // bytes take 6016 and 300 resource bytes take 384, 6528 in all.
  const Bytes data = contentOf(9, 6000);
  MacBinaryHeader h;
  h.nameLength = 4;
  memcpy(h.name, "Memo", 4);
  h.dataLength = 6000;
  h.resourceLength = 300;
  Bytes stream(128);
  buildMacBinaryHeader(h, stream.data());
  stream.insert(stream.end(), data.begin(), data.end());
  stream.resize(128 + 6016 + 384, 0);
  // The item's size is that of the stream as it is sent, not of the data fork that ends up on
  // disk.
  CFileItem* item = fileItem(9, "memo.txt", DWORD(stream.size()));
  files[9] = stream;
  EXPECT_EQ(conn->fetchFile(item, 0, nullptr, 0, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(readFile(cacheDir() + "memo.txt"), data);
  EXPECT_EQ(modified(cacheDir() + "memo.txt"), kFileTime);
  // Without this the second fetch would find the cached copy and not test a download to the
  // target.
  fileCache->removeByPath((cacheDir() + "memo.txt").c_str());
  const std::string target = home.file("saved.txt");
  EXPECT_EQ(conn->fetchFile(item, 0, target.c_str(), 0, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(readFile(target), data);
}

TEST_F(FileFetch, ACachedFileIsCopiedLockedOrHandedOverWithoutARequest) {
  CFileItem* item = fileItem(7, "notes.txt", 500);
  ASSERT_EQ(conn->fetchFile(item, 0, nullptr, 0, nullptr, nullptr, TRUE), 0);
  const std::string cached = cacheDir() + "notes.txt";
  // Cleared after the first download, so the check at the end proves that no later fetch went to
  // the server.
  server.requests.clear();
  statusTexts.clear();

  const std::string target = home.file("copy.txt");
  Called called;
  // The callback runs before fetchFile returns although the call does not wait, since no transfer
  // is needed.
  EXPECT_EQ(conn->fetchFile(item, kFetchCopy | kFetchReadOnly | kFetchLock, target.c_str(), 0, Called::back, &called,
                            FALSE),
            0);
  EXPECT_EQ(called.count, 1);
  EXPECT_EQ(called.result, 0);
  EXPECT_EQ(called.path, target);
  EXPECT_EQ(readFile(target), files[7]);
  EXPECT_FALSE(writable(target));
  EXPECT_EQ(modified(target), kFileTime);
  // The lock is held on the cached file, not on the copy at the target.
  EXPECT_EQ(fileCache->lockCount(cached.c_str()), 1);
  EXPECT_EQ(statusTexts, (std::vector<std::string>{"Loading file from cache, please wait", ""}));

  // Again over the read-only copy; then into a folder that is not there.
  EXPECT_EQ(conn->fetchFile(item, kFetchCopy, target.c_str(), 0, Called::back, &called, FALSE), 0);
  EXPECT_EQ(called.result, 0);
  // The call itself still returns 0; the failed copy is told through the callback's result.
  EXPECT_EQ(conn->fetchFile(item, kFetchCopy, home.file("none/x").c_str(), 0, Called::back, &called, FALSE), 0);
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_EQ(boxes.texts.size(), 1u) << "the copy reports its own failure";

  EXPECT_EQ(conn->fetchFile(item, kFetchPath, nullptr, 0, Called::back, &called, FALSE), 0);
  // Without a copy the caller gets the path of the cached file itself.
  EXPECT_EQ(called.path, cached);
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(FileFetch, ASecondFetchWhileTheFirstRunsIsTurnedAway) {
  CFileItem* item = fileItem(9, "big.bin", 100);
  // The server takes the request and stays silent, which keeps the first download open.
  stall = true;
  EXPECT_EQ(conn->fetchFile(item, 0, nullptr, 0, nullptr, nullptr, FALSE), 0);
  server.drain();
  EXPECT_EQ(conn->fetchFile(item, 0, nullptr, 0, nullptr, nullptr, FALSE), 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "File is already being transferred, please wait.");
  Called called;
  // The caller learns of the refusal from the return value alone: there is no box, and the
  // callback is not run.
  EXPECT_EQ(conn->fetchFile(item, kFetchPath, nullptr, 0, Called::back, &called, FALSE), 1);
  EXPECT_EQ(boxes.texts.size(), 1u) << "silent for callers with a callback";
  EXPECT_EQ(called.count, 0);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(FileFetch, ATargetPathTakesTheDownloadAndTheCacheStaysOut) {
  CFileItem* item = fileItem(11, "data.bin", 5000);
  const std::string target = home.file("saved.bin");
  Called called;
  EXPECT_EQ(conn->fetchFile(item, kFetchCopy, target.c_str(), 0, Called::back, &called, TRUE), 0);
  EXPECT_EQ(readFile(target), files[11]);
  // kFetchReadOnly was not given, so the saved file stays writable, unlike a copy in the cache.
  EXPECT_TRUE(writable(target));
  EXPECT_EQ(called.count, 1);
  EXPECT_EQ(called.path, target);
  EXPECT_EQ(fileCache->entryCount(), 0);
  EXPECT_FALSE(fileCache->findById(11));
}

// A copy the user saves, downloaded straight to its place or copied from
// the cache, gets the mode the user's mask leaves, as the user's other
// files do; the cache's own copy stays the user's alone.
TEST_F(FileFetch, SavedCopiesTakeTheUsersModeAndTheCacheKeepsItsOwn) {
  struct stat st;
  // A missing file gives 0, which does not equal the mode expected of a saved copy.
  auto modeOf = [&st](const std::string& path) { return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u; };
  DWORD id = 40;
  // The masks leave 0644, 0640 and 0664 of 0666.
  for (mode_t mask : {022, 027, 002}) {
    SCOPED_TRACE(mask);
    const mode_t before = umask(mask);
    // A new id each round, so the first fetch below finds nothing in the cache and downloads.
    CFileItem* item = fileItem(++id, "minutes.txt", 5000);
    const std::string straight = home.file("straight.txt"), copied = home.file("copied.txt");
    Called called;
    EXPECT_EQ(conn->fetchFile(item, kFetchCopy, straight.c_str(), 0, Called::back, &called, TRUE), 0);
    EXPECT_EQ(readFile(straight), files[id]);
    EXPECT_EQ(modeOf(straight), 0666u & ~mask) << "downloaded to its place";
    // This fetch puts the file into the cache; the next one then copies it from there. The order
    // of the three fetches decides which way each copy is made.
    EXPECT_EQ(conn->fetchFile(item, kFetchPath, nullptr, 0, Called::back, &called, TRUE), 0);
    EXPECT_EQ(modeOf(called.path) & 077, 0u) << "the cache's copy";
    EXPECT_EQ(conn->fetchFile(item, kFetchCopy, copied.c_str(), 0, Called::back, &called, TRUE), 0);
    EXPECT_EQ(readFile(copied), files[id]);
    EXPECT_EQ(modeOf(copied), 0666u & ~mask) << "copied from the cache";
    // The mask belongs to the whole process, so it is put back before the next round and before
    // other tests.
    umask(before);
    unlink(straight.c_str());
    unlink(copied.c_str());
  }
}

TEST_F(FileFetch, RoomIsMadeBeforeTheFileAndTheLimitRaisedWhenNothingCanGo) {
  // 100 bytes free; the oldest copy makes way for 500 bytes.
  const std::string old1 = cacheDir() + "old1", old2 = cacheDir() + "old2";
  writeFile(old1, Bytes(10, 1));
  writeFile(old2, Bytes(10, 2));
  // The cache counts the sizes given here, not the 10 bytes on disk: 499900 + 500000 of 1000000
  // leaves 100 free.
  fileCache->add(old1.c_str(), "old1", 100, 499900);
  fileCache->add(old2.c_str(), "old2", 101, 500000);
  fileCache->setStateByPath(old1.c_str(), CFileCache::kComplete);
  fileCache->setStateByPath(old2.c_str(), CFileCache::kComplete);
  ASSERT_EQ(fileCache->freeSpace(), 100);
  // 500 bytes do not fit in 100. Dropping old1 frees 499900 more, so old2 can stay and the limit
  // is not touched.
  EXPECT_EQ(conn->fetchFile(fileItem(12, "a.txt", 500), 0, nullptr, 0, nullptr, nullptr, TRUE), 0);
  EXPECT_FALSE(exists(old1));
  EXPECT_TRUE(exists(old2));
  EXPECT_EQ(fileCache->limit(), 1000000u);

  // A file larger than the limit: every unlocked copy goes, the locked
  // ones stay, and the limit grows to hold the file.
  fileCache->lock(old2.c_str(), nullptr);
  EXPECT_EQ(conn->fetchFile(fileItem(13, "b.txt", 1500000), 0, nullptr, 0, nullptr, nullptr, TRUE), 0);
  // The locked old2 keeps its 500000 and the new file needs 1500000, so the limit becomes their
  // sum and no space is left free.
  EXPECT_EQ(fileCache->limit(), 2000000u);
  EXPECT_TRUE(exists(old2));
  EXPECT_FALSE(exists(cacheDir() + "a.txt"));
  EXPECT_EQ(fileCache->freeSpace(), 2000000 - 500000 - 1500000);
  EXPECT_EQ(readFile(cacheDir() + "b.txt"), files[13]);
}

TEST_F(FileFetch, AFailedTransferDropsItsFileAndTellsTheCaller) {
  struct Case {
    const char* what;
    int refuse;
    size_t breakAfter;
    bool target;
  } cases[] = {
      {"refused", 99, 0, false},
      {"ended by the server midway", 0, 4096, false},
      {"into a target path, ended midway", 0, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture lives through all the cases, so each one sets both switches, also back to 0.
    refuse = c.refuse;
    breakAfter = c.breakAfter;
    CFileItem* item = fileItem(20, "gone.bin", 10000);
    const std::string target = home.file("target.bin");
    const std::string path = c.target ? target : cacheDir() + "gone.bin";
    Called called;
    EXPECT_EQ(conn->fetchFile(item, 0, c.target ? target.c_str() : nullptr, 0, Called::back, &called, TRUE), 1);
    finish();
    EXPECT_EQ(called.count, 1);
    EXPECT_EQ(called.result, kFetchFailed);
    // The callback gets the path the file would have had, even though nothing is left there.
    EXPECT_EQ(called.path, path);
    EXPECT_FALSE(exists(path)) << "a file sized whole but filled in part";
    EXPECT_EQ(fileCache->entryCount(), 0);
    // The space taken before the transfer is given back, so the next case starts with an empty
    // cache.
    EXPECT_EQ(fileCache->freeSpace(), 1000000);
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

TEST_F(FileFetch, ADownloadWhoseEntryWentLeavesTheNameToItsNewFile) {
  CFileItem* item = fileItem(21, "same.txt", 6000);
  Called called;
  // Started without waiting, so the entry can be pulled out from under the running download.
  ASSERT_EQ(conn->fetchFile(item, 0, nullptr, 0, Called::back, &called, FALSE), 0);
  const std::string path = cacheDir() + "same.txt";
  fileCache->removeByPath(path.c_str());
  // Another file now has the name. The late chunks must not be written into it, and the failure
  // must neither delete it nor make it read-only.
  writeFile(path, {'n', 'e', 'w'});
  finish();
  EXPECT_EQ(readFile(path), (Bytes{'n', 'e', 'w'}));
  EXPECT_TRUE(writable(path));
  EXPECT_EQ(called.count, 1);
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_EQ(fileCache->entryCount(), 0);
}

TEST_F(FileFetch, ALocalFileThatCannotBeMadeGivesItsCause) {
  CFileItem* item = fileItem(30, "x.bin", 10);
  const std::string target = home.file("no/such/folder/x.bin");
  // The local file is tried before the server is asked, so the call returns the cause of the file
  // error and no request goes out.
  EXPECT_EQ(conn->fetchFile(item, 0, target.c_str(), 0, nullptr, nullptr, FALSE), CFileException::badPath);
  EXPECT_EQ(boxes.texts.size(), 1u);
  Called called;
  EXPECT_EQ(conn->fetchFile(item, 0, target.c_str(), 0, Called::back, &called, FALSE), CFileException::badPath);
  EXPECT_EQ(boxes.texts.size(), 1u) << "no box for callers with a callback";
  EXPECT_TRUE(asked.empty());
  // A null item is turned down with 1.
  EXPECT_EQ(conn->fetchFile(nullptr, 0, nullptr, 0, nullptr, nullptr, FALSE), 1);
}

TEST_F(FileFetch, WithoutACacheOnlyATargetPathCanTakeTheFile) {
  deleteFileCache();
  CFileItem* item = fileItem(40, "y.bin", 10);
  EXPECT_EQ(conn->fetchFile(item, 0, nullptr, 0, nullptr, nullptr, FALSE), 1);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(conn->fetchFile(item, 0, home.file("y.bin").c_str(), 0, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(readFile(home.file("y.bin")), files[40]);
  // TearDown deletes the cache, so it gets one again.
  createFileCache();
}

}  // namespace

namespace {

TEST_F(FileFetch, ATargetKeepsItsFileUntilTheNewOneIsWhole) {
  const std::string target = home.file("kept.bin");
  const std::string folder = target.substr(0, target.rfind('/'));
  const Bytes mine(300, 0x5A);
  writeFile(target, mine);
  CFileItem* item = fileItem(30, "kept.bin", 10000);
  struct {
    const char* what;
    size_t breakAfter;
    bool replaced;
  } cases[] = {{"ended midway", 4096, false}, {"whole", 0, true}};
  // The failed download comes first, while the target still holds the user's bytes; the second one
  // may replace them.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    breakAfter = c.breakAfter;
    Called called;
    conn->fetchFile(item, 0, target.c_str(), 0, Called::back, &called, TRUE);
    finish();
    EXPECT_EQ(called.count, 1);
    EXPECT_EQ(called.path, target);
    // The new bytes are collected in a temporary file beside the target, so a break after 4096
    // bytes leaves the old content complete.
    EXPECT_EQ(readFile(target), c.replaced ? files[30] : mine);
    EXPECT_TRUE(leftovers(folder, ".kept.bin.").empty()) << "no temporary file stays";
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

TEST_F(FileFetch, ASilentServerEndsTheDownloadAsFailed) {
  stall = true;
  CFileItem* item = fileItem(31, "slow.bin", 5000);
  Called called;
  ASSERT_EQ(conn->fetchFile(item, 0, nullptr, 0, Called::back, &called, FALSE), 0);
  // Kept for later: the cancel sent to the server has to name this job.
  const SHORT jobId = server.requests.back().jobId;
  EXPECT_EQ(activeTransferCount(), 1);
  EXPECT_EQ(conn->transferCount(), 1);
  EXPECT_TRUE(fileCache->findById(31));
  // The wait time passes without a word from the server.
  platformShiftTickCount(requestTimeoutMs + 1);
  // The shifted clock makes the wait time pass at once. The short sleeps give the timeout check
  // real time to run, for 3 seconds at most.
  for (int i = 0; i < 300 && conn->jobCount() > 0; ++i) {
    server.drain();
    usleep(10000);
  }
  ASSERT_EQ(conn->jobCount(), 0);
  // The cancel has the form of an error with the cause 0.
  EXPECT_EQ(server.requests.back().whole, Out().n(18).n(jobId).n(0).bytes()) << "the server hears the cancel";
  EXPECT_EQ(called.count, 1);
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_FALSE(fileCache->findById(31)) << "its cache entry goes";
  EXPECT_EQ(activeTransferCount(), 0);
  EXPECT_EQ(conn->transferCount(), 0);
}

// A download whose item its owner lets go of while the file comes (another
// client deleted or edited its message): a file that comes whole is still
// delivered; one the server stops sending or goes silent on ends with its
// progress gone from the status line and the server's words for a file it
// cannot locate. Any failed download empties the status line.
TEST_F(FileFetch, ADownloadWhoseItemIsTakenOutEndsWithTheFileOrSaysItIsGone) {
  // What the server does after the first chunk: send the rest, stop with an error, or say nothing
  // more.
  enum Then { kRest, kStop, kSilence };
  const char* const gone = "The server could not locate and open the file.";
  struct Case {
    const char* what;
    bool takenOut;
    Then then;
    bool target;
    const char* box;
  } cases[] = {
      {"taken out, the rest comes", true, kRest, false, nullptr},
      {"taken out, the rest comes to a target", true, kRest, true, nullptr},
      {"taken out, the server stops", true, kStop, false, gone},
      {"taken out, the server stops a target's", true, kStop, true, gone},
      {"taken out, the server goes silent", true, kSilence, false, gone},
      {"kept, the server stops", false, kStop, false, "File transfer failed."},
  };
  // Raised for each case, so no file is found in the cache from the case before and each target
  // has a name of its own.
  DWORD key = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.texts.clear();
    statusTexts.clear();
    chunkIndex = 0;
    CFileItem* item = fileItem(++key, "private.txt", 10000);
    // Runs inside finish below, at the first acknowledgement, when 4096 of the 10000 bytes are
    // sent. It refers to this round's item and case, and the next round replaces it.
    midway = [&](SHORT job) -> std::vector<Bytes> {
      // The item is taken out before the server's answer is made, so the download meets that
      // answer without it. The fixture still deletes the item.
      if (c.takenOut) takeItemOut(item);
      switch (c.then) {
        case kRest:
          // midway is already empty here, so the chunks after this one come by the normal path.
          return nextChunk(job);
        case kStop:
          // A cause the program has no words of its own for.
          return {Out().n(18).n(job).n(200).bytes()};
        case kSilence:
          return {};
      }
      return {};
    };
    const std::string target = home.file("private-" + std::to_string(key) + ".txt");
    const std::string path = c.target ? target : cacheDir() + "private.txt";
    Called called;
    ASSERT_EQ(conn->fetchFile(item, 0, c.target ? target.c_str() : nullptr, 0, Called::back, &called, FALSE), 0);
    finish();
    // finish gives up after its 100 rounds with the job still open, and the shifted clock then
    // ends it.
    if (c.then == kSilence) {
      platformShiftTickCount(requestTimeoutMs + 1);
      for (int i = 0; i < 300 && conn->jobCount() > 0; ++i) {
        server.drain();
        usleep(10000);
      }
    }
    ASSERT_EQ(conn->jobCount(), 0);
    EXPECT_EQ(called.count, 1);
    EXPECT_EQ(called.path, path);
    ASSERT_FALSE(statusTexts.empty());
    if (c.box) {
      // Deleted items and silent servers lead to the same words for the user, while the caller
      // gets kFetchFailed as for other failures.
      EXPECT_EQ(called.result, kFetchFailed);
      EXPECT_FALSE(exists(path));
      EXPECT_EQ(statusTexts.back(), "") << "no share of a failed transfer stays";
      EXPECT_EQ(boxes.texts, (std::vector<std::string>{c.box}));
    } else {
      EXPECT_EQ(called.result, 0);
      EXPECT_EQ(readFile(path), files[key]);
      // Whether the last share was shown depends on how fast the pieces
      // came; no share of a transfer that has ended stays.
      EXPECT_EQ(statusTexts.back().find('%'), std::string::npos) << statusTexts.back();
      EXPECT_TRUE(boxes.texts.empty());
    }
    // Frees the name private.txt in the cache, which the next case uses again with another id.
    if (!c.target) fileCache->removeByPath(path.c_str());
  }
}

// Cancel Transfer on a download whose server says nothing more: it ends at
// once, tells the server, leaves no file and says it was cancelled.
TEST_F(FileFetch, ACancelTakesEffectWithoutWaitingForTheServer) {
  stall = true;
  CFileItem* item = fileItem(32, "quiet.bin", 5000);
  Called called;
  ASSERT_EQ(conn->fetchFile(item, 0, nullptr, 0, Called::back, &called, FALSE), 0);
  const SHORT jobId = server.requests.back().jobId;
  // The jobs are searched by type, since fetchFile does not return the job it starts.
  auto* job = dynamic_cast<CDownloadJob*>(
      conn->findJobWhere([](CJob* j, void*) { return dynamic_cast<CDownloadJob*>(j) != nullptr; }, nullptr));
  ASSERT_NE(job, nullptr);
  job->cancelCurrent();
  // Checked without draining the queue: the job has to be over when cancelCurrent returns. The job
  // pointer is not used after that call.
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_EQ(server.requests.back().whole, Out().n(18).n(jobId).n(0).bytes());
  EXPECT_EQ(called.count, 1);
  // A cancel reaches the caller as a failure; the box's text is what tells the user the
  // difference.
  EXPECT_EQ(called.result, kFetchFailed);
  EXPECT_FALSE(fileCache->findById(32));
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"File transfer cancelled by user request."}));
  EXPECT_EQ(activeTransferCount(), 0);
}

}  // namespace

namespace {

// A copy that cannot be written whole (the file size limit stands for a
// full disk) leaves the file that was there; one that can replaces it,
// read-only or not.
TEST(CopyFileToCache, AFailedCopyLeavesTheOldFile) {
  TempHome home;
  Boxes boxes;
  setMessageBoxHandler(Boxes::answer, &boxes);
  const std::string source = home.file("big.bin"), target = home.file("saved.bin");
  writeFile(source, Bytes(200000, 0x11));
  const Bytes old(1000, 0x22);
  writeFile(target, old);
  // Read-only, so the second copy also shows that such a file can be replaced.
  chmod(target.c_str(), 0444);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past the limit raises SIGXFSZ, which would end the test program. Ignored, it lets the
  // write fail with an error as on a full disk.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers only the soft limit, so it can be raised again without special rights. 50000 lets the
  // copy of 200000 bytes begin but not finish.
  small.rlim_cur = 50000;
  setrlimit(RLIMIT_FSIZE, &small);
  const int result = copyFileToCache(source.c_str(), target.c_str());
  // Limit and handler are put back before the first expectation, since the limit also holds for
  // files the test program itself writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_NE(result, 0);
  EXPECT_EQ(readFile(target), old);
  EXPECT_FALSE(boxes.texts.empty());
  EXPECT_TRUE(leftovers(home.path(), ".saved.bin.").empty()) << "no partial file stays";

  // The same copy without the limit: it succeeds although the target is read-only.
  EXPECT_EQ(copyFileToCache(source.c_str(), target.c_str()), 0);
  EXPECT_EQ(readFile(target), readFile(source));
  EXPECT_TRUE(leftovers(home.path(), ".saved.bin.").empty());
  setMessageBoxHandler(nullptr, nullptr);
}

}  // namespace
