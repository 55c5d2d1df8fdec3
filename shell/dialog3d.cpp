#include "shell/dialog3d.h"

#include "platform/help/winhelp.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/winapp.h"
#include "shell/centerwindow.h"
#include "shell/windowwaits.h"

IMPLEMENT_DYNAMIC(CDialog3D, CDialog)
IMPLEMENT_DYNAMIC(CTemplateDialog, CDialog3D)

BEGIN_MESSAGE_MAP(CDialog3D, CDialog)
  ON_MESSAGE(WM_COMMANDHELP, onCommandHelp)
  ON_COMMAND(ID_HELP, onHelpButton)
END_MESSAGE_MAP()

// A dialog's Help button gives the topic F1 gives there.
void CDialog3D::onHelpButton() { SendMessage(WM_COMMANDHELP, 0, 0); }

BOOL CDialog3D::OnInitDialog() {
  CDialog::OnInitDialog();
  return TRUE;
}

LRESULT CDialog3D::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND window = m_hWnd;
  if (msg == WM_DESTROY) endWindowWaits(window);
  // A modal dialog ended by this message (its Cancel, its close box, the
  // session's end) is destroyed when its loop regains control, which may be
  // only once a handler's wait for the server has returned: the waits it
  // started end now, and it leaves the screen now. Its object lives as long
  // as its loop runs.
  const bool running = m_inModal && !m_modalDone;
  const LRESULT r = CDialog::WindowProc(msg, wParam, lParam);
  if (running && m_modalDone) {
    endWindowWaits(window);
    if (::IsWindow(window) && ::IsWindowVisible(window)) ::ShowWindow(window, SW_HIDE);
  }
  return r;
}

BOOL CDialog3D::PreTranslateMessage(MSG* msg) {
  if (m_hWnd && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    for (HWND w = msg->hwnd; w; w = ::GetParent(w)) {
      if (::SendMessageA(w, WM_COMMANDHELP, 0, 0) || w == m_hWnd) break;
    }
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CDialog3D::onCommandHelp(WPARAM, LPARAM lParam) {
  DWORD_PTR context = DWORD_PTR(lParam);
  if (!context) context = m_nIDHelp;
  if (!context) return FALSE;
  if (CWinApp* app = AfxGetApp())
    app->WinHelp(context, HELP_CONTEXT);
  else
    ::WinHelpA(m_hWnd, platformDefaultHelpFile().c_str(), HELP_CONTEXT, context);
  return TRUE;
}

BOOL CTemplateDialog::OnInitDialog() {
  centerWindowRaised(m_hWnd);
  CDialog3D::OnInitDialog();
  return TRUE;
}

BOOL subclassCtl3d(HWND) { return FALSE; }
