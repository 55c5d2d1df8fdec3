// Texts and dialog templates of the Track and Search windows: the Track
// bar, the search pane, and the messages of the hit lists and their
// context panes.
#pragma once

#include "platform/base/wintypes.h"

// Frame resources (titles) and the two bars.
constexpr UINT kTrackFrameId = 8, kSearchFrameId = 9, kSearchPaneId = 1007, kTrackBarId = 1008;

// Controls of the Track bar.
constexpr UINT kIdTrackShow = 2009, kIdGroupSection = 113, kIdGroupDate = 114, kIdShowLabel = 107,
               kIdGroupLabel = 2140, kIdTrackDrop = 32813;
// Controls of the search pane.
constexpr UINT kIdSearchLabel = 107, kIdSearchText = 126, kIdSearchStart = 2094, kIdSearchMore = 219,
               kIdGoTo = 61280, kIdSinceLabel = 2140, kIdPostedSince = 204, kIdSortLabel = 2145, kIdSortBy = 205,
               kIdTypesGroup = 2146, kIdMessages = 207, kIdBulletins = 209, kIdSections = 208, kIdUsers = 210,
               kIdFiles = 206, kIdNamed = 211, kIdPostedBy = 212, kIdAuthors = 213, kIdInSection = 214,
               kIdCurrent = 215, kIdSectionList = 216;

// Texts.
constexpr UINT kStrTrackTitle = 8, kStrSearchTitle = 9, kStrMore = 18, kStrLess = 19, kStrStart = 25, kStrStop = 26,
               kStrApplication = 28, kStrHelpTrack = 81, kStrHelpSearch = 82, kStrPleaseWait = 101,
               kStrNeedKeyword = 138, kStrRefDeleted = 1049, kStrRefNoAuthority = 1052, kStrRefNoParticipant = 1113,
               kStrRefNotLocated = 1114, kStrRefRemote = 1165, kStrGoTo = 61281, kStrNoMatches = 61287,
               kStrHitCaptions = 61288, kStrSearching = 61290;

// Adds them once; later calls do nothing.
void addHitResources();
