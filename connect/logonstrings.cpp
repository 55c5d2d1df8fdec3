/*
 * Puts the texts of the login and of the transport failures into the platform's string table. The
 * ids come from this file's header and from conndef.h; the table pairs each with its text, and
 * addLogonStrings hands it over once.
 */
#include "connect/logonstrings.h"

#include <mutex>

#include "connect/conndef.h"
#include "connect/strings.h"
#include "platform/res/stringtable.h"

namespace {
// Adjacent literals join without a separator, so a text split over lines needs its space before
// the closing quote. kSpxInitDialogId has no entry, as that failure is shown in a dialog.
const ResString kLogonStrings[] = {
    {kNeedUserNameId, "A user name needs to be provided before you can open a session."},
    {kNoConnectionsId,
     "No server connections are configured.  Please select the \"Connections...\" button and configure a "
     "connection before trying to login."},
    {kCannotConnectId,
     "Unable to connect to the Tesmarin server.  There may be network problems or the server may be "
     "unavailable.  Contact your system administrator."},
    {kConfigCorruptId,
     "Warning: the Tesmarin configuration file (TESMARIN.INI) contains invalid information and is at least "
     "partially corrupt."},
    {kNetBiosInitFailedId, "An error occurred initializing the NETBIOS transport."},
    {kTcpInitFailedId, "An error occurred initializing the TCP/IP transport."},
    {kVinesInitFailedId, "An error occurred initializing the Vines SPP transport."},
    {kBadNameKeywordId, "Invalid keyword used to qualify user name"},
    {kForwardsMailTipId,
     "Your account is configured to forward new FYIs and activity in marked sections to your e-mail account.  "
     "If you intend to use the Tesmarin client on a regular basis, you should disable this option. "},
    {kForwardsMailTip2Id, "Select User Info from the File menu, then press the Email button to change this setting."},
    {kLoggingInId, "Logging in..."},
    {kCancellingLoginId, "Cancelling login..."},
    {kRetrievingSectionsId, "Retrieving sections..."},
    {kConnectingId, "Connecting to server..."},
};
std::once_flag added;
}  // namespace

void addLogonStrings() {
  addConnectStrings();
  // Should this throw, call_once leaves the flag unset and the next call tries again.
  std::call_once(added, [] { platformAddStrings(kLogonStrings); });
}
