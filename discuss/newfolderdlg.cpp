/*
 * Asks for a new folder's name and description, posts the folder under the chosen container and
 * brings the opening list up to date. The container has to be set before the dialog runs, since
 * OnInitDialog titles the window from it and OnOK returns without posting when it is missing.
 * After a post that succeeds, OnOK loads the container's children before it refreshes the list and
 * ends the dialog.
 */
#include "discuss/newfolderdlg.h"

#include <mutex>

#include "discuss/messagelist.h"
#include "items/folderitem.h"
#include "platform/mfc/frame.h"
#include "platform/res/stringtable.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "shell/winhelpers.h"

namespace {

const DLGITEMTABLE kNewFolderItems[] = {
    {"Static", "&Folder Name:", -1, 7, 7, 200, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kNewFolderNameId, 7, 17, 200, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Description:", -1, 7, 35, 200, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kNewFolderDescriptionId, 7, 45, 200, 50,
     ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 214, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 214, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", int(ID_HELP), 214, 41, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kNewFolderTemplate = {int(kNewFolderTemplateId), nullptr,
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 271,
                                     102, "New Folder", nullptr, 8, "MS Sans Serif", kNewFolderItems,
                                     int(sizeof kNewFolderItems / sizeof kNewFolderItems[0])};
const ResString kNewFolderStrings[] = {
    {kStrNewFolderIn, "New Folder in Folder \"%s\""},
    {kMsgFolderNeedsTitle, "Please enter a title for the folder."},
};
std::once_flag added;

// Blanks, tabs and line ends around the text go.
CString trimmed(const CString& text) {
  // The kept text is the half-open range from first to last: for "  a b\r\n" first stops at 2 and
  // last at 5, which gives "a b". In a text of blanks alone first runs up to last and the result
  // is empty.
  int first = 0, last = text.GetLength();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.Mid(first, last - first);
}

BOOL isContainer(CItem* item) {
  return isNode(item) && (item->getKind() == kKindPostbox || item->getKind() == kKindFolder);
}

}  // namespace

CItem* newFolderContainer(CMessageList* list, CItem* current) {
  for (CItem* n = current; isNode(n); n = n->getParent())
    if (isContainer(n)) return n;
  return list ? list->rootRecord() : nullptr;
}

CNewFolderDlg::CNewFolderDlg(CWnd* parentList, CClientSession* session)
    : CSessionDlgBase(kNewFolderTemplateId, parentList, session) {
  // The flag is shared by all dialogs of this class, so opening a second one adds nothing twice.
  std::call_once(added, [] {
    platformAddDialogTemplates(&kNewFolderTemplate, 1);
    platformAddStrings(kNewFolderStrings);
  });
}

void CNewFolderDlg::DoDataExchange(CDataExchange* dx) {
  CSessionDlgBase::DoDataExchange(dx);
  DDX_Control(dx, kNewFolderNameId, name_);
  DDX_Text(dx, kNewFolderDescriptionId, description_);
}

BOOL CNewFolderDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  CItem* container = container_.get();
  // The kind test also makes the cast below valid; under a postbox the template's own caption
  // stays.
  if (isNode(container) && container->getKind() == kKindFolder) {
    CString format, title;
    format.LoadString(kStrNewFolderIn);
    title.Format(format, LPCSTR(static_cast<CFolderItem*>(container)->subject));
    SetWindowText(title);
  }
  return TRUE;
}

void CNewFolderDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  CClientSession* session = this->session();
  CItem* container = container_.get();
  if (!session || !isNode(container)) return;
  CString name;
  name_.GetWindowText(name);
  // Only an empty field is refused: a name of blanks is a name.
  if (name.IsEmpty()) {
    showMessageById(kMsgFolderNeedsTitle, kProductNameId, m_hWnd);
    name_.SetFocus();
    return;
  }
  // The session takes the new item.
  auto* folder = new CFolderItem;
  folder->attributes = 4;
  folder->childCount = 0;
  folder->text = trimmed(description_);
  folder->subject = name;
  // With OK disabled during the wait, the button can't post the same folder twice; a refusal
  // enables it again.
  CWnd* ok = GetDlgItem(IDOK);
  if (ok) ok->EnableWindow(FALSE);
  // The dialog is modal: it waits for the server, so that a refusal leaves
  // the text in place and the counts as they were.
  const int posted = session->submitItem(container, folder, 0, nullptr, TRUE, 3);
  // The session may have gone during the wait, so isOpenSession checks the pointer before anything
  // is called on it.
  if (!isOpenSession(session) || session->isClosing() || !m_hWnd) return;
  if (!posted) {
    if (ok) ok->EnableWindow(TRUE);
    name_.SetFocus();
    return;
  }
  if (!loadParentFolders()) return;
  // A list with a source hears of the change through the session; one that has only a window is
  // reset to the container's parent.
  if (list_ && list_->source()) {
    session->notifyWindows(container, container->getKind() == kKindPostbox ? UINT(CClientSession::kChangeListClosed) : 1u);
  } else if (list_ && list_->m_hWnd) {
    CItem* above = container->getParent();
    if (isNode(above)) list_->resetToRoot(above);
  }
  EndDialog(IDOK);
}

BOOL CNewFolderDlg::loadParentFolders() {
  CClientSession* session = this->session();
  CItem* container = container_.get();
  if (!session || !isNode(container)) return FALSE;
  HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  const BOOL newOnly = session->newOnly();
  // newOnly is off just for the walk; the old setting comes back below, but only while the session
  // is still open to take it.
  session->setNewOnly(FALSE);
  CItemRef child;
  session->getFirstChild(child, container);
  while (child.get() && child->getKind() <= kKindFolder && isOpenSession(session) && !session->isClosing()) {
    // child keeps its item referenced until the next sibling is known. The walk ends at the first
    // child whose kind lies above kKindFolder.
    CItemRef next;
    session->getNextSibling(next, child.get());
    child = next;
  }
  if (isOpenSession(session)) session->setNewOnly(newOnly);
  ::SetCursor(old);
  return isOpenSession(session) && !session->isClosing();
}
