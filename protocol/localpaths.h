// The local folders the user chose for items, kept per server in the
// program's INI file.
#pragma once

#include "platform/mfc/cstring.h"

class CClientSession;
class CItem;

// Local folder of an item of the session's server; a folder without one
// takes its nearest loaded ancestor's. path stays empty when none is found.
void findLocalPathMapping(CClientSession* session, CItem* item, CString& path);
BOOL writeLocalPathMapping(CClientSession* session, CItem* item, LPCSTR path);
