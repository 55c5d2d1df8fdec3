// The Dorvel window's administration commands, served by this library.
#pragma once

#include "platform/mfc/wnd.h"

class CClientSession;

// Admin > Manage Users (13), Manage Groups (14) and Manage Servers (29); TRUE when the command is served here (execute
// FALSE asks only). Only an administrator's session runs them.
BOOL runAdminCommand(CWnd* window, CClientSession* session, UINT id, BOOL execute);
