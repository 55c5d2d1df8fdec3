// The commands of the message list that act on its current item: the right
// button's menu, Delete and the Delete key, Drop, Close, the summary and
// full-text commands, Mark and Copy URL.
#include <algorithm>
#include <cstring>

#include "discuss/messagelist.h"
#include "discuss/participantwnd.h"
#include "discuss/tilewnd.h"
#include "items/fileitems.h"
#include "items/itemmenus.h"
#include "items/itemurl.h"
#include "items/markentry.h"
#include "items/sectionitem.h"
#include "protocol/connection.h"
#include "platform/ui/clipboard.h"
#include "shell/datetext.h"
#include "shell/messagebox.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "protocol/tracklist.h"
#include "shell/tipdlg.h"

namespace {

// The tip after marking a discussion while the Track list is still empty.
constexpr UINT kMarkTip = 61298;
// Registered by markCurrent just before the tip is shown, so the table gains this text only in a
// run that needs it.
const ResString kMarkTipStrings[] = {
    {kMarkTip,
     "The discussion is now marked: it shows in your Track window, and new replies to it raise your activity "
     "level.  To mark a whole section, select its tile in the Explore window and choose Mark from the Section "
     "menu."},
};
// Shared by all lists in the process, so the tip's text is added to the string table at most once.
std::once_flag markTipStringsAdded;

// Turns a parent or child link that is not a node into null, so a walk along such links ends there
// like one that ran out.
CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

// The Delete Private Discussion choices.
constexpr UINT kPrivateDeleteId = 3, kPrivateDropId = 2133;
// Delete questions.
constexpr UINT kDeleteMessageText = 34, kDeleteCaption = 35, kDeleteFolderText = 37;
// Tells two families of items apart by their deleteLabelId: those with this label are dropped only
// from the session root's list, while for the rest a drop is carried out as a delete.
constexpr UINT kLabelDelete = 176;
// Request that removes a private discussion from the user's view only.
constexpr int kDropRequest = 51;

// The item itself counts, so a thread root returns itself and a reply climbs parent by parent to
// its root. Null comes back for a null item or when no thread root lies on the way up, and callers
// must handle that.
CItem* threadRootAtOrAbove(CItem* item) {
  for (CItem* n = item; n; n = nodeOrNull(n->getParent()))
    if (n->isThreadRoot()) return n;
  return nullptr;
}

// Returns TRUE only when the clipboard has accepted the text. Whatever was on the clipboard is
// gone as soon as it has been opened, even if a later step fails, so call this only with text
// worth replacing it.
BOOL putTextOnClipboard(HWND owner, const CString& text) {
  if (!::OpenClipboard(owner)) return FALSE;
  ::EmptyClipboard();
  // CF_TEXT must end in a zero byte, so the terminator is copied as well: "abc" takes 4 bytes.
  const size_t n = strlen(text) + 1;
  // SetClipboardData requires a movable global block, which is why the text goes through
  // GlobalLock rather than a plain pointer.
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, n);
  BOOL ok = FALSE;
  if (mem) {
    if (void* p = ::GlobalLock(mem)) {
      memcpy(p, LPCSTR(text), n);
      ::GlobalUnlock(mem);
      ok = ::SetClipboardData(CF_TEXT, mem) != nullptr;
    }
    // After a successful SetClipboardData the system owns the block and it must not be freed here;
    // on failure it is still ours.
    if (!ok) ::GlobalFree(mem);
  }
  ::CloseClipboard();
  return ok;
}

}  // namespace

// The personal record is tested for null first, so a list without a root does not match a
// connection without such a record.
BOOL CMessageList::rootIsPersonal() {
  CClientConnection* c = session_ ? session_->connection() : nullptr;
  CItem* personal = c ? c->specialRecord() : nullptr;
  return personal && rootItem() == personal;
}

// Compares identity, not kind. The answer decides what dropping means in this list, and it is
// FALSE while there is no session or no root, so two nulls never count as a match.
BOOL CMessageList::rootIsSessionRoot() { return session_ && rootItem() && rootItem() == session_->root().get(); }

// --- the right button ------------------------------------------------------------------

CItem* CMessageList::fillContextMenu(CItemMenu& menu) {
  // The item is sought in order of precedence: the context item, then the selected attachment,
  // then the focus item. The first one found gets the menu, and it is returned so that
  // OnRButtonDown can hold it.
  CItem* item = contextItem();
  if (!item) item = selectedAttachment_.get();
  if (!item) item = focusItem_.get();
  if (item) {
    buildContextMenu(item, menu, this);
    if (item->isPlaceholder()) {
      menu.EnableMenuItem(kCmdInfo, MF_BYCOMMAND | MF_GRAYED);
      menu.EnableMenuItem(kCmdDrop, MF_BYCOMMAND | MF_GRAYED);
      menu.EnableMenuItem(kCmdDeleteItem, MF_BYCOMMAND | MF_GRAYED);
    }
    return item;
  }
  addItemMenuStrings();
  // With no item to act on, the menu offers just the commands that create something, greyed when
  // the user cannot post here.
  menu.appendCommand(kCmdNewSubject, canPost());
  // Folders are not offered in the session root's list even to a user who can post.
  menu.appendCommand(kCmdNewFolder, canPost() && !rootIsSessionRoot());
  return nullptr;
}

void CMessageList::addCommandPrompts() { addItemMenuStrings(); }

void CMessageList::OnRButtonDown(UINT flags, CPoint point) {
  COutlineView::OnRButtonDown(flags, point);
  CItemMenu menu;
  // The reference keeps the item alive while the menu is up, since messages are still handled
  // during that time.
  CItemRef hold(fillContextMenu(menu));
  // Only a menu opened for the selected attachment records the file and its holder. Both fields
  // are valid just while the menu is tracked and are released below.
  if (!hold.isNull() && hold.get() == selectedAttachment_.get()) {
    menuFile_ = hold;
    menuFileHolder_.assignPtr(getCurrentNode());
  }
  // The handle is copied to a local because the list may be destroyed during trackContextMenu;
  // until IsWindow has confirmed it, no member may be touched.
  const HWND self = m_hWnd;
  trackContextMenu(menu, point);
  // A list closed under its menu is left alone.
  if (!self || !::IsWindow(self)) return;
  menuFile_.release();
  menuFileHolder_.release();
}

// --- keys ------------------------------------------------------------------------------

// The section band above the list moves on some keys; the list holds the
// focus, so it hands them over. Lists outside a Dorvel window have no band.
void CMessageList::passKeyToBand(UINT message, UINT ch, UINT repeat, UINT flags) {
  CWnd* parent = m_hWnd ? GetParent() : nullptr;
  // Rebuilds the lParam of a key message from the parts MFC split it into: the repeat count in the
  // low word, the flags in the high word.
  if (dynamic_cast<CTileWnd*>(parent)) parent->SendMessage(message, ch, MAKELPARAM(repeat, flags));
}

void CMessageList::OnChar(UINT ch, UINT repeat, UINT flags) {
  if (isDrawing()) return;
  // The test for zero is needed because strchr also finds the string's terminator, so ch 0 would
  // match. Other characters are swallowed: the base class does not see them.
  if (ch && ch < 0x80 && strchr(",<.>/\\=", int(ch))) passKeyToBand(WM_CHAR, ch, repeat, flags);
}

void CMessageList::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  // While the list is drawing, none of the keys below is handled here; they all go to the base
  // view.
  if (!isDrawing()) {
    if (ch == VK_BACK || ch == VK_ESCAPE) {
      passKeyToBand(WM_KEYDOWN, ch, repeat, flags);
      return;
    }
    if (ch == VK_DELETE) {
      deleteKey();
      return;
    }
    // Return opens the focused line as if at the top left corner of its rectangle. It is consumed
    // even when that line is not laid out.
    if (ch == VK_RETURN && focusLine_ >= 0) {
      if (COutlineLine* l = lines_.at(focusLine_)) {
        CRect r = lineRect(focusLine_);
        (void)l;
        openLine(r.left, r.top, focusLine_);
      }
      return;
    }
    if (ch == VK_LEFT || ch == VK_RIGHT) {
      stepAttachment(ch == VK_RIGHT ? 1 : -1);
      return;
    }
    // Space toggles between full text and summary for bulletins, replies and subjects. On other
    // kinds it does nothing, yet it still does not reach the base view.
    if (ch == VK_SPACE && focusLine_ >= 0) {
      CItem* item = getCurrentNode();
      const BYTE kind = item ? item->getKind() : 0;
      if (kind == kKindBulletin || kind == kKindReply || kind == kKindSubject) {
        CItemRef hold(item);
        // A negative result means there is no line to refresh. Otherwise the rows after the
        // changed one are discarded and repainted, as its new height moves them.
        const int line = setFullText(item, !showsFullText(item));
        if (line >= 0) {
          lines_.truncateAfter(line);
          invalidateFromLine(line);
        }
      }
      return;
    }
  }
  COutlineView::OnKeyDown(ch, repeat, flags);
}

// The Delete key picks between dropping and deleting. Items without the Delete label go straight
// to dropCurrent. Those with it are handled only in the session root's list and directly under a
// postbox, where the user is asked which of the two is meant; elsewhere the key does nothing. It
// also does nothing while an attachment is selected.
void CMessageList::deleteKey() {
  CItem* item = getCurrentNode();
  if (!item || !selectedAttachment_.isNull()) return;
  if (item->deleteLabelId() != kLabelDelete) {
    dropCurrent();
    return;
  }
  CItem* parent = nodeOrNull(item->getParent());
  if (!rootIsSessionRoot() || !parent || parent->getKind() != kKindPostbox) return;
  CItemRef hold(item);
  // This array and ids run in parallel and both need their closing null or 0 entry. The answer is
  // the id of the chosen button, so Cancel matches neither branch below.
  static const LPCSTR texts[] = {"D&elete", "&Drop", "Cancel", nullptr};
  static const UINT ids[] = {kPrivateDeleteId, kPrivateDropId, IDCANCEL, 0};
  const int answer =
      ownMessageBox(m_hWnd, "Do you want to delete this message or remove yourself from the discussion?",
                    "Delete Private Discussion", MB_YESNOCANCEL | MB_ICONQUESTION, texts, ids, 0, nullptr);
  if (answer == int(kPrivateDropId))
    dropCurrent();
  else if (answer == int(kPrivateDeleteId) && canDelete())
    deleteCurrent();
}

// --- Delete and Drop ---------------------------------------------------------------------

void CMessageList::OnUpdateDeleteItem(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  // The test of canDelete for the menu command is made here; deleteCurrent does not repeat it.
  ui->Enable(item && !item->isPlaceholder() && selectedAttachment_.isNull() && canDelete());
}

void CMessageList::OnDeleteItem() { deleteCurrent(); }

// Asks for confirmation, then requests the deletion from the session. It is also the final step of
// dropCurrent for items without the Delete label.
void CMessageList::deleteCurrent() {
  CItem* item = getCurrentNode();
  if (!item || !session_) return;
  // Keeps the item alive across the question, so that the pointer comparison afterwards cannot
  // match a new item at a reused address.
  CItemRef hold(item);
  const BOOL folder = item->getKind() == kKindFolder;
  const CString text = itemString(folder ? kDeleteFolderText : kDeleteMessageText,
                                  folder ? "Are you sure you want to delete this folder?"
                                         : "Are you sure you want to delete this message?");
  const CString caption = itemString(kDeleteCaption, "Delete Message");
  if (ownMessageBox(m_hWnd, text, caption, MB_YESNOCANCEL | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr) != IDYES)
    return;
  // The question ran a message loop: the item may have gone meanwhile.
  if (!session_ || getCurrentNode() != item) return;
  // The session takes it out of the tree, and tells the windows, only once
  // the server has deleted it: a refused delete leaves the rows as they are.
  session_->deleteItem(item, 4);
}

void CMessageList::OnUpdateDropItem(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  BOOL on = item && selectedAttachment_.isNull();
  // An item with the Delete label can be dropped only in the session root's list; one without it
  // can be dropped anywhere unless it is a placeholder.
  if (on) on = item->deleteLabelId() == kLabelDelete ? rootIsSessionRoot() : !item->isPlaceholder();
  ui->Enable(on);
}

void CMessageList::OnDropItem() { dropCurrent(); }

// In the session root's list this removes the whole discussion from the user's view; in other
// lists it deletes items that lack the Delete label and ignores the rest. No question is asked in
// the first case.
void CMessageList::dropCurrent() {
  CItem* item = getCurrentNode();
  if (!item || !selectedAttachment_.isNull() || !session_) return;
  if (rootIsSessionRoot()) {
    // Dropping applies to a discussion as a whole, so with a reply current the request names its
    // thread root. An item outside a thread is left alone.
    CItem* root = threadRootAtOrAbove(item);
    if (!root) return;
    CItemRef hold(root);
    // The focus moves to the root before the request is sent, so it no longer rests on a reply
    // inside the discussion being dropped. focusChanging must come before focusItem_ is altered
    // and focusChanged after it.
    focusChanging();
    focusItem_.assignPtr(root);
    focusLine_ = 0;
    focusChanged();
    session_->deleteItem(root, kDropRequest);
    return;
  }
  // For mark entries and FYIs dropping is deleting.
  if (item->deleteLabelId() != kLabelDelete) deleteCurrent();
}

// --- Close and the summary -----------------------------------------------------------------

void CMessageList::OnUpdateCloseItem(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  ui->Enable(item && canClose(item));
}

void CMessageList::OnCloseItem() { closeCurrent(); }

// Collapses the current thread to its closed form and puts the focus on the item that was closed.
// Expansion of children and full text are separate states, and both are reset.
void CMessageList::closeCurrent() {
  CItem* current = getCurrentNode();
  if (!current || !listSource_) return;
  CItemRef hold(current);
  focusChanging();
  CItemRef target(current);
  // A thread root that is expanded or in full text closes itself. Anything else, such as a reply,
  // closes the root that threadRootOf finds; if there is none, the current item remains the
  // target.
  if (!(current->isThreadRoot() && (isExpanded(current) || showsFullText(current)))) {
    CItemRef root;
    threadRootOf(current, root);
    if (!root.isNull()) target = root;
  }
  // Must be worked out before setExpanded, which clears the very state that isExpanded reads here.
  BOOL redraw = target.get() != current || (isNode(target->getFirstChild()) && isExpanded(target.get()));
  setExpanded(target.get(), FALSE, FALSE);
  if (showsFullText(target.get())) {
    redraw = TRUE;
    setFullText(target.get(), FALSE);
  }
  textState_.setExpanded(target.get(), FALSE, TRUE);
  if (!redraw) return;
  focusItem_ = target;
  focusChanged();
  const int line = lineOfItem(target.get());
  if (line >= 0) {
    focusLine_ = line;
    lines_.truncateAfter(line);
    invalidateFromLine(line);
  } else {
    focusLine_ = 0;
    scrollToTop(target.get(), 2);
  }
}

void CMessageList::OnUpdateHasCurrent(CCmdUI* ui) { ui->Enable(getCurrentNode() != nullptr); }

void CMessageList::OnSummary() { showSummary(FALSE); }
void CMessageList::OnFullText() {
  // The keypad's + on a file views it.
  if (currentFileItem()) {
    OnFileView();
    return;
  }
  showSummary(TRUE);
}

// Serves both the summary and full-text commands: it opens the children under the current item and
// sets its text to the requested form. If neither changes anything, nothing is fetched or
// repainted.
void CMessageList::showSummary(BOOL full) {
  CItem* current = getCurrentNode();
  if (!current || !session_) return;
  CItemRef hold(current);
  BOOL changed = FALSE;
  // Goes down the chain of first children and expands only the first node that has children, which
  // may be the current item itself.
  for (CItem* n = current; n; n = nodeOrNull(n->getFirstChild())) {
    if (hasChildren(n)) {
      changed = setExpanded(n, TRUE, TRUE);
      break;
    }
  }
  if (textState_.isAttached()) {
    // The old state is read before it is overwritten, so that asking for the form already shown
    // does not count as a change.
    const BOOL before = textState_.isExpanded(current);
    textState_.setExpanded(current, full, TRUE);
    changed = changed || before != full;
  }
  if (!changed) return;
  if (full)
    session_->refetchItem(current, 3);
  else if (!selectedAttachment_.isNull())
    focusChanging();
  // With a known focus line the rows above it stay valid and are kept; without one the whole
  // layout is thrown away and rebuilt.
  if (!lines_.isEmpty() && focusLine_ >= 0) {
    lines_.truncateAfter(focusLine_);
    invalidateFromLine(focusLine_);
  } else if (m_hWnd) {
    lines_.deleteAll();
    Invalidate(TRUE);
  }
  cachedRowId_ = DWORD(-1);
}

// --- Mark ------------------------------------------------------------------------------

void CMessageList::OnMarkHigh() { markCurrent(kCmdMarkHigh); }
void CMessageList::OnMarkNormal() { markCurrent(kCmdMarkNormal); }
void CMessageList::OnMarkLow() { markCurrent(kCmdMarkLow); }
void CMessageList::OnMarkRemove() { markCurrent(kCmdMarkRemove); }
void CMessageList::OnMarkTrack() { markCurrent(kCmdMarkTrack); }

// The five mark commands all end here. The mark is kept on the thread root, so marking a reply
// marks its discussion.
void CMessageList::markCurrent(UINT command) {
  CItem* item = getCurrentNode();
  if (!item || !session_) return;
  const BYTE kind = item->getKind();
  // OnUpdateMark greys the commands for the same kinds, so the two lists must be kept in step.
  if (kind == kKindBulletin || kind == kKindFyi || kind == kKindLink) return;
  CItemRef hold(item);
  // A mark entry can only lose its mark here, whichever command was chosen; one already at level 0
  // is left as it is.
  if (kind == kKindMark) {
    auto* entry = dynamic_cast<CMarkEntry*>(item);
    if (entry && item->markLevel() != 0) session_->changeMark(entry, 0);
    return;
  }
  CItem* root = threadRootAtOrAbove(item);
  // An item with no thread root above it carries the mark itself.
  if (!root) root = item;
  const BOOL marked = root->markLevel() != 0;
  // Remove mark takes a mark away and never makes one; the others toggle,
  // marking at the level the server keeps for marks made here.
  if (command == kCmdMarkRemove && !marked) return;
  // Level 0 removes the mark: a root at level 1 goes to 0, and an unmarked one goes to 2 whether
  // the command was High, Normal, Low or Track.
  session_->markItem(root, marked ? 0 : 2, CClientSession::kNoTarget, FALSE);
  // The mark's wait may have outlived the session or the list: no tip.
  if (!m_hWnd || !session_ || session_->isClosing()) return;
  // A user with (almost) nothing tracked yet learns where marks show.
  CTrackList* track = session_ ? CTrackList::find(session_) : nullptr;
  // With 0 or 1 rows in the Track list the tip is shown; from 2 rows on it is not.
  if (track && track->root() && track->rowCount() <= 1) {
    std::call_once(markTipStringsAdded, [] { platformAddStrings(kMarkTipStrings); });
    showTip(kMarkTip, m_hWnd, 0, nullptr);
  }
}

// The check state is read from the same item that markCurrent would change, so a reply shows as
// marked when its discussion is.
void CMessageList::OnUpdateMark(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  const BYTE kind = item ? item->getKind() : 0;
  if (!item || kind == kKindBulletin || kind == kKindFyi || kind == kKindLink ||
      (kind == kKindMark && item->markLevel() == 0)) {
    // No mark to show either: a button left down would claim one.
    ui->Enable(FALSE);
    ui->SetCheck(FALSE);
    return;
  }
  CItem* root = kind == kKindMark ? item : threadRootAtOrAbove(item);
  ui->Enable(TRUE);
  ui->SetCheck((root ? root : item)->markLevel() != 0);
}

// --- Copy URL --------------------------------------------------------------------------

void CMessageList::OnCopyUrl() {
  CItem* item = getCurrentNode();
  if (!item || !session_) return;
  const CString url = makeItemUrl(item, session_, nullptr);
  // An empty URL must not get this far, because putTextOnClipboard would wipe the clipboard for
  // nothing.
  if (!url.IsEmpty()) putTextOnClipboard(m_hWnd, url);
}

// --- the status-bar panes ----------------------------------------------------------------

CString CMessageList::datePaneText() {
  // Shows the posting time of the current item's target, or the file's own time when a file
  // attachment is selected. Without a target the pane is blank, even if a file is selected.
  CItem* item = getCurrentNode();
  CItem* target = targetOf(item);
  if (!target) return CString();
  CTime when = target->getPostedTime();
  if (auto* file = dynamic_cast<CFileHolderItem*>(selectedAttachment_.get())) when = file->fileTime;
  // Below this a time was never set.
  if (when.GetTime() < 0x2000001) return CString();
  return formatDateTime(when, kDateText, kTimeNoSeconds, ' ');
}

// A selected attachment takes precedence over the current item. FALSE means there is no file on
// the server to measure, and text is then left untouched, so the caller has to clear it.
BOOL CMessageList::sizePaneText(CString& text) {
  CItem* item = selectedAttachment_.get();
  if (!item) item = getCurrentNode();
  auto* file = dynamic_cast<CFileHolderItem*>(item);
  if (!file || !file->hasServerFile()) return FALSE;
  // Whole kilobytes, rounded down but never below 1: 500 bytes give 1k, 2047 give 1k and 2048 give
  // 2k.
  text.Format("%luk", (unsigned long)std::max<DWORD>(1, file->fileSize / 1024));
  return TRUE;
}

void CMessageList::OnUpdateDatePane(CCmdUI* ui) {
  // MFC draws no text in a disabled status-bar pane, so the pane is enabled whatever the text.
  ui->Enable(TRUE);
  ui->SetText(datePaneText());
}

void CMessageList::OnUpdateSizePane(CCmdUI* ui) {
  ui->Enable(TRUE);
  CString text;
  // An item without a file shows no size, never the last file's.
  if (!sizePaneText(text)) text.Empty();
  ui->SetText(text);
}

// --- moving and the web pane ---------------------------------------------------------------

void CMessageList::OnPreviousMessage() {
  if (!isDrawing()) moveFocusUp();
}

void CMessageList::OnNextMessage() {
  if (!isDrawing()) moveFocusDown();
}

void CMessageList::OnUpdateNextMessage(CCmdUI* ui) { ui->Enable(lines_.count() > 0); }

namespace {

// Only the direct parent is examined, so a reply further down in a web section does not qualify. A
// null item gives FALSE.
BOOL inWebSection(CItem* item) {
  auto* section = dynamic_cast<CSectionItem*>(item ? nodeOrNull(item->getParent()) : nullptr);
  return section && (section->sectionFlags & CSectionItem::kFlagWeb);
}

}  // namespace

// The web page of the section shows in place of the list.
void CMessageList::OnViewHypertext() {
  // The cast fails for a list whose parent is another kind of window, and the command then does
  // nothing.
  auto* window = m_hWnd ? dynamic_cast<CParticipantWnd*>(GetParent()) : nullptr;
  if (window && window->hasPane()) window->showPane(nullptr);
}

void CMessageList::OnUpdateViewHypertext(CCmdUI* ui) { ui->Enable(inWebSection(getCurrentNode())); }
