// "Paste As": whether text pasted into a list becomes a new discussion or
// a reply to the current item.
#pragma once

#include "shell/dialog3d.h"

class CPasteAsDlg : public CDialog3D {
 public:
  static constexpr UINT kTemplateId = 10012;
  static constexpr UINT kNewSubject = 2117, kReply = 2118;

  CPasteAsDlg(BOOL replyAllowed, CWnd* parent);
  // IDCANCEL, kNewSubject or kReply.
  static UINT ask(BOOL replyAllowed, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  UINT choice() const { return choice_; }

 private:
  BOOL replyAllowed_;
  UINT choice_ = IDCANCEL;
};
