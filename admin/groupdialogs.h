// New Group (a local group, or one obtained from a group another server
// publishes) and Publish Group (which servers may obtain a group of this
// server), both opened from Manage Groups.
#pragma once

#include <vector>

#include "platform/mfc/collections.h"
#include "protocol/replication.h"
#include "protocol/sessiondlgbase.h"

constexpr UINT kNewGroupTemplateId = 1047, kPublishGroupTemplateId = 1068;

class CNewGroupDlg : public CSessionDlgBase {
 public:
  enum {
    kNameId = 2041,
    kLocalId = 2021,
    kObtainId = 113,
    kServerId = 1029,
    kGroupId = 2095,
    kServerLabelId = 2157,
    kGroupLabelId = 2158,
    kFromBoxId = 2159,
  };
  static constexpr int kMaxName = 30;
  CNewGroupDlg(CWnd* parent, CClientSession* session);
  ~CNewGroupDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnObtain();
  void OnCreateLocally();
  void OnServerChange();

  const CString& getName() const { return name_; }
  BOOL obtainsElsewhere() const { return obtain_; }
  const CString& getOrigin() const { return origin_; }
  // After the server made the local group: 54/124 for the chosen remote group,
  // waited for on behalf of window (this dialog has ended by then: the one
  // that saves the group).
  void sendObtainRequest(DWORD newGroupId, HWND window);

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void enableFrom(BOOL on);
  CObArray servers_;
  CObArray groups_;
  BOOL obtain_ = FALSE;
  int serverIndex_ = -1, groupIndex_ = -1;
  CString name_, origin_;
};

class CPublishGroupDlg : public CSessionDlgBase {
 public:
  enum { kGroupId = 1017, kServersId = 1001, kAvailableId = 1003, kAddId = 2127, kRemoveId = 108, kNoteId = 107 };
  static constexpr DWORD kEveryoneId = 2;
  // groups: Manage Groups' list (shared); selected: its row there, or -1.
  CPublishGroupDlg(CWnd* parent, CClientSession* session, CPtrArray* groups, int selected);
  ~CPublishGroupDlg() override;

  BOOL OnInitDialog() override;
  void OnAdd();
  void OnRemove();
  void OnGroupChange();
  void OnServerSelChange();

  int availableCount() const { return int(available_.size()); }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnDestroy();

 private:
  struct Publication {
    DWORD id;
    CString name;
    WORD mark;  // 0 read from the server, 1 added here
  };
  void readPublications();
  void clearAvailable();
  CPtrArray* groups_;
  int selected_;
  CObArray servers_;
  std::vector<Publication> available_;
  DWORD groupId_ = DWORD(-1);
  BOOL everyoneAdded_ = FALSE;
};
