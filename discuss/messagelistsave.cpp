// File > Save As of a message list (the current message, or the whole
// discussion open in the list, written to a text file) and what its
// printed pages start with and carry at their top.
#include <cstdio>

#include "discuss/itemtransfer.h"
#include "discuss/messagelist.h"

#include "items/fileitems.h"
#include "protocol/filecommands.h"
#include "platform/mfc/commdlg.h"
#include "items/textstyle.h"
#include "shell/messagebox.h"

namespace {

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

void warn(LPCSTR text) { ownMessageBox(nullptr, text, "Warning", MB_OK | MB_ICONSTOP, nullptr, nullptr, 0, nullptr); }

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
    saveFileAs(session_, item, canPost(), m_hWnd);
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
  FILE* f = fopen(temp, "wb");
  if (!f) {
    ::SetCursor(old);
    warn("Unable to create file");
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
  if (ok && std::rename(temp, path) != 0) ok = FALSE;
  ::SetCursor(old);
  if (!ok) {
    std::remove(temp);
    warn("Error writing to file");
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
  readFontPreference(lf, "Header", "Arial", 12, FW_BOLD, dc);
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
