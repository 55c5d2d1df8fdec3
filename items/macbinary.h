// MacBinary II files: a 128-byte header, the data fork and the resource
// fork, each fork padded to a multiple of 128 bytes. Files posted from
// Macintosh clients may arrive in that form; the local copy is the plain
// data fork. A stream is written through as it arrives and judged only at
// its end, so that a plain file that merely starts like a header is kept
// byte for byte.
#pragma once

#include "platform/mfc/ctime.h"
#include "platform/mfc/file.h"

// The header's fields, in their stored order (big-endian on the stream).
struct MacBinaryHeader {
  BYTE oldVersion = 0;
  BYTE nameLength = 0;
  char name[64] = {};
  DWORD fileType = 0;
  DWORD creator = 0;
  BYTE finderFlagsHigh = 0;
  BYTE zero74 = 0;
  WORD verticalPos = 0;
  WORD horizontalPos = 0;
  WORD windowId = 0;
  BYTE protectedFlag = 0;
  BYTE zero82 = 0;
  DWORD dataLength = 0;
  DWORD resourceLength = 0;
  DWORD created = 0;
  DWORD modified = 0;
  WORD commentLength = 0;
  BYTE finderFlagsLow = 0;
  DWORD totalLength = 0;
  WORD secondaryLength = 0;
  BYTE writerVersion = 129;
  BYTE readerVersion = 129;
  WORD crc = 0;
  BOOL valid = FALSE;
};

constexpr size_t kMacBinaryHeaderSize = 128;

// CRC-16/XMODEM (polynomial 0x1021, start 0, not reflected).
WORD macBinaryCrc(const BYTE* data, size_t count);
// Reads a header; its valid flag says whether the bytes form one: at least
// 128 bytes, the CRC of bytes 0-123 matches, a name, a fork that is not
// empty, bytes 0 and 74 zero.
MacBinaryHeader parseMacBinaryHeader(const BYTE* data, size_t count);
// The 128 bytes of a header (name cut to 63, CRC computed).
void buildMacBinaryHeader(const MacBinaryHeader& header, BYTE out[kMacBinaryHeaderSize]);
// The length of the whole stream a valid header announces: the header and
// both forks padded to 128.
unsigned long long macBinaryStreamLength(const MacBinaryHeader& header);
// Whether a stream of that length, starting with those bytes, is taken as
// MacBinary: a valid header without a secondary header, and exactly the
// length it announces.
BOOL isMacBinaryStream(const BYTE* head, size_t headCount, unsigned long long streamLength);

// The file class of every transfer. Reading and writing are plain; the
// download's end decides whether a MacBinary stream is unwrapped.
class CMacBinaryFile : public CFile {
 public:
  enum Unwrap { kKept = 0, kUnwrapped = 1, kFailed = -1 };

  static BOOL getStatus(LPCSTR path, CFileStatus& status) { return CFile::GetStatus(path, status); }
  // Opens a download's file for writing, the user's alone (0600), held
  // exclusively, never through a link: made new when create is set (an
  // existing name fails), else an existing file emptied.
  BOOL openForDownload(LPCSTR path, BOOL create, CFileException* error);
  // Unwraps a complete MacBinary stream in place: the data fork is moved to
  // the file's start a block at a time and the file cut to it. Any other
  // file is left as it is. On kFailed, cause holds the file-exception cause.
  static Unwrap unwrapInPlace(LPCSTR path, int* cause = nullptr);
  // A finished download: unwrapped when it is MacBinary, then dated. FALSE
  // (cause set) when the file could not be read or written.
  static BOOL finishDownload(LPCSTR path, const CTime& fileTime, int* cause = nullptr);
};
