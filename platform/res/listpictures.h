// The pictures of the program's bitmap list boxes, as resource bitmaps.
#pragma once

#include "platform/base/wintypes.h"

// Strip of directory rows: user, mail-forwarding user, replicated user, group.
constexpr UINT kDirectoryRowsBitmapId = 1027;
constexpr UINT kDirectoryRowHeight = 17;
// One document picture for rows of files.
constexpr UINT kFileRowBitmapId = 155;

// Adds them to the resource tables; later calls do nothing.
void platformAddListPictures();
