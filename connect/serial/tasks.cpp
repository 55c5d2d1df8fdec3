/*
 * Runs the serial protocol as event-driven state machines: one numbers and sends data, one checks
 * the order of what arrives and answers, and one opens the line and places the call. Outgoing
 * packets go to the transmitter's queue; incoming ones are announced by an event and fetched from
 * the receiver's mailbox. That mailbox holds a single packet, so a handler has to take the packet
 * even when its state has no use for it. The sender keeps a data packet until an answer confirms
 * it, and polls with sync packets when it needs one. A task that fails raises its failure event
 * and stays in a final state.
 */
#include "connect/serial/tasks.h"

#include <cstdio>

#include "connect/asyncsettings.h"
#include "connect/asynctrace.h"

// --- link task ---------------------------------------------------------------------------

CLinkTask::~CLinkTask() {
  // Packets still queued name this task as requester; without the purge the transmitter would keep
  // a pointer to a deleted task.
  if (transmitter_) transmitter_->purgeRequester(this);
}

void CLinkTask::setPeer(CReceiverContext* receiver, CTransmitterContext* transmitter) {
  receiver_ = receiver;
  transmitter_ = transmitter;
}

void CLinkTask::onDiscardedEvent(WORD id, LPARAM) {
  // The packet itself lies in the mailbox, not in the event, so throwing away the event alone
  // would leave the slot occupied. The test relies on the packet events having consecutive ids.
  if (id >= kEvAckReceived && id <= kEvSyncReceived) dropPacket();
}

// The caller owns the result, which is null when there is no receiver or the mailbox is empty.
CAsyncPacket* CLinkTask::takePacket() {
  CAsyncPacket* p = nullptr;
  if (receiver_ && receiver_->takePacket(&p)) return p;
  return nullptr;
}

void CLinkTask::dropPacket() { delete takePacket(); }

// The base gets no name because the name is first built from the channel's port number.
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
  polls_.clear();
  acked_ = run_ = 0;
  // A value that acked_ does not have at the start, so that a first NAK at position 0 is not
  // mistaken for the echo of a go-back.
  runFrom_ = ~0u;
  sinceGoBack_ = sincePoll_ = 0;
  state_ = kIdle;
}

BOOL CSenderTask::queuePacket(CAsyncDataPacket* packet) {
  // Events are posted with lock_ held, which takes eventTableLock inside it. Code holding
  // eventTableLock must therefore not wait for lock_.
  CLockHold hold(lock_);
  // On FALSE the packet still belongs to the caller; otherwise the queue owns it.
  if (int(queue_.size()) >= kQueueMax) return FALSE;
  queue_.push_back(packet);
  // One kick serves all packets queued before it is handled. The flag is cleared in onEvent, after
  // which the next packet posts a new one.
  if (!kickPending_) {
    kickPending_ = 1;
    postEvent(kEvSenderKick, 0);
  }
  return TRUE;
}

void CSenderTask::finish(WORD result, WORD) {
  raiseEvent(kEvSenderFailed, result);
  // From here on replies are merely dropped; the queued packets stay until reset or destruction.
  state_ = kFinished;
}

void CSenderTask::onEvent(WORD id, LPARAM parameter) {
  CLockHold hold(lock_);
  // Cleared even while held, or no later packet could post a kick again.
  if (id == kEvSenderKick) kickPending_ = 0;
  bool reply = id == kEvAckReceived || id == kEvNakReceived;
  if (held_) {
    if (reply) dropPacket();
    return;
  }
  switch (state_) {
    case kIdle:
      if (reply) onReply();
      else if (id == kEvSenderKick) pump();
      return;
    // A kick needs no action here: the pump that follows the written packet looks at the queue
    // anyway.
    case kSending:
      // The data packet handed over is written (a poll's writing is not
      // waited for).
      if (id == kEvPacketSent && parameter == 'D') pump();
      else if (reply) onReply();
      else if (id == kEvTimer) onRetrainTimeout();
      return;
    case kPolling:
      if (id == kEvTimer) onRetrainTimeout();
      else if (reply) onReply();
      else if (id == kEvSenderKick) pump();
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
    // True counts as a clean answer. An unclean one is outside the window or made the sender go
    // back; the 31st of these without a clean one between them ends the connection.
    if (processAckNak(s, p->type == '-')) {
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
  if (failed) {
    finish(15);
    return;
  }
  // Polls still unanswered keep the retrain timer.
  if (!polls_.empty()) startTimer(retrainMs_);
  // A data packet being written goes on once it is out.
  if (state_ != kSending) pump();
}

// ACK and NAK both say that everything before s has arrived and s is
// expected next. The sender goes back to s on a NAK, and on the answer to a
// poll that shows a packet sent before that poll missing; packets sent
// after a poll may still be on their way, and answers to polls sent before
// the last go-back speak of the packets sent again since.
bool CSenderTask::processAckNak(WORD s, bool nak) {
  unsigned long port = channel_->portNumber();
  CSeqWindow& w = window_;
  if (!(s == w.U || w.contains(s))) {
    asyncTraceInfo("Sender %lu: ack/nak outside window: window=[%u,%u]; rcvd=%u", port, unsigned(w.L), unsigned(w.U),
                   unsigned(s));
    return false;
  }
  // Both distances are measured from the old L, so they must be taken before L moves: k packets
  // are confirmed by this answer, and out were sent in this run.
  const WORD k = w.offset(s);
  const WORD out = w.offset(w.N);
  // queue_[0] is the packet numbered L. Removing exactly the confirmed ones keeps that true when L
  // moves by k, and sendData depends on it.
  for (WORD i = 0; i < k && !queue_.empty(); ++i) {
    delete queue_.front();
    queue_.pop_front();
  }
  w.L = WORD((w.L + k) % w.M);
  // Unlike sequence numbers this count does not wrap at M, so it can be compared with the counts
  // stored in polls.
  acked_ += k;
  // After a go-back an answer can confirm more than was sent again. With L = N = 2 and s = 5, k is
  // 3 and out is 0: L becomes 5 and N must follow, or it would lie behind the window.
  if (k > out) w.N = w.L;
  asyncTraceDebug("Sender %lu: lower edge advanced: window=[%u,%u]", port, unsigned(w.L), unsigned(w.U));
  bool back = false;
  if (nak) {
    // The NAK for the packet the last go-back began with, soon after it:
    // the receiver sent it before the packets sent again reached it.
    back = !(acked_ == runFrom_ && sinceGoBack_ < kInFlightMax);
  } else if (!polls_.empty()) {
    // Answers are matched to polls in the order sent, oldest first.
    const Poll poll = polls_.front();
    polls_.pop_front();
    // If 10 packets had been sent before the poll and the answer brings acked_ to 7, three are
    // missing and the sender goes back. With acked_ at 10 or more nothing is missing.
    back = poll.run == run_ && acked_ < poll.sent;
  }
  // With nothing sent beyond L there is nothing to repeat.
  if (!back || w.N == w.L) return true;
  goBack();
  return false;
}

// Sends nothing itself: the unconfirmed packets are still in queue_, and with N back at L the next
// pump sends them again under their old numbers. The new run number makes the answers to earlier
// polls count for nothing.
void CSenderTask::goBack() {
  CSeqWindow& w = window_;
  unsigned long port = channel_->portNumber();
  asyncTraceDebug("Sender %lu: repos: old=%u; new=%u", port, unsigned(w.N), unsigned(w.L));
  asyncTraceDebug("Sender %lu: adjusting seq. no: old=%u; new=%u", port, unsigned(w.N), unsigned(w.L));
  w.N = w.L;
  ++run_;
  runFrom_ = acked_;
  sinceGoBack_ = 0;
}

// Decides the next step whenever something changed: send one data packet, go idle, or wait for an
// answer. It sends one packet per call; the event that it was written calls it again.
void CSenderTask::pump() {
  const WORD out = window_.offset(window_.N);
  // The packet at offset out is the next unsent one, so there must be one, with room in the window
  // and under the in-flight limit.
  if (out < queue_.size() && window_.freeSpace() != 0 && out < kInFlightMax) {
    retries_ = 0;
    sendData();
    return;
  }
  if (out == 0 && queue_.empty()) {
    // Everything queued has been sent and acknowledged.
    polls_.clear();
    stopTimer();
    state_ = kIdle;
    return;
  }
  // Waiting for answers: a poll asks for one unless the last poll on its
  // way went after the last packet sent in this run.
  const DWORD sent = acked_ + out;
  // With 7 confirmed and 3 out, sent is 10; a last poll of this run with sent = 10 already covers
  // them all, and another would add nothing.
  if (polls_.empty() || polls_.back().run != run_ || polls_.back().sent != sent) sendSync();
  // sendSync may have failed and finished the task, which must not be overwritten.
  if (state_ != kFinished) state_ = kPolling;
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
  // Numbered when sent, not when queued. A repeated packet gets the same number, because its place
  // in the queue still matches its distance from L.
  p->seq = window_.N;
  // The transmitter gets a copy, since the original may have to be sent again. Without a
  // transmitter the result is 16.
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncDataPacket(*p), this) : 16;
  if (result) {
    finish(result);
    return;
  }
  asyncTraceDebug("Sender %lu: sent data: seq=%u", port, unsigned(window_.N));
  window_.advance(1);
  asyncTraceDebug("Sender %lu: upper edge advanced: window=[%u,%u]", port, unsigned(window_.L), unsigned(window_.U));
  ++sinceGoBack_;
  // Set before the poll below, so that a failure there can still replace it with kFinished.
  state_ = kSending;
  // A regular poll brings answers while data is still flowing, before the window is full.
  if (++sincePoll_ >= kPollEvery) sendSync();
}

void CSenderTask::sendSync() {
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncSyncPacket(window_.U, subSession_), this) : 16;
  if (result) {
    finish(result);
    return;
  }
  asyncTraceDebug("Sender %lu: sent sync: sender at %u", (unsigned long)channel_->portNumber(), unsigned(window_.U));
  // With polls already on their way the timer is running for them and is not pushed back.
  if (polls_.empty()) startTimer(retrainMs_);
  // Notes how much had been sent before this poll and in which run; processAckNak judges the
  // answer by it.
  polls_.push_back({acked_ + window_.offset(window_.N), run_});
  sincePoll_ = 0;
}

void CSenderTask::onRetrainTimeout() {
  asyncTraceDebug("Sender %lu: retrain timeout expired", (unsigned long)channel_->portNumber());
  // An expiry that arrives after the last poll was answered means nothing.
  if (polls_.empty()) return;
  // Four expiries each send a new poll, the fifth gives up with 15. pump sets the count back
  // whenever it sends data.
  if (++retries_ < 5) {
    // The polls on their way are taken as lost.
    polls_.clear();
    sendSync();
    if (state_ != kSending && state_ != kFinished) state_ = kPolling;
  } else {
    finish(15);
  }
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
  // L is the one number accepted next; the window size and M stay as the base constructor set
  // them.
  window_.L = 0;
  window_.U = 1;
  state_ = 0;
  nakSent_ = 0;
  sinceNak_ = lastAhead_ = 0;
}

void CReceiverTask::finish(WORD result, WORD) {
  raiseEvent(kEvReceiverFailed, result);
  state_ = 3;
}

void CReceiverTask::onEvent(WORD id, LPARAM) {
  if (id != kEvDataReceived && id != kEvSyncReceived) return;
  if (state_ != 0 || held_) {
    // Data that arrives after a failure or while held is lost here, but the mailbox is free again.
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
      // The packet now belongs to the event's subscriber, or is freed if there is none, hence the
      // return before the delete below.
      raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(d));
      return;
    }
    asyncTraceDebug("Receiver %lu: seq. error: got %u; expected %u", port, unsigned(d->seq), unsigned(w.L));
    // With 5 expected, 8 is 3 ahead. A repeat of 4 lies behind and wraps round to M - 1, which the
    // checks against W keep out.
    const WORD ahead = w.offset(d->seq);
    if (!nakSent_) {
      sendNak();
    } else if (ahead < w.W) {
      // The NAK sent for this gap is repeated when the sender evidently did
      // not act on it: it went back (the numbers fell again) and lost the
      // packet it resent first, or its NAK was lost and packets past the
      // gap keep coming. Otherwise the gap would last until its next poll,
      // up to half a window later, every packet meanwhile sent in vain.
      if (ahead <= lastAhead_ || ++sinceNak_ >= kNakRepeatAfter) sendNak();
    }
    // Comes after sendNak, which clears lastAhead_. If 5 is missing, 8 sends the NAK and leaves 3
    // here; 9 is 4 ahead and passes, but a following 6 is 1 ahead, the numbers fell, and the NAK
    // is repeated.
    if (ahead < w.W) lastAhead_ = ahead;
  } else if (p->type == 'S') {
    asyncTraceDebug("Receiver %lu: sync rcvd: receiver=%u; sender=%u", port, unsigned(w.L),
                    unsigned(static_cast<CAsyncSeqPacket*>(p)->seq));
    // The answer names the number expected here; the sender's own number is only traced.
    sendAck();
  } else {
    asyncTraceDebug("Receiver %lu: invalid packet: type=%u", port, unsigned(BYTE(p->type)));
  }
  delete p;
}

void CReceiverTask::sendAck() {
  WORD result = transmitter_ ? transmitter_->enqueue(new CAsyncAckPacket(window_.L, subSession_), this) : 16;
  // A gap that is still open may be reported again by the next packet out of order.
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
  sinceNak_ = lastAhead_ = 0;
  state_ = 0;
}

// --- call set-up -------------------------------------------------------------------------

CClientAdminTask::CClientAdminTask(CChannel* channel, CReceiverContext* receiver, CTransmitterContext* transmitter)
    : CLinkTask("Client admin", channel) {
  // Relies on the ids from kEvLineConnected to kEvHangupCompleted being consecutive.
  for (WORD id = kEvLineConnected; id <= kEvHangupCompleted; ++id) publishEvent(id, CSimpleEvent::kStanding);
  channel->subscribe(kEvOpenCompleted, this);
  channel->subscribe(kEvCloseCompleted, this);
  if (receiver || transmitter) setPeer(receiver, transmitter);
  startupDelay_ = UINT(CAsyncSettings::read().protocolStartupDelay);
  state_ = kIdle;
}

CClientAdminTask::~CClientAdminTask() = default;

void CClientAdminTask::setPeer(CReceiverContext* receiver, CTransmitterContext* transmitter) {
  // Can be called again with the same receiver; the task remains subscribed once.
  if (receiver) {
    for (WORD id : {kEvAcceptReceived, kEvRejectReceived, kEvHangupReceived}) {
      receiver->unsubscribe(id, this);
      receiver->subscribe(id, this);
    }
  }
  CLinkTask::setPeer(receiver, transmitter);
}

void CClientAdminTask::finish(WORD result, WORD eventId) {
  // An eventId of 0 stands for kEvCallFailed.
  raiseEvent(eventId ? eventId : WORD(kEvCallFailed), result);
  state_ = kFailed;
}

void CClientAdminTask::hangupCall() {
  // Before a call packet went out there is nobody to tell.
  if (state_ != kCallSent && state_ != kAccepted) return;
  channel_->purgeTx();
  // Written directly, not queued behind other packets. The Sleep then blocks the calling thread
  // for half a second, and state_ stays as it is.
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

// The normal path is idle, calling, connected, start-up delay, call sent, accepted, each step
// taken on a single event. An event that a state does not expect leaves the switch and changes
// nothing, apart from its packet being dropped at the end.
void CClientAdminTask::onEvent(WORD id, LPARAM parameter) {
  bool packetEvent = id >= kEvAckReceived && id <= kEvSyncReceived;
  switch (state_) {
    case kIdle:
      if (id == kEvStart) {
        // Set before open(), so that finish() can replace it when opening fails at once.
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
        // The call waits for the tasks to be started and then for this delay.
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
        // Counted from zero, nine expiries repeat the call and the tenth fails with 15: ten calls,
        // 5 seconds apart, 50 seconds in all.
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
        state_ = kAccepted;
        // Told before the accept is taken: the line reads on only then, and
        // the call's first data must find its tasks started.
        raiseEvent(kEvCallAccepted, 0);
        dropPacket();
        return;
      }
      if (id == kEvRejectReceived) {
        stopTimer();
        // Taken before finish, because a failed task fetches no further packet for this event on
        // its own account.
        dropPacket();
        finish(5, 0);
        return;
      }
      if (id == kEvHangupReceived) {
        stopTimer();
        dropPacket();
        // A hang-up by the other side is not a failure: the task returns to idle, where kEvStart
        // can begin a new call.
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
