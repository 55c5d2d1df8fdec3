/*
 * Asks in a modal dialog whether pasted text becomes a new subject or a reply, and hands back one
 * command id. The constructor registers the dialog's in-memory template, OnInitDialog sets the
 * radio buttons from replyAllowed_, and OnOK stores the answer in choice_ before the dialog
 * closes. ask() wraps that sequence.
 */
#include "discuss/pasteasdlg.h"

#include <mutex>

#include "platform/mfc/frame.h"
#include "platform/ui/dialog.h"

namespace {

// WS_GROUP on the first radio button opens the group and WS_GROUP on OK ends it, so another choice
// has to go between them.
const DLGITEMTABLE kItems[] = {
    {"Button", "Paste as &New Subject", int(CPasteAsDlg::kNewSubject), 10, 10, 120, 12,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Paste as &Reply", int(CPasteAsDlg::kReply), 10, 26, 120, 12, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "OK", IDOK, 140, 8, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 140, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", int(ID_HELP), 140, 42, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(CPasteAsDlg::kTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 200, 62,
                            "Paste As", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

}  // namespace

CPasteAsDlg::CPasteAsDlg(BOOL replyAllowed, CWnd* parent)
    : CDialog3D(kTemplateId, parent), replyAllowed_(replyAllowed) {
  // DoModal finds the template by its id, so it is registered first, and once however many dialogs
  // are made.
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

UINT CPasteAsDlg::ask(BOOL replyAllowed, CWnd* parent) {
  CPasteAsDlg dlg(replyAllowed, parent);
  if (dlg.DoModal() != IDOK) return IDCANCEL;
  return dlg.choice();
}

BOOL CPasteAsDlg::OnInitDialog() {
  CDialog3D::OnInitDialog();
  ::CheckRadioButton(m_hWnd, kNewSubject, kReply, replyAllowed_ ? kReply : kNewSubject);
  if (!replyAllowed_)
    if (CWnd* reply = GetDlgItem(kReply)) reply->EnableWindow(FALSE);
  return TRUE;
}

void CPasteAsDlg::OnOK() {
  // Reply has to be allowed as well as checked; anything else counts as a new subject.
  choice_ = replyAllowed_ && ::IsDlgButtonChecked(m_hWnd, kReply) == BST_CHECKED ? kReply : kNewSubject;
  EndDialog(IDOK);
}
