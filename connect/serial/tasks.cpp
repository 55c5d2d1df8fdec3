#include "connect/serial/tasks.h"

#include <cstdio>

#include "connect/asyncsettings.h"
#include "connect/asynctrace.h"

// --- link task ---------------------------------------------------------------------------

CLinkTask::~CLinkTask() {
  if (transmitter_) transmitter_->purgeRequester(this);
}

void CLinkTask::setPeer(CReceiverContext* receiver, CTransmitterContext* transmitter) {
  receiver_ = receiver;
  transmitter_ = transmitter;
}

void CLinkTask::onDiscardedEvent(WORD id, LPARAM) {
  if (id >= kEvAckReceived && id <= kEvSyncReceived) dropPacket();
}

CAsyncPacket* CLinkTask::takePacket() {
  CAsyncPacket* p = nullptr;
  if (receiver_ && receiver_->takePacket(&p)) return p;
  return nullptr;
}

void CLinkTask::dropPacket() { delete takePacket(); }

CPeerTask::CPeerTask(LPCSTR format, CChannel* channel, BYTE subSession)
    : CLinkTask(nullptr, channel), subSession_(subSession) {
  char name[32];
  std::snprintf(name, sizeof name, format, (unsigned long)channel->portNumber());
  setName(name);
  window_.init(kWindow);
}

// --- sender ------------------------------------------------------------------------------

CSenderTask::CSenderTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter,
                         BYTE subSession)
    : CPeerTask("Sender %lu", channel, subSession) {
  publishEvent(kEvSenderFailed, CSimpleEvent::kStanding);
  setPeer(receiver, transmitter);
  if (receiver) {
    receiver->subscribe(kEvAckReceived, this);
    receiver->subscribe(kEvNakReceived, this);
  }
  retrainMs_ = UINT(CAsyncSettings::read().retrainTimeout);
  reset();
}

CSenderTask::~CSenderTask() {
  asyncTraceDebug("Num pkts in send queue prior to destructor: %d", int(queue_.size()));
  for (CAsyncDataPacket* p : queue_) delete p;
}

void CSenderTask::reset() {
  window_.init(kWindow);
  for (CAsyncDataPacket* p : queue_) delete p;
  queue_.clear();
  unclean_ = clean_ = 0;
  kickPending_ = 0;
  state_ = kIdle;
}

BOOL CSenderTask::queuePacket(CAsyncDataPacket* packet) {
  CLockHold hold(lock_);
  if (int(queue_.size()) >= kQueueMax) return FALSE;
  queue_.push_back(packet);
  if (!kickPending_) {
    kickPending_ = 1;
    postEvent(kEvSenderKick, 0);
  }
  return TRUE;
}

void CSenderTask::finish(WORD result, WORD) {
  raiseEvent(kEvSenderFailed, result);
  state_ = kFinished;
}

void CSenderTask::onEvent(WORD id, LPARAM) {
  CLockHold hold(lock_);
  if (id == kEvSenderKick) kickPending_ = 0;
  bool reply = id == kEvAckReceived || id == kEvNakReceived;
  switch (state_) {
    case kIdle:
      if (reply) onReply();
      else if (id == kEvSenderKick) resumeSending();
      return;
    case kSending:
      if (id == kEvPacketSent) onPacketSent();
      else if (reply) onReply();
      return;
    case kPolling:
      if (id == kEvTimer) onRetrainTimeout();
      else if (reply) onReply();
      return;
    default:
      if (reply) dropPacket();
      return;
  }
}

void CSenderTask::onReply() {
  stopTimer();
  CAsyncPacket* p = takePacket();
  unsigned long port = channel_->portNumber();
  if (!p) {
    asyncTraceError("Sender %lu: packet arrival signaled w/o packet", port);
    return;
  }
  bool failed = false;
  if (p->type == '+' || p->type == '-') {
    WORD s = static_cast<CAsyncSeqPacket*>(p)->seq;
    asyncTraceDebug(p->type == '+' ? "Sender %lu: received ACK; seq=%u" : "Sender %lu: received NAK; seq=%u", port,
                    unsigned(s));
    if (processAckNak(s)) {
      unclean_ = 0;
      if (++clean_ > 4) {
        clean_ = 0;
        asyncTraceDebug("Switching back to normal mode");
      }
    } else {
      clean_ = 0;
      if (++unclean_ > 30) failed = true;
    }
  } else {
    failed = true;
  }
  delete p;
  if (failed)
    finish(15);
  else
    resumeSending();
}

bool CSenderTask::processAckNak(WORD s) {
  unsigned long port = channel_->portNumber();
  CSeqWindow& w = window_;
  if (s == w.U || w.contains(s)) {
    WORD k = w.offset(s);
    for (WORD i = 0; i < k && !queue_.empty(); ++i) {
      delete queue_.front();
      queue_.pop_front();
    }
    w.L = WORD((w.L + k) % w.M);
    asyncTraceDebug("Sender %lu: lower edge advanced: window=[%u,%u]", port, unsigned(w.L), unsigned(w.U));
    bool clean = w.offset(w.N) == 0;
    if (!clean) asyncTraceDebug("Sender %lu: repos: old=%u; new=%u", port, unsigned(w.N), unsigned(w.L));
    asyncTraceDebug("Sender %lu: adjusting seq. no: old=%u; new=%u", port, unsigned(w.N), unsigned(w.L));
    w.N = w.L;
    return clean;
  }
  asyncTraceInfo("Sender %lu: ack/nak outside window: window=[%u,%u]; rcvd=%u", port, unsigned(w.L), unsigned(w.U),
                 unsigned(s));
  return false;
}

void CSenderTask::resumeSending() {
  if (window_.freeSpace() == 0) {
    sendSync();
  } else if (window_.offset(window_.N) < queue_.size()) {
    retries_ = 0;
    sendData();
  } else {
    state_ = kIdle;
  }
}

void CSenderTask::onPacketSent() {
  if (window_.offset(window_.N) < queue_.size() && window_.freeSpace() != 0)
    sendData();
  else
    sendSync();
}

void CSenderTask::sendData() {
  unsigned long port = channel_->portNumber();
  size_t at = window_.offset(window_.N);
  if (at >= queue_.size()) {
    asyncTraceError(queue_.empty() ? "Sender %lu: attempt to send with no data"
                                   : "Sender %lu: queue out of sync with seq. no.",
                    port);
    finish(20);
    return;
  }
  CAsyncDataPacket* p = queue_[at];
  p->seq = window_.N;
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncDataPacket(*p), this) : 16;
  if (result) {
    finish(result);
    return;
  }
  asyncTraceDebug("Sender %lu: sent data: seq=%u", port, unsigned(window_.N));
  window_.advance(1);
  asyncTraceDebug("Sender %lu: upper edge advanced: window=[%u,%u]", port, unsigned(window_.L), unsigned(window_.U));
  state_ = kSending;
}

void CSenderTask::sendSync() {
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncSyncPacket(window_.U, subSession_), this) : 16;
  if (result) {
    finish(result);
    return;
  }
  asyncTraceDebug("Sender %lu: sent sync: sender at %u", (unsigned long)channel_->portNumber(), unsigned(window_.U));
  startTimer(retrainMs_);
  state_ = kPolling;
}

void CSenderTask::onRetrainTimeout() {
  asyncTraceDebug("Sender %lu: retrain timeout expired", (unsigned long)channel_->portNumber());
  if (++retries_ < 5)
    sendSync();
  else
    finish(15);
}

// --- receiver ----------------------------------------------------------------------------

CReceiverTask::CReceiverTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter,
                             BYTE subSession)
    : CPeerTask("Receiver %lu", channel, subSession) {
  publishEvent(kEvMessagePacket, CSimpleEvent::kStanding);
  publishEvent(kEvReceiverFailed, CSimpleEvent::kStanding);
  setPeer(receiver, transmitter);
  if (receiver) {
    receiver->subscribe(kEvDataReceived, this);
    receiver->subscribe(kEvSyncReceived, this);
  }
  reset();
}

CReceiverTask::~CReceiverTask() = default;

void CReceiverTask::reset() {
  window_.L = 0;
  window_.U = 1;
  state_ = 0;
  nakSent_ = 0;
}

void CReceiverTask::finish(WORD result, WORD) {
  raiseEvent(kEvReceiverFailed, result);
  state_ = 3;
}

void CReceiverTask::onEvent(WORD id, LPARAM) {
  if (id != kEvDataReceived && id != kEvSyncReceived) return;
  if (state_ != 0) {
    dropPacket();
    return;
  }
  unsigned long port = channel_->portNumber();
  CAsyncPacket* p = takePacket();
  if (!p) {
    asyncTraceError("Receiver %lu: packet arrival signaled w/o packet", port);
    return;
  }
  CSeqWindow& w = window_;
  if (p->type == 'D') {
    auto* d = static_cast<CAsyncDataPacket*>(p);
    if (d->seq == w.L) {
      nakSent_ = 0;
      w.L = WORD((w.L + 1) % w.M);
      w.U = WORD((w.U + 1) % w.M);
      asyncTraceDebug("Receiver %lu: window advanced: win=[%u,%u]", port, unsigned(w.L), unsigned(w.U));
      raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(d));
      return;
    }
    asyncTraceDebug("Receiver %lu: seq. error: got %u; expected %u", port, unsigned(d->seq), unsigned(w.L));
    if (!nakSent_) sendNak();
  } else if (p->type == 'S') {
    asyncTraceDebug("Receiver %lu: sync rcvd: receiver=%u; sender=%u", port, unsigned(w.L),
                    unsigned(static_cast<CAsyncSeqPacket*>(p)->seq));
    sendAck();
  } else {
    asyncTraceDebug("Receiver %lu: invalid packet: type=%u", port, unsigned(BYTE(p->type)));
  }
  delete p;
}

void CReceiverTask::sendAck() {
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncAckPacket(window_.L, subSession_), this) : 16;
  nakSent_ = 0;
  if (result) {
    finish(result);
    return;
  }
  asyncTraceDebug("Receiver %lu: sent ACK: seq=%u", (unsigned long)channel_->portNumber(), unsigned(window_.L));
  state_ = 0;
}

void CReceiverTask::sendNak() {
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncNakPacket(window_.L, subSession_), this) : 16;
  if (result) {
    finish(result);
    return;
  }
  asyncTraceDebug("Receiver %lu: sent NAK: seq=%u", (unsigned long)channel_->portNumber(), unsigned(window_.L));
  nakSent_ = 1;
  state_ = 0;
}

// --- call set-up -------------------------------------------------------------------------

CClientAdminTask::CClientAdminTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter)
    : CLinkTask("Client admin", channel) {
  for (WORD id = kEvLineConnected; id <= kEvHangupCompleted; ++id) publishEvent(id, CSimpleEvent::kStanding);
  channel->subscribe(kEvOpenCompleted, this);
  channel->subscribe(kEvCloseCompleted, this);
  if (receiver || transmitter) setPeer(receiver, transmitter);
  startupDelay_ = UINT(CAsyncSettings::read().protocolStartupDelay);
  state_ = kIdle;
}

CClientAdminTask::~CClientAdminTask() = default;

void CClientAdminTask::setPeer(CReceiverContext* receiver, CTransmitterContext* transmitter) {
  if (receiver) {
    for (WORD id : {kEvAcceptReceived, kEvRejectReceived, kEvHangupReceived}) {
      receiver->unsubscribe(id, this);
      receiver->subscribe(id, this);
    }
  }
  CLinkTask::setPeer(receiver, transmitter);
}

void CClientAdminTask::finish(WORD result, WORD eventId) {
  raiseEvent(eventId ? eventId : WORD(kEvCallFailed), result);
  state_ = kFailed;
}

void CClientAdminTask::hangupCall() {
  if (state_ != kCallSent && state_ != kAccepted) return;
  channel_->purgeTx();
  if (transmitter_) transmitter_->sendNow(CAsyncHangupPacket());
  Sleep(500);
}

void CClientAdminTask::sendCall() {
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncCallPacket(kProtocolVersion), this) : 16;
  if (result) {
    finish(result, 0);
    return;
  }
  startTimer(5000);
  state_ = kCallSent;
}

void CClientAdminTask::onEvent(WORD id, LPARAM parameter) {
  bool packetEvent = id >= kEvAckReceived && id <= kEvSyncReceived;
  switch (state_) {
    case kIdle:
      if (id == kEvStart) {
        state_ = kCalling;
        WORD result = channelResultToAsyncResult(channel_->open(0, 1));
        if (result) finish(result, 0);
        return;
      }
      break;
    case kCalling:
      if (id == kEvOpenCompleted) {
        WORD result = channelResultToAsyncResult(WORD(parameter));
        if (result) {
          finish(result, 0);
        } else {
          state_ = kConnected;
          raiseEvent(kEvLineConnected, 0);
        }
        return;
      }
      break;
    case kConnected:
      if (id == kEvTasksStarted) {
        startTimer(startupDelay_);
        state_ = kStartupDelay;
        return;
      }
      break;
    case kStartupDelay:
      if (id == kEvTimer) {
        sendCall();
        return;
      }
      break;
    case kCallSent:
      if (id == kEvTimer) {
        if (++retries_ > 9) {
          finish(15, 0);
        } else {
          asyncTraceDebug("Client admin %lu: client retrying call", (unsigned long)channel_->portNumber());
          sendCall();
        }
        return;
      }
      if (id == kEvAcceptReceived) {
        stopTimer();
        dropPacket();
        state_ = kAccepted;
        raiseEvent(kEvCallAccepted, 0);
        return;
      }
      if (id == kEvRejectReceived) {
        stopTimer();
        dropPacket();
        finish(5, 0);
        return;
      }
      if (id == kEvHangupReceived) {
        stopTimer();
        dropPacket();
        state_ = kIdle;
        raiseEvent(kEvPeerHungUp, 0);
        raiseEvent(kEvHangupCompleted, 0);
        return;
      }
      break;
    case kAccepted:
      if (id == kEvHangupReceived) {
        dropPacket();
        state_ = kIdle;
        raiseEvent(kEvPeerHungUp, 0);
        raiseEvent(kEvHangupCompleted, 0);
        return;
      }
      break;
    default: break;
  }
  // A packet this state does not want is taken all the same.
  if (packetEvent) dropPacket();
}
