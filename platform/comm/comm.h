// Comm ports over termios. "COMn" is the device named by key "COMn" of the
// [Ports] section of the program's INI file, by default the system's n-th
// serial port (/dev/ttyS<n-1>). A real tty reports its modem lines; a
// pseudo-terminal has none, so key "COMnLines" may name a file in which
// whoever drives the other end writes the lines it raises ("DCD=1 CTS=1";
// a missing file means both are up), and the program's DTR is written to
// that path followed by ".dtr".
#pragma once

#include <string>

#include "platform/base/wintypes.h"

constexpr DWORD kCommErrorNotFound = 2;      // no such device
constexpr DWORD kCommErrorAccessDenied = 5;  // held elsewhere
constexpr DWORD kCommErrorOther = 31;

// Line errors counted by the driver.
struct CommErrors {
  unsigned long overrun = 0;      // the receiver lost bytes (hardware or buffer)
  unsigned long frame = 0, parity = 0, brk = 0;
};

enum CommWait { kCommReady = 0, kCommTimedOut = 1, kCommWoken = 2, kCommHungUp = 3, kCommFailed = 4 };

class CCommPort {
 public:
  CCommPort() = default;
  ~CCommPort() { close(); }
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;

  // The device of "COMn" and its lines file (empty when none).
  static std::string deviceOf(UINT port);
  static std::string linesFileOf(UINT port);

  // Opens the device for exclusive use; FALSE with a Win32-style error.
  BOOL open(UINT port, DWORD* error);
  void close();
  BOOL isOpen() const { return fd_ >= 0; }

  // 8 data bits, no parity, one stop bit, raw; ctsFlow: hardware flow.
  BOOL setState(DWORD baud, BOOL ctsFlow);
  BOOL setBaud(DWORD baud);
  DWORD baud() const { return baud_; }
  BOOL setDtr(BOOL on);
  BOOL setRts(BOOL on);
  // Carrier detect and clear-to-send; FALSE when they cannot be read.
  BOOL modemStatus(BOOL* dcd, BOOL* cts);
  BOOL purgeRx();
  BOOL purgeTx();
  // Bytes waiting to be read.
  BOOL rxCount(DWORD* count);

  // Waits until the port can be read (or written) for at most timeoutMs
  // (INFINITE: no limit), or until wake() is called.
  int waitReadable(DWORD timeoutMs) { return waitFor(true, timeoutMs); }
  int waitWritable(DWORD timeoutMs) { return waitFor(false, timeoutMs); }
  // Wakes every wait in progress and the next one that starts.
  void wake();
  void clearWake();
  // Non-blocking transfers: bytes moved, 0 when none could be, -1 on error
  // (a hung-up pseudo-terminal reads as an error).
  long readSome(BYTE* buffer, DWORD length);
  long writeSome(const BYTE* buffer, DWORD length);
  // The line errors the driver counted since the last call (all zero where
  // the device keeps no counts, as a pseudo-terminal).
  CommErrors takeErrors();

 private:
  int waitFor(bool readable, DWORD timeoutMs);
  int fd_ = -1;
  int wakeFd_ = -1;
  bool isTty_ = false;  // a real serial line with modem lines
  std::string lines_;
  DWORD baud_ = 9600;
  bool haveCounts_ = false;
  unsigned long counted_[4] = {};  // overrun, frame, parity, break as last read
};

// Whether a speed is one the port can be set to (300 to 115200).
BOOL commSpeedSupported(DWORD baud);

// Gives the calling thread a priority on the Win32 scale (-15 idle, -2
// lowest .. 2 highest, 15 time critical) as a nice value; FALSE when the
// system refuses (raising it takes a privilege).
BOOL commSetThreadPriority(int priority);
