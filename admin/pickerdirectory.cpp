/*
 * Adapts a UserList to the picker's directory interface. The constructor registers the list's
 * window class and attaches the UserList to the host; createList then makes the window. The host's
 * messages come through routeMessage, which treats a few itself and passes the rest to the
 * UserList. Selection, busy state and closing are forwarded to that same list.
 */
#include "admin/pickerdirectory.h"

#include "admin/adminstrings.h"
#include "admin/personalinfodlg.h"
#include "admin/userlist.h"
#include "items/user.h"
#include "protocol/clientsession.h"

namespace {

class CUserListPickerDirectory : public CPickerDirectory {
 public:
  CUserListPickerDirectory(CWnd* host, CClientSession* session) : host_(host), session_(session) {
    addAdminStrings();
    // createList names this class in CreateWindowExA, which fails for a class not yet registered.
    registerVListClass(nullptr);
    list_.attach(host, session, TRUE);
  }
  ~CUserListPickerDirectory() override { list_.close(); }

  BOOL createList(const RECT& r) override {
    HWND host = host_->GetSafeHwnd();
    if (!host) return FALSE;
    HWND w = ::CreateWindowExA(0, vlist::kClassName, "", vlist::kDialogStyle, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, host, reinterpret_cast<HMENU>(INT_PTR(vlist::kDirectoryListId)),
                               nullptr, nullptr);
    if (!w) return FALSE;
    // A list that measured before it was known here is bound now.
    if (!list_.listWindow()) {
      // Replays the measure message with the list's id filled in, the step that binds the window.
      MEASUREITEMSTRUCT mis{};
      mis.CtlID = UINT(vlist::kDirectoryListId);
      list_.onMeasureItem(&mis);
    }
    return TRUE;
  }
  BOOL routeMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // Returns FALSE after detaching, so the host still handles its own destruction.
    if (msg == WM_DESTROY) {
      list_.detach();
      return FALSE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == userlist::kFindEditId && HIWORD(wParam) == EN_CHANGE) {
      // Typing a name picks its first match for Add >>.
      list_.filterAndSelectFirst(FALSE);
      *result = 0;
      return TRUE;
    }
    return list_.routeMessage(msg, wParam, lParam, result);
  }
  CUser* selectedUser() override { return list_.getSelected(); }
  void selectFirst() override {
    if (list_.getSelected()) return;
    HWND vlist = list_.listWindow();
    // LB_SETCURSEL returns LB_ERR (-1) on an empty list, and then nothing is selected.
    if (vlist && ::SendMessage(vlist, LB_SETCURSEL, 0, 0) >= 0) list_.selectFirst();
  }
  BOOL isWaiting() const override { return list_.isBusy(); }
  void close() override { list_.close(); }
  void detach() override { list_.detach(); }
  void showUserInfo(CUser* user) override {
    if (!user || !session_ || session_->isClosing()) return;
    CPersonalInfoDlg info(host_, session_);
    info.setUser(user);
    info.DoModal();
  }

 private:
  CWnd* host_;
  CClientSession* session_;
  UserList list_;
};

}  // namespace

CPickerDirectory* makeUserListPickerDirectory(CWnd* host, CClientSession* session) {
  return new CUserListPickerDirectory(host, session);
}
