/*
 * Moves packets between the session and the channel on two worker threads. The transmitter takes
 * packets from a queue, writes each as one frame and tells its requester; the receiver gathers
 * bytes into frames, checks them and offers one packet at a time in a mailbox, announced by an
 * event. Both threads start in the constructor but wait for resume(), which leaves time to
 * subscribe. Their destructors wake a thread wherever it may be blocked and join it.
 */
#include "connect/serial/contexts.h"

#include "connect/asyncresult.h"
#include "connect/asyncsettings.h"
#include "connect/asynctrace.h"
#include "platform/base/kernel.h"
#include "platform/comm/comm.h"

namespace {
// Names the worker and gives it its [Async] priority; a priority the system
// refuses (raising one takes a privilege) leaves the normal one.
void startWorker(LPCSTR name, int priority) {
  platformSetThreadName(name);
  if (priority && !commSetThreadPriority(priority))
    asyncTraceWarning("%s: thread priority %d refused", name, priority);
}
}  // namespace

// --- transmitter ------------------------------------------------------------------------

CTransmitterContext::CTransmitterContext(CChannel* channel) : CEventContext("Transmitter"), channel_(channel) {
  publishEvent(kEvPacketSent, CSimpleEvent::kOneShot);
  publishEvent(kEvWriteFailed, CSimpleEvent::kStanding);
  const int priority = CAsyncSettings::read().txThreadPriority;
  thread_ = std::thread([this, priority] {
    startWorker("AsyncTransmitter", priority);
    run();
  });
}

// Packets still queued are deleted unsent. Each wake-up serves one place the thread may be
// blocked: the semaphore for an empty queue, abort() for a write, go_ for a context that was not
// resumed. The abort is cleared after the join, so it cannot be withdrawn while the thread still
// has to notice it.
CTransmitterContext::~CTransmitterContext() {
  {
    CLockHold hold(lock_);
    for (Item& i : queue_) delete i.packet;
    queue_.clear();
    stop_ = true;
    semaphore_.release();
  }
  channel_->abort();
  go_.release();
  if (thread_.joinable()) thread_.join();
  channel_->clearAbort();
}

void CTransmitterContext::resume() { go_.release(); }

// The packet belongs to the context from here: run() deletes it after the write, or a purge or the
// destructor does. The semaphore is released once per packet.
WORD CTransmitterContext::enqueue(CAsyncPacket* packet, CEventContext* requester) {
  CLockHold hold(lock_);
  queue_.push_back(Item{packet, requester});
  if (!semaphore_.release()) {
    asyncTraceError("Transmitter buffer full.");
    return 22;
  }
  return 0;
}

// Bypasses the queue and writes on the caller's thread, with a limit of 500 ms against the
// worker's 10000. The write lock keeps this frame from landing in the middle of another.
WORD CTransmitterContext::sendNow(const CAsyncPacket& packet) {
  BYTE frame[kFrameBufferSize];
  DWORD length = DWORD(packet.buildFrame(frame));
  std::lock_guard<std::mutex> hold(writeLock_);
  return channelResultToAsyncResult(channel_->write(frame, &length, 500, 0));
}

// Also clears sending_, so a failed write in progress leaves that requester's subscription alone.
// The semaphore keeps its count for the purged packets, which is why run() may wake to an empty
// queue.
void CTransmitterContext::purgeRequester(CEventContext* requester) {
  CLockHold hold(lock_);
  if (sending_ == requester) sending_ = nullptr;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->requester == requester) {
      delete it->packet;
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
}

void CTransmitterContext::run() {
  go_.wait(INFINITE);
  for (;;) {
    semaphore_.wait(INFINITE);
    Item item{nullptr, nullptr};
    {
      CLockHold hold(lock_);
      if (stop_) return;
      if (queue_.empty()) continue;  // purged meanwhile
      item = queue_.front();
      queue_.pop_front();
      // The requester hears of its packet exactly once; subscribing here,
      // under the queue lock, keeps a purge from racing the subscription.
      subscribe(kEvPacketSent, item.requester);
      sending_ = item.requester;
    }
    transmit(item);
    delete item.packet;
    CLockHold hold(lock_);
    sending_ = nullptr;
  }
}

void CTransmitterContext::transmit(const Item& item) {
  BYTE frame[kFrameBufferSize];
  DWORD length = DWORD(item.packet->buildFrame(frame));
  WORD result;
  {
    std::lock_guard<std::mutex> hold(writeLock_);
    result = channelResultToAsyncResult(channel_->write(frame, &length, 10000, 0));
  }
  if (result == 0) {
    asyncTraceDebug("Packet type <%c> sent", item.packet->type);
    raiseEvent(kEvPacketSent, item.packet->type);
  } else {
    {
      // Takes back the subscription made for this packet; otherwise the requester would hear of a
      // later packet as if it were its own.
      CLockHold hold(lock_);
      if (sending_ == item.requester) unsubscribe(kEvPacketSent, item.requester);
    }
    // 19 means the write was aborted, as the destructor does, and is not reported as a line
    // failure.
    if (result != 19) {
      failed_ = true;
      raiseEvent(kEvWriteFailed, result);
    }
  }
}

// --- receiver ---------------------------------------------------------------------------

CReceiverContext::CReceiverContext(CChannel* channel) : CEventContext("Receiver"), channel_(channel) {
  for (WORD id = kEvAckReceived; id <= kEvSyncReceived; ++id) publishEvent(id, CSimpleEvent::kStanding);
  publishEvent(kEvReceiveFailed, CSimpleEvent::kStanding);
  const int priority = CAsyncSettings::read().rxThreadPriority;
  thread_ = std::thread([this, priority] {
    startWorker("AsyncReceiver", priority);
    run();
  });
}

// The mailbox semaphore frees a thread waiting for its packet to be taken, abort() one blocked in
// a read, and go_ one not yet resumed. An untaken packet is deleted after the join, when the
// thread can no longer fill the mailbox.
CReceiverContext::~CReceiverContext() {
  {
    CLockHold hold(mailboxLock_);
    stop_ = true;
    mailboxSemaphore_.release();
  }
  channel_->abort();
  go_.release();
  if (thread_.joinable()) thread_.join();
  channel_->clearAbort();
  delete mailbox_;
}

void CReceiverContext::resume() { go_.release(); }

// The caller owns the packet it gets. The release lets run() go on to the next frame, so a packet
// left here holds up reception.
BOOL CReceiverContext::takePacket(CAsyncPacket** packet) {
  CLockHold hold(mailboxLock_);
  if (!mailbox_) return FALSE;
  *packet = mailbox_;
  mailbox_ = nullptr;
  mailboxSemaphore_.release();
  return TRUE;
}

void CReceiverContext::dropPacket() {
  CAsyncPacket* p = nullptr;
  if (takePacket(&p)) delete p;
}

// Serves bytes from the buffer and reads the channel when it is used up, waiting without limit.
WORD CReceiverContext::readByte(BYTE* b) {
  if (index_ >= count_) {
    DWORD length = sizeof buffer_;
    WORD r = channel_->read(buffer_, &length, INFINITE, 0);
    if (r) return channelResultToAsyncResult(r);
    asyncTraceDebug("Receiver read %lu bytes from channel", (unsigned long)length);
    // A read without time-out that brings nothing means the line is gone.
    if (length == 0) return 7;
    count_ = length;
    index_ = 0;
  }
  *b = buffer_[index_++];
  return 0;
}

void CReceiverContext::run() {
  go_.wait(INFINITE);
  while (!stop_) {
    BYTE b;
    WORD result = readByte(&b);
    if (result) {
      // A read that fails because the context is being stopped is not announced.
      if (stop_) return;
      failed_ = true;
      raiseEvent(kEvReceiveFailed, result);
      return;
    }
    int frame = assembler_.feed(b);
    if (frame == CFrameAssembler::kNeedMore) continue;
    CAsyncPacket* packet = nullptr;
    WORD eventId = 0;
    {
      // Held until the event is raised, so takePacket() cannot empty the mailbox halfway through.
      CLockHold hold(mailboxLock_);
      // From here frame is 0 or an error: 10 from feed(), 11 or 12 from checkCrc(). A faulty frame
      // is traced and dropped, and reception continues.
      if (frame == 0) frame = assembler_.checkCrc();
      if (frame == 0) packet = parsePacket(assembler_.frame(), assembler_.frameLength(), &eventId);
      if (packet && !hasSubscribers(eventId)) {
        // Nobody takes it (a call packet on the calling side, anything after
        // its task finished): keeping it would stop reception for good.
        asyncTraceError("Receiver: packet type <%c> has no taker; dropped", packet->type);
        delete packet;
        packet = nullptr;
      }
      if (packet) {
        mailbox_ = packet;
        asyncTraceDebug("Packet type <%c> received", packet->type);
        raiseEvent(eventId, 0);
      }
    }
    if (stop_) return;
    if (frame != 0) asyncTraceError("%s: %s", "Receiver", asyncResultText(unsigned(frame)));
    // Waits until takePacket() has emptied the mailbox, so a packet is not overwritten; the
    // destructor also ends this wait.
    if (packet) mailboxSemaphore_.wait(INFINITE);
  }
}
