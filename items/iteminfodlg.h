// Item > Info: who posted the item and when.
#pragma once

#include "items/itemref.h"
#include "platform/mfc/ctrl.h"
#include "shell/dialog3d.h"

constexpr UINT kItemInfoTemplateId = 1036;
constexpr int kItemInfoAuthorId = 185, kItemInfoPostedId = 186;
constexpr UINT kStrNotAvailable = 20;

// OnInitDialog fills both fields once from the item in item_, so later changes to the item do not
// show. The two accessors give controls that have windows only after that step.
class CItemInfoDlg : public CDialog3D {
 public:
  CItemInfoDlg(CWnd* parent, CItem* item);

  BOOL OnInitDialog() override;
  const CStatic& authorText() const { return author_; }
  const CStatic& postedText() const { return posted_; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CStatic posted_;
  CStatic author_;
  CItemRef item_;
};
