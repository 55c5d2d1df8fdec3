// The serial stack's byte channel: the only contact with the line. Every
// operation returns a channel result; channelResultToAsyncResult maps it
// to the stack's AsyncResultCode.
#pragma once

#include "connect/asyncaddress.h"
#include "connect/serial/eventcontext.h"

enum ChannelResult : WORD {
  kChanOk = 0,
  kChanTimeout = 1,
  kChanCarrierLost = 3,
  kChanNotOpen = 4,
  kChanSettingsRefused = 5,
  kChanAborted = 6,
  kChanNotPossible = 7,
  kChanCommError = 8,
  kChanInitFailed = 10,
  kChanBadResponse = 11,
  kChanBusy = 12,
  kChanNoAnswer = 13,
  kChanNoDialTone = 14,
  kChanNoModem = 15,
  kChanNoDevice = 16,
  kChanNoNumber = 17,
  kChanDeviceInUse = 18,
};

WORD channelResultToAsyncResult(WORD channelResult);

class CChannel : public CEventContext {
 public:
  CChannel() : CEventContext(nullptr) {
    publishEvent(kEvOpenCompleted, CSimpleEvent::kStanding);
    publishEvent(kEvCloseCompleted, CSimpleEvent::kStanding);
  }
  virtual WORD open(int answering, int asynchronous) = 0;
  virtual WORD close(int asynchronous) = 0;
  WORD closeNow() { return close(0); }
  // Wakes a pending read or write, which returns kChanAborted.
  virtual void abort() = 0;
  virtual void clearAbort() = 0;
  // Waits (timeoutMs, INFINITE without limit) for the first byte, then takes
  // what has already arrived; length in: room, out: bytes read.
  virtual WORD read(BYTE* buffer, DWORD* length, DWORD timeoutMs, int reserved) = 0;
  virtual WORD write(const BYTE* buffer, DWORD* length, DWORD timeoutMs, int reserved) = 0;
  virtual void setConfig(const CAsyncAddress* address) = 0;
  virtual WORD purgeRx() = 0;
  virtual WORD purgeTx() = 0;
  virtual WORD rxCount(DWORD* count) = 0;
  virtual void getConfig(CAsyncAddress* address) = 0;
  virtual UINT portNumber() = 0;
};
