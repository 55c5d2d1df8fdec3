// The class library's string: a counted run of 8-bit Windows-1252 bytes.
// It may hold NUL bytes in the middle (wire strings can); the C-string view
// stops at the first one.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/base/wintypes.h"

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  // A resource id in place of the text (MAKEINTRESOURCE) loads that string.
  CString(LPCSTR text) : s_(textOrResource(text)) {}
  CString(LPCSTR text, int length) : s_(text ? text : "", text && length > 0 ? size_t(length) : 0) {}
  CString(char ch, int repeat = 1) : s_(repeat > 0 ? size_t(repeat) : 0, ch) {}
  explicit CString(const std::string& text) : s_(text) {}

  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCSTR text) {
    s_ = text ? text : "";
    return *this;
  }
  CString& operator=(char ch) {
    s_.assign(1, ch);
    return *this;
  }

  int GetLength() const { return int(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  char GetAt(int i) const { return s_[size_t(i)]; }
  void SetAt(int i, char ch) { s_[size_t(i)] = ch; }
  char operator[](int i) const { return s_[size_t(i)]; }
  operator LPCSTR() const { return s_.c_str(); }
  const std::string& str() const { return s_; }

  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  CString& operator+=(LPCSTR o) {
    if (o) s_ += o;
    return *this;
  }
  CString& operator+=(char ch) {
    s_ += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, LPCSTR b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(LPCSTR a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend CString operator+(char a, const CString& b) { return CString(std::string(1, a) + b.s_); }

  // Byte order compare (the class library's Compare), and the 1252
  // case-insensitive one.
  int Compare(LPCSTR other) const;
  int CompareNoCase(LPCSTR other) const;
  int Collate(LPCSTR other) const { return Compare(other); }
  int CollateNoCase(LPCSTR other) const { return CompareNoCase(other); }

  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString SpanIncluding(LPCSTR set) const;
  CString SpanExcluding(LPCSTR set) const;

  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCSTR set) const;

  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  void TrimLeft();
  void TrimRight();
  void TrimLeft(char ch);
  void TrimRight(char ch);
  void TrimLeft(LPCSTR set);
  void TrimRight(LPCSTR set);
  int Replace(char from, char to);
  int Replace(LPCSTR from, LPCSTR to);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, LPCSTR text);
  int Delete(int index, int count = 1);

  void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(LPCSTR format, va_list args);

  // Writable storage of at least minLength bytes plus a NUL; ReleaseBuffer
  // takes the new length (-1: up to the first NUL).
  LPSTR GetBuffer(int minLength = 0);
  LPSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // Loads string id from the string table through the hook below; FALSE
  // and an empty string when the table has no such id.
  BOOL LoadString(UINT id);

 private:
  static std::string textOrResource(LPCSTR text);

  std::string s_;
};

inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
inline bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
inline bool operator!=(LPCSTR a, const CString& b) { return !(b == a); }
inline bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
inline bool operator>(const CString& a, const CString& b) { return b < a; }
inline bool operator<=(const CString& a, const CString& b) { return !(b < a); }
inline bool operator>=(const CString& a, const CString& b) { return !(a < b); }

// The string table: the resource layer installs its lookup here. The hook
// returns NULL for an id it does not have.
typedef LPCSTR (*StringTableLookup)(UINT id);
void AfxSetStringTable(StringTableLookup lookup);
LPCSTR AfxLookupString(UINT id);
