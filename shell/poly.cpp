#include "shell/poly.h"

#include <cstring>
#include <string>

#include "platform/base/text1252.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

IMPLEMENT_DYNAMIC(CPoly, CDialog3D)
IMPLEMENT_DYNAMIC(CPolyChild, CPoly)

namespace {

// One UI thread: these belong to it.
HHOOK gHook = nullptr;
int gHostCount = 0;
WNDPROC gSavedButtonProc = nullptr;
// The child a mnemonic was last handed to: when that key comes back through
// the filter from there, it is the other side's to handle, not to route back.
HWND gRoutedTo = nullptr;
WPARAM gRoutedKey = 0;

CPoly* polyOf(HWND h) {
  if (!h) return nullptr;
  return dynamic_cast<CPoly*>(CWnd::FromHandlePermanent(h));
}

LRESULT CALLBACK polyButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = gSavedButtonProc ? ::CallWindowProcA(gSavedButtonProc, h, msg, wParam, lParam)
                               : ::DefWindowProcA(h, msg, wParam, lParam);
  if (msg == WM_KILLFOCUS) {
    ::PostMessageA(h, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (!isPlainPushButton(reinterpret_cast<HWND>(wParam)))
      if (CPoly* p = polyOf(::GetParent(h))) p->setOkDefault(TRUE);
  } else if (msg == WM_SETFOCUS) {
    if (CPoly* p = polyOf(::GetParent(h))) p->setOkDefault(FALSE);
    ::PostMessageA(h, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
  return r;
}

LRESULT CALLBACK polyMsgFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  MSG* m = reinterpret_cast<MSG*>(lParam);
  if (code >= 0 && m) {
    if (m->message == WM_SYSKEYDOWN) {
      if (m->hwnd == gRoutedTo && m->wParam == gRoutedKey) {
        gRoutedTo = nullptr;  // arrived on the other side: its own dialog acts on it
      } else if (CPoly* p = findPolyAncestor(m->hwnd, nullptr)) {
        if (p->handleMnemonic(m->wParam, m->lParam)) return 1;
      }
    } else if (m->message == WM_KEYDOWN && m->wParam == VK_TAB) {
      HWND child = nullptr;
      if (CPoly* p = findPolyAncestor(m->hwnd, &child))
        if (p->handleTabKey(child)) return 1;
    }
  }
  return ::CallNextHookEx(gHook, code, wParam, lParam);
}

// The window without WS_CHILD at or above w.
HWND topLevelOf(HWND w) {
  while (w && (::GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD)) w = ::GetParent(w);
  return w;
}

}  // namespace

BOOL isPlainPushButton(HWND window) {
  if (!window || !::IsWindow(window)) return FALSE;
  char cls[8] = {};
  ::GetClassNameA(window, cls, sizeof cls);
  if (compareNoCase1252(cls, "Button") != 0) return FALSE;
  return (::GetWindowLongPtrA(window, GWL_STYLE) & 0x0E) == 0;
}

CPoly* findPolyAncestor(HWND window, HWND* childOnPath) {
  HWND child = window;
  HWND parent = window ? ::GetParent(window) : nullptr;
  for (int level = 0; level < 2 && parent; ++level) {
    if (CPoly* p = polyOf(parent)) {
      if (childOnPath) *childOnPath = child;
      return p;
    }
    child = parent;
    parent = ::GetParent(parent);
  }
  if (childOnPath) *childOnPath = nullptr;
  return nullptr;
}

// --- CPoly ------------------------------------------------------------------------------------

BOOL CPoly::createDialog(UINT templateId, CWnd* parent) {
  if (!Create(templateId, parent)) return FALSE;
  HWND firstChild = ::GetWindow(m_hWnd, GW_CHILD);
  m_lastTab = firstChild ? ::GetNextDlgTabItem(m_hWnd, firstChild, TRUE) : nullptr;
  m_firstTab = m_lastTab ? ::GetNextDlgTabItem(m_hWnd, m_lastTab, FALSE) : nullptr;
  for (HWND c = firstChild; c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (!isPlainPushButton(c)) continue;
    auto proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(c, GWL_WNDPROC));
    if (proc == polyButtonProc) continue;
    if (gSavedButtonProc && proc != gSavedButtonProc) continue;  // someone else's subclass
    gSavedButtonProc = proc;
    ::SetWindowLongPtrA(c, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&polyButtonProc));
  }
  return TRUE;
}

void CPoly::focusControl(CWnd* control) { focusControl(control ? control->m_hWnd : nullptr); }

void CPoly::focusControl(HWND control) {
  if (control) ::SetFocus(control);
  setOkDefault(TRUE);
}

HWND CPoly::firstTabItem() const {
  if (!m_hWnd || !m_lastTab) return nullptr;
  return ::GetNextDlgTabItem(m_hWnd, m_lastTab, FALSE);
}

HWND CPoly::lastTabItem() const {
  if (!m_hWnd || !m_firstTab) return nullptr;
  return ::GetNextDlgTabItem(m_hWnd, m_firstTab, TRUE);
}

void CPoly::focusFirst() {
  if (HWND h = firstTabItem()) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

void CPoly::focusLast() {
  if (HWND h = lastTabItem()) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
}

BOOL CPoly::handleTabKey(HWND child) {
  CPoly* other = getCounterpart();
  if (!other || !other->m_hWnd || !child) return FALSE;
  if (::GetKeyState(VK_SHIFT) < 0) {
    if (child != firstTabItem()) return FALSE;
    other->focusLast();
  } else {
    if (child != lastTabItem()) return FALSE;
    other->focusFirst();
  }
  return TRUE;
}

BOOL CPoly::handleMnemonic(WPARAM virtualKey, LPARAM keyData) {
  if (virtualKey < 0x30 || virtualKey > 0x7F) return FALSE;
  CPoly* other = getCounterpart();
  if (!other || !other->m_hWnd) return FALSE;
  unsigned char key = charUpper1252(static_cast<unsigned char>(virtualKey));
  for (HWND c = ::GetWindow(other->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    char text[20] = {};
    ::GetWindowTextA(c, text, sizeof text);
    const char* amp = strchr(text, '&');
    if (!amp || !amp[1]) continue;
    if (charUpper1252(static_cast<unsigned char>(amp[1])) != key) continue;
    gRoutedTo = c;
    gRoutedKey = virtualKey;
    // The copy keeps the repeat count, scan code and flags but not the
    // reserved bits (25 to 28), where the display marks a key whose text it
    // keeps for the original message only: the other side then reads the
    // letter from the key itself, so the mnemonic is not lost.
    ::PostMessageA(c, WM_SYSKEYDOWN, virtualKey, keyData & ~(LPARAM(0xF) << 25));
    return TRUE;
  }
  return FALSE;
}

void CPoly::PostNcDestroy() {
  if (m_autoDelete) delete this;
}

// --- CPolyHost --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPolyHost, CPoly)
  ON_MESSAGE(WM_COMMANDHELP, onHostCommandHelp)
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CPolyHost::CPolyHost() {
  m_autoDelete = TRUE;
  if (gHostCount++ == 0 || !gHook)
    gHook = ::SetWindowsHookExA(WH_MSGFILTER, polyMsgFilterHook, nullptr, ::GetCurrentThreadId());
}

CPolyHost::~CPolyHost() {
  if (--gHostCount == 0 && gHook) {
    ::UnhookWindowsHookEx(gHook);
    gHook = nullptr;
    gRoutedTo = nullptr;
  }
}

namespace {
void pressHostButton(HWND window, int id, void*) {
  if (::IsWindow(window))
    ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

void pumpUntilDone(HWND, const bool* done, void*) {
  CWinThread* thread = AfxGetThread();
  while (!*done) {
    if (thread) {
      if (!thread->PumpMessage()) {
        ::PostQuitMessage(int(thread->m_msgCur.wParam));
        return;
      }
      continue;
    }
    MSG m;
    if (!::GetMessageA(&m, nullptr, 0, 0)) {
      ::PostQuitMessage(int(m.wParam));
      return;
    }
    if (!CWnd::WalkPreTranslateTree(nullptr, &m)) {
      ::TranslateMessage(&m);
      ::DispatchMessageA(&m);
    }
  }
}
}  // namespace

BOOL CPolyHost::create(UINT templateId, CWnd* parent, BOOL modal) {
  m_modal = modal;
  bool gone = false;
  m_windowGone = &gone;
  HWND owner = nullptr;
  {
    // The set-up and the first panel may wait, which puts the dialog on the
    // screen first (its owner disabled when it is modal), where the user may
    // close it: as under a window's handler, the object is deleted only once
    // the set-up is over, and the code here checks that the window is still
    // there after each step that may wait.
    PlatformHandler setUpRuns;
    BOOL made;
    {
      CDialogSetUp setUp(this, modal && parent ? topLevelOf(parent->m_hWnd) : nullptr);
      made = createDialog(templateId, parent);
    }
    // Made and closed already: its own end deletes it.
    if (gone) return FALSE;
    if (!made || !m_hWnd) {
      // Never made: nothing else deletes it.
      m_windowGone = nullptr;
      if (m_autoDelete) delete this;
      return FALSE;
    }
    if (modal) {
      owner = topLevelOf(::GetParent(m_hWnd));
      if (!owner && parent) owner = topLevelOf(parent->m_hWnd);
      if (owner && owner != m_hWnd) ::EnableWindow(owner, FALSE);
      ::EnableWindow(m_hWnd, TRUE);
    }
    showPanel(0);
    if (gone) return FALSE;
    if (!isPlainPushButton(firstTabItem())) setOkDefault(TRUE);
    if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOW);
  }
  if (!modal) {
    m_windowGone = nullptr;
    return TRUE;
  }

  // The loop runs until the window goes.
  const bool& done = gone;
  HWND h = m_hWnd;
  char caption[256] = {};
  ::GetWindowTextA(h, caption, sizeof caption);
  std::string name = "#" + std::to_string(templateId);
  PlatformModalRequest req{kModalDialog, name.c_str(), int(templateId), owner, h, caption, "", 0, nullptr, 0};
  platformRunModal(req, &done, pressHostButton, pumpUntilDone, nullptr);
  // From here on the object may be gone.
  if (!done) {
    // The loop ended early (the program is quitting): take the host down now.
    if (::IsWindow(h)) {
      CPolyHost* self = dynamic_cast<CPolyHost*>(CWnd::FromHandlePermanent(h));
      if (self) self->close();
    }
  }
  return TRUE;
}

void CPolyHost::showPanel(int index) {
  if (index == m_activeIndex || index < 0 || index >= kMaxPanels || !m_hWnd) return;
  if (!m_panels[index]) {
    // Making a panel may wait for the server, and the host may be closed
    // meanwhile: its object stays until the handler under the wait has
    // returned, with no window.
    CPolyChild* made = createPanel(index);
    if (!m_hWnd) return;
    m_panels[index] = made;
    if (made) made->setOwner(this);
  }
  CPolyChild* panel = m_panels[index];
  if (m_activePanel) m_activePanel->deactivate();
  m_activePanel = panel;
  m_activeIndex = panel ? index : -1;
  if (!panel || !panel->m_hWnd) {
    m_activePanel = nullptr;
    m_activeIndex = -1;
    return;
  }
  ::SetWindowPos(panel->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  HWND focus = ::GetFocus();
  if (!focus || findPolyAncestor(focus, nullptr) != this) panel->focusFirst();
  panel->activate();
}

CPoly* CPolyHost::getCounterpart() { return m_activePanel; }

void CPolyHost::setOkDefault(BOOL flag) {
  if (HWND ok = ::GetDlgItem(m_hWnd, IDOK))
    ::PostMessageA(ok, BM_SETSTYLE, flag ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void CPolyHost::OnOK() { close(); }
void CPolyHost::OnCancel() { close(); }

void CPolyHost::close() {
  if (!m_hWnd) return;
  if (m_modal) {
    HWND owner = topLevelOf(::GetParent(m_hWnd));
    if (owner && owner != m_hWnd) ::EnableWindow(owner, TRUE);
    if (m_focusReturn && ::IsWindow(m_focusReturn)) ::SetFocus(m_focusReturn);
  }
  DestroyWindow();
}

// A modal host's loop ends with its window: the object itself may stay a
// while, until the handler that opened it has returned.
void CPolyHost::OnNcDestroy() {
  if (m_windowGone) *m_windowGone = true;
  m_windowGone = nullptr;
  CPoly::OnNcDestroy();
}

LRESULT CPolyHost::onHostCommandHelp(WPARAM, LPARAM) {
  HWND focus = ::GetFocus();
  if (focus && findPolyAncestor(focus, nullptr) != this && m_activePanel && m_activePanel->m_hWnd &&
      m_activePanel->SendMessage(WM_COMMANDHELP, 0, 0))
    return TRUE;
  return onCommandHelp(0, 0);
}

// --- CPolyChild -------------------------------------------------------------------------------

BOOL CPolyChild::attach(CPolyHost* owner, UINT templateId) {
  m_owner = owner;
  if (!createDialog(templateId, owner)) return FALSE;
  // Panels lie over one another: each paints only where none above it lies.
  ModifyStyle(0, WS_CLIPSIBLINGS);
  return TRUE;
}

CPoly* CPolyChild::getCounterpart() { return m_owner; }

void CPolyChild::setOkDefault(BOOL flag) {
  if (!m_owner || !m_owner->m_hWnd) return;
  if (HWND ok = ::GetDlgItem(m_owner->m_hWnd, IDOK))
    ::PostMessageA(ok, BM_SETSTYLE, flag ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

BOOL CPolyChild::OnInitDialog() {
  CDialog3D::OnInitDialog();
  return FALSE;
}

void CPolyChild::OnOK() {
  if (m_owner) m_owner->OnOK();
}

void CPolyChild::OnCancel() {
  if (m_owner) m_owner->OnCancel();
}
