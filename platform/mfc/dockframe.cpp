// The small frame of a floating control bar: sized to the bar, moved by
// its caption (with the mouse captured, so the drop point is known), and
// giving the bar back to its frame when dropped on an edge or when its
// caption is double-clicked.
#include "platform/mfc/dockframe.h"

#include <cstdlib>

#include "platform/mfc/bars.h"

namespace {
const int kDragThreshold = 4;  // how far the mouse moves before a press becomes a move
}

IMPLEMENT_DYNCREATE(CMiniDockFrameWnd, CMiniFrameWnd)

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CMiniFrameWnd)
  ON_WM_CLOSE()
  ON_MESSAGE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
  ON_MESSAGE(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

BOOL CMiniDockFrameWnd::Create(CFrameWnd* dockSite, CControlBar* bar, POINT point) {
  m_pDockSite = dockSite;
  CString title;
  if (bar) bar->GetWindowText(title);
  // Hidden at first: it shows once its bar is inside and it has its size.
  CRect r(point.x, point.y, point.x + 40, point.y + 30);
  return CMiniFrameWnd::CreateEx(0, nullptr, title, WS_POPUP | WS_CAPTION | WS_SYSMENU | MFS_MOVEFRAME, r,
                                 dockSite, 0);
}

CControlBar* CMiniDockFrameWnd::GetBar() const {
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    if (auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(c))) return bar;
  return nullptr;
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
  CControlBar* bar = GetBar();
  if (m_bInRecalcLayout || !m_hWnd || !bar) return;
  m_bInRecalcLayout = TRUE;
  CSize s = bar->CalcFixedLayout(FALSE, (bar->GetBarStyle() & CBRS_ORIENT_VERT) == 0);
  RECT w{0, 0, s.cx, s.cy};
  ::AdjustWindowRectEx(&w, GetStyle(), FALSE, GetExStyle());
  SetWindowPos(nullptr, 0, 0, w.right - w.left, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  bar->MoveWindow(0, 0, s.cx, s.cy);
  m_bInRecalcLayout = FALSE;
}

// Closing the small frame hides the bar; the frame's View command brings it back.
void CMiniDockFrameWnd::OnClose() {
  CControlBar* bar = GetBar();
  if (bar && m_pDockSite)
    m_pDockSite->ShowControlBar(bar, FALSE, FALSE);
  else
    ShowWindow(SW_HIDE);
}

void CMiniDockFrameWnd::BeginMove(POINT point, BOOL moved) {
  CRect wr;
  GetWindowRect(&wr);
  m_moving = true;
  m_moved = moved;
  m_moveStart = point;
  m_frameStart = POINT{wr.left, wr.top};
  SetCapture();
}

LRESULT CMiniDockFrameWnd::OnNcLButtonDown(WPARAM hit, LPARAM point) {
  if (hit != HTCAPTION) return Default();
  BeginMove(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)}, FALSE);
  return 0;
}

LRESULT CMiniDockFrameWnd::OnNcLButtonDblClk(WPARAM hit, LPARAM) {
  CControlBar* bar = GetBar();
  if (hit != HTCAPTION || !bar || !m_pDockSite) return Default();
  // The bar goes back to the edge it came from; this frame goes with it.
  m_pDockSite->DockControlBar(bar, bar->GetLastDockBar());
  return 0;
}

// A press that reaches the frame while it still holds the mouse comes in
// client terms even when it is on the caption: it counts as the caption's.
bool CMiniDockFrameWnd::onCaption(CPoint point, LPARAM* screen) {
  POINT p = point;
  ClientToScreen(&p);
  *screen = MAKELPARAM(p.x, p.y);
  return SendMessage(WM_NCHITTEST, 0, *screen) == HTCAPTION;
}

void CMiniDockFrameWnd::OnLButtonDown(UINT flags, CPoint point) {
  LPARAM screen;
  if (onCaption(point, &screen))
    OnNcLButtonDown(HTCAPTION, screen);
  else
    CMiniFrameWnd::OnLButtonDown(flags, point);
}

void CMiniDockFrameWnd::OnLButtonDblClk(UINT flags, CPoint point) {
  LPARAM screen;
  if (onCaption(point, &screen))
    OnNcLButtonDblClk(HTCAPTION, screen);
  else
    CMiniFrameWnd::OnLButtonDblClk(flags, point);
}

void CMiniDockFrameWnd::OnMouseMove(UINT flags, CPoint point) {
  if (!m_moving) {
    CMiniFrameWnd::OnMouseMove(flags, point);
    return;
  }
  POINT screen = point;
  ClientToScreen(&screen);
  if (std::abs(int(screen.x - m_moveStart.x)) >= kDragThreshold ||
      std::abs(int(screen.y - m_moveStart.y)) >= kDragThreshold)
    m_moved = true;
  if (!m_moved) return;
  SetWindowPos(nullptr, m_frameStart.x + screen.x - m_moveStart.x, m_frameStart.y + screen.y - m_moveStart.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMiniDockFrameWnd::OnLButtonUp(UINT flags, CPoint point) {
  if (!m_moving) {
    CMiniFrameWnd::OnLButtonUp(flags, point);
    return;
  }
  POINT screen = point;
  ClientToScreen(&screen);
  endMove(screen, TRUE);
}

void CMiniDockFrameWnd::endMove(POINT screen, BOOL drop) {
  m_moving = false;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  CControlBar* bar = GetBar();
  // A click that hardly moved leaves the frame where it is.
  if (!m_moved) drop = FALSE;
  if (!drop) {
    SetWindowPos(nullptr, m_frameStart.x, m_frameStart.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (!bar || !m_pDockSite) return;
  if (UINT side = m_pDockSite->DockBarAt(bar, screen)) {
    m_pDockSite->DockControlBar(bar, side);  // this frame is gone after
    return;
  }
  SetWindowPos(nullptr, m_frameStart.x + screen.x - m_moveStart.x, m_frameStart.y + screen.y - m_moveStart.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  CRect wr;
  GetWindowRect(&wr);
  bar->m_ptFloat = POINT{wr.left, wr.top};
  bar->m_bHasFloatPos = TRUE;
}

void CMiniDockFrameWnd::OnCancelMode() {
  if (m_moving) endMove(POINT{0, 0}, FALSE);
  CMiniFrameWnd::OnCancelMode();
}

void CMiniDockFrameWnd::OnCaptureChanged(CWnd* other) {
  // Losing the mouse ends the move where the frame is.
  if (m_moving && (!other || other->m_hWnd != m_hWnd)) m_moving = false;
  CMiniFrameWnd::OnCaptureChanged(other);
}
