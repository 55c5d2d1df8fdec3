// Whole files as bytes, for tests that check what the program wrote.
#pragma once

#include <string>
#include <vector>

namespace tmtest {

// The file's bytes; empty when it cannot be read.
std::vector<unsigned char> readFile(const std::string& path);
// Replaces the file with the bytes.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);
bool exists(const std::string& path);

}  // namespace tmtest
