// A person's name in three parts, shown in one of nine styles, and two
// small text helpers of item titles and rows.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

class CUserName : public CObject {
 public:
  CUserName() = default;
  CUserName(const CUserName& other) { *this = other; }
  CUserName& operator=(const CUserName& other);

  // The name in a style 1 to 9; 0 means the "NameStyle" setting. Normalises
  // the middle name first.
  CString& format(CString& out, int style = 0);
  CString format(int style = 0) {
    CString s;
    return format(s, style);
  }
  // Fills the three parts from a typed name: "First Middle Last" or
  // "Last, First Middle".
  void parse(const CString& text);

  CString last;
  CString first;
  CString middle;
};

// Drops leading and trailing blanks and shrinks runs of blanks to one.
CString normalizeNamePart(const CString& text);
// The "NameStyle" preference (default 4) as the preferences record holds it.
int nameStyleSetting();
void setNameStyleSetting(int style);
// A text of at least max characters becomes its head, "..." and its tail,
// exactly max long.
CString truncateMiddle(const CString& text, int max);
// The text up to its first carriage return, at most 200 characters there.
CString firstLineOf(const CString& text);
