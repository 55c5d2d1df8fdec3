// Builders of server item records for tests.
#pragma once

#include "shell/flat.h"

struct Rec {
  CFlat flat;
  Rec& b(BYTE v) { return flat.putByte(v), *this; }
  Rec& w(WORD v) { return flat.putShort(v), *this; }
  Rec& l(DWORD v) { return flat.putLong(v), *this; }
  Rec& n(int v) { return flat.putNumber(v), *this; }
  Rec& s(LPCSTR v) { return flat.putString(CString(v)), *this; }
  Rec& t(time_t v) { return flat.putTime(CTime(v)), *this; }
  // id, outline parent, posted time, author.
  Rec& common(DWORD id, DWORD parent = 100, DWORD author = 7) { return l(id).l(parent).t(0x30000000).l(author); }
  // Ready to be read from the start.
  CFlat& done() {
    flat.finish();
    flat.rewind();
    return flat;
  }
};
