/*
 * Translates channel results into the result numbers the rest of the serial stack reports. Several
 * share a number: kChanNotOpen, kChanCommError and unlisted values all give 8.
 */
#include "connect/serial/channel.h"

WORD channelResultToAsyncResult(WORD r) {
  switch (r) {
    case kChanOk: return 0;
    case kChanTimeout: return 9;
    case kChanCarrierLost: return 7;
    case kChanNotOpen: return 8;
    case kChanSettingsRefused: return 21;
    // CTransmitterContext::transmit() looks for this 19 to tell an abort from a failed write.
    case kChanAborted: return 19;
    case kChanNotPossible: return 16;
    case kChanCommError: return 8;
    case kChanInitFailed: return 24;
    case kChanBadResponse: return 25;
    case kChanBusy: return 26;
    case kChanNoAnswer: return 27;
    case kChanNoDialTone: return 28;
    case kChanNoModem: return 29;
    case kChanNoDevice: return 30;
    case kChanNoNumber: return 32;
    case kChanDeviceInUse: return 31;
    default: return 8;
  }
}
