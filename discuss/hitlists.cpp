/*
 * Runs the hit lists of the Track and Search windows, the context pane below them, and a
 * windowless helper that resolves references. A row is a link; a click asks showReferenced for its
 * target, and the answer comes back through showInContext, which fills the context pane or, with
 * no pane or frame, turns to the dorvel window. Track rows belong to the session's CTrackList,
 * which the list attaches to through a posted message. Search rows are built from server replies
 * and owned by the list through root_ and tail_. Pointers to running jobs are cleared before the
 * job is detached or cancelled, and row sources are detached before rows are freed.
 */
#include "discuss/hitlists.h"

#include "discuss/composeresources.h"
#include "discuss/hitframes.h"
#include "discuss/hitresources.h"
#include "discuss/listsource.h"
#include "discuss/participantwnd.h"
#include "discuss/tilewnd.h"
#include "platform/mfc/winapp.h"
#include "discuss/searchpane.h"
#include "items/iteminfodlg.h"
#include "items/markentry.h"
#include "items/rowpaint.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/itemrecord.h"
#include "protocol/search.h"
#include "shell/headerwnd.h"
#include "shell/messagebox.h"
#include "shell/webmarks.h"

namespace {

// A link field may hold a code such as linkCode(kLinkNone) instead of a pointer, so links pass
// through here before being followed.
CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

// A tree the list keeps itself (the Track list's links, the hits): nothing
// is loaded from the server, and the rows stop below the list's root.
class CLocalTreeSource : public CListSource {
 public:
  // With flat set, rows have no parent and depth 0, as the search hits need; without it, Track
  // entries nest under their headings.
  CLocalTreeSource(CClientSession* session, CMessageList* list, BOOL flat)
      : CListSource(session, FALSE), list_(list), flat_(flat) {}

  void getNextSibling(CItemRef& out, CItem* node) override { COutlineSource::getNextSibling(out, node); }
  void getPrevSibling(CItemRef& out, CItem* node) override { COutlineSource::getPrevSibling(out, node); }
  void getFirstChild(CItemRef& out, CItem* node) override {
    if (!node || !flat_) {
      COutlineSource::getFirstChild(out, node);
      return;
    }
    out = CItemRef::fromStore(pool_, nodeOrNull(node->getFirstChild()));
  }
  // A row directly under the list's root reports no parent, which keeps the root record itself out
  // of the rows. The result is released first, so the early returns leave it empty.
  void getParent(CItemRef& out, CItem* node) override {
    out.release();
    if (!node || flat_) return;
    CItem* parent = nodeOrNull(node->getParent());
    if (!parent || parent == list_->rootRecord()) return;
    out = CItemRef::fromStore(pool_, parent);
  }
  CItem* loadSiblings(CItem*) override { return nullptr; }
  CItem* loadChildren(CItem*) override { return nullptr; }
  // Counts the ancestors below the root: a child of the root gives 0, its own child gives 1. The
  // limit of 64 ends the walk even if the links never reach the root.
  int depth(CItem* node) override {
    int d = 0;
    CItem* root = list_->rootRecord();
    for (CItem* n = node ? nodeOrNull(node->getParent()) : nullptr; n && n != root && d < 64;
         n = nodeOrNull(n->getParent()))
      ++d;
    return flat_ ? 0 : d;
  }
  // The tree is complete in memory, so no step through it has to wait for a load.
  BOOL mayDescend(CItem*) override { return TRUE; }
  BOOL mayAdvance(CItem*) override { return TRUE; }

 private:
  CMessageList* list_;
  BOOL flat_;
};

// The context pane's source: while single-root, the thread root stands
// alone at the top level.
class CContextSource : public CListSource {
 public:
  CContextSource(CClientSession* session, CHitContext* pane) : CListSource(session, TRUE), pane_(pane) {}
  // The thread root may have real siblings in its postbox. In single-root mode they are hidden by
  // ending the walk here, and in getPrevSibling for the other direction.
  void getNextSibling(CItemRef& out, CItem* node) override {
    if (pane_->singleRoot() && node && node == firstTopLevel()) {
      out.release();
      return;
    }
    CListSource::getNextSibling(out, node);
  }
  void getPrevSibling(CItemRef& out, CItem* node) override {
    if (pane_->singleRoot() && node && node == firstTopLevel()) {
      out.release();
      return;
    }
    CListSource::getPrevSibling(out, node);
  }
  // In single-root mode the step past the thread root is settled by getNextSibling above, so the
  // base class is not asked whether its siblings are ready.
  BOOL mayAdvance(CItem* node) override {
    if (pane_->singleRoot() && node && node == firstTopLevel()) return TRUE;
    return CListSource::mayAdvance(node);
  }

 private:
  CHitContext* pane_;
};

}  // namespace

// Climbs from the list through its parents to the MDI child that holds it, and does nothing if
// there is none. A minimized frame needs SW_RESTORE, as SW_SHOW would leave it an icon.
void showDorvelWindow(CClientSession* session) {
  CMessageList* list = dorvelListOf(session);
  CMDIChildWnd* frame = nullptr;
  for (CWnd* w = list; w && !frame; w = w->GetParent()) frame = dynamic_cast<CMDIChildWnd*>(w);
  if (!frame) return;
  if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd())) main->MDIActivate(frame);
  frame->ShowWindow(frame->IsIconic() ? SW_RESTORE : SW_SHOW);
}

// The session keeps a bare window handle, which may outlive its window. IsWindow and the permanent
// handle map filter out a stale one, and the cast turns down a window of another class, so callers
// must expect null.
CMessageList* dorvelListOf(CClientSession* session) {
  HWND list = session ? session->dorvelItemWindow() : nullptr;
  return list && ::IsWindow(list) ? dynamic_cast<CMessageList*>(CWnd::FromHandlePermanent(list)) : nullptr;
}

namespace {

void setIdlePrompt() {
  if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

}  // namespace

// --- the hit row -------------------------------------------------------------------------------

CHitItem::CHitItem(CItem* found, DWORD parentId) : CItemLink(found), hitParentId(parentId) {
  // The row owns a reference to the item it found, given back in the destructor. The item
  // therefore stays readable even after it has left the loaded tree.
  CItem::addRef(found);
}

CHitItem::~CHitItem() {
  CItem* found = target_;
  // Cleared before the release, so that nothing run by the release or the base destructor can
  // follow a pointer to a freed item.
  target_ = nullptr;
  CItem::release(found);
}

COutlineLine* CHitItem::paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line) {
  return paintHitRow(this, target_, view, x, y, flags, line);
}

// A file is named through its parent: file 70 found in item 55 gives target 55, kind kKindFile,
// extra 70. Another item gives its own id and kind with extra 0. A row without a target gives
// zeros, and referencedItem takes id 0 as no reference.
void CHitItem::getReference(DWORD& targetId, BYTE& targetKind, DWORD& extra) const {
  if (!target_) {
    targetId = 0;
    targetKind = 0;
    extra = 0;
  } else if (target_->getKind() == kKindFile) {
    targetId = hitParentId;
    targetKind = kKindFile;
    extra = target_->getId();
  } else {
    targetId = target_->getId();
    targetKind = target_->getKind();
    extra = 0;
  }
}

// --- CHits -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHits, CMessageList)
  ON_WM_DESTROY()
  ON_WM_LBUTTONDOWN()
  ON_COMMAND(CHits::kCmdGoTo, OnGoTo)
  ON_COMMAND(61282, OnNothing)
  ON_COMMAND(61284, OnNothing)
  ON_COMMAND(61286, OnNothing)
  ON_UPDATE_COMMAND_UI(61216, OnDisable)
  ON_UPDATE_COMMAND_UI(61226, OnDisable)
  ON_UPDATE_COMMAND_UI(61230, OnDisable)
  ON_UPDATE_COMMAND_UI(61234, OnDisable)
  ON_UPDATE_COMMAND_UI(61242, OnDisable)
  ON_MESSAGE(CHits::kMsgResolved, OnResolved)
  ON_WM_RBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_COMMAND(CHits::kCmdInfo, OnInfo)
  ON_UPDATE_COMMAND_UI(CHits::kCmdInfo, OnUpdateInfo)
  ON_COMMAND(CHits::kCmdClearJewels, OnClearJewels)
  ON_UPDATE_COMMAND_UI(CHits::kCmdClearJewels, OnUpdateClearJewels)
END_MESSAGE_MAP()

namespace {

// Null until setHitUserInfoProc is called; until then showUserInformation returns without doing
// anything.
HitUserInfoProc userInfoProc = nullptr;

}  // namespace

void setHitUserInfoProc(HitUserInfoProc proc) { userInfoProc = proc; }

// The job can outlive the list, so it must be detached here if OnDestroy has not done so already.
// The member is cleared first, so a call back into resolveJobEnded finds nothing to change.
CHits::~CHits() {
  if (resolveJob_) {
    CJob* job = resolveJob_;
    resolveJob_ = nullptr;
    detachResolveJob(job);
  }
}

CHitContext* CHits::contextPane() const { return frame_ ? frame_->contextPane() : nullptr; }

// Gives the x position where column n starts. With three captions n may be 1 or 2; column 0, a
// number out of range or a list without a header gives 0.
int CHits::columnEdge(int n) {
  auto* header = m_hWnd ? dynamic_cast<CHeaderWnd*>(GetParent()) : nullptr;
  if (!header || n < 1 || n >= header->captionCount()) return 0;
  return header->captionX(n);
}

void CHits::OnDestroy() {
  // Set before the rest of the teardown, because focusChanging reads it and must then leave the
  // status bar and the context pane alone.
  destroying_ = TRUE;
  if (resolveJob_) {
    CJob* job = resolveJob_;
    resolveJob_ = nullptr;
    detachResolveJob(job);
  }
  CMessageList::OnDestroy();
}

// The list keeps one resolve job at a time: a new one detaches the old, the same one again changes
// nothing, and null just drops the current one.
void CHits::setResolveJob(CJob* job) {
  if (resolveJob_ && resolveJob_ != job) {
    CJob* old = resolveJob_;
    resolveJob_ = nullptr;
    detachResolveJob(old);
  }
  resolveJob_ = job;
}

void CHits::userLeaving() {
  setResolveJob(nullptr);
  pendingPath_.clear();
  clearContext(0);
}

// A job that was already replaced may still report its end; the comparison keeps it from clearing
// its successor.
void CHits::resolveJobEnded(CJob* job) {
  if (resolveJob_ == job) resolveJob_ = nullptr;
}

BOOL CHits::clickLine(CDC* dc, int line, CPoint point, BOOL left) {
  const BOOL result = CMessageList::clickLine(dc, line, point, left);
  if (hasContextPane() && frame_) showReferenced(nullptr);
  return result;
}

// The context belongs to the row being left, so it is emptied as the focus moves and not when the
// next reference has been resolved.
void CHits::focusChanging() {
  CMessageList::focusChanging();
  if (destroying_) return;
  setIdlePrompt();
  clearContext(0);
}

// Empties the context pane and shows the string messageId in it, or no text for 0. The message is
// set even if the pane has no list source and so nothing to reset.
void CHits::clearContext(UINT messageId) {
  if (!hasContextPane()) return;
  CHitContext* pane = contextPane();
  if (!pane) return;
  if (pane->listSource()) {
    pane->reset();
    if (pane->m_hWnd) pane->Invalidate(TRUE);
    if (frame_ && frame_->itemPane() && frame_->itemPane()->m_hWnd) frame_->itemPane()->Invalidate(TRUE);
  }
  pane->setMessage(messageId);
}

// Receives the outcome of resolving a row's reference. Without a context pane or frame it opens
// the thread root, or failing that the item's parent, in the dorvel window. With a pane, a null
// threadRoot clears it.
void CHits::showInContext(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra) {
  if (!hasContextPane() || !frame_) {
    CItem* open = threadRoot ? threadRoot : (item ? nodeOrNull(item->getParent()) : nullptr);
    openInDorvelWindow(open);
    return;
  }
  if (threadRoot) {
    CItem* current = getCurrentNode();
    // The mark row is passed on because showHit may leave an item's text folded when it was
    // reached from a mark; other rows pass null.
    CItem* mark = current && current->getKind() == kKindMark ? current : nullptr;
    if (CHitContext* pane = contextPane()) pane->showHit(postbox, threadRoot, item, extra, mark);
  } else {
    clearContext(0);
  }
}

void CHits::OnGoTo() { goTo(); }

// Looks the target up by id without fetching it. The connection's special record is compared
// first, then the session's loaded items are searched. Null can mean no link, no session, an empty
// reference or an item that was not found.
CItem* CHits::referencedItem(CItem* row) {
  auto* link = dynamic_cast<CItemLink*>(row);
  CClientSession* s = session();
  if (!link || !s) return nullptr;
  DWORD id;
  BYTE kind;
  DWORD extra;
  link->getReference(id, kind, extra);
  if (!id) return nullptr;
  CClientConnection* c = s->connection();
  CItem* personal = c ? c->specialRecord() : nullptr;
  return personal && personal->getId() == id ? personal : s->findLoadedItem(id);
}

// Opening a line shows the user's details for a user row, or for a link that refers to a user, and
// otherwise toggles the row's children. The row is held meanwhile, since the toggle can change the
// lines it was read from.
void CHits::openLine(int, int, int line) {
  COutlineLine* l = lines_.at(line);
  if (!l || isDrawing()) return;
  CItemRef item(l->item);
  if (!item.get()) return;
  DWORD id = 0;
  BYTE kind = 0;
  DWORD extra = 0;
  if (auto* link = dynamic_cast<CItemLink*>(item.get())) link->getReference(id, kind, extra);
  if (item->getKind() == kKindUser || kind == kKindUser) {
    // A user row carries the id itself; a link to a user has its own id, so the referenced one is
    // used.
    showUserInfo(item->getKind() == kKindUser ? item->getId() : id);
    return;
  }
  if (hasChildren(item.get())) setRowExpanded(item.get(), !isExpanded(item.get()), FALSE);
  repaintOpenedRow(item.get());
}

void CHits::showUserInfo(DWORD userId) { showUserInformation(this, session(), userId); }

void showUserInformation(CWnd* owner, CClientSession* s, DWORD userId) {
  CClientConnection* c = s ? s->connection() : nullptr;
  if (!userInfoProc || !c || !userId || s->isClosing()) return;
  // An outside user sees no one's details.
  CUser* me = c->currentUser();
  if (me && me->option40) return;
  // The anonymous author and user 13 have no card.
  if (userId == 1 || userId == 13) {
    addComposeResources();
    showMessageById(kStrNoUserInfo, kProductNameId, owner ? owner->m_hWnd : nullptr);
    return;
  }
  // A record of its own, fetched whole, that goes with the dialog.
  auto* user = new CUser;
  user->setId(userId);
  // This reference keeps the new record alive through the fetch and the dialog; the release at the
  // end drops it again, also when the fetch fails.
  CItem::addRef(user);
  // The session is tested again after the fetch because it may have begun to close in the
  // meantime.
  if (s->fetchItem(user, 3) && !s->isClosing()) userInfoProc(owner, s, user);
  CItem::release(user);
}

// Web marks qualify, and so do marks that refer to a section and are not mere placeholders. Both
// the menu and clearJewels rely on this test.
BOOL CHits::takesClearJewels(CItem* row) {
  auto* mark = dynamic_cast<CMarkEntry*>(row);
  if (!mark) return FALSE;
  return mark->isWebMark() || (!mark->isPlaceholder() && mark->targetKind == kKindSection);
}

void CHits::OnUpdateClearJewels(CCmdUI* ui) {
  CItem* row = getCurrentNode();
  ui->Enable(row && takesClearJewels(row) && row->isNew());
}

// Marks what the current entry refers to as read and removes the entry's own new state. A web mark
// is settled locally; for a section the postbox is found and its thread marked read through the
// session.
void CHits::clearJewels() {
  CItemRef row(getCurrentNode());
  auto* mark = dynamic_cast<CMarkEntry*>(row.get());
  CClientSession* s = session();
  if (!mark || !s || !takesClearJewels(mark)) return;
  CTrackList* track = CTrackList::find(s);
  if (mark->isWebMark()) {
    // Web marks are kept here, not on the server.
    mark->markRead(s, FALSE);
    if (track) track->recomputeActivityLevel();
    if (m_hWnd) Invalidate(TRUE);
    return;
  }
  CClientConnection* c = s->connection();
  CItem* personal = c ? c->specialRecord() : nullptr;
  CItem* section = personal && personal->getId() == mark->targetId ? personal : s->findLoadedItem(mark->targetId);
  CItemRef found;
  if (section) {
    s->findPostbox(found, section);
  } else if (!hasContextRow()) {
    // Not loaded: the discussion the context pane shows for the row.
    if (CHitContext* pane = hasContextPane() ? contextPane() : nullptr) found.assignPtr(pane->rootRecord());
  }
  if (!found.isNull()) {
    found->markThreadRead(s);
    found->clearNew();
    // Windows showing the postbox must redraw its child list. The closing test comes after
    // markThreadRead, which works through the session, and is repeated below before the row is
    // touched.
    if (!s->isClosing()) s->notifyWindows(found.get(), CClientSession::kChangeChildList);
  }
  if (s->isClosing()) return;
  // The row's jewel goes with them.
  if (mark->isNew()) {
    mark->clearNew();
    // The track list's activity level depends on which entries are new, so it is worked out again
    // once this one is cleared.
    if (track) track->recomputeActivityLevel();
  }
  if (m_hWnd) Invalidate(TRUE);
}

void CHits::fillHitMenu(CItemMenu& menu, CItem* row) {
  menu.appendCommandString(kCmdGoTo, kStrGoTo, row != nullptr);
  menu.appendCommandString(kCmdInfo, kCmdInfo + 1, row != nullptr);
}

void CInBox::fillHitMenu(CItemMenu& menu, CItem* row) {
  auto* mark = dynamic_cast<CMarkEntry*>(row);
  // A date heading or a mark that only holds others: nothing to go to.
  const BOOL real = row && !(mark && mark->isPlaceholder());
  menu.appendCommandString(kCmdGoTo, kStrGoTo, real);
  // The row may be null here, so its delete label is asked for only when there is a real entry;
  // otherwise string 177 stands in.
  menu.appendCommandString(61228, real ? row->deleteLabelId() + 1 : 177, real);
  menu.appendCommandString(kCmdInfo, kCmdInfo + 1, real);
  // Left out of the menu for rows that cannot take it, and tied to the same isNew test as
  // OnUpdateClearJewels.
  if (row && takesClearJewels(row)) menu.appendCommandString(kCmdClearJewels, kCmdClearJewels + 1, row->isNew());
}

// A hit that refers to a user offers no Go To, but Info still applies to it. Without a link kind
// stays 0, so the row itself decides.
void CSearchHits::fillHitMenu(CItemMenu& menu, CItem* row) {
  DWORD id = 0;
  BYTE kind = 0;
  DWORD extra = 0;
  if (auto* link = dynamic_cast<CItemLink*>(row)) link->getReference(id, kind, extra);
  menu.appendCommandString(kCmdGoTo, kStrGoTo, row && kind != kKindUser);
  menu.appendCommandString(kCmdInfo, kCmdInfo + 1, row != nullptr);
}

void CHits::OnRButtonDown(UINT flags, CPoint point) {
  // The base handler runs before the current row is read. It is COutlineView's by name, so a
  // handler in CMessageList would be passed over.
  COutlineView::OnRButtonDown(flags, point);
  CItemRef row(getCurrentNode());
  CItemMenu menu;
  fillHitMenu(menu, row.get());
  trackContextMenu(menu, point);
}

void CHits::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  // Delete on a row: a Track entry leaves the Track list; a search hit
  // stays. Nothing here deletes the item a row refers to.
  if (ch == VK_DELETE) {
    if (auto* inbox = dynamic_cast<CInBox*>(this)) inbox->deleteCurrentEntry();
    // Returns for both kinds of list, so CMessageList never sees the Delete key.
    return;
  }
  CMessageList::OnKeyDown(ch, repeat, flags);
}

// A hit holds its item, so Info works even for one that is no longer loaded. Other rows must go
// through the id lookup, and goTo does so for hits too.
CItem* CHits::targetOf(CItem* row) {
  if (auto* hit = dynamic_cast<CHitItem*>(row)) return hit->linkTarget();
  return referencedItem(row);
}

void CHits::OnInfo() {
  CItem* item = targetOf(getCurrentNode());
  if (!item) return;
  // The dialog runs its own message loop, in which the list may drop the row; the hold keeps the
  // item alive until the dialog is done.
  CItemRef hold(item);
  CItemInfoDlg dlg(this, item);
  dlg.DoModal();
}

// Web entries open their address in the web pane beside the dorvel list; other rows open the
// referenced item there. Both CWebMarkEntry and a CFyiItem with webFlag count as web entries.
void CHits::goTo() {
  auto* row = dynamic_cast<CItemLink*>(getCurrentNode());
  CClientSession* s = session();
  if (!row || !s) return;
  CItemRef hold(row);
  auto* fyi = dynamic_cast<CFyiItem*>(row);
  if (row->isWebMark() || (fyi && fyi->webFlag)) {
    CMessageList* list = dorvelListOf(s);
    if (!list) return;
    auto* web = dynamic_cast<CWebMarkEntry*>(row);
    // A CFyiItem with webFlag carries its address in threadTitle.
    CString url = web ? web->url : fyi->threadTitle;
    if (auto* pane = dynamic_cast<CParticipantWnd*>(list->GetParent())) {
      pane->clearWebPage();
      pane->openInWebView(nullptr, s, url, TRUE);
    }
    showDorvelWindow(s);
    return;
  }
  // An item deleted since the search (or never placed) is no longer in the
  // tree: the hit says so rather than showing a copy someone still holds.
  if (CItem* target = referencedItem(row))
    openInDorvelWindow(target);
  else
    clearContext(kStrRefNotLocated);
}

// --- CInBox ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CInBox, CHits)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_MESSAGE(CInBox::kMsgAttach, OnAttach)
  ON_MESSAGE(CInBox::kMsgApplyBar, OnApplyBar)
  ON_COMMAND(61228, OnDelete)
  ON_UPDATE_COMMAND_UI(61228, OnUpdateDelete)
  // The Track bar's Drop: a row of the Track list is an entry, dropped as
  // Delete drops it (by its own id), never the item it refers to.
  ON_COMMAND(32813, OnDelete)
  ON_UPDATE_COMMAND_UI(32813, OnUpdateDelete)
END_MESSAGE_MAP()

CInBox::~CInBox() {
  // Another list may have become the track list's window since, and its registration must stay.
  if (track_ && track_->window() == this) track_->setWindow(nullptr);
}

CListSource* CInBox::makeListSource(CClientSession* session) { return new CLocalTreeSource(session, this, FALSE); }

// The result is a set of bits: show 0 gives 14, which is 2, 4 and 8 together, and show 1 gives 10,
// which is 8 and 2. Shows 2, 3 and 4 give the single bits 2, 8 and 4. An index outside 0 to 4
// gives 0.
int CInBox::maskForShow(int index) {
  static const int masks[] = {14, 10, 2, 8, 4};
  return index >= 0 && index < 5 ? masks[index] : 0;
}

int CInBox::OnCreate(LPCREATESTRUCT cs) {
  if (CMessageList::OnCreate(cs) == -1) return -1;
  // Posted and not called, so that the attach runs after this creation message has been handled.
  if (hasContextPane()) PostMessage(kMsgAttach, 0, 0);
  return 0;
}

void CInBox::OnDestroy() {
  // A list without a frame leaves this to the destructor.
  if (track_ && track_->window() == this && frame_) track_->setWindow(nullptr);
  CHits::OnDestroy();
}

void CInBox::listGone() {
  // A list that goes for another user's hands its filter on, so that the
  // new rows are those the Track bar still shows.
  if (track_) {
    // Read before track_ is forgotten below; attachTrackList applies both values to the next track
    // list.
    attachMask_ = track_->filterMask();
    attachGrouping_ = track_->grouping();
  }
  clearContext(0);
  CMessageList::refresh();
  track_ = nullptr;
  if (m_hWnd) Invalidate(TRUE);
}

LRESULT CInBox::OnAttach(WPARAM, LPARAM) {
  attachTrackList();
  return 0;
}

// Does nothing once a track list is attached, so a repeated kMsgAttach is harmless. The list
// registers as the window before setting the filter, then shows the rows if there is a root.
void CInBox::attachTrackList() {
  CClientSession* s = session();
  if (!s || track_) return;
  track_ = CTrackList::of(s);
  track_->setWindow(this);
  if (hasContextPane()) track_->setFilter(attachMask_, s->newOnly(), attachGrouping_);
  if (track_->root()) expandRoot(track_->root());
}

LRESULT CInBox::OnApplyBar(WPARAM, LPARAM) {
  applyTrackBar();
  return 0;
}

void CInBox::applyTrackBar() {
  clearContext(0);
  CClientSession* s = session();
  auto* frame = dynamic_cast<CTrackFrame*>(frame_);
  if (!track_ || !s || !frame) return;
  CTrackBar& bar = frame->trackBar();
  // Copies the state of the bar's controls into its group and show members, which are read next.
  if (bar.m_hWnd) bar.UpdateData(TRUE);
  track_->setFilter(maskForShow(bar.show), s->newOnly(), bar.group);
}

CItem* CInBox::rootRecord() { return track_ ? track_->root() : nullptr; }

int CInBox::rowCount() { return track_ ? track_->rowCount() : 0; }

// The result is TRUE when nothing at all was drawn. The wait text counts as drawn, so it is
// combined with the base class's answer; it appears while the track list is busy, even if rows are
// painted too.
BOOL CInBox::paintRows() {
  CDC* dc = rowDC();
  BOOL drew = FALSE;
  if (dc && track_ && track_->busyCount() > 0) {
    CString text;
    text.LoadString(kStrPleaseWait);
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    const COLORREF old = dc->SetTextColor(kWaitColour);
    dc->TextOut(2, tm.tmHeight + 2, text);
    dc->SetTextColor(old);
    drew = TRUE;
  }
  const BOOL none = CMessageList::paintRows();
  return none && !drew;
}

// The old rows go before the new first row is set. With an empty root the source gets a null first
// row and is not attached.
void CInBox::expandRoot(CItem* root) {
  if (!listSource() || !root) return;
  CMessageList::refresh();
  CItem* first = nodeOrNull(root->getFirstChild());
  listSource()->setFirstTopLevel(first);
  if (first) attachSource();
  if (m_hWnd) Invalidate(TRUE);
}

// Takes the current entry off the Track list. A web mark is removed locally; another entry is also
// dropped on the server, and a mark first has its target's mark level set to 0. Placeholders stay.
void CInBox::deleteCurrentEntry() {
  auto* entry = dynamic_cast<CTrackEntry*>(getCurrentNode());
  CClientSession* s = session();
  if (!entry || !track_ || !s) return;
  CItemRef hold(entry);
  clearContext(0);
  if (entry->isWebMark()) {
    removeWebMark(static_cast<CWebMarkEntry*>(entry)->url);
    if (frame_ && frame_->itemPane()) frame_->itemPane()->hidePanes();
    // The list deletes the entry it takes out: nothing may hold it then.
    hold.release();
    track_->updateItem(entry, 0);
    return;
  }
  auto* mark = dynamic_cast<CMarkEntry*>(entry);
  if (mark && mark->isPlaceholder()) return;
  if (mark) {
    DWORD id;
    BYTE kind;
    DWORD extra;
    mark->getReference(id, kind, extra);
    CClientConnection* c = s->connection();
    CItem* personal = c ? c->specialRecord() : nullptr;
    CItem* target = personal && personal->getId() == id ? personal : s->findLoadedItem(id);
    if (target) {
      target->showMarkLevel(0);
      s->notifyWindows(target, 4);
    }
  }
  // Read now because updateItem deletes the entry, while the server still has to be told its id.
  // The hold is released first for the same reason.
  const DWORD ownId = entry->getId();
  hold.release();
  track_->updateItem(entry, 0);
  if (CClientConnection* c = s->connection()) c->dropItem(ownId, 4, nullptr);
}

// --- CSearchHits -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchHits, CHits)
  ON_WM_DESTROY()
  ON_UPDATE_COMMAND_UI(61228, OnUpdateDelete)
END_MESSAGE_MAP()

CSearchHits::CSearchHits() { addHitResources(); }

CSearchHits::~CSearchHits() {
  dropSearchJob();
  clear();
}

// Used when the window or the user goes: the job forgets its target, so later replies cannot reach
// this list. stopSearch cancels without that step.
void CSearchHits::dropSearchJob() {
  if (!job_) return;
  CSearchJob* job = job_;
  job_ = nullptr;
  job->forgetTarget();
  job->sendCancel();
}

CListSource* CSearchHits::makeListSource(CClientSession* session) {
  return new CLocalTreeSource(session, this, TRUE);
}

// The cast holds because the rows linked under root_ are those made by addHit.
CHitItem* CSearchHits::firstHit() const { return static_cast<CHitItem*>(nodeOrNull(root_.getFirstChild())); }

void CSearchHits::OnDestroy() {
  destroying_ = TRUE;
  // The search stops with its window, and its job no longer knows the
  // window (a reply still on its way would open a new one).
  dropSearchJob();
  clear();
  CHits::OnDestroy();
}

void CSearchHits::userLeaving() {
  CHits::userLeaving();
  // Noted before dropSearchJob clears job_, because the search pane is put back only if a search
  // was running.
  const BOOL searching = job_ != nullptr;
  dropSearchJob();
  clear();
  state_ = 0;
  noResult_ = FALSE;
  if (auto* pane = dynamic_cast<CSearchContext*>(contextPane())) pane->setQuery(nullptr, nullptr);
  if (auto* frame = dynamic_cast<CSearchFrame*>(frame_); frame && searching) frame->searchPane().restoreStart();
  if (m_hWnd) {
    updateScrollRange();
    Invalidate(TRUE);
  }
}

// Frees the hits. The source is detached and the focus and paint references are dropped first, so
// nothing still points into the chain while it is taken apart.
void CSearchHits::clear() {
  if (listSource()) {
    detachSource();
    CMessageList::refresh();
  }
  focusItem_.release();
  paintStart_.release();
  CItem* hit = nodeOrNull(root_.getFirstChild());
  // The root is emptied before the loop, so a walk from it cannot reach a hit that is being
  // released.
  root_.setFirstChild(linkCode(kLinkNone));
  while (hit) {
    // The next link is read before clearLinks wipes it and the release may free the hit. That
    // release gives back the reference taken in addHit.
    CItem* next = nodeOrNull(hit->getNextSibling());
    hit->clearLinks();
    CItem::release(hit);
    hit = next;
  }
  tail_ = nullptr;
  hitCount_ = 0;
}

void CSearchHits::onSearchStarted() {
  clear();
  // State 0 makes addReply treat the next reply as the first of a new search.
  state_ = 0;
  noResult_ = FALSE;
  if (m_hWnd) Invalidate(TRUE);
  if (CHitContext* pane = contextPane()) {
    pane->reset();
    if (pane->m_hWnd) pane->Invalidate(TRUE);
  }
}

// Cancels at the user's side but keeps the hits found so far. With no hits the list is repainted,
// since the searching text was showing.
void CSearchHits::stopSearch() {
  if (!job_) return;
  CSearchJob* job = job_;
  job_ = nullptr;
  job->sendCancel();
  if (m_hWnd) updateScrollRange();
  state_ = 0;
  noResult_ = FALSE;
  if (!hitCount_ && m_hWnd) Invalidate(TRUE);
}

BOOL CSearchHits::paintRows() {
  CDC* dc = rowDC();
  BOOL drew = FALSE;
  // A text appears only while there are no hits: the searching text as long as job_ is set,
  // otherwise the no-match text after a search that found nothing.
  if (dc && !nodeOrNull(root_.getFirstChild()) && (job_ || noResult_)) {
    CString text;
    text.LoadString(job_ ? kStrSearching : kStrNoMatches);
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    const COLORREF old = dc->SetTextColor(RGB(0, 0, 128));
    dc->TextOut(2, tm.tmHeight + 2, text);
    dc->SetTextColor(old);
    drew = TRUE;
  }
  const BOOL none = CMessageList::paintRows();
  return none && !drew;
}

// Reads one hit from the reply. The fields must be read in the order they come, so even unused
// ones are taken out of the flat. Null means no result, no connection or no readable record.
CHitItem* CSearchHits::addHit(WORD flags, CFlat& flat) {
  if (flags & kNoResult) return nullptr;
  CClientSession* s = session();
  CClientConnection* c = s ? s->connection() : nullptr;
  // A reply that carries no record has no hit.
  if (!c || flat.isExhausted() || flat.bytesLeft() == 0) return nullptr;
  DWORD parentId = 0;
  CItem* node = c->createNodeFromFlat(flat, &parentId, WORD(flags | 1));
  if (!node) return nullptr;
  const BYTE kind = node->getKind();
  if (kind == kKindSection && (flags & kSectionExtra)) {
    // These two values are not used, but must be skipped so that the text below is read from the
    // right place.
    flat.getLong();
    flat.getShort();
  }
  // The scroll range is brought up to date at hits 16, 32 and so on, which saves doing it for each
  // one; endSearch catches up with the rest.
  if (++hitCount_ % 16 == 0 && m_hWnd) updateScrollRange();
  auto* hit = new CHitItem(node, parentId);
  // This is the list's reference to the row, released in clear. The row holds its own reference to
  // node.
  CItem::addRef(hit);
  // Users and groups carry no text. A section has one string; a subject has one and uses its title
  // as the second; other kinds have two strings.
  if (kind != kKindUser && kind != kKindGroup) {
    flat.getString(hit->text1);
    if (kind == kKindSubject)
      hit->text2 = node->getTitle();
    else if (kind != kKindSection)
      flat.getString(hit->text2);
  }
  return hit;
}

// Needs tail_ to be the first hit already. It becomes the sole child of root_, and the source is
// told of it before being attached.
void CSearchHits::attachFirst() {
  tail_->setParent(&root_);
  tail_->setPrevSibling(linkCode(kLinkNone));
  tail_->setNextSibling(linkCode(kLinkNone));
  tail_->setFirstChild(linkCode(kLinkNone));
  root_.setFirstChild(tail_);
  if (listSource()) {
    listSource()->setFirstTopLevel(tail_);
    attachSource();
  }
  if (m_hWnd) Invalidate(TRUE);
}

// Ends a search that has run its course, so no cancel is sent. The hits stay, and the search pane
// returns to its start state.
void CSearchHits::endSearch() {
  if (m_hWnd) updateScrollRange();
  job_ = nullptr;
  state_ = 0;
  if (auto* frame = dynamic_cast<CSearchFrame*>(frame_)) frame->searchPane().restoreStart();
  if (m_hWnd) reloadRoot();
}

void CSearchHits::showServerText(CFlat& flat, WORD flags) {
  const CString text = searchEndText(flat, flags, TRUE);
  if (!text.IsEmpty()) showMessageBox(text, 0, kStrApplication, m_hWnd);
}

// Takes one reply and returns TRUE when the search is over. state_ is 0 before the first reply, 1
// once one has come without a hit linked yet, and 2 when tail_ is the last linked hit. A reply
// with a hit and kMoreReplies returns FALSE, and a later one without that flag ends the search.
BOOL CSearchHits::addReply(CFlat& flat) {
  const WORD flags = flat.getShort();
  if (flat.isExhausted()) {
    // Nothing readable: the search ends with what it has.
    endSearch();
    return TRUE;
  }
  const BOOL last = (flags & kMoreReplies) == 0;
  // Appends behind tail_ in state 2. The first hit has no tail to follow, so it becomes the tail
  // itself and goes through attachFirst.
  auto takeHit = [&](CHitItem* hit) {
    if (state_ == 2) {
      hit->setParent(&root_);
      hit->setPrevSibling(tail_);
      hit->setNextSibling(linkCode(kLinkNone));
      hit->setFirstChild(linkCode(kLinkNone));
      tail_->setNextSibling(hit);
      tail_ = hit;
      return;
    }
    tail_ = hit;
    state_ = 2;
    attachFirst();
  };
  if (state_ == 0) {
    noResult_ = (flags & kNoResult) != 0;
    clear();
    if (noResult_) {
      // paintRows picks the searching text while job_ is set, so it must be cleared for the
      // no-match text to appear. The server's text comes last, when the list's state is settled,
      // because the message box runs its own message loop.
      job_ = nullptr;
      if (auto* pane = dynamic_cast<CSearchContext*>(contextPane())) pane->setQuery(nullptr, nullptr);
      if (auto* frame = dynamic_cast<CSearchFrame*>(frame_)) frame->searchPane().restoreStart();
      if (m_hWnd) Invalidate(TRUE);
      showServerText(flat, flags);
      return TRUE;
    }
    CClientSession* s = session();
    if (auto* pane = dynamic_cast<CSearchContext*>(contextPane()))
      pane->setQuery(s ? &s->collator() : nullptr, lastSearchText);
    state_ = 1;
    hitCount_ = 0;
  } else if (flags & kNoResult) {
    // Hits are already expected or shown, so the closing text is read but not put in a box.
    searchEndText(flat, flags, FALSE);
    endSearch();
    return TRUE;
  }
  CHitItem* hit = addHit(flags, flat);
  if (hit) {
    takeHit(hit);
    if (last) {
      endSearch();
      return TRUE;
    }
    if (m_hWnd) reloadRoot();
    return FALSE;
  }
  // A reply without a readable hit is no error: the search goes on unless this was the last reply.
  if (last) endSearch();
  return last;
}

// --- CResolveList ------------------------------------------------------------------------------

CResolveList::CResolveList(CClientSession* session) { setSession(session); }

CResolveList::~CResolveList() = default;

// Overrides the display step to catch the resolved item, so the ordinary reference lookup can be
// used without any window.
void CResolveList::showInContext(CItem*, CItem*, CItem* item, DWORD) { result_.assignPtr(item); }

// Returns null unless showInContext was reached with an item during the call. The result is held
// by result_, so a caller who needs it past the next resolve must take a reference.
CItem* CResolveList::resolveItem(CItemLink* entry) {
  result_.release();
  if (entry) showReferenced(entry);
  return result_.get();
}

CItem* CResolveList::resolveItemId(DWORD id) {
  result_.release();
  if (id) showReferencedId(id);
  return result_.get();
}

// --- the context panes -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHitContext, CMessageList)
  ON_COMMAND(CHits::kCmdGoTo, OnGoTo)
END_MESSAGE_MAP()

CHitContext::~CHitContext() = default;

CListSource* CHitContext::makeListSource(CClientSession* session) { return new CContextSource(session, this); }

// rootRecord_ is the postbox on show; the root is the item above it.
CItem* CHitContext::rootItem() {
  CItem* record = rootRecord_.get();
  return record ? nodeOrNull(record->getParent()) : nullptr;
}

void CHitContext::setMessage(UINT id) {
  if (id == message_) return;
  message_ = id;
  if (m_hWnd) Invalidate(TRUE);
}

// Leaves singleRoot_ and message_ alone: showHit sets both again, and clearContext sets the
// message itself.
void CHitContext::reset() {
  CMessageList::refresh();
  rootRecord_.release();
  markRow_.release();
}

void CHitContext::userLeaving() {
  reset();
  setMessage(0);
  if (auto* pane = m_hWnd ? dynamic_cast<CParticipantWnd*>(GetParent()) : nullptr) {
    pane->stopPane();
    pane->hidePanes();
    if (pane->participantsPane().isShown()) pane->participantsPane().hide();
    pane->Invalidate(TRUE);
  }
  if (m_hWnd) Invalidate(TRUE);
}

// In single-root mode the count is the thread root's child count plus the root itself, so a count
// of 4 gives 5 rows.
int CHitContext::rowCount() {
  if (!listSource()) return 0;
  if (!singleRoot_) return CMessageList::rowCount();
  CItem* root = listSource()->firstTopLevel();
  if (!root) return 0;
  WORD count = 0;
  root->getChildCount(count);
  return int(count) + 1;
}

BOOL CHitContext::paintRows() {
  CDC* dc = rowDC();
  if (dc && message_) {
    CString text;
    text.LoadString(message_);
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    const COLORREF old = dc->SetTextColor(kMessageColour);
    dc->TextOut(2, tm.tmHeight + 2, text);
    dc->SetTextColor(old);
  }
  const BOOL none = CMessageList::paintRows();
  return none && !message_;
}

// Shows a postbox, or with an item just its thread: opened down to the item, with the item focused
// and the attachment named by extra selected. If fetching the item fails, the pane keeps the rows
// it had.
void CHitContext::showHit(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra, CItem* markRow) {
  CClientSession* s = session();
  if (!s || !postbox) return;
  // The caller's pointers may be kept alive only by what this pane is about to let go, such as
  // rootRecord_, so they are held to the end.
  CItemRef holdBox(postbox), holdRoot(threadRoot), holdItem(item);
  markRow_.assignPtr(markRow);
  setMessage(0);
  if (item && !s->fetchItem(item, 2)) return;
  rootRecord_.assignPtr(postbox);
  if (auto* pane = m_hWnd ? dynamic_cast<CParticipantWnd*>(GetParent()) : nullptr) {
    CClientConnection* c = s->connection();
    // The participants pane belongs to postboxes directly below the special record; it is shown or
    // hidden only when that differs from its present state.
    const BOOL personal = c && c->specialRecord() && postbox->getParent() == c->specialRecord();
    if (personal != pane->participantsPane().isShown()) {
      CRect client;
      pane->GetClientRect(&client);
      if (personal)
        pane->participantsPane().show(client.Width());
      else
        pane->participantsPane().hide();
    }
  }
  if (!item) {
    singleRoot_ = FALSE;
    resetToRoot(nodeOrNull(postbox->getParent()));
    requestRootSync();
    return;
  }
  CMessageList::refresh();
  listSource()->setFirstTopLevel(threadRoot);
  if (!attachSource()) return;
  singleRoot_ = TRUE;
  // Climbs from the item to the thread root and expands what has children on the way, so that the
  // item's row exists when it gets the focus.
  for (CItem* n = item; n; n = nodeOrNull(n->getParent())) {
    if (hasChildren(n)) setRowExpanded(n, TRUE, FALSE);
    if (n == threadRoot) break;
  }
  // The text stays folded only for a read item that was reached from a mark, with no attachment
  // asked for and fullTextOnlyWhenUnread in force.
  if (extra || !markRow || !fullTextOnlyWhenUnread() || item->isUnread()) setFullText(item, TRUE);
  focusItem_.assignPtr(item);
  // The rows have just changed, so an old line number would point at the wrong one.
  focusLine_ = kFocusUnknown;
  setSelectedAttachment(nullptr);
  if (m_hWnd) {
    Invalidate(TRUE);
    revealFocusAtBottom();
  }
  focusChanged();
  auto* post = dynamic_cast<CPostItem*>(item);
  // Done after focusChanged, since the selection was cleared above for the new focus. Attachments
  // are tried until the id matches or the list ends; with no match none is selected.
  if (extra && post)
    for (int i = 0;; ++i) {
      CItem* file = post->getAttachment(i);
      if (!file) break;
      if (file->getId() == extra) {
        setSelectedAttachment(file);
        break;
      }
    }
}

void CHitContext::goTo() {
  CItem* row = getCurrentNode();
  CClientSession* s = session();
  if (!row || !s) return;
  CItemRef hold(row);
  CMessageList* list = dorvelListOf(s);
  if (!rootRecord_.get() || !list) return;
  // A row with none of the bits in 0x16 would not pass as new, so the new-only view is switched
  // off before going there. State 0x08 gives 0 and switches it off; 0x0A gives 0x02 and leaves it
  // on.
  if (s->newOnly() && !(row->getState() & 0x16)) {
    s->setNewOnly(FALSE);
    s->notifyWindows(row, 0x08);
  }
  if (auto* band = dynamic_cast<CTileWnd*>(list->GetParent())) band->reload(nodeOrNull(rootRecord_->getParent()));
  showDorvelWindow(s);
  // Comes last, as the reload above replaces what the list shows.
  list->showItem(row);
}

CSearchContext::~CSearchContext() = default;

// The old matcher goes first, so a null collator or an empty text leaves none, and findHighlights
// then adds no ranges.
void CSearchContext::setQuery(const Collator* collator, LPCSTR text) {
  matcher_.reset();
  if (collator && text && *text) matcher_ = std::make_unique<CHitMatcher>(*collator, text);
}

// Appends a start and a length for each match. The gap counts from the end of the previous match,
// so total keeps the running position: gap 4 and length 3 give 4, 3, then gap 2 and length 5 give
// 9, 5.
void CSearchContext::findHighlights(const CString& text, CWordArray& ranges) {
  if (!matcher_) return;
  matcher_->parseQuery(text);
  int total = 0;
  CString match;
  int gap = 0;
  while (matcher_->nextMatch(match, gap)) {
    total += gap;
    ranges.Add(WORD(total));
    ranges.Add(WORD(match.GetLength()));
    total += match.GetLength();
  }
}
