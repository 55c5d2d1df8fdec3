// A downloaded stream of any bytes, judged at its end: it stays byte for
// byte, or it was a whole MacBinary stream and becomes exactly its data
// fork. Inputs with a byte 0xA5 first get a correct CRC put in, so that the
// header's other fields are reached.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "items/macbinary.h"

namespace {

std::vector<uint8_t> readBack(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) __builtin_trap();
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(uint8_t(c));
  fclose(f);
  return out;
}

struct Folder {
  std::string path;
  Folder() {
    char templ[] = "/tmp/macbinary-fuzz-XXXXXX";
    if (!mkdtemp(templ)) abort();
    path = templ;
  }
  ~Folder() {
    unlink((path + "/f").c_str());
    rmdir(path.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 128 && bytes[0] == 0xA5) {
    bytes[0] = 0;
    const WORD crc = macBinaryCrc(bytes.data(), 124);
    bytes[124] = uint8_t(crc >> 8);
    bytes[125] = uint8_t(crc);
  }
  const std::string path = folder.path + "/f";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  const CMacBinaryFile::Unwrap result = CMacBinaryFile::unwrapInPlace(path.c_str());
  const std::vector<uint8_t> after = readBack(path);
  if (result == CMacBinaryFile::kKept) {
    if (after != bytes) __builtin_trap();
  } else if (result == CMacBinaryFile::kUnwrapped) {
    if (!isMacBinaryStream(bytes.data(), bytes.size(), bytes.size())) __builtin_trap();
    const MacBinaryHeader h = parseMacBinaryHeader(bytes.data(), bytes.size());
    if (after.size() != h.dataLength || !std::equal(after.begin(), after.end(), bytes.begin() + 128)) __builtin_trap();
  } else {
    __builtin_trap();
  }
  return 0;
}
