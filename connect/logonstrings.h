// The texts of the connection definitions and the Open Session dialog in
// the string table.
#pragma once

constexpr unsigned kNeedUserNameId = 56;
constexpr unsigned kNoConnectionsId = 1028;
constexpr unsigned kCannotConnectId = 1030;
constexpr unsigned kBadNameKeywordId = 1138;
constexpr unsigned kForwardsMailTipId = 1155;
constexpr unsigned kForwardsMailTip2Id = 1156;
constexpr unsigned kLoggingInId = 61318;
constexpr unsigned kCancellingLoginId = 61319;
constexpr unsigned kRetrievingSectionsId = 61320;
constexpr unsigned kConnectingId = 61321;

// Adds them (with the network sessions' texts) once.
void addLogonStrings();
