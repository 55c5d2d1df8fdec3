// The base of the dialogs that belong to one session: it hears the session
// close and ends the dialog with the cancel result.
#pragma once

#include "protocol/clientsession.h"
#include "shell/dialog3d.h"

class CSessionDlgBase : public CDialog3D, public CSessionListener {
 public:
  CSessionDlgBase(UINT templateId, CWnd* parent, CClientSession* session)
      : CDialog3D(templateId, parent), CSessionListener(session) {}
  void detach() override;
  // Whether the session is still there and open.
  BOOL sessionOpen() const { return session_ && !session_->isClosing(); }
};
