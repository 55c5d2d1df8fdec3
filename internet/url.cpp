#include "internet/url.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "internet/decimal.h"
#include "platform/base/text1252.h"

namespace {

std::string_view view(const CString& s) { return std::string_view((LPCTSTR)s, (size_t)s.GetLength()); }

CString make(std::string_view s) {
  return s.size() <= INT_MAX ? CString(s.data(), (int)s.size()) : CString(std::string(s));
}

int hexValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
  // Anything up to the backquote counts from '0', the rest from 'a': no
  // character is rejected, the sum is taken modulo 256.
  return c <= 0x60 ? c - '0' : c - 'a' + 10;
}

// Removes "/../" steps, each with the segment in front of it, always taking
// the first remaining step, until none is left or the part in front of the
// first one has no '/'. Done in one pass so that a long run of steps stays
// linear. A step right after the host drops only itself: the host stays.
std::string removeDotSteps(const std::string& text) {
  const size_t npos = std::string::npos;
  size_t s = text.find("//");
  bool hasHost = s != npos && text.find('/') == s;
  size_t hostEnd = hasHost ? text.find('/', s + 2) : npos;
  std::string out;
  out.reserve(text.size());
  size_t firstSlash = npos;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '/' && out.size() >= 3 && out.compare(out.size() - 3, 3, "/..") == 0) {
      size_t q = out.size() - 3;
      if (firstSlash == npos || firstSlash >= q) {
        out.append(text, i, npos);
        return out;
      }
      if (hasHost && hostEnd != npos && q <= hostEnd) {
        out.resize(q);
        if (q < hostEnd) {
          size_t j = text.find('/', i + 1);
          hostEnd = j == npos ? npos : out.size() + (j - i);
        }
      } else {
        size_t lastSlash = out.rfind('/', q - 1);
        out.resize(lastSlash);
        if (firstSlash >= lastSlash) firstSlash = npos;
      }
      continue;
    }
    if (c == '/' && firstSlash == npos) firstSlash = out.size();
    out += c;
    ++i;
  }
  return out;
}

// The bytes the address parser acts on; all others are copied as they are.
struct UrlMarks {
  bool marks[256] = {};
  UrlMarks() {
    for (unsigned char c : {'?', '#', '%', ':', '/'}) marks[c] = true;
  }
  bool operator[](unsigned char c) const { return marks[c]; }
};
const UrlMarks urlMarks;

bool startsWithNoCase(std::string_view s, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return s.size() >= n && compareNoCase1252(s.data(), n, prefix, n) == 0;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

Url::Url(const char* text) { parse(text, text ? std::char_traits<char>::length(text) : 0); }

Url::Url(const char* text, size_t length) { parse(text, length); }

Url& Url::operator=(const char* text) {
  this->text.Empty();
  second.Empty();
  parse(text, text ? std::char_traits<char>::length(text) : 0);
  return *this;
}

void Url::parse(const char* input, size_t length) {
  number = -1;
  size_t i = 0;
  while (i < length && input[i] == ' ') ++i;
  // Decoding only shortens, so the text is written into a buffer of the
  // input's length (on the stack for any usual address) and stored with
  // one allocation at the end. Five bytes in front leave room for "http:".
  const size_t prefix = 5;
  char local[512];
  std::string spill;
  char* buffer = local;
  if (prefix + length - i > sizeof local) {
    spill.resize(prefix + length - i);
    buffer = spill.data();
  }
  char* const start = buffer + prefix;
  char* o = start;
  const char* p = input + i;
  const char* const end = input + length;
  const char* fragment = end;
  int colons = 0;
  // Set when the text holds "/../", the only case where steps are removed.
  bool hasSteps = false;
  while (p < end) {
    const unsigned char c = (unsigned char)*p;
    if (!urlMarks[c]) {
      *o++ = (char)c;
      ++p;
      continue;
    }
    if (c == '?') {
      // The query is kept as it stands, '#' and all. No "/../" spans the
      // '?', so the query is searched on its own.
      const size_t n = (size_t)(end - p);
      hasSteps = hasSteps || std::string_view(p, n).find("/../") != std::string_view::npos;
      memcpy(o, p, n);
      o += n;
      break;
    }
    if (c == '#') {
      fragment = p + 1;
      break;
    }
    unsigned char out = c;
    if (c == '%') {
      if (end - p <= 2) {
        ++p;
        continue;
      }
      out = (unsigned char)((16 * hexValue((unsigned char)p[1]) + hexValue((unsigned char)p[2])) & 0xFF);
      p += 3;
      // A decoded NUL would cut the address short wherever it is read as a
      // C string, so it is dropped here once and for all.
      if (out == 0) continue;
    } else {
      if (c == ':' && ++colons == 2) number = decimalValue(p + 1, (size_t)(end - p - 1));
      ++p;
    }
    if (out == '/' && o - start >= 3 && memcmp(o - 3, "/..", 3) == 0) hasSteps = true;
    *o++ = (char)out;
  }
  std::string_view out(start, (size_t)(o - start));
  std::string stepped;
  if (hasSteps) {
    stepped = removeDotSteps(std::string(out));
    out = stepped;
  }
  if (out.substr(0, 2) == "//") {
    if (hasSteps) {
      stepped.insert(0, "http:");
      out = stepped;
    } else {
      memcpy(start - prefix, "http:", prefix);
      out = std::string_view(start - prefix, out.size() + prefix);
    }
  }
  if (text.IsEmpty()) text = make(out);
  else text += make(out);
  if (fragment < end) second += make(std::string_view(fragment, (size_t)(end - fragment)));
}

bool Url::sameAddress(const Url& other) const {
  return text == other.text && second == other.second && number == other.number;
}

CString urlScheme(const Link& url) {
  std::string_view t = view(url.text);
  size_t colon = t.find(':');
  if (colon == std::string_view::npos) return CString("http");
  std::string scheme(t.substr(0, colon));
  for (char& c : scheme) c = (char)charLower1252((unsigned char)c);
  return make(scheme);
}

CString urlHost(const Link& url) {
  std::string_view t = view(url.text);
  if (t.empty()) return CString();
  size_t colon = t.find(':');
  size_t start = colon == std::string_view::npos ? 0 : colon + 1;
  if (t.size() > start + 2 && t[start] == '/' && t[start + 1] == '/') {
    size_t end = start + 2;
    while (end < t.size() && t[end] != '/' && t[end] != ':') ++end;
    return make(t.substr(start + 2, end - start - 2));
  }
  return CString();
}

CString urlHostAndPath(const Link& url) {
  std::string_view t = view(url.text);
  size_t p = t.find("//");
  if (p == std::string_view::npos) return CString();
  size_t pos = p + 2;
  // file:///c:/x or file:///c|/x: the third slash belongs to the drive.
  if (t.size() - pos >= 3 && (t[pos + 2] == ':' || t[pos + 2] == '|')) ++pos;
  std::string rest(t.substr(pos));
  if (rest.size() >= 2 && rest[1] == '|') rest[1] = ':';
  return make(rest);
}

CString urlPath(const Link& url) {
  CString hostAndPath = urlHostAndPath(url);
  std::string_view t = view(hostAndPath);
  size_t slash = t.find('/');
  if (slash == std::string_view::npos) return CString("/");
  return make(t.substr(slash));
}

CString urlOrigin(const Link& url) {
  std::string_view t = view(url.text);
  size_t p = t.find("//");
  if (p == std::string_view::npos) return CString();
  size_t slash = t.find('/', p + 2);
  return make(t.substr(0, slash));
}

CString urlDirectory(const Link& url) {
  std::string_view t = view(url.text);
  size_t i = t.rfind('/');
  if (i == std::string_view::npos) return CString();
  if (i > 0 && t[i - 1] == '/') return url.text;
  return make(t.substr(0, i));
}

CString urlFileName(const Link& url) {
  std::string_view t = view(url.text);
  size_t i = t.rfind('/');
  if (i == std::string_view::npos || (i > 0 && t[i - 1] == '/')) return CString();
  return make(t.substr(i + 1));
}

CString urlForProxy(const Link& url) {
  CString result = urlOrigin(url);
  CString path = urlPath(url);
  if (path.IsEmpty() || path[0] != '/') result += "/";
  result += path;
  return result;
}

bool isAbsoluteUrl(const Link& url) {
  std::string_view t = view(url.text);
  return t.find("//") != std::string_view::npos || startsWithNoCase(t, "news:") || startsWithNoCase(t, "mailto:");
}

bool isImageUrl(const Link& url) {
  std::string_view t = view(url.text);
  return endsWith(t, ".xbm") || endsWith(t, ".jpg");
}

CString resolveUrl(const Link& base, const Link& link) {
  CString result;
  if (isAbsoluteUrl(link)) {
    result = link.text;
  } else {
    std::string_view w = view(link.text);
    if (w.substr(0, 5) == "http:") w.remove_prefix(5);
    if (w.empty()) {
      result = base.text;
    } else if (w[0] == '/') {
      result = urlOrigin(base);
      result += make(w);
    } else {
      result = urlDirectory(base);
      result += "/";
      result += make(w);
    }
  }
  if (!link.second.IsEmpty()) {
    result += "#";
    result += link.second;
  }
  return result;
}
