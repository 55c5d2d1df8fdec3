#include "internet/localfile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "internet/internetconfig.h"
#include "internet/loadrequest.h"
#include "internet/tempfiles.h"
#include "internet/url.h"
#include "platform/base/fsname.h"
#include "platform/mfc/dialog.h"
#include "shell/mainwnd.h"

extern char** environ;

namespace {
DocumentViewerOpen documentViewer = nullptr;
}

void setDocumentViewerOpen(DocumentViewerOpen open) { documentViewer = open; }

void openFileWithViewer(const char* path, const char* name, const char* contentType) {
  if (launchViewerFor(path, name, contentType)) return;
  if (documentViewer && documentViewer(path, name)) return;
  std::string onDisk = fsPath(path);
  char* argv[] = {const_cast<char*>("xdg-open"), onDisk.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
    AfxMessageBox("Error launching application: file not found");
}

// --- local files ----------------------------------------------------------------------------

void LocalFileHandler::load(LoadRequest* req, const Link& link, LoadOwner* owner) {
  ProtocolHandler::load(req, link, owner);
  open(link, owner, urlHostAndPath(link));
}

void LocalFileHandler::open(const Link& link, LoadOwner* owner, const char* path) {
  // A FIFO must not block the open, and only a regular file is read: a
  // device or a directory would never end or means nothing here.
  int fd = fsOpen(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    request->fail(1);
    return;
  }
  sink = createImageSink(link, FALSE);
  if (!sink) {
    ::close(fd);
    request->fail(0);
    return;
  }
  sink->setOwner(owner);
  std::vector<BYTE> buffer(16384);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!sink->write(buffer.data(), (UINT)n)) break;
    request->completed(FALSE, sink->resultResource(), TRUE);
  }
  ::close(fd);
  sink->end();
  DataSink* resource = sink->resultResource();
  ContentSink* s = sink;
  sink = nullptr;
  delete s;
  request->completed(TRUE, resource, TRUE);
}

// --- file sink ------------------------------------------------------------------------------

FileSink::FileSink(const Link& url, const char* type) : contentType(type ? type : "") {
  fileName = urlFileName(url);
  if (tempFiles) fd = tempFiles->createTempFile(url.text, 1, &tempPath);
  fileOk = fd >= 0;
  if (!fileOk) AfxMessageBox("Error: Couldn't create file " + tempPath);
}

FileSink::~FileSink() {
  if (fd >= 0) ::close(fd);
}

BOOL FileSink::write(const BYTE* bytes, UINT count) {
  if (!fileOk) return FALSE;
  // Written until the disk refuses: a file that fits is kept whole.
  bool full = false;
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      full = n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT);
      fileOk = FALSE;
      break;
    }
    bytes += n;
    count -= (UINT)n;
  }
  if (full) {
    // A body the disk cannot hold: nothing of it is kept, and the user
    // learns why.
    fileOk = FALSE;
    ::close(fd);
    fd = -1;
    fsUnlink(tempPath);
    // Posted: a box's loop here would let the loader end this sink under it.
    postMessageText(0, noRoomText(fileName));
    return FALSE;
  }
  return TRUE;
}

void FileSink::end() {
  if (!fileOk) return;
  bool closed = ::close(fd) == 0;
  fd = -1;
  if (!closed) return;  // what was written may not all be there
  openFileWithViewer(tempPath, fileName, contentType.IsEmpty() ? nullptr : static_cast<const char*>(contentType));
}
