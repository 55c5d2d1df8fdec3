/*
 * Registers the texts for ended sessions and failed calls in the string table, so that they can be
 * loaded by id.
 */
#include "connect/strings.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "protocol/strings.h"

namespace {
// The entries with %d are formats and need a number filled in before they are shown.
const ResString kConnectStrings[] = {
    {kLineLostId, "Connection to server has been lost."},
    {kServerClosedId, "The server has closed the connection."},
    {kNoServerSlotId, "No more server connection slots available."},
    {kNoSendResponseId, "Connection to server was lost (no response to send)."},
    {kNetworkErrorId, "Network error %d has occurred."},
    {kServerUnreachableId,
     "The Tesmarin server could not be reached.  There may be network problems or your connection "
     "information may be incorrect.  Please contact your system administrator."},
    {kNoLocalSlotId,
     "No more local network connection slots are available.  This may mean that too many connections are "
     "open.  Try closing some connections, or try restarting Windows and running Tesmarin again."},
    {kNetBiosErrorId, "NETBIOS error %d have occurred."},
    {kTransportVersionId, "Transport DLL version not the same as Tesmarin client.  Check the product's installation."},
};
std::once_flag added;
}  // namespace

void addConnectStrings() {
  // Stands outside the flag, so it runs on every call; only the table above is added just once.
  addProtocolStrings();
  std::call_once(added, [] { platformAddStrings(kConnectStrings); });
}
