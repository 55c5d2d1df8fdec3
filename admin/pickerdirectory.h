// The user directory as the pickers' directory list (see
// discuss/pickerdirectory.h): a UserList behind the picker's VList, with
// the Personal Information dialog for Info.
#pragma once

#include "discuss/pickerdirectory.h"

CPickerDirectory* makeUserListPickerDirectory(CWnd* host, CClientSession* session);
