// Manage Users: an administrator browses the directory, creates users,
// changes their profile, password, flags and groups, and deletes them.
#pragma once

#include <string>

#include "admin/directoryhost.h"
#include "platform/mfc/collections.h"
#include "protocol/job.h"

class CUser;
class CGroupItem;
class CStatusJob;
constexpr UINT kManageUsersTemplateId = 1042;

// Request 47: the groups a user belongs to ([byte status, u16 count, u32
// ids]; a status other than 0 gives none).
class CUserGroupsJob : public CWaitJob {
 public:
  CUserGroupsJob(CClientConnection* connection, DWORD userId, CDWordArray* ids);
  int processFlat(CFlat* flat) override;
  BOOL failed() const { return failed_; }

 private:
  CDWordArray* ids_;
  BOOL failed_ = FALSE;
};

class CManageUsersDlg : public CDirectoryHostDlg {
 public:
  enum {
    kNewId = 4,
    kSaveNewId = 7,
    kDeleteId = 3,
    kUpdateId = 2110,
    kNameId = 185,
    kTitleId = 186,
    kCompanyId = 187,
    kDepartmentId = 188,
    kLocationId = 189,
    kPhoneId = 190,
    kEmailButtonId = 195,
    kEmailId = 191,
    kFaxId = 192,
    kPasswordId = 2102,
    kAdminId = 2101,
    kOutsideId = 2103,
    kRemarksId = 193,
    kGroupsId = 2095,
    kJoinId = 5,
    kResignId = 6,
    kInGroupsId = 2097,
    kCloseId = 2115,
  };
  CManageUsersDlg(CWnd* parent, CClientSession* session);
  ~CManageUsersDlg() override;

  BOOL OnInitDialog() override;

  // What tests look at.
  CUser* user() const { return m_user; }
  BOOL newPending() const { return m_newPending; }
  BOOL modified() const { return m_modified; }

  void OnDirectorySelChange();
  void OnNew();
  void OnSaveNew();
  void OnUpdate();
  void OnDelete();
  void OnJoin();
  void OnResign();
  void OnEmail();
  void OnClose();

  CString m_name, m_title, m_company, m_department, m_location, m_phone, m_email, m_fax, m_password, m_remarks;
  BOOL m_admin = FALSE, m_outside = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnCancel() override;
  void OnOK() override { OnClose(); }

  void OnNameChange();
  void OnFieldChange();
  void storeToUser();
  void clearProfile();
  void resetSelection();
  BOOL addNewUser();
  // Sends the form's changes and waits for the server: TRUE once stored.
  BOOL updateUser();
  // Sends a kept status request and waits for its answer on the dialog's
  // behalf; its status cell keeps kStatusPending when the wait ended first.
  void sendAndWait(CStatusJob* job);
  // The server did not store a change of the shown user: the user is told,
  // and a user that is gone leaves the form and the directory.
  void userRefused(BYTE status);
  // Reads the shown user from the server before an Update: when someone
  // else changed the record since the form was loaded, the user is told
  // and offered the record as it is now (the form then shows it).
  enum { kRecordAsLoaded, kRecordChanged, kRecordUnknown };
  int changedElsewhere();
  // Fills the form and In Groups from the dialog's user record.
  void showUser();
  // The form empties and the directory reads the slot of the name again.
  void forgetShownUser(CString last);
  // FALSE when the save was stopped (the dialog ended under it).
  BOOL applyPending(CPtrArray& pending, BOOL join, const CDialogSaving& saving);
  void clearPending();
  void clearInGroups();
  int askSave(UINT stringId);
  void enable(int id, BOOL on);
  CString findText();
  void freeUser();

  // Fills the form from the highlighted row (one pass of OnDirectorySelChange).
  void showSelectedUser();

  CUser* m_user = nullptr;
  CPtrArray m_groups;
  CPtrArray m_pendingJoin;
  CPtrArray m_pendingResign;
  CDWordArray m_groupIds;
  CPtrArray m_inGroups;
  CString m_loadedName;
  // The loaded user's record as the server had it (empty for none, or for a
  // user made here).
  std::string m_loadedRecord;
  // The last name of the loaded user as the server has it.
  CString m_loadedLast;
  CString m_lastFind;
  BOOL m_newPending = FALSE;
  BOOL m_nameEdited = FALSE;
  BOOL m_modified = FALSE;
  BOOL m_selecting = FALSE;
  // The highlight moved while the form was being filled (its fetches wait):
  // the form is filled again for the row highlighted then.
  BOOL m_selectAgain = FALSE;
  // The highlight moved while the word on a stopped list was up.
  BOOL m_selectAfterBox = FALSE;
  // The row whose user the form shows, or -1 (none, or a new user).
  int m_shownKey = -1;
  BOOL m_filling = FALSE;
};

// Admin > Manage Users... of the Dorvel window.
void runManageUsers(CWnd* parent, CClientSession* session);
