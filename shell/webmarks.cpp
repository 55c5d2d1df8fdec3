/*
 * Keeps the marked web pages in a list that mirrors numbered keys in a profile file. Adding and
 * removing follow one path: take the file lock, read the list afresh, then change both the list
 * and the keys concerned. Index and key number must stay equal, since the writes use one as the
 * other.
 */
#include "shell/webmarks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/base/profile.h"

namespace {

const char kFile[] = "zqweb.ini";
const char kSection[] = "marks";

CStringArray marks;
bool loaded = false;
WebMarkListener listener = nullptr;

// A value read whole, however long.
CString readKey(int n) {
  char key[16];
  snprintf(key, sizeof key, "%d", n);
  std::vector<char> buffer(512);
  for (;;) {
    DWORD got = GetPrivateProfileStringA(kSection, key, "", buffer.data(), DWORD(buffer.size()), kFile);
    // A cut value comes back as buffer size minus one, so 511 characters in a 512-byte buffer may
    // be incomplete and are read again with 1024.
    if (got + 1 < buffer.size()) return CString(buffer.data(), int(got));
    buffer.resize(buffer.size() * 2);
  }
}

// A null value deletes the key.
void writeKey(int n, LPCSTR value) {
  char key[16];
  snprintf(key, sizeof key, "%d", n);
  WritePrivateProfileStringA(kSection, key, value, kFile);
}

// The marks as the file holds them now: up to the first absent or empty key.
void readFile() {
  marks.RemoveAll();
  for (int n = 0;; ++n) {
    CString value = readKey(n);
    if (value.IsEmpty()) break;
    marks.Add(value);
  }
  loaded = true;
}

// Held across a read of the file and the writes that follow it.
class FileLock {
 public:
  FileLock() {
    fd_ = fsOpen(platformHomePath(std::string(kFile) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Waits until any other holder lets go; closing the descriptor in the destructor releases the
    // lock.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

// True for a letter followed by letters, digits, "+", "-" or "." up to a colon: "http:" passes, "
// today" and "news" do not.
bool isSchemeStart(const char* p) {
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
  for (++p; *p; ++p) {
    if (*p == ':') return true;
    bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
              *p == '-' || *p == '.';
    if (!ok) return false;
  }
  return false;
}

}  // namespace

const CStringArray& webMarks() { return marks; }

void loadWebMarks() {
  if (loaded) return;
  readFile();
}

void addWebMark(LPCSTR title, LPCSTR url) {
  CString text;
  char time[24];
  snprintf(time, sizeof time, "%lld", (long long)CTime::GetCurrentTime().GetTime());
  const char* comma = title ? strchr(title, ',') : nullptr;
  text = CString(time) + "," + CString(title ? title : "", comma ? int(comma - title) : (title ? int(strlen(title)) : 0)) +
         "," + (url ? url : "");
  // Taken before the read, so the next free key is still free when it is written.
  FileLock lock;
  readFile();
  marks.Add(text);
  writeKey(int(marks.GetSize()) - 1, text);
  // The lock is still held here: a listener that adds or removes a mark would wait for it forever.
  if (listener) listener(text);
}

void removeWebMark(LPCSTR url) {
  if (!url) return;
  FileLock lock;
  readFile();
  int last = int(marks.GetSize()) - 1;
  for (int i = 0; i <= last; ++i) {
    CString markUrl;
    if (!splitWebMark(marks[i], nullptr, nullptr, &markUrl) || strcmp(markUrl, url) != 0) continue;
    if (i != last) {
      // Filling the gap from the end keeps the keys contiguous, as readFile stops at the first
      // missing one. Removing mark 1 of 0 to 3 copies mark 3 to key 1, then deletes key 3.
      writeKey(i, marks[last]);
      marks[i] = marks[last];
    }
    writeKey(last, nullptr);
    marks.RemoveAt(last);
    return;
  }
}

BOOL splitWebMark(LPCSTR text, CTime* time, CString* title, CString* url) {
  if (!text) return FALSE;
  const char* first = strchr(text, ',');
  if (!first) return FALSE;
  const char* second = strchr(first + 1, ',');
  if (!second) return FALSE;
  const char* urlComma = second;
  // In "1000,News, today,http:a,b" the third comma is the first with a scheme after it, giving the
  // title "News, today" and the URL "http:a,b".
  for (const char* c = second; c; c = strchr(c + 1, ','))
    if (isSchemeStart(c + 1)) {
      urlComma = c;
      break;
    }
  if (time) *time = CTime(time_t(strtoll(text, nullptr, 10)));
  if (title) *title = CString(first + 1, int(urlComma - first - 1));
  if (url) *url = CString(urlComma + 1);
  return TRUE;
}

void setWebMarkListener(WebMarkListener l) { listener = l; }

// Clearing the flag lets the next loadWebMarks read the file again; the listener stays set.
void resetWebMarks() {
  marks.RemoveAll();
  loaded = false;
}
