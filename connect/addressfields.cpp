#include "connect/addressfields.h"

int isHexString(LPCSTR text) {
  if (!text) return 1;
  for (; *text; ++text) {
    char c = *text;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return 0;
  }
  return 1;
}

LPCSTR readAddressField(LPCSTR text, CString& name) {
  name.Empty();
  if (!text) return text;
  LPCSTR p = text;
  int n = 0;
  while (*p && *p != ',' && n < kAddressFieldMax) {
    ++p;
    ++n;
  }
  name = CString(text, n);
  // The rest of an over-long field belongs to it, not to the next field.
  while (*p && *p != ',') ++p;
  if (*p == ',') ++p;
  return p;
}
