/*
 * Defines the one shared stop flag, clear at start-up.
 */
#include "webdoc/webstop.h"

BOOL webRequestActive = FALSE;
