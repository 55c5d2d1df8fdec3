// The texts of network sessions and their failures in the string table.
#pragma once

// String ids of the session end reports and the call failures.
constexpr unsigned kLineLostId = 1031;
constexpr unsigned kServerClosedId = 1032;
constexpr unsigned kNoServerSlotId = 1039;
constexpr unsigned kNoSendResponseId = 1044;
constexpr unsigned kNetworkErrorId = 1056;
constexpr unsigned kServerUnreachableId = 1057;
constexpr unsigned kNoLocalSlotId = 1058;
constexpr unsigned kNetBiosErrorId = 1093;
constexpr unsigned kTransportVersionId = 1151;

// Adds them (and the protocol's) once; later calls do nothing.
void addConnectStrings();
