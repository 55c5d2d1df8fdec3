#include "shell/dialog3d.h"

#include <string>

#include "platform/help/winhelp.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/modalhook.h"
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

namespace {
// A close the user asks for: Cancel (Escape), the close box, Alt+F4.
bool asksClose(UINT msg, WPARAM wParam) {
  return msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) ||
         (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL);
}
}  // namespace

CDialogSaving::CDialogSaving(CDialog3D* dialog) : dialog_(dialog), window_(dialog ? dialog->m_hWnd : nullptr) {
  if (!dialog_ || !window_) return;
  if (dialog_->m_saving++ == 0) {
    dialog_->m_closeAsked = false;
    char caption[256] = "";
    ::GetWindowTextA(window_, caption, sizeof caption);
    dialog_->m_captionBeforeSave = caption;
    ::SetWindowTextA(window_, (std::string(caption) + " - Saving...").c_str());
    ::UpdateWindow(window_);
  }
}

CDialogSaving::~CDialogSaving() {
  // A modeless dialog destroyed under the save may be deleted already.
  if (!window_ || !::IsWindow(window_) || dialog_->m_hWnd != window_) return;
  if (--dialog_->m_saving > 0) return;
  ::SetWindowTextA(window_, dialog_->m_captionBeforeSave);
  // From the loop, once the handler that saves has returned.
  if (dialog_->m_closeAsked && !dialog_->ended()) ::PostMessageA(window_, WM_COMMAND, IDCANCEL, 0);
  dialog_->m_closeAsked = false;
}

BOOL CDialogSaving::stopped() const {
  return !window_ || !::IsWindow(window_) || dialog_->m_hWnd != window_ || dialog_->ended();
}

LRESULT CDialog3D::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND window = m_hWnd;
  if (m_saving > 0 && asksClose(msg, wParam)) {
    m_closeAsked = true;
    return 0;
  }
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
    if (::IsWindow(window) && ::IsWindowVisible(window)) {
      ::ShowWindow(window, SW_HIDE);
      // Its owner, enabled again by the end, takes the keys now.
      platformActivateAfterModal(::GetWindow(window, GW_OWNER));
    }
  }
  return r;
}

BOOL CDialog3D::PreTranslateMessage(MSG* msg) {
  // The dialog that saves may be the one this one (a page) lies in.
  const HWND root = m_hWnd ? ::GetAncestor(m_hWnd, GA_ROOT) : nullptr;
  auto* top = root ? dynamic_cast<CDialog3D*>(FromHandlePermanent(root)) : nullptr;
  if (top && top->m_saving > 0 && (msg->hwnd == root || ::IsChild(root, msg->hwnd))) {
    // The save's form stays as it is: keys and clicks go nowhere, but
    // Escape and Alt+F4 ask for the close that follows the save.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
      if ((msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) ||
          (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4))
        top->m_closeAsked = true;
      return TRUE;
    }
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST && msg->message != WM_MOUSEMOVE) return TRUE;
  }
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
