/*
 * Draws a frame around the active panel and a row of tabs below it, and switches panels on a
 * click. Geometry is worked out late: the first showPanel() that leaves a live window runs
 * layout(), which measures the panel and the titles and fills frame_ and tabs_. Later switches
 * only recompute active_, the enlarged shape of the chosen tab, and draw straight to the window.
 * OnPaint and showPanel share drawTabs(), and OnLButtonDown tests the same shapes that are drawn.
 */
#include "shell/tabbedpoly.h"

#include <cstring>

#include "shell/uiresources.h"

namespace {

// The frame around the panel area: points of five characters each, x as a
// letter and a digit (L left + d, l left - d, R right + d, r right - d), y
// the same way (T, t, B, b).
const char* const kFrame[8] = {
    "L0T1 L0B0 R0B0 R0T0 L0T0 ",
    "L0T0 l1T1 l1b1 L1B1 r1B1 R1b1 R1T1 r1t1 L0t1 ",
    "L3B2 L3B3 R1B3 R3B1 R3T3 r1t1 ",
    "L6B4 L6B5 R2B5 R5B2 ",
    "R2B3 R3B2 R4B2 R4T3 ",
    "L7B6 R2B6 R5B3 ",
    "L4B2 R1B2 R2B1 R2T2 ",
    "L7B4 R2B4 R4B2 ",
};

// With r.left = 10 and r.bottom = 100, "L3B2" becomes the point (13, 102). Offsets are single
// digits, so no frame point lies more than 9 pixels from an edge.
int coordinate(char code, int digit, const RECT& r) {
  switch (code) {
    case 'L': return r.left + digit;
    case 'l': return r.left - digit;
    case 'R': return r.right + digit;
    case 'r': return r.right - digit;
    case 'T': return r.top + digit;
    case 't': return r.top - digit;
    case 'B': return r.bottom + digit;
    case 'b': return r.bottom - digit;
  }
  return 0;
}

// The shared pens when the program made them, else pens of this paint.
class Pens {
 public:
  Pens() {
    if (currentUiResources) {
      face_ = HPEN(currentUiResources->buttonFacePen()->GetSafeHandle());
      shadow_ = HPEN(currentUiResources->buttonShadowPen()->GetSafeHandle());
    }
    if (!face_) face_ = ownFace_ = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
    if (!shadow_) shadow_ = ownShadow_ = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  }
  // Only pens created here are deleted; the shared ones belong to the UI resources. A Pens object
  // must outlive the selection of its pens into a DC.
  ~Pens() {
    if (ownFace_) DeleteObject(ownFace_);
    if (ownShadow_) DeleteObject(ownShadow_);
  }
  HPEN face() const { return face_; }
  HPEN shadow() const { return shadow_; }

 private:
  HPEN face_ = nullptr, shadow_ = nullptr, ownFace_ = nullptr, ownShadow_ = nullptr;
};

}  // namespace

BEGIN_MESSAGE_MAP(CTabbedPoly, CPolyHost)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CTabbedPoly::~CTabbedPoly() {
  if (font_) DeleteObject(font_);
}

BOOL CTabbedPoly::create(UINT templateId, CWnd* parent, BOOL modal) {
  titles_.LoadString(templateId);
  return CPolyHost::create(templateId, parent, modal);
}

void CTabbedPoly::layout() {
  HWND panel = getActivePanel() ? getActivePanel()->m_hWnd : nullptr;
  RECT r = {0, 0, 0, 0};
  if (panel) {
    ::GetWindowRect(panel, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    // One pixel is added at the left and top only: the right and bottom of a window rectangle
    // already lie just outside the panel.
    r = RECT{a.x - 1, a.y - 1, b.x, b.y};
  }
  reference_ = r;

  frame_.clear();
  for (const char* line : kFrame) {
    std::vector<POINT> points;
    for (size_t i = 0; i + 4 <= strlen(line); i += 5)
      points.push_back(POINT{coordinate(line[i], line[i + 1] - '0', r), coordinate(line[i + 2], line[i + 3] - '0', r)});
    frame_.push_back(points);
  }

  // Kept in a local because getTitles() returns by value and s points into the text during the
  // loop.
  CString titles = getTitles();
  HDC dc = ::GetDC(m_hWnd);
  LOGFONTA lf{};
  // Eight points at the screen's resolution: at 96 dpi 96 * 8 / 72 gives 10. The negative sign
  // asks for character height instead of cell height.
  lf.lfHeight = -(::GetDeviceCaps(dc, LOGPIXELSY) * 8 / 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  // Created once and kept for drawTabs(); the destructor deletes it.
  if (!font_) font_ = ::CreateFontIndirectA(&lf);
  HGDIOBJ old = ::SelectObject(dc, font_);
  SIZE a;
  ::GetTextExtentPoint32A(dc, "A", 1, &a);
  int h = a.cy + 2, half = h / 2;
  int x = r.left + 9, y = r.bottom + 5;
  tabTop_ = y;
  tabs_.clear();
  // A title counts only when a '|' closes it.
  const char* s = titles;
  for (const char* bar = strchr(s, '|'); bar; s = bar + 1, bar = strchr(s, '|')) {
    SIZE t;
    ::GetTextExtentPoint32A(dc, s, int(bar - s), &t);
    int w = t.cx + 6;
    // The points run top left, bottom left, bottom right, top right and back. With x = 10, half =
    // 7 and w = 46 the corners lie at x = 10, 17, 63 and 70.
    Tab tab{{{x, y}, {x + half, y + h}, {x + half + w, y + h}, {x + 2 * half + w, y}, {x, y}}};
    tabs_.push_back(tab);
    // Advances one slant less than the full width, so neighbours overlap: after a tab from 10 to
    // 70 the next starts at 63.
    x += half + w;
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
}

void CTabbedPoly::showPanel(int index) {
  if (index == getActiveIndex()) return;
  // Making the panel may wait, and the host may be closed meanwhile.
  CPolyHost::showPanel(index);
  if (!m_hWnd) return;
  BOOL wasPending = layoutPending_;
  if (layoutPending_) layout();
  int active = getActiveIndex();
  if (active >= 0 && active < tabCount()) {
    const POINT* p = tabs_[size_t(active)].p;
    // The active tab is 2 pixels wider on each side at the top and starts 4 higher, at r.bottom +
    // 1, so its fill covers the frame lines above it and joins the panel.
    active_[0] = POINT{p[0].x - 2, p[0].y - 4};
    active_[1] = p[1];
    active_[2] = p[2];
    active_[3] = POINT{p[3].x + 2, p[3].y - 4};
  }
  if (wasPending) {
    layoutPending_ = FALSE;
    // The coming paint draws everything; a sheet shown while it was set up
    // (a wait) was painted without its tabs already.
    if (::IsWindowVisible(m_hWnd)) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return;
  }
  HDC dc = ::GetDC(m_hWnd);
  drawTabs(dc);
  ::ReleaseDC(m_hWnd, dc);
}

void CTabbedPoly::invalidateTab(int index) {
  if (index < 0 || index >= tabCount()) return;
  const POINT* p = tabs_[size_t(index)].p;
  // Covers only the straight middle part below the title; the slanted sides and the bottom line
  // are left alone.
  RECT r{p[1].x, p[0].y, p[2].x, p[2].y - 1};
  ::InvalidateRect(m_hWnd, &r, TRUE);
}

void CTabbedPoly::drawTabs(HDC dc) {
  // Before the first layout there are no shapes and no font to draw with.
  if (layoutPending_ && frame_.empty()) return;
  Pens pens;
  HGDIOBJ black = ::GetStockObject(BLACK_PEN), white = ::GetStockObject(WHITE_PEN);
  HGDIOBJ oldPen = ::SelectObject(dc, black);
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
  // Polyline 0 is left to OnPaint, which draws it in the face colour. Here 1 to 3 are black, 4 and
  // 5 shadow, 6 and 7 white.
  for (size_t i = 1; i < frame_.size(); ++i) {
    ::SelectObject(dc, i <= 3 ? black : i <= 5 ? HGDIOBJ(pens.shadow()) : white);
    ::Polyline(dc, frame_[i].data(), int(frame_[i].size()));
  }
  ::SelectObject(dc, black);
  int active = getActiveIndex();
  // Drawn from right to left so that each tab lies over the slant of its right neighbour; the
  // active one comes later, on top of all.
  for (int j = tabCount() - 1; j >= 0; --j)
    if (j != active) ::Polygon(dc, tabs_[size_t(j)].p, 5);
  ::SelectObject(dc, pens.shadow());
  for (const Tab& t : tabs_) {
    ::MoveToEx(dc, t.p[1].x + 1, t.p[1].y + 1, nullptr);
    ::LineTo(dc, t.p[2].x + 1, t.p[2].y + 1);
    ::MoveToEx(dc, t.p[2].x + 1, t.p[2].y, nullptr);
    ::LineTo(dc, t.p[3].x + 1, t.p[3].y);
  }
  // The face-coloured polygon hides the top edge, and the black polyline then traces only the
  // other three sides. Polyline leaves out its last point, hence the extra pixel.
  if (active >= 0 && active < tabCount()) {
    ::SelectObject(dc, pens.face());
    ::SelectObject(dc, ::GetSysColorBrush(COLOR_BTNFACE));
    ::Polygon(dc, active_, 4);
    ::SelectObject(dc, black);
    ::Polyline(dc, active_, 4);
    ::SetPixel(dc, active_[3].x, active_[3].y, RGB(0, 0, 0));
  }
  HGDIOBJ oldFont = ::SelectObject(dc, font_);
  int oldMode = ::SetBkMode(dc, TRANSPARENT);
  CString titles = getTitles();
  const char* s = titles;
  int j = 0;
  // The titles are read afresh while the tabs date from layout(), so the loop also stops when the
  // tabs run out.
  for (const char* bar = strchr(s, '|'); bar && j < tabCount(); s = bar + 1, bar = strchr(s, '|'), ++j)
    ::TextOutA(dc, tabs_[size_t(j)].p[1].x + 3, tabTop_ + 2, s, int(bar - s));
  ::SetBkMode(dc, oldMode);
  ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
}

void CTabbedPoly::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  Pens pens;
  HGDIOBJ old = ::SelectObject(dc, pens.face());
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  for (int y = 0; y < 2; ++y) {
    ::MoveToEx(dc, client.left, y, nullptr);
    ::LineTo(dc, client.right, y);
  }
  if (!frame_.empty()) ::Polyline(dc, frame_[0].data(), int(frame_[0].size()));
  ::SelectObject(dc, old);
  drawTabs(dc);
  ::EndPaint(m_hWnd, &ps);
}

void CTabbedPoly::OnLButtonDown(UINT flags, CPoint point) {
  if (tabs_.empty()) return;
  // The active tab is tested first because its enlarged shape covers parts of its neighbours; a
  // click on it changes nothing.
  int active = getActiveIndex();
  if (active >= 0 && active < tabCount()) {
    HRGN shape = ::CreatePolygonRgn(active_, 4, ALTERNATE);
    BOOL inside = ::PtInRegion(shape, point.x, point.y);
    ::DeleteObject(shape);
    if (inside) return;
  }
  // Where two inactive tabs overlap the left one wins, as it does in the drawing.
  for (int j = 0; j < tabCount(); ++j) {
    if (j == active) continue;
    HRGN shape = ::CreatePolygonRgn(tabs_[size_t(j)].p, 4, ALTERNATE);
    BOOL inside = ::PtInRegion(shape, point.x, point.y);
    ::DeleteObject(shape);
    if (inside) {
      showPanel(j);
      return;
    }
  }
}
