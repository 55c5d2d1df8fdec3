/*
 * Drives a modem on a comm port from opening the device to hanging up, and moves bytes with
 * time-outs in between. open() prepares the port and starts a call thread that initialises the
 * modem, dials and reads answers until classifyModemAnswer() finds a verdict; a CONNECT starts a
 * second thread that samples the carrier. The threads share atomic flags: abort_ and carrierLost_
 * say why the port was woken, and read() and write() turn them into results. stopThreads() must
 * run before the port is closed or a new call is started, since both threads use the port.
 */
#include "connect/serial/asyncchannel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connect/asynctrace.h"

namespace {
DWORD elapsedSince(std::chrono::steady_clock::time_point t0) {
  return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
}
// What is left of a time-out counted from t0, so that repeated waits in a loop share one budget:
// 500 ms with 120 gone leaves 380. An overspent budget gives 0, where the unsigned subtraction
// would wrap to a huge wait.
DWORD remaining(DWORD timeoutMs, std::chrono::steady_clock::time_point t0) {
  if (timeoutMs == INFINITE) return INFINITE;
  DWORD e = elapsedSince(t0);
  return e >= timeoutMs ? 0 : timeoutMs - e;
}
// The line holding the word at pos starts the text or follows a line end.
bool atLineStart(const char* text, const char* pos) { return pos == text || pos[-1] == '\n' || pos[-1] == '\r'; }
}  // namespace

// CONNECT is looked for first, then the words in table order, so the table and not the position in
// the text decides when several are present. speed is written only for a complete CONNECT.
int classifyModemAnswer(const char* text, bool numericOk, DWORD* speed) {
  if (const char* c = std::strstr(text, "CONNECT")) {
    const char* p = c + 7;
    while (*p == ' ') ++p;
    const char* digits = p;
    DWORD value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + DWORD(*p++ - '0');
    // The speed is whatever number the modem reported; a bare CONNECT is
    // 300 bits per second.
    const char* after = p == digits ? c + 7 : p;
    // The line end must have arrived, or a number cut in the middle would pass for the speed:
    // "CONNECT 96" stays incomplete, and "CONNECT 9600\r\n" gives 9600.
    if (std::strstr(after, "\r\n")) {
      *speed = p == digits ? 300 : value;
      return kModemConnect;
    }
    return kModemIncomplete;
  }
  struct Word {
    const char* text;
    int code;
  } const words[] = {{"NO CARRIER", kModemNoCarrier}, {"BUSY", kModemBusy},   {"NO DIAL", kModemNoDial},
                     {"NO ANSWER", kModemNoAnswer},   {"ERROR", kModemError}, {"OK", kModemOk},
                     {"RING", kModemRing}};
  for (const Word& w : words)
    if (std::strstr(text, w.text)) return w.code;
  // In digits the answer OK is a 0 and a carriage return. It must start a line, so the tail of
  // "10\r" is not taken for it.
  if (numericOk)
    for (const char* p = std::strstr(text, "0\r"); p; p = std::strstr(p + 1, "0\r"))
      if (atLineStart(text, p)) return kModemOk;
  return kModemIncomplete;
}

CNTAsyncChannel::CNTAsyncChannel(const CAsyncAddress* address) : settings_(CAsyncSettings::read()) {
  localMode_ = settings_.localMode;
  translateModemString(settings_.modemInitStr, initStr_, sizeof initStr_);
  setConfig(address);
}

// Both threads work on this object's members, and a std::thread destroyed while joinable ends the
// program, so they are stopped here even if the port was not open.
CNTAsyncChannel::~CNTAsyncChannel() {
  if (flags_ & kPortOpen) closeNow();
  stopThreads();
}

// Null sets a default address. A port already open keeps its device and modem profile, as open()
// reads these only when it opens the port.
void CNTAsyncChannel::setConfig(const CAsyncAddress* address) { address_ = address ? *address : CAsyncAddress(); }

// --- port --------------------------------------------------------------------------------

WORD CNTAsyncChannel::openPort() {
  DWORD error = 0;
  if (!port_.open(address_.port, &error)) {
    std::string device = CCommPort::deviceOf(address_.port);
    asyncTraceError("Unable to open port '%s': error=%lu", device.c_str(), (unsigned long)error);
    return error == kCommErrorNotFound ? kChanNoDevice : error == kCommErrorAccessDenied ? kChanDeviceInUse
                                                                                       : kChanCommError;
  }
  port_.purgeRx();
  port_.purgeTx();
  port_.setDtr(TRUE);
  port_.setRts(TRUE);
  // The modem gets 300 ms to react to the raised lines before its CTS is judged. On failure the
  // port stays open here; open() closes it.
  pause(300);
  if (!localMode_) {
    BOOL dcd = FALSE, cts = FALSE;
    if (port_.modemStatus(&dcd, &cts) && !cts) {
      asyncTraceError("Waiting for CTS from modem");
      return kChanInitFailed;
    }
  }
  return kChanOk;
}

void CNTAsyncChannel::closePort() {
  if (!port_.isOpen()) return;
  port_.setRts(FALSE);
  port_.setDtr(FALSE);
  pause(300);
  port_.close();
}

WORD CNTAsyncChannel::applySettings() {
  DWORD speed = address_.lineSpeed;
  // A profile maximum of 0 sets no limit; otherwise the lower speed wins, so 115200 with a maximum
  // of 57600 gives 57600. The profile must be loaded before this runs.
  if (profile_.maxSpeed && profile_.maxSpeed < speed) speed = profile_.maxSpeed;
  if (!port_.setState(speed, !localMode_)) {
    asyncTraceError("Unable to set comm state: error=%lu", (unsigned long)speed);
    return kChanSettingsRefused;
  }
  return kChanOk;
}

WORD CNTAsyncChannel::carrierStatus() {
  BOOL dcd = FALSE, cts = FALSE;
  if (!port_.modemStatus(&dcd, &cts)) return kChanCommError;
  return dcd ? kChanOk : kChanCarrierLost;
}

void CNTAsyncChannel::toggleDtr() {
  port_.setDtr(TRUE);
  pause(200);
  port_.setDtr(FALSE);
  pause(200);
  port_.setDtr(TRUE);
  pause(250);
}

WORD CNTAsyncChannel::purgeRx() {
  // A closed port has nothing to discard and counts as success, so close() can purge in any state;
  // rxCount() reports it as an error instead.
  if (!port_.isOpen()) return 0;
  return port_.purgeRx() ? 0 : kChanCommError;
}

WORD CNTAsyncChannel::purgeTx() {
  if (!port_.isOpen()) return 0;
  return port_.purgeTx() ? 0 : kChanCommError;
}

WORD CNTAsyncChannel::rxCount(DWORD* count) {
  if (!port_.isOpen()) return kChanNotOpen;
  return port_.rxCount(count) ? 0 : kChanCommError;
}

// --- open and close ----------------------------------------------------------------------

WORD CNTAsyncChannel::open(int answering, int asynchronous) {
  carrierLost_ = false;
  abort_ = false;
  port_.clearWake();
  overruns_ = 0;
  responseLength_ = 0;
  numericOk_ = false;
  // Refused before the device is touched. An answering call needs no number at this point.
  if (!answering && !address_.phoneNumber[0]) return kChanNoNumber;
  WORD result = kChanOk;
  if (!(flags_ & kPortOpen)) {
    result = openPort();
    if (result == kChanOk) {
      loadModemProfile(&profile_, address_.modemName);
      result = applySettings();
    }
    if (result == kChanOk) flags_ = kPortOpen;
  }
  if (result == kChanOk && !(flags_ & kConnected)) {
    if (localMode_) {
      onConnected();
      raiseEvent(kEvOpenCompleted, kChanOk);
    } else {
      // An earlier call thread must be joined first: assigning to a std::thread that is still
      // joinable ends the program. This also clears an abort that would stop the new call at once.
      stopThreads();
      flags_ = WORD(flags_ | kPhaseOpening);
      if (asynchronous) {
        asyncTraceModem("Initializing modem ...");
        raiseStatusText("Initializing modem ...");
        stopCall_ = false;
        callThread_ = std::thread([this] {
          WORD r = callModem();
          // Only the result is reported: a failed call leaves the port open and the flags set
          // until close().
          if (!stopCall_) raiseEvent(kEvOpenCompleted, r);
        });
      } else {
        // Outside local mode a call needs its thread, so a synchronous open fails and the port is
        // closed below.
        result = kChanNotPossible;
      }
    }
  }
  if (result != kChanOk) {
    closePort();
    flags_ = 0;
  }
  return result;
}

WORD CNTAsyncChannel::close(int asynchronous) {
  // The threads go first, so the hang-up dialogue has the port to itself. stopThreads() also
  // leaves abort_ cleared, without which that dialogue would fail at its first write.
  stopThreads();
  purgeRx();
  purgeTx();
  WORD result = kChanOk;
  if ((flags_ & kConnected) && !localMode_) {
    // The low four bits hold the phase. kConnected stays set, so write() still heeds CTS during
    // the hang-up.
    flags_ = WORD((flags_ & ~0x0F) | kPhaseClosing);
    asyncTraceModem("Closing connection ...");
    // The command is sent only while the carrier is up. Its failure is traced and the close goes
    // on, since closePort() drops DTR anyway.
    if (!settings_.fastDisconnect && carrierStatus() == kChanOk && hangupCommand() != kChanOk)
      asyncTraceWarning("Modem hangup failed");
  }
  closePort();
  flags_ = 0;
  if (asynchronous) raiseEvent(kEvCloseCompleted, result);
  if (unsigned long n = overruns_.exchange(0)) asyncTraceInfo("At channel close: # overruns=%lu", n);
  return result;
}

void CNTAsyncChannel::onConnected() {
  flags_ = WORD((flags_ & ~0x0F) | kConnected);
  asyncTraceInfo("Connected on port %u; communicating with modem at %ld bps", address_.port, long(port_.baud()));
  // Local mode has no carrier to watch. The joinable test keeps a second connect from assigning
  // over an existing thread.
  if (!localMode_ && !watchThread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(watchMutex_);
      stopWatch_ = false;
    }
    watchThread_ = std::thread([this] { watchCarrier(); });
  }
}

// abort() frees the reads, writes and pauses in progress, so the joins need not wait for their
// time-outs. clearAbort() comes last, or a thread not yet joined could go back to waiting.
void CNTAsyncChannel::stopThreads() {
  abort();
  {
    std::lock_guard<std::mutex> hold(watchMutex_);
    stopWatch_ = true;
  }
  watchCv_.notify_all();
  // A thread that gets here itself is not joined, as it would wait for its own end; the same holds
  // for the call thread below.
  if (watchThread_.joinable() && watchThread_.get_id() != std::this_thread::get_id()) watchThread_.join();
  stopCall_ = true;
  if (callThread_.joinable() && callThread_.get_id() != std::this_thread::get_id()) callThread_.join();
  clearAbort();
}

// Only a carrier seen low for the whole time-out counts as lost. With a time-out of 1000 ms, a dip
// of 400 ms clears low when the line is seen high again, and the next dip is timed from its own
// start.
void CNTAsyncChannel::watchCarrier() {
  // A pseudo-terminal has no line-change event: the lines are looked at
  // often enough to tell a dip from a loss.
  const auto step = std::chrono::milliseconds(20);
  bool low = false;
  auto lowSince = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(watchMutex_);
  while (!stopWatch_) {
    watchCv_.wait_for(hold, step, [&] { return stopWatch_; });
    if (stopWatch_) break;
    WORD status = carrierStatus();
    if (status == kChanCommError) {
      asyncTraceError("Connection watch failure");
      // A failed look changes neither low nor lowSince, so a dip being timed runs on.
      continue;
    }
    if (status == kChanOk && low) {
      asyncTraceModem("RLSD signal detected high");
      low = false;
    } else if (status == kChanCarrierLost && !low) {
      asyncTraceModem("RLSD signal detected low");
      low = true;
      lowSince = std::chrono::steady_clock::now();
    }
    if (low && elapsedSince(lowSince) >= DWORD(settings_.carrierLossTimeout)) {
      asyncTraceInfo("Error thread detected connection loss.");
      // Set before the wake: the woken reader asks wakeReason(), and without a reason it would
      // take the wake for a stale one.
      carrierLost_ = true;
      // Every read and write in progress learns of it now, not at the next
      // byte that never comes.
      port_.wake();
      break;
    }
  }
}

// --- reads and writes --------------------------------------------------------------------

void CNTAsyncChannel::abort() {
  abort_ = true;
  port_.wake();
  // The wake frees waits on the port; this frees pause(), which waits on its own condition
  // variable.
  pauseCv_.notify_all();
}

void CNTAsyncChannel::clearAbort() {
  abort_ = false;
  // After a carrier loss the wake stays up, so a read or write still waiting on the port learns of
  // the loss.
  if (!carrierLost_) port_.clearWake();
}

// Abort and carrier loss stay set until cleared, so a read and a write
// pending together both return.
WORD CNTAsyncChannel::wakeReason() {
  if (abort_) return kChanAborted;
  if (carrierLost_) return kChanCarrierLost;
  return kChanOk;
}

// length carries the room in and the bytes read out. The first bytes to arrive end the call, so a
// caller wanting a whole answer must loop, as readModemResponse() does.
WORD CNTAsyncChannel::read(BYTE* buffer, DWORD* length, DWORD timeoutMs, int reserved) {
  DWORD room = *length;
  *length = 0;
  if (!port_.isOpen()) return carrierLost_ ? kChanCarrierLost : kChanNotOpen;
  if (WORD r = wakeReason()) return r;
  if (reserved) return kChanNotPossible;
  if (room == 0) return kChanOk;
  auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    int w = port_.waitReadable(remaining(timeoutMs, t0));
    if (w == kCommWoken) {
      if (WORD r = wakeReason()) return r;
      // A wake whose reason is gone is stale. It is dropped, or the next wait would return at once
      // again.
      port_.clearWake();
      continue;
    }
    if (w == kCommTimedOut) return kChanTimeout;
    if (w == kCommHungUp) {
      carrierLost_ = true;
      return kChanCarrierLost;
    }
    if (w == kCommFailed) {
      asyncTraceError("Read: WaitForMultipleObjects: error=%d", w);
      return kChanCommError;
    }
    long n = port_.readSome(buffer, room);
    noteCommErrors(port_.takeErrors());
    if (n < 0) {
      // The far end of the line went away (a hung-up pseudo-terminal).
      carrierLost_ = true;
      return kChanCarrierLost;
    }
    if (n == 0) continue;
    *length = DWORD(n);
    return kChanOk;
  }
}

// Repeats partial writes until the total is out or the one time-out is spent. On a time-out length
// holds the count already written, so the caller can tell what is left.
WORD CNTAsyncChannel::write(const BYTE* buffer, DWORD* length, DWORD timeoutMs, int reserved) {
  DWORD total = *length, done = 0;
  *length = 0;
  if (!port_.isOpen()) return carrierLost_ ? kChanCarrierLost : kChanNotOpen;
  if (WORD r = wakeReason()) return r;
  if (reserved) return kChanNotPossible;
  auto t0 = std::chrono::steady_clock::now();
  bool warned = false;
  while (done < total) {
    // Output held by the modem's CTS waits, as hardware flow control would.
    BOOL dcd = TRUE, cts = TRUE;
    // CTS is heeded only once connected, so it does not hold back the commands that set the modem
    // up. A failed status query does not hold output back either.
    if (!localMode_ && (flags_ & kConnected) && port_.modemStatus(&dcd, &cts) && !cts) {
      if (!warned) asyncTraceWarning("Flowed off waiting for CTS from modem");
      warned = true;
      if (remaining(timeoutMs, t0) == 0) break;
      pause(10);
      if (WORD r = wakeReason()) return r;
      continue;
    }
    long n = port_.writeSome(buffer + done, total - done);
    noteCommErrors(port_.takeErrors());
    if (n < 0) {
      carrierLost_ = true;
      *length = done;
      return kChanCarrierLost;
    }
    done += DWORD(n);
    if (done == total) break;
    int w = port_.waitWritable(remaining(timeoutMs, t0));
    if (w == kCommWoken) {
      if (WORD r = wakeReason()) {
        *length = done;
        return r;
      }
      port_.clearWake();
    } else if (w == kCommTimedOut) {
      break;
    } else if (w == kCommHungUp) {
      carrierLost_ = true;
      *length = done;
      return kChanCarrierLost;
    } else if (w == kCommFailed) {
      asyncTraceError("Write: WaitForMultipleObjects: error=%d", w);
      *length = done;
      return kChanCommError;
    }
  }
  *length = done;
  return done == total ? kChanOk : kChanTimeout;
}

void CNTAsyncChannel::noteCommErrors(const CommErrors& errors) {
  if (errors.overrun) {
    // One call adds at most one overrun, and the messages come at 10, 20, 30 and so on, so a bad
    // line does not flood the trace.
    unsigned long n = ++overruns_;
    if (n % 10 == 0) {
      asyncTraceInfo("High number of overruns occurring: %lu", n);
      raiseStatusText("High number of overruns occurring: %lu", n);
    }
  }
  if (errors.brk) asyncTraceError("Break");
  if (errors.frame) asyncTraceError("Framing");
  if (errors.parity) asyncTraceError("Parity");
}

// Ends early on an abort but not on a lost carrier, and does not tell which way it ended, so the
// dialogue tests abort_ afterwards.
void CNTAsyncChannel::pause(DWORD ms) {
  std::unique_lock<std::mutex> hold(pauseMutex_);
  pauseCv_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return abort_.load(); });
}

// --- modem dialogue ----------------------------------------------------------------------

void CNTAsyncChannel::logModem(const char* direction, const char* text, size_t length) {
  if (!settings_.modemLogging) return;
  std::string shown;
  for (size_t i = 0; i < length && i < 128; ++i) {
    // The eighth bit is dropped, and a control character is shown as a caret and the character 64
    // above it: carriage return, 13, becomes ^M.
    char c = char(text[i] & 0x7F);
    if (BYTE(c) < 32) {
      shown += '^';
      shown += char(c + 64);
    } else {
      shown += c;
    }
  }
  if (shown.size() > 256) shown.resize(256);
  asyncTraceModem("%s: \"%s\"", direction, shown.c_str());
}

// A tilde is not sent but stands for a pause of 500 ms. "+++~~ATH\r" sends +++, waits twice, which
// makes one second, and then sends ATH with its carriage return.
WORD CNTAsyncChannel::sendModemCommand(const char* text) {
  const char* p = text;
  for (;;) {
    const char* tilde = std::strchr(p, '~');
    size_t n = tilde ? size_t(tilde - p) : std::strlen(p);
    if (n) {
      DWORD length = DWORD(n);
      WORD r = write(reinterpret_cast<const BYTE*>(p), &length, 500, 0);
      logModem("To modem", p, n);
      if (r) return r;
    }
    if (!tilde) return kChanOk;
    pause(500);
    if (abort_) return kChanAborted;
    p = tilde + 1;
  }
}

// kChanOk means only that something came; code may still be kModemIncomplete. Silence gives
// kChanTimeout, and initModem() relies on the difference.
WORD CNTAsyncChannel::readModemResponse(DWORD timeoutMs, int* code) {
  // An answer may come in pieces: read until it is complete or the time is
  // up.
  responseLength_ = 0;
  response_[0] = 0;
  auto t0 = std::chrono::steady_clock::now();
  *code = kModemIncomplete;
  for (;;) {
    // One byte is kept for the null that strstr() needs, so an answer ends at 128 bytes even when
    // nothing in it was recognised.
    DWORD room = DWORD(sizeof response_ - 1 - responseLength_);
    if (room == 0) break;
    DWORD length = room;
    DWORD left = remaining(timeoutMs, t0);
    if (left == 0) return responseLength_ ? kChanOk : kChanTimeout;
    WORD r = read(reinterpret_cast<BYTE*>(response_ + responseLength_), &length, left, 0);
    if (r == kChanTimeout) break;
    if (r) return r;
    responseLength_ += length;
    response_[responseLength_] = 0;
    DWORD speed;
    *code = classifyModemAnswer(response_, numericOk_, &speed);
    if (*code != kModemIncomplete) break;
  }
  logModem("Fm modem", response_, responseLength_);
  return responseLength_ ? kChanOk : kChanTimeout;
}

WORD CNTAsyncChannel::checkModemResponse(DWORD timeoutMs) {
  int code;
  WORD r = readModemResponse(timeoutMs, &code);
  if (r) return r;
  return code == kModemOk ? kChanOk : kChanBadResponse;
}

WORD CNTAsyncChannel::sendAndCheck(const char* command, DWORD pauseMs) {
  // Bytes left over from earlier would be taken for the answer to this command.
  purgeRx();
  WORD r = sendModemCommand(command);
  if (r) return r;
  // The answer gathers in the port during the pause; the 1000 ms for reading it start afterwards.
  pause(pauseMs);
  if (abort_) return kChanAborted;
  return checkModemResponse(1000);
}

WORD CNTAsyncChannel::initModem() {
  toggleDtr();
  // Echo off, answers in words, extended result codes: classifyModemAnswer() looks for the words,
  // and an echoed command would mix with them.
  WORD r = sendAndCheck("ATE0V1X4\r", 500);
  // A silent modem may still be in a call and take commands for data, so it is told to hang up.
  // That answer is ignored, because the commands that follow show whether the modem responds.
  if (r == kChanTimeout) {
    sendAndCheck(profile_.hangup, 750);
    r = kChanOk;
  }
  if (r == kChanOk && settings_.preInitModem) {
    // The reset can bring back a stored setting that answers in digits, so for this one command
    // "0\r" also counts as OK.
    numericOk_ = true;
    r = sendAndCheck("ATZ\r", DWORD(settings_.initDelay));
    numericOk_ = false;
  }
  if (r == kChanOk) r = sendAndCheck(profile_.init, 500);
  if (r == kChanOk && initStr_[0]) r = sendAndCheck(initStr_, 500);
  // Only a wrong answer becomes an initialisation failure; a time-out, an abort or a lost carrier
  // keeps its own code.
  return r == kChanBadResponse ? WORD(kChanInitFailed) : r;
}

WORD CNTAsyncChannel::dialModem() {
  // Checked again because open() lets an answering call through without a number.
  if (!address_.phoneNumber[0]) return kChanNoNumber;
  raiseStatusText("Dialing %s ...", address_.phoneNumber);
  char command[200];
  std::snprintf(command, sizeof command, "%s%s%s", profile_.dialPrefix, address_.phoneNumber, "\r");
  return sendModemCommand(command);
}

WORD CNTAsyncChannel::setConnectSpeed(DWORD speed) {
  raiseStatusText("Connected on port %u at %lu bps", address_.port, (unsigned long)speed);
  asyncTraceInfo("Connected on port %u at %lu bps", address_.port, (unsigned long)speed);
  // With a locked speed the port keeps its rate whatever the modem reports. Otherwise it follows:
  // after "CONNECT 9600" a port set to 57600 goes to 9600.
  if (profile_.lockSpeed) return kChanOk;
  if (!commSpeedSupported(speed) || !port_.setBaud(speed)) {
    asyncTraceError("Cannot auto-baud to %lu bps", (unsigned long)speed);
    return kChanCommError;
  }
  return kChanOk;
}

// The time-out applies to each read, not to the whole call, so every piece that arrives starts it
// afresh.
WORD CNTAsyncChannel::waitForConnect(DWORD timeoutMs) {
  responseLength_ = 0;
  response_[0] = 0;
  for (;;) {
    pause(250);
    if (abort_) return kChanAborted;
    DWORD length = DWORD(sizeof response_ - 1 - responseLength_);
    WORD r = read(reinterpret_cast<BYTE*>(response_ + responseLength_), &length, timeoutMs, 0);
    if (r) return r;
    responseLength_ += length;
    response_[responseLength_] = 0;
    DWORD speed = 0;
    // Digits are not accepted for OK here, since only word answers can decide a call.
    int code = classifyModemAnswer(response_, false, &speed);
    if (code != kModemIncomplete) logModem("Fm modem", response_, responseLength_);
    switch (code) {
      case kModemConnect: {
        WORD s = setConnectSpeed(speed);
        // Runs only once the port has the right speed; if that failed, the channel does not count
        // as connected and no carrier watch starts.
        if (s == kChanOk) onConnected();
        return s;
      }
      case kModemNoCarrier:
      case kModemNoAnswer: return kChanNoAnswer;
      case kModemBusy: return kChanBusy;
      case kModemError: return kChanBadResponse;
      case kModemNoDial: return kChanNoDialTone;
      case kModemOk:
      case kModemRing:
        // Seen and passed: only what follows can decide.
        responseLength_ = 0;
        response_[0] = 0;
        break;
      default: break;
    }
    if (responseLength_ >= sizeof response_ - 1) {
      // The buffer is full without a verdict. The last 64 of its 128 bytes move to the front, so
      // an answer cut by the edge stays whole and the next read has room; with none, read() would
      // return at once and the loop would spin.
      std::memmove(response_, response_ + responseLength_ - 64, 64);
      responseLength_ = 64;
      response_[64] = 0;
    }
  }
}

WORD CNTAsyncChannel::callModem() {
  WORD r = initModem();
  if (r == kChanOk) {
    // Late answers to the initialisation must go before dialing, or waitForConnect() could take
    // one for the outcome of the call.
    purgeRx();
    r = dialModem();
  }
  if (r == kChanOk) r = waitForConnect(DWORD(settings_.callTimeout));
  return r;
}

WORD CNTAsyncChannel::hangupCommand() { return sendAndCheck(profile_.hangup, 750); }
