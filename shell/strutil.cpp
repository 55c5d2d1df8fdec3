/*
 * Wraps printf-style formatting, splits paths at their last separator and builds version texts,
 * with versionText joining its parts through appendMinorVersion.
 */
#include "shell/strutil.h"

#include <cstdarg>
#include <cstdio>

int formatString(CString& s, LPCSTR format, ...) {
  char buf[4001];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the full text would have had, so a cut text needs this clamp to
  // stay inside buf.
  if (n > 4000) n = 4000;
  s = CString(buf, n);
  return n;
}

void deleteChars(CString& s, int index, int count) {
  if (index < 0 || count < 0 || index + count > s.GetLength()) return;
  s.Delete(index, count);
}

CString getPathDirectory(const CString& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i) {
    char c = path[i];
    if (c == '\\' || c == '/') return path.Left(i);
    if (c == ':') return path.Left(i + 1);
  }
  return CString();
}

CString getPathFileName(const CString& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i) {
    char c = path[i];
    if (c == '\\' || c == '/' || c == ':') return path.Mid(i + 1);
  }
  return path;
}

// For example 5 gives ".05" and 50 gives ".5", so the two stay distinct.
void appendMinorVersion(CString& text, WORD d) {
  CString part;
  if (d > 99) part.Format(".%d", d);
  else if (d % 10) part.Format(".%02d", d);
  else part.Format(".%d", d / 10);
  text += part;
}

CString versionText(DWORD high, DWORD low) {
  CString text;
  text.Format("%d", int(HIWORD(high)));
  appendMinorVersion(text, LOWORD(high));
  if (low != 0) {
    appendMinorVersion(text, HIWORD(low));
    if (LOWORD(low) != 0) appendMinorVersion(text, LOWORD(low));
  }
  return text;
}
