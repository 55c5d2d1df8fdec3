// The message list's compose commands: Reply opens a reply to the current
// item, New Subject a new discussion in the list's section.
#include "discuss/composewnd.h"
#include "discuss/messagelist.h"
#include "discuss/pickerdlg.h"
#include "items/contentitem.h"

namespace {
BOOL repliable(CItem* item) {
  auto* content = dynamic_cast<CContentItem*>(item);
  return content && content->canReplyTo();
}
}  // namespace

void CMessageList::OnReply() {
  CItem* item = getCurrentNode();
  if (!item || !session_ || !canPost() || !repliable(item)) return;
  // One reply per item: its window, wherever it went, comes back.
  if (showOpenReplyWindow(session_, item)) return;
  openReplyWindow(this, session_, item, CString());
}

void CMessageList::OnUpdateReply(CCmdUI* ui) {
  CItem* item = getCurrentNode();
  ui->Enable(item && session_ && canPost() && repliable(item));
}

void CMessageList::OnNewSubject() {
  CItem* box = rootRecord();
  if (!box || !session_ || !canPost()) return;
  openNewSubjectWindow(this, session_, box, newSubjectContainer(getCurrentNode()), CString());
}

void CMessageList::OnUpdateNewSubject(CCmdUI* ui) { ui->Enable(rootRecord() && session_ && canPost()); }

// --- FYI and Add Participants ------------------------------------------------------------

void CMessageList::OnFyi() {
  CItem* item = getCurrentNode();
  if (!item || !session_ || session_->isClosing()) return;
  CItemRef hold(item);
  CPickerDlg dlg(CPickerDlg::kFyiTemplateId, this, session_, item);
  dlg.DoModal();
}

void CMessageList::OnUpdateFyi(CCmdUI* ui) { ui->Enable(getCurrentNode() != nullptr && session_); }

void CMessageList::OnAddParticipants() {
  CItem* item = getCurrentNode();
  if (!item || !session_ || session_->isClosing()) return;
  CItem* top = item->getTopItem();
  if (!top) return;
  CItemRef hold(top);
  CPickerDlg dlg(CPickerDlg::kAddParticipantsTemplateId, this, session_, top);
  dlg.DoModal();
}
