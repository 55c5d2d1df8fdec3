/*
 * Writes and reads the text form of an item's address: scheme, first id, an optional kind word,
 * second id and name, each id in hexadecimal. makeItemUrl escapes word and name, so a '/' inside
 * them cannot pass for a separator; parseItemUrl splits at the slashes first and unescapes
 * afterwards.
 */
#include "items/itemurl.h"

#include <strings.h>

#include <cstring>

#include "items/fileitems.h"
#include "items/item.h"
#include "items/itemsession.h"
#include "items/sectionitem.h"

namespace {

const char kScheme[] = "tesmarin://";
const char kHex[] = "0123456789abcdef";

// Plain ASCII ranges keep the test free of the locale, so bytes from 0x80 up are escaped.
bool keptAsIs(BYTE c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The terminating zero gives -1 as well, which stops the readers at the end of the text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hexadecimal digits ending at a '/': the value, and p moved
// past the '/'.
bool readId(const char*& p, DWORD& value) {
  DWORD v = 0;
  int digits = 0;
  for (; hexValue(*p) >= 0; ++p, ++digits) {
    // Eight digits fill a DWORD; a ninth would push the first one out.
    if (digits == 8) return false;
    v = v << 4 | DWORD(hexValue(*p));
  }
  if (digits == 0 || *p != '/') return false;
  ++p;
  value = v;
  return true;
}

CString hexId(DWORD id) {
  CString s;
  s.Format("%lx", static_cast<unsigned long>(id));
  return s;
}

}  // namespace

CString escapeItemUrlText(LPCSTR text) {
  CString out;
  if (!text) return out;
  // A text of only "." or ".." would read as a path step, so its dots become %2e; "a.b" keeps its
  // dot.
  const bool dotsOnly = strcmp(text, ".") == 0 || strcmp(text, "..") == 0;
  for (const char* p = text; *p; ++p) {
    // char may be signed, and a negative value would index outside kHex.
    BYTE c = BYTE(*p);
    if (keptAsIs(c) && !(dotsOnly && c == '.')) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

CString unescapeItemUrlText(LPCSTR text) {
  CString out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    // The second digit is read only after a valid first one, so "100%" at the end of the text is
    // not overrun.
    int hi = p[0] == '%' ? hexValue(p[1]) : -1;
    int lo = hi >= 0 ? hexValue(p[2]) : -1;
    if (lo >= 0 && (hi | lo) != 0) {  // a zero byte would end the text: kept as written
      out += char(hi << 4 | lo);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

CString makeItemUrl(CItem* item, CItemSession* session, LPCSTR word) {
  DWORD first = 0, second = 0;
  // Callers get the word "error", not an empty text, on a null argument or failed lookup.
  if (!item || !session || !session->lookupUrlIds(item->getId(), first, second)) return "error";
  CString kindWord = word ? word : "";
  CString name;
  if (item->getKind() == kKindSection) {
    if (kindWord.IsEmpty()) kindWord = "sect";
    name = static_cast<CSectionItem*>(item)->name;
  } else if (item->getKind() == kKindDocument) {
    if (kindWord.IsEmpty()) kindWord = "doc";
    name = static_cast<CDocumentItem*>(item)->getFileName();
  }
  CString url = kScheme + hexId(first) + "/";
  // Other kinds without a given word leave this part out and have no name, giving the short
  // id1/id2/ form.
  if (!kindWord.IsEmpty()) url += escapeItemUrlText(kindWord) + "/";
  url += hexId(second) + "/";
  url += escapeItemUrlText(name);
  return url;
}

BOOL parseItemUrl(LPCSTR url, ItemUrlParts& parts) {
  if (!url || strncasecmp(url, kScheme, sizeof kScheme - 1) != 0) return FALSE;
  const char* p = url + sizeof kScheme - 1;
  // Filled apart, so parts stays untouched on failure.
  ItemUrlParts got;
  if (!readId(p, got.first)) return FALSE;
  const char* slash = strchr(p, '/');
  if (!slash) return FALSE;
  // The slash after the second part ends the text only in the short form.
  if (slash[1] == 0) {  // id1/id2/: no word, no name
    if (!readId(p, got.second)) return FALSE;
    parts = got;
    return TRUE;
  }
  if (slash == p) return FALSE;  // an empty word
  got.word = unescapeItemUrlText(CString(p, int(slash - p)));
  p = slash + 1;
  if (!readId(p, got.second)) return FALSE;
  // The rest is the name: the older form left '/', '?', '#' in it as they were.
  got.name = unescapeItemUrlText(p);
  parts = got;
  return TRUE;
}
