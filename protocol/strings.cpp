/*
 * Adds the protocol's message texts to the program's string table, after the shell's texts. The
 * table is handed over under a once flag: a thread that calls while another is adding waits for it
 * to finish, so the texts are there whenever addProtocolStrings returns.
 */
#include "protocol/strings.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "shell/strings.h"

namespace {
// The entries need not be sorted: 61297 stands before 1025. The text of 1062 holds a %u and has to
// be formatted with one unsigned number before it is shown, while the others are complete as they
// stand.
const ResString kProtocolStrings[] = {
    {61297,
     "The server has not answered for a while.  When your server or your connection is slow, Tesmarin can wait "
     "longer before it asks: set \"Timeout\" in the [Tesmarin] section of tesmarin.ini to the number of seconds "
     "to wait."},
    {1025, "Password is incorrect.  Reenter password and press OK. "},
    {1040, "User name not found.  Reenter name and press OK."},
    {1041, "Userid is invalid.  Reenter name and press OK."},
    {1042, "The Tesmarin server has been updated. Please install a newer version of the client software."},
    {1043, "Tesmarin internal error: update item failed"},
    {1050, "The server failed to respond to a client request.  The session has been closed."},
    {1059,
     "The Tesmarin client is a newer version than the server.  Try an older client or update the server."},
    {1062, "Server returned error code %u."},
    {1063, "You do not have authorization to perform the selected action."},
    {1064, "Cannot connect because the Tesmarin server has disabled logins.  Please try again later."},
    {1072, "The server could not locate and open the file."},
    {1074, "Document cannot be locked.  It was just locked by someone else."},
    {1075, "The server is out of disk space.  The operation could not be completed."},
    {1076, "Server directory is full."},
    {1086,
     "The server has sent the client incorrect data.  Contact the system administrator if problem persists.  "
     "[diagnostic: bad request]"},
    {1098, "Server is not responding.  Would you like to close the connection?"},
    {1105, "Ambiguous user name, please qualify and try again."},
    {1106, "Failed password limit exceeded.  Security violation reported."},
    {1143, "This userid is already logged on elsewhere"},
};
std::once_flag added;
}  // namespace

// The shell's texts go first and outside the flag below, which covers only this file's table.
void addProtocolStrings() {
  addShellStrings();
  std::call_once(added, [] { platformAddStrings(kProtocolStrings); });
}
