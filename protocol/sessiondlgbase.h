// The base of dialogs bound to one session: the dialog listens to its
// session and ends with IDCANCEL when the session closes.
#pragma once

#include "protocol/clientsession.h"
#include "shell/dialog3d.h"

class CSessionDlgBase : public CDialog3D, public CSessionListener {
 public:
  CSessionDlgBase(UINT templateId, CWnd* parent, CClientSession* session);

  // The session is closing: onSessionClosing runs, then a dialog still on
  // the screen ends with IDCANCEL.
  void detach() override;
  // Whether the session is still there and open.
  BOOL sessionOpen() const { return session_ && !session_->isClosing(); }

 protected:
  virtual void onSessionClosing() {}
};
