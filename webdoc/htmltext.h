// Text helpers of the HTML reader.
#pragma once

#include <string>
#include <string_view>

// Space, TAB, LF and CR only: vertical tab and form feed are not white space.
inline bool isHtmlSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Replaces &name; and &#number; by their characters; unknown names vanish.
std::string decodeEntities(const std::string& text);
// The same into out, which is replaced.
void decodeEntities(std::string_view text, std::string& out);
// Without leading and trailing white space.
std::string trimWhitespace(const std::string& text);
// Removes trailing blanks (0x20 only) in place.
void trimTrailingSpaces(std::string& text);
