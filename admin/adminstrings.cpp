/*
 * Keeps the administration dialogs' texts in one table, which joins the platform's string table on
 * first use and is looked up there by id.
 */
#include "admin/adminstrings.h"

#include <mutex>

#include "platform/res/stringtable.h"

namespace {
using namespace adminstr;
const ResString kAdminStrings[] = {
    {kShortPassword,
     "For security reasons, a password at least five characters in length is recommended.  Use this password "
     "anyway?"},
    {kPasswordMismatch, "The new password does not match the verification."},
    {kWrongPassword, "The current password is incorrect."},
    {kNameAsPassword, "You may not use your name for the password."},
    {kLastLoggedIn, "Last logged in "},
    {kNeverLoggedIn, "User has never logged into system."},
    {kFromServer, "From server "},
    {kClose, "&Close"},
    {kEveryoneSecurity,
     "To specify security for Everyone, select the \"to everyone\" radio button in the Security dialog."},
    {kReplicatedUser,
     "You have selected a replicated user from another server.  You may only configure security for local users."},
    {kReplicated, "Replicated from another server"},
    {kEmailUser, "E-mail user"},
    {kListIncomplete, "The server stopped sending the list: it is incomplete, and names may be missing."},
};
std::once_flag added;
}  // namespace

void addAdminStrings() {
  std::call_once(added, [] { platformAddStrings(kAdminStrings); });
}

// Adds the table first, so a lookup does not depend on a dialog having been constructed before it.
// Ids outside kAdminStrings are found too once other code has added them.
LPCSTR adminString(UINT id) {
  addAdminStrings();
  // An unknown id gives an empty string, so callers can pass the result on unchecked.
  LPCSTR s = platformFindString(id);
  return s ? s : "";
}
