// What the standard controls share: their classes, state behind the
// handle, fonts, colours from the parent, the 3-D push frame, scroll-bar
// geometry and the list order of sorted lists.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/ctl_impl.h"
#include "platform/ui/ui_impl.h"

namespace tmui {

LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT scrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialogClassProc(HWND, UINT, WPARAM, LPARAM);

// Registers one class, then finds its record by name to mark it as a system class and, when an
// atom is given, to replace the one it received. If registration fails, no record is touched.
static void registerOne(const char* name, WNDPROC proc, UINT style, LPCSTR cursor, int extra,
                        ATOM atom = 0) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.hCursor = LoadCursorA(nullptr, cursor);
  wc.lpszClassName = name;
  if (!RegisterClassExA(&wc)) return;
  for (auto& c : ui().classes)
    if (c->name == name) {
      c->system = true;
      if (atom) c->atom = atom;
    }
}

void registerSystemClasses() {
  // Makes a call that arrives while the classes are being registered return at once.
  static bool busy = false;
  if (busy) return;
  for (auto& c : ui().classes)
    if (c->system && c->name == "ScrollBar") return;
  busy = true;
  // Room for one pointer, the state that ctlState reads at offset 0.
  const int slot = int(sizeof(void*));
  registerOne("Button", buttonProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  registerOne("Static", staticProc, CS_PARENTDC, IDC_ARROW, slot);
  registerOne("Edit", editProc, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM, slot);
  registerOne("ListBox", listBoxProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  // The combo's list runs the same procedure as a list box, under its own class name.
  registerOne("ComboLBox", listBoxProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, slot);
  registerOne("ComboBox", comboBoxProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  registerOne("ScrollBar", scrollBarProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  // The class name is the atom's number written in decimal: 0x8002 is 32770.
  registerOne("#32770", dialogClassProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, DLGWINDOWEXTRA, 0x8002);
  busy = false;
}

// Null until setCtlState has run and again after dropCtlState, so callers must check. The caller's
// type must match what the control stored.
CtlState* ctlState(HWND hwnd) {
  return reinterpret_cast<CtlState*>(GetWindowLongPtrA(hwnd, 0));
}

// Replaces the pointer without deleting the one before it; dropCtlState is the function that
// frees.
void setCtlState(HWND hwnd, CtlState* state) {
  SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
}

void dropCtlState(HWND hwnd) {
  CtlState* s = ctlState(hwnd);
  // The handle is cleared before the delete, so a lookup during it finds null and not a dying
  // object.
  setCtlState(hwnd, nullptr);
  delete s;
}

// For drawing: falls back to the system font when none was set. WM_GETFONT, in contrast, reports
// the null as it is.
HFONT ctlFontOf(HWND hwnd) {
  CtlState* s = ctlState(hwnd);
  if (s && s->font) return s->font;
  return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

LRESULT ctlFontMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CtlState* s = ctlState(hwnd);
  if (!s) return 0;
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(s->font);
  s->font = reinterpret_cast<HFONT>(wParam);
  // The low word of lParam is the sender's wish to have the control redrawn.
  if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

// Sends the code and the control's id as WM_COMMAND and waits for the parent. The handler may
// destroy the control, so a caller that goes on to use its state has to check the window first, as
// the combo's drop does.
void notifyParent(HWND hwnd, int code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), WORD(code)),
               reinterpret_cast<LPARAM>(hwnd));
}

// Lets the parent choose the brush and set colours in the DC; a null answer, or no parent, falls
// back to the default handling. The DC's text colour is therefore part of the result.
HBRUSH ctlColor(HWND hwnd, HDC dc, UINT msg) {
  HWND parent = GetParent(hwnd);
  HBRUSH b = nullptr;
  if (parent)
    b = reinterpret_cast<HBRUSH>(
        SendMessageA(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  if (!b) b = reinterpret_cast<HBRUSH>(DefWindowProcA(hwnd, msg, reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(hwnd)));
  return b;
}

// Measures on the screen's DC, with null meaning the system font. The old font is selected back
// before the DC is released.
int fontHeight(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

// The rectangle is a copy, so shrinking it for the default button's black frame does not reach the
// caller. A pushed face gets a flat shadow frame instead of the raised edge.
void drawPushFrame(HDC dc, RECT r, bool pushed, bool isDefault) {
  if (isDefault) {
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&r, -1, -1);
  }
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (pushed) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  } else {
    RECT e = r;
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
  }
}

// --- scroll bars ------------------------------------------------------------------------

ScrollGeometry scrollGeometry(int length, int thickness, int minPos, int maxPos, UINT page, int pos) {
  ScrollGeometry g{};
  // On a short bar the arrows share the length: 20 long and 16 thick gives two arrows of 10, so
  // they do not overlap.
  g.arrow = std::min(thickness, length / 2);
  g.trackStart = g.arrow;
  g.trackEnd = length - g.arrow;
  int track = g.trackEnd - g.trackStart;
  int range = maxPos - minPos;
  // Nothing to scroll, or no room for the smallest thumb of 8. A thumb length of 0 is the sign for
  // this that hit testing and drawing look for.
  if (range <= 0 || track < 8) {
    g.thumbStart = g.trackStart;
    g.thumbLen = 0;
    return g;
  }
  // The thumb covers the same share of the track as the page does of the range. A track of 100,
  // positions 0 to 99 and a page of 25 give 25 pixels. The product is taken in 64 bits because a
  // large range would overflow an int.
  int thumb = page ? std::max(8, int(int64_t(track) * page / (int64_t(range) + 1))) : thickness;
  thumb = std::min(thumb, track);
  // The last position that still shows a full page: 99 - 24 = 75 in that example. At 75 the thumb
  // starts 75 pixels into the track and ends exactly at its end.
  int span = range - std::max<int>(int(page) - 1, 0);
  int at = span > 0 ? int(int64_t(track - thumb) * (pos - minPos) / span) : 0;
  // The clamp keeps the thumb on the track even when the position lies outside the range.
  g.thumbStart = g.trackStart + std::clamp(at, 0, track - thumb);
  g.thumbLen = thumb;
  return g;
}

// The tests run from the start of the bar to its end, and each relies on the ones before it. Ends
// are exclusive. Without a thumb the track answers to nothing, but the arrows still do.
ScrollPart scrollPartAt(const ScrollGeometry& g, int along) {
  if (along < 0) return kSbNone;
  if (along < g.trackStart) return kSbLineUp;
  if (along >= g.trackEnd) return along < g.trackEnd + g.arrow ? kSbLineDown : kSbNone;
  if (g.thumbLen == 0) return kSbNone;
  if (along < g.thumbStart) return kSbPageUp;
  if (along < g.thumbStart + g.thumbLen) return kSbThumb;
  return kSbPageDown;
}

// The reverse of scrollGeometry. Here "along" is where the thumb should start, not where the mouse
// is, so callers first subtract the point at which it was grabbed.
int scrollPosFromThumb(const ScrollGeometry& g, int along, int minPos, int maxPos, UINT page) {
  int track = g.trackEnd - g.trackStart - g.thumbLen;
  int span = maxPos - minPos - std::max<int>(int(page) - 1, 0);
  if (track <= 0 || span <= 0) return minPos;
  int at = std::clamp(along - g.trackStart, 0, track);
  // Adding half the track rounds to the nearest position. With a track of 84 free pixels and a
  // span of 1000, a thumb 42 pixels in gives (42000 + 42) / 84 = 500.
  return minPos + int((int64_t(at) * span + track / 2) / track);
}

void drawScrollBarControl(HDC dc, RECT r, bool vertical, int minPos, int maxPos, UINT page, int pos,
                          bool disabled, int pressedPart) {
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  ScrollGeometry g = scrollGeometry(len, thick, minPos, maxPos, page, pos);
  FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
  // Turns a stretch along the bar into a rectangle, so the code below need not care which way the
  // bar runs.
  auto part = [&](int a, int b) {
    return vertical ? RECT{r.left, r.top + a, r.right, r.top + b}
                    : RECT{r.left + a, r.top, r.left + b, r.bottom};
  };
  RECT a1 = part(0, g.arrow), a2 = part(len - g.arrow, len);
  HBRUSH glyph = static_cast<HBRUSH>(GetStockObject(disabled ? GRAY_BRUSH : BLACK_BRUSH));
  for (int i = 0; i < 2; ++i) {
    RECT a = i ? a2 : a1;
    bool pressed = pressedPart == (i ? kSbLineDown : kSbLineUp);
    drawPushFrame(dc, a, pressed, false);
    // A pressed arrow's glyph moves one pixel right and down.
    int cx = (a.left + a.right) / 2 + pressed, cy = (a.top + a.bottom) / 2 + pressed;
    for (int k = 0; k < 4; ++k) {
      // Each glyph is four strips: the up and left arrows grow through 1, 3, 5 and 7 pixels, the
      // down and right ones shrink from 7 to 1.
      RECT line;
      if (vertical)
        line = i ? RECT{cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k} : RECT{cx - k, cy - 2 + k, cx + k + 1, cy - 1 + k};
      else
        line = i ? RECT{cx - 1 + k, cy - 3 + k, cx + k, cy + 4 - k} : RECT{cx - 2 + k, cy - k, cx - 1 + k, cy + k + 1};
      FillRect(dc, &line, glyph);
    }
  }
  if (!disabled && g.thumbLen) {
    RECT t = part(g.thumbStart, g.thumbStart + g.thumbLen);
    drawPushFrame(dc, t, false, false);
  }
}

// Only the low 16 bits of the position fit: 70000 arrives as 4464. The zero lParam says that the
// bar belongs to the window and is not a control.
static void scrollTo(HWND hwnd, UINT msg, int code, int pos) {
  SendMessageA(hwnd, msg, MAKEWPARAM(code, WORD(pos)), 0);
}

// Handles one press on a window's own scroll bar. Arrows and track scroll once; the thumb runs a
// message loop here until the drag ends, so the call may last as long as the button is held.
void trackWindowScrollBar(HWND hwnd, int hit, POINT screen) {
  Wnd* w = W(hwnd);
  if (!w) return;
  bool vertical = hit == HTVSCROLL;
  int bar = vertical ? SB_VERT : SB_HORZ;
  UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  RECT c = clientRectScreen(w);
  int thick = vertical ? GetSystemMetrics(SM_CXVSCROLL) : GetSystemMetrics(SM_CYHSCROLL);
  // The bar lies just outside the client area, to its right or below it.
  RECT r = vertical ? RECT{c.right, c.top, c.right + thick, c.bottom}
                    : RECT{c.left, c.bottom, c.right, c.bottom + thick};
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &si);
  // Looks the window up anew each time, because handlers run during a drag may destroy it; the
  // result is then null.
  auto state = [&]() -> ScrollBarState* {
    Wnd* now = W(hwnd);
    return now ? (vertical ? &now->vscroll : &now->hscroll) : nullptr;
  };
  if (state()->disabled) return;
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  // Range and geometry are taken once, at the press, and a drag keeps using them even if the
  // window changes its range meanwhile.
  ScrollGeometry g = scrollGeometry(len, thick, si.nMin, si.nMax, si.nPage, si.nPos);
  int along = vertical ? screen.y - r.top : screen.x - r.left;
  ScrollPart p = scrollPartAt(g, along);
  switch (p) {
    case kSbLineUp: scrollTo(hwnd, msg, SB_LINEUP, 0); break;
    case kSbLineDown: scrollTo(hwnd, msg, SB_LINEDOWN, 0); break;
    case kSbPageUp: scrollTo(hwnd, msg, SB_PAGEUP, 0); break;
    case kSbPageDown: scrollTo(hwnd, msg, SB_PAGEDOWN, 0); break;
    case kSbThumb: {
      // Drag the thumb until the button goes up. The window reads where
      // the thumb is with GetScrollInfo: the messages hold 16 bits of it.
      int grab = along - g.thumbStart;
      // Shared by reference with the lambda below, so each track(true) publishes the latest value.
      int pos = si.nPos;
      auto track = [&](bool on) {
        if (ScrollBarState* s = state()) {
          s->tracking = on;
          s->trackPos = pos;
        }
      };
      track(true);
      SetCapture(hwnd);
      PlatformInputLoop takesInput(TRUE);
      MSG m;
      // Losing the capture ends the drag, so a handler can stop it by releasing or moving the
      // capture.
      while (GetCapture() == hwnd && GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
          POINT pt;
          // The cursor is read in screen coordinates, the same as the bar's rectangle.
          GetCursorPos(&pt);
          int a = vertical ? pt.y - r.top : pt.x - r.left;
          // Subtracting the grab point keeps the same spot of the thumb under the mouse: pressed 5
          // pixels in and moved by 10, the thumb moves by 10, not 15.
          pos = scrollPosFromThumb(g, a - grab, si.nMin, si.nMax, si.nPage);
          // Stored before the message goes out, so a handler calling GetScrollInfo finds the new
          // position.
          track(true);
          if (m.message == WM_LBUTTONUP) break;
          scrollTo(hwnd, msg, SB_THUMBTRACK, pos);
          continue;
        }
        if (m.message == WM_QUIT) {
          PostQuitMessage(int(m.wParam));
          break;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      if (GetCapture() == hwnd) ReleaseCapture();
      // Sent while tracking is still on, so the final position can be read in full; only then is
      // tracking cleared.
      scrollTo(hwnd, msg, SB_THUMBPOSITION, pos);
      track(false);
      break;
    }
    // Nothing was scrolled, so SB_ENDSCROLL is not sent.
    case kSbNone: return;
  }
  scrollTo(hwnd, msg, SB_ENDSCROLL, 0);
}

// Returns the capital of the character after the first single '&', or 0 if there is none. A
// doubled '&' is a literal one and is skipped as a pair: "Save && E&xit" gives 'X'. An '&' at the
// very end marks nothing.
unsigned char mnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return charUpper1252(static_cast<unsigned char>(text[i + 1]));
  }
  return 0;
}

}  // namespace tmui

// --- list order ----------------------------------------------------------------------------

namespace {

// The word sort of the user's locale over 1252 text, level by level: the
// letters, digits and symbols alone; then their accents; then their case
// (lower first); last the hyphens and apostrophes, which the first three
// levels pass over so that "coop" and "co-op" stay together.

// Accents in the order the second level weighs them.
enum Mark : unsigned char {
  // Compared as numbers, so moving a name here changes the order of lists.
  kPlain, kVariant, kAcute, kGrave, kCircumflex, kCaron, kRing, kDiaeresis, kTilde, kCedilla, kStroke, kHook
};

// A character that weightTable leaves out keeps the default kind and does not affect the order.
struct CharWeight {
  enum Kind : unsigned char { Ignored, Special, Weighed } kind = Ignored;  // controls weigh nothing
  unsigned short primary = 0;
  Mark mark = kPlain;
  unsigned short second = 0;  // æ, œ and ß sort as two letters
};

// Each group starts above the last weight of the one before, so symbols sort before digits and
// digits before letters.
constexpr unsigned short kSymbols = 0x100, kDigits = 0x200, kLetters = 0x300;

// Built on first use and kept for the life of the program. Later steps read entries that earlier
// ones filled, so their order matters.
const CharWeight* weightTable() {
  static const auto* table = [] {
    auto* t = new CharWeight[256];
    auto weigh = [&](unsigned char c, unsigned short primary, Mark mark = kPlain, unsigned short second = 0) {
      t[c] = CharWeight{CharWeight::Weighed, primary, mark, second};
    };
    // Blanks, then punctuation, currency, mathematical and other signs.
    static const unsigned char symbols[] = {
        0x09, 0x0A, 0x0B, 0x0C, 0x0D, ' ',  0xA0, 0x96, 0x97, '!',  '"',  '#',  '$',  '%',  '&',  '(',
        ')',  '*',  ',',  '.',  '/',  ':',  ';',  '?',  '@',  '[',  '\\', ']',  '^',  '_',  '`',  '{',
        '|',  '}',  '~',  0xA1, 0xA6, 0xA8, 0xAF, 0xB4, 0xB8, 0xBF, 0x88, 0x98, 0x91, 0x92, 0x82, 0x93,
        0x94, 0x84, 0x8B, 0x9B, 0xA2, 0xA3, 0xA4, 0xA5, 0x80, '+',  '<',  '=',  '>',  0xB1, 0xAB, 0xBB,
        0xD7, 0xF7, 0xA7, 0xA9, 0xAC, 0xAE, 0xB0, 0xB6, 0xB7, 0x85, 0x86, 0x87, 0x95, 0x89, 0x99};
    // The place in the array is the weight; moving a sign changes where it sorts.
    for (size_t i = 0; i < sizeof symbols; ++i) weigh(symbols[i], kSymbols + i);
    // Digits, the fractions between 0 and 1, superscripts with their digit.
    static const unsigned char digits[] = {'0', 0xBC, 0xBD, 0xBE, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (size_t i = 0; i < sizeof digits; ++i) weigh(digits[i], kDigits + i);
    // A superscript shares its digit's primary weight and differs only at the accent level, so it
    // follows the plain digit.
    weigh(0xB9, t[unsigned('1')].primary, kVariant);
    weigh(0xB2, t[unsigned('2')].primary, kVariant);
    weigh(0xB3, t[unsigned('3')].primary, kVariant);
    auto letter = [](char c) { return static_cast<unsigned short>(kLetters + (c - 'a')); };
    for (char c = 'a'; c <= 'z'; ++c) {
      // Both cases get one weight, 'c' and 'C' alike 0x302, which leaves case to the third level.
      weigh(static_cast<unsigned char>(c), letter(c));
      weigh(static_cast<unsigned char>(c - 'a' + 'A'), letter(c));
    }
    // Letters beyond ASCII by their small form; capitals take the same weights.
    struct Accented {
      unsigned char c;
      char base;
      Mark mark;
      char second;
    } accented[] = {
        {0x83, 'f', kHook, 0},       {0x9A, 's', kCaron, 0},      {0x9C, 'o', kPlain, 'e'},    {0x9E, 'z', kCaron, 0},
        {0xFF, 'y', kDiaeresis, 0},  {0xAA, 'a', kVariant, 0},    {0xBA, 'o', kVariant, 0},    {0xDF, 's', kPlain, 's'},
        {0xE0, 'a', kGrave, 0},      {0xE1, 'a', kAcute, 0},      {0xE2, 'a', kCircumflex, 0}, {0xE3, 'a', kTilde, 0},
        {0xE4, 'a', kDiaeresis, 0},  {0xE5, 'a', kRing, 0},       {0xE6, 'a', kPlain, 'e'},    {0xE7, 'c', kCedilla, 0},
        {0xE8, 'e', kGrave, 0},      {0xE9, 'e', kAcute, 0},      {0xEA, 'e', kCircumflex, 0}, {0xEB, 'e', kDiaeresis, 0},
        {0xEC, 'i', kGrave, 0},      {0xED, 'i', kAcute, 0},      {0xEE, 'i', kCircumflex, 0}, {0xEF, 'i', kDiaeresis, 0},
        {0xF0, 'd', kStroke, 0},     {0xF1, 'n', kTilde, 0},      {0xF2, 'o', kGrave, 0},      {0xF3, 'o', kAcute, 0},
        {0xF4, 'o', kCircumflex, 0}, {0xF5, 'o', kTilde, 0},      {0xF6, 'o', kDiaeresis, 0},  {0xF8, 'o', kStroke, 0},
        {0xF9, 'u', kGrave, 0},      {0xFA, 'u', kAcute, 0},      {0xFB, 'u', kCircumflex, 0}, {0xFC, 'u', kDiaeresis, 0},
        {0xFD, 'y', kAcute, 0},
    };
    // For æ this gives 0x300 and then 0x304, the weights of a and e.
    for (const Accented& a : accented) weigh(a.c, letter(a.base), a.mark, a.second ? letter(a.second) : 0);
    weigh(0xFE, kLetters + 26);  // thorn after z
    weigh(0xB5, kLetters + 27);  // micro: the Greek letter, after the Latin ones
    // A capital copies the entry of its small form, so É weighs as é. Only entries still empty are
    // filled, which leaves the signs set above alone.
    for (int c = 0x80; c < 0x100; ++c) {
      auto small = charLower1252(static_cast<unsigned char>(c));
      if (small != c && t[c].kind == CharWeight::Ignored) t[c] = t[small];
    }
    t[unsigned('\'')] = CharWeight{CharWeight::Special, 1};
    t[unsigned('-')] = CharWeight{CharWeight::Special, 2};
    t[0xAD] = CharWeight{CharWeight::Special, 3};  // soft hyphen
    return t;
  }();
  return table;
}

// One text split for comparison: the units serve the first three levels, the specials the last. An
// empty text has neither and sorts first.
struct SortKey {
  struct Unit {
    unsigned short primary;
    Mark mark;
    bool upper;
  };
  std::vector<Unit> units;
  std::vector<std::pair<size_t, unsigned short>> specials;  // position, weight

  explicit SortKey(const char* s) {
    const CharWeight* t = weightTable();
    for (size_t i = 0; s[i]; ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      const CharWeight& w = t[c];
      // Recorded by byte position and kept out of the units: "co-op" gives the units c, o, o, p
      // and the special (2, 2).
      if (w.kind == CharWeight::Special) specials.emplace_back(i, w.primary);
      if (w.kind != CharWeight::Weighed) continue;
      bool upper = isUpper1252(c);
      units.push_back({w.primary, w.mark, upper});
      // One character becomes two units, so æ compares equal to "ae" on every level.
      if (w.second) units.push_back({w.second, kPlain, upper});
    }
  }
};

// The first difference decides; if one sequence is the start of the other, the shorter comes
// first.
template <class Seq, class Proj>
int compareLevel(const Seq& a, const Seq& b, Proj level) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = level(a[i]), y = level(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

// Returns -1, 0 or 1, taking null as an empty text. "coop" and "co-op" tie on the first three
// levels, and the fourth puts "coop" first because it has no specials.
int platformCompareListText(const char* a, const char* b) {
  SortKey ka(a ? a : ""), kb(b ? b : "");
  using Unit = SortKey::Unit;
  // Each level runs over the whole text before the next begins, so "éa" comes before "eb": the
  // later letters outweigh the earlier accent.
  if (int d = compareLevel(ka.units, kb.units, [](const Unit& u) { return u.primary; })) return d;
  if (int d = compareLevel(ka.units, kb.units, [](const Unit& u) { return u.mark; })) return d;
  if (int d = compareLevel(ka.units, kb.units, [](const Unit& u) { return u.upper; })) return d;
  // Pairs compare by position first and by weight only at the same position.
  return compareLevel(ka.specials, kb.specials, [](const std::pair<size_t, unsigned short>& p) { return p; });
}
