// Item > New Folder: asks for a folder's name and description and posts
// the folder under the current container (a postbox or a folder).
#pragma once

#include "protocol/sessiondlgbase.h"
#include "items/itemref.h"
#include "platform/mfc/ctrl.h"

class CMessageList;

constexpr UINT kNewFolderTemplateId = 1027;
constexpr int kNewFolderNameId = 108, kNewFolderDescriptionId = 104;
constexpr UINT kStrNewFolderIn = 147, kMsgFolderNeedsTitle = 1164;

class CNewFolderDlg : public CSessionDlgBase {
 public:
  CNewFolderDlg(CWnd* parentList, CClientSession* session);

  // Where the folder goes, and the list that asked.
  void setParentContainer(CItem* container) { container_.assignPtr(container); }
  void setList(CMessageList* list) { list_ = list; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  // Loads the container's folders and documents; FALSE when the session
  // closed on the way.
  BOOL loadParentFolders();

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CEdit name_;
  CString description_;
  CItemRef container_;
  CMessageList* list_ = nullptr;
};

// The container a new folder goes into for the list's current item: the
// item or its nearest ancestor that is a postbox or a folder, else the
// list's root record; null when there is none.
CItem* newFolderContainer(CMessageList* list, CItem* current);
