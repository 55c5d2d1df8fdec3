/*
 * Turns a finished download that holds a MacBinary stream into its plain data fork, and reads and
 * builds the headers of such streams. openForDownload prepares the file; once it is complete,
 * finishDownload calls unwrapInPlace, which reads the first 128 bytes and lets isMacBinaryStream
 * compare header and file size before anything is changed. Numbers are stored high byte first.
 * Failures leave as file-exception causes, translated from errno.
 */
#include "items/macbinary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/fsname.h"
#include "items/item.h"
#include "shell/pathutil.h"

namespace {

DWORD get32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | DWORD(p[3]); }
WORD get16(const BYTE* p) { return WORD(p[0] << 8 | p[1]); }
void put32(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 24);
  p[1] = BYTE(v >> 16);
  p[2] = BYTE(v >> 8);
  p[3] = BYTE(v);
}
void put16(BYTE* p, WORD v) {
  p[0] = BYTE(v >> 8);
  p[1] = BYTE(v);
}
// Rounds up to a multiple of 128: 0 stays 0, 1 gives 128, 200 gives 256. The sum is 64 bits wide,
// since a length near the top of a DWORD would wrap.
unsigned long long padded(DWORD n) { return (static_cast<unsigned long long>(n) + 127) / 128 * 128; }

// The data fork is moved in blocks of this size, so a file of any size
// needs no more memory than one block.
const size_t kMoveBlock = 64 * 1024;

bool readAll(int fd, BYTE* buffer, size_t count, off_t at) {
  while (count > 0) {
    const ssize_t n = pread(fd, buffer, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The end of the file sets no errno, so one is chosen here; callers read errno after a
      // false.
      if (n == 0) errno = EIO;
      return false;
    }
    buffer += n;
    count -= size_t(n);
    at += n;
  }
  return true;
}

bool writeAll(int fd, const BYTE* buffer, size_t count, off_t at) {
  while (count > 0) {
    const ssize_t n = pwrite(fd, buffer, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    buffer += n;
    count -= size_t(n);
    at += n;
  }
  return true;
}

}  // namespace

// Each byte enters at the top of the register and is shifted out bit by bit; a set top bit folds
// the polynomial in. No bytes give 0.
WORD macBinaryCrc(const BYTE* data, size_t count) {
  WORD crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= WORD(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? WORD((crc << 1) ^ 0x1021) : WORD(crc << 1);
  }
  return crc;
}

MacBinaryHeader parseMacBinaryHeader(const BYTE* d, size_t count) {
  MacBinaryHeader h;
  if (!d || count < kMacBinaryHeaderSize) return h;
  h.oldVersion = d[0];
  h.nameLength = d[1];
  // Copies all 63 name bytes whatever nameLength says; the 64th stays zero and ends the string.
  memcpy(h.name, d + 2, 63);
  h.fileType = get32(d + 65);
  h.creator = get32(d + 69);
  h.finderFlagsHigh = d[73];
  h.zero74 = d[74];
  h.verticalPos = get16(d + 75);
  h.horizontalPos = get16(d + 77);
  h.windowId = get16(d + 79);
  h.protectedFlag = d[81];
  h.zero82 = d[82];
  h.dataLength = get32(d + 83);
  h.resourceLength = get32(d + 87);
  h.created = get32(d + 91);
  h.modified = get32(d + 95);
  h.commentLength = get16(d + 99);
  h.finderFlagsLow = d[101];
  h.totalLength = get32(d + 116);
  h.secondaryLength = get16(d + 120);
  h.writerVersion = d[122];
  h.readerVersion = d[123];
  h.crc = get16(d + 124);
  h.valid = macBinaryCrc(d, 124) == h.crc && h.nameLength != 0 && (h.dataLength != 0 || h.resourceLength != 0) &&
            h.oldVersion == 0 && h.zero74 == 0;
  return h;
}

void buildMacBinaryHeader(const MacBinaryHeader& h, BYTE out[kMacBinaryHeaderSize]) {
  memset(out, 0, kMacBinaryHeaderSize);
  const BYTE nameLength = h.nameLength > 63 ? 63 : h.nameLength;
  out[0] = h.oldVersion;
  out[1] = nameLength;
  memcpy(out + 2, h.name, nameLength);
  put32(out + 65, h.fileType);
  put32(out + 69, h.creator);
  out[73] = h.finderFlagsHigh;
  out[74] = h.zero74;
  put16(out + 75, h.verticalPos);
  put16(out + 77, h.horizontalPos);
  put16(out + 79, h.windowId);
  out[81] = h.protectedFlag;
  out[82] = h.zero82;
  put32(out + 83, h.dataLength);
  put32(out + 87, h.resourceLength);
  put32(out + 91, h.created);
  put32(out + 95, h.modified);
  put16(out + 99, h.commentLength);
  out[101] = h.finderFlagsLow;
  put32(out + 116, h.totalLength);
  put16(out + 120, h.secondaryLength);
  out[122] = 129;
  out[123] = 129;
  // Comes last because the sum covers bytes 0-123, all of which must be in place.
  put16(out + 124, macBinaryCrc(out, 124));
}

unsigned long long macBinaryStreamLength(const MacBinaryHeader& h) {
  return kMacBinaryHeaderSize + padded(h.dataLength) + padded(h.resourceLength);
}

BOOL isMacBinaryStream(const BYTE* head, size_t headCount, unsigned long long streamLength) {
  const MacBinaryHeader h = parseMacBinaryHeader(head, headCount);
  // A data fork of 200 bytes and no resource fork announce 128 + 256 + 0 = 384 bytes; a file of
  // 385 is not taken as MacBinary.
  return h.valid && h.secondaryLength == 0 && macBinaryStreamLength(h) == streamLength;
}

CMacBinaryFile::Unwrap CMacBinaryFile::unwrapInPlace(LPCSTR path, int* cause) {
  auto failed = [&](int error) {
    if (cause) *cause = CFileException::OsErrorToException(error);
    return kFailed;
  };
  const int fd = fsOpen(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  struct stat st;
  // Cleared so that a path that opens but is no regular file, where fstat succeeds, reports EINVAL
  // and not a stale error.
  errno = 0;
  BYTE head[kMacBinaryHeaderSize];
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno ? errno : EINVAL;
    close(fd);
    return failed(error);
  }
  if (st.st_size < off_t(kMacBinaryHeaderSize)) {
    close(fd);
    return kKept;
  }
  if (!readAll(fd, head, sizeof head, 0)) {
    const int error = errno;
    close(fd);
    return failed(error);
  }
  if (!isMacBinaryStream(head, sizeof head, static_cast<unsigned long long>(st.st_size))) {
    close(fd);
    return kKept;
  }
  const DWORD dataLength = parseMacBinaryHeader(head, sizeof head).dataLength;
  std::vector<BYTE> block(kMoveBlock);
  // The target lies 128 bytes before the source, so going forward each write covers only header or
  // fork bytes already read. Moving from the end would overwrite bytes still to be read.
  for (DWORD done = 0; done < dataLength;) {
    const size_t n = dataLength - done < kMoveBlock ? dataLength - done : kMoveBlock;
    if (!readAll(fd, block.data(), n, off_t(kMacBinaryHeaderSize) + off_t(done)) ||
        !writeAll(fd, block.data(), n, off_t(done))) {
      const int error = errno;
      close(fd);
      return failed(error);
    }
    done += DWORD(n);
  }
  // Drops the fork's old tail, its padding and the resource fork; with an empty data fork the file
  // ends up empty.
  if (ftruncate(fd, off_t(dataLength)) != 0) {
    const int error = errno;
    close(fd);
    return failed(error);
  }
  if (close(fd) != 0) return failed(errno);
  return kUnwrapped;
}

BOOL CMacBinaryFile::openForDownload(LPCSTR path, BOOL create, CFileException* error) {
  if (IsOpen()) Abort();
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_EXCL : O_TRUNC);
  int fd = fsOpen(path ? path : "", flags, 0600);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = EWOULDBLOCK;
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (error) {
      error->m_cause = CFileException::OsErrorToException(err);
      error->m_lOsError = err;
      error->m_strFileName = path;
    }
    return FALSE;
  }
  fd_ = fd;
  path_ = path;
  return TRUE;
}

BOOL CMacBinaryFile::finishDownload(LPCSTR path, const CTime& fileTime, int* cause) {
  if (unwrapInPlace(path, cause) == kFailed) return FALSE;
  // The date comes after the unwrapping, whose writes would set a new modification time. kKept
  // counts as success, so plain files are dated too.
  if (fileTime.GetTime() != kUnsetTime) setFileTimes(path, fileTime);
  return TRUE;
}
