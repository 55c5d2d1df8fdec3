// Text arriving from other programs on the display (UTF-8 or Latin-1) made
// into the program's 1252 bytes, and 1252 text made into Latin-1 for the
// old STRING form. Any bytes are accepted: what cannot be read or has no
// 1252 character becomes '?', so nothing is lost silently and nothing
// overruns.
#pragma once

#include <cstddef>
#include <string>

std::string text1252FromUtf8(const char* text, size_t len);
std::string text1252FromLatin1(const char* text, size_t len);
std::string latin1From1252(const char* text, size_t len);
