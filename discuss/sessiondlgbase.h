// The base of the dialogs bound to one session: such a dialog ends by
// itself, as if cancelled, when its session closes.
#pragma once

#include <memory>

#include "protocol/clientsession.h"
#include "shell/dialog3d.h"

class CSessionDlgBase : public CDialog3D {
 public:
  CSessionDlgBase(UINT templateId, CWnd* parent, CClientSession* session);
  ~CSessionDlgBase() override;

  // The session, or null once it has closed.
  CClientSession* dialogSession() const { return listener_ ? listener_->session() : nullptr; }

 private:
  class Listener : public CSessionListener {
   public:
    Listener(CClientSession* session, CSessionDlgBase* dialog) : CSessionListener(session), dialog_(dialog) {}
    void detach() override;

   private:
    CSessionDlgBase* dialog_;
  };
  std::unique_ptr<Listener> listener_;
};
