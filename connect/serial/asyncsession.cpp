/*
 * Drives a serial session from call to hang-up. The protocol moves from idle through calling and
 * connected to hanging up, steered by events that the channel, the admin task, the transfer tasks
 * and the two contexts raise and that arrive in onEvent(). Outgoing flats are cut into data
 * packets for the sender task, and incoming packets are joined in reassemble() and handed to the
 * session. The endings pass through endSession(), which tears down the workers and closes the
 * channel before the session hears of it, because that callback may delete both session and
 * protocol.
 */
#include "connect/serial/asyncsession.h"

#include <cstring>
#include <vector>

#include "connect/asyncresult.h"
#include "connect/asynctrace.h"
#include "connect/opensessiondlg.h"
#include "connect/sessionend.h"
#include "platform/ui/winuser.h"
#include "protocol/waitpump.h"
#include "shell/trace.h"
#include "shell/flat.h"

namespace {
constexpr WORD kSubSession = 1;
// The protocol's own note to hang up once a delivery has returned.
constexpr WORD kEvDeferredHangup = 9100;
}  // namespace

// --- protocol ----------------------------------------------------------------------------

CAsyncProtocol::CAsyncProtocol(CAsyncSession* session, CChannel* channel)
    : CEventContext("Protocol"), session_(session), channel_(channel) {
  lingerMs_ = DWORD(CAsyncSettings::read().lingerTimeout);
  channel_->subscribe(kEvStatusText, this);
}

CAsyncProtocol::~CAsyncProtocol() {
  stopContexts();
  deleteTasks();
  delete admin_;
  admin_ = nullptr;
  delete message_;
}

// Returns 0 when the call is under way, 3 when one already is, and 16 when connected or hanging
// up. The outcome comes later, as kEvCallAccepted or kEvCallFailed.
WORD CAsyncProtocol::beginCall() {
  CLockHold hold(lock_);
  asyncTraceDebug("Beginning call.");
  if (callState_ != kIdle) return callState_ == kCalling ? 3 : 16;
  stopContexts();
  deleteTasks();
  delete admin_;
  admin_ = new CClientAdminTask(channel_, nullptr, nullptr);
  // The loop relies on the ids from kEvLineConnected to kEvHangupCompleted being consecutive.
  // Subscribing comes before startCall(), so that no event of the new call is missed.
  for (WORD id = kEvLineConnected; id <= kEvHangupCompleted; ++id) admin_->subscribe(id, this);
  admin_->startCall();
  callState_ = kCalling;
  return 0;
}

// Copies the bytes into packets, so the caller's buffer is free again on return. Results: 7 when
// not connected, 6 for a foreign sub-session, 18 when too long, 23 when the queue lacks room. Zero
// length counts as success, though nothing is sent.
WORD CAsyncProtocol::send(const BYTE* bytes, DWORD length, LPARAM, WORD subSession) {
  CLockHold hold(lock_);
  asyncTraceDebug("Sending msg (len=%u).", unsigned(length));
  if (callState_ != kConnected || !senderTask_) return 7;
  if (subSession != kSubSession) return 6;
  if (length == 0) {
    asyncTraceWarning("Zero length flat discarded during packetization");
    return 0;
  }
  // The length travels in two bytes, so 65535 is the longest message.
  if (length > 0xFFFF) return 18;
  // Room for the whole message is checked before its first packet is queued. The peer finds
  // message ends by counting bytes, so a message cut short would swallow the start of the next
  // one. For 600 bytes, packetsFor gives (602 + 511) / 512 = 2.
  int packets = packetsFor(length);
  if (CSenderTask::kQueueMax - senderTask_->queued() < packets) return 23;
  // The length (high byte first) and the bytes, cut into 512-byte packets.
  std::vector<BYTE> wire(length + 2);
  // A length of 600 (0x0258) goes out as 02 58. The 602 bytes then make one packet of 512 and one
  // of 90.
  wire[0] = BYTE(length >> 8);
  wire[1] = BYTE(length);
  std::memcpy(wire.data() + 2, bytes, length);
  for (size_t at = 0; at < wire.size(); at += kDataPacketMax) {
    auto* p = new CAsyncDataPacket;
    p->subSession = BYTE(kSubSession);
    p->length = WORD(std::min<size_t>(kDataPacketMax, wire.size() - at));
    std::memcpy(p->data, wire.data() + at, p->length);
    // A refused packet still belongs to this method and is deleted here; an accepted one is not
    // touched again.
    if (!senderTask_->queuePacket(p)) {
      delete p;
      asyncTraceError("Unexpected send failure");
      return 23;
    }
  }
  return 0;
}

// Builds the transfer machinery once the line is up. The context threads wait until resume(), so
// the subscriptions are in place before either touches the channel. The two tasks stay held until
// kEvCallAccepted starts them.
void CAsyncProtocol::startContexts() {
  receiverContext_ = new CReceiverContext(channel_);
  receiverContext_->subscribe(kEvReceiveFailed, this);
  transmitterContext_ = new CTransmitterContext(channel_);
  transmitterContext_->subscribe(kEvWriteFailed, this);
  // Drops what arrived earlier while the receiver thread is still waiting to be resumed, so the
  // purge cannot tear a hole in a frame being read.
  channel_->purgeRx();
  if (admin_) admin_->setPeer(receiverContext_, transmitterContext_);
  receiverTask_ = new CReceiverTask(channel_, receiverContext_, transmitterContext_, BYTE(kSubSession));
  senderTask_ = new CSenderTask(channel_, receiverContext_, transmitterContext_, BYTE(kSubSession));
  receiverTask_->holdUntilStarted();
  senderTask_->holdUntilStarted();
  receiverTask_->subscribe(kEvMessagePacket, this);
  receiverTask_->subscribe(kEvReceiverFailed, this);
  senderTask_->subscribe(kEvSenderFailed, this);
  receiverContext_->resume();
  transmitterContext_->resume();
  delete message_;
  message_ = nullptr;
  // State 5 expects the two length bytes of a message, state 6 its contents.
  messageState_ = 5;
}

// Clears the pointers as well, because hang-up paths call this and then endSession(), which calls
// it again.
void CAsyncProtocol::deleteTasks() {
  delete receiverTask_;
  delete senderTask_;
  receiverTask_ = nullptr;
  senderTask_ = nullptr;
}

// The admin and transfer tasks are given null peers before the contexts they were handed are
// deleted. Deleting a context joins its thread, so afterwards neither worker uses the channel.
void CAsyncProtocol::stopContexts() {
  if (receiverContext_) receiverContext_->unsubscribe(kEvReceiveFailed, this);
  if (transmitterContext_) transmitterContext_->unsubscribe(kEvWriteFailed, this);
  if (admin_) admin_->setPeer(nullptr, nullptr);
  if (receiverTask_) receiverTask_->setPeer(nullptr, nullptr);
  if (senderTask_) senderTask_->setPeer(nullptr, nullptr);
  delete receiverContext_;
  receiverContext_ = nullptr;
  delete transmitterContext_;
  transmitterContext_ = nullptr;
}

// Common teardown for a failed call, a lost line and an orderly end. The contexts go first because
// their threads work on the channel, which is closed last. It does not notify the session: callers
// do that afterwards with onCallResult() or onHangup().
void CAsyncProtocol::endSession(WORD result) {
  if (delivering_) asyncTraceWarning("Ending session while still delivering flat!");
  peerHungUp_ = 0;
  stopContexts();
  deleteTasks();
  delete admin_;
  admin_ = nullptr;
  delivering_ = 0;
  lastPacket_ = 0;
  session_->result_ = result;
  callState_ = kIdle;
  flushEvents();
  session_->connected_ = 0;
  channel_->closeNow();
}

// Joins packets into flats; the state lasts between calls, so a message may span packets and a
// packet may hold several messages. For a 600-byte message the first packet gives 2 length bytes
// and 510 of contents, the second the other 90. A result other than 0 makes handleEvent() end the
// session.
WORD CAsyncProtocol::reassemble(const CAsyncDataPacket& packet) {
  const BYTE* p = packet.data;
  DWORD left = packet.length;
  while (left) {
    if (messageState_ == 5) {
      // Both length bytes must lie in the same packet; a single byte left over is refused with 18.
      if (left < 2) {
        asyncTraceError("Invalid msg format: pkt len=%u", unsigned(packet.length));
        return 18;
      }
      WORD length = WORD((p[0] << 8) | p[1]);
      p += 2;
      left -= 2;
      // The rest of this packet is skipped, and the state stays at 5, so the next packet is read
      // from a length again.
      if (length == 0) {
        asyncTraceWarning("Zero length msg discarded on receipt.");
        return 0;
      }
      if (message_) {
        asyncTraceWarning("Discarding current flat.");
        delete message_;
      }
      message_ = new CFlat(1024, 1024);
      expected_ = length;
      messageState_ = 6;
      continue;
    }
    // Copying stops at the end of the current message, and the loop reads what remains as the
    // start of the next. With 100 lacking and 150 left, 100 are copied and 50 go round again.
    DWORD lacking = expected_ - message_->getSize();
    if (left > lacking)
      asyncTraceError("Message buffer overrun: msg len=%u; copy amt=%u", unsigned(expected_), unsigned(left));
    DWORD n = left < lacking ? left : lacking;
    message_->putBytes(p, n);
    p += n;
    left -= n;
    if (message_->getSize() == expected_) {
      CFlat* flat = message_;
      // The member and state are reset before delivery, since onReceive() may run a message loop
      // in which the next packet gets here.
      message_ = nullptr;
      messageState_ = 5;
      flat->finish(TRUE);
      flat->rewind();
      session_->subSession_ = packet.subSession;
      // While this is set, hangup() posts itself an event instead of ending the session under the
      // receiver of the flat.
      delivering_ = 1;
      session_->onReceive(flat);
      delivering_ = 0;
    }
  }
  return 0;
}

void CAsyncProtocol::linger() {
  DWORD start = GetTickCount();
  // Ends once everything sent is acknowledged, the peer has hung up or the
  // line failed; the linger time bounds it.
  auto done = [&] {
    if (lastPacket_) return true;
    if (!senderTask_ || senderTask_->state() == CSenderTask::kFinished) return true;
    if (receiverTask_ && receiverTask_->state() == 3) return true;
    if (senderTask_->queued() == 0) return true;
    if (admin_ && admin_->state() != CClientAdminTask::kAccepted) return true;
    if (receiverContext_ && receiverContext_->failed()) return true;
    if (transmitterContext_ && transmitterContext_->failed()) return true;
    return false;
  };
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // it gives 512 ms.
  while (!done() && GetTickCount() - start < lingerMs_) {
    BOOL any = FALSE;
    for (CEventContext* c : std::initializer_list<CEventContext*>{receiverContext_, transmitterContext_,
                                                                  receiverTask_, senderTask_, admin_})
      if (c) any |= c->pumpOneEvent();
    // The sender's poll timer.
    MSG m;
    // Picks out just the timers of the sender's window; other posted window messages stay in the
    // queue for the normal loop.
    if (senderTask_ && PeekMessageA(&m, senderTask_->GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE))
      DispatchMessageA(&m);
    // With nothing pumped, sleeps for at most 20 ms, so that done() and the time limit are checked
    // again without spinning.
    if (!any) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  asyncTraceDebug(" Exited last pkt loop.");
}

WORD CAsyncProtocol::hangup() {
  if (delivering_) {
    // Asked from inside the delivery of a flat: the session (and this
    // protocol) must outlive that call, so the hang-up comes next.
    postEvent(kEvDeferredHangup, 0);
    return 0;
  }
  asyncTraceDebug("Hanging up.");
  // Carries the outcome out of the locked block. onHangup() may delete the session and this
  // protocol with its lock, so the lock must be released first. A hang-up when already idle
  // reports nothing.
  bool ended = false;
  {
    CLockHold hold(lock_);
    if (callState_ != kIdle) {
      // From here send() refuses new messages, and handleEvent() answers a line failure by cutting
      // linger() short instead of starting an emergency hang-up within this one.
      callState_ = kHangingUp;
      peerHungUp_ = 0;
      linger();
      deleteTasks();
      // Must precede endSession(), which deletes the admin task and closes the channel.
      if (admin_) admin_->hangupCall();
      endSession(0);
      asyncTraceInfo("%s: %s", "Session ended", asyncResultText(0));
      ended = true;
    }
  }
  if (ended) session_->onHangup(kEndOrderly);
  return 0;
}

void CAsyncProtocol::showCallFailure(WORD result) {
  char text[256];
  std::snprintf(text, sizeof text, "Unable to establish session: %s", asyncResultText(result));
  asyncTraceError("%s", text);
  session_->showStatus(text);
}

// Ends the session without lingering for unacknowledged packets. The calling state is noted first
// because endSession() resets it; it decides whether the session hears of a failed call or of a
// hang-up. Nothing here may be used after that callback.
void CAsyncProtocol::emergencyHangup(int reason, WORD result) {
  asyncTraceDebug("Emergency hangup!");
  bool calling;
  {
    CLockHold hold(lock_);
    calling = callState_ == kCalling;
    deleteTasks();
    callState_ = kHangingUp;
    peerHungUp_ = 0;
    endSession(result);
    asyncTraceResult("Session ended", result);
  }
  if (calling) {
    // A call that fails after the line came up says why, as one that never
    // got the line does.
    showCallFailure(result);
    session_->onCallResult(0);
  } else
    session_->onHangup(reason);
}

// Does nothing unless a call is being set up. The reason passed goes unused, as a call in progress
// ends through onCallResult().
void CAsyncProtocol::abandonCall() {
  if (callState_ == kCalling) emergencyHangup(kEndOrderly, kAsyncAbort);
}

// Counts nested handlers so that release() can wait for the outermost. If a flat delivered at
// depth 1 runs a loop that handles a hang-up at depth 2, the session is only marked there and is
// deleted when the count returns to 0. The local pointer is needed since deleting the session
// destroys this protocol too.
void CAsyncProtocol::onEvent(WORD id, LPARAM parameter) {
  CAsyncSession* session = session_;
  ++session->handling_;
  handleEvent(id, parameter);
  // Nothing of this protocol is touched after the session goes with it.
  if (--session->handling_ == 0 && session->released_) delete session;
}

void CAsyncProtocol::handleEvent(WORD id, LPARAM parameter) {
  switch (id) {
    // The parameter is a text allocated with new[], which this handler owns and frees.
    case kEvStatusText:
      session_->showStatus(reinterpret_cast<char*>(parameter));
      delete[] reinterpret_cast<char*>(parameter);
      return;
    // The packet belongs to this handler and is deleted in any call state; outside kConnected its
    // contents are ignored.
    case kEvMessagePacket: {
      auto* packet = reinterpret_cast<CAsyncDataPacket*>(parameter);
      asyncTraceDebug("Msg received (len=%u)", unsigned(packet->length));
      WORD result = 0;
      if (callState_ == kConnected) {
        if (delivering_) asyncTraceWarning("New msg received while delivering flat!");
        // Each packet is the server speaking, whether or not it ends a flat.
        session_->noteLineActivity();
        result = reassemble(*packet);
      }
      delete packet;
      if (result) emergencyHangup(kEndLineLost, result);
      return;
    }
    case kEvLineConnected:
      asyncTraceInfo("Connection established. Starting tasks.");
      startContexts();
      // Posted after startContexts() has given the admin task its peers.
      if (admin_) admin_->postEvent(kEvTasksStarted, 0);
      return;
    case kEvCallAccepted:
      asyncTraceDebug("Connect attempt successful.");
      if (receiverTask_) receiverTask_->start();
      if (senderTask_) senderTask_->start();
      session_->result_ = 0;
      // Tasks and state are set before onCallResult(), so that a flat can be sent from within that
      // callback.
      callState_ = kConnected;
      session_->showStatus("Session established");
      session_->connected_ = 1;
      session_->onCallResult(1);
      return;
    case kEvCallFailed: {
      asyncTraceDebug("Connect attempt failed.");
      showCallFailure(WORD(parameter));
      endSession(WORD(parameter));
      session_->onCallResult(0);
      return;
    }
    // Just records the peer's hang-up; the session ends with kEvHangupCompleted. peerHungUp_ stays
    // 0 if this side was already hanging up, which later selects the reason reported.
    case kEvPeerHungUp:
      if (callState_ != kHangingUp) {
        asyncTraceDebug("Hangup received.");
        deleteTasks();
        peerHungUp_ = 1;
        callState_ = kHangingUp;
      }
      lastPacket_ = 1;
      return;
    case kEvHangupCompleted: {
      asyncTraceDebug("Hangup completed.");
      // Copied because endSession() clears the member.
      int peer = peerHungUp_;
      {
        CLockHold hold(lock_);
        endSession(0);
        asyncTraceInfo("%s: %s", "Session ended", asyncResultText(0));
      }
      session_->onHangup(peer ? kEndServerClosed : kEndOrderly);
      return;
    }
    case kEvWriteFailed:
    case kEvReceiveFailed:
    case kEvSenderFailed:
    case kEvReceiverFailed:
      if (callState_ == kCalling || callState_ == kConnected) {
        asyncTraceDebug("Error detected: %s; eventid=%u", asyncResultText(unsigned(parameter)), unsigned(id));
        emergencyHangup(kEndLineLost, WORD(parameter));
      } else if (callState_ == kHangingUp) {
        lastPacket_ = 1;
      }
      return;
    case kEvDeferredHangup: hangup(); return;
    default: asyncTraceDebug("Invalid event (id=%u,param=%0lx)", unsigned(id), (unsigned long)parameter);
  }
}

// --- sessions ----------------------------------------------------------------------------

CAsyncSession::CAsyncSession(const CAsyncAddress& address) {
  channel_ = new CNTAsyncChannel(&address);
  // The protocol subscribes to the channel in its constructor, so the channel must exist first.
  protocol_ = new CAsyncProtocol(this, channel_);
}

CAsyncSession::~CAsyncSession() {
  // Goes before the channel, which the protocol's context threads use until they are joined.
  delete protocol_;
  delete channel_;
}

int CAsyncSession::call() {
  WORD r = protocol_->beginCall();
  if (r) {
    asyncTraceResult("call", r);
    return -1;
  }
  return 0;
}

// The flat stays the caller's, whatever the result, since its bytes are copied into packets.
BOOL CAsyncSession::sendRaw(WORD subSession, CFlat* flat, LPARAM context) {
  if (!flat) return FALSE;
  WORD r = protocol_->send(flat->getBuffer(), flat->getSize(), context, subSession);
  if (r) {
    asyncTraceError("%s: %s", "send", asyncResultText(r));
    return FALSE;
  }
  return TRUE;
}

void CAsyncSession::hangup() { protocol_->hangup(); }

void CAsyncSession::release() {
  if (handling_ > 0)
    released_ = true;
  else
    delete this;
}

// Keeps the window handle, not the CWnd pointer, so showStatus() can ask IsWindow() whether the
// window still exists.
CAsyncClientSession::CAsyncClientSession(const CAsyncAddress& address, CWnd* statusLine, int quiet)
    : CAsyncSession(address), statusLine_(statusLine ? statusLine->GetSafeHwnd() : nullptr), quiet_(quiet) {}

int CAsyncClientSession::startCall() {
  callState_ = kCalling;
  int r = call();
  if (r) callState_ = kNotCalling;
  return r;
}

void CAsyncClientSession::showStatus(LPCSTR text) {
  if (quiet_ || !text) return;
  if (!statusLine_) {
    if (CTraceApp* app = traceApp()) app->traceKind2("%s", text);
    return;
  }
  if (IsWindow(statusLine_)) SetWindowTextA(statusLine_, text);
}

void CAsyncClientSession::onCallResult(int ok) {
  callState_ = ok ? kSucceeded : kFailed;
  // A failed call the dialog was waiting for: the dialog has given its
  // connection up, and the session goes too. Without a dialog the caller
  // of waitForCallCompletion deletes it.
  if (COpenSessionDlg::callCompleted(this, ok) && !ok) release();
}

void CAsyncClientSession::onHangup(int reason) {
  COpenSessionDlg::forgetSession(this);
  reportSessionEnd(reason, receiver());
  if (waited_) {
    // The far end hung up while the call was being set up (or just after
    // it was accepted): the waiter learns the call failed and deletes the
    // session once its loop has returned.
    callState_ = kFailed;
    return;
  }
  release();
}

int waitForCallCompletion(CAsyncClientSession* session) {
  session->waited_ = TRUE;
  while (session->callState() == CAsyncClientSession::kCalling) {
    if (pumpEndsWait(pumpWaitMessage(100))) {
      // Nobody waits for the call any more (the client that asked has
      // gone, or the program is quitting): it is given up as a failed call.
      session->protocol()->abandonCall();
      break;
    }
  }
  // From now on a hang-up makes the session delete itself again. One that came during the wait has
  // replaced even kSucceeded with kFailed, so 0 is returned.
  session->waited_ = FALSE;
  int ok = session->callState() == CAsyncClientSession::kSucceeded;
  session->setCallState(CAsyncClientSession::kNotCalling);
  return ok;
}
