// The "Edit" class: single- and multi-line text with a selection and a
// caret, password, read-only, upper/lower case and number-only styles,
// a length limit, one level of undo (undoing again redoes), cut, copy and
// paste over the clipboard, scrolling, and the EM_ messages.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ctl_impl.h"

namespace tmui {

namespace {

// Offsets into EditState::text, rebuilt by reflow. After a hard break the next start lies past the
// break: a multi-line "ab\r\ncd" gives {0,2} and {4,6}. At a soft break nothing is skipped, so one
// line's end equals the next line's start.
struct Line {
  size_t start, end;  // end excludes the line break
};

// One per window, created in WM_NCCREATE and given up through dropCtlState in WM_NCDESTROY. The
// lines are derived from the text, so code that alters the text must run reflow, usually through
// changed(), before anything indexes them.
struct EditState : CtlState {
  std::string text;
  // Byte offsets into the text. The anchor stays put while the caret moves; equal values mean no
  // selection. The caret may lie before the anchor, so ranges must be taken through selMin and
  // selMax.
  size_t anchor = 0, caret = 0;
  size_t limit = 32767;  // what the user may type until EM_LIMITTEXT says otherwise
  bool modified = false;
  bool canUndo = false;
  std::string undoText;
  size_t undoAnchor = 0, undoCaret = 0;
  char passwordChar = '*';
  bool focused = false;
  bool mouseSel = false;
  int xOffset = 0;    // pixels scrolled to the left
  int firstLine = 0;  // multi-line: top line shown
  std::vector<Line> lines;
  // While this is set, fmtRect replaces the rectangle that formatRect derives from the client
  // area.
  bool hasRect = false;
  RECT fmtRect{};
  int tabWidth = 0;  // pixels; 0: eight average characters
};

DWORD styleOf(HWND h) { return DWORD(GetWindowLongPtrA(h, GWL_STYLE)); }
bool multi(HWND h) { return styleOf(h) & ES_MULTILINE; }

// Holds a window DC with the control's font selected for as long as it lives. The destructor puts
// the old font back before it releases the DC, and that order matters because a DC must not go
// back with a borrowed font in it.
struct Measure {
  HWND h;
  HDC dc;
  HGDIOBJ old;
  int lineHeight, avgWidth;
  explicit Measure(HWND hwnd) : h(hwnd) {
    dc = GetDC(hwnd);
    old = SelectObject(dc, ctlFontOf(hwnd));
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    lineHeight = tm.tmHeight;
    avgWidth = tm.tmAveCharWidth;
  }
  ~Measure() {
    SelectObject(dc, old);
    ReleaseDC(h, dc);
  }
  // Plain text width with no tab expansion; xOfCol splits a line at its tabs and calls this for
  // the pieces.
  int width(const char* s, size_t n) const {
    if (!n) return 0;
    SIZE sz;
    GetTextExtentPoint32A(dc, s, int(n), &sz);
    return sz.cx;
  }
};

// What the control shows: the text, or the password characters.
std::string shown(HWND h, EditState* s) {
  // One mask character stands for each byte of text, so offsets into the text, and the line table,
  // are equally valid in the string returned here. A zero password character shows the text
  // itself.
  if ((styleOf(h) & ES_PASSWORD) && !multi(h) && s->passwordChar) return std::string(s->text.size(), s->passwordChar);
  return s->text;
}

// Never zero, since xOfCol divides by it.
int tabWidthOf(EditState* s, const Measure& m) { return s->tabWidth > 0 ? s->tabWidth : 8 * std::max(1, m.avgWidth); }

// Width of the first n characters of a line, tabs expanded.
int xOfCol(const Measure& m, EditState* s, const std::string& t, size_t start, size_t n) {
  int x = 0;
  size_t i = start, end = start + n;
  while (i < end) {
    size_t tab = t.find('\t', i);
    if (tab == std::string::npos || tab >= end) {
      x += m.width(t.data() + i, end - i);
      break;
    }
    x += m.width(t.data() + i, tab - i);
    int tw = tabWidthOf(s, m);
    // Goes to the next multiple of the tab width, and always forward: with stops every 64 pixels,
    // x = 70 becomes 128, and x = 64 becomes 128 too.
    x = (x / tw + 1) * tw;
    i = tab + 1;
  }
  return x;
}

// The character boundary of a line nearest to x.
size_t colOfX(const Measure& m, EditState* s, const std::string& t, const Line& l, int x) {
  size_t best = l.start;
  int prev = 0;
  for (size_t i = l.start + 1; i <= l.end; ++i) {
    int w = xOfCol(m, s, t, l.start, i - l.start);
    // The point belongs to the earlier boundary until it reaches the midpoint of the character.
    // With boundaries at 0, 10 and 18, x = 13 is below 14 and gives the one at 10, while x = 14
    // falls through to the end of the line.
    if (x < (prev + w) / 2) return best;
    best = i;
    prev = w;
  }
  return l.end;
}

// A rectangle set by message wins unchanged. Otherwise it is the client area less a pixel on
// either side, with its width held at zero or more for very narrow windows.
RECT formatRect(HWND h, EditState* s) {
  if (s->hasRect) return s->fmtRect;
  RECT rc;
  GetClientRect(h, &rc);
  rc.left += 1;
  rc.right -= 1;
  if (!multi(h)) rc.top += 1;
  if (rc.right < rc.left) rc.right = rc.left;
  return rc;
}

// Leaves at least one line even for empty text, which the callers that index lines with the result
// of lineOf depend on. It needs the current style, font and size, so a change to any that affects
// the layout must be followed by another call.
void reflow(HWND h, EditState* s) {
  s->lines.clear();
  const std::string& t = s->text;
  if (!multi(h)) {
    s->lines.push_back(Line{0, t.size()});
    return;
  }
  bool wrap = !(styleOf(h) & ES_AUTOHSCROLL);
  RECT fr = formatRect(h, s);
  int maxW = std::max<int>(1, fr.right - fr.left);
  Measure m(h);
  size_t i = 0;
  for (;;) {
    size_t nl = t.find('\n', i);
    size_t hardEnd = nl == std::string::npos ? t.size() : nl;
    // A line ends at CR LF, and at CR CR LF (the mark of a soft break), its
    // CRs shown as nothing.
    for (int cr = 0; cr < 2 && hardEnd > i && nl != std::string::npos && t[hardEnd - 1] == '\r'; ++cr) --hardEnd;
    // Soft breaks within the hard line.
    size_t ls = i;
    // Peels soft lines off the front until the remainder fits. Each piece is measured from its own
    // start, so tab stops count from the start of the soft line.
    while (wrap && ls < hardEnd && xOfCol(m, s, t, ls, hardEnd - ls) > maxW) {
      // Starting at one character guarantees progress: a character wider than the whole rectangle
      // still gets a line, where a fit of zero would loop forever.
      size_t fit = ls + 1;
      while (fit < hardEnd && xOfCol(m, s, t, ls, fit + 1 - ls) <= maxW) ++fit;
      size_t brk = fit;
      // Looks back for the last blank and breaks after it, so the blank stays on the upper line.
      // If 8 characters of "hello world" fit, the break lands at 6, giving "hello " and "world". A
      // word with no blank before the limit is cut at the limit.
      for (size_t k = fit; k > ls; --k)
        if (t[k - 1] == ' ' || t[k - 1] == '\t') {
          brk = k;
          break;
        }
      s->lines.push_back(Line{ls, brk});
      ls = brk;
    }
    // Also runs for an empty remainder, so blank lines, and the line after a final line break, get
    // entries of their own.
    s->lines.push_back(Line{ls, hardEnd});
    if (nl == std::string::npos) break;
    i = nl + 1;
  }
}

// Searches from the end for the last line that starts at or before pos. A position at a soft break
// therefore counts as the start of the lower line, and one within a CR LF belongs to the line that
// the break ends.
int lineOf(EditState* s, size_t pos) {
  for (size_t k = s->lines.size(); k-- > 0;)
    if (s->lines[k].start <= pos) return int(k);
  return 0;
}

size_t selMin(EditState* s) { return std::min(s->anchor, s->caret); }
size_t selMax(EditState* s) { return std::max(s->anchor, s->caret); }

// The range runs to the index of the last line, so the thumb position is simply the top line's
// number.
void updateScrollBars(HWND h, EditState* s) {
  if (multi(h) && (styleOf(h) & WS_VSCROLL)) {
    SetScrollRange(h, SB_VERT, 0, std::max(0, int(s->lines.size()) - 1), FALSE);
    SetScrollPos(h, SB_VERT, s->firstLine, TRUE);
  }
}

// Whole lines only, and at least one, so that paging always moves.
int visibleLines(HWND h, EditState* s, const Measure& m) {
  RECT fr = formatRect(h, s);
  return std::max(1, int(fr.bottom - fr.top) / std::max(1, m.lineHeight));
}

// Reads the line table, so reflow must have run since the last change of text. Vertically it moves
// just far enough to bring the caret's line into view.
void scrollCaret(HWND h, EditState* s) {
  Measure m(h);
  RECT fr = formatRect(h, s);
  int width = fr.right - fr.left;
  int li = lineOf(s, s->caret);
  const Line& l = s->lines[size_t(li)];
  std::string t = shown(h, s);
  int x = xOfCol(m, s, t, l.start, s->caret - l.start);
  if (multi(h)) {
    int vis = visibleLines(h, s, m);
    if (li < s->firstLine) s->firstLine = li;
    if (li >= s->firstLine + vis) s->firstLine = li - vis + 1;
  }
  // Scrolls a quarter of the width beyond what is needed, so that typing does not scroll at each
  // character. With a width of 100, no offset and the caret at 120, the offset becomes 45 and the
  // caret shows at 75. The next line does the same towards the left.
  if (x - s->xOffset > width - 1) s->xOffset = x - width + std::max(1, width / 4);
  if (x < s->xOffset) s->xOffset = std::max(0, x - width / 4);
  if (s->xOffset < 0) s->xOffset = 0;
  updateScrollBars(h, s);
}

// The order matters: scrollCaret works on the lines that reflow builds, and the parent is told
// last, when its handlers can already query the new text and layout. Changes of layout alone pass
// false for notify.
void changed(HWND h, EditState* s, bool notify) {
  reflow(h, s);
  scrollCaret(h, s);
  InvalidateRect(h, nullptr, TRUE);
  if (notify) {
    notifyParent(h, EN_UPDATE);
    notifyParent(h, EN_CHANGE);
  }
}

// Copies the whole text and the selection over the previous record, so just the latest undoable
// edit can be taken back. It must be called before the text is altered.
void saveUndo(EditState* s) {
  s->undoText = s->text;
  s->undoAnchor = s->anchor;
  s->undoCaret = s->caret;
  s->canUndo = true;
}

// Applies the style's filters to text about to be inserted.
std::string filtered(HWND h, const char* in, bool typed = true) {
  // Stops at the first NUL. With typed false, as for the window text, a single-line edit keeps
  // what follows a line break. ES_NUMBER is not handled here but in onChar, for typed characters.
  std::string out;
  DWORD st = styleOf(h);
  for (const char* p = in; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (typed && !multi(h) && (c == '\r' || c == '\n')) break;  // one line only
    if (st & ES_UPPERCASE) c = charUpper1252(c);
    if (st & ES_LOWERCASE) c = charLower1252(c);
    out.push_back(char(c));
  }
  // A line shown is a line kept: text from elsewhere (another program's
  // clipboard, a file) ends its lines with LF alone, and the edit breaks a
  // line there too, so it takes the CR LF that every reader of the text
  // breaks at.
  return multi(h) ? withCrLf(out) : out;
}

// Replaces the selection; false when nothing could go in.
bool replaceSel(HWND h, EditState* s, const std::string& in, bool undoable, bool notify = true) {
  size_t a = selMin(s), b = selMax(s);
  std::string ins = in;
  // The selection is about to go, so its length counts as room: limit 10, text 9 and 3 selected
  // leave 10 - 6 = 4. The comparison comes first because the text may already exceed the limit,
  // and the unsigned subtraction would then wrap to a huge value.
  size_t room = s->limit > s->text.size() - (b - a) ? s->limit - (s->text.size() - (b - a)) : 0;
  bool full = false;
  if (ins.size() > room) {
    ins.resize(room);
    full = true;
  }
  // A single line that does not scroll takes only what fits.
  if (!multi(h) && !(styleOf(h) & ES_AUTOHSCROLL) && !ins.empty()) {
    Measure m(h);
    RECT fr = formatRect(h, s);
    std::string probe = s->text;
    probe.replace(a, b - a, ins);
    // Measures the text as it would be after the edit and drops characters from the end of the
    // insertion until it fits. The probe is rebuilt from the untouched text each time.
    while (!ins.empty() && m.width(probe.data(), probe.size()) > fr.right - fr.left) {
      ins.pop_back();
      probe = s->text;
      probe.replace(a, b - a, ins);
      full = true;
    }
  }
  // Nothing to insert and nothing to delete: the undo record and the modified flag stay as they
  // were. An empty insertion over a selection goes on, which is how clearSel deletes.
  if (ins.empty() && a == b) {
    if (full) notifyParent(h, EN_MAXTEXT);
    return false;
  }
  if (undoable) saveUndo(s);
  s->text.replace(a, b - a, ins);
  s->anchor = s->caret = a + ins.size();
  s->modified = true;
  changed(h, s, notify);
  // Sent after the part that fitted has gone in and after the change notifications, so the parent
  // sees the shortened result.
  if (full) notifyParent(h, EN_MAXTEXT);
  return true;
}

// Steps over a whole "\r\n" pair.
size_t stepLeft(EditState* s, size_t p) {
  if (p == 0) return 0;
  if (p >= 2 && s->text[p - 1] == '\n' && s->text[p - 2] == '\r') return p - 2;
  return p - 1;
}
size_t stepRight(EditState* s, size_t p) {
  if (p >= s->text.size()) return s->text.size();
  // A CR or LF on its own is a single step like any other character.
  if (s->text[p] == '\r' && p + 1 < s->text.size() && s->text[p + 1] == '\n') return p + 2;
  return p + 1;
}

// Only blanks and line breaks separate words; punctuation belongs to them, so "foo,bar" is one
// word.
bool isWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return !(u == ' ' || u == '\t' || u == '\r' || u == '\n');
}
// Skips blanks first and then the word, ending at a word's start: in "ab  cd", position 4 goes to
// 0.
size_t wordLeft(EditState* s, size_t p) {
  while (p > 0 && !isWordChar(s->text[p - 1])) --p;
  while (p > 0 && isWordChar(s->text[p - 1])) --p;
  return p;
}
// The opposite order from wordLeft, the word and then the blanks, so it too stops at a word's
// start: in "ab  cd", position 0 goes to 4.
size_t wordRight(EditState* s, size_t p) {
  size_t n = s->text.size();
  while (p < n && isWordChar(s->text[p])) ++p;
  while (p < n && !isWordChar(s->text[p])) ++p;
  return p;
}

// Clamps the position to the text. With extend the anchor is left alone and the selection
// stretches to the new caret; without it the selection collapses.
void moveTo(HWND h, EditState* s, size_t pos, bool extend) {
  s->caret = std::min(pos, s->text.size());
  if (!extend) s->anchor = s->caret;
  scrollCaret(h, s);
  InvalidateRect(h, nullptr, TRUE);
}

size_t posFromPoint(HWND h, EditState* s, int x, int y) {
  Measure m(h);
  RECT fr = formatRect(h, s);
  int li = 0;
  if (multi(h)) {
    li = s->firstLine + (y - fr.top) / std::max(1, m.lineHeight);
    // Integer division truncates towards zero, so a point slightly above the rectangle would count
    // as the top line. Choosing the line above instead lets a drag past the top edge scroll
    // upwards, through the scrollCaret call in moveTo.
    if (y < fr.top) li = s->firstLine - 1;
    li = std::clamp(li, 0, int(s->lines.size()) - 1);
  }
  std::string t = shown(h, s);
  // Adding the offset turns a window x into an x within the line. The shown text is measured, so a
  // click on a masked password falls between mask characters.
  return colOfX(m, s, t, s->lines[size_t(li)], x - fr.left + s->xOffset);
}

void clearSel(HWND h, EditState* s);

void copySel(HWND h, EditState* s) {
  if (selMin(s) == selMax(s)) return;
  if (styleOf(h) & ES_PASSWORD) return;  // a password never leaves the control
  std::string t = s->text.substr(selMin(s), selMax(s) - selMin(s));
  // CF_TEXT data ends with a NUL, hence the extra byte.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, t.size() + 1);
  if (!g) return;
  char* p = static_cast<char*>(GlobalLock(g));
  memcpy(p, t.c_str(), t.size() + 1);
  GlobalUnlock(g);
  if (!OpenClipboard(h)) {
    GlobalFree(g);
    return;
  }
  EmptyClipboard();
  // The system owns the memory once this succeeds. Until then it is ours, so each failure path
  // frees it.
  if (!SetClipboardData(CF_TEXT, g)) GlobalFree(g);
  CloseClipboard();
}

void paste(HWND h, EditState* s) {
  if (styleOf(h) & ES_READONLY) return;
  if (!OpenClipboard(h)) return;
  std::string t;
  if (HANDLE g = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(g))) {
      size_t max = GlobalSize(g);
      // Bounded by the size of the block, in case the data has no terminating NUL.
      t.assign(p, strnlen(p, max));
      GlobalUnlock(g);
    }
  }
  // Closed before the text goes in, because replaceSel notifies the parent and the clipboard
  // should not be held open while its handlers run.
  CloseClipboard();
  replaceSel(h, s, filtered(h, t.c_str()), true);
}

// Cut: a password is neither copied nor deleted.
void cutSel(HWND h, EditState* s) {
  if (styleOf(h) & (ES_PASSWORD | ES_READONLY)) return;
  // Copying comes first, since clearing collapses the selection that copySel reads.
  copySel(h, s);
  clearSel(h, s);
}

void clearSel(HWND h, EditState* s) {
  if ((styleOf(h) & ES_READONLY) || selMin(s) == selMax(s)) return;
  replaceSel(h, s, std::string(), true);
}

// Swaps the current state with the saved one instead of consuming it, so canUndo stays true and a
// second call redoes. After "ab" became "abc", the first call shows "ab" and keeps "abc" for the
// next.
void undo(HWND h, EditState* s) {
  if (!s->canUndo) return;
  std::swap(s->text, s->undoText);
  std::swap(s->anchor, s->undoAnchor);
  std::swap(s->caret, s->undoCaret);
  s->anchor = std::min(s->anchor, s->text.size());
  s->caret = std::min(s->caret, s->text.size());
  s->modified = true;
  changed(h, s, true);
}

void paint(HWND h, EditState* s, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  DWORD st = styleOf(h);
  bool enabled = IsWindowEnabled(h);
  UINT colorMsg = (!enabled || (st & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  HBRUSH bg = ctlColor(h, dc, colorMsg);
  if (bg) FillRect(dc, &rc, bg);
  // Read after ctlColor, so that colors set in the DC by then are the ones used. Disabled text
  // takes the system gray whatever was set.
  COLORREF textColor = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  COLORREF bkColor = GetBkColor(dc);
  HGDIOBJ oldFont = SelectObject(dc, ctlFontOf(h));
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  // Measures on a DC of its own with the same font, so the widths agree with what is drawn on dc.
  Measure m(h);
  RECT fr = formatRect(h, s);
  std::string t = shown(h, s);
  bool showSel = s->focused || (st & ES_NOHIDESEL);
  size_t a = selMin(s), b = selMax(s);
  // Lines scrolled sideways or partly below the rectangle would otherwise draw into the margin.
  HRGN clip = CreateRectRgn(fr.left, fr.top, fr.right, fr.bottom);
  SelectClipRgn(dc, clip);
  int first = multi(h) ? s->firstLine : 0;
  for (int li = first; li < int(s->lines.size()); ++li) {
    int y = fr.top + (li - first) * tm.tmHeight;
    if (y >= fr.bottom) break;
    const Line& l = s->lines[size_t(li)];
    int lineWidth = xOfCol(m, s, t, l.start, l.end - l.start);
    int x0 = fr.left - s->xOffset;
    if (!multi(h) || (st & ES_AUTOHSCROLL) == 0) {
      int avail = fr.right - fr.left;
      // Alignment applies just to lines narrower than the rectangle; a wider one keeps its
      // scrolled left position.
      if ((st & ES_CENTER) && lineWidth < avail) x0 = fr.left + (avail - lineWidth) / 2;
      if ((st & ES_RIGHT) && lineWidth < avail) x0 = fr.right - lineWidth - 1;
    }
    // Draw in runs: before, inside and after the selection.
    size_t cuts[4] = {l.start, std::clamp(a, l.start, l.end), std::clamp(b, l.start, l.end), l.end};
    // Clamping the selection to the line makes the unneeded runs empty. A line of 5 to 10 with a
    // selection of 7 to 20 has cuts 5, 7, 10, 10: plain 5 to 7, selected 7 to 10, nothing after.
    // Lines outside the selection come out as one plain run.
    for (int r = 0; r < 3; ++r) {
      size_t from = cuts[r], to = cuts[r + 1];
      if (to <= from) continue;
      bool sel = r == 1 && showSel;
      // Both edges are measured from the line's start, not the run's, so tab stops do not shift
      // with the selection.
      int xa = x0 + xOfCol(m, s, t, l.start, from - l.start);
      int xb = x0 + xOfCol(m, s, t, l.start, to - l.start);
      if (sel) {
        RECT hr{xa, y, xb, y + tm.tmHeight};
        FillRect(dc, &hr, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor);
      // Tabs: each piece between tabs at its own x.
      size_t i = from;
      while (i < to) {
        size_t tab = t.find('\t', i);
        size_t e = (tab == std::string::npos || tab >= to) ? to : tab;
        int x = x0 + xOfCol(m, s, t, l.start, i - l.start);
        if (e > i) TextOutA(dc, x, y, t.data() + i, int(e - i));
        // Steps over the tab that ended the piece. Nothing is drawn for it, and in a selected run
        // the highlight already covers its gap.
        i = e < to ? e + 1 : e;
      }
    }
  }
  // The caret is painted here as a bar one pixel wide, so each caret move has to invalidate the
  // window. It shows only with the focus and without a selection.
  if (s->focused && a == b) {
    int li = lineOf(s, s->caret);
    if (li >= first) {
      const Line& l = s->lines[size_t(li)];
      int x = fr.left - s->xOffset + xOfCol(m, s, t, l.start, s->caret - l.start);
      int y = fr.top + (li - first) * tm.tmHeight;
      RECT cr{x, y, x + 1, y + tm.tmHeight};
      FillRect(dc, &cr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  SetBkColor(dc, bkColor);
  SelectObject(dc, oldFont);
}

LRESULT onKey(HWND h, EditState* s, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  bool ml = multi(h);
  int li = lineOf(s, s->caret);
  switch (vk) {
    case VK_LEFT:
      // A plain arrow key with a selection drops it and goes to its near edge, without a further
      // step.
      if (!shift && s->anchor != s->caret) return moveTo(h, s, selMin(s), false), 0;
      moveTo(h, s, ctrl ? wordLeft(s, s->caret) : stepLeft(s, s->caret), shift);
      return 0;
    case VK_RIGHT:
      if (!shift && s->anchor != s->caret) return moveTo(h, s, selMax(s), false), 0;
      moveTo(h, s, ctrl ? wordRight(s, s->caret) : stepRight(s, s->caret), shift);
      return 0;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      // With a single line, the vertical keys step through the characters.
      if (!ml) {
        moveTo(h, s, (vk == VK_UP || vk == VK_PRIOR) ? stepLeft(s, s->caret) : stepRight(s, s->caret), shift);
        return 0;
      }
      Measure m(h);
      int step = (vk == VK_UP || vk == VK_DOWN) ? 1 : visibleLines(h, s, m);
      int to = std::clamp(li + ((vk == VK_UP || vk == VK_PRIOR) ? -step : step), 0, int(s->lines.size()) - 1);
      const Line& l = s->lines[size_t(li)];
      // Carries the caret's pixel position, not its character count, to the target line, so it
      // stays visually in place in a proportional font. The raw text serves, as a multi-line edit
      // is never masked.
      int x = xOfCol(m, s, s->text, l.start, s->caret - l.start);
      moveTo(h, s, colOfX(m, s, s->text, s->lines[size_t(to)], x), shift);
      return 0;
    }
    case VK_HOME: moveTo(h, s, ctrl ? 0 : s->lines[size_t(li)].start, shift); return 0;
    case VK_END: moveTo(h, s, ctrl ? s->text.size() : s->lines[size_t(li)].end, shift); return 0;
    case VK_DELETE:
      if (styleOf(h) & ES_READONLY) return 0;
      if (shift) {
        cutSel(h, s);
        return 0;
      }
      if (s->anchor == s->caret) {
        if (s->caret >= s->text.size()) return 0;
        // Selects the next character, or a whole CR LF, so that clearSel removes it by the same
        // undoable path as a selection.
        s->anchor = stepRight(s, s->caret);
      }
      clearSel(h, s);
      return 0;
    case VK_INSERT:
      if (shift) paste(h, s);
      if (ctrl) copySel(h, s);
      return 0;
  }
  return 0;
}

void onChar(HWND h, EditState* s, unsigned char c) {
  DWORD st = styleOf(h);
  // Control characters from the keyboard: Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z and Escape. They come
  // before the read-only test so that copying works in a read-only edit; paste and cutSel check
  // that style themselves.
  switch (c) {
    case 3: copySel(h, s); return;
    case 22: paste(h, s); return;
    case 24: cutSel(h, s); return;
    case 26: undo(h, s); return;
    case 27: return;
  }
  if (st & ES_READONLY) {
    MessageBeep(MB_OK);
    return;
  }
  if (c == 8) {
    if (s->anchor == s->caret) {
      if (s->caret == 0) return;
      // As for Delete, the character before the caret is selected and then cleared, a CR LF going
      // as one.
      s->anchor = stepLeft(s, s->caret);
    }
    clearSel(h, s);
    return;
  }
  if (c == '\r' || c == '\n') {
    // Enter is stored as CR LF, the same form that filtered gives to pasted breaks.
    if (multi(h)) replaceSel(h, s, "\r\n", true);
    return;
  }
  if (c == '\t') {
    if (multi(h)) replaceSel(h, s, "\t", true);
    return;
  }
  if (c < 32) return;
  if ((st & ES_NUMBER) && !(c >= '0' && c <= '9')) {
    MessageBeep(MB_OK);
    return;
  }
  // Sent as a string through filtered so that the case styles apply to typing as they do to
  // pasting.
  char one[2] = {char(c), 0};
  replaceSel(h, s, filtered(h, one), true);
}

}  // namespace

LRESULT editProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = stateOf<EditState>(h);
  // Messages can arrive before WM_NCCREATE has attached the state or after WM_NCDESTROY has
  // dropped it; those get the default handling.
  if (!s && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      auto* st = new EditState;
      setCtlState(h, st);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // The name can be a resource ordinal instead of a pointer, and must not be read as a string
      // then.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) st->text = filtered(h, cs->lpszName, false);
      // Dialog edits keep the text that was in the template.
      return DefWindowProcA(h, msg, wParam, lParam);
    }
    // Builds the first line table from the text stored in WM_NCCREATE.
    case WM_CREATE: reflow(h, s); return 0;
    case WM_NCDESTROY: dropCtlState(h); return 0;
    // New character widths move the soft breaks, so the lines are rebuilt before the caret is
    // scrolled into view.
    case WM_SETFONT: {
      LRESULT r = ctlFontMessage(h, msg, wParam, lParam);
      reflow(h, s);
      scrollCaret(h, s);
      return r;
    }
    case WM_GETFONT: return ctlFontMessage(h, msg, wParam, lParam);
    case WM_SIZE: reflow(h, s); scrollCaret(h, s); return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (multi(h)) {
        code |= DLGC_WANTALLKEYS;
        auto* m = reinterpret_cast<MSG*>(lParam);
        if (m && m->message == WM_KEYDOWN) {
          // A multi-line edit claims the keys but leaves Escape and Tab to the dialog. Enter goes
          // to the dialog too, unless ES_WANTRETURN is set or Ctrl is held.
          if (m->wParam == VK_ESCAPE || m->wParam == VK_TAB ||
              (m->wParam == VK_RETURN && !(styleOf(h) & ES_WANTRETURN) && GetKeyState(VK_CONTROL) >= 0))
            code &= ~DLGC_WANTALLKEYS;
        }
      }
      return code;
    }
    // Claims the erasing as done; paint fills the background itself, which avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, s, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETTEXT: {
      const char* t = reinterpret_cast<const char*>(lParam);
      // Neither the length limit nor the read-only style applies to text set by the program.
      s->text = filtered(h, t ? t : "", false);
      s->anchor = s->caret = 0;
      s->xOffset = 0;
      s->firstLine = 0;
      s->modified = false;
      s->canUndo = false;
      // Passes on the filtered text, so the window's own copy matches what the control holds.
      DefWindowProcA(h, msg, wParam, reinterpret_cast<LPARAM>(s->text.c_str()));
      // A multi-line edit says nothing of text set this way.
      changed(h, s, !multi(h));
      return TRUE;
    }
    case WM_GETTEXT: {
      if (!wParam || !lParam) return 0;
      // The size in wParam includes the NUL: a buffer of 5 receives at most 4 characters.
      size_t n = std::min<size_t>(s->text.size(), size_t(wParam) - 1);
      memcpy(reinterpret_cast<char*>(lParam), s->text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(s->text.size());
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(h, nullptr, TRUE);
      notifyParent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->mouseSel = false;
      InvalidateRect(h, nullptr, TRUE);
      notifyParent(h, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      // Taking the focus notifies the parent, whose handler may destroy this window and its state
      // with it, so s must not be touched before this check.
      if (!IsWindow(h)) return 0;
      size_t p = posFromPoint(h, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      moveTo(h, s, p, (wParam & MK_SHIFT) != 0);
      s->mouseSel = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->mouseSel && GetCapture() == h)
        moveTo(h, s, posFromPoint(h, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), true);
      return 0;
    case WM_LBUTTONUP:
      if (s->mouseSel) {
        // Cleared before the capture goes, since ReleaseCapture itself brings a WM_CAPTURECHANGED.
        s->mouseSel = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: s->mouseSel = false; return 0;
    case WM_LBUTTONDBLCLK: {
      // The second click of a pair can be the first on this field (the
      // focus left it since the first): it takes the focus as a click does.
      if (GetFocus() != h) SetFocus(h);
      if (!IsWindow(h)) return 0;
      size_t p = posFromPoint(h, s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // Grows outwards from the click to the blanks on both sides: position 5 in "foo bar" selects
      // 4 to 7.
      size_t a = p, b = p;
      while (a > 0 && isWordChar(s->text[a - 1])) --a;
      while (b < s->text.size() && isWordChar(s->text[b])) ++b;
      s->anchor = a;
      moveTo(h, s, b, true);
      return 0;
    }
    case WM_KEYDOWN: return onKey(h, s, wParam);
    case WM_CHAR: onChar(h, s, static_cast<unsigned char>(wParam)); return 0;
    case WM_CUT: cutSel(h, s); return 0;
    case WM_COPY: copySel(h, s); return 0;
    case WM_PASTE: paste(h, s); return 0;
    case WM_CLEAR: clearSel(h, s); return 0;
    case WM_UNDO:
    // Still true after an undo, because the swapped-out text can be brought back.
    case EM_UNDO: undo(h, s); return s->canUndo;
    case EM_CANUNDO: return s->canUndo;
    case EM_EMPTYUNDOBUFFER: s->canUndo = false; return 0;
    case EM_GETSEL: {
      DWORD a = DWORD(selMin(s)), b = DWORD(selMax(s));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      // Each half of the packed result holds 16 bits, so larger positions are capped at 65535. The
      // pointers receive the full values.
      return MAKELRESULT(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    case EM_SETSEL: {
      // Cast through int so that -1 is seen as negative however wide the parameters are.
      long a = long(int(wParam)), b = long(int(lParam));
      size_t n = s->text.size();
      if (a < 0) {
        // -1 removes the selection and leaves the caret where it is.
        s->anchor = s->caret;
      } else {
        // A negative end means the end of the text, so 0 and -1 select everything. Nothing scrolls
        // here; EM_SCROLLCARET does that.
        if (b < 0) b = long(n);
        s->anchor = std::min<size_t>(size_t(a), n);
        s->caret = std::min<size_t>(size_t(b), n);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL: {
      const char* t = reinterpret_cast<const char*>(lParam);
      // Not blocked by ES_READONLY, so a program can still alter a read-only edit. The length
      // limit does apply, and wParam decides whether the edit is recorded for undo.
      replaceSel(h, s, filtered(h, t ? t : ""), wParam != 0);
      return 0;
    }
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wParam != 0; return 0;
    case EM_LIMITTEXT: s->limit = wParam ? size_t(wParam) : size_t(0x7FFFFFFE); return 0;
    case EM_GETLIMITTEXT: return LRESULT(s->limit);
    case EM_GETLINECOUNT: return multi(h) ? LRESULT(s->lines.size()) : 1;
    case EM_LINEINDEX: {
      int li = int(wParam) == -1 ? lineOf(s, s->caret) : int(wParam);
      if (li < 0 || li >= int(s->lines.size())) return -1;
      return LRESULT(s->lines[size_t(li)].start);
    }
    case EM_LINELENGTH: {
      if (int(wParam) == -1) {
        // The characters of the selection's lines that are not selected.
        int la = lineOf(s, selMin(s)), lb = lineOf(s, selMax(s));
        // With "abcdef" on one line and 2 to 4 selected, this is 2 + 2 = 4.
        return LRESULT((selMin(s) - s->lines[size_t(la)].start) + (s->lines[size_t(lb)].end - selMax(s)));
      }
      // The parameter is a character position, not a line number.
      int li = lineOf(s, std::min<size_t>(size_t(wParam), s->text.size()));
      return LRESULT(s->lines[size_t(li)].end - s->lines[size_t(li)].start);
    }
    case EM_LINEFROMCHAR: {
      size_t p = int(wParam) == -1 ? s->caret : std::min<size_t>(size_t(wParam), s->text.size());
      return lineOf(s, p);
    }
    case EM_GETLINE: {
      int li = multi(h) ? int(wParam) : 0;
      char* buf = reinterpret_cast<char*>(lParam);
      if (!buf || li < 0 || li >= int(s->lines.size())) return 0;
      WORD cap = 0;
      // The caller puts the buffer's capacity in its first WORD, which has to be read before the
      // text overwrites it. No NUL is added; the return value is the length.
      memcpy(&cap, buf, sizeof cap);
      const Line& l = s->lines[size_t(li)];
      size_t n = std::min<size_t>(l.end - l.start, cap);
      memcpy(buf, s->text.data() + l.start, n);
      return LRESULT(n);
    }
    case EM_GETFIRSTVISIBLELINE: return multi(h) ? s->firstLine : 0;
    case EM_LINESCROLL: {
      if (!multi(h)) return FALSE;
      Measure m(h);
      s->xOffset = std::max(0, s->xOffset + int(wParam) * m.avgWidth);
      s->firstLine = std::clamp(s->firstLine + int(lParam), 0, std::max(0, int(s->lines.size()) - 1));
      updateScrollBars(h, s);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SCROLL:
    case WM_VSCROLL: {
      if (!multi(h)) return 0;
      Measure m(h);
      int before = s->firstLine;
      int page = visibleLines(h, s, m);
      int last = std::max(0, int(s->lines.size()) - 1);
      switch (LOWORD(wParam)) {
        case SB_LINEUP: s->firstLine--; break;
        case SB_LINEDOWN: s->firstLine++; break;
        case SB_PAGEUP: s->firstLine -= page; break;
        case SB_PAGEDOWN: s->firstLine += page; break;
        case SB_TOP: s->firstLine = 0; break;
        case SB_BOTTOM: s->firstLine = last; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: s->firstLine = scrollThumbPos(h, SB_VERT, SHORT(HIWORD(wParam))); break;
      }
      s->firstLine = std::clamp(s->firstLine, 0, last);
      updateScrollBars(h, s);
      InvalidateRect(h, nullptr, TRUE);
      if (msg == WM_VSCROLL && s->firstLine != before) notifyParent(h, EN_VSCROLL);
      return msg == EM_SCROLL ? MAKELRESULT(WORD(s->firstLine - before), TRUE) : 0;
    }
    case WM_HSCROLL: {
      Measure m(h);
      switch (LOWORD(wParam)) {
        case SB_LINELEFT: s->xOffset -= m.avgWidth; break;
        case SB_LINERIGHT: s->xOffset += m.avgWidth; break;
        case SB_PAGELEFT: s->xOffset -= 8 * m.avgWidth; break;
        case SB_PAGERIGHT: s->xOffset += 8 * m.avgWidth; break;
        case SB_LEFT: s->xOffset = 0; break;
      }
      s->xOffset = std::max(0, s->xOffset);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_SCROLLCARET: scrollCaret(h, s); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case EM_SETREADONLY: {
      LONG_PTR st = GetWindowLongPtrA(h, GWL_STYLE);
      // The style bit is the only record of the read-only state; the editing functions read it
      // afresh each time, so the change takes effect at once.
      SetWindowLongPtrA(h, GWL_STYLE, wParam ? (st | ES_READONLY) : (st & ~LONG_PTR(ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      s->passwordChar = char(wParam);
      LONG_PTR st = GetWindowLongPtrA(h, GWL_STYLE);
      // A zero character removes the style as well, which shows the text again.
      SetWindowLongPtrA(h, GWL_STYLE, wParam ? (st | ES_PASSWORD) : (st & ~LONG_PTR(ES_PASSWORD)));
      changed(h, s, false);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return (styleOf(h) & ES_PASSWORD) ? static_cast<unsigned char>(s->passwordChar) : 0;
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = formatRect(h, s);
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (lParam) {
        s->fmtRect = *reinterpret_cast<const RECT*>(lParam);
        s->hasRect = true;
      } else {
        s->hasRect = false;
      }
      // A new rectangle changes the wrapping width, so the lines are rebuilt, but the text is the
      // same and the parent is not notified.
      changed(h, s, false);
      return 0;
    case EM_SETTABSTOPS: {
      // Dialog units: a quarter of the average character width each.
      int du = 32;
      if (wParam >= 1 && lParam) du = reinterpret_cast<const int*>(lParam)[0];
      Measure m(h);
      // With a base unit 8 pixels wide, 32 dialog units make 32 * 8 / 4 = 64 pixels. The minimum
      // of 1 keeps the value from reading as the zero that selects the default width.
      s->tabWidth = std::max(1, du * LOWORD(GetDialogBaseUnits()) / 4);
      changed(h, s, false);
      return TRUE;
    }
    case EM_FMTLINES: return wParam;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace tmui
