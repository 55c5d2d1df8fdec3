// The texts of the administration dialogs, by string id.
#pragma once

#include "platform/base/wintypes.h"

namespace adminstr {
constexpr UINT kShortPassword = 153;
constexpr UINT kPasswordMismatch = 161;
constexpr UINT kWrongPassword = 162;
constexpr UINT kNameAsPassword = 164;
constexpr UINT kLastLoggedIn = 192;
constexpr UINT kNeverLoggedIn = 193;
constexpr UINT kFromServer = 194;
constexpr UINT kClose = 195;
constexpr UINT kEveryoneSecurity = 1097;
constexpr UINT kReplicatedUser = 1157;
constexpr UINT kReplicated = 6008;
constexpr UINT kEmailUser = 6009;
// A directory list whose replies stopped coming.
constexpr UINT kListIncomplete = 6010;
}  // namespace adminstr

// Adds them to the string table once.
void addAdminStrings();
// The text of an id (empty when unknown).
LPCSTR adminString(UINT id);
