/*
 * Asks for one line of text in a dialog built from an in-memory template. The constructor
 * registers the template once per run, so it is there before DoModal() looks it up. Values travel
 * through the members: OnInitDialog puts them into the controls, and OnOK reads them back.
 */
#include "shell/textentry.h"

#include <mutex>

namespace {

const DLGITEMTABLE kTextEntryItems[] = {
    {"Static", "&Enter text:", kTextEntryPromptId, 7, 7, 186, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kTextEntryEditId, 7, 18, 186, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 89, 38, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 143, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTextEntryTemplate = {int(kTextEntryTemplateId), nullptr,
                                     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
                                     0, 0, 200, 58, "Text Entry", nullptr, 8, "MS Sans Serif", kTextEntryItems,
                                     int(sizeof kTextEntryItems / sizeof kTextEntryItems[0])};
std::once_flag templateAdded;

}  // namespace

CTextEntryDlg::CTextEntryDlg(CWnd* parent) : CDialog(kTextEntryTemplateId, parent) {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTextEntryTemplate, 1); });
}

void CTextEntryDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kTextEntryPromptId, m_promptCtl);
  DDX_Text(dx, kTextEntryEditId, m_text);
}

BOOL CTextEntryDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Must follow the base call, whose data exchange attaches m_promptCtl to its control.
  m_promptCtl.SetWindowText(m_prompt);
  SetWindowText(m_caption);
  return TRUE;
}

void CTextEntryDlg::OnOK() {
  // When the exchange fails the dialog stays open; Cancel does not come through here, so m_text
  // keeps its earlier value.
  if (!UpdateData(TRUE)) return;
  m_promptCtl.GetWindowText(m_prompt);
  GetWindowText(m_caption);
  EndDialog(IDOK);
}
