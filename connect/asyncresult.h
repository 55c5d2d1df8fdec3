// Results of the serial stack's operations and their texts.
#pragma once

#include "platform/base/wintypes.h"

enum AsyncResultCode : WORD {
  kAsyncSuccess = 0,
  kAsyncAbort = 19,
  kAsyncGeneralFailure = 20,
  kAsyncBadConfiguration = 21,
  kAsyncDeviceUnavailable = 31,
  kAsyncInvalidPhoneNumber = 32,
  kAsyncLastResult = 32,
};

// The text of a result; above 32 "unknown result (%u)" formatted into a
// buffer of the caller's thread.
LPCSTR asyncResultText(unsigned result);
