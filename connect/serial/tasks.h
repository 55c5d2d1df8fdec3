// The protocol's tasks, all on the user-interface thread: the call set-up
// (CClientAdminTask) and go-back-N delivery of data packets (CSenderTask,
// CReceiverTask) with a window of 2048 and sequence numbers modulo 4096.
#pragma once

#include <deque>

#include "connect/serial/contexts.h"

class CLinkTask : public CTask {
 public:
  CLinkTask(LPCSTR name, CChannel* channel) : CTask(name), channel_(channel) {}
  ~CLinkTask() override;
  virtual void setPeer(CReceiverContext* receiver, CTransmitterContext* transmitter);
  virtual void finish(WORD result, WORD eventId) = 0;

 protected:
  void onDiscardedEvent(WORD id, LPARAM parameter) override;
  // Takes the packet an event announced; null when the mailbox is empty.
  CAsyncPacket* takePacket();
  // Takes and deletes it: a packet this task does not want must not block
  // the receiver.
  void dropPacket();

  CReceiverContext* receiver_ = nullptr;
  CTransmitterContext* transmitter_ = nullptr;
  CChannel* channel_;
  WORD retries_ = 0;
};

struct CSeqWindow {
  WORD W = 0, M = 0, L = 0, U = 0, N = 0;
  void init(WORD size) {
    W = size;
    M = WORD(2 * size);
    L = U = N = 0;
  }
  WORD offset(WORD s) const { return WORD(s >= L ? s - L : s + M - L); }
  bool contains(WORD s) const { return U < L ? (s >= L && s < M) || s < U : L <= s && s < U; }
  WORD freeSpace() const {
    WORD free = L == U ? W : WORD(W - offset(U));
    return free < W / 2 ? 0 : free;
  }
  void advance(WORD n) {
    if (U == N) U = WORD((U + n) % M);
    N = WORD((N + n) % M);
  }
};

class CPeerTask : public CLinkTask {
 public:
  static constexpr WORD kWindow = 2048;
  CPeerTask(LPCSTR format, CChannel* channel, BYTE subSession);
  const CSeqWindow& window() const { return window_; }
  // A task made while its call is still being set up takes and drops every
  // packet until start(): until the call is accepted the far end may still
  // be sending data and polls of a call the line lost, whose numbers mean
  // nothing in this one. start() counts from 0.
  void holdUntilStarted() { held_ = true; }
  void start() {
    reset();
    held_ = false;
  }

 protected:
  BYTE subSession_;
  CSeqWindow window_;
  bool held_ = false;
};

class CSenderTask : public CPeerTask {
 public:
  enum State { kIdle = 0, kSending = 1, kPolling = 2, kFinished = 3 };
  static constexpr int kQueueMax = 2048;
  static constexpr UINT kRetrainDefault = 30000;
  CSenderTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter, BYTE subSession);
  ~CSenderTask() override;

  void reset() override;
  // The queue owns the packet when TRUE; FALSE when 2048 are waiting.
  BOOL queuePacket(CAsyncDataPacket* packet);
  int queued() const { return int(queue_.size()); }
  void finish(WORD result, WORD eventId = 0) override;
  void onEvent(WORD id, LPARAM parameter) override;
  // How long a poll waits for its answer ([Async] "RetrainTimeout").
  void setRetrainTimeout(UINT ms) { retrainMs_ = ms; }

  // A poll goes after this many data packets, without waiting for its
  // answer; no more than this many packets are out unacknowledged, so that
  // a gap costs what is on its way, not what the ports could hold.
  static constexpr WORD kPollEvery = 16;
  static constexpr WORD kInFlightMax = 48;

 private:
  // A poll on its way: the count of packets sent before it in the run
  // (go-back) it belongs to.
  struct Poll {
    DWORD sent;
    DWORD run;
  };
  void onReply();
  bool processAckNak(WORD s, bool nak);
  // Sends what the window and the line allow, polls for what is out, or
  // goes idle.
  void pump();
  void sendData();
  void sendSync();
  void onRetrainTimeout();
  void goBack();

  std::deque<CAsyncDataPacket*> queue_;
  WORD unclean_ = 0, clean_ = 0;
  int kickPending_ = 0;
  UINT retrainMs_ = kRetrainDefault;
  std::deque<Poll> polls_;
  DWORD acked_ = 0;        // packets acknowledged so far, without wrap
  DWORD run_ = 0;          // goes up at each go-back
  DWORD runFrom_ = ~0u;    // where the last go-back began
  WORD sinceGoBack_ = 0, sincePoll_ = 0;
};

class CReceiverTask : public CPeerTask {
 public:
  CReceiverTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter, BYTE subSession);
  ~CReceiverTask() override;
  void reset() override;
  void finish(WORD result, WORD eventId = 0) override;
  void onEvent(WORD id, LPARAM parameter) override;

 private:
  void sendAck();
  void sendNak();
  // Packets past the gap after which an unanswered NAK goes again.
  static constexpr WORD kNakRepeatAfter = 64;
  int nakSent_ = 0;
  // Since the last NAK: the packets past the gap, and how far past it the
  // last one was.
  WORD sinceNak_ = 0;
  WORD lastAhead_ = 0;
};

class CClientAdminTask : public CLinkTask {
 public:
  enum State {
    kIdle = 0, kCalling = 1, kConnected = 2, kStartupDelay = 3, kCallSent = 4, kAccepted = 5, kFailed = 8
  };
  static constexpr WORD kProtocolVersion = 2;
  CClientAdminTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter);
  ~CClientAdminTask() override;

  void setPeer(CReceiverContext* receiver, CTransmitterContext* transmitter) override;
  void startCall() { postEvent(kEvStart, 0); }
  void hangupCall();
  void finish(WORD result, WORD eventId) override;
  void onEvent(WORD id, LPARAM parameter) override;

 private:
  void sendCall();
  UINT startupDelay_;
};
