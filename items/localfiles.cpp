/*
 * Shortens names for display, cuts a path to its last part and decides whether a file's beginning
 * reads as text. isTextFile gathers the bytes and leaves the verdict to isTextBytes.
 */
#include "items/localfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/base/fsname.h"
#include "platform/res/stringtable.h"
#include "shell/messagebox.h"

namespace {

const size_t kTextProbeBytes = 30000;
const ResString kStrings[] = {{kUnableToOpenMsg, "Unable to open specified file."}};
std::once_flag stringsAdded;

}  // namespace

CString abbreviateMiddle(const CString& text, int max) {
  if (text.GetLength() < max || max < 4) return text;
  // With max 40 the tail gets 18 characters and the head 19, which with the dots make 40; an odd
  // remainder favours the head.
  const int tail = (max - 3) / 2;
  const int head = max - 3 - tail;
  return text.Left(head) + "..." + text.Right(tail);
}

CString fileNameOfPath(const CString& path) {
  const int slash = path.ReverseFind('/');
  return slash < 0 ? path : path.Mid(slash + 1);
}

BOOL isTextBytes(const unsigned char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = data[i];
    const bool text = (c >= 0x20 && c <= 0x7E) || (c >= 0x09 && c <= 0x0D) || c == 0x1A || (c >= 0xB3 && c <= 0xDF);
    if (!text) return FALSE;
  }
  return TRUE;
}

BOOL isTextFile(LPCSTR path) {
  const int fd = path ? fsOpen(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
  if (fd < 0) {
    std::call_once(stringsAdded, [] { platformAddStrings(kStrings); });
    showMessageById(int(kUnableToOpenMsg), int(kProductNameId), nullptr);
    return FALSE;
  }
  std::vector<unsigned char> bytes(kTextProbeBytes);
  size_t have = 0;
  // One read may return less than asked, so reading goes on until the probe is full, the file ends
  // or an error stops it; an empty file counts as text.
  while (have < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += size_t(n);
  }
  close(fd);
  return isTextBytes(bytes.data(), have);
}
