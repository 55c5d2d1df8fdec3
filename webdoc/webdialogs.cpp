/*
 * Builds the Web dialogs from in-memory templates and turns what the user enters into addresses.
 * The constructors register the templates, since a dialog is created by template number. Go to
 * Internet Resource shows one of three child panels under a protocol list and, on OK, writes the
 * address built from the active panel into the caller's string. History lends its combo box to the
 * global navigationHistory from OnInitDialog until OnDestroy, and hands the address in it to the
 * document.
 */
#include "webdoc/webdialogs.h"

#include <mutex>

#include "platform/ui/dialog.h"
#include "webdoc/internetdoc.h"
#include "webdoc/navigationhistory.h"

// Non-null means the window was created and not yet destroyed, not that it is visible: closing
// only hides it.
HistoryDlg* historyDialog = nullptr;

namespace {

constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kResizable = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;
// DS_CONTROL lets the Tab key move between the host's controls and those of the panel.
constexpr DWORD kPanel = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT;

const DLGITEMTABLE kSourceItems[] = {
    {"Edit", "", 1010, 4, 4, 292, 160, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&Close", 1, 188, 170, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 246, 170, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The order matters: an entry's position is the panel index used by createPanel and goToUrlResult.
// The null ends the list.
const char* const kProtocols[] = {"World Wide Web (HTTP)", "FTP", "Gopher", nullptr};
const DLGITEMTABLE kGoItems[] = {
    {"Static", "&Protocol:", -1, 6, 8, 40, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", 1015, 50, 6, 120, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kProtocols},
    {"Button", "OK", 1, 180, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", 2, 180, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGITEMTABLE kUrlItems[] = {
    {"Static", "&URL:", -1, 0, 2, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 1016, 44, 0, 120, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
// The gopher panel reuses id 1019 for its host, so OnOK can read the host the same way from either
// panel.
const DLGITEMTABLE kFtpItems[] = {
    {"Static", "Host &Name:", -1, 0, 2, 60, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 1019, 64, 0, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Initial Directory:", -1, 0, 18, 60, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 1020, 64, 16, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGITEMTABLE kGopherItems[] = {
    {"Static", "Host &Name:", -1, 0, 2, 60, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 1019, 64, 0, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Menu Selector (optional):", -1, 0, 18, 60, 16, SS_LEFT, 0, nullptr},
    {"Edit", "", 1021, 64, 16, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGITEMTABLE kHistoryItems[] = {
    {"Static", "&URL:", -1, 6, 8, 24, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", 1000, 32, 6, 150, 90, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0, nullptr},
    {"Button", "&Go", 1001, 188, 6, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Close", 2, 188, 24, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};

// Takes a true array only; a pointer would give a wrong count.
#define COUNT(a) int(sizeof(a) / sizeof((a)[0]))
const DLGTABLE kTemplates[] = {
    {136, nullptr, kResizable, 0, 0, 0, 300, 190, "View Document Source", nullptr, 8, "MS Sans Serif", kSourceItems,
     COUNT(kSourceItems)},
    {142, nullptr, kPopup, 0, 0, 0, 236, 90, "Go to Internet Resource", nullptr, 8, "MS Sans Serif", kGoItems,
     COUNT(kGoItems)},
    {144, nullptr, kPanel, 0, 6, 46, 170, 36, nullptr, nullptr, 8, "MS Sans Serif", kUrlItems, COUNT(kUrlItems)},
    {1006, nullptr, kPanel, 0, 6, 46, 170, 36, nullptr, nullptr, 8, "MS Sans Serif", kFtpItems, COUNT(kFtpItems)},
    {10017, nullptr, kPanel, 0, 6, 46, 170, 36, nullptr, nullptr, 8, "MS Sans Serif", kGopherItems,
     COUNT(kGopherItems)},
    {1088, nullptr, kResizable, 0, 0, 0, 234, 44, "History", nullptr, 8, "MS Sans Serif", kHistoryItems,
     COUNT(kHistoryItems)},
};

// Each dialog constructor calls this, but the table is registered only once per run.
void addTemplates() {
  static std::once_flag added;
  std::call_once(added, [] { platformAddDialogTemplates(kTemplates, COUNT(kTemplates)); });
}

}  // namespace

ViewSourceDlg::ViewSourceDlg(const char* text, CWnd* parent) : CResizableDialog(136, parent), text_(text) {
  addTemplates();
}

BOOL ViewSourceDlg::OnInitDialog() {
  CResizableDialog::OnInitDialog();
  SetDlgItemText(1010, text_);
  // The text takes up all extra space, while the buttons keep their size and stay at the bottom
  // edge.
  addControl(1010, kStretchRight | kStretchDown);
  addControl(1, kMoveDown);
  addControl(57669, kMoveDown);
  return TRUE;
}

CString goToUrlResult(int panel, const CString& url, const CString& host, const CString& directory,
                      const CString& selector) {
  if (panel == 1) {
    CString r = "ftp://";
    r += host;
    if (!directory.IsEmpty() && directory[0] != '/') r += "/";
    r += directory;
    return r;
  }
  if (panel == 2) {
    CString r = "gopher://";
    r += host;
    r += "/";
    CString s = selector;
    if (!s.IsEmpty() && s[0] == '/') s = s.Mid(1);
    if (s.IsEmpty() || s[0] != '1') r += "11/";
    r += s;
    return r;
  }
  return url;
}

BEGIN_MESSAGE_MAP(GoToUrlDlg, CPolyHost)
ON_CBN_SELCHANGE(1015, OnProtocolChange)
END_MESSAGE_MAP()

GoToUrlDlg::GoToUrlDlg(CString& result) : result_(result) { addTemplates(); }

CPolyChild* GoToUrlDlg::createPanel(int index) {
  // Indexed by protocol: URL, FTP, gopher.
  static const UINT templates[3] = {144, 1006, 10017};
  if (index < 0 || index > 2) return nullptr;
  // The panels live and go with the host: its windows take theirs along.
  CPolyChild* panel = &panels_[index];
  return panel->attach(this, templates[index]) ? panel : nullptr;
}

BOOL GoToUrlDlg::OnInitDialog() {
  CPolyHost::OnInitDialog();
  SendDlgItemMessage(1015, CB_SETCURSEL, 0);
  // The host shows its first panel only after this returns: show it now, so
  // that the focus can go to its address field rather than to the protocol.
  showPanel(0);
  if (CPolyChild* panel = getActivePanel()) {
    if (CWnd* edit = panel->GetDlgItem(1016)) {
      focusControl(edit);
      // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the
      // first tab stop.
      return FALSE;
    }
  }
  return TRUE;
}

void GoToUrlDlg::OnProtocolChange() {
  int index = (int)SendDlgItemMessage(1015, CB_GETCURSEL);
  // CB_GETCURSEL gives -1 when nothing is selected. Picking the current protocol again leaves its
  // panel alone.
  if (index >= 0 && index != getActiveIndex()) showPanel(index);
}

// Each panel has only some of these fields, and goToUrlResult uses just those of the active index.
// The result is stored before the base OnOK, because closing ends the dialog's life.
void GoToUrlDlg::OnOK() {
  CString url, host, directory, selector;
  if (CPolyChild* panel = getActivePanel()) {
    panel->GetDlgItemText(1016, url);
    panel->GetDlgItemText(1019, host);
    panel->GetDlgItemText(1020, directory);
    panel->GetDlgItemText(1021, selector);
  }
  result_ = goToUrlResult(getActiveIndex(), url, host, directory, selector);
  CPolyHost::OnOK();
}

BOOL showGoToUrlDialog(CWnd* parent, CString& result) {
  // Emptied first, so that a cancelled or failed dialog reads as FALSE below. OK with a blank URL
  // does too.
  result.Empty();
  auto* dlg = new GoToUrlDlg(result);
  // The host deletes itself when it closes, also when it cannot be made.
  dlg->create(142, parent, TRUE);
  return !result.IsEmpty();
}

BEGIN_MESSAGE_MAP(HistoryDlg, CResizableDialog)
ON_BN_CLICKED(1001, OnGo)
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

HistoryDlg::HistoryDlg(InternetDoc* document) : CResizableDialog(1088, nullptr), document_(document) {
  addTemplates();
}

HistoryDlg::~HistoryDlg() {
  if (historyDialog == this) historyDialog = nullptr;
  navigationHistory.combo = nullptr;
}

BOOL HistoryDlg::createModeless(CWnd* parent) {
  if (!Create(1088u, parent)) return FALSE;
  historyDialog = this;
  return TRUE;
}

BOOL HistoryDlg::OnInitDialog() {
  CResizableDialog::OnInitDialog();
  // The loop below fills the box from the end of the history: with three entries it adds 2, 1,
  // then 0.
  combo_.Attach(::GetDlgItem(m_hWnd, 1000));
  // The newest address on top, at most the combo box's share.
  for (int i = 0; i < navigationHistory.count() && i < NavigationHistory::comboLimit; ++i)
    combo_.AddString(navigationHistory.at(navigationHistory.count() - 1 - i).text);
  navigationHistory.combo = &combo_;
  addControl(1000, kStretchRight);
  addControl(1001, kMoveRight);
  addControl(2, kMoveRight);
  return TRUE;
}

void HistoryDlg::OnGo() {
  CString url;
  combo_.GetWindowText(url);
  // An empty box or a null document does nothing. The dialog stays open either way.
  if (!url.IsEmpty() && document_) document_->followLink(url, TRUE);
}

// The base OnOK is not called, so confirming follows the address without closing the dialog.
void HistoryDlg::OnOK() { OnGo(); }
// Hiding keeps the window and its combo box alive, so the history goes on updating it.
void HistoryDlg::OnCancel() { ShowWindow(SW_HIDE); }
void HistoryDlg::OnClose() { ShowWindow(SW_HIDE); }

void HistoryDlg::OnDestroy() {
  // The history stops updating a combo box that is going.
  if (navigationHistory.combo == &combo_) navigationHistory.combo = nullptr;
  if (historyDialog == this) historyDialog = nullptr;
  // The control belongs to the dialog window; combo_ only borrowed its handle and must let go
  // before it is destroyed.
  combo_.Detach();
  CResizableDialog::OnDestroy();
}
