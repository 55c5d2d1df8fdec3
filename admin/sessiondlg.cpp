/*
 * Ends an open dialog as cancelled when its session detaches.
 */
#include "admin/sessiondlg.h"

void CSessionDlgBase::detach() {
  CSessionListener::detach();
  if (GetSafeHwnd()) EndDialog(IDCANCEL);
}
