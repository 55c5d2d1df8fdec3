/*
 * Runs the Track and Search windows, MDI children that show a list of hits above a context pane,
 * with a bar on top. The open functions bring up a session's existing frame or make one and enter
 * it in a map by session; loading the frame runs OnCreateClient, which builds the parts through
 * createBar, createContextPane and createHitList of the derived class. Commands then pass through
 * OnCmdMsg to the list or the context side before the frame itself. On closing, the waits are
 * ended before the window is destroyed, and PostNcDestroy deletes the parts and releases the
 * session.
 */
#include "discuss/hitframes.h"

#include <map>

#include "discuss/dorvelresources.h"
#include "discuss/dorvelwindow.h"
#include "discuss/hitresources.h"
#include "platform/mfc/winapp.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "shell/headerwnd.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"
#include "shell/windowwaits.h"

namespace {

// The frames of each session, cleared when a frame goes.
std::map<CClientSession*, CTrackFrame*> trackFrames;
std::map<CClientSession*, CSearchFrame*> searchFrames;

constexpr UINT kTrackBarCtrlId = 100, kSearchPaneCtrlId = 0xE800;

// Commands that always go to the context pane side.
BOOL toContextSide(UINT id) {
  // These ids go to the context side even when the focus is in the hit list.
  switch (id) {
    case 305: case 6026: case 32848: case 57607: case 57637: case 61216: case 61218: case 61226: case 61234:
    case 61240: case 61242: case 61244: case 61266:
      return TRUE;
    default: return FALSE;
  }
}

// Without an MDI main frame the answer stays FALSE.
BOOL activeChildMaximized() {
  BOOL maximized = FALSE;
  if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd())) main->MDIGetActive(&maximized);
  return maximized;
}

// Shows a new frame: maximized when the active child is, else normally.
BOOL showNewFrame(CHitsFrame* frame, UINT resourceId) {
  // Takes over the frame: on either FALSE return it has been deleted, and the caller must not
  // touch it again.
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!main || !main->m_hWndMDIClient) {
    delete frame;
    return FALSE;
  }
  // Read before the frame is loaded, because the new child may then be the active one and the
  // answer would be about itself.
  const BOOL maximized = activeChildMaximized();
  addDorvelResources();
  addHitResources();
  // The menu and the keys come from the Dorvel menu's id and not from resourceId, so both kinds of
  // frame share them. A menu of its own is loaded when the viewer has none to share.
  frame->m_hMenuShared = CPalvoraViewer::sharedMenu();
  if (!frame->m_hMenuShared)
    frame->m_hMenuShared = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(kDorvelMenuId));
  frame->m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCE(kDorvelMenuId));
  // A failed load has already deleted the frame.
  if (!frame->LoadFrame(resourceId, WS_OVERLAPPEDWINDOW, main)) return FALSE;
  if (maximized) {
    frame->ActivateFrame(SW_SHOWMAXIMIZED);
  } else {
    showMdiChild(frame->m_hWnd, main->m_hWndMDIClient);
    main->MDIActivate(frame);
  }
  return TRUE;
}

}  // namespace

// The frame's keys (Ctrl+T, F3, ...) come before the bar's dialog keys.
BOOL translateFrameKeys(CWnd* bar, MSG* msg) {
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  // The MDI frame translates them for its active child.
  CWnd* main = AfxGetMainWnd();
  // TRUE means the key was used, and the bar must then not handle it too.
  return main && main->m_hWnd && main->PreTranslateMessage(msg);
}

namespace {

void bringUp(CHitsFrame* frame) {
  if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd())) main->MDIActivate(frame);
  // A minimized frame is restored; SW_SHOW leaves a maximized or normal one at its size.
  frame->ShowWindow(frame->IsIconic() ? SW_RESTORE : SW_SHOW);
}

}  // namespace

// --- the item pane -------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CHitItemPane, CWnd)

BOOL CHitItemPane::PreCreateWindow(CREATESTRUCT& cs) {
  // A window class takes a system colour as its brush in the form of the colour's number plus one.
  cs.lpszClass = registerWndClassOnce("hititems", CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                      reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNFACE + 1)), nullptr);
  // Keeps the pane's background from being painted over the context pane inside it.
  cs.style |= WS_CLIPCHILDREN;
  return TRUE;
}

// --- the frame -----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CHitsFrame, CQWMDIChild)

BEGIN_MESSAGE_MAP(CHitsFrame, CQWMDIChild)
  ON_WM_CLOSE()
  ON_WM_SETCURSOR()
  ON_COMMAND(kCmdExplore, OnExplore)
  ON_UPDATE_COMMAND_UI(kCmdExplore, OnUpdateEnabled)
END_MESSAGE_MAP()

CHitsFrame::CHitsFrame(CClientSession* session) : session_(session) {
  // The reference taken here is given back at the end of PostNcDestroy, so the session outlives
  // the frame's windows.
  if (session_) {
    session_->addRef();
    listener_ = std::make_unique<CloseListener>(session_, this);
  }
}

CHitsFrame::~CHitsFrame() = default;

// Builds from the outside in: bar, splitter, the two panes, then the context pane and the hit list
// inside them. A FALSE at any step makes the creation of the frame fail.
BOOL CHitsFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (!createBar()) return FALSE;
  if (!splitter_.CreateStatic(this, 2, 1, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
  if (!splitter_.CreateView(0, 0, RUNTIME_CLASS(CHeaderWnd), CSize(200, 180), context)) return FALSE;
  if (!splitter_.CreateView(1, 0, RUNTIME_CLASS(CHitItemPane), CSize(200, 140), context)) return FALSE;
  itemPane_ = dynamic_cast<CHitItemPane*>(splitter_.GetPane(1, 0));
  // Must be set before createHitList runs, since the Track window's version hides the header's
  // strip through it.
  header_ = dynamic_cast<CHeaderWnd*>(splitter_.GetPane(0, 0));
  if (!itemPane_ || !header_) return FALSE;
  context_ = createContextPane();
  context_->setFrame(this);
  context_->setSession(session_);
  // The item pane is told of its main child before that child's window exists; the child is
  // created with an empty rectangle.
  itemPane_->setMainChild(context_);
  if (!context_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), itemPane_, kContextPaneId))
    return FALSE;
  hitList_ = createHitList();
  hitList_->setFrame(this);
  hitList_->setSession(session_);
  header_->setCaptions(kStrHitCaptions);
  // Each row gets a preferred and a least height: 180 and 20 for the list, 140 and 20 for the
  // context pane. They take effect with RecalcLayout below.
  splitter_.SetRowInfo(0, 180, 20);
  splitter_.SetRowInfo(1, 140, 20);
  if (!header_->createChild(hitList_)) return FALSE;
  splitter_.RecalcLayout();
  return TRUE;
}

void CHitsFrame::PostNcDestroy() {
  // The windows are gone: their objects go with the frame.
  delete header_;  // and the hit list it hosts
  header_ = nullptr;
  hitList_ = nullptr;
  delete context_;
  context_ = nullptr;
  delete itemPane_;
  itemPane_ = nullptr;
  // The session is kept in a local because the base call may delete the frame, after which no
  // member can be read. The listener goes before the release, while the session it is attached to
  // is surely still there.
  CClientSession* session = session_;
  session_ = nullptr;
  listener_.reset();
  CQWMDIChild::PostNcDestroy();
  if (session) session->release();
}

void CHitsFrame::onItemChanged(CItem* item, UINT flags) {
  // Either part can be null while the frame is being built or after its windows have gone.
  if (hitList_) hitList_->onItemChanged(item, flags);
  if (context_) context_->onItemChanged(item, flags);
}

// Picks one side for a command, and the frame gets it if that side does not handle it. Clearing
// jewels and the new-only switch go to the list wherever the focus is, the ids of toContextSide go
// to the context side, and the rest follow the focus. For example, 32819 goes to the context side
// when the item pane's state is not 0, and otherwise only if the context pane has the focus.
BOOL CHitsFrame::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // While either window is missing there is no side to choose, so the frame handles the command
  // alone.
  if (!hitList_ || !context_ || !hitList_->m_hWnd || !context_->m_hWnd)
    return CQWMDIChild::OnCmdMsg(nID, nCode, extra, handlerInfo);
  BOOL contextSide;
  if (nID == CHits::kCmdClearJewels || nID == CMessageList::kCmdNewOnly)
    contextSide = FALSE;
  else if (toContextSide(nID))
    contextSide = TRUE;
  else if ((nID == 32819 || nID == 32839) && itemPane_ && itemPane_->getPaneState() != 0)
    contextSide = TRUE;
  else
    contextSide = ::GetFocus() == context_->m_hWnd;
  CCmdTarget* target = hitList_;
  // A pane shown in the item pane stands in for the context pane and gets the command first.
  if (contextSide) target = itemPane_ && itemPane_->isPaneShown() ? static_cast<CCmdTarget*>(itemPane_) : context_;
  if (target->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CQWMDIChild::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

void CHitsFrame::OnClose() {
  // The question can be refused, and the frame then stays as it was.
  if (session_ && !confirmSessionClose(session_, this, FALSE)) return;
  // Closed meanwhile, under the question.
  if (!m_hWnd) return;
  // With a use count below 2 no other window uses the session, so its listeners hear of the
  // closing. At a count of 2 another window still needs it and nothing is announced.
  if (session_ && !session_->isClosing() && session_->windowUseCount() < 2) session_->notifyListenersClosing(0);
  // What its lists wait for (a hit's place, rows) is no longer wanted: those
  // waits end and their requests are cancelled now, and the frame goes. Code
  // up the stack that waited finds it gone; its objects stay until that
  // code has returned.
  endWindow(m_hWnd);
  DestroyWindow();
}

BOOL CHitsFrame::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (session_ && session_->busyDepth() > 0) {
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // TRUE ends the handling here, or the default would put the ordinary cursor back while the
    // session is busy.
    return TRUE;
  }
  return CQWMDIChild::OnSetCursor(wnd, hitTest, message);
}

void CHitsFrame::OnExplore() {
  if (!session_) return;
  // A session without a Dorvel list first gets a viewer window, so that showDorvelWindow has
  // something to show.
  if (!dorvelListOf(session_)) openViewerWindow(session_->connection());
  showDorvelWindow(session_);
}

// --- the Track bar -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTrackBar, CDialogBar)
  ON_MESSAGE(CTrackBar::kMsgSetup, OnSetup)
  ON_CBN_SELCHANGE(kIdTrackShow, OnFilterChanged)
  ON_COMMAND(kIdGroupSection, OnFilterChanged)
  ON_COMMAND(kIdGroupDate, OnFilterChanged)
END_MESSAGE_MAP()

BOOL CTrackBar::PreTranslateMessage(MSG* msg) {
  return translateFrameKeys(this, msg) || CDialogBar::PreTranslateMessage(msg);
}

void CTrackBar::DoDataExchange(CDataExchange* dx) {
  // group is the index of the checked button within the radio group that starts at
  // kIdGroupSection, where 0 is that button. show is the index of the selected line in the box,
  // and -1 in either means none.
  DDX_Radio(dx, kIdGroupSection, group);
  DDX_CBIndex(dx, kIdTrackShow, show);
}

// Arrives as a posted message from createBar, so it runs after the bar has been created.
// UpdateData(FALSE) copies group and show into the controls.
LRESULT CTrackBar::OnSetup(WPARAM, LPARAM) {
  UpdateData(FALSE);
  if (currentUiResources)
    if (CFont* font = currentUiResources->dialogFont())
      for (UINT id : {kIdTrackDrop, kIdGoTo, kIdShowLabel, kIdGroupLabel})
        if (CWnd* c = GetDlgItem(int(id))) c->SetFont(font, FALSE);
  return 0;
}

void CTrackBar::OnFilterChanged() {
  CTrackFrame* frame = nullptr;
  // The bar may not be a direct child of the frame, so the parents are climbed until a CTrackFrame
  // is found.
  for (CWnd* w = GetParent(); w && !frame; w = w->GetParent()) frame = dynamic_cast<CTrackFrame*>(w);
  // Posted, not called, so the list applies the bar's settings after this notification has
  // returned.
  if (frame && frame->inBox() && frame->inBox()->m_hWnd) frame->inBox()->PostMessage(CInBox::kMsgApplyBar, 0, 0);
}

// --- the Track window ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTrackFrame, CHitsFrame)

BEGIN_MESSAGE_MAP(CTrackFrame, CHitsFrame)
  ON_COMMAND(kCmdSearch, OnSearch)
  ON_UPDATE_COMMAND_UI(kCmdSearch, OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(kCmdTrack, OnUpdateTrack)
  ON_UPDATE_COMMAND_UI(kCmdHelpOn, OnUpdateHelp)
  ON_COMMAND(kCmdHelpOn, OnHelp)
END_MESSAGE_MAP()

CTrackFrame::CTrackFrame(CClientSession* session) : CHitsFrame(session) {}

CTrackFrame::~CTrackFrame() {
  // Searched by frame and not by session: if a newer frame has taken the session's entry while
  // this object lingered, there is no match and the newer entry stays.
  for (auto it = trackFrames.begin(); it != trackFrames.end(); ++it)
    if (it->second == this) {
      trackFrames.erase(it);
      break;
    }
}

CHits* CTrackFrame::createHitList() {
  // The Track window's list has no column captions.
  header_->setStripVisible(FALSE);
  return new CInBox;
}

CHitContext* CTrackFrame::createContextPane() { return new CHitContext; }

BOOL CTrackFrame::createBar() {
  if (!bar_.Create(this, kTrackBarId, WS_CHILD | WS_VISIBLE | CBRS_TOP, kTrackBarCtrlId)) return FALSE;
  bar_.PostMessage(CTrackBar::kMsgSetup, 0, 0);
  return TRUE;
}

void CTrackFrame::OnSearch() {
  if (session_) openSearchWindow(session_);
}

void CTrackFrame::OnUpdateTrack(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetRadio(TRUE);
  // This runs each time the command's state is refreshed, so the activity level is set to -1 again
  // and again while the window gets these updates.
  if (session_)
    if (CTrackList* list = CTrackList::find(session_)) list->setActivityLevel(-1);
}

void CTrackFrame::OnUpdateHelp(CCmdUI* ui) {
  CString text;
  text.LoadString(kStrHelpTrack);
  ui->SetText(text);
}

void CTrackFrame::OnHelp() {
  // The same number serves as the id of the menu text in OnUpdateHelp and as the help context
  // here, so the two must stay in step.
  if (CWinApp* app = AfxGetApp()) app->WinHelp(kStrHelpTrack, HELP_CONTEXT);
}

// --- the Search window ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CSearchFrame, CHitsFrame)

BEGIN_MESSAGE_MAP(CSearchFrame, CHitsFrame)
  ON_WM_SETFOCUS()
  ON_COMMAND(kCmdTrack, OnTrack)
  ON_UPDATE_COMMAND_UI(kCmdTrack, OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(kCmdSearch, OnUpdateSearch)
  ON_UPDATE_COMMAND_UI(kCmdHelpOn, OnUpdateHelp)
  ON_COMMAND(kCmdHelpOn, OnHelp)
  ON_COMMAND(kIdSearchText, OnNothing)
END_MESSAGE_MAP()

CSearchFrame::CSearchFrame(CClientSession* session) : CHitsFrame(session), pane_(this, session) {}

CSearchFrame::~CSearchFrame() {
  // As for the Track frame, an entry that already belongs to a newer frame is left alone.
  for (auto it = searchFrames.begin(); it != searchFrames.end(); ++it)
    if (it->second == this) {
      searchFrames.erase(it);
      break;
    }
}

CHits* CSearchFrame::createHitList() { return new CSearchHits; }

CHitContext* CSearchFrame::createContextPane() { return new CSearchContext; }

BOOL CSearchFrame::createBar() {
  if (!pane_.Create(this, kSearchPaneId, WS_CHILD | WS_VISIBLE | CBRS_TOP, kSearchPaneCtrlId)) return FALSE;
  // Called at once, where the Track bar posts its setup, so the pane is ready before the splitter
  // and the lists are made.
  pane_.setup();
  return TRUE;
}

BOOL CSearchFrame::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // Naming CCmdTarget looks a command up in the pane's own message map and passes by any override
  // of OnCmdMsg. What the pane does not handle takes the usual way between list and context pane.
  if (pane_.m_hWnd && pane_.CCmdTarget::OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CHitsFrame::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

void CSearchFrame::onSearchStarted() {
  if (CSearchHits* hits = searchHits()) hits->onSearchStarted();
}

BOOL CSearchFrame::addHits(CFlat& reply) {
  CSearchHits* hits = searchHits();
  // Without a hit list the reply is dropped unread and the caller gets TRUE.
  return hits ? hits->addReply(reply) : TRUE;
}

void CSearchFrame::setSearchJob(CSearchJob* job) {
  if (CSearchHits* hits = searchHits()) hits->setSearchJob(job);
}

void CSearchFrame::stopSearch() {
  if (CSearchHits* hits = searchHits()) hits->stopSearch();
}

BOOL CSearchFrame::isSearching() const {
  CSearchHits* hits = searchHits();
  return hits && hits->isSearching();
}

void CSearchFrame::searchStarting(CSearchJob* job) {
  // The list must know its job before it is told of the start.
  setSearchJob(job);
  onSearchStarted();
}

void CSearchFrame::searchEnded(CSearchJob* job) {
  CSearchHits* hits = searchHits();
  // Only the end of the current job counts. If job B has replaced job A, a late end of A finds B
  // in the list and changes nothing.
  if (hits && hits->searchJob() == job) {
    hits->setSearchJob(nullptr);
    pane_.restoreStart();
    if (hits->m_hWnd) hits->Invalidate(TRUE);
  }
}

void CSearchFrame::OnSetFocus(CWnd*) {
  // The frame passes the focus on to the search text, so the user can type as soon as the window
  // is activated.
  if (pane_.m_hWnd)
    if (CWnd* box = pane_.GetDlgItem(int(kIdSearchText))) box->SetFocus();
}

void CSearchFrame::OnTrack() {
  if (session_) openTrackWindow(session_);
}

void CSearchFrame::OnUpdateSearch(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetRadio(TRUE);
  if (session_)
    if (CTrackList* list = CTrackList::find(session_)) list->setActivityLevel(-1);
}

void CSearchFrame::OnUpdateHelp(CCmdUI* ui) {
  CString text;
  text.LoadString(kStrHelpSearch);
  ui->SetText(text);
}

void CSearchFrame::OnHelp() {
  if (CWinApp* app = AfxGetApp()) app->WinHelp(kStrHelpSearch, HELP_CONTEXT);
}

// --- opening -------------------------------------------------------------------------------------

// A frame whose window went is no longer the session's, though its object
// may stay until a handler under it returns.
CTrackFrame* findTrackWindow(CClientSession* session) {
  // The entry can outlive the window, so a frame without a window handle counts as none, and the
  // open functions then make a new one.
  auto it = trackFrames.find(session);
  return it == trackFrames.end() || !it->second->m_hWnd ? nullptr : it->second;
}

CSearchFrame* findSearchWindow(CClientSession* session) {
  auto it = searchFrames.find(session);
  return it == searchFrames.end() || !it->second->m_hWnd ? nullptr : it->second;
}

CTrackFrame* openTrackWindow(CClientSession* session) {
  if (!session || session->isClosing()) return nullptr;
  if (CTrackFrame* frame = findTrackWindow(session)) {
    bringUp(frame);
    return frame;
  }
  auto* frame = new CTrackFrame(session);
  // Replaces the entry of an old frame whose window has gone. If showing fails there is nothing to
  // undo here, because the frame was deleted and its destructor took the entry out.
  trackFrames[session] = frame;
  if (!showNewFrame(frame, kTrackFrameId)) return nullptr;
  return frame;
}

CSearchFrame* openSearchWindow(CClientSession* session) {
  if (!session || session->isClosing()) return nullptr;
  // A session has at most one Search window that can be found, so a second request brings up the
  // first one.
  if (CSearchFrame* frame = findSearchWindow(session)) {
    bringUp(frame);
    return frame;
  }
  auto* frame = new CSearchFrame(session);
  searchFrames[session] = frame;
  if (!showNewFrame(frame, kSearchFrameId)) return nullptr;
  return frame;
}

CSearchTarget* searchTargetOf(CClientSession* session) {
  // An open Search window is returned as it is, without being brought to the front. Otherwise one
  // is opened, and the result is null if the session is null or closing or the frame cannot be
  // made.
  CSearchFrame* frame = findSearchWindow(session);
  return frame ? frame : openSearchWindow(session);
}
