// The local file cache: its folders and settings, the index on disk (also
// when it is damaged or names files elsewhere), cache names, eviction,
// locks and the watches on launched programs.
#include "items/filecache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/home.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

using tmtest::readFile;
using tmtest::writeFile;
using tmtest::exists;

using Bytes = std::vector<BYTE>;


// A new CIniFile is opened for each call, so a value the cache has just written is seen. The
// result is copied into a std::string before the temporary behind the pointer is gone.
std::string iniValue(LPCSTR key) { return static_cast<LPCSTR>(CIniFile().getString(nullptr, key, "")); }
void setIni(LPCSTR key, LPCSTR value) { CIniFile().writeString(nullptr, key, value); }

// An index in its stored form.
struct IndexBytes {
  // Layout: the record count and the name counter as two bytes each, low byte first, then the
  // records. A counter of 0x0102 is stored as 02 01.
  Bytes bytes;
  // The count is whatever the caller says and is not checked against the records added, so a test
  // can announce three records and supply two.
  IndexBytes(WORD count, WORD counter) : bytes{BYTE(count), BYTE(count >> 8), BYTE(counter), BYTE(counter >> 8)} {}
  // One record is the path and the name, each closed by a zero byte, then id and size as four
  // bytes each. It returns the object itself so that records can be chained.
  IndexBytes& record(const std::string& path, const std::string& name, DWORD id, DWORD size) {
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    // Low byte first: an id of 0xA1B2C3D4 goes out as D4 C3 B2 A1.
    for (DWORD v : {id, size})
      for (int b = 0; b < 4; ++b) bytes.push_back(BYTE(v >> (8 * b)));
    return *this;
  }
};

// The time the cache sees. It stands still until a test moves it, which makes the order of
// eviction repeatable.
time_t fakeNow = 1000;
time_t fakeClock() { return fakeNow; }

struct Box {
  std::string text;
  std::string caption;
};

// Gives each test its own home folder, a clock that stands at 1000 and a list of the message boxes
// shown. A cache local to a test body is destroyed before TearDown, so what it does at exit still
// meets the fake clock and the box handler.
class FileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is a global, so the time an earlier test left behind must be put back.
    fakeNow = 1000;
    setFileCacheClock(fakeClock);
    setMessageBoxHandler(
        [](const MessageBoxRequest& r, void* context) {
          // The lambda captures nothing, as the handler is a plain function with a context
          // pointer; the fixture's list arrives through that pointer. Answering IDOK keeps the
          // test from waiting for a user.
          static_cast<std::vector<Box>*>(context)->push_back({r.text, r.caption});
          return IDOK;
        },
        &boxes);
  }
  void TearDown() override {
    // The handler holds a pointer to boxes, which dies with the fixture, so it must be unhooked
    // here.
    setMessageBoxHandler(nullptr, nullptr);
    setFileCacheClock(nullptr);
    setPendingLaunchDoneProc(nullptr);
  }
  // Ends in a slash, so a file name can be appended directly. It is the default folder and does
  // not follow a changed FileCacheDir setting.
  std::string cacheDir() const { return home.path() + "/cache/"; }
  // A copy in the cache folder, entered as the download of item id would.
  std::string addCopy(CFileCache& cache, const std::string& name, DWORD id, DWORD size) {
    // Must come before the file is written: a file already in the folder makes its name count as
    // taken, and asking for a name can delete an unlocked copy that has it.
    std::string path(cache.makeUniqueName(name.c_str()));
    writeFile(path, Bytes(size, 'x'));
    EXPECT_TRUE(cache.add(path.c_str(), name.c_str(), id, size));
    // Until it is marked complete a copy counts as still arriving, which protects it from eviction
    // just as a lock does.
    cache.setStateByPath(path.c_str(), CFileCache::kComplete);
    return path;
  }

  tmtest::TempHome home;
  std::vector<Box> boxes;
};

TEST_F(FileCacheTest, FirstStartMakesTheFoldersInTheHomeAndWritesTheSettings) {
  CFileCache cache;
  EXPECT_TRUE(cache.checkDirectories());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(std::string(cache.filesDirectory()), home.path() + "/files/");
  EXPECT_EQ(std::string(cache.cacheDirectory()), cacheDir());
  struct stat st;
  ASSERT_EQ(stat((home.path() + "/files").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The settings are written without the closing slash that the cache's own folder strings carry.
  EXPECT_EQ(iniValue("FilesDir"), home.path() + "/files");
  EXPECT_EQ(iniValue("FileCacheDir"), home.path() + "/cache");
  EXPECT_EQ(iniValue("FileCacheSize"), "1M");
  EXPECT_EQ(iniValue("FileCachePersistentSize"), "1M");
  // M stands for 1,000,000 bytes here, not 1,048,576.
  EXPECT_EQ(cache.limit(), 1000000u);
  EXPECT_EQ(cache.freeSpace(), 1000000);
  EXPECT_EQ(cache.entryCount(), 0);
}

// Reading stops at the first character that is not part of a whole number, so "3.5M" gives 3
// megabytes. Negative numbers and text without digits give 0. 4294M still fits a DWORD, while
// 4295M would be 4,295,000,000, above 4,294,967,295, and is held at the maximum.
TEST(FileCacheSize, SettingsReadAsMegabytes) {
  struct Case {
    const char* text;
    DWORD bytes;
  } cases[] = {
      {"5m", 5000000},       {"5", 5000000},         {"5M", 5000000},        {"abc", 0},
      {" +12M", 12000000},   {"-3M", 0},             {"3.5M", 3000000},      {"4294M", 4294000000u},
      {"4295M", 0xFFFFFFFF}, {"99999999M", 0xFFFFFFFF}, {"123456789", 0xFFFFFFFF}, {"M", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCacheSize(c.text), c.bytes) << c.text;
}

TEST_F(FileCacheTest, AZeroLimitRefusesRoomForAnyFile) {
  setIni("FileCacheSize", "abc");
  CFileCache cache;
  EXPECT_EQ(cache.limit(), 0u);
  EXPECT_EQ(iniValue("FileCacheSize"), "abc") << "only an empty value is written back";
  EXPECT_FALSE(cache.makeRoom(1));
  // A request for nothing succeeds even with a limit of 0.
  EXPECT_TRUE(cache.makeRoom(0));
}

// A null entry leaves that setting empty, so the default folder is used and only the other one is
// at fault. In the last case both are unusable, yet one box appears, and it is about the cache
// folder.
TEST_F(FileCacheTest, UnusableFoldersAreReportedCacheFirst) {
  writeFile(home.file("plainfile"), {1});
  struct Case {
    const char* filesDir;
    const char* cacheDir;
    UINT message;
  } cases[] = {
      {nullptr, "plainfile", CFileCache::kCacheDirMsg},
      {"missing/parent/files", nullptr, CFileCache::kFilesDirMsg},
      {"missing/parent/files", "missing/parent/cache", CFileCache::kCacheDirMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    setIni("FilesDir", c.filesDir ? (home.path() + "/" + c.filesDir).c_str() : "");
    setIni("FileCacheDir", c.cacheDir ? (home.path() + "/" + c.cacheDir).c_str() : "");
    // Cleared before the cache is constructed, so the single box expected below covers
    // construction and check together.
    boxes.clear();
    CFileCache cache;
    EXPECT_FALSE(cache.checkDirectories());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tesmarin");
    EXPECT_NE(boxes[0].text.find(c.message == CFileCache::kCacheDirMsg ? "FileCacheDir" : "FilesDir="),
              std::string::npos)
        << boxes[0].text;
  }
  EXPECT_EQ(readFile(home.file("plainfile")), Bytes{1}) << "a file named as the folder is left alone";

  // Relative settings are taken from the home folder, whatever the current
  // folder is.
  setIni("FilesDir", "here/");
  setIni("FileCacheDir", "there");
  CFileCache cache;
  // One setting was given with a closing slash and one without; both come out with exactly one.
  EXPECT_EQ(std::string(cache.filesDirectory()), home.path() + "/here/");
  EXPECT_EQ(std::string(cache.cacheDirectory()), home.path() + "/there/");
  EXPECT_EQ(iniValue("FileCacheDir"), "there") << "a setting is never rewritten";
}

TEST_F(FileCacheTest, TheIndexCarriesTheCacheToTheNextRun) {
  std::string a, b, c;
  {
    CFileCache cache;
    a = addCopy(cache, "a.txt", 0x11, 100);
    b = addCopy(cache, "b.txt", 0x22, 200);
    c = addCopy(cache, "c.txt", 0x33, 300);
    EXPECT_EQ(cache.freeSpace(), 1000000 - 600);
  }
  // Every add saved the index; the one of the last run is the same.
  Bytes expected = IndexBytes(3, 0).record(a, "a.txt", 0x11, 100).record(b, "b.txt", 0x22, 200)
                       .record(c, "c.txt", 0x33, 300).bytes;
  EXPECT_EQ(readFile(cacheDir() + "ZQCACHE.TOC"), expected);

  unlink(b.c_str());  // deleted while the program was not running
  {
    CFileCache cache;
    // Loading drops the entry whose file is missing, and its 200 bytes count as free again: 100 +
    // 300 = 400 in use.
    EXPECT_EQ(cache.entryCount(), 2);
    EXPECT_EQ(cache.freeSpace(), 1000000 - 400);
    EXPECT_EQ(std::string(cache.getPathById(0x33)), c);
    // An index record holds only path, name, id and size. State and locks are not carried over, so
    // a loaded entry starts as complete and unlocked.
    EXPECT_EQ(cache.getStateByPath(c.c_str()), CFileCache::kComplete);
    EXPECT_EQ(cache.lockCount(c.c_str()), 0);
    EXPECT_EQ(std::string(cache.getPathById(0x22)), "");
  }
  EXPECT_EQ(readFile(cacheDir() + "ZQCACHE.TOC"),
            IndexBytes(2, 0).record(a, "a.txt", 0x11, 100).record(c, "c.txt", 0x33, 300).bytes);
}

// Six records, of which one may be taken: a file outside, the same file reached through "..", a
// file in a subfolder, the index itself, a good file, and that good file a second time. Taking a
// wrong one would let the cache delete a file that is not its own.
TEST_F(FileCacheTest, IndexRecordsNamingFilesOutsideTheCacheAreNeverTaken) {
  std::string victim = home.file("victim.txt");
  writeFile(victim, {7});
  { CFileCache warmUp; }  // makes the folders
  mkdir((cacheDir() + "sub").c_str(), 0777);
  writeFile(cacheDir() + "sub/deep.txt", {8});
  writeFile(cacheDir() + "ok.txt", {9});
  writeFile(cacheDir() + "ZQCACHE.TOC", IndexBytes(6, 5)
                                            .record(victim, "v", 1, 1)
                                            .record(cacheDir() + "../victim.txt", "v", 2, 1)
                                            .record(cacheDir() + "sub/deep.txt", "d", 3, 1)
                                            .record(cacheDir() + "ZQCACHE.TOC", "i", 4, 1)
                                            .record(cacheDir() + "ok.txt", "ok", 5, 1)
                                            .record(cacheDir() + "ok.txt", "again", 6, 1)
                                            .bytes);
  // With nothing allowed to persist, the exit also evicts, so a wrongly accepted record would cost
  // its file there too.
  setIni("FileCachePersistentSize", "0");
  {
    CFileCache cache;
    EXPECT_EQ(cache.entryCount(), 1);
    // Of two records for one path the first wins, so id 5 stays and id 6 is dropped.
    EXPECT_EQ(std::string(cache.getPathById(5)), cacheDir() + "ok.txt");
    // The counter comes from the header and is kept although most of the records were refused.
    EXPECT_EQ(cache.nameCounter(), 5);
    cache.removeUnlocked();
  }
  EXPECT_TRUE(exists(victim));
  EXPECT_TRUE(exists(cacheDir() + "sub/deep.txt"));
  EXPECT_FALSE(exists(cacheDir() + "ok.txt"));
  // The counter goes back to 0 in the saved index, although 5 was loaded.
  EXPECT_EQ(readFile(cacheDir() + "ZQCACHE.TOC"), IndexBytes(0, 0).bytes);
}

TEST_F(FileCacheTest, DamagedIndexKeepsItsWholeRecords) {
  { CFileCache warmUp; }
  writeFile(cacheDir() + "one", {1});
  writeFile(cacheDir() + "two", {2});
  // Announces three records but holds two. The cases below cut its end: 3 bytes less breaks the
  // last size, while 9 less removes both numbers (8 bytes) and the zero that closes the name.
  Bytes whole = IndexBytes(3, 9).record(cacheDir() + "one", "1", 1, 10).record(cacheDir() + "two", "2", 2, 20).bytes;
  struct Case {
    const char* name;
    Bytes bytes;
    int entries;
  } cases[] = {
      {"empty file", {}, 0},
      {"cut header", {1, 0, 0}, 0},
      {"count beyond the records", whole, 2},
      {"last record cut in its numbers", Bytes(whole.begin(), whole.end() - 3), 1},
      {"last record's name without its end", Bytes(whole.begin(), whole.end() - 9), 1},
      {"four bytes with a count", {5, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the index that the previous round's cache left behind, so each round starts from
    // its own damage.
    writeFile(cacheDir() + "ZQCACHE.TOC", c.bytes);
    CFileCache cache;
    EXPECT_EQ(cache.entryCount(), c.entries);
    // The sizes come from the records, 10 and 20, not from the files, which hold one byte each.
    EXPECT_EQ(cache.freeSpace(), 1000000 - (c.entries > 0 ? 10 : 0) - (c.entries > 1 ? 20 : 0));
    cache.lock((cacheDir() + "one").c_str(), nullptr);  // kept at exit whatever the limits
    cache.lock((cacheDir() + "two").c_str(), nullptr);
  }
  // Damage is passed over without telling the user.
  EXPECT_TRUE(boxes.empty());
}

TEST(FileCacheIndexDecoder, AnnouncedCountAndWholeRecords) {
  FileCacheIndex index;
  // No bytes at all is a valid, complete index with no records.
  EXPECT_TRUE(decodeFileCacheIndex(nullptr, 0, index));
  EXPECT_TRUE(index.complete);
  Bytes longName(5000, 'a');
  Bytes bytes = IndexBytes(1, 0).bytes;
  bytes.insert(bytes.end(), longName.begin(), longName.end());
  bytes.push_back(0);
  // The return value alone does not reveal damage: decoding succeeds, and the complete flag tells
  // that a record was lost.
  EXPECT_TRUE(decodeFileCacheIndex(bytes.data(), bytes.size(), index));
  EXPECT_FALSE(index.complete) << "a name longer than a path is damage";
  EXPECT_TRUE(index.records.empty());

  // The two counter bytes differ, so swapped bytes would show. The first id has its top bit set,
  // so a sign carried over while the bytes are joined would show as well.
  bytes = IndexBytes(2, 0x0102).record("p", "n", 0xA1B2C3D4, 0x10).record("q", "", 2, 3).bytes;
  bytes.push_back(0xEE);  // whatever follows the announced records is not read
  ASSERT_TRUE(decodeFileCacheIndex(bytes.data(), bytes.size(), index));
  EXPECT_TRUE(index.complete);
  EXPECT_EQ(index.nameCounter, 0x0102);
  ASSERT_EQ(index.records.size(), 2u);
  EXPECT_EQ(std::string(index.records[0].localPath), "p");
  EXPECT_EQ(index.records[0].itemId, 0xA1B2C3D4u);
  EXPECT_EQ(std::string(index.records[1].sourceName), "");
  EXPECT_EQ(index.records[1].size, 3u);
}

TEST_F(FileCacheTest, CacheNamesForTakenAndUnsafeNames) {
  CFileCache cache;
  std::string first = addCopy(cache, "report.doc", 1, 10);
  EXPECT_EQ(first, cacheDir() + "report.doc");
  // Without the lock the next request for this name would evict the copy and hand out the same
  // path again.
  cache.lock(first.c_str(), nullptr);
  std::string second = addCopy(cache, "report.doc", 2, 10);
  // The number goes in front of the extension, so the file keeps its type.
  EXPECT_EQ(second, cacheDir() + "report1.doc");
  cache.lock(second.c_str(), nullptr);
  EXPECT_EQ(std::string(cache.makeUniqueName("report.doc")), cacheDir() + "report2.doc");

  // A stray file of that name counts as taken; the base is cut to fit.
  writeFile(cacheDir() + "longfilename.html", {1});
  // The base is cut to "longfi" to make place for the number, while the longer extension stays
  // whole.
  EXPECT_EQ(std::string(cache.makeUniqueName("longfilename.html")), cacheDir() + "longfi1.html");
  writeFile(cacheDir() + "README", {1});
  EXPECT_EQ(std::string(cache.makeUniqueName("README")), cacheDir() + "README1");

  // An unlocked copy of that name makes way for the new download.
  std::string old = addCopy(cache, "notes.txt", 3, 50);
  const long long freeBefore = cache.freeSpace();
  // Asking for a name is not a mere query: it deletes the unlocked copy's file, removes its entry
  // and gives its 50 bytes back.
  EXPECT_EQ(std::string(cache.makeUniqueName("notes.txt")), old);
  EXPECT_FALSE(exists(old));
  EXPECT_EQ(std::string(cache.getPathById(3)), "");
  EXPECT_EQ(cache.freeSpace(), freeBefore + 50);

  // A copy still arriving keeps its name, and is not evicted either.
  std::string arriving(cache.makeUniqueName("new.bin"));
  writeFile(arriving, Bytes(10, 1));
  // Deliberately not marked complete, unlike the copies made by addCopy.
  ASSERT_TRUE(cache.add(arriving.c_str(), "new.bin", 4, 10));
  EXPECT_EQ(std::string(cache.makeUniqueName("new.bin")), cacheDir() + "new1.bin");
  cache.removeUnlocked();
  EXPECT_TRUE(exists(arriving));
  // Room for the whole limit needs an empty cache, and the arriving copy and the two locked
  // reports cannot go.
  EXPECT_FALSE(cache.makeRoom(cache.limit()));
  EXPECT_TRUE(exists(arriving));

  // The folder's own files keep their names, even before they exist.
  for (const char* own : {"ZQCACHE.TOC", "ZQCACHE.TOC.new", "1a2b.zq", "1a2b.zq.new"})
    EXPECT_EQ(std::string(cache.makeUniqueName(own)), cacheDir() + own + "_");

  // Names from the server stay one file in the cache folder.
  for (const char* hostile : {"../../etc/passwd", "/etc/passwd", "..", ".", "", "a/b\\c"}) {
    std::string path(cache.makeUniqueName(hostile));
    SCOPED_TRACE(hostile);
    // The result must begin with the cache folder, and the rest must be a single plain name. With
    // no slash in it and neither "." nor ".." as the whole, it cannot lead out of the folder.
    ASSERT_EQ(path.compare(0, cacheDir().size(), cacheDir()), 0);
    std::string name = path.substr(cacheDir().size());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_NE(name, "..");
    EXPECT_NE(name, ".");
    EXPECT_FALSE(name.empty());
  }
}

TEST_F(FileCacheTest, EvictionTakesTheLeastRecentlyUsedUnlockedCopies) {
  setIni("FileCacheSize", "1M");
  std::string a, b, c, d;
  {
    CFileCache cache;
    a = addCopy(cache, "a", 1, 300000);
    b = addCopy(cache, "b", 2, 300000);
    c = addCopy(cache, "c", 3, 300000);
  }
  fakeNow = 2000;
  CFileCache cache;  // every entry now carries the load time: index order decides
  cache.lock(a.c_str(), nullptr);
  fakeNow = 2001;
  // Refused before anything is evicted, since emptying the whole cache would not be enough.
  EXPECT_FALSE(cache.makeRoom(1000001)) << "more than the limit";
  EXPECT_EQ(cache.entryCount(), 3);

  // a is the oldest but locked: passed over and stamped; b goes.
  EXPECT_TRUE(cache.makeRoom(300000));
  EXPECT_TRUE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_TRUE(exists(c));
  EXPECT_EQ(cache.freeSpace(), 400000);

  // Touching c makes it newer than a's stamp; the clock stands still from
  // here, and a locked copy met first cannot keep the loop going.
  fakeNow = 2002;
  cache.touchById(3);
  // Entered at the same time as c was touched, leaving 300,000 free. When 500,000 is asked for, a
  // is passed over again, and c goes before d because it stands earlier in the table.
  d = addCopy(cache, "d", 4, 100000);
  EXPECT_TRUE(cache.makeRoom(500000));
  EXPECT_FALSE(exists(c));
  EXPECT_TRUE(exists(d));
  cache.lock(d.c_str(), nullptr);
  EXPECT_FALSE(cache.makeRoom(900000)) << "only locked copies left";
  EXPECT_EQ(cache.entryCount(), 2);
  // a (locked) comes first in the table and, once stamped, ties with d.
  cache.unlock(d.c_str());
  // 600,000 is free, and d's 100,000 brings it to exactly the 700,000 asked for; an exact fit is
  // enough.
  EXPECT_TRUE(cache.makeRoom(700000));
  EXPECT_FALSE(exists(d));
  EXPECT_TRUE(exists(a));
}

TEST_F(FileCacheTest, ARaisedLimitHoldsTheFileAndIsTakenBackAtExit) {
  setIni("FileCachePersistentSize", "2M");
  std::string big;
  {
    CFileCache cache;
    std::string locked = addCopy(cache, "locked", 1, 600000);
    cache.lock(locked.c_str(), nullptr);
    addCopy(cache, "old", 2, 300000);
    // What the fetch does for a file too big for what can be freed.
    cache.removeUnlocked();
    cache.raiseLimit(1500000);
    EXPECT_EQ(cache.limit(), 2000000u);
    // Only the locked copy still counts, as removeUnlocked has dropped "old" and its 300,000
    // bytes.
    EXPECT_EQ(cache.freeSpace(), 2000000 - 600000);
    big = addCopy(cache, "big", 3, 1500000);
    // Entering a file does not enforce the limit, so free space can be negative, here -100,000. It
    // must stay a signed value.
    EXPECT_EQ(cache.freeSpace(), 2000000 - 2100000) << "over the limit while the lock holds";
  }
  // At exit the limit went back to 1M: the unlocked big copy went.
  EXPECT_FALSE(exists(big));
  CFileCache next;
  // The lock itself ended with the first cache, but it kept the copy and its entry through the
  // clean-up at exit.
  EXPECT_EQ(next.entryCount(), 1);
  EXPECT_EQ(std::string(next.getPathById(1)), cacheDir() + "locked");
}

TEST_F(FileCacheTest, APersistentLimitOfZeroEmptiesTheCacheButLockedCopies) {
  setIni("FileCachePersistentSize", "0");
  { CFileCache warmUp; }
  writeFile(cacheDir() + "ZQCACHE.TOC", IndexBytes(0, 42).bytes);
  std::string kept, gone;
  {
    CFileCache cache;
    EXPECT_EQ(cache.nameCounter(), 42);
    kept = addCopy(cache, "kept", 1, 10);
    gone = addCopy(cache, "gone", 2, 10);
    cache.lock(kept.c_str(), nullptr);
  }
  EXPECT_TRUE(exists(kept));
  EXPECT_FALSE(exists(gone));
  // The copy that was locked stays in the index, and the counter is written as 0 although 42 was
  // loaded.
  EXPECT_EQ(readFile(cacheDir() + "ZQCACHE.TOC"), IndexBytes(1, 0).record(kept, "kept", 1, 10).bytes);
}

TEST_F(FileCacheTest, LocksAndWatchesOfLaunchedPrograms) {
  // Static because the callback below is a plain function and cannot capture a local. It is
  // cleared at the start in case the test is repeated in the same process.
  static std::vector<std::pair<DWORD, std::string>> launches;
  launches.clear();
  setPendingLaunchDoneProc([](DWORD key, LPCSTR path) { launches.emplace_back(key, path); });
  CFileCache cache;
  std::string a = addCopy(cache, "a", 1, 10);
  std::string b = addCopy(cache, "b", 2, 10);
  std::string c = addCopy(cache, "c", 3, 10);
  // Made-up handle values; no program is started, and the test reports each end itself by calling
  // onTransferDone.
  HANDLE p1 = reinterpret_cast<HANDLE>(0x101), p2 = reinterpret_cast<HANDLE>(0x102),
         p3 = reinterpret_cast<HANDLE>(0x103);

  EXPECT_FALSE(cache.unlock("/no/such/copy"));
  // Locked twice under one handle: the count becomes 2, but the end of that program releases just
  // one lock and removes the watch.
  cache.lock(c.c_str(), p2);
  cache.lock(c.c_str(), p2);
  cache.addPending(a.c_str(), 77, p1);
  cache.addPending(b.c_str(), 78, p3);

  cache.onTransferDone(p3);  // a pending launch: handed on, the entry untouched
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], std::make_pair(DWORD(78), b));
  // The launch waiting on p1 is still there.
  EXPECT_EQ(cache.pendingCount(), 1);

  fakeNow = 5000;
  cache.onTransferDone(p2);  // the watched entry, wherever it stands
  EXPECT_EQ(cache.lockCount(c.c_str()), 1);
  cache.onTransferDone(p2);  // its watch is gone: nothing more
  EXPECT_EQ(cache.lockCount(c.c_str()), 1);
  cache.onTransferDone(reinterpret_cast<HANDLE>(0x999));
  EXPECT_EQ(launches.size(), 1u);

  EXPECT_TRUE(cache.unlock(c.c_str()));
  // The count is already 0 here. True means the copy has an entry, not that a lock was released.
  EXPECT_TRUE(cache.unlock(c.c_str()));
  EXPECT_EQ(cache.lockCount(c.c_str()), 0) << "never below 0";
}

// c stands behind the removed entry and has its own state, lock and watched handle. All of these
// must still belong to c once b is gone, or the end of the program would release the wrong copy or
// none.
TEST_F(FileCacheTest, RemovingFromTheMiddleKeepsLaterEntriesWhole) {
  CFileCache cache;
  std::string a = addCopy(cache, "a", 1, 10);
  std::string b = addCopy(cache, "b", 2, 20);
  std::string c = addCopy(cache, "c", 3, 30);
  cache.setStateByPath(c.c_str(), CFileCache::kInTransfer);
  cache.lock(c.c_str(), reinterpret_cast<HANDLE>(0x55));
  cache.lock(b.c_str(), nullptr);
  cache.removeByPath(b.c_str());  // locked or not
  EXPECT_FALSE(exists(b));
  EXPECT_EQ(cache.getStateByPath(b.c_str()), CFileCache::kNoEntry);
  EXPECT_EQ(cache.getStateByPath(c.c_str()), CFileCache::kInTransfer);
  EXPECT_EQ(cache.lockCount(c.c_str()), 1);
  EXPECT_EQ(std::string(cache.getPathById(3)), c);
  cache.onTransferDone(reinterpret_cast<HANDLE>(0x55));
  EXPECT_EQ(cache.lockCount(c.c_str()), 0);
  // 10 for a and 30 for c are still in use.
  EXPECT_EQ(cache.freeSpace(), 1000000 - 40);

  unlink(a.c_str());
  // Looking up an id also checks the disk and drops an entry without a file, so a search can
  // change the table.
  EXPECT_FALSE(cache.findById(1)) << "its file vanished";
  EXPECT_EQ(cache.entryCount(), 1);
  EXPECT_TRUE(cache.findById(3));
}

TEST_F(FileCacheTest, AnIndexThatCannotBeWrittenStaysAsItWas) {
  std::string a;
  {
    CFileCache cache;
    a = addCopy(cache, "a", 1, 10);
  }
  const Bytes before = readFile(cacheDir() + "ZQCACHE.TOC");
  mkdir((cacheDir() + "ZQCACHE.TOC.new").c_str(), 0777);  // in the way of the new index
  {
    CFileCache cache;
    boxes.clear();
    // The file b was never written: add takes the caller's word for it. It also returns TRUE
    // although saving the index fails, and the failure shows up as a message box.
    EXPECT_TRUE(cache.add((cacheDir() + "b").c_str(), "b", 2, 10));
    EXPECT_EQ(cache.entryCount(), 2) << "the entry stays for this run";
    EXPECT_EQ(boxes.size(), 1u);
  }
  // Neither the save in add nor the exit touched the old index, so the next run still finds a.
  EXPECT_EQ(readFile(cacheDir() + "ZQCACHE.TOC"), before);
  rmdir((cacheDir() + "ZQCACHE.TOC.new").c_str());
}

}  // namespace

namespace {

TEST_F(FileCacheTest, TheApplicationStepsMakeCheckEnterAndDeleteTheCache) {
  // enterFilesDirectory changes the current folder of the whole process, so the old one is
  // remembered here and restored before later tests run.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_FALSE(checkFileCacheDirectories()) << "no cache yet";
  ASSERT_TRUE(createFileCache());
  CFileCache* made = fileCache;
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(createFileCache());
  EXPECT_EQ(fileCache, made) << "one cache per program";
  EXPECT_TRUE(checkFileCacheDirectories());
  enterFilesDirectory();
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // getcwd gives no closing slash, while the cache's folder string has one.
  EXPECT_EQ(std::string(now) + "/", std::string(made->filesDirectory()));
  ASSERT_EQ(chdir(before), 0);
  std::string copy = addCopy(*made, "launched", 1, 10);
  made->lock(copy.c_str(), reinterpret_cast<HANDLE>(0x77));
  // Goes through the global cache to the entry watching this handle and releases its lock.
  fileCacheProcessEnded(reinterpret_cast<HANDLE>(0x77));
  EXPECT_EQ(made->lockCount(copy.c_str()), 0);
  // Deleting the cache saves the index and clears the global pointer, so made must not be used
  // after this.
  deleteFileCache();
  EXPECT_EQ(fileCache, nullptr);
  EXPECT_EQ(readFile(cacheDir() + "ZQCACHE.TOC"), IndexBytes(1, 0).record(copy, "launched", 1, 10).bytes);
}

}  // namespace
