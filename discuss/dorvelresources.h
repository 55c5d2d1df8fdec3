// The Dorvel window's menus, accelerators and texts in the resource tables.
#pragma once

#include "platform/base/wintypes.h"

// Resource ids: the window's menu and accelerators (3), the Web popup (156).
constexpr UINT kDorvelMenuId = 3;
constexpr UINT kWebMenuId = 156;
// The print dialog of item lists.
constexpr int kListPrintTemplateId = 10010;

// Texts of the window.
constexpr UINT kStrAdmin = 12, kStrHelpExplore = 80, kStrPersonal = 99, kStrLoading = 103, kStrManageUsers = 110,
               kStrManageGroups = 111, kStrParticipants = 112, kStrAdd = 113, kStrNoDiscussion = 114,
               kStrManageServers = 117, kStrWeb = 156, kStrBadSubsection = 1080, kStrNoRevisions = 1107;

// Commands the window itself answers.
constexpr UINT kCmdManageUsers = 13, kCmdManageGroups = 14, kCmdManageServers = 29, kCmdHelpOn = 32809,
               kCmdExplore = 32803, kCmdTrack = 32800, kCmdSearch = 32801;

// Adds them once; later calls do nothing.
void addDorvelResources();
