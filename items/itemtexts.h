// Count texts of item rows and titles.
#pragma once

#include "platform/mfc/cstring.h"

// "" for 0, "(1 reply)", else "(" and "%d replies)".
CString replyCountText(int count);
// The same with "(1 item)" and "%d items)".
CString itemCountText(int count);
