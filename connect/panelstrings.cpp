/*
 * Adds the message texts for missing or malformed connection entries to the platform's string
 * table, once, the first time addPanelStrings runs.
 */
#include "connect/panelstrings.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "shell/strings.h"

namespace {
const ResString kPanelStrings[] = {
    {kNameOrAddressId, "Please enter either a server name or an address."},
    {kNameAndAddressId, "Please specify only a server name or an address but not both."},
    {kServerNameMissingId, "Please enter a server name."},
    {kServerNameTooLongId, "The server name is too long."},
    {kPhoneNumberMissingId, "Please enter a phone number."},
    {kNetworkAndNodeId, "Please enter both a network and a node address."},
    {kConnectionNameMissingId, "Please enter a name for this connection"},
    {kNetworkLengthId, "Network address must be 8 digits"},
    {kNodeLengthId, "Node address must be 12 digits"},
    {kNetworkHexId, "Network address must contain hex digits only"},
    {kNodeHexId, "Node address must contain hex digits only"},
};
std::once_flag added;
}  // namespace

// Call this before loading any of the ids above; repeated calls are harmless to this table, as the
// flag lets one registration through.
void addPanelStrings() {
  addShellStrings();
  // A concurrent caller waits here until the first registration has finished, so the texts are
  // present on return.
  std::call_once(added, [] { platformAddStrings(kPanelStrings); });
}
