/*
 * Gives the shell's windows two functions: one narrows an open session to a client session, null
 * for other kinds; the other fills in user and server names, leaving a string untouched when its
 * source is missing.
 */
#include "protocol/sessioncaption.h"

#include "items/user.h"
#include "protocol/clientsession.h"
#include "shell/mdichild.h"
#include "shell/sessiontable.h"

namespace {
void sessionNames(CClientSession* session, CString& user, CString& server) {
  if (CUser* u = session->currentUser()) user = u->displayName();
  if (CClientConnection* connection = session->connection()) server = connection->serverName();
}

CClientSession* clientSessionOf(COpenSession* open) { return dynamic_cast<CClientSession*>(open); }
}  // namespace

void installSessionCaptionHooks() {
  SessionCaptionHooks hooks;
  hooks.names = sessionNames;
  hooks.clientSessionOf = clientSessionOf;
  setSessionCaptionHooks(hooks);
}
