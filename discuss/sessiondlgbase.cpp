/*
 * Ends a dialog with IDCANCEL when its session closes, by way of a listener that the dialog owns.
 */
#include "discuss/sessiondlgbase.h"

CSessionDlgBase::CSessionDlgBase(UINT templateId, CWnd* parent, CClientSession* session)
    : CDialog3D(templateId, parent) {
  if (session) listener_ = std::make_unique<Listener>(session, this);
}

CSessionDlgBase::~CSessionDlgBase() = default;

void CSessionDlgBase::Listener::detach() {
  CSessionListener::detach();
  if (dialog_->m_hWnd) dialog_->EndDialog(IDCANCEL);
}
