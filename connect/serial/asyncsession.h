// The serial transport session: one flat at a time over the framed,
// windowed packets of the serial line. CAsyncProtocol runs the session's
// state machine on the user-interface thread (call set-up, transfer tasks,
// cutting flats into packets and putting them together again, hang-up);
// CAsyncClientSession reports progress and the call's result upwards.
#pragma once

#include "connect/serial/asyncchannel.h"
#include "connect/serial/tasks.h"
#include "protocol/session.h"

class CAsyncSession;

class CAsyncProtocol : public CEventContext {
 public:
  enum CallState { kIdle = 0, kCalling = 1, kConnected = 3, kHangingUp = 4 };
  CAsyncProtocol(CAsyncSession* session, CChannel* channel);
  ~CAsyncProtocol() override;

  WORD beginCall();
  // The flat's bytes as 'D' packets of sub-session 1.
  WORD send(const BYTE* bytes, DWORD length, LPARAM context, WORD subSession);
  WORD hangup();
  void emergencyHangup(int reason, WORD result);
  // Ends a call still being set up as a failed one ("Asynchronous abort"):
  // the line is let go and the session stays for its owner to delete.
  void abandonCall();
  void onEvent(WORD id, LPARAM parameter) override;
  void handleEvent(WORD id, LPARAM parameter);
  int callState() const { return callState_; }
  // The packets a message of length bytes takes.
  static int packetsFor(DWORD length) { return int((length + 2 + kDataPacketMax - 1) / kDataPacketMax); }

 private:
  void startContexts();
  void stopContexts();
  void deleteTasks();
  void endSession(WORD result);
  // "Unable to establish session: ..." to the trace and the status line.
  void showCallFailure(WORD result);
  WORD reassemble(const CAsyncDataPacket& packet);
  void linger();

  CAsyncSession* session_;
  int callState_ = kIdle;
  int messageState_ = 5;
  CChannel* channel_;
  CReceiverTask* receiverTask_ = nullptr;
  CSenderTask* senderTask_ = nullptr;
  CReceiverContext* receiverContext_ = nullptr;
  CTransmitterContext* transmitterContext_ = nullptr;
  int peerHungUp_ = 0;
  CClientAdminTask* admin_ = nullptr;
  CFlat* message_ = nullptr;
  WORD expected_ = 0;
  int delivering_ = 0;
  CMutexObj lock_;
  int lastPacket_ = 0;
  DWORD lingerMs_ = 5000;
};

class CAsyncSession : public CSession {
 public:
  explicit CAsyncSession(const CAsyncAddress& address);
  ~CAsyncSession() override;

  int call() override;
  BOOL send(CFlat* flat, LPARAM context) override { return sendRaw(1, flat, context); }
  BOOL sendRaw(WORD subSession, CFlat* flat, LPARAM context);
  void hangup() override;
  int transportType() override { return kSerialTransport; }
  DWORD connectionId() override { return channel_->portNumber(); }
  int sendsSingly() override { return 1; }
  void setOption(DWORD) override {}
  virtual void onCallResult(int ok) {}
  virtual void showStatus(LPCSTR text) {}

  CNTAsyncChannel* channel() { return channel_; }
  CAsyncProtocol* protocol() { return protocol_; }
  WORD lastResult() const { return result_; }
  int connected() const { return connected_; }

 protected:
  // Deletes the session at once, or, while a handler of its protocol runs
  // (a flat delivered by one may enter a wait whose loop reaches the
  // hang-up), when the outermost of them returns.
  void release();

 private:
  friend class CAsyncProtocol;
  CNTAsyncChannel* channel_;
  CAsyncProtocol* protocol_;
  WORD subSession_ = 0;
  WORD result_ = 0;
  int connected_ = 0;
  int handling_ = 0;
  bool released_ = false;
};

// The client's serial session, made by a dial-up connection definition.
class CAsyncClientSession : public CAsyncSession {
 public:
  enum CallState { kNotCalling = 0, kCalling = 1, kSucceeded = 2, kFailed = 3 };
  CAsyncClientSession(const CAsyncAddress& address, CWnd* statusLine, int quiet);
  // Starts the call; 0 when it is under way.
  int startCall();
  void onCallResult(int ok) override;
  void showStatus(LPCSTR text) override;
  // Reports the end to the connection and the user, then deletes itself,
  // unless a caller waits for its call: that caller owns it then, sees the
  // call failed and deletes it.
  void onHangup(int reason) override;
  int callState() const { return callState_; }
  void setCallState(int state) { callState_ = state; }
  // The logon is done and its dialog goes: later texts go to the main
  // frame's status bar.
  void statusToMainFrame() { statusLine_ = nullptr; }

 private:
  friend int waitForCallCompletion(CAsyncClientSession* session);
  HWND statusLine_;
  int quiet_;
  int callState_ = kNotCalling;
  // waitForCallCompletion runs for this session.
  BOOL waited_ = FALSE;
};

// Waits, handling messages, while the session calls; 1 when the call
// succeeded. The caller owns the session during the wait: a hang-up under
// it ends the call as failed (0) and leaves the session to the caller.
int waitForCallCompletion(CAsyncClientSession* session);
