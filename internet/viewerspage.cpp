/*
 * Lets the user edit the table of viewer programs on copies of three parallel arrays taken from
 * internetConfig: index i in the types, the extensions and the programs, and row i of the list
 * box, stand for the same entry. Add, edit and delete therefore change the three arrays and the
 * list together. Add and edit open the one-row dialog and take its texts over only when it ends
 * with IDOK. Nothing here writes to internetConfig.
 */
#include "internet/viewerspage.h"

#include <mutex>

#include "internet/internetconfig.h"
#include "shell/messagebox.h"

namespace {

// Order matters: the Tab key follows it, and the mnemonic of a label goes to the control after it,
// so each Static stays directly before its Edit.
const DLGITEMTABLE kAddItems[] = {
    {"Static", "&Mime type:", -1, 6, 8, 70, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", CAddViewerDlg::kMimeTypeId, 80, 6, 150, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&File Extensions:", -1, 6, 26, 70, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", CAddViewerDlg::kExtensionsId, 80, 24, 150, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Static", "&Application to Launch:", -1, 6, 44, 74, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", CAddViewerDlg::kApplicationId, 80, 42, 150, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Button", "OK", IDOK, 40, 64, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 100, 64, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 160, 64, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The list has no LBS_SORT, so rows stay in array order and a row number can serve as the array
// index. LBS_USETABSTOPS is what makes the tabs in a row's text line up as columns.
const DLGITEMTABLE kPageItems[] = {
    {"Static", "Internet Viewer/Player Configuration", -1, 4, 2, 200, 8, SS_LEFT, 0, nullptr},
    {"Static", "Mime type", -1, 6, 14, 60, 8, SS_LEFT, 0, nullptr},
    {"Static", "Application", ViewersPage::kApplicationHeadId, 62, 14, 50, 8, SS_LEFT, 0, nullptr},
    {"Static", "Extensions", ViewersPage::kExtensionsHeadId, 100, 14, 60, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", ViewersPage::kListId, 4, 24, 200, 110,
     LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Add...", ViewersPage::kAddId, 212, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Edit...", ViewersPage::kEditId, 212, 42, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Delete", ViewersPage::kDeleteId, 212, 60, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplates[] = {
    {int(CAddViewerDlg::kTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0,
     0, 240, 86, "Add Viewer", nullptr, 8, "MS Sans Serif", kAddItems, int(sizeof kAddItems / sizeof kAddItems[0])},
    {int(ViewersPage::kTemplateId), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, 6,
     6, 268, 140, nullptr, nullptr, 8, "MS Sans Serif", kPageItems, int(sizeof kPageItems / sizeof kPageItems[0])},
};
std::once_flag templatesAdded;
void addTemplates() {
  // Both constructors come here, so the flag registers the templates a single time. The 2 is the
  // length of kTemplates and has to grow with it.
  std::call_once(templatesAdded, [] { platformAddDialogTemplates(kTemplates, 2); });
}

const char kNeedTypeOrExtension[] = "Please enter either a MIME type or a file extension.";
const char kNeedApplication[] = "Please enter the path and filename of the application to execute for this file type.";

}  // namespace

CString formatViewerRow(const CString& type, const CString& app, const CString& extensions) {
  // A type of up to 22 characters is shown whole; a longer one becomes 20 characters and dots.
  // application/octet-stream has 24 and shows as application/octet-st...
  CString shownType = type.GetLength() > 22 ? type.Left(20) + "..." : type;
  CString shownApp = app;
  // The program is cut at its first dot and then to 8 characters: notepad.exe shows as notepad,
  // C:\PLAYER.EXE as C:\PLAYE with three dots added.
  int dot = shownApp.Find('.');
  if (dot >= 0) shownApp = shownApp.Left(dot);
  if (shownApp.GetLength() > 8) shownApp = shownApp.Left(8) + "...";
  return shownType + "\t" + shownApp + "\t" + extensions;
}

// --- CAddViewerDlg --------------------------------------------------------------------------

CAddViewerDlg::CAddViewerDlg(CWnd* parent) : CDialog3D(kTemplateId, parent) { addTemplates(); }

BOOL CAddViewerDlg::OnInitDialog() {
  CDialog3D::OnInitDialog();
  for (int id : {kMimeTypeId, kExtensionsId, kApplicationId}) SendDlgItemMessage(id, EM_LIMITTEXT, kMaxText, 0);
  if (m_edit) SetWindowText("Edit Viewer");
  return TRUE;
}

void CAddViewerDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  // Each DDV check directly follows the DDX of its own field, because a failed check puts the
  // focus on the control exchanged last.
  DDX_Text(dx, kApplicationId, m_application);
  DDV_MaxChars(dx, m_application, kMaxText);
  DDX_Text(dx, kExtensionsId, m_extensions);
  DDV_MaxChars(dx, m_extensions, kMaxText);
  DDX_Text(dx, kMimeTypeId, m_mimeType);
  DDV_MaxChars(dx, m_mimeType, kMaxText);
}

void CAddViewerDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_mimeType.IsEmpty() && m_extensions.IsEmpty()) {
    showMessageBox(kNeedTypeOrExtension, 0, 0, m_hWnd);
    GotoDlgCtrl(GetDlgItem(kMimeTypeId));
    return;
  }
  // A lone ? is refused like an empty text. OnEdit shows such an entry with an empty field, so
  // editing it ends only with a program entered or with Cancel.
  if (!m_application.IsEmpty() && m_application != "?") {
    EndDialog(IDOK);
    return;
  }
  showMessageBox(kNeedApplication, 0, 0, m_hWnd);
  GotoDlgCtrl(GetDlgItem(kApplicationId));
}

// --- ViewersPage ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ViewersPage, CPolyChild)
  ON_BN_CLICKED(ViewersPage::kAddId, OnAdd)
  ON_BN_CLICKED(ViewersPage::kEditId, OnEdit)
  ON_BN_CLICKED(ViewersPage::kDeleteId, OnDelete)
  ON_LBN_DBLCLK(ViewersPage::kListId, OnEdit)
  ON_LBN_SELCHANGE(ViewersPage::kListId, OnSelection)
  ON_LBN_SELCANCEL(ViewersPage::kListId, OnSelection)
END_MESSAGE_MAP()

ViewersPage::ViewersPage() {
  addTemplates();
  m_types.Copy(internetConfig.viewerTypes);
  m_extensions.Copy(internetConfig.viewerExtensions);
  m_apps.Copy(internetConfig.viewerApps);
}

CString ViewersPage::formatRow(int index) const {
  return formatViewerRow(m_types[index], m_apps[index], m_extensions[index]);
}

BOOL ViewersPage::OnInitDialog() {
  CPolyChild::OnInitDialog();
  int stops[2] = {87, 140};
  SendDlgItemMessage(kListId, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
  // The three lists are kept equally long by the settings' reader; a shorter
  // one here would only mean fewer rows.
  int rows = m_types.GetSize();
  // formatRow reads the three arrays at one index, so the shortest sets the count: sizes 5, 4 and
  // 5 give 4 rows.
  if (m_extensions.GetSize() < rows) rows = m_extensions.GetSize();
  if (m_apps.GetSize() < rows) rows = m_apps.GetSize();
  for (int i = 0; i < rows; ++i)
    SendDlgItemMessage(kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LPCSTR(formatRow(i))));
  updateButtons();
  return TRUE;
}

void ViewersPage::updateButtons() {
  BOOL selected = SendDlgItemMessage(kListId, LB_GETCURSEL, 0, 0) != LB_ERR;
  if (CWnd* edit = GetDlgItem(kEditId)) edit->EnableWindow(selected);
  if (CWnd* del = GetDlgItem(kDeleteId)) del->EnableWindow(selected);
}

void ViewersPage::OnSelection() { updateButtons(); }

void ViewersPage::OnAdd() {
  CAddViewerDlg dlg(this);
  if (dlg.DoModal() != IDOK) return;
  m_types.InsertAt(0, dlg.m_mimeType);
  m_extensions.InsertAt(0, dlg.m_extensions);
  m_apps.InsertAt(0, dlg.m_application);
  SendDlgItemMessage(kListId, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(LPCSTR(formatRow(0))));
  SendDlgItemMessage(kListId, LB_SETCURSEL, 0, 0);
  // LB_SETCURSEL sent by the program raises no LBN_SELCHANGE, so the buttons are brought up to
  // date by hand.
  updateButtons();
}

void ViewersPage::OnEdit() {
  int row = int(SendDlgItemMessage(kListId, LB_GETCURSEL, 0, 0));
  if (row == LB_ERR || row >= m_types.GetSize()) return;
  CAddViewerDlg dlg(this);
  dlg.m_edit = TRUE;
  dlg.m_extensions = m_extensions[row];
  dlg.m_mimeType = m_types[row];
  dlg.m_application = m_apps[row] == "?" ? CString() : m_apps[row];
  if (dlg.DoModal() != IDOK) return;
  m_types.SetAt(row, dlg.m_mimeType);
  m_extensions.SetAt(row, dlg.m_extensions);
  m_apps.SetAt(row, dlg.m_application);
  // A list box has no message to replace a row's text, so the row is deleted and inserted again at
  // the same place. Deleting it drops the selection, which is then set anew.
  SendDlgItemMessage(kListId, LB_DELETESTRING, WPARAM(row), 0);
  SendDlgItemMessage(kListId, LB_INSERTSTRING, WPARAM(row), reinterpret_cast<LPARAM>(LPCSTR(formatRow(row))));
  SendDlgItemMessage(kListId, LB_SETCURSEL, WPARAM(row), 0);
  updateButtons();
}

void ViewersPage::OnDelete() {
  int row = int(SendDlgItemMessage(kListId, LB_GETCURSEL, 0, 0));
  if (row == LB_ERR || row >= m_types.GetSize()) return;
  SendDlgItemMessage(kListId, LB_DELETESTRING, WPARAM(row), 0);
  m_types.RemoveAt(row);
  m_extensions.RemoveAt(row);
  m_apps.RemoveAt(row);
  // The row after the deleted one has moved up to its number and is selected. With the last of 3
  // rows gone, row 2 no longer exists, so row 1 is taken; with the list empty nothing is selected
  // and updateButtons disables Edit and Delete.
  if (SendDlgItemMessage(kListId, LB_SETCURSEL, WPARAM(row), 0) == LB_ERR && row > 0)
    SendDlgItemMessage(kListId, LB_SETCURSEL, WPARAM(row - 1), 0);
  updateButtons();
}
