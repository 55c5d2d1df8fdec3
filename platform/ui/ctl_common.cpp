// What the standard controls share: their classes, state behind the
// handle, fonts, colours from the parent, the 3-D push frame, scroll-bar
// geometry and the list order of sorted lists.
#include <algorithm>
#include <cstring>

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
  static bool busy = false;
  if (busy) return;
  for (auto& c : ui().classes)
    if (c->system && c->name == "ScrollBar") return;
  busy = true;
  const int slot = int(sizeof(void*));
  registerOne("Button", buttonProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  registerOne("Static", staticProc, CS_PARENTDC, IDC_ARROW, slot);
  registerOne("Edit", editProc, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM, slot);
  registerOne("ListBox", listBoxProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  registerOne("ComboLBox", listBoxProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, slot);
  registerOne("ComboBox", comboBoxProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  registerOne("ScrollBar", scrollBarProc, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, slot);
  registerOne("#32770", dialogClassProc, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, DLGWINDOWEXTRA, 0x8002);
  busy = false;
}

CtlState* ctlState(HWND hwnd) {
  return reinterpret_cast<CtlState*>(GetWindowLongPtrA(hwnd, 0));
}

void setCtlState(HWND hwnd, CtlState* state) {
  SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
}

void dropCtlState(HWND hwnd) {
  CtlState* s = ctlState(hwnd);
  setCtlState(hwnd, nullptr);
  delete s;
}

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
  if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

void notifyParent(HWND hwnd, int code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), WORD(code)),
               reinterpret_cast<LPARAM>(hwnd));
}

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

int fontHeight(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight;
}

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
  g.arrow = std::min(thickness, length / 2);
  g.trackStart = g.arrow;
  g.trackEnd = length - g.arrow;
  int track = g.trackEnd - g.trackStart;
  int range = maxPos - minPos;
  if (range <= 0 || track < 8) {
    g.thumbStart = g.trackStart;
    g.thumbLen = 0;
    return g;
  }
  int thumb = page ? std::max(8, int(int64_t(track) * page / (int64_t(range) + 1))) : thickness;
  thumb = std::min(thumb, track);
  int span = range - std::max<int>(int(page) - 1, 0);
  int at = span > 0 ? int(int64_t(track - thumb) * (pos - minPos) / span) : 0;
  g.thumbStart = g.trackStart + std::clamp(at, 0, track - thumb);
  g.thumbLen = thumb;
  return g;
}

ScrollPart scrollPartAt(const ScrollGeometry& g, int along) {
  if (along < 0) return kSbNone;
  if (along < g.trackStart) return kSbLineUp;
  if (along >= g.trackEnd) return along < g.trackEnd + g.arrow ? kSbLineDown : kSbNone;
  if (g.thumbLen == 0) return kSbNone;
  if (along < g.thumbStart) return kSbPageUp;
  if (along < g.thumbStart + g.thumbLen) return kSbThumb;
  return kSbPageDown;
}

int scrollPosFromThumb(const ScrollGeometry& g, int along, int minPos, int maxPos, UINT page) {
  int track = g.trackEnd - g.trackStart - g.thumbLen;
  int span = maxPos - minPos - std::max<int>(int(page) - 1, 0);
  if (track <= 0 || span <= 0) return minPos;
  int at = std::clamp(along - g.trackStart, 0, track);
  return minPos + int((int64_t(at) * span + track / 2) / track);
}

void drawScrollBarControl(HDC dc, RECT r, bool vertical, int minPos, int maxPos, UINT page, int pos,
                          bool disabled, int pressedPart) {
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  ScrollGeometry g = scrollGeometry(len, thick, minPos, maxPos, page, pos);
  FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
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
    int cx = (a.left + a.right) / 2 + pressed, cy = (a.top + a.bottom) / 2 + pressed;
    for (int k = 0; k < 4; ++k) {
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

static void scrollTo(HWND hwnd, UINT msg, int code, int pos) {
  SendMessageA(hwnd, msg, MAKEWPARAM(code, WORD(pos)), 0);
}

void trackWindowScrollBar(HWND hwnd, int hit, POINT screen) {
  Wnd* w = W(hwnd);
  if (!w) return;
  bool vertical = hit == HTVSCROLL;
  int bar = vertical ? SB_VERT : SB_HORZ;
  UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  RECT c = clientRectScreen(w);
  int thick = vertical ? GetSystemMetrics(SM_CXVSCROLL) : GetSystemMetrics(SM_CYHSCROLL);
  RECT r = vertical ? RECT{c.right, c.top, c.right + thick, c.bottom}
                    : RECT{c.left, c.bottom, c.right, c.bottom + thick};
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &si);
  ScrollBarState& s = vertical ? w->vscroll : w->hscroll;
  if (s.disabled) return;
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  ScrollGeometry g = scrollGeometry(len, thick, si.nMin, si.nMax, si.nPage, si.nPos);
  int along = vertical ? screen.y - r.top : screen.x - r.left;
  ScrollPart p = scrollPartAt(g, along);
  switch (p) {
    case kSbLineUp: scrollTo(hwnd, msg, SB_LINEUP, 0); break;
    case kSbLineDown: scrollTo(hwnd, msg, SB_LINEDOWN, 0); break;
    case kSbPageUp: scrollTo(hwnd, msg, SB_PAGEUP, 0); break;
    case kSbPageDown: scrollTo(hwnd, msg, SB_PAGEDOWN, 0); break;
    case kSbThumb: {
      // Drag the thumb until the button goes up.
      int grab = along - g.thumbStart;
      int pos = si.nPos;
      SetCapture(hwnd);
      MSG m;
      while (GetCapture() == hwnd && GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
          POINT pt;
          GetCursorPos(&pt);
          int a = vertical ? pt.y - r.top : pt.x - r.left;
          pos = scrollPosFromThumb(g, a - grab, si.nMin, si.nMax, si.nPage);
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
      scrollTo(hwnd, msg, SB_THUMBPOSITION, pos);
      break;
    }
    case kSbNone: return;
  }
  scrollTo(hwnd, msg, SB_ENDSCROLL, 0);
}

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

// The letter an accented 1252 letter sorts with (0 for non-letters).
unsigned char baseLetter(unsigned char c) {
  c = charUpper1252(c);
  if (c >= 'A' && c <= 'Z') return c;
  if (c >= 0xC0 && c <= 0xC5) return 'A';
  if (c == 0xC6) return 'A';
  if (c == 0xC7) return 'C';
  if (c >= 0xC8 && c <= 0xCB) return 'E';
  if (c >= 0xCC && c <= 0xCF) return 'I';
  if (c == 0xD0) return 'D';
  if (c == 0xD1) return 'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return 'O';
  if (c >= 0xD9 && c <= 0xDC) return 'U';
  if (c == 0xDD || c == 0x9F) return 'Y';
  if (c == 0xDE) return 'T';
  if (c == 0xDF) return 'S';
  if (c == 0x8A) return 'S';
  if (c == 0x8C) return 'O';
  if (c == 0x8E) return 'Z';
  return 0;
}

// Primary weight: punctuation and symbols (by code) before digits before
// letters; hyphen and apostrophe weigh nothing here.
int primaryWeight(unsigned char c) {
  if (unsigned char b = baseLetter(c)) return 0x300 + b;
  if (c >= '0' && c <= '9') return 0x200 + c;
  return 0x100 + c;
}

bool ignorable(unsigned char c) { return c == '-' || c == '\'' || c == 0xAD; }

}  // namespace

int platformCompareListText(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  // First the letters, digits and symbols alone.
  size_t i = 0, j = 0;
  for (;;) {
    while (ua[i] && ignorable(ua[i])) ++i;
    while (ub[j] && ignorable(ub[j])) ++j;
    if (!ua[i] || !ub[j]) break;
    int d = primaryWeight(ua[i]) - primaryWeight(ub[j]);
    if (d) return d < 0 ? -1 : 1;
    ++i;
    ++j;
  }
  if (ua[i] && !ub[j]) return 1;
  if (!ua[i] && ub[j]) return -1;
  // Then accents, then case (lower before upper), then the ignored marks.
  std::string fa, fb;
  for (const unsigned char* p = ua; *p; ++p)
    if (!ignorable(*p)) fa.push_back(char(charUpper1252(*p)));
  for (const unsigned char* p = ub; *p; ++p)
    if (!ignorable(*p)) fb.push_back(char(charUpper1252(*p)));
  if (int d = fa.compare(fb)) return d < 0 ? -1 : 1;
  std::string ca, cb;
  for (const unsigned char* p = ua; *p; ++p)
    if (!ignorable(*p)) ca.push_back(isLower1252(*p) ? 0 : 1);
  for (const unsigned char* p = ub; *p; ++p)
    if (!ignorable(*p)) cb.push_back(isLower1252(*p) ? 0 : 1);
  if (int d = ca.compare(cb)) return d < 0 ? -1 : 1;
  // A word with its hyphens or apostrophes after the same word without.
  auto marks = [](const unsigned char* p) {
    int n = 0;
    for (; *p; ++p) n += ignorable(*p);
    return n;
  };
  if (int d = marks(ua) - marks(ub)) return d < 0 ? -1 : 1;
  int d = strcmp(a, b);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}
