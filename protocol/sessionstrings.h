// Texts of the logon, the session controller and the item jobs.
#pragma once

#include "platform/mfc/cstring.h"

void addSessionStrings();
// The text of a string id, after the session's texts are registered.
CString sessionString(UINT id);
