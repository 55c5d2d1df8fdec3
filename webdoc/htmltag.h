// One tag as the tokenizer read it: its code, its lower-case name and the
// known attributes in source order (a repeated attribute is kept twice).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/cstring.h"

class HtmlTag {
 public:
  // A tag carries no more attributes than this; later ones are dropped so
  // that one endless tag cannot grow without bound.
  static constexpr size_t maxAttributes = 64;

  void setName(const char* name, size_t length);
  // Keeps the pair only when the name is a known attribute name.
  void addAttribute(const char* name, size_t nameLength, const char* value, size_t valueLength);
  // The first value of that attribute; empty when absent.
  const CString& getAttribute(int code) const;
  bool hasAttribute(int code) const { return !getAttribute(code).IsEmpty(); }
  void clear();

  int code = 0;
  CString name;
  std::vector<uint16_t> attributeCodes;
  std::vector<CString> attributeValues;
};
