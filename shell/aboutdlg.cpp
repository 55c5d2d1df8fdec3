/*
 * Shows the About box from a dialog template held in code. The first construction registers that
 * template, which the base class then names by id. When the dialog opens, the version line is put
 * together first, the data exchange carries both texts into their controls, and the lower icons
 * are moved last.
 */
#include "shell/aboutdlg.h"

#include <mutex>

namespace {

const DLGITEMTABLE kItems[] = {
    {"Static", "#5000", CAboutDlg::kIconId, 10, 10, 21, 20, SS_ICON, 0, nullptr},
    {"Static", "Tesmarin", -1, 40, 10, 170, 8, SS_LEFT, 0, nullptr},
    {"Static", "The Tesmarin discussion client", -1, 40, 22, 170, 8, SS_LEFT, 0, nullptr},
    {"Static", "", CAboutDlg::kVersionId, 40, 38, 170, 8, SS_LEFT, 0, nullptr},
    {"Static", "", CAboutDlg::kBuildId, 40, 50, 170, 8, SS_LEFT, 0, nullptr},
    {"Static", "#5002", CAboutDlg::kIcon2Id, 10, 40, 21, 20, SS_ICON, 0, nullptr},
    {"Static", "#5003", CAboutDlg::kIcon3Id, 10, 70, 21, 20, SS_ICON, 0, nullptr},
    {"Button", "OK", IDOK, 176, 80, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(CAboutDlg::kTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 224, 102,
                            "About Tesmarin", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

}  // namespace

CAboutDlg::CAboutDlg(LPCSTR productVersion, LPCSTR buildText, CWnd* parent)
    : CDialog3D(kTemplateId, parent), m_buildText(buildText ? buildText : ""),
      m_productVersion(productVersion ? productVersion : "") {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  DDX_Text(dx, kVersionId, m_versionText);
  DDX_Text(dx, kBuildId, m_buildText);
}

BOOL CAboutDlg::OnInitDialog() {
  CString version;
  version.LoadString(100);
  if (version.IsEmpty()) version = "Version ";
  // Must come before the base OnInitDialog, whose data exchange copies m_versionText into its
  // control; set later, the line would stay blank.
  m_versionText = version + m_productVersion;
  CDialog3D::OnInitDialog();
  // The icons stand in one column, each one icon height below the other.
  HWND first = ::GetDlgItem(m_hWnd, kIconId);
  if (first) {
    RECT r;
    ::GetWindowRect(first, &r);
    POINT at{r.left, r.top};
    ::ScreenToClient(m_hWnd, &at);
    int step = ::GetSystemMetrics(SM_CYICON);
    for (UINT id : {UINT(kIcon2Id), UINT(kIcon3Id)}) {
      // The template places icons in dialog units, which scale with the font, while the icon
      // height is in pixels. With the first icon at y 16 and a height of 32, the others land at 48
      // and 80.
      at.y += step;
      if (HWND icon = ::GetDlgItem(m_hWnd, id))
        ::SetWindowPos(icon, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    }
  }
  return TRUE;
}
