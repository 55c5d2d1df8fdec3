#include "discuss/messagelist.h"

#include <algorithm>
#include <climits>

#include "discuss/itemtransfer.h"
#include "discuss/sectioncommands.h"
#include "items/fileitems.h"
#include "items/sectionitem.h"
#include "protocol/treesync.h"
#include "shell/messagebox.h"
#include "shell/uiresources.h"

namespace {

// Layout of the list's rows.
constexpr int kIndentStep = 15, kConnectorX = 7, kConnectorY = 8, kLeftMargin = 12;
constexpr int kPrintTemplate = 10010;
// Item state bits that make an item count as new.
constexpr BYTE kNewMask = kStateUnread | kStateNew | kStateOpened;

const char* const kEmptyTexts[] = {
    "You do not have permission to view items in this section.",
    "There are no new items in this section.",
    "There are no items in this section.",
};

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

// The item's ancestor directly below a container (the item itself when its
// parent is one).
CItem* topLevelRowOf(CItem* item) {
  for (CItem* n = item; n;) {
    CItem* parent = nodeOrNull(n->getParent());
    if (!parent || parent->isContainer()) return n;
    n = parent;
  }
  return nullptr;
}

// x is the row top or one of the siblings before it.
BOOL atOrBefore(CItem* x, CItem* top) {
  for (CItem* n = top; n; n = nodeOrNull(n->getPrevSibling()))
    if (n == x) return TRUE;
  return FALSE;
}

// row is top or one of the siblings after it (loaded links only).
BOOL followsInChain(CItem* row, CItem* top) {
  for (CItem* n = top; n; n = nodeOrNull(n->getNextSibling()))
    if (n == row) return TRUE;
  return FALSE;
}

// item is reached from below by climbing through postings.
BOOL isPostingAncestorOf(CItem* item, CItem* of) {
  if (!of) return FALSE;
  for (CItem* n = nodeOrNull(of->getParent()); n; n = nodeOrNull(n->getParent())) {
    if (n == item) return TRUE;
    if (!n->isPosting()) break;
  }
  return FALSE;
}

CBrush* windowBrush(CBrush& fallback) {
  if (currentUiResources && currentUiResources->windowBrush()->GetSafeHandle())
    return currentUiResources->windowBrush();
  if (!fallback.GetSafeHandle()) fallback.CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
  return &fallback;
}

}  // namespace

IMPLEMENT_DYNCREATE(CMessageList, CScrollButtonsWnd)

BEGIN_MESSAGE_MAP(CMessageList, COutlineView)
  ON_WM_CREATE()
  ON_COMMAND(CMessageList::kCmdReply, OnReply)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdReply, OnUpdateReply)
  ON_COMMAND(CMessageList::kCmdNewSubject, OnNewSubject)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdNewSubject, OnUpdateNewSubject)
  ON_COMMAND(61226, OnFyi)
  ON_UPDATE_COMMAND_UI(61226, OnUpdateFyi)
  ON_COMMAND(1105, OnAddParticipants)
  ON_COMMAND(61314, OnNewSubject)
  ON_UPDATE_COMMAND_UI(61314, OnUpdateNewSubject)
  ON_COMMAND(61316, OnNewSubject)
  ON_UPDATE_COMMAND_UI(61316, OnUpdateNewSubject)
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_VSCROLL()
  ON_MESSAGE(CMessageList::kMsgFocusNotice, OnFocusNotice)
  ON_COMMAND(CMessageList::kCmdNewOnly, OnNewOnly)
  ON_COMMAND(CMessageList::kCmdNextNew, OnNextNew)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdNextNew, OnUpdateNextNew)
  ON_WM_RBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_COMMAND(61236, OnPreviousMessage)
  ON_UPDATE_COMMAND_UI(61236, OnUpdateHasCurrent)
  ON_COMMAND(61238, OnNextMessage)
  ON_UPDATE_COMMAND_UI(61238, OnUpdateNextMessage)
  ON_COMMAND(6026, OnViewHypertext)
  ON_UPDATE_COMMAND_UI(6026, OnUpdateViewHypertext)
  ON_COMMAND(61228, OnDeleteItem)
  ON_UPDATE_COMMAND_UI(61228, OnUpdateDeleteItem)
  ON_COMMAND(32813, OnDropItem)
  ON_UPDATE_COMMAND_UI(32813, OnUpdateDropItem)
  ON_COMMAND(61242, OnCloseItem)
  ON_UPDATE_COMMAND_UI(61242, OnUpdateCloseItem)
  ON_COMMAND(CMessageList::kCmdSummary, OnSummary)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdSummary, OnUpdateHasCurrent)
  ON_COMMAND(CMessageList::kCmdFullText, OnFullText)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdFullText, OnUpdateHasCurrent)
  ON_COMMAND(CMessageList::kCmdMarkHigh, OnMarkHigh)
  ON_COMMAND(CMessageList::kCmdMarkNormal, OnMarkNormal)
  ON_COMMAND(CMessageList::kCmdMarkLow, OnMarkLow)
  ON_COMMAND(CMessageList::kCmdMarkRemove, OnMarkRemove)
  ON_COMMAND(CMessageList::kCmdMarkTrack, OnMarkTrack)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdMarkHigh, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdMarkNormal, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdMarkLow, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdMarkRemove, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(CMessageList::kCmdMarkTrack, OnUpdateMark)
  ON_COMMAND(61246, OnCopyUrl)
  ON_COMMAND(57634, OnCopy)
  ON_UPDATE_COMMAND_UI(57634, OnUpdateCopy)
  ON_COMMAND(57637, OnPaste)
  ON_UPDATE_COMMAND_UI(CMessageList::kDatePaneId, OnUpdateDatePane)
  ON_UPDATE_COMMAND_UI(CMessageList::kSizePaneId, OnUpdateSizePane)
  ON_UPDATE_COMMAND_UI(57637, OnUpdatePaste)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_SETCURSOR()
  ON_COMMAND(61266, OnSaveAs)
  ON_UPDATE_COMMAND_UI(61266, OnUpdateSaveAs)
  ON_COMMAND(32827, OnSendAsMail)
  ON_UPDATE_COMMAND_UI(32827, OnUpdateSendAsMail)
  ON_COMMAND(61222, OnFileOpen)
  ON_UPDATE_COMMAND_UI(61222, OnUpdateFileItem)
  ON_COMMAND(61220, OnFileView)
  ON_COMMAND(CMessageList::kCmdAuthorInfo, OnAuthorInfo)
  ON_UPDATE_COMMAND_UI(61220, OnUpdateFileItem)
  ON_COMMAND(61268, OnPrintFile)
  ON_UPDATE_COMMAND_UI(61268, OnUpdateFileItem)
  ON_COMMAND(32786, OnAddToFolder)
  ON_UPDATE_COMMAND_UI(32786, OnUpdateAddToFolder)
  ON_COMMAND(32840, OnLockFile)
  ON_UPDATE_COMMAND_UI(32840, OnUpdateLockFile)
  ON_COMMAND(61312, OnUnlockFile)
  ON_UPDATE_COMMAND_UI(61312, OnUpdateFileFile)
  ON_COMMAND(32804, OnUpdateFileCommand)
  ON_UPDATE_COMMAND_UI(32804, OnUpdateUpdateFile)
END_MESSAGE_MAP()

CMessageList::CMessageList() : COutlineView(kIndentStep, kConnectorX, kConnectorY) {
  // The status bar's prompts for the item and section commands of the
  // menus and the toolbar while the list is shown.
  addCommandPrompts();
  addSectionCommandStrings();
  leftMargin_ = kLeftMargin;
  printTemplate_ = kPrintTemplate;
}

CMessageList::~CMessageList() {
  // The window goes while the whole list still exists to hear it go.
  if (m_hWnd && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
  if (session_) session_->removeWindow(this);
  if (listSource_) {
    leaveLoadingWindows();
    // The sync of the root goes on without the list.
    if (session_ && !session_->isClosing() && syncJob_) session_->continueTreeSync(syncJob_, syncItem_.get());
  }
  syncJob_ = 0;
  syncItem_.release();
  root_.release();
  selectedAttachment_.release();
  syncExpandItem_.release();
  focusItem_.release();
  paintStart_.release();
  lines_.deleteAll();
  source_ = nullptr;
  delete listSource_;
  listSource_ = nullptr;
  textState_.detach();
}

void CMessageList::setSession(CClientSession* session) {
  if (session_ || !session) return;
  session_ = session;
  listSource_ = makeListSource(session);
  session->addWindow(this);
  registerDropTarget();
}

CListSource* CMessageList::makeListSource(CClientSession* session) {
  return new CListSource(session, honoursNewOnly());
}

CItemSession* CMessageList::itemSession() const { return session_; }

const CItemFilter* CMessageList::fullTextFilter() {
  if (!textState_.isAttached()) return nullptr;
  // The map's first bit is its expanded bit.
  textFilter_.setMask(1u << textState_.firstBit());
  return &textFilter_;
}

// --- window messages -----------------------------------------------------------------

int CMessageList::OnCreate(LPCREATESTRUCT cs) {
  const int result = COutlineView::OnCreate(cs);
  // A list given its session before its window hears drags from now on.
  if (result == 0 && session_) registerDropTarget();
  return result;
}

void CMessageList::OnDestroy() {
  if (dropTarget_) dropTarget_->Revoke();
  stopRootSyncTimer();
  KillTimer(kReloadTimer);
  leaveLoadingWindows();
  COutlineView::OnDestroy();
}

void CMessageList::OnTimer(UINT_PTR id) {
  if (id == kSummaryDragTimer) {
    KillTimer(kSummaryDragTimer);
    dragTimerRunning_ = FALSE;
    if (dragStartY_ >= 0) setDragCursor();
    return;
  }
  if (id == kRootSyncTimer) {
    requestRootSync();
    return;
  }
  if (id == kReloadTimer) {
    KillTimer(kReloadTimer);
    reloadRoot();
    return;
  }
  COutlineView::OnTimer(id);
}

void CMessageList::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  // A nested loop of a paint or print must not move the rows under it.
  if (isDrawing() || printing_) return;
  COutlineView::OnVScroll(code, pos, bar);
}

LRESULT CMessageList::OnFocusNotice(WPARAM wParam, LPARAM) {
  CListPanes* p = panes();
  if (!p || !session_ || !showsSessionTree()) return 0;
  if (wParam != 1) return 0;
  CItem* current = getCurrentNode();
  CItemRef hold(current);
  if (current) {
    CItem* section = current->getTopItem();
    CItemRef holdSection(section);
    if (section && section->hasParticipants()) {
      if (session_->fetchItem(section, 2)) p->setParticipants(section);
      return 0;
    }
  }
  p->setParticipantItem(current);
  return 0;
}

BOOL CMessageList::showsSessionTree() {
  // A section of the session's tree, or the personal section kept beside
  // it, and not a list of some other source.
  CItem* top = rootItem();
  if (!top || !session_) return FALSE;
  while (isNode(top->getParent())) top = top->getParent();
  CClientConnection* connection = session_->connection();
  return top == session_->root().get() || (connection && top == connection->specialRecord());
}

// --- what the outline asks -----------------------------------------------------------

BOOL CMessageList::isExpanded(CItem* item) {
  if (!item || item->getKind() == kKindBulletin) return FALSE;
  if (item->isThreadRoot()) return stateMap_.isExpanded(item);
  // A reply always shows the replies below it.
  return TRUE;
}

BOOL CMessageList::hasChildren(CItem* item) {
  return item && item->isThreadRoot() && linkValue(item->getFirstChild()) != kLinkNone;
}

BOOL CMessageList::paintRows() {
  CDC* dc = rowDC();
  // The rows are drawn over the marker's XOR frame: it is forgotten, and
  // its place painted clean once more should it lie outside this paint.
  if (!markerRect_.IsRectEmpty() && m_hWnd && !printing_) {
    InvalidateRect(&markerRect_, FALSE);
    markerRect_.SetRectEmpty();
  }
  const BOOL emptyText = showsEmptyText();
  if (emptyTextShown_ && emptyText && dc) {
    // The text of the last paint goes before rows are drawn over it.
    CRect client;
    rowClientRect(client);
    CBrush fallback;
    dc->FillRect(&client, windowBrush(fallback));
    emptyTextShown_ = FALSE;
  }
  paintWaiting_ = FALSE;
  const BOOL none = COutlineView::paintRows();
  // A list still waiting for its first rows, or one that has no section
  // yet, is not an empty section.
  if (none && emptyText && dc && !paintWaiting_ && rootItem()) {
    UINT id = kNoItemsText;
    CItem* box = rootRecord();
    if (!(sectionRights() & CSectionItem::kRightRead))
      id = kNoPermissionText;
    else if (box && needsLoad(box->getFirstChild()))
      // Rows the server refused, or not asked for yet, are not known to
      // be none: the section is asked again when the user comes back.
      return none;
    else if (session_ && session_->newOnly())
      id = kNoNewItemsText;
    const CString text = itemString(id, kEmptyTexts[id - kNoPermissionText]);
    const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
    const COLORREF oldColour = dc->SetTextColor(kEmptyTextColour);
    dc->TextOut(2, 2, text);
    dc->SetTextColor(oldColour);
    dc->SetTextAlign(oldAlign);
    emptyTextShown_ = TRUE;
  }
  return none;
}

BOOL CMessageList::acceptItem(CItem* item, UINT paintFlags, BOOL printing) {
  if (!item) return TRUE;
  if (linkValue(item->getFirstChild()) == kLinkNotLoaded) {
    // Whether the row has children decides how it looks: one is enough.
    if (session_) session_->requestChildren(item, 1, 1, m_hWnd);
    return FALSE;
  }
  // A row that shows only the summary reads it again once the server
  // changed the record.
  if ((!showsFullText(item) && paintFlags < 0x40 && !item->recordChanged()) || item->hasContent()) return TRUE;
  if (!session_) return TRUE;
  if (printing) return session_->fetchItem(item, 2) != 0;
  session_->refetchItem(item, 2);
  return FALSE;
}

void CMessageList::drawConnector(CItem* item, int depth, int x, int top, int bottom) {
  if (!item || !listSource_) return;
  CItemRef parent;
  listSource_->getParent(parent, item);
  BOOL draw = !parent.isNull() && parent->getKind() != kKindReply;
  if (!draw) {
    // Neighbours without asking the server: a sibling still to come counts.
    draw = isNode(item->getPrevSibling()) || linkValue(item->getNextSibling()) != kLinkNone;
  }
  if (draw) COutlineView::drawConnector(item, depth, x, top, bottom);
}

void CMessageList::drawConnectorsToBottom(CItem* item, int bottom) {
  if (!isDrawing() || !item || !listSource_) return;
  CItemRef cur(item);
  const int d = listSource_->depth(item);
  const int step = indentStep_ + 4;
  int x = leftMargin_ + d * step + connectorX_;
  // The row's own level: its children continue below it. Known children
  // count without asking the server.
  BOOL more = isExpanded(item) && linkValue(item->getFirstChild()) != kLinkNone;
  for (int level = d; level >= 0 && !cur.isNull(); --level) {
    const int from = connectorAt(level);
    if (more && from < bottom) {
      dc_->MoveTo(x, from);
      dc_->LineTo(x, bottom);
    }
    x -= step;
    if (cur->getKind() == kKindReply) {
      // A chain of lone replies shares one column: the first reply of the
      // chain that has siblings decides.
      CItemRef r = cur;
      for (;;) {
        if (linkValue(r->getNextSibling()) != kLinkNone) {
          more = TRUE;
          break;
        }
        CItem* parent = nodeOrNull(r->getParent());
        if (isNode(r->getPrevSibling()) || !parent || parent->getKind() != kKindReply) {
          more = FALSE;
          break;
        }
        r.assignPtr(parent);
      }
      cur = r;
    }
    CItemRef parent;
    listSource_->getParent(parent, cur.get());
    cur = parent;
  }
}

void CMessageList::focusChanging() {
  selectedAttachment_.release();
  if (m_hWnd) PostMessage(kMsgFocusNotice, 0, 0);
}

void CMessageList::attachmentGone() {
  // Told inside the message's re-read, while the tree changes: nothing
  // here waits or walks; the row is painted later.
  selectedAttachment_.release();
  if (m_hWnd) Invalidate(TRUE);
}

void CMessageList::focusChanged() {
  if (m_hWnd) PostMessage(kMsgFocusNotice, 1, 0);
}

void CMessageList::paintStopped() {
  COutlineView::paintStopped();
  paintWaiting_ = TRUE;
  joinLoadingWindows();
}

void CMessageList::paintDone() {
  COutlineView::paintDone();
  if (!pageDownPending()) leaveLoadingWindows();
}

void CMessageList::pageDownWaiting() { joinLoadingWindows(); }

void CMessageList::pageDownEnded() {
  if (!paintWaiting_) leaveLoadingWindows();
}

void CMessageList::joinLoadingWindows() {
  if (session_ && m_hWnd && !loadingWindow_ && !session_->isClosing()) {
    loadingWindow_ = m_hWnd;
    session_->addLoadingWindow(m_hWnd);
  }
}

void CMessageList::leaveLoadingWindows() {
  if (session_ && loadingWindow_) session_->removeLoadingWindow(loadingWindow_);
  loadingWindow_ = nullptr;
}

BOOL CMessageList::onWaitTimer() {
  if (session_ && session_->onTimeout()) {
    leaveLoadingWindows();
    session_->close();
    return TRUE;
  }
  // The rows may have come meanwhile: try them again.
  COutlineView::onWaitTimer();
  return FALSE;
}

void CMessageList::expansionChanged() { cachedRowId_ = DWORD(-1); }

// --- the list operations -------------------------------------------------------------

BOOL CMessageList::canClose(CItem* item) {
  if (!item || !listSource_) return FALSE;
  CItemRef parent;
  listSource_->getParent(parent, item);
  return !parent.isNull() || showsFullText(item) || isExpanded(item);
}

CItem* CMessageList::rootRecord() {
  CItem* root = rootItem();
  if (!root) return nullptr;
  CItem* first = nodeOrNull(root->getFirstChild());
  return first && first->getKind() == kKindPostbox ? first : nullptr;
}

BOOL CMessageList::canDelete() {
  CItem* item = getCurrentNode();
  if (!item || !listSource_) return FALSE;
  if (item->getKind() == kKindRevision) {
    if (static_cast<CRevisionItem*>(item)->isCurrentRevision()) return FALSE;
    for (CItem* prev = nodeOrNull(item->getPrevSibling()); prev; prev = nodeOrNull(prev->getPrevSibling()))
      if (prev->getKind() == kKindRevision) return FALSE;
  }
  if (sectionRights() & CSectionItem::kRightDeleteAny) return TRUE;
  CUser* me = session_ ? session_->currentUser() : nullptr;
  return me && item->getAuthor() == me && !listSource_->hasChildren(item);
}

WORD CMessageList::sectionRights() {
  CItem* record = rootRecord();
  auto* section = record ? dynamic_cast<CSectionItem*>(nodeOrNull(record->getParent())) : nullptr;
  return section ? section->rights : 0;
}

void CMessageList::reapplyNewOnly() {
  if (!listSource_ || !listSource_->honoursNewOnly() || !session_) return;
  const BOOL on = listSource_->newOnlyMode();
  // The leading lines stay while they are still the rows the outline gives.
  int kept = 0;
  CItemRef top;
  if (on && topRowOfFirstLine(top) && CListSource::countsAsNew(top.get()) && source()) {
    kept = 1;
    for (; kept < lines_.count(); ++kept) {
      CItemRef next;
      nextRow(lines_.at(kept - 1)->item.get(), TRUE, next);
      if (next.get() != lines_.at(kept)->item.get()) break;
    }
  }
  if (focusLine_ < 0 || focusLine_ >= kept) resetFocus();
  if (!on) {
    CItem* record = rootRecord();
    CItemRef hold(record);
    if (record) {
      if (!record->fetchPendingChildren(session_, TRUE, -1, m_hWnd)) return;
      CItem* first = nodeOrNull(record->getFirstChild());
      if (first) {
        if (!source()) {
          expandItem(record);
          if (m_hWnd) Invalidate(TRUE);
          return;
        }
        listSource_->setFirstTopLevel(first);
      }
    }
  }
  if (kept < lines_.count()) {
    const CRect r(0, kept ? lines_.at(kept)->top : 0, 32000, 32000);
    lines_.truncateAfter(kept - 1);
    if (!kept) paintStart_.release();
    if (!source()) expandItem(rootRecord());
    if (m_hWnd) InvalidateRect(&r, TRUE);
  } else {
    reloadRoot();
  }
  cachedRowId_ = DWORD(-1);
  updateScrollRange();
  if (COutlineLine* first = lines_.first()) updateScrollPos(first->item.get(), 0);
}

// --- New Only and Next New ------------------------------------------------------------

void CMessageList::OnNewOnly() {
  if (!honoursNewOnly() || !session_) return;
  session_->setNewOnly(!session_->newOnly());
  session_->notifyWindows(nullptr, 0x08);
}

void CMessageList::OnUpdateNextNew(CCmdUI* ui) { ui->Enable(lines_.count() > 0); }

CItem* CMessageList::nextNewCandidate(CItem* cur, CItemRef& out) {
  out.release();
  if (!listSource_) return nullptr;
  // A thread whose root is not new is passed over whole, unless it is the
  // last at its level.
  if (cur && !cur->isNew() && cur->isThreadRoot()) {
    listSource_->getNextSibling(out, cur);
    if (!out.isNull()) return out.get();
  }
  if (!source()) {
    if (cur) return nullptr;
    BOOL loading = FALSE;
    return listSource_->firstNewTopLevel(FALSE, loading, out);
  }
  return nextRow(cur, TRUE, out);
}

void CMessageList::OnNextNew() {
  if (nextNewGuard_ || !listSource_ || !session_) return;
  CItemRef root(rootItem());
  if (!root.isNull() && !root->isNew()) {
    MessageBeep(MB_OK);
    return;
  }
  nextNewGuard_ = TRUE;
  if (m_hWnd && ::GetFocus() != m_hWnd) SetFocus();
  // The walk goes over what the server has now.
  if (syncTimer_) requestRootSync();
  CItemRef start(getCurrentNode());
  CItemRef cur(start);
  BOOL wrapped = FALSE;
  CItemRef found;
  for (;;) {
    if (session_->isClosing()) break;
    CItemRef next;
    nextNewCandidate(cur.get(), next);
    if (next.isNull()) {
      if (wrapped || root.isNull() || !root->isNew()) break;
      wrapped = TRUE;
      BOOL loading = FALSE;
      listSource_->firstNewTopLevel(FALSE, loading, next);
      if (next.isNull()) break;
    }
    cur = next;
    if (cur->isUnread()) {
      found = cur;
      break;
    }
  }
  if (found.isNull()) {
    nextNewNotFound();
    return;
  }
  if (!session_->fetchItem(found.get(), 2)) {
    // The session said why, or it went.
    nextNewGuard_ = FALSE;
    return;
  }
  if (wrapped) {
    const CString text =
        itemString(kPriorNewText, "There are new items prior to the selected item.  Do you wish to view them?");
    const CString caption = itemString(kProductNameId, "Tesmarin");
    if (ownMessageBox(m_hWnd, text, caption, MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr) != IDYES) {
      nextNewNotFound();
      return;
    }
  }
  // The list may have lost its session while the box showed.
  if (session_ && listSource_) showFoundNew(found.get(), start.get());
  nextNewGuard_ = FALSE;
}

void CMessageList::nextNewNotFound() {
  nextNewGuard_ = FALSE;
  MessageBeep(MB_OK);
}

void CMessageList::showFoundNew(CItem* found, CItem* previous) {
  // Every closed thread above the found item opens.
  for (CItemRef n(found);;) {
    CItemRef parent;
    listSource_->getParent(parent, n.get());
    if (parent.isNull()) break;
    n = parent;
    if (!isExpanded(n.get())) setRowExpanded(n.get(), TRUE, TRUE);
  }
  // The thread left behind folds up to where it meets the found item.
  if (previous) {
    CItemRef prev(previous);
    const int line = setFullText(previous, FALSE);
    if (line >= 0) invalidateFromLine(line);
    CItemRef c(previous);
    while (!c.isNull()) {
      BOOL onPath = FALSE;
      for (CItem* n = found; n; n = nodeOrNull(n->getParent()))
        if (n == c.get()) {
          onPath = TRUE;
          break;
        }
      if (onPath) break;
      setExpanded(c.get(), FALSE, FALSE);
      setFullText(c.get(), FALSE);
      const int at = lineOfItem(c.get());
      if (at >= 0) {
        lines_.truncateAfter(at);
        invalidateFromLine(at);
      } else if (m_hWnd) {
        lines_.truncateAfter(-1);
        Invalidate(TRUE);
      }
      CItemRef up;
      threadRootOf(c.get(), up);
      c = up;
    }
  }
  if (hasChildren(found)) {
    setRowExpanded(found, TRUE, FALSE);
    // Its replies take the place of the rows that followed it.
    const int line = lineOfItem(found);
    if (line >= 0) lines_.truncateAfter(line);
  }
  const int at = setFullText(found, TRUE);
  if (at >= 0) invalidateFromLine(at);
  cachedRowId_ = DWORD(-1);
  const int line = lineOfItem(found);
  selectedAttachment_.release();
  setFocusLine(found, line >= 0 ? line : kFocusBelow, FALSE);
}

// --- the root ------------------------------------------------------------------------

void CMessageList::stopRootSyncTimer() {
  if (!syncTimer_) return;
  if (m_hWnd) KillTimer(kRootSyncTimer);
  syncTimer_ = 0;
}

void CMessageList::continuePendingSync() {
  if (!syncJob_) return;
  if (session_) session_->continueTreeSync(syncJob_, syncItem_.get());
  syncJob_ = 0;
  syncItem_.release();
}

void CMessageList::setRoot(CItem* item) {
  stopRootSyncTimer();
  continuePendingSync();
  root_.assignPtr(item);
  cachedRowId_ = DWORD(-1);
  if (!item || !m_hWnd) return;
  syncTimer_ = SetTimer(kRootSyncTimer, kRootSyncDelay);
  if (item->hasServerUpdate()) {
    item->clearServerUpdate();
    requestRootSync();
  }
}

void CMessageList::requestRootSync() {
  if (!syncTimer_) return;
  stopRootSyncTimer();
  CItem* root = rootItem();
  if (!root || !session_) return;
  syncJob_ = session_->requestTreeSync(root);
  syncItem_.assignPtr(syncJob_ ? root : nullptr);
  // The end of a batch reloads what this list shows.
  if (CClientConnection* c = syncJob_ ? session_->connection() : nullptr)
    if (auto* job = dynamic_cast<CTreeSyncJob*>(c->findJobLocked(syncJob_))) job->setWindow(m_hWnd);
}

// --- rows ----------------------------------------------------------------------------

void CMessageList::resetFocus() {
  focusChanging();
  focusItem_.release();
  focusLine_ = kFocusUnknown;
}

void CMessageList::refresh() {
  resetFocus();
  lines_.deleteAll();
  cachedRowId_ = DWORD(-1);
  detachSource();
}

void CMessageList::detachSource() {
  if (listSource_) listSource_->setFirstTopLevel(nullptr);
  setSource(nullptr, FALSE);
  // Nothing is left to go on painting from.
  paintStart_.release();
}

BOOL CMessageList::attachSource() {
  if (!listSource_ || !session_) return FALSE;
  if (keepsTextState() && !textState_.attach(session_->getPool(), m_hWnd)) return FALSE;
  if (!setSource(listSource_, FALSE)) return FALSE;
  if (CItem* first = listSource_->firstTopLevel()) showContentPane(nodeOrNull(first->getParent()));
  return TRUE;
}

BOOL CMessageList::isFirstTopLevel(CItem* item) const {
  return item && listSource_ && listSource_->firstTopLevel() == item;
}

void CMessageList::expandItem(CItem* item) {
  if (!item || !listSource_ || !session_) return;
  CItemRef hold(item);
  CItem* parent = nodeOrNull(item->getParent());
  BOOL show = TRUE;
  if (!listSource_->newOnlyMode()) {
    item->fetchPendingChildren(session_, TRUE, -1, m_hWnd);
  } else if (parent && !parent->isNew() && needsLoad(item->getFirstChild()) &&
             linkValue(item->getFirstChild()) != kLinkRequested) {
    // A section that holds nothing new has no rows to show in New Only:
    // they are not read from the server at all.
    show = FALSE;
  }
  // The section's rows are here: a later sync asks for changes only.
  if (!needsLoad(item->getFirstChild()) && parent) parent->setTreeSynced();
  CItemRef first;
  if (show) session_->getFirstChild(first, item);
  if (!first.isNull()) {
    listSource_->setFirstTopLevel(first.get());
    attachSource();
    return;
  }
  detachSource();
  showContentPane(item);
}

void CMessageList::reloadRoot() {
  if (!source()) expandItem(rootRecord());
  invalidateBelowLines();
}

CListPanes* CMessageList::panes() { return m_hWnd ? dynamic_cast<CListPanes*>(GetParent()) : nullptr; }

void CMessageList::showContentPane(CItem* item) {
  CListPanes* p = panes();
  if (!p || !item) return;
  auto* section = dynamic_cast<CSectionItem*>(nodeOrNull(item->getParent()));
  if (section && (section->sectionFlags & CSectionItem::kFlagWeb))
    p->openItemInWebView(section);
  else
    p->hidePanes();
}

void CMessageList::resetToRoot(CItem* item) {
  setRoot(item);
  refresh();
  CItemRef box;
  if (session_ && item) session_->findPostbox(box, item);
  if (!m_hWnd) {
    if (!box.isNull()) expandItem(box.get());
    return;
  }
  if (box.isNull()) {
    Invalidate(TRUE);
    return;
  }
  ValidateRect(nullptr);
  {
    CClientDC dc(this);
    CRect client;
    rowClientRect(client);
    CBrush fallback;
    dc.FillRect(&client, windowBrush(fallback));
  }
  emptyTextShown_ = FALSE;
  expandItem(box.get());
  Invalidate(FALSE);
}

void CMessageList::setRowExpanded(CItem* item, BOOL expand, BOOL redraw) {
  if (!hasChildren(item)) return;
  CItemRef hold(item);
  setExpanded(item, expand, FALSE);
  // Closing a new thread reads it, except folders and documents, whose
  // contents are read one by one.
  if (!expand && item->isNew() && item->getKind() != kKindFolder && item->getKind() != kKindDocument && session_)
    item->markThreadRead(session_);
  if (!redraw) return;
  const int line = lineOfItem(item);
  if (line < 0) return;
  const CRect r(0, lines_.at(line)->top, 32000, 32000);
  lines_.truncateAfter(line - 1);
  if (m_hWnd) InvalidateRect(&r, TRUE);
}

int CMessageList::setFullText(CItem* item, BOOL on) {
  if (!item || !textState_.isAttached()) return -1;
  CItemRef hold(item);
  textState_.setExpanded(item, on, FALSE);
  const int i = lineOfItem(item);
  if (!on && i == 0 && lines_.first()->top < 0) lines_.first()->top = 0;
  if (i < 0) return i;
  COutlineLine* line = lines_.at(i);
  if (item->hasContent()) {
    int height = 0, right = 0;
    COutlineLine* measured = measureRow(item, height, right);
    if (measured && measured != line) delete measured;
    if (height > 0) line->height = height;
  } else {
    // Room for the text on its way.
    line->height *= 5;
  }
  return i;
}

CItem* CMessageList::threadRootOf(CItem* item, CItemRef& out) {
  out.release();
  if (!item || !listSource_) return nullptr;
  CItemRef n(item);
  for (;;) {
    CItemRef parent;
    listSource_->getParent(parent, n.get());
    if (parent.isNull()) break;
    n = parent;
    if (n->isThreadRoot()) break;
  }
  if (n.get() != item) out = n;
  return out.get();
}

BOOL CMessageList::loadTopLevelUntil(CItem* top) {
  if (!listSource_ || !session_ || !top) return FALSE;
  CItemRef hold(top);
  const DWORD id = top->getId();
  HCURSOR old = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  if (!listSource_->firstTopLevel()) listSource_->loadPendingChildren(nullptr, TRUE);
  CItemRef cur(listSource_->firstTopLevel());
  BOOL found = FALSE;
  while (!cur.isNull()) {
    if (cur.get() == top) {
      found = TRUE;
      break;
    }
    // A row that went meanwhile is not shown: the walk gives up.
    if (session_->isClosing() || session_->findLoadedItem(id) != top) break;
    CItemRef next;
    listSource_->getNextSibling(next, cur.get());
    cur = next;
  }
  ::SetCursor(old);
  return found;
}

void CMessageList::showItem(CItem* item) {
  if (!item || !listSource_) return;
  CItemRef hold(item);
  // Every thread on the way up opens, and the walk finds the top-level row.
  CItemRef top(item);
  for (;;) {
    if (top.get() != item && top->isThreadRoot()) setRowExpanded(top.get(), TRUE, FALSE);
    CItemRef parent;
    listSource_->getParent(parent, top.get());
    if (parent.isNull()) break;
    top = parent;
  }
  if (top.get() != item && top->isThreadRoot()) setRowExpanded(top.get(), TRUE, FALSE);
  // An item New Only would hide brings the whole list back.
  if (session_ && listSource_->newOnlyMode() && !(item->getState() & kNewMask)) {
    session_->setNewOnly(FALSE);
    session_->notifyWindows(item, 0x08);
  }
  if (!loadTopLevelUntil(top.get()) || !listSource_) return;
  if (top.get() != item || item->isUnread()) setFullText(item, TRUE);
  focusItem_.assignPtr(item);
  focusLine_ = kFocusUnknown;
  selectedAttachment_.release();
  scrollToTop(item, 0);
  focusChanged();
}

void CMessageList::invalidateItem(CItem* item) {
  const int line = lineOfItem(item);
  if (line < 0 || !m_hWnd) return;
  CRect r = lineRect(line);
  InvalidateRect(&r, TRUE);
}

// --- item changes --------------------------------------------------------------------

void CMessageList::onItemChanged(CItem* item, UINT flags) {
  CItemRef hold(item);
  // A drop answer about an item that leaves the store is no longer true.
  if (flags & (0x0010 | 0x0200)) forgetDropAnswers();
  if (flags & 0x7FEB) {
    if (flags & 0x0001) {
      const int line = lineOfItem(item);
      if (line >= 0) lines_.truncateAfter(line - 1);
      if (m_hWnd) Invalidate(TRUE);
    }
    if ((flags & 0x0002) && item) item->setOpened();
    if (flags & 0x0200) {
      if (item && item == getCurrentNode()) resetFocus();
      if (item && paintStart_.get() == item) paintStart_.release();
      return;
    }
    if (flags & 0x4000) {
      if (item && item == rootItem()) updateScrollRange();
      return;
    }
    if (flags & 0x3100) {
      cachedRowId_ = DWORD(-1);
      if ((flags & 0x0100) && item) rebuildAround(item);
      if ((flags & 0x2000) && source() && listSource_->firstTopLevel()) {
        // Items came before the first row.
        CItemRef prev;
        listSource_->getPrevSibling(prev, listSource_->firstTopLevel());
        if (!prev.isNull()) listSource_->setFirstTopLevel(prev.get());
      }
      if ((flags & 0x1000) && item) {
        for (CItem* n = rootItem(); n; n = nodeOrNull(n->getParent())) {
          if (n != item) continue;
          if (COutlineLine* first = lines_.first()) updateScrollPos(first->item.get(), 0);
          break;
        }
      }
      return;
    }
    if (flags & 0x0080) {
      if (item && item == rootRecord()) reloadRoot();
      return;
    }
    if (flags & 0x0008) {
      reapplyNewOnly();
      return;
    }
    if (flags & 0x0020) {
      CItem* current = getCurrentNode();
      CListPanes* p = panes();
      if (p && item && current && current->getTopItem() == item && item->hasParticipants()) p->setParticipants(item);
      // Its row is read again as it is painted, and shows what comes.
      if (const int line = item ? lineOfItem(item) : -1; line >= 0) invalidateFromLine(line);
      return;
    }
    if (flags & 0x0400) {
      if (item && item == rootRecord()) {
        // The root's rows are read again once the sync ends.
        ++syncExpandCount_;
        syncExpandItem_.assignPtr(item);
        refresh();
      }
      return;
    }
    if (flags & 0x0800) {
      if (syncExpandCount_ && item && item == syncExpandItem_.get()) {
        if (--syncExpandCount_ == 0) syncExpandItem_.release();
        expandItem(item);
        if (m_hWnd) Invalidate(TRUE);
      }
      return;
    }
    if (flags & 0x0040) {
      if (item) removeItemRows(item);
      return;
    }
  }
  if (!item) return;
  if (flags & 0x0010) {
    cachedRowId_ = DWORD(-1);
    if (item == getCurrentNode()) resetFocus();
    if (item->getKind() != kKindMark && session_) session_->trackItemGone(item->getId());
    CRect r;
    dropItemLines(item, r);
    if (r.top >= 0 && m_hWnd) InvalidateRect(&r, TRUE);
    return;
  }
  const int line = lineOfItem(item);
  if (line >= 0 && m_hWnd) {
    CRect client;
    rowClientRect(client);
    const CRect r(client.left, lines_.at(line)->top, client.right, lines_.at(line)->top + 32);
    // Erased: the row's text drawn again over itself would thicken.
    InvalidateRect(&r, TRUE);
  }
}

BOOL CMessageList::showsAsRow(CItem* item) {
  CItem* root = listSource_ ? listSource_->rootOfList() : nullptr;
  if (!root) return FALSE;
  for (CItem* n = item;;) {
    CItem* parent = nodeOrNull(n->getParent());
    if (!parent) return FALSE;
    if (parent == root) return !listSource_->newOnlyMode() || CListSource::countsAsNew(n);
    if (parent->isContainer() || !isExpanded(parent)) return FALSE;
    n = parent;
  }
}

CItem* CMessageList::loadedRowBefore(CItem* item) {
  CItem* parent = nodeOrNull(item->getParent());
  const BOOL top = parent && parent == listSource_->rootOfList();
  CItem* prev = nodeOrNull(item->getPrevSibling());
  if (top && listSource_->newOnlyMode())
    while (prev && !CListSource::countsAsNew(prev)) prev = nodeOrNull(prev->getPrevSibling());
  if (!prev) return top ? nullptr : parent;
  // The last row open below the previous sibling.
  while (isExpanded(prev) && isNode(prev->getFirstChild())) {
    prev = prev->getFirstChild();
    while (isNode(prev->getNextSibling())) prev = prev->getNextSibling();
  }
  return prev;
}

void CMessageList::insertLine(CItem* item, int index) {
  COutlineLine* above = lines_.at(index - 1);
  const int top = above ? above->top + above->height : topY_;
  CRect client;
  rowClientRect(client);
  // Below the window there is nothing to lay out.
  if (top >= client.bottom) return;
  int height = 0, right = 0;
  COutlineLine* line = measureRow(item, height, right);
  if (!line) {
    // Not measured: the next paint lays the lines out from here.
    lines_.truncateAfter(index - 1);
    if (focusLine_ >= index) focusLine_ = kFocusBelow;
    return;
  }
  line->shift(top);
  lines_.insertAt(index, line, client.bottom, focusLine_);
}

void CMessageList::itemFiled(CItem* item) {
  if (!item || !listSource_) return;
  CItemRef hold(item);
  cachedRowId_ = DWORD(-1);
  CItem* parent = nodeOrNull(item->getParent());
  if (!parent) return;
  if (!source()) {
    // The first row of a list that had none. Rows still pending there
    // would be waited for: this list is told in the middle of an answer.
    CItem* record = rootRecord();
    const CDWordArray* pending = record ? record->getPendingList() : nullptr;
    if (record && parent == record && (!pending || !pending->GetSize()) &&
        (!listSource_->newOnlyMode() || CListSource::countsAsNew(item))) {
      expandItem(record);
      if (m_hWnd) Invalidate(TRUE);
    }
    return;
  }
  // The lines drawn differently from here on: the parent's (it may gain
  // its expander) and the previous sibling's (its connector goes on).
  int from = INT_MAX;
  auto drawnFrom = [&](CItem* n) {
    const int line = lineOfItem(n);
    if (line >= 0) from = std::min(from, line);
  };
  drawnFrom(parent);
  if (showsAsRow(item)) {
    // Filed before the first top-level row: the list's rows begin with it.
    if (CItem* first = listSource_->firstTopLevel(); first && first == item->getNextSibling()) {
      CItemRef prev;
      listSource_->getPrevSibling(prev, first);
      if (prev.get() == item) listSource_->setFirstTopLevel(item);
    }
    drawnFrom(nodeOrNull(item->getPrevSibling()));
    CItem* before = loadedRowBefore(item);
    const int at = before ? lineOfItem(before) : -1;
    // A row above the first line leaves the lines as they are. After a
    // line (as the list's own walk finds it: a pane that shows one thread
    // has no row after it), the lines below move down to make room, and
    // the focus row keeps its item wherever it lands.
    CItemRef next;
    BOOL notLoaded = FALSE;
    if ((at >= 0 || (!before && lines_.isEmpty())) && nextRowLoaded(before, next, notLoaded) == item) {
      insertLine(item, at + 1);
      from = std::min(from, at + 1);
    }
  }
  if (from == INT_MAX || !m_hWnd) return;
  COutlineLine* line = lines_.at(from);
  COutlineLine* last = lines_.last();
  const int top = line ? line->top : last ? last->top + last->height : topY_;
  const CRect r(0, top, 32000, 32000);
  InvalidateRect(&r, TRUE);
}

CItem* CMessageList::topRowOfFirstLine(CItemRef& out) {
  out.release();
  COutlineLine* first = lines_.first();
  if (!first || !listSource_) return nullptr;
  out = first->item;
  for (;;) {
    CItemRef parent;
    listSource_->getParent(parent, out.get());
    if (parent.isNull()) break;
    out = parent;
  }
  return out.get();
}

void CMessageList::rebuildAround(CItem* item) {
  if (!source()) {
    CItem* record = rootRecord();
    if (record && item->getParent() == record && (item->hasState(kNewMask) || !listSource_->newOnlyMode())) {
      expandItem(record);
      if (m_hWnd) Invalidate(TRUE);
    }
    return;
  }
  CItemRef top;
  if (topRowOfFirstLine(top) == item) {
    paintStart_.assignPtr(item);
    lines_.deleteAll();
    resetFocus();
    if (m_hWnd) Invalidate(TRUE);
    return;
  }
  const BOOL hiddenMatch = listSource_->newOnlyMode() && item->hasState(kNewMask);
  int match = -1;
  for (int i = 0; i < lines_.count() && match < 0; ++i) {
    CItem* lineItem = lines_.at(i)->item.get();
    if (lineItem == item) {
      match = i;
    } else if (hiddenMatch && listSource_->depth(lineItem) == 0) {
      // The item was hidden between this top-level row and the next one.
      CItem* nextTop = nullptr;
      for (int j = i + 1; j < lines_.count() && !nextTop; ++j)
        if (listSource_->depth(lines_.at(j)->item.get()) == 0) nextTop = lines_.at(j)->item.get();
      for (CItem* n = nodeOrNull(lineItem->getNextSibling()); n && n != nextTop; n = nodeOrNull(n->getNextSibling()))
        if (n == item) match = i;
    }
  }
  resetFocus();
  if (match < 0) {
    // A row after the last line may now fit on the screen.
    invalidateBelowLines();
    return;
  }
  const CRect r(0, lines_.at(match)->top, 32000, 32000);
  lines_.truncateAfter(match - 1);
  if (m_hWnd) InvalidateRect(&r, TRUE);
}

void CMessageList::removeItemRows(CItem* item) {
  CItem* top = topLevelRowOf(item);
  cachedRowId_ = DWORD(-1);
  if (CItem* current = getCurrentNode(); current && atOrBefore(current, top)) resetFocus();
  if (lines_.isEmpty()) return;
  const int line = lineOfItem(item);
  CItem* firstItem = lines_.first()->item.get();
  if (line > 0) {
    const CRect r(0, lines_.at(line - 1)->top, 32000, 32000);
    lines_.truncateAfter(line - 2);
    if (m_hWnd) InvalidateRect(&r, TRUE);
    return;
  }
  // Off screen, the item matters only when the rows shown come from its
  // top-level row or after it; rows above it stay where they are.
  CItem* firstTop = topLevelRowOf(firstItem);
  if (line == 0 || (line < 0 && followsInChain(firstTop, top))) {
    resetFocus();
    lines_.deleteAll();
    if (CScrollBar* bar = scrollBar()) bar->SetScrollPos(0, TRUE);
    if (isFirstTopLevel(item)) refresh();
    if (m_hWnd) Invalidate(TRUE);
  }
}

void CMessageList::dropItemLines(CItem* item, CRect& rect) {
  rect.SetRect(0, -1, 32000, 32000);
  // Asked first: taking the first row away may detach the source.
  const BOOL wasFirstTopLevel = isFirstTopLevel(item);
  int cut = INT_MAX;
  // The focus is on the item or on a posting below it.
  BOOL focused = FALSE;
  for (CItem* n = getCurrentNode(); n; n = n->isPosting() ? nodeOrNull(n->getParent()) : nullptr) {
    if (n == item) {
      focused = TRUE;
      break;
    }
  }
  if (focused) {
    if (focusLine_ >= 0) cut = focusLine_;
    resetFocus();
  }
  COutlineLine* first = lines_.first();
  if (first && isPostingAncestorOf(item, first->item.get())) {
    firstRowRemoved(item);
    cut = -1;
  } else {
    const int line = lineOfItem(item);
    if (line == 0) {
      firstRowRemoved(item);
      cut = -1;
    } else if (line > 0 && line - 2 < cut) {
      cut = line - 2;
    }
  }
  if (cut != INT_MAX) {
    if (cut < 0) {
      rect.top = 0;
    } else if (COutlineLine* l = lines_.at(cut + 1)) {
      rect.top = l->top;
    }
    lines_.truncateAfter(cut);
  }
  if (wasFirstTopLevel) {
    CItem* next = item->getNextSibling();
    listSource_->setFirstTopLevel(nodeOrNull(next));
    if (!listSource_->firstTopLevel()) {
      detachSource();
      // Rows after it that are not loaded yet: once the item has left the
      // tree, the root's rows are read again instead of showing none.
      if (needsLoad(next) && m_hWnd) SetTimer(kReloadTimer, 0);
    }
  }
}

void CMessageList::firstRowRemoved(CItem* item) {
  CItemRef prev;
  prevRow(item, prev);
  paintStart_ = prev;
  CItemRef top;
  if (topRowOfFirstLine(top) == item) {
    if (prev.isNull()) {
      // Known rows only: the change is being told, no time to wait.
      paintStart_.assignPtr(nodeOrNull(item->getNextSibling()));
    } else if (COutlineLine* first = lines_.first()) {
      updateScrollPos(first->item.get(), 0);
    }
  }
  if (paintStart_.isNull()) detachSource();
}
