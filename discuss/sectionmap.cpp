/*
 * Shows a session's sections as an outline in a floating window and carries out commands on the
 * current one. The frame registers with the session and owns the list; the list lays out rows that
 * it pulls from a source, and the source passes over postboxes and asks the session for items not
 * yet loaded. Commands that reach the frame go to the list first. When the session closes, a
 * listener detaches the list and then posts the close. Rows, focus and expanded state refer to
 * items of the session's tree, so they are dropped before the source is let go or its top changes.
 */
#include "discuss/sectionmap.h"

#include <mutex>

#include "discuss/sectioncommands.h"
#include "discuss/tilewnd.h"
#include "items/sectionitem.h"
#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "shell/itemmenu.h"
#include "shell/winhelpers.h"
#include "shell/windowwaits.h"

namespace {

const ResString kMapStrings[] = {{CMapFrame::kStrTitle, "Section Map"}};
std::once_flag stringsAdded;

// Gives null for a link that is no node and for items of another kind, so callers need only test
// the result.
CSectionItem* sectionOf(CItem* item) {
  return isNode(item) && item->getKind() == kKindSection ? static_cast<CSectionItem*>(item) : nullptr;
}

// The expand mark: a box with a plus or a minus, centred on the column of
// the connector that leads to the row.
constexpr int kMarkSize = 9;
constexpr COLORREF kMarkInk = RGB(0, 0, 0);
constexpr COLORREF kMarkFrame = RGB(128, 128, 128);
constexpr COLORREF kMarkFace = RGB(255, 255, 255);

BOOL mayManage(CItem* item) {
  CSectionItem* s = sectionOf(item);
  return s && (s->rights & CSectionItem::kRightManage);
}

}  // namespace

// --- the source ------------------------------------------------------------------------------

CSectionMapSource::CSectionMapSource(CClientSession* session)
    : COutlineSource(session ? session->getPool() : nullptr, FALSE), session_(session) {}

CSectionMapSource::~CSectionMapSource() { root_.release(); }

// The postbox is replaced by its next sibling, so out is empty when the postbox was the only
// child. The top level, asked for with a null node, is passed on as it comes.
void CSectionMapSource::getFirstChild(CItemRef& out, CItem* node) {
  COutlineSource::getFirstChild(out, node);
  if (node && out.get() && out->getKind() == kKindPostbox) {
    // out supplies the argument of the call, so the result needs a reference of its own.
    CItemRef next;
    getNextSibling(next, out.get());
    out = next;
  }
}

// Going backwards, the postbox marks the start: empty here means the first section was reached, in
// step with getFirstChild.
void CSectionMapSource::getPrevSibling(CItemRef& out, CItem* node) {
  COutlineSource::getPrevSibling(out, node);
  if (out.get() && out->getKind() == kKindPostbox) out.release();
}

CItem* CSectionMapSource::loadSiblings(CItem* node) {
  return session_ ? session_->loadSiblings(node, window()) : nullptr;
}

CItem* CSectionMapSource::loadChildren(CItem* node) {
  return node && session_ ? session_->loadChildren(node, window()) : nullptr;
}

// Answers from the links at hand and sends no request. A first child that is not loaded counts as
// children, so a section with nothing but a postbox can carry a mark until it is opened;
// expandLine deals with that case.
BOOL CSectionMapSource::hasChildren(CItem* node) {
  if (!node) return FALSE;
  CItem* first = node->getFirstChild();
  // Not known yet: the walk below asks.
  if (needsLoad(first)) return linkValue(first) != kLinkNone;
  if (!isNode(first)) return FALSE;
  // Its postbox alone is no child the map shows.
  if (first->getKind() != kKindPostbox) return TRUE;
  // A link that is not loaded counts here too: only kLinkNone behind the postbox means there are
  // no subsections.
  return linkValue(first->getNextSibling()) != kLinkNone;
}

// FALSE means that a request has gone out and the walk has to stop here for now; TRUE means it can
// go down without waiting.
BOOL CSectionMapSource::mayDescend(CItem* node) {
  if (!node) return TRUE;
  CItem* first = node->getFirstChild();
  if (needsLoad(first)) {
    if (session_) session_->requestChildren(node, 1, 0, window());
    return FALSE;
  }
  // getFirstChild may step over a postbox to the item behind it, so that link must be loaded as
  // well. With the postbox there but its sibling missing, mayAdvance requests the sibling and the
  // answer is FALSE.
  return isNode(first) ? mayAdvance(first) : TRUE;
}

BOOL CSectionMapSource::mayAdvance(CItem* node) {
  if (!node) return TRUE;
  if (needsLoad(node->getNextSibling())) {
    if (session_) session_->requestSiblings(node, 1, window());
    return FALSE;
  }
  return TRUE;
}

// --- the list --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSectionMapList, COutlineView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_RBUTTONDOWN()
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_COMMAND(kCmdMarkSection, OnMark)
  ON_UPDATE_COMMAND_UI(kCmdMarkSection, OnUpdateMark)
  ON_COMMAND(kCmdClearJewels, OnClearJewels)
  ON_COMMAND(kCmdDeleteSection, OnDelete)
  ON_UPDATE_COMMAND_UI(kCmdDeleteSection, OnUpdateDelete)
  ON_COMMAND(kCmdSectionPermissions, OnPermissions)
  ON_UPDATE_COMMAND_UI(kCmdSectionPermissions, OnUpdatePermissions)
END_MESSAGE_MAP()

CSectionMapList::CSectionMapList(CClientSession* session) : COutlineView(16, 8, 8), session_(session) {
  // Room for the top level's expand marks.
  setLeftMargin(18);
}

CSectionMapList::~CSectionMapList() = default;

// Without a session the window comes up with no source and stays empty. The addWindow here is
// paired with the removeWindow in detachSession or OnDestroy, whichever comes first.
int CSectionMapList::OnCreate(LPCREATESTRUCT cs) {
  if (COutlineView::OnCreate(cs) == -1) return -1;
  if (!session_) return 0;
  source_ = std::make_unique<CSectionMapSource>(session_);
  CItem* top = session_->rootLink();
  if (isNode(top)) source_->setTop(top);
  setSource(source_.get(), FALSE);
  session_->addWindow(this);
  return 0;
}

// source_ itself survives this, which lets userSwitched hand the same object back to the view with
// a new top.
void CSectionMapList::dropRows() {
  setSource(nullptr, TRUE);
  stateMap().detach();
  paintStart_.release();
  focusItem_.release();
  focusLine_ = kFocusUnknown;
}

// Paints can stop many times during one load; loadingWindow_ is set at the first and keeps the
// window from being registered again.
void CSectionMapList::paintStopped() {
  COutlineView::paintStopped();
  if (session_ && m_hWnd && !loadingWindow_ && !session_->isClosing()) {
    loadingWindow_ = m_hWnd;
    session_->addLoadingWindow(m_hWnd);
  }
}

void CSectionMapList::paintDone() {
  COutlineView::paintDone();
  leaveLoadingWindows();
}

// Works with the handle that was registered and clears it, so paintDone, detachSession and
// OnDestroy may each call this without removing it twice.
void CSectionMapList::leaveLoadingWindows() {
  if (session_ && loadingWindow_) session_->removeLoadingWindow(loadingWindow_);
  loadingWindow_ = nullptr;
}

// The order matters: the session is told first, while session_ is still set, and the view gives up
// its raw pointer to the source in dropRows before source_ is destroyed. With session_ null,
// OnDestroy later skips removeWindow.
void CSectionMapList::detachSession() {
  if (!session_) return;
  leaveLoadingWindows();
  session_->removeWindow(this);
  dropRows();
  source_.reset();
  session_ = nullptr;
}

void CSectionMapList::userLeaving() {
  if (!source_) return;
  dropRows();
  source_->setTop(nullptr);
  if (m_hWnd) Invalidate(TRUE);
}

// Expects userLeaving to have dropped the old rows. A root that is not loaded leaves the source
// without a top.
void CSectionMapList::userSwitched() {
  if (!source_ || !session_ || session_->isClosing()) return;
  CItem* top = session_->rootLink();
  source_->setTop(isNode(top) ? top : nullptr);
  setSource(source_.get(), FALSE);
  if (m_hWnd) Invalidate(TRUE);
}

void CSectionMapList::OnDestroy() {
  leaveLoadingWindows();
  if (session_) session_->removeWindow(this);
  dropRows();
  COutlineView::OnDestroy();
}

BOOL CSectionMapList::hasChildren(CItem* item) { return source_ && source_->hasChildren(item); }

// The column is one indent step left of the row's own connector. Right and bottom edges are
// exclusive, hence the + 1: with cx = 100 the box runs from 96 to 105, which is 9 pixels with 100
// in the middle.
CRect CSectionMapList::markBox(int x, int top) const {
  const int cx = x + connectorX_ - indentStep_ - 4, cy = top + connectorY_;
  return CRect(cx - kMarkSize / 2, cy - kMarkSize / 2, cx + kMarkSize / 2 + 1, cy + kMarkSize / 2 + 1);
}

// Starts at the left margin and lets indentOf move x to the row's indent; the box then comes from
// markBox, as it does when drawn.
CRect CSectionMapList::markRect(int i) {
  const COutlineLine* l = lines_.at(i);
  if (!l || !hasChildren(l->item.get())) return CRect(0, 0, 0, 0);
  int x = leftMargin_;
  indentOf(l->item.get(), x);
  return markBox(x, l->top);
}

// Paints a grey square, a white one inset by a pixel, then a bar 5 pixels wide for the minus. A
// collapsed row gets the upright bar too, which makes the plus. With c.x = 100 the bar covers 98
// to 102. Printed pages carry no marks.
void CSectionMapList::drawConnector(CItem* item, int depth, int x, int top, int bottom) {
  COutlineView::drawConnector(item, depth, x, top, bottom);
  if (!dc_ || printing_ || !hasChildren(item)) return;
  const CRect box = markBox(x, top);
  dc_->FillSolidRect(box.left, box.top, box.Width(), box.Height(), kMarkFrame);
  dc_->FillSolidRect(box.left + 1, box.top + 1, box.Width() - 2, box.Height() - 2, kMarkFace);
  const CPoint c = box.CenterPoint();
  dc_->FillSolidRect(c.x - 2, c.y, 5, 1, kMarkInk);
  if (!isExpanded(item)) dc_->FillSolidRect(c.x, c.y - 2, 1, 5, kMarkInk);
  // Lines drawn later in that column start below the box.
  if (depth > 0) setConnector(depth - 1, box.bottom);
}

// A row already in the wanted state, or one without children, is left alone and gives FALSE.
BOOL CSectionMapList::expandLine(int i, BOOL expand) {
  COutlineLine* l = lines_.at(i);
  if (!l || !source_ || !hasChildren(l->item.get()) || isExpanded(l->item.get()) == expand) return FALSE;
  // Keeps the item through the load below; the line pointer is not used again after this.
  CItemRef item = l->item;
  if (expand && needsLoad(item->getFirstChild())) {
    // The subsections come before the row opens: when they cannot be had
    // the map stays as it was.
    CItemRef child;
    source_->getFirstChild(child, item.get());
    if (child.isNull()) {
      // Its postbox was all it had: the mark goes.
      invalidateFromLine(i);
      return FALSE;
    }
  }
  setExpanded(item.get(), expand, FALSE);
  // The rows below i are stale once the state has changed, so their lines are thrown away and the
  // area is repainted.
  lines_.truncateAfter(i);
  invalidateFromLine(i);
  updateScrollRange();
  return TRUE;
}

// The target is as tall as the row and reaches from 2 pixels left of the mark to the row's left
// edge. With a mark at 96 and a row starting at 112, x from 94 to 111 toggles it.
void CSectionMapList::OnLButtonDown(UINT flags, CPoint point) {
  if (!isDrawing()) {
    // A click on a row's mark, or in the indent just around it, opens or
    // closes the row and leaves the focus where it is.
    for (int i = 0; i < lines_.count(); ++i) {
      const COutlineLine* l = lines_.at(i);
      const CRect mark = markRect(i);
      if (mark.IsRectEmpty() || point.y < l->top || point.y >= l->top + l->height) continue;
      if (point.x < mark.left - 2 || point.x >= lineRect(i).left) continue;
      expandLine(i, !isExpanded(l->item.get()));
      // The base handler is skipped on this path, so the keyboard focus has to be taken here.
      if (::GetFocus() != m_hWnd) SetFocus();
      return;
    }
  }
  COutlineView::OnLButtonDown(flags, point);
}

// Dispatching the key here and returning TRUE ends its handling in the message loop, so it never
// gets as far as the shortcut tables.
BOOL CSectionMapList::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd == m_hWnd && msg->message == WM_KEYDOWN &&
      (msg->wParam == VK_ADD || msg->wParam == VK_SUBTRACT || msg->wParam == VK_RETURN)) {
    ::DispatchMessageA(msg);
    return TRUE;
  }
  return COutlineView::PreTranslateMessage(msg);
}

// Plus and minus name the state they want instead of toggling, so plus on an open row changes
// nothing. Return does what a double click does.
void CSectionMapList::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  if (!isDrawing() && focusLine_ >= 0) {
    if (ch == VK_ADD || ch == VK_SUBTRACT) {
      expandLine(focusLine_, ch == VK_ADD);
      return;
    }
    if (ch == VK_RETURN) {
      const CRect r = lineRect(focusLine_);
      openLine(r.left, r.top, focusLine_);
      return;
    }
  }
  COutlineView::OnKeyDown(ch, repeat, flags);
}

// Steps with nextRowLoaded and gives up at 65535 rows, which also bounds the walk.
int CSectionMapList::rowCount() {
  // The loaded sections: the scroll range follows what the map can show.
  if (!source_) return 0;
  int count = 0;
  BOOL notLoaded = FALSE;
  CItemRef row;
  source_->getFirstChild(row, nullptr);
  while (row.get() && count < 0xFFFF) {
    ++count;
    CItemRef next;
    nextRowLoaded(row.get(), next, notLoaded);
    row = next;
  }
  return count;
}

// Takes the current node and ignores the line passed in. The tile band is the parent of the
// session's item window; if that parent is another kind of window the cast gives null and nothing
// happens.
void CSectionMapList::openLine(int, int, int line) {
  CItem* item = getCurrentNode();
  if (!item || !session_ || !session_->dorvelItemWindow()) return;
  CWnd* list = CWnd::FromHandle(session_->dorvelItemWindow());
  auto* band = list ? dynamic_cast<CTileWnd*>(list->GetParent()) : nullptr;
  if (band) band->reload(item);
}

// A removal can take out rows other than the item's own, so all lines are laid out again. Any
// other change repaints from the item's line down, and an item without a line needs nothing.
void CSectionMapList::onItemChanged(CItem* item, UINT flags) {
  if (!m_hWnd) return;
  if (flags & CClientSession::kChangeRemoving) {
    resetLines();
    Invalidate(TRUE);
    return;
  }
  const int line = item ? lineOfItem(item) : -1;
  if (line >= 0) invalidateFromLine(line);
}

// A closed parent keeps its lines and is only repainted, for the sake of its expand mark. A closed
// parent that has no line changes nothing but the scroll range.
void CSectionMapList::itemFiled(CItem* item) {
  if (!sectionOf(item) || !source_ || !m_hWnd) return;
  CItem* parent = isNode(item->getParent()) ? item->getParent() : nullptr;
  const int line = parent ? lineOfItem(parent) : -1;
  if (line >= 0) {
    // The lines below the parent's are laid out again at the next paint,
    // which never waits for the server.
    if (isExpanded(parent)) {
      lines_.truncateAfter(line);
      // The focus row is found again by its item.
      if (focusLine_ > line) focusLine_ = kFocusUnknown;
    }
    invalidateFromLine(line);
  } else if (!parent || isExpanded(parent)) {
    // The new row belongs at the top level or under an open parent without a line, so there is no
    // line to start from and the whole layout is redone.
    resetLines();
  }
  updateScrollRange();
}

// The menu passed in must be a CItemMenu, as the cast does not check it. The texts are added first
// because the entries are appended by command number alone.
void CSectionMapList::buildMenu(CMenu& menu) {
  addSectionCommandStrings();
  CItem* item = getCurrentNode();
  auto& items = static_cast<CItemMenu&>(menu);
  items.appendCheckCommand(kCmdMarkSection, item && item->markLevel() != 0, item != nullptr);
  items.appendCommand(kCmdSectionPermissions, item && sectionCommandHooks().permissions);
  items.appendCommand(kCmdClearJewels, item != nullptr);
  items.appendMenuSeparator();
  items.appendCommand(kCmdDeleteSection, mayManage(item));
}

// The base handler goes first, so the menu is built for the row that is current after the click.
void CSectionMapList::OnRButtonDown(UINT flags, CPoint point) {
  COutlineView::OnRButtonDown(flags, point);
  CItemMenu menu;
  buildMenu(menu);
  trackContextMenu(menu, point);
}

// Toggles between unmarked and level 2: an item at any other level than 0 goes to 0.
void CSectionMapList::OnMark() {
  CItemRef item(getCurrentNode());
  if (!item.get() || !session_) return;
  session_->markItem(item.get(), item->markLevel() ? 0 : 2, CClientSession::kNoTarget, FALSE);
}

void CSectionMapList::OnUpdateMark(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  ui->Enable(item != nullptr);
  ui->SetCheck(item && item->markLevel() != 0);
}

// Works on the section's own postbox, which must be loaded and come first among its children;
// otherwise nothing happens. Subsections are not visited.
void CSectionMapList::OnClearJewels() {
  CItemRef item(getCurrentNode());
  if (!item.get() || !session_) return;
  CItem* first = item->getFirstChild();
  if (!isNode(first) || first->getKind() != kKindPostbox) return;
  first->markThreadRead(session_);
  if (!session_->isClosing()) session_->notifyWindows(item.get(), CClientSession::kChangeChildList);
}

// Rights are checked again here, along with canDeleteRoot, which the menu entry does not ask. No
// and Cancel both leave the section alone.
void CSectionMapList::OnDelete() {
  CItemRef item(getCurrentNode());
  CSectionItem* s = sectionOf(item.get());
  if (!s || !session_ || !mayManage(s) || !session_->canDeleteRoot(s)) return;
  CString format, text, caption;
  format.LoadString(kStrDeleteSectionQuestion);
  caption.LoadString(kStrDeleteSectionCaption);
  text.Format(format, LPCSTR(s->name));
  if (::MessageBoxA(m_hWnd, text, caption, MB_ICONQUESTION | MB_YESNOCANCEL) != IDYES) return;
  // The message box ran its own message loop, in which the session may have closed and
  // detachSession set session_ to null. The reference in item keeps s valid meanwhile.
  if (session_ && !session_->isClosing()) session_->deleteItem(s, 4);
}

void CSectionMapList::OnUpdateDelete(CCmdUI* ui) { ui->Enable(mayManage(getCurrentNode())); }

void CSectionMapList::OnPermissions() {
  CItemRef item(getCurrentNode());
  const SectionCommandHooks& hooks = sectionCommandHooks();
  if (item.get() && session_ && hooks.permissions) hooks.permissions(this, item.get(), session_);
}

void CSectionMapList::OnUpdatePermissions(CCmdUI* ui) {
  ui->Enable(getCurrentNode() != nullptr && sectionCommandHooks().permissions);
}

// --- the frame -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMapFrame, CMiniFrameWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

void CMapFrame::Listener::detach() {
  // The session goes: the map lets go of it and closes.
  if (CClientSession* session = this->session(); session && session->sectionMap() == frame_)
    session->setSectionMap(nullptr);
  CSessionListener::detach();
  frame_->session_ = nullptr;
  if (frame_->list_) frame_->list_->detachSession();
  // Posted, not sent: closing ends in PostNcDestroy, which resets listener_ and would delete this
  // listener while its method is still running.
  if (frame_->m_hWnd) frame_->PostMessage(WM_CLOSE);
}

CMapFrame::~CMapFrame() { delete list_; }

BOOL CMapFrame::create(CClientSession* session) {
  std::call_once(stringsAdded, [] { platformAddStrings(kMapStrings); });
  addSectionCommandStrings();
  // Must be set before CreateEx, since OnCreate runs inside that call and builds the list with
  // session_.
  session_ = session;
  session->setSectionMap(this);
  listener_ = std::make_unique<Listener>(session, this);
  CString title;
  title.LoadString(kStrTitle);
  CWnd* main = AfxGetMainWnd();
  if (!CreateEx(0, nullptr, title, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, CRect(410, 64, 610, 294), main,
                0))
    return FALSE;
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  restoreWindowPlacement(m_hWnd, SW_SHOWNOACTIVATE, "MapPos");
  ShowWindow(SW_SHOWNOACTIVATE);
  return TRUE;
}

// The 30 by 30 size is provisional; OnSize fits the list to the frame.
int CMapFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CMiniFrameWnd::OnCreate(cs) == -1) return -1;
  list_ = new CSectionMapList(session_);
  if (!list_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 30, 30), this,
                     CSectionMapList::kChildId))
    return -1;
  return 0;
}

// Size messages can come before the list exists, hence the tests. The list is made one pixel wider
// than the client area: 200 gives 201.
void CMapFrame::OnSize(UINT type, int cx, int cy) {
  if (type == SIZE_RESTORED && list_ && list_->m_hWnd) list_->MoveWindow(0, 0, cx + 1, cy);
}

// Lets the list's handlers and its enabling of commands work although the frame is the window
// addressed.
BOOL CMapFrame::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (list_ && list_->m_hWnd && list_->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CMiniFrameWnd::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

void CMapFrame::OnClose() {
  // Its own waits end with it.
  endWindow(m_hWnd);
  DestroyWindow();
}

void CMapFrame::OnDestroy() {
  // The placement has to be read while the window still exists.
  saveWindowPlacement(m_hWnd, "MapPos");
  // A map asked for from now on is a new one, though this object may stay
  // until a handler under it returns.
  if (session_ && session_->sectionMap() == this) session_->setSectionMap(nullptr);
  CMiniFrameWnd::OnDestroy();
}

// The frame deletes itself here, so nothing may touch it afterwards. Frames must therefore be made
// with new.
void CMapFrame::PostNcDestroy() {
  listener_.reset();
  if (session_ && session_->sectionMap() == this) session_->setSectionMap(nullptr);
  session_ = nullptr;
  delete this;
}

// A map the session already has is shown again without being activated; a new frame is made only
// when there is none.
CMapFrame* showSectionMap(CClientSession* session) {
  if (!session) return nullptr;
  if (auto* frame = dynamic_cast<CMapFrame*>(session->sectionMap())) {
    frame->ShowWindow(SW_SHOWNOACTIVATE);
    return frame;
  }
  auto* frame = new CMapFrame;
  if (!frame->create(session)) {
    if (!frame->m_hWnd) {
      session->setSectionMap(nullptr);
      delete frame;
    }
    return nullptr;
  }
  return frame;
}
