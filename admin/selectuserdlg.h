// Select User: the user builds a list of users and groups for a caller (the
// section rights page, the search dialog's author choice, the compose
// window's recipients). The caller hands in its list and gets the new one.
#pragma once

#include "admin/directoryhost.h"
#include "platform/mfc/collections.h"

class CItem;
constexpr UINT kSelectUserTemplateId = 1037;

class CSelectUserDlg : public CDirectoryHostDlg {
 public:
  enum {
    kAddId = 2127,
    kRemoveId = 108,
    kDirectoryInfoId = 2052,
    kSelectedId = 210,
    kSelectedInfoId = 2053,
  };
  // entries: user records (CUser) and group entries (CGroupItem), each
  // holding one reference that its owner releases. They are copied now;
  // on OK the caller's entries are released and the dialog's own take their
  // place, in row order; on Cancel (or the session closing) the caller's
  // array is left as it was.
  CSelectUserDlg(CWnd* parent, CClientSession* session, CObArray* entries);
  ~CSelectUserDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // The entries shown, in row order.
  INT_PTR entryCount() const { return m_own.GetSize(); }
  CItem* entryAt(INT_PTR i) const;

  void OnAdd();
  void OnRemove();

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void addEntry(CItem* entry);
  BOOL hasEntry(DWORD id) const;
  void onSelectedSelChange();
  void onInfo(int buttonId);
  BOOL outsideUser() const;
  void releaseOwn();

  CObArray* m_callers;
  CObArray m_own;
  // Set while the Group combo has the focus: Add takes the group.
  BOOL m_addGroup = FALSE;
};
