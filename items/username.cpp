/*
 * Splits typed names into last, first and middle parts, puts them together again in a numbered
 * style, and shortens texts for display. Parsing and formatting share one blank-trimming helper.
 * Formatting with style 0 takes the style from the preferences record at that moment, and it
 * rewrites the stored middle name in its normalised form.
 */
#include "items/username.h"

#include <algorithm>

#include "items/appearance.h"

namespace {
CString initial(const CString& s) { return s.IsEmpty() ? CString() : CString(s[0]); }
}  // namespace

// The preferences record is the one place the style lives: a style chosen in
// Preferences shows in the next paint of every list.
int nameStyleSetting() { return appearancePrefs.nameStyle; }

void setNameStyleSetting(int style) { appearancePrefs.nameStyle = style; }

CString normalizeNamePart(const CString& text) {
  CString s = text;
  s.TrimLeft(' ');
  s.TrimRight(' ');
  // After trimming, the first character is no blank, so the earliest possible pair is at 1 and 2.
  // The index stays put after a deletion, so a run of three blanks shrinks to one.
  for (int i = 2; i < s.GetLength() - 1;) {
    if (s[i] == ' ' && s[i - 1] == ' ')
      s.Delete(i);
    else
      ++i;
  }
  return s;
}

CUserName& CUserName::operator=(const CUserName& other) {
  last = other.last;
  first = other.first;
  middle = other.middle;
  return *this;
}

CString& CUserName::format(CString& out, int style) {
  middle = normalizeNamePart(middle);
  if (style == 0) style = nameStyleSetting();
  const CString& L = last;
  const CString& F = first;
  const CString& M = middle;
  const bool l = !L.IsEmpty(), f = !F.IsEmpty(), m = !M.IsEmpty();
  out.Empty();
  // For Ann Mary Smith, styles 1 to 9 give: Ann; Ann Smith; Ann S.; A. Smith; AMSmith; AMS; Smith,
  // Ann M.; Ann Mary Smith; Smith, Ann Mary.
  switch (style) {
    case 1:
      out = f ? F : L;
      break;
    case 2:
      out = F;
      if (f && l) out += ' ';
      out += L;
      break;
    case 3:
      if (f && l)
        out = F + " " + initial(L) + ".";
      else
        out = f ? F : L;
      break;
    case 4:
      if (f && l)
        out = initial(F) + ". " + L;
      else
        out = f ? F : L;
      break;
    case 5:
      out = initial(F) + initial(M) + L;
      break;
    case 6:
      out = initial(F) + initial(M) + initial(L);
      break;
    case 7:
    case 9:
      out = L;
      if (l && (f || m)) out += ", ";
      out += F;
      if (f && m) out += ' ';
      if (style == 7) {
        out += initial(M);
        if (m) out += '.';
      } else {
        out += M;
      }
      break;
    case 8:
      out = F;
      if (f) out += ' ';
      out += M;
      if (m && l) out += ' ';
      out += L;
      break;
    default:
      out = "Unknown";
      break;
  }
  return out;
}

// "Ann Mary Smith" and "Smith, Ann Mary" both give last Smith, first Ann, middle Mary. A single
// word becomes the last name.
void CUserName::parse(const CString& text) {
  CString t = normalizeNamePart(text);
  last.Empty();
  first.Empty();
  middle.Empty();
  CString rest;
  int sep;
  int comma = t.Find(',');
  if (comma < 0) {
    int blank = t.ReverseFind(' ');
    if (blank < 0) {
      last = t;
      return;
    }
    last = t.Mid(blank + 1);
    rest = normalizeNamePart(t.Left(blank));
    sep = rest.Find(' ');
  } else {
    last = t.Left(comma);
    rest = normalizeNamePart(t.Mid(comma + 1));
    // A second comma outranks a blank, so "Smith, Mary Ann, Lee" keeps "Mary Ann" as the first
    // name.
    sep = rest.Find(',');
    if (sep < 0) sep = rest.Find(' ');
  }
  if (sep < 0) {
    first = rest;
  } else {
    first = rest.Left(sep);
    middle = normalizeNamePart(rest.Mid(sep + 1));
  }
}

CString truncateMiddle(const CString& text, int max) {
  if (text.GetLength() < max) return text;
  if (max <= 3) return text.Left(std::max(max, 0));
  // With max 10 the tail is 3 and the head 4, which with the three dots makes 10.
  int tail = (max - 3) / 2;
  return text.Left(max - 3 - tail) + "..." + text.Right(tail);
}

CString firstLineOf(const CString& text) {
  int cr = text.Find('\r');
  // The 200-character limit applies only when a carriage return is found; other text comes back
  // whole.
  if (cr < 0) return text;
  return text.Left(std::min(cr, 200));
}
