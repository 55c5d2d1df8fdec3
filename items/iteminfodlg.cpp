/*
 * Shows an item's author and posting time in two static fields, using a dialog template and text
 * kept in code. The constructor registers these before the window is created, DoDataExchange ties
 * the fields to their members, and OnInitDialog sets their font and text. Nothing is written back
 * to the item.
 */
#include "items/iteminfodlg.h"

#include <mutex>

#include "items/item.h"
#include "items/user.h"
#include "platform/res/stringtable.h"
#include "shell/datetext.h"
#include "shell/uiresources.h"

namespace {

const DLGITEMTABLE kItemInfoItems[] = {
    {"Static", "Author:", -1, 7, 9, 34, 8, SS_LEFT, 0, nullptr},
    {"Static", "", kItemInfoAuthorId, 44, 9, 150, 8, SS_LEFT | SS_NOPREFIX, 0, nullptr},
    {"Static", "Posted:", -1, 7, 23, 34, 8, SS_LEFT, 0, nullptr},
    {"Static", "", kItemInfoPostedId, 44, 23, 150, 8, SS_LEFT | SS_NOPREFIX, 0, nullptr},
    {"Button", "OK", IDOK, 75, 40, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kItemInfoTemplate = {int(kItemInfoTemplateId), nullptr,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 200, 60,
                                    "Item Info", nullptr, 8, "MS Sans Serif", kItemInfoItems,
                                    int(sizeof kItemInfoItems / sizeof kItemInfoItems[0])};
const ResString kItemInfoStrings[] = {{kStrNotAvailable, "n/a"}};
std::once_flag added;

}  // namespace

CItemInfoDlg::CItemInfoDlg(CWnd* parent, CItem* item) : CDialog3D(kItemInfoTemplateId, parent), item_(item) {
  // The flag is shared by all instances, so later dialogs do not add the same template and text
  // again.
  std::call_once(added, [] {
    platformAddDialogTemplates(&kItemInfoTemplate, 1);
    platformAddStrings(kItemInfoStrings);
  });
}

void CItemInfoDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  DDX_Control(dx, kItemInfoPostedId, posted_);
  DDX_Control(dx, kItemInfoAuthorId, author_);
}

BOOL CItemInfoDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches both fields to their windows; setting a font
  // or text before it would reach no control.
  CDialog3D::OnInitDialog();
  if (CFont* font = currentUiResources ? currentUiResources->dialogFont() : nullptr; font && font->GetSafeHandle()) {
    posted_.SetFont(font, TRUE);
    author_.SetFont(font, TRUE);
  }
  CItem* item = item_.get();
  // A null item and an item whose author is still pending both show the not-available text; only
  // the null item leaves the time empty.
  CUser* user = item ? item->getAuthor() : nullptr;
  CString author;
  if (user)
    author = user->name.format(8);
  else
    author.LoadString(kStrNotAvailable);
  author_.SetWindowText(author);
  posted_.SetWindowText(item ? formatTimeText(item->getPostedTime(), 3) : CString());
  return TRUE;
}
