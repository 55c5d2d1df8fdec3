// The transport under one client connection: carries the connection's
// packets to the server and brings the server's packets back. Network
// sessions batch flats in envelopes; serial sessions send every flat alone.
#pragma once

#include "platform/mfc/object.h"

class CEnvelope;
class CFlat;

class CSession : public CObject {
 public:
  // Transport type of a session that has none.
  static constexpr int kNoTransport = 7;
  // Sessions whose received flats are handled from the main frame's queue.
  static constexpr int kSerialTransport = 3;
  static constexpr int kPostedTransport = 8;

  CSession();
  ~CSession() override;

  // A packet arrived; the session takes it. It goes to the receiver, which
  // may keep it; a packet with no receiver is dropped.
  virtual void onReceive(CFlat* packet);
  virtual int call() = 0;
  // Non-zero when the transport took the flat's written bytes.
  virtual BOOL send(CFlat* flat, LPARAM context) = 0;
  virtual void onHangup(int reason) = 0;
  virtual void hangup() = 0;
  virtual int transportType() { return kNoTransport; }
  virtual DWORD connectionId() { return 0; }
  // 1: every flat travels alone; 0: flats are batched.
  virtual int sendsSingly() = 0;
  virtual void setOption(DWORD value) = 0;

  // Bytes of a flat still on its way arrived. On a slow line one large
  // flat takes longer than a wait for the server: a server still sending
  // is not silent, and its session's waits count from now.
  virtual void noteLineActivity();

  void setReceiver(CEnvelope* receiver) { receiver_ = receiver; }
  CEnvelope* receiver() const { return receiver_; }
  DWORD ended() const { return ended_; }

  // Whether the session is in the registry of live sessions.
  static BOOL isLive(const CSession* session);

 private:
  volatile DWORD ended_ = 0;
  CEnvelope* receiver_ = nullptr;
};
