/*
 * Shows a user's rights in one section as Yes/No texts, and below them the names of those who
 * manage it. The rights come straight from the section item's bits, while the managers are asked
 * of the server level by level, from the section up through its parents for as long as a level
 * inherits. The dialog holds a reference on the section from construction to destruction, so the
 * item outlives the waits inside the modal loop. Strings and template are registered once, before
 * the first dialog opens.
 */
#include "admin/permissionsdlg.h"

#include <mutex>
#include <set>
#include <string>

#include "connect/busycursor.h"
#include "items/groupitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "shell/sortedptrarray.h"
#include "shell/uiresources.h"

namespace {

using D = CPermissionsDlg;
constexpr UINT kYes = 97, kNo = 98;
constexpr WORD kManageRight = 0x80;
constexpr int kManagerStyle = 8;
const ResString kStrings[] = {{kYes, "Yes"}, {kNo, "No"}};

// Order matters here: a static's mnemonic moves the focus to the next tab-stop control after it,
// so Alt+S reaches the managers edit just because that entry follows its label.
const DLGITEMTABLE kItems[] = {
    {"Static", "You have the following permissions in the current section.", -1, 7, 7, 220, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can see section:", -1, 17, 22, 80, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kSeeId, 100, 22, 30, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can read postings:", -1, 17, 33, 80, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kReadId, 100, 33, 30, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can post:", -1, 17, 44, 80, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kPostId, 100, 44, 30, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can delete:", -1, 17, 55, 80, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kDeleteId, 100, 55, 30, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can bypass policies:", -1, 17, 66, 80, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kBypassId, 100, 66, 30, 8, SS_LEFT, 0, nullptr},
    {"Static", "Can manage:", -1, 17, 77, 80, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kManageId, 100, 77, 30, 8, SS_LEFT, 0, nullptr},
    {"Static", "&Section Managers:", -1, 7, 92, 80, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kManagersId, 7, 102, 220, 40,
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Close", D::kCloseId, 120, 148, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 177, 148, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kPermissionsTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 234, 168,
                            "Permissions", nullptr, 8, "MS Sans Serif", kItems, int(sizeof kItems / sizeof kItems[0])};
std::once_flag added;

// A user is shown by display name and a group by its own name; an entry of another kind gives an
// empty string.
CString entryText(CItem* entry) {
  if (auto* user = dynamic_cast<CUser*>(entry)) return user->displayName(kManagerStyle);
  if (auto* group = dynamic_cast<CGroupItem*>(entry)) return group->name;
  return CString();
}

// The job hands over entries nobody holds yet.
void releaseEntries(CSortedPtrArray& list) {
  // Taking a reference and dropping it sends an otherwise unheld entry through the normal release,
  // while one held elsewhere keeps its count. The pointers must not be used after this, so names
  // are copied out beforehand.
  for (int i = 0; i < list.getCount(); ++i) {
    auto* item = static_cast<CItem*>(list.getAt(i));
    CItem::addRef(item);
    CItem::release(item);
  }
  list.clear();
}

}  // namespace

CPermissionsDlg::CPermissionsDlg(CWnd* parent, CItem* section, CClientSession* session)
    : CSessionDlgBase(kPermissionsTemplateId, parent, session), section_(section) {
  std::call_once(added, [] {
    platformAddStrings(kStrings);
    platformAddDialogTemplates(&kTemplate, 1);
  });
  if (section_) CItem::addRef(section_);
}

CPermissionsDlg::~CPermissionsDlg() {
  if (section_) CItem::release(section_);
}

BOOL CPermissionsDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  // Lives until the end of this method, so the wait cursor also covers the server requests made by
  // collectManagers.
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  auto* s = dynamic_cast<CSectionItem*>(section_);
  // An item that is not a section has no rights word, and 0 makes every line read No.
  const WORD rights = s ? s->rights : 0;
  // Pairs each answer field with its bit in the rights word. With rights 0x06, reading (0x02) and
  // posting (0x04) show Yes and the other four show No.
  const struct {
    int id;
    WORD bit;
  } statics[] = {{kSeeId, 0x100}, {kReadId, 0x02}, {kPostId, 0x04}, {kDeleteId, 0x10}, {kBypassId, 0x40},
                 {kManageId, 0x80}};
  for (const auto& st : statics)
    ::SetDlgItemTextA(m_hWnd, st.id, platformFindString((rights & st.bit) ? kYes : kNo));
  collectManagers();
  if (CFont* font = uiResources.smallFont())
    ::SendDlgItemMessage(m_hWnd, kManagersId, WM_SETFONT, WPARAM(HFONT(*font)), 0);
  ::SetDlgItemTextA(m_hWnd, kManagersId, managers_);
  return TRUE;
}

// The nearest level that mentions a name decides about it. If the section grants Ann and denies
// Bob, and its parent grants Ann, Bob and Cy, the text becomes "Ann, Cy". Names are compared as
// displayed text. When a request fails or the session closes, the names gathered so far stay.
void CPermissionsDlg::collectManagers() {
  managers_.Empty();
  std::set<std::string> decided;
  CItem* level = section_;
  while (level && sessionOpen()) {
    CSortedPtrArray with, without;
    int inherits = 0;
    if (!session_->requestMemberList(level->getId(), &with, &without, &inherits, kManageRight, m_hWnd)) {
      releaseEntries(with);
      releaseEntries(without);
      return;
    }
    for (int i = 0; i < with.getCount(); ++i) {
      const CString text = entryText(static_cast<CItem*>(with.getAt(i)));
      if (!decided.insert(std::string(LPCSTR(text))).second) continue;
      if (!managers_.IsEmpty()) managers_ += ", ";
      managers_ += text;
    }
    // A name decided lower down is never taken from a higher level.
    for (int i = 0; i < without.getCount(); ++i)
      decided.insert(std::string(LPCSTR(entryText(static_cast<CItem*>(without.getAt(i))))));
    releaseEntries(with);
    releaseEntries(without);
    if (!inherits) return;
    // Tested between levels, so a level is never cut in the middle and the text may run past 768
    // characters before the dots are added.
    if (managers_.GetLength() > kMaxManagersText) {
      managers_ += ", ...";
      return;
    }
    CItem* parent = level->getParent();
    level = isNode(parent) ? parent : nullptr;
  }
}

BOOL CPermissionsDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The Close button has its own id rather than IDOK, so OnOK does not see its click and the
  // dialog is ended here.
  if (msg == WM_COMMAND && LOWORD(wParam) == kCloseId && HIWORD(wParam) == BN_CLICKED) {
    EndDialog(IDOK);
    if (result) *result = 0;
    return TRUE;
  }
  return CSessionDlgBase::OnWndMsg(msg, wParam, lParam, result);
}

void runPermissions(CWnd* parent, CItem* section, CClientSession* session) {
  if (!section || !session) return;
  CPermissionsDlg dlg(parent, section, session);
  dlg.DoModal();
}
