/*
 * Builds two modal dialogs from in-memory tables and runs each through a plain function that
 * returns the index of the chosen radio button, or -1 when the user cancels. Each constructor
 * registers the strings and templates first, because DoModal needs the template to be known by
 * then. Data exchange then carries the choice between the buttons and m_choice, so the order of
 * the buttons in the tables fixes the numbers callers receive.
 */
#include "protocol/documentdlgs.h"

#include <mutex>

#include "items/localfiles.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "shell/mainwnd.h"

namespace {

enum : UINT { kUnlockMissingText = 39, kUnlockAbandonText = 40 };

const ResString kStrings[] = {
    {kUnlockMissingText, "The local file could not be located.  Select OK to unlock."},
    {kUnlockAbandonText, "Tesmarin will abandon changes to file \"%s\"."},
};

// The radio group runs from the first WS_GROUP button up to OK, which starts the next group. Its
// order gives Leave 0, Restore 1 and Delete 2, the values unlockFile tests; reordering these rows
// would change what gets deleted.
const DLGITEMTABLE kUnlockItems[] = {
    {"Static", "", int(CUnlockFileDlg::kMessageId), 7, 7, 220, 20, SS_LEFT, 0, nullptr},
    {"Button", "Options", -1, 7, 30, 220, 52, BS_GROUPBOX, 0, nullptr},
    {"Button", "&Leave Local Copy As-Is", int(CUnlockFileDlg::kLeaveId), 14, 42, 200, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "&Restore Local Copy With Server Version", int(CUnlockFileDlg::kRestoreId), 14, 54, 200, 10,
     BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "&Delete Local Copy", int(CUnlockFileDlg::kDeleteId), 14, 66, 200, 10, BS_AUTORADIOBUTTON, 0,
     nullptr},
    {"Button", "OK", IDOK, 120, 88, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 176, 88, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// Update is 0 and Keep is 1; onLaunchedDocumentEnded posts a revision only on 0.
const DLGITEMTABLE kLaunchEndItems[] = {
    {"Static", "Co&mment:", -1, 7, 9, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(CLaunchEndDlg::kCommentId), 50, 7, 176, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "Options", -1, 7, 26, 220, 40, BS_GROUPBOX, 0, nullptr},
    {"Button", "&Update Server Copy With Changes And Unlock", int(CLaunchEndDlg::kUpdateId), 14, 38, 205, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "&Leave File Locked For Further Editing", int(CLaunchEndDlg::kKeepId), 14, 50, 205, 10,
     BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "OK", IDOK, 64, 72, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 120, 72, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 176, 72, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The number of entries is repeated by hand in addResources, so a new template must raise it there
// too.
const DLGTABLE kTemplates[] = {
    {int(CUnlockFileDlg::kTemplate), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0,
     0, 234, 109, "Unlock File", nullptr, 8, "MS Sans Serif", kUnlockItems,
     int(sizeof kUnlockItems / sizeof kUnlockItems[0])},
    {int(CLaunchEndDlg::kTemplate), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0,
     0, 234, 93, "Launch End", nullptr, 8, "MS Sans Serif", kLaunchEndItems,
     int(sizeof kLaunchEndItems / sizeof kLaunchEndItems[0])},
};
std::once_flag added;
void addResources() {
  std::call_once(added, [] {
    platformAddStrings(kStrings);
    platformAddDialogTemplates(kTemplates, 2);
  });
}

CWnd* mainWindow() {
  HWND main = mainFrameWindow();
  return main ? CWnd::FromHandle(main) : nullptr;
}

}  // namespace

CUnlockFileDlg::CUnlockFileDlg(CWnd* parent, const CString& localPath, BOOL copyExists)
    : CDialog3D(kTemplate, parent), path_(localPath), exists_(copyExists) {
  addResources();
}

void CUnlockFileDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  DDX_Radio(dx, kLeaveId, m_choice);
}

// The base call comes first: it runs the data exchange that checks the button for m_choice,
// initially Leave.
BOOL CUnlockFileDlg::OnInitDialog() {
  CDialog3D::OnInitDialog();
  CString text;
  if (exists_) {
    CString format;
    format.LoadString(kUnlockAbandonText);
    // Format is variadic and converts nothing, so the cast supplies the character pointer that %s
    // expects.
    text.Format(format, LPCSTR(abbreviateMiddle(path_, 40)));
  } else {
    text.LoadString(kUnlockMissingText);
    // With no local file there is nothing to replace or delete, which leaves Leave as the one
    // selectable option.
    for (UINT id : {UINT(kRestoreId), UINT(kDeleteId)}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  }
  ::SetDlgItemTextA(m_hWnd, kMessageId, text);
  return TRUE;
}

void CUnlockFileDlg::OnOK() {
  // Must precede the base call, which reads the radio group and closes the dialog; enabling a
  // button does not alter its check mark.
  for (UINT id : {UINT(kRestoreId), UINT(kDeleteId)}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  CDialog3D::OnOK();
}

CLaunchEndDlg::CLaunchEndDlg(CWnd* parent) : CDialog3D(kTemplate, parent) { addResources(); }

void CLaunchEndDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  DDX_Text(dx, kCommentId, m_comment);
  DDX_Radio(dx, kUpdateId, m_choice);
}

int runUnlockFileDialog(const CString& localPath, BOOL copyExists) {
  CUnlockFileDlg dialog(mainWindow(), localPath, copyExists);
  if (dialog.DoModal() != IDOK) return -1;
  // A missing copy yields 0 whatever the buttons say.
  return copyExists ? dialog.m_choice : 0;
}

int runLaunchEndDialog(CString& comment) {
  CLaunchEndDlg dialog(mainWindow());
  if (dialog.DoModal() != IDOK) return -1;
  // Copied on OK alone, so a cancelled dialog leaves the caller's comment untouched.
  comment = dialog.m_comment;
  return dialog.m_choice;
}
