// File > Save As of a message list (the current message, or the whole
// discussion open in the list, written to a text file) and what its
// printed pages start with and carry at their top.
#include <cstdio>

#include "discuss/itemtransfer.h"
#include "platform/base/fsname.h"
#include "discuss/messagelist.h"

#include "items/fileitems.h"
#include "protocol/filecommands.h"
#include "platform/mfc/commdlg.h"
#include "items/filecache.h"
#include "items/postitem.h"
#include "items/textstyle.h"
#include "shell/mailhandoff.h"
#include "shell/progressbox.h"
#include "shell/messagebox.h"

namespace {

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

void warn(HWND owner, LPCSTR text) {
  ownMessageBox(owner, text, "Warning", MB_OK | MB_ICONSTOP, nullptr, nullptr, 0, nullptr);
}

}  // namespace

void CMessageList::OnUpdateSaveAs(CCmdUI* ui) {
  CItem* item = fileTarget();
  ui->Enable(item && (item->isPosting() || dynamic_cast<CFileHolderItem*>(item)));
}

void CMessageList::OnSaveAs() {
  CItem* item = fileTarget();
  // Files, revisions and documents save the server's file.
  if (item && session_ && dynamic_cast<CFileHolderItem*>(item)) {
    CItemRef hold(item);
    // A file picked among a message's attachments lives in that message.
    saveFileAs(session_, item, canPost(), m_hWnd, fileHolder(item));
    return;
  }
  if (!item || !item->isPosting() || !session_) return;
  CItemRef hold(item);
  CFileDialog dlg(FALSE, "TXT", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                  "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this);
  if (dlg.DoModal() != IDOK) return;
  const CString path = dlg.GetPathName();
  // The dialog ran a message loop: the list may have lost its session.
  if (path.IsEmpty() || !session_ || session_->isClosing()) return;
  saveAsText(item, path);
}

BOOL CMessageList::saveAsText(CItem* item, const CString& path) {
  if (!item || !session_ || path.IsEmpty()) return FALSE;
  CItemRef hold(item);
  HCURSOR old = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  const BOOL thread = item->getKind() == kKindSubject && isExpanded(item);
  if (thread) session_->refreshItem(item, 3);
  // Written beside the file and renamed over it once complete: a failure
  // leaves an existing file as it was.
  const CString temp = path + ".~tm";
  FILE* f = fopen(fsPath(temp).c_str(), "wb");
  if (!f) {
    ::SetCursor(old);
    warn(m_hWnd, "Unable to create file");
    return FALSE;
  }
  BOOL ok = TRUE;
  CItemRef cur(item);
  int depth = 0;
  while (!cur.isNull() && ok) {
    CString text;
    formatItemAsText(cur.get(), session_, depth, thread ? 2 : 0, text, TRUE, nullptr);
    if (!text.IsEmpty() && fwrite(LPCSTR(text), 1, size_t(text.GetLength()), f) != size_t(text.GetLength())) ok = FALSE;
    if (!thread || session_->isClosing()) break;
    // On in outline order through the session's tree, never above the subject.
    CItemRef next;
    session_->getFirstChild(next, cur.get());
    if (!next.isNull()) {
      ++depth;
      cur = next;
      continue;
    }
    for (;;) {
      if (depth == 0) {
        cur.release();
        break;
      }
      session_->getNextSibling(next, cur.get());
      if (!next.isNull()) {
        cur = next;
        break;
      }
      CItem* parent = nodeOrNull(cur->getParent());
      if (!parent || parent->getKind() != kKindReply || depth <= 1) {
        cur.release();
        break;
      }
      cur.assignPtr(parent);
      --depth;
    }
  }
  if (fclose(f) != 0) ok = FALSE;
  if (ok && fsRename(temp, path) != 0) ok = FALSE;
  ::SetCursor(old);
  if (!ok) {
    fsUnlink(temp);
    warn(m_hWnd, "Error writing to file");
  }
  return ok;
}

// --- printing --------------------------------------------------------------------------

void CMessageList::beginPrint(CItemRef& start, int range, CDC* dc) {
  printing_ = TRUE;
  if (range == kPrintAll && listSource_) {
    listSource_->getFirstChild(start, nullptr);
  } else if (range == kPrintDiscussion && listSource_) {
    // A discussion, or a folder, with everything below it.
    while (!start.isNull() && start->getKind() != kKindSubject && start->getKind() != kKindFolder) {
      CItemRef parent;
      listSource_->getParent(parent, start.get());
      if (parent.isNull()) break;
      start = parent;
    }
  }
  LOGFONT lf{};
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = VARIABLE_PITCH;
  readFontPreference(lf, "Header", "Arial", 12, FW_BOLD);
  printFont_.DeleteObject();
  printFont_.CreateFontIndirect(&lf);
  createPrintTextStyle(TRUE, dc);
  if (range == kPrintDiscussion && !start.isNull() && session_) {
    HCURSOR old = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    session_->refreshItem(start.get(), 3);
    ::SetCursor(old);
  }
}

void CMessageList::endPrint() {
  printing_ = FALSE;
  createPrintTextStyle(FALSE, nullptr);
  printFont_.DeleteObject();
}

void CMessageList::printPageLabel(CDC* dc, int page) {
  CFont* old = printFont_.GetSafeHandle() ? dc->SelectObject(&printFont_) : nullptr;
  const UINT align = dc->SetTextAlign(TA_LEFT | TA_BOTTOM);
  COutlineView::printPageLabel(dc, page);
  const CString name = itemString(kProductNameId, "Tesmarin");
  dc->TextOut(0, -30, name);
  dc->SetTextAlign(align);
  if (old) dc->SelectObject(old);
}

// --- Send As Mail ------------------------------------------------------------------------

namespace {

// Tells the wait for attached files that the session went.
class CMailSessionWatch : public CSessionListener {
 public:
  using CSessionListener::CSessionListener;
};

// Handles the messages waiting, sleeping until one arrives or a tenth of
// a second passed: the wait for files never spins.
void pumpMessagesOnce() {
  ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(int(msg.wParam));
      return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

// 0 every file is in the cache, 1 one is not there at all, above 1 one is
// still arriving.
int attachmentsState(const CStringArray& paths) {
  int summary = 0;
  for (int i = 0; i < paths.GetSize(); ++i) {
    const int state = fileCache ? fileCache->getStateByPath(paths[i]) : CFileCache::kNoEntry;
    if (state == CFileCache::kNoEntry) return state;
    if (summary == 0) summary = state;
  }
  return summary;
}

}  // namespace

void CMessageList::OnUpdateSendAsMail(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  ui->Enable(item && item->isPosting());
}

void CMessageList::OnSendAsMail() {
  CItem* item = getCurrentNode();
  if (item && item->isPosting()) sendAsMail(item);
}

BOOL CMessageList::sendAsMail(CItem* item) {
  if (!item || !session_ || session_->isClosing()) return FALSE;
  CItemRef hold(item);
  CClientSession* session = session_;
  const HWND self = m_hWnd;
  HCURSOR old = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  const BOOL thread = item->getKind() == kKindSubject && isExpanded(item);
  CString subject;
  for (CItem* n = item; n; n = nodeOrNull(n->getParent())) {
    if (n->getKind() == kKindSubject) {
      auto* post = dynamic_cast<CPostItem*>(n);
      subject = post ? post->getSubject() : n->getTitle();
      break;
    }
  }
  if (thread) session->refreshItem(item, 3);
  CString text;
  CAttachmentList files;
  const int made = session->isClosing() ? 0 : formatItemAsText(item, session, 0, thread ? 1 : 0, text, FALSE, &files);
  ::SetCursor(old);
  // The formatter locked every file it collected: whatever happens below,
  // they are unlocked on the way out.
  struct Unlock {
    CStringArray& paths;
    ~Unlock() {
      for (int i = 0; i < paths.GetSize(); ++i)
        if (fileCache) fileCache->unlock(paths[i]);
    }
  } unlock{files.paths};
  if (session->isClosing()) return FALSE;
  if (made < 0)
    showMessageBox(itemString(kCopyTruncatedMsg, "The copied discussion has been truncated due to its long length."),
                   kCopyTruncatedMsg, kProductNameId, self);

  // Files still arriving are waited for in the message loop, behind a box
  // whose Cancel gives up the mail; the session closing gives it up too.
  int state = attachmentsState(files.paths);
  if (state > CFileCache::kNoEntry) {
    CMailSessionWatch watch(session);
    CProgressBox box("Waiting for the attached files...", nullptr, "Send As Mail", self, TRUE, FALSE);
    box.create();
    while (state > CFileCache::kNoEntry) {
      pumpMessagesOnce();
      if (box.isCancelled() || !watch.session() || watch.session()->isClosing() || !::IsWindow(self)) break;
      state = attachmentsState(files.paths);
    }
    box.destroy();
  }
  if (state != CFileCache::kComplete || !::IsWindow(self)) return FALSE;
  MailAttachmentSet set;
  set.paths.Append(files.paths);
  set.names.Append(files.names);
  set.positions.Append(files.positions);
  CStringArray recipients;
  sendMailMessage(subject, text, recipients, set, TRUE, this);
  return TRUE;
}
