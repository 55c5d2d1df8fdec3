// The web view's stop request, read by the program's blocking hook.
#pragma once

#include "platform/base/wintypes.h"

// Set right before a stop cancels the blocking socket call, cleared when a
// new load starts; while set, the blocking hook cancels every blocking call
// and handles no message.
extern BOOL webRequestActive;
