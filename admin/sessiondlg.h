// The base of the dialogs that belong to one session lives with the
// session; the administration dialogs include it from here.
#pragma once

#include "protocol/sessiondlgbase.h"
