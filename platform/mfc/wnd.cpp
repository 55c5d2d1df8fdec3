// CWnd: the permanent and temporary handle maps, creation through a
// creation hook (so the object sees WM_NCCREATE and WM_CREATE), message
// dispatch through the maps, command routing and the default handlers.
#include "platform/mfc/wnd.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"

// The creation hook is part of the class's machinery.
struct AfxCreateHookAccess {
  static void takeOver(CWnd* w) { w->takeOverProcedure(); }
};

namespace {

// Windows and their objects belong to the UI thread; the maps are its own.
std::unordered_map<HWND, CWnd*>& permanentMap() {
  // Allocated and never freed, so the maps still exist when window objects with static lifetime
  // are destroyed at exit and look themselves up.
  static auto* m = new std::unordered_map<HWND, CWnd*>;
  return *m;
}
std::unordered_map<HWND, CWnd*>& temporaryMap() {
  static auto* m = new std::unordered_map<HWND, CWnd*>;
  return *m;
}

// The message being handled, for Default(); nested handling saves and
// restores it.
thread_local MSG tCurrent{};
// The object waiting for its window during CreateEx.
thread_local CWnd* tCreating = nullptr;
thread_local HHOOK tCreateHook = nullptr;

// Windows calls this with HCBT_CREATEWND before the new window gets its first message. Attaching
// the object and swapping the procedure here is what lets the object see WM_NCCREATE and
// WM_CREATE.
LRESULT createHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && tCreating) {
    HWND hwnd = reinterpret_cast<HWND>(wParam);
    CWnd* wnd = tCreating;
    // Cleared first, so that another window created during this creation, such as a child made in
    // WM_CREATE, is not attached to the same object.
    tCreating = nullptr;
    wnd->Attach(hwnd);
    wnd->PreSubclassWindow();
    AfxCreateHookAccess::takeOver(wnd);
  }
  return ::CallNextHookEx(tCreateHook, code, wParam, lParam);
}

void hookCreate(CWnd* wnd) {
  tCreating = wnd;
  // A nested CreateEx finds the hook still in place and reuses it. Its unhookCreate then removes
  // the hook, and the outer call finds nothing left to remove, which is fine because its own
  // object was attached before the nesting began.
  if (!tCreateHook) tCreateHook = ::SetWindowsHookExA(WH_CBT, createHook, nullptr, ::GetCurrentThreadId());
}

// FALSE when the window never got made far enough to meet its object.
BOOL unhookCreate() {
  if (tCreateHook) {
    ::UnhookWindowsHookEx(tCreateHook);
    tCreateHook = nullptr;
  }
  // Still set means that createHook never ran for this object, for example because the window
  // class is unknown.
  if (tCreating) {
    tCreating = nullptr;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

namespace {
// The object waiting for the window of its dialog template.
thread_local CWnd* tDialogCreating = nullptr;
thread_local HHOOK tDialogHook = nullptr;

LRESULT dialogCreateHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && tDialogCreating) {
    // The window meets its object before its first message.
    CWnd* wnd = tDialogCreating;
    // The dialog is the first window made from the template. Clearing the pointer here keeps its
    // controls, created next, from claiming the object.
    tDialogCreating = nullptr;
    wnd->Attach(reinterpret_cast<HWND>(wParam));
    AfxCreateHookAccess::takeOver(wnd);
  }
  return ::CallNextHookEx(tDialogHook, code, wParam, lParam);
}
}  // namespace

HWND afxCreateDialogWindow(CWnd* wnd, const DLGTABLE* table, HWND owner, DLGPROC proc) {
  // The outer values are saved and put back, so a dialog created while another one is being
  // created does not disturb it.
  CWnd* outerWnd = tDialogCreating;
  HHOOK outerHook = tDialogHook;
  tDialogCreating = wnd;
  tDialogHook = ::SetWindowsHookExA(WH_CBT, dialogCreateHook, nullptr, ::GetCurrentThreadId());
  HWND h = ::CreateDialogIndirectParamA(AfxGetInstanceHandle(), table, owner, proc, 0);
  ::UnhookWindowsHookEx(tDialogHook);
  tDialogHook = outerHook;
  // This also drops wnd when no window was made, so a later window cannot be attached to it by
  // mistake.
  tDialogCreating = outerWnd;
  return h;
}

// --- window procedure ------------------------------------------------------------------

namespace {
// The thread's main window is gone, however it went (a close, a direct
// DestroyWindow, its owner's end): nothing may reach the object through
// the thread any more.
void forgetIfMainWindow(CWnd* wnd) {
  if (CWinThread* t = AfxGetThread(); t && t->m_pMainWnd == wnd) t->m_pMainWnd = nullptr;
}

// Gives the virtual call the plain function form that platformAfterHandlers takes.
void runPostNcDestroy(void* wnd) { static_cast<CWnd*>(wnd)->PostNcDestroy(); }

// The window hwnd was the object's and is gone: the object may delete
// itself now, or, when a handler of the window's family runs a nested
// loop, once that handler has returned.
void postNcDestroy(CWnd* wnd, HWND hwnd) {
  // A false result means the step was not put off, so it runs at once. Either way wnd may be
  // deleted, and callers must not touch it afterwards.
  if (!platformAfterHandlers(hwnd, runPostNcDestroy, wnd)) wnd->PostNcDestroy();
}
}  // namespace

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Saved on the stack because a handler can send further messages that come through here. Without
  // the restore, a Default() after such a send would pass on the inner message.
  MSG saved = tCurrent;
  tCurrent = MSG{hwnd, msg, wParam, lParam, 0, {0, 0}};
  LRESULT result = wnd->WindowProc(msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    // A handler that did not reach CWnd::OnNcDestroy still lets the object go.
    auto it = permanentMap().find(hwnd);
    // The object may have deleted itself while handling the message, so the map is asked by handle
    // and the pointers are compared before wnd is used. If OnNcDestroy ran, the entry is gone and
    // nothing happens twice.
    if (it != permanentMap().end() && it->second == wnd) {
      forgetIfMainWindow(wnd);
      wnd->Detach();
      postNcDestroy(wnd, hwnd);
    }
  }
  tCurrent = saved;
  return result;
}

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  // A window has no object before it is attached and after Detach; its messages then get the
  // system's default handling.
  if (!wnd) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
  return AfxCallWndProc(wnd, hwnd, msg, wParam, lParam);
}

BOOL AfxRegisterClass(WNDCLASSA* wc) {
  WNDCLASSA existing;
  // A name that is registered already counts as success, without comparing the other fields. This
  // makes repeated registration harmless.
  if (::GetClassInfoA(wc->hInstance, wc->lpszClassName, &existing)) return TRUE;
  return ::RegisterClassA(wc) != 0;
}

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static auto& names = *new std::vector<std::string>;
  char name[96];
  // The name is built from the arguments, so equal arguments share one class; style 3 gives a name
  // starting with Afx:3:. With pointers printed as 0x and 16 digits the longest name has 69
  // characters, well within the buffer.
  snprintf(name, sizeof name, "Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
           static_cast<void*>(background), static_cast<void*>(icon));
  WNDCLASSA wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = AfxWndProc;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  if (!AfxRegisterClass(&wc)) AfxThrowResourceException();
  // The caller gets a pointer to a stored copy, because the local buffer ends with this call. A
  // name already stored is returned again rather than added.
  for (const std::string& n : names)
    if (strcmp(n.c_str(), name) == 0) return n.c_str();
  names.emplace_back(name);
  return names.back().c_str();
}

static void registerAfxWnd() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = AfxWndProc;
  wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = AFX_WND_CLASS;
  // CreateEx comes here whenever it is given no class name; after the first time this finds the
  // class registered and does nothing more.
  if (!AfxRegisterClass(&wc)) AfxThrowResourceException();
}

// --- maps ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Temporary wrappers do not own their window and leave it open. By now the derived parts are
  // destroyed, so messages sent by DestroyWindow reach CWnd's own virtual functions, and a derived
  // PostNcDestroy that deletes the object is not called.
  if (m_hWnd && !m_temporary && FromHandlePermanent(m_hWnd) == this) {
    // The object goes before its window: the window goes with it.
    ::DestroyWindow(m_hWnd);
    // Normally OnNcDestroy has detached the object already; this covers a window that did not go,
    // so the map keeps no pointer to a dead object.
    if (m_hWnd) Detach();
  }
  // Deleted by its owner while its own deletion waited for a handler.
  platformForgetAfterHandlers(this);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = permanentMap().find(hwnd);
  return it == permanentMap().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  // Permanent objects come first, so a window with an object of its own is not given a new
  // wrapper. Otherwise a temporary one is made and reused until DeleteTempMap, and callers must
  // not store it.
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  auto& temps = temporaryMap();
  auto it = temps.find(hwnd);
  if (it != temps.end()) return it->second;
  auto* w = new CWnd;
  w->m_hWnd = hwnd;
  w->m_temporary = true;
  temps[hwnd] = w;
  return w;
}

void CWnd::DeleteTempMap() {
  auto& temps = temporaryMap();
  for (auto& [h, w] : temps) {
    // With the handle cleared, the destructor skips its window branch and the real window stays
    // open.
    w->m_hWnd = nullptr;
    delete w;
  }
  temps.clear();
}

BOOL CWnd::Attach(HWND hwnd) {
  // An object holds one window at a time; it must be detached before it can take another.
  if (!hwnd || m_hWnd) return FALSE;
  m_hWnd = hwnd;
  permanentMap()[hwnd] = this;
  auto& temps = temporaryMap();
  auto it = temps.find(hwnd);
  if (it != temps.end()) it->second->m_hWnd = nullptr;  // the temporary stands down
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    auto it = permanentMap().find(h);
    // Attach replaces whatever entry the handle had, so the entry may belong to another object by
    // now and is erased only when it is this one's.
    if (it != permanentMap().end() && it->second == this) permanentMap().erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

void CWnd::takeOverProcedure() {
  auto old = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(m_hWnd, GWL_WNDPROC));
  // Windows of classes registered here use AfxWndProc from the start. Storing it as m_pfnSuper
  // would make DefWindowProc call back into this object without end. A system control has another
  // procedure, which is kept for the default handling.
  if (old == AfxWndProc) return;
  ::SetWindowLongPtrA(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc));
  m_pfnSuper = old;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  // Fails when the handle is null or this object already has a window; the window's procedure is
  // then left as it was.
  if (!Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  // The previous procedure goes on serving the messages that the object's map does not handle.
  auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  if (old != AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND h = parent ? ::GetDlgItem(parent->m_hWnd, int(id)) : nullptr;
  // FALSE when there is no parent, no such control, or the object is already attached.
  return h && SubclassWindow(h);
}

HWND CWnd::UnsubclassWindow() {
  // The procedure goes back before Detach, which clears the handle this call needs.
  if (m_pfnSuper) {
    ::SetWindowLongPtrA(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  return Detach();
}

// --- creation -------------------------------------------------------------------------------

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void*) {
  // WS_CHILD is added whatever the caller passed; popups and frames have to go through CreateEx.
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
  // The rectangle's edges become position and size: {10, 20, 110, 70} gives x 10, y 20, width 100
  // and height 50. For a child window the menu argument carries its control id, as CreateWindowEx
  // expects.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(uintptr_t(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (!className) {
    registerAfxWnd();
    className = AFX_WND_CLASS;
  }
  // The structure's order puts height before width and y before x.
  CREATESTRUCTA cs{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x,
                   LONG(style), windowName, className, exStyle};
  // PreCreateWindow may change any field, which is why the creation below reads its arguments back
  // from cs and not from the parameters.
  if (!PreCreateWindow(cs)) {
    // An object that deletes itself in PostNcDestroy does so on this path too, so after a FALSE
    // return the caller must not assume that it still exists.
    PostNcDestroy();
    return FALSE;
  }
  hookCreate(this);
  HWND h = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, DWORD(cs.style), cs.x, cs.y,
                             cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  if (!unhookCreate()) {
    // Failed before the window existed: nothing was attached.
    PostNcDestroy();
    return FALSE;
  }
  // A window refused in WM_CREATE is gone with its object's PostNcDestroy.
  return h != nullptr;
}

// These three are empty points for derived classes: changing or refusing the creation, cleaning up
// after the window is gone, and preparing an object just attached to a window.
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CWnd::PostNcDestroy() {}
void CWnd::PreSubclassWindow() {}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Looked up beforehand because this object may be deleted during the call. The test below
  // compares pointers first, so m_hWnd is not read for an object that was permanent.
  CWnd* permanent = FromHandlePermanent(m_hWnd);
  HWND h = m_hWnd;
  BOOL ok = ::DestroyWindow(h);
  // A permanent object may be gone by now (PostNcDestroy); others let go here.
  if (permanent != this && m_hWnd == h) Detach();
  return ok;
}

// --- messages -----------------------------------------------------------------------------------

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, msg, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageA(m_hWnd, msg, wParam, lParam);
}

static void sendToDescendants(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, BOOL deep,
                              BOOL permanentOnly) {
  std::vector<HWND> kids;
  // The children are listed before any is called, since a handler may destroy or reorder them; the
  // IsWindow checks then skip those that have gone.
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) kids.push_back(c);
  for (HWND c : kids) {
    if (!::IsWindow(c)) continue;
    if (permanentOnly) {
      // The object is called directly, without passing through the window's procedure. A child
      // without a permanent object is skipped, but with deep set its own children are still
      // visited.
      if (CWnd* w = CWnd::FromHandlePermanent(c)) AfxCallWndProc(w, c, msg, wParam, lParam);
    } else {
      ::SendMessageA(c, msg, wParam, lParam);
    }
    if (deep && ::IsWindow(c)) sendToDescendants(c, msg, wParam, lParam, deep, permanentOnly);
  }
}

void CWnd::SendMessageToDescendants(UINT msg, WPARAM wParam, LPARAM lParam, BOOL deep,
                                    BOOL permanentOnly) {
  sendToDescendants(m_hWnd, msg, wParam, lParam, deep, permanentOnly);
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    CWnd* w = FromHandlePermanent(h);
    if (w && w->PreTranslateMessage(msg)) return TRUE;
    // Tested after the call, so the stop window gets its turn too. With a null stop the walk goes
    // on to the top of the parent chain.
    if (h == stop) break;
  }
  return FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // FALSE from OnWndMsg means unhandled, and the message then goes to the original procedure or
  // the system default.
  if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
  return result;
}

// The control a parent's message is about, for messages a control may
// want to handle itself.
static HWND controlOf(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DRAWITEM: return lParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_DELETEITEM: return lParam ? reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_COMPAREITEM: return lParam ? reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    // For these messages lParam is the control's handle. A window's own scroll bars send null
    // there, so their messages are not offered to a child.
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM: return reinterpret_cast<HWND>(lParam);
    case WM_PARENTNOTIFY:
      // For the mouse events reported by this message lParam holds coordinates, so it is read as a
      // handle only for creation and destruction.
      if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY) return reinterpret_cast<HWND>(lParam);
      return nullptr;
  }
  return nullptr;
}

// Commands and notifications take their own routes. Other messages that concern a control are
// offered to its object first, and this window's map is searched only if the control declines.
BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 1;
    return TRUE;
  }
  if (msg == WM_NOTIFY) {
    LRESULT r = 0;
    if (!lParam || !OnNotify(wParam, lParam, &r)) return FALSE;
    *result = r;
    return TRUE;
  }
  if (HWND ctrl = controlOf(msg, wParam, lParam)) {
    // The comparison with this keeps a window from being offered its own message as if it were a
    // child.
    if (CWnd* child = FromHandlePermanent(ctrl); child && child != this)
      if (child->OnChildNotify(msg, wParam, lParam, result)) return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(msg);
  if (!e) return FALSE;
  // The entry itself says whether it handled the message; FALSE leads to the default handling even
  // though an entry was found.
  return e->call(this, wParam, lParam, nullptr, result);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A subclassed control keeps its built-in behaviour this way, since its original procedure
  // receives what the object leaves.
  if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, msg, wParam, lParam);
  return ::DefWindowProcA(m_hWnd, msg, wParam, lParam);
}

LRESULT CWnd::CallSuper(UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(msg, wParam, lParam); }

// Repeats the message stored by AfxCallWndProc, so it makes sense only inside a handler, and
// changes a handler made to its own parameters do not reach it.
LRESULT CWnd::Default() { return DefWindowProc(tCurrent.message, tCurrent.wParam, tCurrent.lParam); }

// The result points at the live record, which changes with the next message handled on this
// thread; copy it to keep it. Its time and point fields are zero.
const MSG* CWnd::GetCurrentMessage() { return &tCurrent; }

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // A control handles its own notification when its map has the reflected message.
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_REFLECT_BASE + msg);
  if (!e) return FALSE;
  LRESULT r = 0;
  BOOL handled = e->call(this, wParam, lParam, nullptr, &r);
  if (handled && result) *result = r;
  return handled;
}

namespace {
// Only asks whether a command is enabled.
struct ProbeCmdUI : CCmdUI {
  // Starts as TRUE, so a command without an update handler counts as enabled.
  BOOL enabled = TRUE;
  void Enable(BOOL on) override {
    enabled = on;
    m_bEnableChanged = TRUE;
  }
  // Empty because the probe stands for no visible item: an update handler may set checks and
  // texts, and they are dropped.
  void SetCheck(int) override {}
  void SetRadio(BOOL) override {}
  void SetText(LPCSTR) override {}
};
}  // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  HWND ctrl = reinterpret_cast<HWND>(lParam);
  int code = HIWORD(wParam);
  if (!ctrl) {
    // Menus and accelerators: a command its update handler disables does nothing.
    if (code == 1) code = CN_COMMAND;
    ProbeCmdUI probe;
    probe.m_nID = id;
    // The update handler is asked at the moment of the command, since the state shown in the menu
    // may be out of date and an accelerator can fire without the menu being opened.
    OnCmdMsg(id, int(CN_UPDATE_COMMAND_UI), &probe, nullptr);
    // TRUE reports the command as dealt with, so it does not go on to the default handling.
    if (!probe.enabled) return TRUE;
  } else {
    if (CWnd* child = FromHandlePermanent(ctrl); child && child != this) {
      LRESULT r = 0;
      // The control itself may take its notification through a reflected map entry; the parent's
      // command routing then never sees it.
      if (child->OnChildNotify(WM_COMMAND, wParam, lParam, &r)) return TRUE;
    }
    // A control without an id cannot be matched to a command entry, so its message goes to the
    // default procedure.
    if (id == 0) return FALSE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (CWnd* child = FromHandlePermanent(hdr->hwndFrom); child && child != this)
    if (child->OnChildNotify(WM_NOTIFY, hdr->idFrom, lParam, result)) return TRUE;
  AFX_NOTIFY notify{result, hdr};
  // The notification code goes in the low word and WM_NOTIFY (0x4E) in the high word: a code of -2
  // becomes 0x004EFFFE. This keeps it apart from WM_COMMAND codes, which fit in 16 bits.
  return OnCmdMsg(UINT(hdr->idFrom), int(MAKELONG(hdr->code, WM_NOTIFY)), &notify, nullptr);
}

// --- state ------------------------------------------------------------------------------------------

DWORD CWnd::GetStyle() const { return DWORD(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return DWORD(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)); }

static BOOL modifyStyle(HWND h, int index, DWORD remove, DWORD add, UINT swpFlags) {
  DWORD style = DWORD(::GetWindowLongPtrA(h, index));
  // Bits are removed before others are added, so a bit named in both ends up set: style 5 with
  // remove 4 and add 2 gives 3.
  DWORD now = (style & ~remove) | add;
  // FALSE means that nothing had to change, and the window is then not repositioned or redrawn.
  if (style == now) return FALSE;
  ::SetWindowLongPtrA(h, index, LONG_PTR(LONG(now)));
  if (swpFlags)
    ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  return modifyStyle(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  return modifyStyle(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

int CWnd::SetDlgCtrlID(int id) { return int(::SetWindowLongPtrA(m_hWnd, GWL_ID, id)); }

void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLengthA(m_hWnd);
  // One more than the length, for the terminating null; the string is then cut to the count
  // actually copied.
  std::string buf(size_t(n) + 1, '\0');
  int got = ::GetWindowTextA(m_hWnd, buf.data(), n + 1);
  text = CString(buf.data(), got);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  // A null font sends a null handle, which by the WM_SETFONT convention means the system font.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)));
}

CWnd* CWnd::GetOwner() const {
  // The owner is kept as a handle and turned into an object on each call. Without one, the parent
  // stands in, and SetOwner(nullptr) returns to that.
  if (m_hWndOwner) return FromHandle(m_hWndOwner);
  return GetParent();
}

void CWnd::SetOwner(CWnd* owner) { m_hWndOwner = owner ? owner->m_hWnd : nullptr; }

CWnd* CWnd::GetTopLevelParent() const {
  HWND h = m_hWnd;
  for (HWND p = ::GetParent(h); p; p = ::GetParent(p)) h = p;
  return FromHandle(h);
}

static HWND findDescendant(HWND parent, int id) {
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    // A child is tested first, then everything inside it, then its next sibling; when an id occurs
    // twice, the first in this order is returned.
    if (::GetDlgCtrlID(c) == id) return c;
    if (HWND d = findDescendant(c, id)) return d;
  }
  return nullptr;
}

CWnd* CWnd::GetDescendantWindow(int id, BOOL permanentOnly) const {
  HWND h = findDescendant(m_hWnd, id);
  // Both lookups return null for a null handle, so a missing id needs no test here.
  return permanentOnly ? FromHandlePermanent(h) : FromHandle(h);
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  HWND a = after ? after->m_hWnd : nullptr;
  // The class library's &wndTop, &wndBottom... are handles in disguise.
  return ::SetWindowPos(m_hWnd, a, x, y, cx, cy, flags);
}

// A RECT is laid out as two points, left/top and right/bottom, so the two calls convert one corner
// each.
void CWnd::ClientToScreen(LPRECT r) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(r));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(r) + 1);
}

void CWnd::ScreenToClient(LPRECT r) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(r));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(r) + 1);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT me, over;
  ::GetWindowRect(m_hWnd, &me);
  HWND center = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
  // A child is positioned in its parent's client coordinates, so both rectangles are converted to
  // them first; for other windows screen coordinates serve directly.
  if (center && (GetStyle() & WS_CHILD)) {
    ::GetClientRect(center, &over);
    ::MapWindowPoints(center, ::GetParent(m_hWnd), reinterpret_cast<LPPOINT>(&over), 2);
    ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<LPPOINT>(&me), 2);
  } else if (center) {
    ::GetWindowRect(center, &over);
  } else {
    over = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  int w = me.right - me.left, h = me.bottom - me.top;
  // The middle of the area less half the window: a 200 by 100 window over {0, 0, 800, 600} lands
  // at x 300 and y 250.
  int x = (over.left + over.right - w) / 2, y = (over.top + over.bottom - h) / 2;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) {
  if (!dc) return 0;
  // The wrapper gives up the handle first, so it does not go on referring to a context that has
  // been released.
  HDC h = dc->Detach();
  return ::ReleaseDC(m_hWnd, h);
}
CDC* CWnd::BeginPaint(PAINTSTRUCT* ps) { return CDC::FromHandle(::BeginPaint(m_hWnd, ps)); }
void CWnd::EndPaint(PAINTSTRUCT* ps) { ::EndPaint(m_hWnd, ps); }

// --- default handlers ----------------------------------------------------------------------------------

int CWnd::OnCreate(LPCREATESTRUCT) { return int(Default()); }
// The handlers from here on, OnNcDestroy apart, ignore their parameters and pass on the stored
// message through Default(). An override that calls its base class therefore hands on the original
// values.
BOOL CWnd::OnNcCreate(LPCREATESTRUCT) { return BOOL(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() {
  // Runs first because the default procedure still needs m_hWnd, which Detach clears.
  Default();
  // The window is gone: the object lets go, and may delete itself.
  const HWND hwnd = m_hWnd;
  forgetIfMainWindow(this);
  Detach();
  // Must stay the last step, since the object may be deleted in it. The handle was saved above
  // because the member is already null.
  postNcDestroy(this, hwnd);
}
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnNcPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return BOOL(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnActivateApp(BOOL, DWORD) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return int(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnQueryEndSession() { return BOOL(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
BOOL CWnd::OnQueryNewPalette() { return BOOL(Default()); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
int CWnd::OnCompareItem(int, LPCOMPAREITEMSTRUCT) { return int(Default()); }
void CWnd::OnDeleteItem(int, LPDELETEITEMSTRUCT) { Default(); }
// For the colour messages the default result is itself the brush for the background, so it only
// needs a cast.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
UINT CWnd::OnGetDlgCode() { return UINT(Default()); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnParentNotify(UINT, LPARAM) { Default(); }
int CWnd::OnVKeyToItem(UINT, CListBox*, UINT) { return int(Default()); }
int CWnd::OnCharToItem(UINT, CListBox*, UINT) { return int(Default()); }
void CWnd::OnInitMenuPopup(HMENU, UINT, BOOL) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnDropFiles(HANDLE) { Default(); }
void CWnd::OnSettingChange(UINT, LPCSTR) { Default(); }
