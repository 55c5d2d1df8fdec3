// A transport session over the network manager: the flats of one client
// connection travel as packets of one network connection, which the
// session's window owns. The client form hands what arrives to the
// connection's receiving envelope and reports the session's end.
#pragma once

#include "protocol/session.h"

class CNetWnd;
class CClientNetWnd;
class CNetConnection;

class CRemoteSession : public CSession {
 public:
  enum CallState {
    kIdle = 0,
    kCalling = 1,   // between the call and the end of the version check
    kLineDown = 2,  // the line went down while calling
  };

  explicit CRemoteSession(CNetWnd* window);
  ~CRemoteSession() override;

  // The call is made by the window before the connection exists.
  int call() override { return 0; }
  // The flat's bytes as one packet; 0 without a connection, or when the
  // packet is empty or larger than a frame carries.
  BOOL send(CFlat* flat, LPARAM context) override;
  void onHangup(int reason) override {}
  // Ends the session from this side; the window then deletes it.
  void hangup() override;
  int transportType() override;
  DWORD connectionId() override;
  int sendsSingly() override { return 0; }
  void setOption(DWORD value) override { option_ = value; }
  // Bytes outside the envelope path (the session layer's own packets).
  int sendRaw(const void* data, int length, DWORD context);
  // A packet of a window that does not make flats.
  virtual void onRawPacket(const BYTE* data, DWORD length) {}

  CNetWnd* window() const { return window_; }
  void setWindow(CNetWnd* window) { window_ = window; }
  CNetConnection* connection() const { return connection_; }
  void setConnection(CNetConnection* connection) { connection_ = connection; }
  // The connection leaves the session; the caller owns it.
  CNetConnection* takeConnection();
  DWORD lastActivity() const { return lastActivity_; }
  void setLastActivity(DWORD tick) { lastActivity_ = tick; }
  int callState() const { return callState_; }
  void setCallState(int state) { callState_ = state; }
  // Why the call failed when the server's answer told (a call result), else 0.
  int callFailure() const { return callFailure_; }
  void setCallFailure(int result) { callFailure_ = result; }
  DWORD option() const { return option_; }

 private:
  CNetWnd* window_;
  CNetConnection* connection_ = nullptr;
  DWORD option_ = 0;
  DWORD lastActivity_ = 0;
  int callState_ = kIdle;
  int callFailure_ = 0;
};

class CClientRemoteSession : public CRemoteSession {
 public:
  explicit CClientRemoteSession(CClientNetWnd* window);
  // Reports the end to the connection and the user, then deletes itself.
  void onHangup(int reason) override;
  CClientNetWnd* clientWindow() const { return clientWindow_; }

 private:
  CClientNetWnd* clientWindow_;
};
