/*
 * Carries out the string operations of CString on the one std::string that holds its bytes.
 * Positions outside the text are pulled into range or give an empty result or -1, so callers need
 * not check them first. Extracting methods return a new string, while the changing ones work in
 * place. Text loaded by id comes through a single program-wide lookup hook, which must be
 * installed before the first id is used, or the result is empty.
 */
#include "platform/mfc/cstring.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/text1252.h"

namespace {
// Atomic, so that one thread may install the lookup while another uses it.
std::atomic<StringTableLookup> stringTable{nullptr};

// The test of c matters: strchr also finds the terminating NUL, so a NUL byte inside the text
// would otherwise belong to every set.
bool inSet(char c, LPCSTR set) { return set && c && strchr(set, c) != nullptr; }
}  // namespace

void AfxSetStringTable(StringTableLookup lookup) { stringTable = lookup; }
LPCSTR AfxLookupString(UINT id) {
  StringTableLookup f = stringTable.load();
  return f ? f(id) : nullptr;
}

// A null argument compares as an empty string. Both sides are read as C strings, so bytes after an
// embedded NUL do not count here, unlike in the == of two CStrings.
int CString::Compare(LPCSTR other) const { return strcmp(s_.c_str(), other ? other : ""); }

int CString::CompareNoCase(LPCSTR other) const { return compareNoCase1252(s_.c_str(), other ? other : ""); }

// For "hello", Mid(2) asks for 5 - 2 = 3 bytes. A start past the end makes the count negative,
// which the other overload turns into an empty result.
CString CString::Mid(int first) const { return Mid(first, GetLength() - (first < 0 ? 0 : first)); }

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  // substr throws when the start lies beyond the end, so that case is answered here. Too large a
  // count needs no check, as substr cuts it.
  if (first >= GetLength()) return CString();
  return CString(s_.substr(size_t(first), size_t(count)));
}

CString CString::Left(int count) const { return count <= 0 ? CString() : CString(s_.substr(0, size_t(count))); }

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  if (count >= GetLength()) return *this;
  return CString(s_.substr(s_.size() - size_t(count)));
}

CString CString::SpanIncluding(LPCSTR set) const {
  size_t n = 0;
  while (n < s_.size() && inSet(s_[n], set)) ++n;
  return CString(s_.substr(0, n));
}

CString CString::SpanExcluding(LPCSTR set) const {
  size_t n = 0;
  while (n < s_.size() && !inSet(s_[n], set)) ++n;
  return CString(s_.substr(0, n));
}

int CString::Find(char ch, int start) const {
  if (start < 0) start = 0;
  if (start >= GetLength()) return -1;
  size_t p = s_.find(ch, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::Find(LPCSTR sub, int start) const {
  if (!sub) return -1;
  if (start < 0) start = 0;
  // A start equal to the length is allowed, unlike in the character search: an empty sub is found
  // there.
  if (start > GetLength()) return -1;
  size_t p = s_.find(sub, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char ch) const {
  size_t p = s_.rfind(ch);
  return p == std::string::npos ? -1 : int(p);
}

int CString::FindOneOf(LPCSTR set) const {
  for (size_t i = 0; i < s_.size(); ++i)
    if (inSet(s_[i], set)) return int(i);
  return -1;
}

void CString::MakeUpper() {
  for (char& c : s_) c = char(charUpper1252((unsigned char)c));
}
void CString::MakeLower() {
  for (char& c : s_) c = char(charLower1252((unsigned char)c));
}
void CString::MakeReverse() { std::reverse(s_.begin(), s_.end()); }

void CString::TrimLeft() {
  size_t n = 0;
  while (n < s_.size() && isSpace1252((unsigned char)s_[n])) ++n;
  s_.erase(0, n);
}
void CString::TrimRight() {
  while (!s_.empty() && isSpace1252((unsigned char)s_.back())) s_.pop_back();
}
void CString::TrimLeft(char ch) {
  size_t n = 0;
  while (n < s_.size() && s_[n] == ch) ++n;
  s_.erase(0, n);
}
void CString::TrimRight(char ch) {
  while (!s_.empty() && s_.back() == ch) s_.pop_back();
}
void CString::TrimLeft(LPCSTR set) {
  size_t n = 0;
  while (n < s_.size() && inSet(s_[n], set)) ++n;
  s_.erase(0, n);
}
void CString::TrimRight(LPCSTR set) {
  while (!s_.empty() && inSet(s_.back(), set)) s_.pop_back();
}

int CString::Replace(char from, char to) {
  int n = 0;
  for (char& c : s_)
    if (c == from) {
      c = to;
      ++n;
    }
  return n;
}

int CString::Replace(LPCSTR from, LPCSTR to) {
  if (!from || !*from) return 0;
  // Copies, because either argument may point into this very string, which the loop rewrites.
  std::string f(from), t(to ? to : "");
  int n = 0;
  size_t p = 0;
  while ((p = s_.find(f, p)) != std::string::npos) {
    s_.replace(p, f.size(), t);
    // Goes on behind the inserted text, so a replacement that contains the searched text is not
    // matched again: "a" to "aa" turns "aa" into "aaaa" and returns 2.
    p += t.size();
    ++n;
  }
  return n;
}

int CString::Remove(char ch) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return int(before - s_.size());
}

int CString::Insert(int index, char ch) {
  // An index out of range inserts at the nearer end.
  index = std::clamp(index, 0, GetLength());
  s_.insert(s_.begin() + index, ch);
  return GetLength();
}

int CString::Insert(int index, LPCSTR text) {
  index = std::clamp(index, 0, GetLength());
  if (text) s_.insert(size_t(index), text);
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  // erase cuts a count that runs past the end.
  if (count > 0 && index < GetLength()) s_.erase(size_t(index), size_t(count));
  return GetLength();
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(LPCSTR format, va_list args) {
  va_list copy;
  // The first pass only measures, yet it uses up its argument list, so it gets a copy and the
  // second pass the original.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  // Built apart from s_, because an argument may be this string's own text. The extra byte takes
  // the NUL that vsnprintf writes and is dropped again below.
  std::string out(size_t(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  s_ = std::move(out);
}

LPSTR CString::GetBuffer(int minLength) {
  // Grows the string itself, so its length includes the padding until ReleaseBuffer cuts it back.
  if (minLength > GetLength()) s_.resize(size_t(minLength));
  return s_.data();
}

LPSTR CString::GetBufferSetLength(int length) {
  s_.resize(length > 0 ? size_t(length) : 0);
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) newLength = int(strlen(s_.c_str()));
  // Only shortens; a length beyond the storage is ignored.
  if (size_t(newLength) <= s_.size()) s_.resize(size_t(newLength));
}

// Tells an id from a pointer by its value: 100 has no bits above the low 16 and is looked up,
// while a real address is copied as text. An unknown id gives an empty string.
std::string CString::textOrResource(LPCSTR text) {
  if (!text) return std::string();
  // Ids fit in the low 16 bits; no text lives at such an address.
  if ((reinterpret_cast<uintptr_t>(text) >> 16) == 0) {
    LPCSTR loaded = AfxLookupString(UINT(reinterpret_cast<uintptr_t>(text)));
    return loaded ? loaded : "";
  }
  return text;
}

BOOL CString::LoadString(UINT id) {
  LPCSTR text = AfxLookupString(id);
  s_ = text ? text : "";
  return text != nullptr;
}
