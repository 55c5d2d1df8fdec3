/*
 * Gives the transport panels their common way to report edits, fill controls and show validation
 * messages.
 */
#include "connect/transportpanel.h"

#include "connect/panelstrings.h"
#include "shell/messagebox.h"

void CTransportPanel::fieldChanged() {
  if (m_listener && !m_filling) m_listener->onChanged();
}

void CTransportPanel::showMembers() {
  m_filling = true;
  UpdateData(FALSE);
  m_filling = false;
}

void CTransportPanel::complain(UINT messageId) {
  // The id can be looked up only once the strings are added.
  addPanelStrings();
  HWND owner = m_owner && m_owner->m_hWnd ? m_owner->m_hWnd : m_hWnd;
  showMessageById(int(messageId), int(kProductNameId), owner);
}

BOOL CTransportPanel::isModified(int editId) const {
  return BOOL(::SendDlgItemMessageA(m_hWnd, editId, EM_GETMODIFY, 0, 0));
}
