// Manage Groups: an administrator creates, renames and deletes groups and
// edits their members by picking users from the directory.
#pragma once

#include "admin/directoryhost.h"
#include "platform/mfc/collections.h"

class CUser;
class CGroupItem;
constexpr UINT kManageGroupsTemplateId = 1043;

class CManageGroupsDlg : public CDirectoryHostDlg {
 public:
  enum {
    kGroupsId = 2095,
    kNewId = 4,
    kRenameId = 5,
    kDeleteId = 3,
    kPublishId = 6,
    kAddId = 2127,
    kRemoveId = 108,
    kDirectoryInfoId = 2081,
    kMembersId = 2080,
    kMemberInfoId = 2082,
    kFromServerId = 2148,
    kCloseId = 2115,
  };
  CManageGroupsDlg(CWnd* parent, CClientSession* session);
  ~CManageGroupsDlg() override;

  BOOL OnInitDialog() override;

  void OnGroupSelChange();
  void OnAdd();
  void OnRemove();
  void OnMemberSelChange();
  void OnInfo(int buttonId);
  void OnNew();
  void OnPublish();
  void OnRename();
  void OnDelete();
  void OnClose();

  // What tests look at.
  CGroupItem* currentGroup() const;
  BOOL membersChanged() const { return m_membersChanged; }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnCancel() override { EndDialog(IDCANCEL); }
  void OnOK() override { OnClose(); }

  void saveGroup();
  void rebuildMemberIds();
  void clearMembers();
  void showNoGroups();
  void enable(int id, BOOL on);
  int addMemberRow(CUser* user);
  // A member whose record did not come: shown by its id, without a name.
  static BOOL isUnresolved(const CUser* user);
  // The named members' rows are not in the order of the group's ids.
  BOOL resolvedOrderDiffers() const;
  // A group name must begin with a letter; FALSE (and the message) otherwise.
  BOOL checkGroupName(const CString& name);

  CPtrArray m_groups;
  CPtrArray m_members;
  int m_current = -1;
  BOOL m_noGroups = FALSE;
  BOOL m_noMembers = FALSE;
  BOOL m_membersChanged = FALSE;
  BOOL m_loadingGroup = FALSE;
  BOOL m_idsReordered = FALSE;
};

// Admin > Manage Groups... of the Dorvel window.
void runManageGroups(CWnd* parent, CClientSession* session);
