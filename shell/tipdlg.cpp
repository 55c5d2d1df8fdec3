/*
 * Shows a tip from the string table unless the profile says it was turned off. showTip() checks
 * the profile, builds the text and runs a CTipDlg; its OnOK writes the entry that later calls
 * find. The tip id serves as string id, profile key and help context at once, so changing it
 * affects all three.
 */
#include "shell/tipdlg.h"

#include <cstdio>
#include <mutex>

#include "platform/mfc/winapp.h"
#include "shell/centerwindow.h"
#include "shell/strutil.h"
#include "shell/uiresources.h"

namespace {

const DLGITEMTABLE kItems[] = {
    {"Static", "#32516", -1, 8, 8, 21, 20, SS_ICON, 0, nullptr},
    {"Static", "", CTipDlg::kTextId, 36, 8, 200, 56, SS_LEFT, 0, nullptr},
    {"Button", "&Do not show this message again", CTipDlg::kCheckId, 36, 70, 160, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 130, 86, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 186, 86, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(CTipDlg::kTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 244, 106,
                            "First Time Tip", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

const char kSection[] = "tips";

CString keyOf(UINT tipId) {
  char key[16];
  snprintf(key, sizeof key, "%u", tipId);
  return key;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTipDlg, CDialog)
  ON_BN_CLICKED(57669, OnHelp)
END_MESSAGE_MAP()

CTipDlg::CTipDlg(UINT tipId, LPCSTR text, CWnd* parent)
    : CDialog(kTemplateId, parent), m_tipId(tipId), m_text(text ? text : "") {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

void CTipDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kCheckId, m_checkCtl);
  DDX_Control(dx, kTextId, m_textCtl);
  DDX_Check(dx, kCheckId, m_dontShow);
}

BOOL CTipDlg::OnInitDialog() {
  centerWindowRaised(m_hWnd);
  CDialog::OnInitDialog();
  // The base call has attached m_textCtl by now; before it there is no control to write to.
  m_textCtl.SetWindowText(m_text);
  if (currentUiResources) m_checkCtl.SetFont(currentUiResources->dialogFont(), TRUE);
  return TRUE;
}

void CTipDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // Written only on OK, so a tick followed by closing the dialog is forgotten. showTip() tests
  // merely for a non-empty value.
  if (m_dontShow) AfxGetApp()->WriteProfileString(kSection, keyOf(m_tipId), "1");
  EndDialog(IDOK);
}

void CTipDlg::OnHelp() { AfxGetApp()->WinHelp(m_tipId, HELP_CONTEXT); }

int showTip(UINT tipId, HWND parent, UINT secondId, LPCSTR argument) {
  CWinApp* app = AfxGetApp();
  if (!app) return 0;
  // The 1 equals IDOK, so callers cannot tell a tip that was turned off from one confirmed with
  // OK.
  if (!app->GetProfileString(kSection, keyOf(tipId), "").IsEmpty()) return 1;
  CString format, second;
  format.LoadString(tipId);
  if (secondId && second.LoadString(secondId)) format += second;
  CString text;
  // The joined strings are the printf format: they may use at most one %s, and a literal percent
  // sign must be doubled.
  formatString(text, format, argument ? argument : "");
  CTipDlg dlg(tipId, text, parent ? CWnd::FromHandle(parent) : nullptr);
  return int(dlg.DoModal());
}
