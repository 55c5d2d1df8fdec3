// The FYI dialog (about an item or a web page) and the Add Participants
// dialog of a private discussion: the chosen users and groups, a comment,
// and OK, which sends the FYI. Users and groups are picked from the user
// directory (the name edit's type-ahead, the group combo, the directory
// list, Add >> and Info); without a directory installed only addChosen
// fills the list.
#pragma once

#include "discuss/pickerdirectory.h"
#include "items/itemref.h"
#include "platform/mfc/collections.h"
#include "protocol/clientsession.h"
#include "shell/bmplistbox.h"
#include "shell/dialog3d.h"

class CPickerDlg : public CDialog3D, public CSessionListener {
 public:
  static constexpr UINT kFyiTemplateId = 10005, kAddParticipantsTemplateId = 1105;

  // item: what the FYI is about; null for a web page (set its address and
  // title before DoModal).
  CPickerDlg(UINT templateId, CWnd* parent, CClientSession* session, CItem* item);
  ~CPickerDlg() override;

  CString pageAddress;
  CString pageTitle;

  // The item or one above it has participants: the chosen users become
  // participants too.
  BOOL addsParticipants() const { return participants_; }
  // Adds a user or group: a replicated user where users become
  // participants gives message 1158, a user already chosen 1159; a group
  // already chosen (its whole name, case ignored) and Everyone are passed
  // over silently. TRUE when it was added.
  BOOL addChosen(CItem* record);
  int chosenCount() const { return int(chosen_.GetSize()); }

  // The comment an FYI carries: the typed one (trimmed), else the first 80
  // characters of the item's title; for a web page "<web>", the address,
  // a line feed, the title, a line feed and the comment, where a CR or LF
  // inside address or title becomes a blank so the fields stay apart.
  static CString fyiComment(CItem* item, const CString& typed, const CString& address, const CString& title);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void detach() override;
  afx_msg void OnRemove();
  afx_msg void OnChosenSelChange();
  afx_msg void OnDestroy();
  // Add >>: the directory's user, or the combo's group in group mode.
  void addFromDirectory();
  CPickerDirectoryLink& directoryLink() { return link_; }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  class CChosenList : public CBmpListBox {
   public:
    CChosenList() : CBmpListBox(1027) {}
  };

  // The note where the chosen become participants; without one the
  // dialog is made shorter.
  void showParticipantsNote();

  BOOL participants_ = FALSE;
  CChosenList list_;
  CPtrArray chosen_;
  CItemRef item_;
  DWORD itemId_ = 0;
  CPickerDirectoryLink link_;
};
