/*
 * Runs the dialog that gathers recipients and sends them an item, or a web page when there is no
 * item. Messages pass through link_ first; its Add action produces a candidate, which addChosen
 * checks and puts in both the list box and chosen_. Those two are kept row for row, because Info
 * and Remove use the list's row as an index into chosen_. Each entry in chosen_ holds a reference
 * until it is removed or the dialog is destroyed. OnOK validates, sends and closes.
 */
#include "discuss/pickerdlg.h"

#include "discuss/composeresources.h"
#include "discuss/composewnd.h"
#include "discuss/pickerpage.h"
#include "items/groupitem.h"
#include "items/user.h"
#include "platform/base/text1252.h"
#include "shell/messagebox.h"
#include "shell/uiresources.h"
#include "shell/windowwaits.h"

namespace {
constexpr DWORD kEveryoneId = 2;
constexpr int kRowHeight = 17;
constexpr int kTitleChars = 80;

// In a web comment the line feed separates address, title and text, so a break inside the first
// two would shift the fields.
CString withoutLineBreaks(CString s) {
  s.Replace('\r', ' ');
  s.Replace('\n', ' ');
  return s;
}
}  // namespace

BEGIN_MESSAGE_MAP(CPickerDlg, CDialog3D)
  ON_BN_CLICKED(kIdRemove, OnRemove)
  ON_LBN_SELCHANGE(kIdChosenList, OnChosenSelChange)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPickerDlg::CPickerDlg(UINT templateId, CWnd* parent, CClientSession* session, CItem* item)
    : CDialog3D(templateId, parent),
      CSessionListener(session),
      item_(item),
      itemId_(item ? item->getId() : 0),
      link_(this, session) {
  addComposeResources();
  // Participants on the item or on a node above it are enough to set the flag, which makes
  // addChosen refuse replicated users.
  for (CItem* n = item; isNode(n); n = n->getParent())
    if (n->hasParticipants()) participants_ = TRUE;
}

CPickerDlg::~CPickerDlg() {
  for (int i = 0; i < chosen_.GetSize(); ++i) CItem::release(static_cast<CItem*>(chosen_[i]));
  chosen_.RemoveAll();
}

// The item's reference is dropped and the session link cut before the dialog ends, so handlers
// that still run find no session and return early.
void CPickerDlg::detach() {
  CSessionListener::detach();
  item_.release();
  if (m_hWnd) EndDialog(IDCANCEL);
}

// Address "a", title "b" and text "c" give "<web>a", "b" and "c" on three lines. With an item, an
// empty text is replaced by the first 80 characters of its title.
CString CPickerDlg::fyiComment(CItem* item, const CString& typed, const CString& address, const CString& title) {
  CString comment = CComposeWnd::trimMessageText(typed);
  if (!item) return "<web>" + withoutLineBreaks(address) + "\n" + withoutLineBreaks(title) + "\n" + comment;
  if (comment.IsEmpty()) comment = item->getTitle().Left(kTitleChars);
  return comment;
}

// Groups are compared by name with case ignored and refused silently; other records are compared
// by id and refused with a message. A refused record gains no reference, so the caller's release
// is all it needs.
BOOL CPickerDlg::addChosen(CItem* record) {
  if (!record) return FALSE;
  if (auto* group = dynamic_cast<CGroupItem*>(record)) {
    if (group->getId() == kEveryoneId) return FALSE;
    for (int i = 0; i < chosen_.GetSize(); ++i) {
      auto* other = dynamic_cast<CGroupItem*>(static_cast<CItem*>(chosen_[i]));
      if (other && compareNoCase1252(other->name, group->name) == 0) return FALSE;
    }
  } else {
    auto* user = dynamic_cast<CUser*>(record);
    if (participants_ && user && user->isReplicated()) {
      showMessageById(kStrReplicatedParticipant, kProductNameId, m_hWnd);
      return FALSE;
    }
    for (int i = 0; i < chosen_.GetSize(); ++i)
      if (static_cast<CItem*>(chosen_[i])->getId() == record->getId()) {
        showMessageById(kStrNameAdded, kProductNameId, m_hWnd);
        return FALSE;
      }
  }
  CItem::addRef(record);
  int row = chosen_.GetSize();
  if (list_.m_hWnd) row = list_.AddString(CPickerPage::rowText(record));
  // AddString returns the row where the text landed, which need not be the last, and the record
  // goes in at that same index. An error such as -1 falls back to appending. Before the window
  // exists the record is just appended, and OnInitDialog fills the list later.
  if (row < 0 || row > chosen_.GetSize()) row = chosen_.GetSize();
  chosen_.InsertAt(row, record);
  return TRUE;
}

BOOL CPickerDlg::OnInitDialog() {
  list_.SubclassDlgItem(kIdChosenList, this);
  list_.setItemSize(SIZE{0, kRowHeight});
  CDialog3D::OnInitDialog();
  showParticipantsNote();
  // The directory list below the name edit and the group combo.
  link_.open(RECT{8, 40, 108, 84});
  if (CWnd* remove = GetDlgItem(kIdRemove)) remove->EnableWindow(FALSE);
  for (int i = 0; i < chosen_.GetSize(); ++i) list_.AddString(CPickerPage::rowText(static_cast<CItem*>(chosen_[i])));
  return TRUE;
}

void CPickerDlg::showParticipantsNote() {
  CItem* top = isNode(item_.get()) ? item_->getTopItem() : nullptr;
  CWnd* note = GetDlgItem(kIdParticipantsNote);
  if (top && top->hasParticipants()) {
    if (note) {
      note->SetFont(uiResources.dialogFont());
      note->ShowWindow(SW_SHOW);
    }
    return;
  }
  if (note) note->ShowWindow(SW_HIDE);
  // Without the note the dialog ends below its buttons: 13 dialog units
  // of the shared dialog font less.
  int h = 0;
  CClientDC dc(this);
  if (CFont* font = uiResources.dialogFont()) {
    CFont* old = dc.SelectObject(font);
    TEXTMETRIC tm{};
    if (dc.GetTextMetrics(&tm)) h = tm.tmHeight;
    dc.SelectObject(old);
  }
  CRect r;
  GetWindowRect(&r);
  // With a font 13 pixels high the window loses 13 * 13 / 8 = 21 pixels, as a vertical dialog unit
  // is an eighth of the font height.
  SetWindowPos(nullptr, 0, 0, r.Width(), r.Height() - 13 * h / 8, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CPickerDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The directory is told before WM_DESTROY is routed any further, while the host window still
  // exists.
  if (msg == WM_DESTROY) link_.detach();
  CPickerDirectoryLink::Action action;
  if (m_hWnd && link_.route(msg, wParam, lParam, result, action)) {
    if (action == CPickerDirectoryLink::kAddWanted) addFromDirectory();
    if (action == CPickerDirectoryLink::kInfoWanted) {
      const int row = list_.m_hWnd ? list_.GetCurSel() : -1;
      link_.showInfo(row >= 0 && row < chosen_.GetSize() ? static_cast<CItem*>(chosen_[row]) : nullptr);
    }
    return TRUE;
  }
  return CDialog3D::OnWndMsg(msg, wParam, lParam, result);
}

void CPickerDlg::addFromDirectory() {
  // A fetch runs messages, so another Add can arrive during a wait; it is ignored here.
  if (!session() || link_.isWaiting()) return;
  // The mode is read before makeCandidate, since focus changes handled during its fetch can alter
  // it.
  const BOOL user = !link_.groupMode();
  CItem* candidate = link_.makeCandidate();
  if (!candidate) return;
  // The fetch of a group ran a message loop: the dialog may have gone.
  if (m_hWnd && addChosen(candidate) && user) link_.userAdded();
  // addChosen took its own reference if it accepted the record, so this one is given back either
  // way.
  CItem::release(candidate);
}

void CPickerDlg::OnOK() {
  CClientSession* s = session();
  if (!s || link_.isWaiting()) return;
  // itemId_ is 0 when a web page is being sent, and the check is then skipped.
  if (itemId_ && !s->getPool()->findById(itemId_)) {
    // The item went while the dialog was open: only Cancel is left.
    showMessageById(kStrFyiItemDeleted, 0, m_hWnd);
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
    return;
  }
  // Enter in the name edit adds the name typed instead.
  if (link_.takePendingName()) {
    // The dialog stays open after the name is added; sending takes another OK.
    addFromDirectory();
    return;
  }
  if (chosen_.GetSize() == 0) {
    showMessageById(kStrNoRecipients, kProductNameId, m_hWnd);
    return;
  }
  // OK is disabled before the send, so a second press cannot start another one.
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  CString typed;
  GetDlgItemText(kIdComment, typed);
  const CString comment = fyiComment(item_.get(), typed, pageAddress, pageTitle);
  s->sendFyi(item_.get(), chosen_, comment, FALSE, FALSE);
  EndDialog(IDOK);
}

void CPickerDlg::OnCancel() {
  // A directory reply awaited ends with the dialog; the dialog's loop ends
  // once that wait has returned.
  if (link_.isWaiting()) {
    // The directory is closed first so that it asks nothing more once the wait is ended.
    if (CPickerDirectory* d = link_.directory()) d->close();
    endWindowWaits(m_hWnd);
  }
  EndDialog(IDCANCEL);
}

void CPickerDlg::OnRemove() {
  const int row = list_.GetCurSel();
  if (row < 0 || row >= chosen_.GetSize()) return;
  CItem* item = static_cast<CItem*>(chosen_[row]);
  chosen_.RemoveAt(row);
  list_.DeleteString(UINT(row));
  // The reference goes last, after both the array and the list box have let go of the entry.
  CItem::release(item);
  // Deleting the selected row leaves the list without a selection, so Remove waits for the next
  // one.
  if (CWnd* remove = GetDlgItem(kIdRemove)) remove->EnableWindow(FALSE);
}

void CPickerDlg::OnChosenSelChange() {
  if (CWnd* remove = GetDlgItem(kIdRemove)) remove->EnableWindow(TRUE);
}

void CPickerDlg::OnDestroy() {
  // A parent receives WM_DESTROY before its children are destroyed, so the list window still
  // exists and can be unhooked from list_ here.
  if (list_.m_hWnd) list_.UnsubclassWindow();
  CDialog3D::OnDestroy();
}
