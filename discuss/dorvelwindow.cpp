#include "discuss/dorvelwindow.h"

#include "discuss/dorvelresources.h"
#include "discuss/hitframes.h"
#include "discuss/messagelist.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/base/kernel.h"
#include "platform/mfc/winapp.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "shell/strutil.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"
#include "shell/windowwaits.h"

namespace {

constexpr int kMaxPopupText = 256;
constexpr int kMaxAdminText = 29;
constexpr UINT kStrProduct = 28, kStrConfirmClose = 32716, kStrConfirmCloseTransfers = 32718;

// What every Dorvel window shares: one menu, one accelerator table, and the
// two popups that take turns at the item popup's place.
struct MenuEntry {
  HMENU menu = nullptr;
  HMENU popup = nullptr;
  CString text;
};
HMENU sharedMenu = nullptr;
HACCEL sharedAccelerators = nullptr;
int creations = 0;
MenuEntry menuKinds[2];
int shownKind = 0;
// The MDI frame the Dorvel windows live in.
HWND mdiFrame = nullptr;

CMDIFrameWnd* mdiFrameWnd() { return dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandlePermanent(mdiFrame)); }

BOOL activeChildMaximized() {
  BOOL maximized = FALSE;
  if (CMDIFrameWnd* frame = mdiFrameWnd()) frame->MDIGetActive(&maximized);
  return maximized;
}

void redrawMenuBar() {
  if (mdiFrame && ::IsWindow(mdiFrame)) ::DrawMenuBar(mdiFrame);
}

void loadSharedResources() {
  addDorvelResources();
  if (sharedMenu && ::IsMenu(sharedMenu)) return;
  // A menu that is gone (the user interface was reset) is loaded afresh.
  for (MenuEntry& entry : menuKinds) entry = MenuEntry();
  sharedMenu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(kDorvelMenuId));
  const int pos = CPalvoraViewer::kItemPopupPos + (activeChildMaximized() ? 1 : 0);
  menuKinds[0].menu = sharedMenu;
  menuKinds[0].popup = ::GetSubMenu(sharedMenu, pos);
  char text[kMaxPopupText + 1] = {};
  ::GetMenuStringA(sharedMenu, UINT(pos), text, kMaxPopupText, MF_BYPOSITION);
  menuKinds[0].text = text;
  shownKind = 0;
  if (!sharedAccelerators) sharedAccelerators = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCE(kDorvelMenuId));
}

// The position of a popup in the menu bar, or -1.
int positionOf(HMENU menu, HMENU popup) {
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i)
    if (popup && ::GetSubMenu(menu, i) == popup) return i;
  return -1;
}

// The name the session's Dorvel window is known by: its top section's.
BOOL dorvelName(CClientSession* session, CString& name) {
  CItemRef top;
  session->firstChildPastPostbox(top, nullptr);
  if (!isNode(top.get()) || top->getKind() != kKindSection) return FALSE;
  name = static_cast<CSectionItem*>(top.get())->name;
  return TRUE;
}

}  // namespace

CDorvelView* dorvelViewOf(CClientSession* session) {
  if (!session) return nullptr;
  // The list is the view's child: its window leads to the view.
  for (HWND h = session->dorvelItemWindow(); h && ::IsWindow(h); h = ::GetParent(h))
    if (auto* view = dynamic_cast<CDorvelView*>(CWnd::FromHandlePermanent(h))) return view;
  return nullptr;
}

namespace {
BOOL sessionTransfersLeft(void* session) {
  auto* s = static_cast<CClientSession*>(session);
  return isOpenSession(s) && s->connection() && s->connection()->transferCount() > 0;
}
}  // namespace

// Asks before the session's last window goes (or, forced, before the
// session goes whatever windows it has). An automation client's hold on the
// session is no window: it goes with the session.
BOOL confirmSessionClose(CClientSession* session, CWnd* parent, BOOL forced) {
  if (session->isClosing() || (!forced && session->windowUseCount() >= 2)) return TRUE;
  CString server, user, format, text, caption;
  CClientConnection* connection = session->connection();
  if (connection) server = connection->serverName();
  if (CUser* u = session->currentUser()) user = u->displayName();
  caption.LoadString(kStrProduct);
  HWND owner = parent ? parent->m_hWnd : nullptr;
  // Transfers under way would be dropped: only an explicit Yes lets them go.
  // Should the last of them end while that is asked, the question is the
  // one for the session alone.
  int answer = 0;
  if (sessionTransfersLeft(session)) {
    format.LoadString(kStrConfirmCloseTransfers);
    formatString(text, format, LPCSTR(server), LPCSTR(user));
    answer = askWhileHolds(owner, text, caption, MB_YESNOCANCEL | MB_ICONINFORMATION, sessionTransfersLeft, session);
    if (answer != 0 && answer != IDYES) return FALSE;
  }
  if (answer == 0) {
    // A session that ended meanwhile has closed its windows itself.
    if (!isOpenSession(session)) return FALSE;
    format.LoadString(kStrConfirmClose);
    formatString(text, format, LPCSTR(server), LPCSTR(user));
    if (::MessageBoxA(owner, text, caption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return FALSE;
  }
  // Unsent work in the session's other windows (a compose window's text)
  // is asked about before it is lost.
  return session->isClosing() || session->listenersAgreeToClose();
}

// --- the frame ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPalvoraViewer, CQWMDIChild)

BEGIN_MESSAGE_MAP(CPalvoraViewer, CQWMDIChild)
  ON_WM_MDIACTIVATE()
  ON_WM_CLOSE()
  ON_WM_SETFOCUS()
  ON_COMMAND(kCmdHelpOn, OnHelpOn)
  ON_UPDATE_COMMAND_UI(kCmdHelpOn, OnUpdateHelpOn)
  ON_UPDATE_COMMAND_UI(kCmdExplore, OnUpdateExplore)
  ON_MESSAGE(WM_COMMANDHELP, OnCommandHelp)
  ON_COMMAND(kCmdTrack, OnTrack)
  ON_COMMAND(kCmdSearch, OnSearch)
  ON_UPDATE_COMMAND_UI(kCmdTrack, OnUpdateHitWindow)
  ON_UPDATE_COMMAND_UI(kCmdSearch, OnUpdateHitWindow)
END_MESSAGE_MAP()

CPalvoraViewer::CPalvoraViewer() = default;

CPalvoraViewer::~CPalvoraViewer() {
  // Out of the shared menu first: the bar must not keep a destroyed popup.
  removeAdminMenu();
}

HMENU CPalvoraViewer::sharedMenu() { return ::sharedMenu; }
int CPalvoraViewer::shownMenuKind() { return shownKind; }

void CPalvoraViewer::swapWebMenu(int kind) {
  if (kind == shownKind || kind < 0 || kind > 1 || !::sharedMenu) return;
  MenuEntry& entry = menuKinds[kind];
  if (!entry.menu) {
    entry.menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(kWebMenuId));
    entry.popup = ::GetSubMenu(entry.menu, 0);
    entry.text.LoadString(kStrWeb);
  }
  if (!entry.popup) return;
  // Found by its handle: the maximized child's system menu may stand first.
  int pos = positionOf(::sharedMenu, menuKinds[shownKind].popup);
  if (pos < 0) pos = kItemPopupPos + (activeChildMaximized() ? 1 : 0);
  ::RemoveMenu(::sharedMenu, UINT(pos), MF_BYPOSITION);
  ::InsertMenuA(::sharedMenu, UINT(pos), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(entry.popup), entry.text);
  shownKind = kind;
  redrawMenuBar();
}

CClientSession* CPalvoraViewer::getSession() { return view_ ? view_->session() : nullptr; }

namespace {
DorvelCommandHandler commandHandler = nullptr;
}  // namespace

void setDorvelCommandHandler(DorvelCommandHandler handler) { commandHandler = handler; }

BOOL CPalvoraViewer::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (commandHandler && !handlerInfo && commandHandler(this, getSession(), nID, FALSE)) {
    if (nCode == int(CN_UPDATE_COMMAND_UI)) {
      if (extra) static_cast<CCmdUI*>(extra)->Enable(getSession() != nullptr);
      return TRUE;
    }
    if (nCode == CN_COMMAND) {
      commandHandler(this, getSession(), nID, TRUE);
      return TRUE;
    }
  }
  // The view (its list first) sees every command before the frame.
  if (view_ && view_->m_hWnd && view_->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CQWMDIChild::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

BOOL CPalvoraViewer::PreCreateWindow(CREATESTRUCT& cs) {
  HICON icon = ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(3));
  cs.lpszClass = registerWndClassOnce("qwviewer", CS_OWNDC, ::LoadCursor(nullptr, IDC_ARROW), nullptr, icon);
  return CQWMDIChild::PreCreateWindow(cs);
}

BOOL CPalvoraViewer::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  if (CMDIFrameWnd* frame = GetMDIFrame()) mdiFrame = frame->m_hWnd;
  ++creations;
  loadSharedResources();
  m_hMenuShared = ::sharedMenu;
  m_hAccelTable = sharedAccelerators;
  if (!view_) return FALSE;
  LPCSTR cls = registerWndClassOnce("viewer", CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                    reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1)), nullptr);
  return view_->Create(cls, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), this,
                       AFX_IDW_PANE_FIRST);
}

void CPalvoraViewer::PostNcDestroy() {
  if (view_) {
    CDorvelView* view = view_;
    view_ = nullptr;
    view->destroy();
  }
  CQWMDIChild::PostNcDestroy();
}

void CPalvoraViewer::removeAdminMenu() {
  if (!adminMenu_) return;
  if (!::sharedMenu || !::IsMenu(::sharedMenu)) {
    ::DestroyMenu(adminMenu_);
    adminMenu_ = nullptr;
    return;
  }
  int pos = positionOf(::sharedMenu, adminMenu_);
  if (pos < 0) {
    CString admin;
    admin.LoadString(kStrAdmin);
    for (int i = ::GetMenuItemCount(::sharedMenu) - 1; i >= 0; --i) {
      char text[kMaxAdminText + 1] = {};
      ::GetMenuStringA(::sharedMenu, UINT(i), text, kMaxAdminText, MF_BYPOSITION);
      if (admin == text) pos = i;
    }
  }
  if (pos >= 0) ::RemoveMenu(::sharedMenu, UINT(pos), MF_BYPOSITION);
  ::DestroyMenu(adminMenu_);
  adminMenu_ = nullptr;
}

void CPalvoraViewer::insertAdminMenu() {
  CClientSession* session = getSession();
  CClientConnection* connection = session ? session->connection() : nullptr;
  CUser* user = connection ? connection->currentUser() : nullptr;
  // The administrator flag of the user's record.
  if (!user || !user->option08 || !::sharedMenu) return;
  HMENU popup = ::CreatePopupMenu();
  CString text;
  text.LoadString(kStrManageUsers);
  ::AppendMenuA(popup, MF_STRING, kCmdManageUsers, text);
  text.LoadString(kStrManageGroups);
  ::AppendMenuA(popup, MF_STRING, kCmdManageGroups, text);
  text.LoadString(kStrManageServers);
  ::AppendMenuA(popup, MF_STRING, kCmdManageServers, text);
  text.LoadString(kStrAdmin);
  const int pos = kAdminPopupPos + (activeChildMaximized() ? 1 : 0);
  ::InsertMenuA(::sharedMenu, UINT(pos), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
  adminMenu_ = popup;
}

void CPalvoraViewer::OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated) {
  CQWMDIChild::OnMDIActivate(activate, activated, deactivated);
  if (!activate && adminMenu_) removeAdminMenu();
  if (activate && !adminMenu_) insertAdminMenu();
  redrawMenuBar();
}

void CPalvoraViewer::OnClose() {
  CClientSession* session = getSession();
  if (session && !confirmSessionClose(session, this, FALSE)) return;
  // Closed meanwhile, under the question.
  if (!m_hWnd) return;
  // Only the session's last window ends it: a Track or Search window that
  // still holds the session keeps it open, an automation client does not.
  // The session's waits end with it.
  if (session && !session->isClosing() && session->windowUseCount() < 2) session->notifyListenersClosing(0);
  // The waits of its own lists end now, with their requests, and the window
  // goes. Code up the stack that waited finds it gone; its objects, and its
  // use of the session, stay until that code has returned.
  endWindow(m_hWnd);
  DestroyWindow();
}

void CPalvoraViewer::OnSetFocus(CWnd*) {
  if (view_ && view_->list() && view_->list()->m_hWnd) view_->list()->SetFocus();
}

void CPalvoraViewer::OnHelpOn() {
  if (CWinApp* app = AfxGetApp()) app->WinHelp(kStrHelpExplore, HELP_CONTEXT);
}

void CPalvoraViewer::OnUpdateHelpOn(CCmdUI* ui) {
  CString text;
  text.LoadString(kStrHelpExplore);
  ui->SetText(text);
}

void CPalvoraViewer::OnUpdateExplore(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetRadio(TRUE);
}

void CPalvoraViewer::OnTrack() {
  if (CClientSession* session = getSession()) openTrackWindow(session);
}

void CPalvoraViewer::OnUpdateHitWindow(CCmdUI* ui) {
  ui->Enable(getSession() != nullptr);
  ui->SetRadio(FALSE);
}

void CPalvoraViewer::OnSearch() {
  if (CClientSession* session = getSession()) openSearchWindow(session);
}

LRESULT CPalvoraViewer::OnCommandHelp(WPARAM, LPARAM) {
  OnHelpOn();
  return TRUE;
}

// --- the view ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDorvelView, CTileWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
END_MESSAGE_MAP()

int CDorvelView::OnCreate(LPCREATESTRUCT cs) {
  CMessageList* messages = list();
  if (!messages || !messages->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this,
                                     CMessageList::kChildId))
    return -1;
  if (session()) session()->setDorvelItemWindow(messages->m_hWnd);
  return CTileWnd::OnCreate(cs);
}

void CDorvelView::placeMainChild(int width, int height, int listTop) {
  CParticipantWnd::relayout(width, height, listTop);
  if (width != lastWidth_) {
    if (list() && list()->m_hWnd) list()->Invalidate();
    lastWidth_ = width;
  }
}

void CDorvelView::sectionsChanged() {
  // A renamed Dorvel shows its new name in the caption and the Window menu.
  auto* frame = dynamic_cast<CPalvoraViewer*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
  CString name;
  if (frame && session() && !isClosing() && dorvelName(session(), name) && name != frame->baseTitle())
    frame->setBaseTitle(name);
}

void CDorvelView::OnPaint() {
  CPaintDC dc(this);
  paintBand(&dc);
  if (isClosing()) return;
  const RECT& painted = dc.m_ps.rcPaint;
  if (painted.bottom > 67 && painted.top < listTop()) {
    CPen* pen = currentUiResources ? currentUiResources->darkGrayPen() : nullptr;
    CPen* old = pen && pen->GetSafeHandle() ? dc.SelectObject(pen) : nullptr;
    dc.MoveTo(painted.left, listTop() - 1);
    dc.LineTo(painted.right, listTop() - 1);
    if (painted.top <= kBandBottom) {
      dc.MoveTo(painted.left, kBandBottom);
      dc.LineTo(painted.right, kBandBottom);
    }
    if (old) dc.SelectObject(old);
  }
}

// --- opening -----------------------------------------------------------------------------------

CPalvoraViewer* openViewerWindow(CClientConnection* connection) {
  CClientSession* session = connection ? connection->clientSession() : nullptr;
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!session || !main || !main->m_hWndMDIClient) return nullptr;
  mdiFrame = main->m_hWnd;
  const BOOL hadChild = ::GetWindow(main->m_hWndMDIClient, GW_CHILD) != nullptr;
  auto* frame = new CPalvoraViewer;
  frame->view_ = new CDorvelView;
  frame->view_->attachSession(session);
  // The shared menu and table, so that loading the frame makes no copies.
  loadSharedResources();
  frame->m_hMenuShared = ::sharedMenu;
  frame->m_hAccelTable = sharedAccelerators;
  // A failed load has already deleted the frame and its view.
  if (!frame->LoadFrame(kDorvelMenuId, WS_OVERLAPPEDWINDOW, main)) return nullptr;
  // The window is known by its Dorvel's name, which the band has loaded
  // while the frame was made: set now, before the frame's first caption
  // update, so the caption and the Window menu carry it.
  CString name;
  if (dorvelName(session, name)) frame->setBaseTitle(name);
  if (hadChild)
    showMdiChild(frame->m_hWnd, main->m_hWndMDIClient);
  else
    frame->ActivateFrame(SW_SHOWMAXIMIZED);
  return frame;
}
