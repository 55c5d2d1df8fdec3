// A read-list file of any bytes: loading by key, reading every record and
// saving a record into it. Nothing may crash, hang or leak, and a save that
// rewrites the file keeps every record it read, byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "items/readlist.h"
#include "shell/messagebox.h"

namespace {

int answerBox(const MessageBoxRequest&, void*) { return IDOK; }

// A folder of its own for each input, removed again afterwards.
struct Folder {
  std::string path;
  Folder() {
    char templ[] = "/tmp/readlist-fuzz-XXXXXX";
    if (!mkdtemp(templ)) abort();
    path = templ;
  }
  ~Folder() {
    unlink((path + "/1.zq").c_str());
    unlink((path + "/1.zq.new").c_str());
    rmdir(path.c_str());
  }
};

bool sameBytes(const CFlat& a, const CFlat& b) {
  return a.getSize() == b.getSize() && memcmp(a.getBuffer(), b.getBuffer(), a.getSize()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setMessageBoxHandler(answerBox, nullptr);
  Folder folder;
  const std::string path = folder.path + "/1.zq";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  CReadList list;
  list.setDirectory(folder.path.c_str());
  list.setFileKey(1);
  for (DWORD key : {0u, 1u, 7u, 0xFFFFFFFFu}) {
    list.load(key);
    if (!list.isValid() && list.rowCount() != 0) __builtin_trap();  // a stale set stayed behind
  }

  CReadRecordList before;
  const BOOL writable = list.readOtherRecords(before);
  list.reset();
  list.setDirectory(folder.path.c_str());
  list.setFileKey(1);
  list.setCell(0, 3, 0);
  list.setVersion(5);
  if (list.save(7) != writable) __builtin_trap();
  if (writable) {
    CReadRecordList after;
    if (!list.readOtherRecords(after)) __builtin_trap();
    for (int i = 0; i < before.getCount(); ++i) {
      CReadRecord* old = before.getAt(i);
      if (old->key == 7) continue;
      CReadRecord* kept = after.find(old->key);
      if (!kept || kept->version != old->version || !sameBytes(kept->data, old->data)) __builtin_trap();
    }
    if (!list.load(7) || list.version() != 5 || list.getCell(0, 3) != 0) __builtin_trap();
  }
  return 0;
}
