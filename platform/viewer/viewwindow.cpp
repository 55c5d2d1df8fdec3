// The view window of the kit: three child windows, the third drawing the
// file (text with highlights and a selection, or a picture), the messages
// of viewkit.h, and the text handed to the parent in chunks.
#include <algorithm>
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/text1252.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/menu.h"
#include "platform/ui/wingdi.h"
#include "platform/viewer/viewkit.h"

namespace {

const char kDisplayClass[] = "SCCVWDISPLAY";
// Posted by viewFile to its own window, so the chunks go out only after SCCVW_VIEWFILE has
// answered its caller.
const UINT kSendChunks = WM_USER + 0x101;
// sendChunks cuts the text by this size and offsetOfPosition turns positions back with it, so both
// must use the same value. Positions run from 0 to 4096 and must fit a WORD.
const size_t kChunkChars = 4096;
const int kMargin = 4;

// One per kit window: allocated in WM_CREATE, kept in GWLP_USERDATA and deleted in WM_NCDESTROY.
// The display window has no state of its own and finds this one through its parent.
struct KitState {
  HWND kit = nullptr, display = nullptr;
  ViewContent content;
  // Ascending, with 0 first once a file is loaded, and empty while none is. Offsets here and in
  // the highlights and the selection index content.text, so they are cleared whenever the text is
  // replaced.
  std::vector<size_t> lineStarts;  // offsets of the lines in content.text
  HFONT font = nullptr;
  int fontHeight = 14, lineHeight = 16, charWidth = 8;
  int top = 0, left = 0;  // lines (text) or pixels (picture) scrolled away
  // Half-open ranges, kept sorted so that moving between them follows the order of the text.
  std::vector<std::pair<size_t, size_t>> highlights;
  // Index into highlights; -1 until the first move, so that Next then lands on 0.
  int highlight = -1;
  // The selection is half open and empty when both ends are equal. The anchor is the end that
  // stays put during a drag.
  size_t selStart = 0, selEnd = 0, anchor = 0;
  // closeFile leaves fit alone, so the next picture opens in the same mode; the font height
  // carries over likewise.
  bool dragging = false, fit = false;
  std::string findText;
  bool findCase = false;
  // Owned by the kit and only lent out by SCCVW_GETDISPLAYMENU; closeFile destroys it, which ends
  // any handle given out before.
  HMENU popup = nullptr;
};

KitState* stateOf(HWND kit) { return reinterpret_cast<KitState*>(GetWindowLongPtrA(kit, GWLP_USERDATA)); }

// Bytes are held as lines of text too, so scrolling, finding, selecting and printing treat both
// kinds alike.
bool isText(const KitState* s) {
  return s->content.kind == ViewContent::kText || s->content.kind == ViewContent::kBytes;
}

// Rebuilds the font from fontHeight and measures it on the display's own context, so the display
// window must exist first. One character's width serves for every column because the font is of
// fixed pitch.
void makeFont(KitState* s) {
  if (s->font) DeleteObject(s->font);
  // A negative height asks for the character height without internal leading, rather than the cell
  // height.
  s->font = CreateFontA(-s->fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH, "Courier New");
  HDC dc = GetDC(s->display);
  HGDIOBJ old = SelectObject(dc, s->font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SIZE size{};
  GetTextExtentPoint32A(dc, "M", 1, &size);
  // The font is taken out of the context before release, since a font still selected cannot be
  // deleted properly by the next makeFont.
  SelectObject(dc, old);
  ReleaseDC(s->display, dc);
  // At least 1, because extents and offsetAt divide by these sizes.
  s->lineHeight = std::max<int>(tm.tmHeight + tm.tmExternalLeading, 1);
  s->charWidth = std::max<int>(size.cx, 1);
}

// "ab\ncd" gives the starts 0 and 3. Empty text still has one line, and a final '\n' adds an empty
// last line.
void splitLines(KitState* s) {
  s->lineStarts.assign(1, 0);
  const std::string& t = s->content.text;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') s->lineStarts.push_back(i + 1);
}

// Zero for a picture, even though splitLines leaves one entry in lineStarts for it.
size_t lineCount(const KitState* s) { return isText(s) ? s->lineStarts.size() : 0; }
size_t lineEnd(const KitState* s, size_t line) {
  const std::string& t = s->content.text;
  size_t end = line + 1 < s->lineStarts.size() ? s->lineStarts[line + 1] - 1 : t.size();
  return end;
}
size_t lineOf(const KitState* s, size_t offset) {
  auto it = std::upper_bound(s->lineStarts.begin(), s->lineStarts.end(), offset);
  return size_t(it - s->lineStarts.begin()) - 1;
}

// The extent of the content and of the window, in scroll units.
void extents(const KitState* s, int& width, int& height, int& pageW, int& pageH) {
  RECT rc;
  GetClientRect(s->display, &rc);
  if (isText(s)) {
    // Every line is measured on each call, so the cost grows with the number of lines.
    size_t longest = 0;
    for (size_t i = 0; i < s->lineStarts.size(); ++i) longest = std::max(longest, lineEnd(s, i) - s->lineStarts[i]);
    // For text the width is in pixels while the height is in lines. The caps keep both within an
    // int.
    width = int(std::min<size_t>(longest, 100000)) * s->charWidth + 2 * kMargin;
    height = int(std::min<size_t>(lineCount(s), 0x7FFFFFF));
    pageW = rc.right;
    // Only whole lines count as the page, and at least one, so that paging always moves.
    pageH = std::max<int>(1, (rc.bottom - kMargin) / s->lineHeight);
  } else if (s->content.kind == ViewContent::kPicture && !s->fit) {
    width = s->content.width;
    height = s->content.height;
    pageW = rc.right;
    pageH = rc.bottom;
  } else {
    // A fitted picture, or no file, has nothing to scroll: zero extents make updateScrollBars pull
    // top and left back to 0.
    width = height = pageW = pageH = 0;
  }
}

void updateScrollBars(KitState* s) {
  int width, height, pageW, pageH;
  extents(s, width, height, pageW, pageH);
  // The inner limit stops at the last full page and the outer one wins when the content is shorter
  // than the page. With 100 lines and a page of 30, a top of 90 becomes 70; with 10 lines it
  // becomes 0.
  s->top = std::max(0, std::min(s->top, height - pageH));
  s->left = std::max(0, std::min(s->left, width - pageW));
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  // The scroll range includes its maximum, hence one less than the height.
  si.nMax = std::max(0, height - 1);
  si.nPage = UINT(pageH);
  si.nPos = s->top;
  SetScrollInfo(s->display, SB_VERT, &si, TRUE);
  si.nMax = std::max(0, width - 1);
  si.nPage = UINT(pageW);
  si.nPos = s->left;
  SetScrollInfo(s->display, SB_HORZ, &si, TRUE);
}

// Callers may pass positions outside the content, as updateScrollBars clamps them before anything
// is drawn.
void scrollTo(KitState* s, int top, int left) {
  s->top = top;
  s->left = left;
  updateScrollBars(s);
  InvalidateRect(s->display, nullptr, TRUE);
}

void showOffset(KitState* s, size_t offset) {
  if (!isText(s)) return;
  int width, height, pageW, pageH;
  extents(s, width, height, pageW, pageH);
  const int line = int(lineOf(s, offset));
  int top = s->top;
  if (line < top || line >= top + pageH) top = std::max(0, line - pageH / 3);
  const int x = int(offset - s->lineStarts[size_t(line)]) * s->charWidth;
  int left = s->left;
  // Sideways the column is brought to the middle, and likewise only when it lies outside the
  // window.
  if (x < left || x >= left + pageW - 2 * kMargin) left = std::max(0, x - pageW / 2);
  scrollTo(s, top, left);
}

// Moves the view to the start of the range, so the end of a long one may stay out of sight.
void select(KitState* s, size_t start, size_t end) {
  s->selStart = start;
  s->selEnd = end;
  s->anchor = start;
  showOffset(s, start);
  InvalidateRect(s->display, nullptr, TRUE);
}

// 0 plain, 1 highlighted, 2 selected.
int styleAt(const KitState* s, size_t offset) {
  // The selection is tested first, so a highlight that is also selected shows in the selection's
  // colours.
  if (offset >= s->selStart && offset < s->selEnd) return 2;
  for (const auto& h : s->highlights)
    if (offset >= h.first && offset < h.second) return 1;
  return 0;
}

// Draws from the top line down, each line split into runs of one style so that a run needs one
// call. Runs wholly outside the window are measured but not drawn.
void paintText(KitState* s, HDC dc, const RECT& rc) {
  HGDIOBJ old = SelectObject(dc, s->font);
  const std::string& t = s->content.text;
  const COLORREF back[3] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 0, 128)};
  const COLORREF fore[3] = {RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)};
  for (size_t line = size_t(s->top); line < lineCount(s); ++line) {
    const int y = kMargin + int(line - size_t(s->top)) * s->lineHeight;
    if (y >= rc.bottom) break;
    const size_t begin = s->lineStarts[line], end = lineEnd(s, line);
    size_t at = begin;
    while (at < end) {
      const int style = styleAt(s, at);
      // A run stops at 512 characters so that the hidden parts of a very long line can be skipped.
      // At 8 pixels a character and 5000 scrolled away, the first run spans -4996 to -900 and is
      // left out.
      size_t run = at + 1;
      while (run < end && styleAt(s, run) == style && run - at < 512) ++run;
      const int x = kMargin - s->left + int(at - begin) * s->charWidth;
      if (x < rc.right && x + int(run - at) * s->charWidth > 0) {
        SetBkColor(dc, back[style]);
        SetTextColor(dc, fore[style]);
        // The opaque cell covers the full line height, so backgrounds of neighbouring lines meet
        // without gaps.
        RECT cell{x, y, x + int(run - at) * s->charWidth, y + s->lineHeight};
        ExtTextOutA(dc, x, y, ETO_OPAQUE, &cell, t.data() + at, UINT(run - at), nullptr);
      }
      at = run;
    }
  }
  SelectObject(dc, old);
}

// The picture's pixels as a top-down 32-bit DIB.
BITMAPINFO pictureInfo(const ViewContent& c) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = c.width;
  // A negative height marks the rows as top down, which is how ViewContent stores them; a positive
  // one would draw the picture upside down.
  bi.bmiHeader.biHeight = -c.height;
  bi.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel each row is already a multiple of four bytes, so the pixel vector can be
  // passed without padding.
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

void paintPicture(KitState* s, HDC dc, const RECT& rc) {
  const ViewContent& c = s->content;
  if (c.pixels.empty()) return;
  const BITMAPINFO bi = pictureInfo(c);
  int w = c.width, h = c.height;
  if (s->fit && rc.right > 0 && rc.bottom > 0) {
    // The smaller ratio keeps the whole picture in view and its proportions intact. A 1600 by 1200
    // picture in an 800 by 800 window has ratios 0.5 and 0.67, so it is drawn 800 by 600. Small
    // pictures are enlarged.
    const double scale = std::min(double(rc.right) / w, double(rc.bottom) / h);
    // A very thin picture would otherwise round to a side of 0 and vanish.
    w = std::max(1, int(w * scale));
    h = std::max(1, int(h * scale));
  }
  const int x = s->fit ? 0 : -s->left, y = s->fit ? 0 : -s->top;
  StretchDIBits(dc, x, y, w, h, 0, 0, c.width, c.height, c.pixels.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

// Maps a point to the nearest character boundary. Points outside the text are legal, as a drag may
// leave the window: they are clamped to a line that exists and to that line's ends.
size_t offsetAt(const KitState* s, int x, int y) {
  if (!isText(s) || s->lineStarts.empty()) return 0;
  int line = s->top + std::max(0, y - kMargin) / s->lineHeight;
  line = std::min<int>(line, int(lineCount(s)) - 1);
  const size_t begin = s->lineStarts[size_t(line)], end = lineEnd(s, size_t(line));
  // Half a character is added to round to the nearer boundary. With a width of 8 and nothing
  // scrolled, x = 7 gives column 0 and x = 8 gives column 1.
  const int col = std::max(0, (x - kMargin + s->left + s->charWidth / 2) / s->charWidth);
  return std::min(begin + size_t(col), end);
}

void onScroll(KitState* s, int bar, int code) {
  int width, height, pageW, pageH;
  extents(s, width, height, pageW, pageH);
  int pos = bar == SB_VERT ? s->top : s->left;
  const int page = bar == SB_VERT ? pageH : pageW;
  // The step follows the units of extents: one line or one character width for text, 20 pixels for
  // a picture.
  const int line = bar == SB_VERT ? (isText(s) ? 1 : 20) : (isText(s) ? s->charWidth : 20);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS;
  switch (code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_TOP: pos = 0; break;
    // This overshoots on purpose; scrollTo brings it back to the last full page.
    case SB_BOTTOM: pos = bar == SB_VERT ? height : width; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // The position is asked for because the one packed in the message has only 16 bits, too few
      // for a long text.
      GetScrollInfo(s->display, bar, &si);
      pos = si.nTrackPos;
      break;
    default: return;
  }
  if (bar == SB_VERT) scrollTo(s, pos, s->left);
  else scrollTo(s, s->top, pos);
}

LRESULT CALLBACK displayProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  KitState* s = stateOf(GetParent(h));
  if (!s) return DefWindowProcA(h, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      if (isText(s)) paintText(s, dc, rc);
      else if (s->content.kind == ViewContent::kPicture) paintPicture(s, dc, rc);
      EndPaint(h, &ps);
      return 0;
    }
    // Reports the background as done, since WM_PAINT fills the whole area itself; erasing here as
    // well would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: updateScrollBars(s); InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_VSCROLL: onScroll(s, SB_VERT, LOWORD(wp)); return 0;
    case WM_HSCROLL: onScroll(s, SB_HORZ, LOWORD(wp)); return 0;
    case WM_MOUSEWHEEL: {
      // The cast restores the sign: turning the wheel down arrives as a negative number in an
      // unsigned word.
      const int delta = short(HIWORD(wp));
      // Three steps per message whatever the size of the delta: 3 lines of text or 60 pixels of a
      // picture.
      for (int i = 0; i < 3; ++i) onScroll(s, SB_VERT, delta > 0 ? SB_LINEUP : SB_LINEDOWN);
      return 0;
    }
    // Inside a dialog the arrow keys would otherwise move the focus between controls instead of
    // scrolling.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      switch (wp) {
        case VK_UP: onScroll(s, SB_VERT, SB_LINEUP); break;
        case VK_DOWN: onScroll(s, SB_VERT, SB_LINEDOWN); break;
        case VK_PRIOR: onScroll(s, SB_VERT, SB_PAGEUP); break;
        case VK_NEXT: onScroll(s, SB_VERT, SB_PAGEDOWN); break;
        case VK_HOME: onScroll(s, SB_VERT, SB_TOP); break;
        case VK_END: onScroll(s, SB_VERT, SB_BOTTOM); break;
        case VK_LEFT: onScroll(s, SB_HORZ, SB_LINEUP); break;
        case VK_RIGHT: onScroll(s, SB_HORZ, SB_LINEDOWN); break;
        default: break;
      }
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      if (isText(s)) {
        // A click alone leaves an empty selection, which is also the place where the next find
        // starts.
        s->anchor = s->selStart = s->selEnd = offsetAt(s, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        s->dragging = true;
        // With the capture the moves and the button's release arrive even when the mouse has left
        // the window.
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (s->dragging) {
        const size_t at = offsetAt(s, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        // Ordering the two ends lets a drag run backwards past the anchor and still give a valid
        // range.
        s->selStart = std::min(at, s->anchor);
        s->selEnd = std::max(at, s->anchor);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        s->dragging = false;
        ReleaseCapture();
      }
      return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

// Drops all that belongs to the file, while the font, the fit mode and the last search text stay
// for the next one.
void closeFile(KitState* s) {
  s->content = ViewContent();
  s->lineStarts.clear();
  s->highlights.clear();
  s->highlight = -1;
  s->selStart = s->selEnd = s->anchor = 0;
  s->top = s->left = 0;
  if (s->popup) DestroyMenu(s->popup);
  s->popup = nullptr;
  if (s->display) {
    updateScrollBars(s);
    InvalidateRect(s->display, nullptr, TRUE);
  }
}

int viewFile(KitState* s, const SCCVWVIEWFILE* request) {
  // The old file goes first, so a request that fails leaves the kit empty rather than showing the
  // former file.
  closeFile(s);
  if (!request || request->dwSpecType != 2 || !request->pSpec) return SCCVWERR_FILEOPENFAILED;
  const int status = sccLoadContent(request->pSpec, request->dwViewAs, s->content);
  if (status != SCCVWERR_OK) {
    // Whatever the loader had filled in is dropped, so that the kind is kNone again and later
    // messages see no file.
    s->content = ViewContent();
    return status;
  }
  // The lines must be known before updateScrollBars, which takes its extents from them.
  splitLines(s);
  s->popup = CreatePopupMenu();
  if (isText(s)) {
    AppendMenuA(s->popup, MF_STRING, SCCVW_CMD_LARGER, "&Larger Text");
    AppendMenuA(s->popup, MF_STRING, SCCVW_CMD_SMALLER, "&Smaller Text");
  } else {
    AppendMenuA(s->popup, MF_STRING, SCCVW_CMD_ACTUALSIZE, "&Actual Size");
    AppendMenuA(s->popup, MF_STRING, SCCVW_CMD_FIT, "&Fit to Window");
  }
  updateScrollBars(s);
  InvalidateRect(s->display, nullptr, TRUE);
  // Only real text is handed to the parent; a file shown as bytes sends no chunks.
  if (s->content.kind == ViewContent::kText) PostMessageA(s->kit, kSendChunks, 0, 0);
  return SCCVWERR_OK;
}

void sendChunks(KitState* s) {
  HWND parent = GetParent(s->kit);
  const std::string& t = s->content.text;
  // The chunk number must fit the WORD of the block. A text of 10000 characters goes out as chunks
  // 0, 1 and 2 with 4096, 4096 and 1808 characters.
  for (size_t at = 0, chunk = 0; at < t.size() && chunk <= 0xFFFF && parent; at += kChunkChars, ++chunk) {
    const size_t n = std::min(kChunkChars, t.size() - at);
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, n);
    HGLOBAL positions = GlobalAlloc(GMEM_MOVEABLE, (n + 1) * sizeof(WORD));
    // Either allocation may fail alone, so the one that succeeded is freed here; no block has
    // reached the parent to free it.
    if (!text || !positions) {
      if (text) GlobalFree(text);
      if (positions) GlobalFree(positions);
      return;
    }
    memcpy(GlobalLock(text), t.data() + at, n);
    GlobalUnlock(text);
    auto* table = static_cast<WORD*>(GlobalLock(positions));
    // A character's position is its index in the chunk. The extra entry marks the end, so that a
    // highlight can reach past the last character.
    for (size_t i = 0; i <= n; ++i) table[i] = WORD(i);
    GlobalUnlock(positions);
    SCCVWTEXTCHUNK block{sizeof(SCCVWTEXTCHUNK), WORD(chunk), 0, text, positions};
    // Sent, not posted, because the block lives on this stack. The two handles belong to the
    // parent from here on.
    SendMessageA(parent, SCCVW_TEXTCHUNK, 0, reinterpret_cast<LPARAM>(&block));
    if (!IsWindow(s->kit)) return;
  }
}

// Inverse of the chunk numbering: chunk 2, position 10 is offset 2 * 4096 + 10 = 8202. Position
// 4096 of a chunk equals position 0 of the next.
size_t offsetOfPosition(DWORD position) { return size_t(position >> 16) * kChunkChars + (position & 0xFFFF); }

bool matchAt(const std::string& t, size_t at, const std::string& what, bool matchCase) {
  if (at + what.size() > t.size()) return false;
  for (size_t i = 0; i < what.size(); ++i) {
    auto a = static_cast<unsigned char>(t[at + i]), b = static_cast<unsigned char>(what[i]);
    // Both sides are lowered by the 1252 rules, so accented letters match as well.
    if (!matchCase) a = charLower1252(a), b = charLower1252(b);
    if (a != b) return false;
  }
  return true;
}

// Searches from the start given (4 the current place, 1 the top, 2 the
// bottom); 1 when not found.
LRESULT find(KitState* s, const std::string& what, bool matchCase, int start, bool down) {
  if (!isText(s) || what.empty()) return 1;
  const std::string& t = s->content.text;
  if (t.size() < what.size()) return 1;
  // The last offset where a match still fits; the size test before it keeps the subtraction from
  // wrapping.
  const size_t last = t.size() - what.size();
  if (down) {
    // Starting one past the selection's start finds the next match even when it overlaps: "aa" in
    // "aaa" is found at 0, then at 1. Without a selection the search starts at the caret itself.
    size_t from = start == 1 ? 0 : (s->selEnd > s->selStart ? s->selStart + 1 : s->selEnd);
    for (size_t at = from; at <= last; ++at)
      if (matchAt(t, at, what, matchCase)) return select(s, at, at + what.size()), 0;
  } else {
    // The loop lowers its counter before testing, so the match at the current start is not found
    // again. From the bottom, a 10-character text and a 3-character word give last = 7 and from =
    // 8, and 7 is tried first.
    size_t from = start == 2 ? last + 1 : s->selStart;
    for (size_t at = std::min(from, last + 1); at-- > 0;)
      if (matchAt(t, at, what, matchCase)) return select(s, at, at + what.size()), 0;
  }
  return 1;
}

void copySelection(KitState* s) {
  if (!isText(s) || s->selEnd <= s->selStart) return;
  std::string text;
  for (size_t i = s->selStart; i < s->selEnd && i < s->content.text.size(); ++i) {
    // The clipboard's text format ends lines with a carriage return and a line feed, while the kit
    // keeps only the line feed.
    if (s->content.text[i] == '\n') text += '\r';
    text += s->content.text[i];
  }
  // One byte more for the terminating zero that CF_TEXT requires.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!mem) return;
  memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
  GlobalUnlock(mem);
  if (!OpenClipboard(s->kit)) {
    GlobalFree(mem);
    return;
  }
  EmptyClipboard();
  // Once the clipboard has accepted the memory it owns it, so it is freed here only on failure.
  if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
  CloseClipboard();
}

// Prints the file onto a printer context: text in a 10-point fixed font
// with long lines wrapped and half-inch margins, a picture scaled to fit
// the page. 0 when every page went out.
LRESULT printTo(KitState* s, HDC dc) {
  if (s->content.kind == ViewContent::kNone) return 1;
  const int pageW = GetDeviceCaps(dc, HORZRES), pageH = GetDeviceCaps(dc, VERTRES);
  // Half the dots per inch is half an inch: 150 at 300 dots per inch.
  const int marginX = std::max(GetDeviceCaps(dc, LOGPIXELSX) / 2, 1), marginY = std::max(GetDeviceCaps(dc, LOGPIXELSY) / 2, 1);
  const RECT area{marginX, marginY, pageW - marginX, pageH - marginY};
  if (area.right <= area.left || area.bottom <= area.top) return 1;
  DOCINFOA doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = s->content.typeName.empty() ? "Document" : s->content.typeName.c_str();
  // Once the document is started, every way out must pass through EndDoc or AbortDoc.
  if (StartDocA(dc, &doc) <= 0) return 1;
  bool ok = true;
  if (isText(s)) {
    // A point is 1/72 inch, so at 600 dots per inch the height is 10 * 600 / 72 = 83 dots.
    HFONT font = CreateFontA(-(10 * GetDeviceCaps(dc, LOGPIXELSY) / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                             0, 0, 0, FIXED_PITCH, "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SIZE m{};
    GetTextExtentPoint32A(dc, "M", 1, &m);
    const int lineH = std::max<int>(tm.tmHeight + tm.tmExternalLeading, 1);
    const size_t perLine = size_t(std::max<LONG>((area.right - area.left) / std::max<LONG>(m.cx, 1), 1));
    const int perPage = std::max<int>((area.bottom - area.top) / lineH, 1);
    int row = perPage;  // a page starts with the first line
    for (size_t line = 0; ok && line < lineCount(s); ++line) {
      const size_t begin = s->lineStarts[line], end = lineEnd(s, line);
      // The second condition lets an empty line take one row. With 80 characters to a row, a line
      // of 200 takes three rows of 80, 80 and 40.
      for (size_t at = begin; ok && (at < end || at == begin); at += perLine) {
        if (row == perPage) {
          // No page is open before the very first row, so there is none to end then.
          if (line || at != begin) ok = EndPage(dc) > 0;
          ok = ok && StartPage(dc) > 0;
          SelectObject(dc, font);
          row = 0;
        }
        const size_t n = std::min(perLine, end > at ? end - at : 0);
        if (n) TextOutA(dc, area.left, area.top + row * lineH, s->content.text.data() + at, int(n));
        ++row;
        if (end <= at + perLine) break;
      }
    }
    if (row == perPage) ok = ok && StartPage(dc) > 0;  // an empty file still gives a page
    ok = ok && EndPage(dc) > 0;
    SelectObject(dc, old);
    DeleteObject(font);
  } else {
    ok = StartPage(dc) > 0;
    const ViewContent& c = s->content;
    if (ok && !c.pixels.empty()) {
      const BITMAPINFO bi = pictureInfo(c);
      // Same fitting as on screen, but within the margins and always on a single page.
      const double scale = std::min(double(area.right - area.left) / c.width, double(area.bottom - area.top) / c.height);
      const int w = std::max(1, int(c.width * scale)), h = std::max(1, int(c.height * scale));
      StretchDIBits(dc, area.left, area.top, w, h, 0, 0, c.width, c.height, c.pixels.data(), &bi, DIB_RGB_COLORS,
                    SRCCOPY);
    }
    ok = ok && EndPage(dc) > 0;
  }
  // A page that failed abandons the whole job instead of ending it as if complete.
  if (!ok) {
    AbortDoc(dc);
    return 1;
  }
  return EndDoc(dc) > 0 ? 0 : 1;
}

// Print: onto the context given, else onto the one the user picks.
LRESULT print(KitState* s, HWND owner, HDC given) {
  // A context passed in stays the caller's and is not deleted here.
  if (given) return printTo(s, given);
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE;
  // Cancelling the dialog also answers 1, like a failed print.
  if (!PrintDlgA(&pd) || !pd.hDC) return 1;
  const LRESULT result = printTo(s, pd.hDC);
  DeleteDC(pd.hDC);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  return result;
}

// The first switch holds the messages that create, free or may arrive without the state; those
// after it rely on the state being there.
LRESULT CALLBACK kitProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  KitState* s = stateOf(h);
  switch (msg) {
    case WM_CREATE: {
      s = new KitState;
      s->kit = h;
      // Stored before the children are created, because displayProc looks it up through its parent
      // from its first message on.
      SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
      HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(h, GWL_HINSTANCE));
      // A status strip and a frame the kit keeps empty; the third draws.
      CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 0, 0, h, reinterpret_cast<HMENU>(1), inst, nullptr);
      CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 0, 0, h, reinterpret_cast<HMENU>(2), inst, nullptr);
      s->display = CreateWindowExA(0, kDisplayClass, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 0, 0,
                                   h, reinterpret_cast<HMENU>(3), inst, nullptr);
      // -1 makes the creation of the kit window itself fail.
      if (!s->display) return -1;
      makeFont(s);
      return 0;
    }
    case WM_SIZE:
      // The children are created with no size; this gives the display the whole client area.
      if (s && s->display) MoveWindow(s->display, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (s && s->display) SetFocus(s->display);
      return 0;
    // The last message a window gets, after its children are gone, so nothing can still need the
    // state. Clearing the pointer makes any later lookup give null.
    case WM_NCDESTROY:
      if (s) {
        if (s->popup) DestroyMenu(s->popup);
        if (s->font) DeleteObject(s->font);
        delete s;
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
      }
      return DefWindowProcA(h, msg, wp, lp);
    default: break;
  }
  if (!s) return DefWindowProcA(h, msg, wp, lp);
  switch (msg) {
    case SCCVW_VIEWFILE: return viewFile(s, reinterpret_cast<const SCCVWVIEWFILE*>(lp));
    // Options are accepted and have no effect.
    case SCCVW_SETOPTION: return 0;
    case kSendChunks: sendChunks(s); return 0;
    case SCCVW_GETDISPLAYMENU: {
      auto* info = reinterpret_cast<SCCVWMENUINFO*>(lp);
      if (!info) return 0;
      // The answers are cleared before the test for a file, so without one the caller reads an
      // empty name, no menu and type 0.
      memset(info->szName, 0, sizeof info->szName);
      info->hMenu = nullptr;
      info->dwDisplayType = 0;
      if (s->content.kind == ViewContent::kNone) return 0;
      strcpy(info->szName, s->content.kind == ViewContent::kPicture ? "Picture" : "Text");
      info->hMenu = s->popup;
      info->dwDisplayType = s->content.kind == ViewContent::kPicture ? SCCVW_DISPLAY_PICTURE
                            : s->content.kind == ViewContent::kBytes ? SCCVW_DISPLAY_BYTES
                                                                     : SCCVW_DISPLAY_TEXT;
      return 0;
    }
    case SCCVW_GETFILEINFO: {
      auto* info = reinterpret_cast<SCCVWFILEINFO*>(lp);
      if (!info || s->content.kind == ViewContent::kNone) return 1;
      memset(info->szTypeName, 0, sizeof info->szTypeName);
      // The buffer was zeroed and its last byte is left out of the copy, so a long name is cut but
      // still terminated.
      strncpy(info->szTypeName, s->content.typeName.c_str(), sizeof info->szTypeName - 1);
      return 0;
    }
    case SCCVW_MENUCOMMAND:
      switch (wp) {
        case SCCVW_CMD_LARGER:
        case SCCVW_CMD_SMALLER:
          // Steps of 2 within 8 to 48; at a limit the size simply stays.
          s->fontHeight = std::clamp(s->fontHeight + (wp == SCCVW_CMD_LARGER ? 2 : -2), 8, 48);
          makeFont(s);
          break;
        case SCCVW_CMD_ACTUALSIZE: s->fit = false; break;
        case SCCVW_CMD_FIT: s->fit = true; break;
        default: return 0;
      }
      // A new font or fit mode changes the extents, so the old scroll position has to be clamped
      // again.
      updateScrollBars(s);
      InvalidateRect(s->display, nullptr, TRUE);
      return 0;
    case SCCVW_ADDHIGHLIGHT: {
      auto* block = reinterpret_cast<const SCCVWHIGHLIGHT*>(lp);
      if (!block || !isText(s)) return 0;
      const size_t start = offsetOfPosition(block->dwStart), end = offsetOfPosition(block->dwEnd);
      // Empty, reversed or out-of-text ranges are dropped without an error, so the stored ones can
      // index the text directly.
      if (start < end && end <= s->content.text.size()) {
        s->highlights.emplace_back(start, end);
        std::sort(s->highlights.begin(), s->highlights.end());
        InvalidateRect(s->display, nullptr, TRUE);
      }
      return 0;
    }
    case SCCVW_GOTOHIGHLIGHT: {
      const int n = int(s->highlights.size());
      if (n == 0) return 0;
      // Moves stop at either end instead of wrapping round. Before the first move the index is -1,
      // and Next and Previous both lead to 0.
      if (wp == SCCVW_HIGHLIGHT_FIRST) s->highlight = 0;
      else if (wp == SCCVW_HIGHLIGHT_NEXT) s->highlight = std::min(s->highlight + 1, n - 1);
      else if (wp == SCCVW_HIGHLIGHT_PREV) s->highlight = std::max(s->highlight - 1, 0);
      else return 0;
      // The highlight becomes the selection, so that Copy takes it.
      select(s, s->highlights[size_t(s->highlight)].first, s->highlights[size_t(s->highlight)].second);
      return 0;
    }
    case SCCVW_FIND: {
      auto* block = reinterpret_cast<const SCCVWFIND*>(lp);
      if (!block) return 1;
      // The text ends at its zero, at the given length or at 79 characters, whichever comes first,
      // so an unterminated block is not read past its array.
      s->findText.assign(block->szText, strnlen(block->szText, std::min<size_t>(block->wTextLen, 79)));
      s->findCase = block->wCase == 1;
      return find(s, s->findText, s->findCase, block->wStart, block->wDirection != 2);
    }
    // Repeats the stored text and case rule from the current place; a new direction may be given
    // each time.
    case SCCVW_FINDAGAIN: return find(s, s->findText, s->findCase, 4, wp != 2);
    case SCCVW_COPYTOCLIP: copySelection(s); return 0;
    case SCCVW_SELECTALL:
      if (isText(s)) {
        // The view stays where it is, unlike with select, which would scroll to the start.
        s->selStart = 0;
        s->selEnd = s->content.text.size();
        InvalidateRect(s->display, nullptr, TRUE);
      }
      return 0;
    case SCCVW_PRINT: return print(s, reinterpret_cast<HWND>(wp), reinterpret_cast<HDC>(lp));
    case SCCVW_CLOSEFILE: closeFile(s); return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

// The classes are registered again after the window manager was reset.
BOOL sccLoadViewKit() {
  WNDCLASSA existing{};
  // Both classes must be there; if one is missing, both are registered below.
  if (GetClassInfoA(nullptr, SCCVIEWER_CLASS, &existing) && GetClassInfoA(nullptr, kDisplayClass, &existing))
    return TRUE;
  WNDCLASSA kit{};
  kit.lpfnWndProc = kitProc;
  kit.lpszClassName = SCCVIEWER_CLASS;
  kit.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  WNDCLASSA display{};
  display.style = CS_HREDRAW | CS_VREDRAW;
  display.lpfnWndProc = displayProc;
  display.lpszClassName = kDisplayClass;
  display.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
  RegisterClassA(&kit);
  RegisterClassA(&display);
  // Success is judged by looking the classes up, not by the registrations' results, because a
  // class that was already present fails to register again.
  return GetClassInfoA(nullptr, SCCVIEWER_CLASS, &existing) && GetClassInfoA(nullptr, kDisplayClass, &existing);
}
