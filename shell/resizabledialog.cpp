/*
 * Keeps the controls of a resizable dialog in place. addControl records each control's gaps and
 * shares once, and OnSize works out the new rectangles from those records, so rounding does not
 * add up over many resizes.
 */
#include "shell/resizabledialog.h"

BEGIN_MESSAGE_MAP(CResizableDialog, CDialog3D)
  ON_WM_SIZE()
END_MESSAGE_MAP()

CRect CResizableDialog::controlRect(HWND control) const {
  RECT r;
  ::GetWindowRect(control, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ::ScreenToClient(m_hWnd, &corners[0]);
  ::ScreenToClient(m_hWnd, &corners[1]);
  return CRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
}

void CResizableDialog::addControl(int id, int flags) {
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (!control) return;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  CRect r = controlRect(control);
  int cw = client.right - client.left, ch = client.bottom - client.top;
  // In a client 200 wide, a control 50 wide ending at 190 gets a right gap of 10 and a share of
  // 16. At 400 wide kShareWidth makes it 100 wide, while kMoveRight puts it at 340 to 390.
  Anchor a{id, flags, cw - r.right, ch - r.bottom, cw ? r.Width() * 64 / cw : 0, ch ? r.Height() * 64 / ch : 0};
  anchors_.push_back(a);
}

void CResizableDialog::OnSize(UINT type, int cx, int cy) {
  CDialog3D::OnSize(type, cx, cy);
  for (const Anchor& a : anchors_) {
    HWND control = ::GetDlgItem(m_hWnd, a.id);
    if (!control) continue;
    CRect r = controlRect(control);
    if (a.flags & kShareWidth) r.right = r.left + cx * a.widthShare / 64;
    if (a.flags & kShareHeight) r.bottom = r.top + cy * a.heightShare / 64;
    if (a.flags & kStretchRight) r.right = cx - a.rightGap;
    if (a.flags & kStretchDown) r.bottom = cy - a.bottomGap;
    // Moving comes after the shares, so a control with both flags moves with its new size.
    if (a.flags & kMoveDown) {
      int h = r.Height();
      r.bottom = cy - a.bottomGap;
      r.top = r.bottom - h;
    }
    if (a.flags & kMoveRight) {
      int w = r.Width();
      r.right = cx - a.rightGap;
      r.left = r.right - w;
    }
    ::MoveWindow(control, r.left, r.top, r.Width(), r.Height(), TRUE);
    if (a.flags & kRepaint) ::InvalidateRect(control, nullptr, TRUE);
  }
}
