// MacBinary II streams: a complete stream becomes its data fork; anything
// that is not exactly one stays byte for byte. Real streams come from
// hfsutils when it is installed.
#include "items/macbinary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Repeatable bytes that run through all 256 values. Different seeds give the two forks different
// contents, so a result taken from the wrong fork would show.
Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (unsigned char)((i * 31 + seed) & 0xFF);
  return b;
}

// The name is copied without an end byte; nameLength alone tells where it stops.
MacBinaryHeader header(DWORD data, DWORD resource) {
  MacBinaryHeader h;
  h.nameLength = 8;
  memcpy(h.name, "Read Me!", 8);
  h.fileType = 0x54455854;  // TEXT
  h.creator = 0x74747874;
  h.dataLength = data;
  h.resourceLength = resource;
  return h;
}

Bytes headerBytes(const MacBinaryHeader& h) {
  Bytes out(kMacBinaryHeaderSize);
  buildMacBinaryHeader(h, out.data());
  return out;
}

// Fills up to the next multiple of 128 and adds nothing if the size is one already: 300 becomes
// 384, 256 and 0 stay.
void pad(Bytes& b) {
  while (b.size() % 128) b.push_back(0);
}

// Header, data fork, resource fork, each padded.
Bytes stream(const Bytes& head, const Bytes& data, const Bytes& resource) {
  Bytes s = head;
  s.insert(s.end(), data.begin(), data.end());
  // The padding counts from the start of the stream, not of the fork. Both come to the same
  // because the header is itself 128 bytes long.
  pad(s);
  s.insert(s.end(), resource.begin(), resource.end());
  pad(s);
  return s;
}

// Changes a header byte and puts the CRC right again, so that only the
// field itself is wrong.
Bytes withByte(Bytes head, size_t at, unsigned char value) {
  head[at] = value;
  // The CRC covers the 124 bytes before it and is stored high byte first.
  const WORD crc = macBinaryCrc(head.data(), 124);
  head[124] = BYTE(crc >> 8);
  head[125] = BYTE(crc);
  return head;
}

class MacBinaryTest : public ::testing::Test {
 protected:
  tmtest::TempHome home;
  // Built from home, so it must be declared after it: members are initialised in the order of
  // their declaration.
  std::string path = home.file("download");
};

TEST(MacBinaryHeaderTest, CrcAndRoundTrip) {
  const BYTE check[] = "123456789";
  EXPECT_EQ(macBinaryCrc(check, 9), 0x31C3);  // the CRC-16/XMODEM check value
  MacBinaryHeader h = header(300, 500);
  h.created = 0xA1B2C3D4;
  h.commentLength = 7;
  const Bytes b = headerBytes(h);
  // Bytes 122 and 123 are the version written and the lowest version needed to read it; 129 is
  // MacBinary II.
  EXPECT_EQ(b[122], 129);
  EXPECT_EQ(b[123], 129);
  const MacBinaryHeader back = parseMacBinaryHeader(b.data(), b.size());
  EXPECT_TRUE(back.valid);
  EXPECT_EQ(back.dataLength, 300u);
  EXPECT_EQ(back.resourceLength, 500u);
  EXPECT_EQ(back.created, 0xA1B2C3D4u);
  EXPECT_EQ(back.commentLength, 7);
  EXPECT_EQ(std::string(back.name, back.nameLength), "Read Me!");
  // 300 is padded to 384 and 500 to 512, which with the header makes 1024. The comment length of 7
  // does not enter into it.
  EXPECT_EQ(macBinaryStreamLength(back), 128u + 384u + 512u);
  // One byte short of a whole header.
  EXPECT_FALSE(parseMacBinaryHeader(b.data(), 127).valid);
}

TEST_F(MacBinaryTest, CompleteStreamBecomesItsDataFork) {
  struct Case {
    const char* what;
    DWORD data, resource;
  };
  // The sizes cover a padded fork, one that needs no padding, an empty one and one too large to be
  // moved in a single block.
  const Case cases[] = {
      {"300-byte data fork, 500-byte resource fork", 300, 500},
      {"data fork a multiple of 128, no resource fork", 256, 0},
      {"no data fork", 0, 40},
      {"data fork larger than a move block", 200000, 3},
  };
  for (const Case& c : cases) {
    const Bytes data = pattern(c.data, 7), resource = pattern(c.resource, 99);
    tmtest::writeFile(path, stream(headerBytes(header(c.data, c.resource)), data, resource));
    EXPECT_EQ(CMacBinaryFile::unwrapInPlace(path.c_str()), CMacBinaryFile::kUnwrapped) << c.what;
    // The resource fork and the padding must both be gone, so the file is compared with the data
    // fork alone.
    EXPECT_EQ(tmtest::readFile(path), data) << c.what;
  }
}

TEST_F(MacBinaryTest, AnythingElseIsKeptByteForByte) {
  const Bytes data = pattern(300, 1), resource = pattern(500, 2);
  const Bytes good = headerBytes(header(300, 500));
  Bytes badCrc = good;
  // Flips one bit of the stored CRC while the fields stay right.
  badCrc[124] ^= 1;
  Bytes longer = stream(good, data, resource);
  longer.push_back(0);
  Bytes shorter = stream(good, data, resource);
  shorter.pop_back();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The file must be exactly as long as its header announces, here 1024 bytes, so one more or one
  // less is enough to leave it alone. A valid header with two empty forks is kept as well, since
  // unwrapping it would leave an empty file.
  const Case cases[] = {
      {"wrong CRC", stream(badCrc, data, resource)},
      {"name length 0", stream(withByte(good, 1, 0), data, resource)},
      {"both forks empty", headerBytes(header(0, 0))},
      {"byte 0 not zero", stream(withByte(good, 0, 1), data, resource)},
      {"byte 74 not zero", stream(withByte(good, 74, 1), data, resource)},
      {"secondary header", stream(withByte(good, 121, 128), data, resource)},
      {"one byte more than announced", longer},
      {"one byte less than announced", shorter},
      {"header alone", good},
      {"fewer than 128 bytes", pattern(100, 3)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    tmtest::writeFile(path, c.bytes);
    EXPECT_EQ(CMacBinaryFile::unwrapInPlace(path.c_str()), CMacBinaryFile::kKept) << c.what;
    EXPECT_EQ(tmtest::readFile(path), c.bytes) << c.what;
  }
}

TEST_F(MacBinaryTest, MissingFileAndLinkFail) {
  int cause = 0;
  // A file that cannot be opened is kFailed and not kKept, and the cause says why.
  EXPECT_EQ(CMacBinaryFile::unwrapInPlace(home.file("none").c_str(), &cause), CMacBinaryFile::kFailed);
  EXPECT_EQ(cause, CFileException::fileNotFound);
  // A link put where the download was is not followed.
  const Bytes s = stream(headerBytes(header(10, 0)), pattern(10, 0), {});
  tmtest::writeFile(home.file("target"), s);
  ASSERT_EQ(symlink(home.file("target").c_str(), path.c_str()), 0);
  EXPECT_EQ(CMacBinaryFile::unwrapInPlace(path.c_str()), CMacBinaryFile::kFailed);
  EXPECT_EQ(tmtest::readFile(home.file("target")), s);
}

// hcopy -m writes a real MacBinary II stream of a file put on an HFS image.
TEST_F(MacBinaryTest, StreamFromHfsutils) {
  // The test depends on programs that may not be there, and is then skipped and not failed.
  if (std::system("command -v hformat >/dev/null && command -v hcopy >/dev/null") != 0)
    GTEST_SKIP() << "hfsutils is not installed";
  const Bytes data = pattern(5000, 11);
  tmtest::writeFile(home.file("plain.txt"), data);
  // HOME is set to the temporary directory because hfsutils keeps its current volume in a file
  // there, and the user's own must not be touched. The first hcopy uses raw mode, so the bytes
  // reach the image without any conversion and can be compared at the end.
  const std::string script = "cd '" + home.path() +
                             "' && export HOME=\"$PWD\" && dd if=/dev/zero of=disk.hfs bs=1024 count=1600 "
                             "2>/dev/null && hformat -l T disk.hfs >/dev/null && hcopy -r plain.txt ':Plain File' && "
                             "hcopy -m ':Plain File' stream.bin && humount >/dev/null";
  ASSERT_EQ(std::system(script.c_str()), 0);
  const Bytes s = tmtest::readFile(home.file("stream.bin"));
  // Something must follow the header before it is worth reading.
  ASSERT_GT(s.size(), 128u);
  const MacBinaryHeader h = parseMacBinaryHeader(s.data(), s.size());
  EXPECT_TRUE(h.valid);
  EXPECT_EQ(h.dataLength, 5000u);
  EXPECT_EQ(CMacBinaryFile::unwrapInPlace(home.file("stream.bin").c_str()), CMacBinaryFile::kUnwrapped);
  EXPECT_EQ(tmtest::readFile(home.file("stream.bin")), data);
}

}  // namespace
