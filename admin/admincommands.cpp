/*
 * Claims three menu command ids and starts the matching dialog. The id is checked first, then
 * whether the caller only asks, and the session's user last.
 */
#include "admin/admincommands.h"

#include "admin/managegroupsdlg.h"
#include "admin/manageserversdlg.h"
#include "admin/manageusersdlg.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"

namespace {
constexpr UINT kManageUsers = 13;
constexpr UINT kManageGroups = 14;
constexpr UINT kManageServers = 29;
}  // namespace

BOOL runAdminCommand(CWnd* window, CClientSession* session, UINT id, BOOL execute) {
  if (id != kManageUsers && id != kManageGroups && id != kManageServers) return FALSE;
  // Asking needs no session, so an id is claimed even where running it would then do nothing.
  if (!execute) return TRUE;
  CClientConnection* c = session ? session->connection() : nullptr;
  CUser* me = c ? c->currentUser() : nullptr;
  // The menu is an administrator's; the command does nothing for anyone else.
  if (!me || !me->option08) return TRUE;
  if (id == kManageUsers)
    runManageUsers(window, session);
  else if (id == kManageGroups)
    runManageGroups(window, session);
  else
    runManageServers(window, session);
  return TRUE;
}
