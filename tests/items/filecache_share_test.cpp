// Copies of the program share one cache folder: the index keeps every
// copy's entries, a file one copy uses is never evicted by another, and
// the folder and its files are the user's alone. The second program is
// this test binary run again, its one test driven by a folder of signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "items/filecache.h"
#include "items/macbinary.h"
#include "platform/base/profile.h"
#include "shell/messagebox.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;
const char kChildHome[] = "TM_CACHE_SHARE_HOME";

int answerOk(const MessageBoxRequest&, void*) { return IDOK; }

bool waitFor(const std::string& path, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (tmtest::exists(path)) return true;
    usleep(20000);
  }
  return false;
}

void signal(const std::string& path) { tmtest::writeFile(path, {'1'}); }

std::string addCopy(CFileCache& cache, const char* name, DWORD id, DWORD size) {
  const std::string path(cache.makeUniqueName(name));
  tmtest::writeFile(path, Bytes(size, 'x'));
  EXPECT_TRUE(cache.add(path.c_str(), name, id, size));
  cache.setStateByPath(path.c_str(), CFileCache::kComplete);
  return path;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(FileCacheShare, TheFolderAndTheDownloadsAreTheUsersAlone) {
  setMessageBoxHandler(answerOk, nullptr);
  tmtest::TempHome home;
  {
    CFileCache cache;
    EXPECT_EQ(modeOf(home.file("cache")), 0700u);
  }
  const std::string copy = home.file("cache/report.doc");
  CMacBinaryFile file;
  CFileException error;
  ASSERT_TRUE(file.openForDownload(copy.c_str(), TRUE, &error));
  file.Close();
  EXPECT_EQ(modeOf(copy), 0600u);
  // A name that is taken, or a link put in the way, is never written through.
  EXPECT_FALSE(file.openForDownload(copy.c_str(), TRUE, &error));
  tmtest::writeFile(home.file("elsewhere"), {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(home.file("elsewhere").c_str(), home.file("cache/link").c_str()), 0);
  EXPECT_FALSE(file.openForDownload(home.file("cache/link").c_str(), TRUE, &error));
  EXPECT_FALSE(file.openForDownload(home.file("cache/link").c_str(), FALSE, &error));
  EXPECT_EQ(tmtest::readFile(home.file("elsewhere")), (Bytes{'k', 'e', 'e', 'p'}));
  setMessageBoxHandler(nullptr, nullptr);
}

// The second program: enters a copy and uses it, waits, enters another and
// stops using the first.
TEST(FileCacheShareChild, Run) {
  const char* shared = getenv(kChildHome);
  if (!shared) GTEST_SKIP() << "run by FileCacheShare.TwoProgramsShareOneCache";
  const std::string home = shared;
  setenv("TESMARIN_HOME", shared, 1);
  platformForgetProfiles();
  setMessageBoxHandler(answerOk, nullptr);
  {
    CFileCache cache;
    const std::string used = addCopy(cache, "child.txt", 77, 1000);
    cache.lock(used.c_str(), nullptr);
    signal(home + "/child-ready");
    ASSERT_TRUE(waitFor(home + "/go"));
    addCopy(cache, "child2.txt", 78, 500);
    ASSERT_TRUE(cache.saveIndex());
    signal(home + "/child-saved");
    ASSERT_TRUE(waitFor(home + "/end"));
    cache.unlock(used.c_str());
  }
  setMessageBoxHandler(nullptr, nullptr);
}

TEST(FileCacheShare, TwoProgramsShareOneCache) {
  setMessageBoxHandler(answerOk, nullptr);
  tmtest::TempHome home;
  const std::string cacheDir = home.file("cache/");
  { CFileCache make; }
  setenv(kChildHome, home.path().c_str(), 1);
  std::string self(4096, '\0');
  self.resize(size_t(readlink("/proc/self/exe", self.data(), self.size())));
  std::string filter = "--gtest_filter=FileCacheShareChild.Run";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
  unsetenv(kChildHome);
  ASSERT_TRUE(waitFor(home.file("child-ready")));
  {
    CFileCache cache;
    ASSERT_TRUE(cache.findById(77)) << "the other program's copy is in the index";
    const std::string theirs(cache.getPathById(77));
    const std::string mine = addCopy(cache, "mine.txt", 88, 2000);
    // Room for everything: only what nobody uses can go.
    EXPECT_FALSE(cache.makeRoom(cache.limit()));
    EXPECT_TRUE(tmtest::exists(theirs)) << "a file the other program uses stays";
    EXPECT_FALSE(tmtest::exists(mine));
    addCopy(cache, "mine2.txt", 89, 100);
    signal(home.file("go"));
    ASSERT_TRUE(waitFor(home.file("child-saved")));
    ASSERT_TRUE(cache.saveIndex());
    signal(home.file("end"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileCacheIndex index;
  const Bytes bytes = tmtest::readFile(cacheDir + CFileCache::kIndexName);
  ASSERT_TRUE(decodeFileCacheIndex(bytes.data(), bytes.size(), index));
  std::vector<DWORD> ids;
  for (const FileCacheIndexRecord& r : index.records) ids.push_back(r.itemId);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<DWORD>{77, 78, 89})) << "each program's entries survive the other's writes";

  // Unused now: another program may evict it.
  CFileCache cache;
  EXPECT_TRUE(cache.makeRoom(cache.limit()));
  EXPECT_EQ(cache.entryCount(), 0);
  setMessageBoxHandler(nullptr, nullptr);
}

}  // namespace
