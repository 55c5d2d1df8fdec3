// Texts of the transport panels and the Server Connections dialog.
#pragma once

#include "platform/base/wintypes.h"

constexpr UINT kNameOrAddressId = 91;   // neither a server name nor an address
constexpr UINT kNameAndAddressId = 92;  // both
constexpr UINT kServerNameMissingId = 94;
constexpr UINT kServerNameTooLongId = 95;
constexpr UINT kPhoneNumberMissingId = 104;
constexpr UINT kNetworkAndNodeId = 105;
constexpr UINT kConnectionNameMissingId = 1137;
constexpr UINT kNetworkLengthId = 1139;
constexpr UINT kNodeLengthId = 1140;
constexpr UINT kNetworkHexId = 1141;
constexpr UINT kNodeHexId = 1142;

// Adds them once; later calls do nothing.
void addPanelStrings();
