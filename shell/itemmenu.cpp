/*
 * Fills a popup menu with commands whose texts come from the string table, and shows it at a point
 * of a window.
 */
#include "shell/itemmenu.h"

CItemMenu::CItemMenu() { CreatePopupMenu(); }

BOOL CItemMenu::appendCommand(UINT commandId, BOOL enabled) {
  // Command 500 takes string 501 as its text.
  return appendCommandString(commandId, commandId + 1, enabled);
}

BOOL CItemMenu::appendCheckCommand(UINT commandId, BOOL checked, BOOL enabled) {
  CString text;
  text.LoadString(commandId + 1);
  return AppendMenu(MF_STRING | (enabled ? 0 : MF_GRAYED) | (checked ? MF_CHECKED : 0), commandId, text);
}

BOOL CItemMenu::appendCommandString(UINT commandId, UINT stringId, BOOL enabled) {
  CString text;
  text.LoadString(stringId);
  return AppendMenu(MF_STRING | (enabled ? 0 : MF_GRAYED), commandId, text);
}

BOOL CItemMenu::appendMenuSeparator() { return AppendMenu(MF_SEPARATOR); }

BOOL CItemMenu::trackAt(CWnd* window, POINT point) {
  if (!window || !window->m_hWnd) return FALSE;
  // TrackPopupMenu wants screen coordinates; point is a copy, so the caller's stays as it was.
  window->ClientToScreen(&point);
  return TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, window);
}
