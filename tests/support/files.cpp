/*
 * Reads and writes whole files in binary mode, so no byte is translated.
 */
#include "tests/support/files.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace tmtest {

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that did not open yields no characters, hence an empty vector.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The stream is flushed and closed on return.
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace tmtest
