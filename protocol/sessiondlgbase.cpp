/*
 * Unhooks a dialog from its closing session, lets the subclass react, then ends a window still up.
 */
#include "protocol/sessiondlgbase.h"

CSessionDlgBase::CSessionDlgBase(UINT templateId, CWnd* parent, CClientSession* session)
    : CDialog3D(templateId, parent), CSessionListener(session) {}

void CSessionDlgBase::detach() {
  CSessionListener::detach();
  onSessionClosing();
  if (m_hWnd && ::IsWindow(m_hWnd)) EndDialog(IDCANCEL);
}
