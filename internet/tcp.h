// TCP connections of the web protocols over the socket interface: a blocking
// one that a loader drives from start to end inside one call, and an
// event-driven one whose lookups and socket events arrive at the hidden
// window "wsock". Include after the standard headers (see winsock.h).
#pragma once

#include "internet/winsockiface.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/winuser.h"

constexpr UINT kHostLookupMsg = WM_USER + 40;
constexpr UINT kSocketEventMsg = WM_USER + 41;
// The first step of a connection that needs no lookup, or the failure of
// one that could not start, comes through the window, after the owner has
// the connection in hand.
constexpr UINT kDeferredStartMsg = WM_USER + 42;

// Starts the socket layer and makes the notification window once. The first
// failure of the process (and only that) shows a message, unless the routed
// layer is chosen.
bool tcpInit();
// The notification window, null before the first successful tcpInit.
HWND socketNotifyWindow();
// "rcvsize" of the internet settings, read when the window was made.
int tcpReceiveSize();
// How long a connection may stay silent while a load waits on it: the
// program's common wait time unless set here.
DWORD tcpSilenceLimit();
void setTcpSilenceLimit(DWORD ms);

// One address of the entry, the next in turn at each call; null for none.
ULONG* pickHostAddress(hostent* entry);
void resetHostAddressTurn();
// Every byte below 0x21 or above 0x7A becomes %xx (lower-case hex).
CString escapeUrlText(const char* text);
// True for a host made only of digits and dots (an empty one too).
bool isNumericHost(const char* host);

class TcpConnection : public CObject {
 public:
  TcpConnection() = default;
  ~TcpConnection() override;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Blocking. A numeric host that is no valid address fails as an unknown
  // host (WSAHOST_NOT_FOUND in lastError).
  bool connect(const char* host, int port);
  // One receive of at most max bytes; *count 0 at the end of the stream.
  // false on an error (the socket is closed) or without a socket.
  bool read(char* buffer, int* count, int max);
  // One send; the count sent, -1 on failure (the socket is closed).
  int write(const char* data, int length);
  // Shuts both ways and closes.
  void close();
  bool isOpen() const { return socket != INVALID_SOCKET; }

  SOCKET socket = INVALID_SOCKET;
  ULONG peerAddress = 0;  // network order, once connected
  int lastError = 0;
};

class TcpAsyncConnection : public CObject {
 public:
  enum State { kIdle = 0, kLookingUp = 1, kConnecting = 2, kConnected = 3 };

  TcpAsyncConnection(const char* host, int port);
  // Cancels a pending lookup, closes a socket still open.
  ~TcpAsyncConnection() override;
  TcpAsyncConnection(const TcpAsyncConnection&) = delete;
  TcpAsyncConnection& operator=(const TcpAsyncConnection&) = delete;

  // Begins the lookup and connect. Every outcome, a start that fails at once
  // included, arrives later through the operations below.
  void start();
  void send(const char* data, int length);
  void close();

  virtual void onConnected() {}
  virtual void onError(int code) {}
  virtual void onClosed() {}
  virtual void onData(const char* bytes, int length) {}
  virtual void onConnecting() {}

  // Silence for this long while a load is under way ends it with
  // WSAETIMEDOUT; 0 waits without end.
  void setSilenceLimit(DWORD ms);

  // Window side.
  void lookupDone(int error);
  void socketEvent(int event, int error);
  void silenceExpired();
  void deferredStart();

  State state = kIdle;
  CString host;
  int port;
  HANDLE lookup = nullptr;
  char* hostBuffer = nullptr;
  SOCKET socket = INVALID_SOCKET;
  ULONG id;  // the key of its timer and of a failed start
  WinsockInterface* layer;

 private:
  void connectTo(hostent* entry);
  // Reads and hands on what the socket holds: while buffers come full, or
  // (all) until nothing is left. False when the owner let go meanwhile.
  bool readAvailable(bool all);
  void armSilence();
  void fail(int code);
  void deferStart(int error);

  DWORD silenceMs = 0;
  bool timerSet = false;
  // Data kept coming for a whole turn: reading goes on at the timer's
  // turn, after the user's input and the paint.
  bool yielding = false;

 public:
  // The timer that resumes reading after a yield.
  static constexpr ULONG kResumeTimerBit = 0x40000000;
  void resumeReading();
  int deferredError = 0;  // -1: connect to the numeric host
};
