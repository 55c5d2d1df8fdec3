// The comm channel over a comm port: opens the port, talks to the modem
// (initialise, dial, wait for CONNECT, hang up), reads and writes with
// time-outs, and watches the carrier. A call runs in the thread
// "AsyncCallThread" and ends with event 1001; the carrier watch runs in
// "AsyncErrorThread" and, once the carrier has stayed off for
// "CarrierLossTimeout", wakes every pending read and write with result 3.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "connect/asyncsettings.h"
#include "connect/serial/channel.h"
#include "connect/serial/modemdb.h"
#include "platform/comm/comm.h"

// The internal codes of a modem answer.
enum ModemAnswer : int {
  kModemOk = 0,
  kModemNoCarrier = 1,
  kModemBusy = 2,
  kModemRing = 3,
  kModemError = 4,
  kModemNoDial = 5,
  kModemNoAnswer = 6,
  kModemIncomplete = 7,
  kModemConnect = 0x100,
};
// Classifies what the modem has said so far. For CONNECT, speed gets the
// number it reported (300 when none).
int classifyModemAnswer(const char* text, bool numericOk, DWORD* speed);

class CNTAsyncChannel : public CChannel {
 public:
  enum Flags : WORD { kPhaseOpening = 1, kPhaseClosing = 2, kPortOpen = 0x10, kConnected = 0x20 };
  explicit CNTAsyncChannel(const CAsyncAddress* address);
  ~CNTAsyncChannel() override;

  WORD open(int answering, int asynchronous) override;
  WORD close(int asynchronous) override;
  void abort() override;
  void clearAbort() override;
  WORD read(BYTE* buffer, DWORD* length, DWORD timeoutMs, int reserved) override;
  WORD write(const BYTE* buffer, DWORD* length, DWORD timeoutMs, int reserved) override;
  void setConfig(const CAsyncAddress* address) override;
  WORD purgeRx() override;
  WORD purgeTx() override;
  WORD rxCount(DWORD* count) override;
  void getConfig(CAsyncAddress* address) override { *address = address_; }
  UINT portNumber() override { return address_.port; }

  void setLocalMode(int on) { localMode_ = on; }
  WORD flags() const { return flags_; }
  DWORD lineSpeed() const { return port_.baud(); }
  const CModemProfile& profile() const { return profile_; }

  // The modem dialogue (run by the call thread; public for tests).
  WORD callModem();
  WORD initModem();
  WORD dialModem();
  WORD waitForConnect(DWORD timeoutMs);
  WORD hangupCommand();
  WORD sendModemCommand(const char* text);
  WORD sendAndCheck(const char* command, DWORD pauseMs);
  // Counts the line errors a read or write found: overruns (every tenth is
  // traced and shown), other errors traced one by one. The transfer goes on.
  void noteCommErrors(const CommErrors& errors);
  unsigned long overruns() const { return overruns_; }

 private:
  WORD openPort();
  void closePort();
  WORD applySettings();
  WORD carrierStatus();
  void toggleDtr();
  void onConnected();
  void stopThreads();
  void watchCarrier();
  WORD setConnectSpeed(DWORD speed);
  // Reads until the modem's answer is complete or the time is up.
  WORD readModemResponse(DWORD timeoutMs, int* code);
  WORD checkModemResponse(DWORD timeoutMs);
  void logModem(const char* direction, const char* text, size_t length);
  // A pause that an abort cuts short.
  void pause(DWORD ms);
  WORD wakeReason();

  CAsyncAddress address_;
  CAsyncSettings settings_;
  int localMode_ = 0;
  CModemProfile profile_;
  char initStr_[81] = {};
  CCommPort port_;
  std::atomic<WORD> flags_{0};
  std::atomic<bool> abort_{false}, carrierLost_{false};
  std::atomic<unsigned long> overruns_{0};
  char response_[129] = {};
  size_t responseLength_ = 0;
  bool numericOk_ = false;

  std::thread callThread_, watchThread_;
  std::atomic<bool> stopCall_{false};
  std::mutex watchMutex_;
  std::condition_variable watchCv_;
  bool stopWatch_ = false;
  std::mutex pauseMutex_;
  std::condition_variable pauseCv_;
};
