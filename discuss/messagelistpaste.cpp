// Text coming into a message list, from Edit > Paste or dropped on a row:
// it opens a compose window with the text, as a reply to the item or as a
// new discussion of the list's section.
#include <cstring>

#include "discuss/composewnd.h"
#include "discuss/itemtransfer.h"
#include "discuss/messagelist.h"
#include "discuss/pasteasdlg.h"
#include "items/contentitem.h"
#include "platform/ui/clipboard.h"

namespace {

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

BOOL repliable(CItem* item) {
  auto* content = dynamic_cast<CContentItem*>(item);
  return content && content->canReplyTo();
}

// The text of a global block, never read past its end.
CString textOfBlock(HGLOBAL mem) {
  CString text;
  if (!mem) return text;
  const size_t size = ::GlobalSize(mem);
  // Reading stops at the terminator or the block's end, so a 5-byte block of 5 letters with no
  // terminator gives 5 characters. A failed lock gives an empty text.
  if (const char* p = static_cast<const char*>(::GlobalLock(mem))) {
    text = CString(p, int(strnlen(p, size)));
    ::GlobalUnlock(mem);
  }
  return text;
}

}  // namespace

// Climbs from the item itself to the nearest folder or document: for a reply to a subject in a
// folder it gives the folder. Reaching the postbox first gives null, so the new subject has no
// container.
CItem* CMessageList::newSubjectContainer(CItem* item) {
  for (CItem* n = item; n; n = nodeOrNull(n->getParent())) {
    const BYTE kind = n->getKind();
    if (kind == kKindFolder || kind == kKindDocument) return n;
    if (kind == kKindPostbox) return nullptr;
  }
  return nullptr;
}

BOOL CMessageList::canReplyHere() {
  CItem* item = getCurrentNode();
  return item && repliable(item) && (sectionRights() & 0x04);
}

void CMessageList::OnUpdatePaste(CCmdUI* ui) {
  ui->Enable(session_ && (canPost() || canReplyHere()) && ::IsClipboardFormatAvailable(CF_TEXT));
}

void CMessageList::OnPaste() {
  if (!session_ || !(canPost() || canReplyHere())) return;
  CString text;
  if (::OpenClipboard(m_hWnd)) {
    // The handle stays the clipboard's: its text is copied before the clipboard closes, and it is
    // not freed here.
    text = textOfBlock(::GetClipboardData(CF_TEXT));
    ::CloseClipboard();
  }
  if (text.IsEmpty()) return;
  pasteText(text);
}

// Asks only when both posting and replying are possible; with neither, choice stays IDCANCEL and
// nothing opens.
BOOL CMessageList::pasteText(const CString& text) {
  const BOOL post = canPost(), reply = canReplyHere();
  UINT choice = IDCANCEL;
  if (post && reply)
    choice = CPasteAsDlg::ask(TRUE, this);
  else if (post)
    choice = CPasteAsDlg::kNewSubject;
  else if (reply)
    choice = CPasteAsDlg::kReply;
  // The question ran a message loop: the session may have gone.
  if (choice == IDCANCEL || !session_ || session_->isClosing()) return FALSE;
  // Read only after the question, since the current item may have changed while it was open.
  CItem* current = getCurrentNode();
  if (choice == CPasteAsDlg::kReply) {
    if (!current || !repliable(current)) return FALSE;
    return openReplyWindow(this, session_, current, text) != nullptr;
  }
  CItem* box = rootRecord();
  if (!box) return FALSE;
  return openNewSubjectWindow(this, session_, box, newSubjectContainer(current), text) != nullptr;
}

// onDrop tests canPasteItem before it calls this. A subject or reply gets a reply, a section gets
// a new subject in the postbox that must be its first child, and another item gets one in this
// list's root record, placed by newSubjectContainer.
BOOL CMessageList::dropText(CItem* target, const CString& text) {
  if (!target || !session_ || session_->isClosing() || text.IsEmpty()) return FALSE;
  CItemRef hold(target);
  const BYTE kind = target->getKind();
  if (kind == kKindSubject || kind == kKindReply) return openReplyWindow(this, session_, target, text) != nullptr;
  if (kind == kKindSection) {
    CItem* box = nodeOrNull(target->getFirstChild());
    if (!box || box->getKind() != kKindPostbox) return FALSE;
    return openNewSubjectWindow(this, session_, box, nullptr, text) != nullptr;
  }
  CItem* box = rootRecord();
  if (!box) return FALSE;
  return openNewSubjectWindow(this, session_, box, newSubjectContainer(target), text) != nullptr;
}

CString CMessageList::droppedText(COleDataObject* data) {
  if (!data || !data->IsDataAvailable(CF_TEXT)) return CString();
  HGLOBAL mem = data->GetGlobalData(CF_TEXT);
  const CString text = textOfBlock(mem);
  // Unlike the clipboard's handle, the block from GetGlobalData is the caller's to free, once its
  // text is copied.
  if (mem) ::GlobalFree(mem);
  return text;
}
