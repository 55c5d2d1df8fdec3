// The File menu's commands of a message list on files and documents: Open
// (a document through Launch As), View, Add to Folder, Lock, Unlock and
// Update.
#include "discuss/messagelist.h"
#include "discuss/dorvelresources.h"
#include "discuss/fileviewer.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/sectionitem.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/documentops.h"
#include "protocol/filecommands.h"
#include "protocol/filefetch.h"
#include "shell/messagebox.h"

#include <mutex>

#include "items/localfiles.h"
#include "platform/res/stringtable.h"
#include "shell/tipdlg.h"

namespace {

// The tip after a lock: the file's name, then how to post the changes.
constexpr UINT kLockedTip = 149, kLockedTipMore = 150;
const ResString kLockTipStrings[] = {
    {kLockedTip,
     "You have locked the file \"%s\". Other users will not be able to post updates to this file until you "
     "Unlock it."},
    {kLockedTipMore,
     "\n\nIf you make changes to the file, you can post your changes by selecting this file again and choosing "
     "Update from the File menu. You will have the option of Unlocking the file at that time."},
};
std::once_flag lockTipStringsAdded;

// The document a command on the item acts on: the document itself or the
// one whose current revision it is.
CDocumentItem* documentOf(CItem* item) {
  if (auto* document = dynamic_cast<CDocumentItem*>(item)) return document;
  if (auto* revision = dynamic_cast<CRevisionItem*>(item))
    return revision->isCurrentRevision() ? revision->document() : nullptr;
  return nullptr;
}

CItem* folderFor(CItem* item) {
  for (CItem* at = item; isNode(at); at = at->getParent())
    if (at->getKind() == kKindFolder) return at;
  return nullptr;
}

}  // namespace

// A file picked among a posting's attachments, else the current item.
CItem* CMessageList::fileTarget() {
  if (CItem* file = menuFile_.get()) return file;
  if (CItem* file = selectedAttachment_.get()) return file;
  return getCurrentNode();
}

CItem* CMessageList::fileHolder(CItem* target) {
  if (target && target == menuFile_.get()) return menuFileHolder_.get();
  return target && target == selectedAttachment_.get() ? getCurrentNode() : nullptr;
}

CItem* CMessageList::currentFileItem() {
  CItem* item = fileTarget();
  return dynamic_cast<CFileHolderItem*>(item) ? item : nullptr;
}

void CMessageList::OnUpdateFileItem(CCmdUI* ui) { ui->Enable(session_ && currentFileItem() != nullptr); }

namespace {
// A fetch may have run a loop (its "already being transferred" box) in
// which the file's message was read anew or deleted: the file, held, is
// still there to look at, and the user hears it is gone.
void sayIfGone(CClientSession* session, CItem* file) {
  if (file->isGone()) fileStillThere(session, FALSE);
}
}  // namespace

void CMessageList::OnFileOpen() {
  CItem* item = fileTarget();
  if (!session_ || !session_->connection() || !dynamic_cast<CFileHolderItem*>(item)) return;
  CItemRef hold(item);
  if (item->isGone()) {
    sayIfGone(session_, item);
    return;
  }
  if (CDocumentItem* document = documentOf(item)) {
    launchFile(session_, document, canPost(), m_hWnd);
    return;
  }
  CClientSession* session = session_;
  session->connection()->fetchFile(item, kFetchLaunch, nullptr, 0, nullptr, nullptr, FALSE);
  sayIfGone(session, item);
}

void CMessageList::OnFileView() { viewCurrentFile(0); }

// The viewer prints what it shows, as its own File > Print does.
void CMessageList::OnPrintFile() { viewCurrentFile(kViewThenPrint); }

void CMessageList::viewCurrentFile(LPARAM viewerArg) {
  CItem* item = currentFileItem();
  if (!session_ || !session_->connection() || !item) return;
  auto* document = dynamic_cast<CDocumentItem*>(item);
  if (document && !document->currentRevisionId) {
    addDorvelResources();
    showMessageById(kStrNoRevisions, kProductNameId, m_hWnd);
    return;
  }
  CItemRef hold(item);
  CClientSession* session = session_;
  if (item->isGone()) {
    sayIfGone(session, item);
    return;
  }
  // A hit list's files open with the searched words marked.
  session->connection()->fetchFile(item, kFetchView, nullptr, viewFileFlags() | viewerArg, nullptr, nullptr, FALSE);
  sayIfGone(session, item);
}

void CMessageList::OnUpdateAddToFolder(CCmdUI* ui) { ui->Enable(session_ && folderFor(fileTarget()) && canPost()); }

void CMessageList::OnAddToFolder() {
  CItem* folder = folderFor(fileTarget());
  if (!session_ || !folder) return;
  CItemRef hold(folder);
  addFilesToFolderCommand(session_, folder, m_hWnd);
}

void CMessageList::OnUpdateLockFile(CCmdUI* ui) {
  CDocumentItem* document = documentOf(fileTarget());
  ui->Enable(session_ && document && !document->isLocked() && canPost());
}

void CMessageList::OnLockFile() {
  CDocumentItem* document = documentOf(fileTarget());
  if (!session_ || !document) return;
  CItemRef hold(document);
  // The lock waits in a loop that may close this list: the document, when
  // locked, is still the session's and its windows were told.
  const HWND self = m_hWnd;
  if (!lockDocument(session_, document) || (self && !::IsWindow(self))) return;
  std::call_once(lockTipStringsAdded, [] { platformAddStrings(kLockTipStrings); });
  showTip(kLockedTip, m_hWnd, kLockedTipMore, abbreviateMiddle(document->getFileName(), 25));
}

void CMessageList::OnUpdateFileFile(CCmdUI* ui) {
  CDocumentItem* document = documentOf(fileTarget());
  // Only the lock's holder with the post right, or a section manager, who may break locks.
  ui->Enable(session_ && document && document->isLocked() &&
             ((canPost() && document->isLockedByMe(session_)) || (sectionRights() & CSectionItem::kRightManage)));
}

void CMessageList::OnUnlockFile() {
  CDocumentItem* document = documentOf(fileTarget());
  if (!session_ || !document) return;
  CItemRef hold(document);
  // The unlock tells the windows of a document still in the tree.
  unlockFile(session_, document, m_hWnd);
}

void CMessageList::OnUpdateUpdateFile(CCmdUI* ui) {
  CDocumentItem* document = documentOf(fileTarget());
  ui->Enable(session_ && document && canPost() && document->isLockedByMe(session_));
}

void CMessageList::OnUpdateFileCommand() {
  CDocumentItem* document = documentOf(fileTarget());
  if (!session_ || !document) return;
  CItemRef hold(document);
  const HWND self = m_hWnd;
  const DWORD id = document->getId();
  // The dialog and the post run loops: the list may have closed, the
  // document gone from the tree.
  if (!updateFile(session_, document, m_hWnd) || (self && !::IsWindow(self))) return;
  if (isLiveItem(session_, id, document)) session_->notifyWindows(document, 0x40);
  resetLines();
}
