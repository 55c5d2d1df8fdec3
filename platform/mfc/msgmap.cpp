// Command routing through message maps, and command UI updates.
#include "platform/mfc/msgmap.h"

#include "platform/mfc/wnd.h"

// Looks up handlers by walking message maps from the most derived class to this root, whose map is
// empty and has no base. Window messages are found by FindMessageEntry, while commands,
// notifications and UI updates go through OnCmdMsg. CCmdUI::DoUpdate uses the same route twice: to
// run the update handler, then to ask whether the command has a handler at all.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage; ++e) {
      // A variable still at 0 has no registered id yet and matches nothing.
      if (e->pRegistered) {
        if (*e->pRegistered && *e->pRegistered == message) return e;
      } else if (e->nMessage == message && e->nMessage != WM_COMMAND && e->nMessage != WM_NOTIFY) {
        return e;
      }
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  UINT message = WM_COMMAND;
  UINT code = UINT(nCode);
  // CN_UPDATE_COMMAND_UI has 0xFFFF in its high word, so it stays a command code.
  if ((UINT(nCode) >> 16) == WM_NOTIFY) {
    message = WM_NOTIFY;
    code = LOWORD(nCode);
  }
  for (const AFX_MSGMAP* map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage; ++e) {
      if (e->pRegistered || e->nMessage != message || e->nCode != code) continue;
      if (nID < e->nID || nID > e->nLastID) continue;
      // A query only: the handler is not run.
      if (handlerInfo) {
        handlerInfo->pTarget = this;
        return TRUE;
      }
      LRESULT result = 0;
      // The first match ends the search, even if its handler returns FALSE; base maps are then not
      // tried.
      return e->call(this, WPARAM(nID), 0, extra, &result);
    }
  }
  return FALSE;
}

// --- CCmdUI -----------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
  // Set even without a window, because DoUpdate reads it to learn whether the handler decided the
  // state.
  m_bEnableChanged = TRUE;
  if (m_pOther && m_pOther->m_hWnd) {
    // A focused window that goes disabled hands the focus on first.
    if (!on && ::GetFocus() == m_pOther->m_hWnd) {
      HWND parent = ::GetParent(m_pOther->m_hWnd);
      if (parent) ::SendMessageA(parent, 0x0028 /* WM_NEXTDLGCTL */, 0, FALSE);
    }
    ::EnableWindow(m_pOther->m_hWnd, on);
  }
}

void CCmdUI::SetCheck(int check) {
  if (m_pOther && m_pOther->m_hWnd) ::SendMessageA(m_pOther->m_hWnd, 0x00F1 /* BM_SETCHECK */, WPARAM(check), 0);
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(LPCSTR text) {
  if (m_pOther && m_pOther->m_hWnd) ::SetWindowTextA(m_pOther->m_hWnd, text ? text : "");
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  // Id 0 marks a separator, which has no state to update.
  if (m_nID == 0 || !target) return TRUE;
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, int(CN_UPDATE_COMMAND_UI), this, nullptr);
  if (disableIfNoHandler && !m_bEnableChanged) {
    // Passing info makes this a probe, so the command itself does not run while its UI is updated.
    AFX_CMDHANDLERINFO info{nullptr};
    if (!target->OnCmdMsg(m_nID, CN_COMMAND, this, &info)) Enable(FALSE);
  }
  return handled;
}
