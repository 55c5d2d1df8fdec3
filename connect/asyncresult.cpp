/*
 * Turns a numeric result of the serial stack into English text by table lookup, with a formatted
 * fallback for numbers past the table.
 */
#include "connect/asyncresult.h"

#include <cstdio>

namespace {
// The index is the result code, so a text must stay in its place: entry 19 belongs to kAsyncAbort
// and entry 32 to kAsyncInvalidPhoneNumber.
const char* const kTexts[] = {
    "Success",
    "No data available",
    "Send in progress",
    "Call in progress",
    "Listen in progress",
    "Call rejected",
    "Invalid sub-session id",
    "Connection lost",
    "Communications error",
    "Timeout expired",
    "Packet framing problem (too long)",
    "Packet received with bad CRC",
    "Packet framing problem (too short)",
    "Packet corrupted",
    "Invalid packet type",
    "Retry limit exceeded",
    "Invalid operation attempted",
    "Intra-packet timeout expired",
    "Invalid message format",
    "Asynchronous abort",
    "General failure",
    "Bad configuration parameters",
    "Buffer capacity exceeded",
    "Sender overflowed",
    "Modem initialization failure",
    "Unexpected or improper modem response",
    "Phone line busy",
    "No answer",
    "No dial tone",
    "Modem database missing or modem not found",
    "Comm device does not exist",
    "Comm device currently unavailable",
    "Invalid phone number specified",
};
// Catches a text added or removed without its code, but not two texts that were swapped.
static_assert(sizeof kTexts / sizeof kTexts[0] == kAsyncLastResult + 1);
}  // namespace

LPCSTR asyncResultText(unsigned result) {
  if (result <= kAsyncLastResult) return kTexts[result];
  // The next unknown result on the same thread overwrites this buffer, so use or copy the text
  // before then.
  thread_local char unknown[40];
  std::snprintf(unknown, sizeof unknown, "unknown result (%u)", result);
  return unknown;
}
