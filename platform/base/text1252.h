// Windows-1252 character tables: every string of the program is 8-bit
// 1252 text, and case mapping must follow that code page exactly (the logon
// digest lower-cases the password with it), not the C library's locale.
#pragma once

#include <cstddef>
#include <string>

unsigned char charUpper1252(unsigned char c);
unsigned char charLower1252(unsigned char c);
bool isAlpha1252(unsigned char c);
bool isUpper1252(unsigned char c);
bool isLower1252(unsigned char c);
bool isSpace1252(unsigned char c);
// Case-insensitive comparison of two byte strings in 1252 order: <0, 0, >0.
int compareNoCase1252(const char* a, size_t lenA, const char* b, size_t lenB);
int compareNoCase1252(const char* a, const char* b);
// 1252 bytes to UTF-8, for drawing and for the terminal.
std::string utf8From1252(const char* text, size_t len);
// Whether the bytes are well-formed UTF-8 (ASCII alone is).
bool isWellFormedUtf8(const char* text, size_t len);
// UTF-8 to 1252 bytes; a character 1252 has not becomes the replacement.
std::string utf8To1252(const char* text, size_t len, char replacement);
// The text with each line end that is a LF alone made CR LF, the line end
// of the program's texts and edits (text from other programs ends its lines
// with LF).
std::string withCrLf(const std::string& text);
