// The file cache's index of any bytes: decoded alone, then read by a cache
// over a folder of its own, which writes its index again at the end. Nothing
// may crash, hang or leak; the cache holds no more entries than whole
// records, every entry it holds lies in its folder, and the index it writes
// reads back whole with as many records as it says. In the copy the cache
// reads, every byte 0x01 stands for the cache folder, so that inputs can
// name files in it.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "items/filecache.h"
#include "shell/messagebox.h"

namespace {

int answerBox(const MessageBoxRequest&, void*) { return IDOK; }

void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// The run's home folder, removed when the run ends.
struct Home {
  std::string path;
  Home() {
    char templ[] = "/tmp/filecache-fuzz-XXXXXX";
    if (!mkdtemp(templ)) abort();
    path = templ;
  }
  ~Home() { removeTree(path); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setMessageBoxHandler(answerBox, nullptr);
  FileCacheIndex raw;
  decodeFileCacheIndex(data, size, raw);
  if (raw.records.size() > raw.count) __builtin_trap();

  // One home for the run, a fresh cache folder per input with a few files
  // the index might name.
  static const Home home;
  setenv("TESMARIN_HOME", home.path.c_str(), 1);
  const std::string cache = home.path + "/cache/";
  removeTree(cache);
  if (mkdir(cache.c_str(), 0777) != 0) abort();
  for (const char* name : {"a", "b", "ZQCACHE.TOC.x"}) fclose(fopen((cache + name).c_str(), "wb"));
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 1)
      bytes += cache;
    else
      bytes += char(data[i]);
  }
  FILE* f = fopen((cache + "ZQCACHE.TOC").c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  FileCacheIndex index;
  decodeFileCacheIndex(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), index);
  {
    CFileCache cacheObject;
    if (size_t(cacheObject.entryCount()) > index.records.size()) __builtin_trap();
    for (const FileCacheIndexRecord& r : index.records) {
      CString path = cacheObject.getPathById(r.itemId);
      if (!path.IsEmpty() && (path.Left(int(cache.size())) != cache.c_str() || path.Find('/', int(cache.size())) >= 0))
        __builtin_trap();
    }
  }
  std::ifstream in(cache + "ZQCACHE.TOC", std::ios::binary);
  std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  FileCacheIndex again;
  if (!decodeFileCacheIndex(written.data(), written.size(), again) || !again.complete ||
      again.records.size() != again.count)
    __builtin_trap();
  return 0;
}
