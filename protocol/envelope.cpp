#include "protocol/envelope.h"

#include <atomic>

#include "protocol/connection.h"
#include "protocol/session.h"
#include "shell/namedlock.h"

CNamedLock& envelopeLock() {
  // Never destroyed: sessions still in the session table are deleted at
  // static destruction, and they take this lock.
  static CNamedLock& lock = *new CNamedLock(12, "Envelope");
  return lock;
}

namespace {
const WORD kForceBit = 0x8000;

// Packets received so far, and the one whose flats this thread hands on.
std::atomic<DWORD> packetsReceived{0};
thread_local DWORD packetDelivering = 0;

struct Delivering {
  DWORD saved = packetDelivering;
  explicit Delivering(DWORD serial) { packetDelivering = serial; }
  ~Delivering() { packetDelivering = saved; }
};
const DWORD kBatchHeader = 3;

DWORD countedSize(DWORD n) { return (n <= 254 ? 1 : 3) + n; }
}  // namespace

CEnvelope::CEnvelope(CSession* sink, DWORD byteLimit) : limit_(byteLimit), sink_(sink), batch_(1024, 1024) {
  reset();
}

CEnvelope::~CEnvelope() { sink_ = nullptr; }

void CEnvelope::reset() {
  CLockGuard guard(envelopeLock());
  batch_.reset();
  if (sink_ && !sink_->sendsSingly()) {
    batch_.putByte(kBatchMark);
    batch_.putShort(0);
  }
  count_ = 0;
  total_ = 0;
}

bool CEnvelope::append(const CFlat& flat) {
  DWORD need = countedSize(flat.getSize());
  if (kBatchHeader + need > kMaxPacket) return false;
  if (batch_.getSize() + need > kMaxPacket && count_ > 0 && !sendBatch(0)) return false;
  batch_.putFlat(flat);
  ++count_;
  total_ += flat.getSize();
  return true;
}

int CEnvelope::add(CFlat* flat) {
  CLockGuard guard(envelopeLock());
  if (!sink_ || !flat) return 0;
  if (sink_->sendsSingly()) return sink_->send(flat, 0);
  if (!append(*flat)) return 0;
  if (total_ > limit_) return sendBatch(0);
  return 1;
}

int CEnvelope::addAndFlush(CFlat* flat, LPARAM arg) {
  CLockGuard guard(envelopeLock());
  if (!sink_ || !flat) return 0;
  if (sink_->sendsSingly()) return sink_->send(flat, arg);
  if (!append(*flat)) return 0;
  return flush(arg);
}

int CEnvelope::flush(LPARAM arg) {
  CLockGuard guard(envelopeLock());
  if (busy_) return 0;
  busy_ = TRUE;
  flushIdBatch();
  busy_ = FALSE;
  return sendBatch(arg);
}

int CEnvelope::sendBatch(LPARAM arg) {
  CLockGuard guard(envelopeLock());
  if (!sink_) return 0;
  if (sink_->sendsSingly()) return 1;
  BYTE* p = batch_.getBuffer();
  p[1] = BYTE(count_);
  p[2] = BYTE(count_ >> 8);
  batch_.finish();
  int result = sink_->send(&batch_, arg);
  reset();
  return result;
}

void CEnvelope::clear(int) { sink_ = nullptr; }

void CFlatReceiver::clear(int reason) {
  CEnvelope::clear(reason);
  if (connection_) {
    connection_->setError(reason);
    connection_->jobCountChanged(-1);
  }
}

DWORD receivedPacketCount() { return packetsReceived.load(); }

DWORD packetBeingDelivered() { return packetDelivering; }

int CFlatReceiver::onPacket(CFlat* packet) {
  Delivering delivering(++packetsReceived);
  packet->rewind();
  if (packet->getSize() == 0 || *packet->peekAt(0) != kBatchMark) {
    packet->rewind();
    return routeFlat(packet);
  }
  packet->getByte();
  WORD count = packet->getShort();
  if (packet->isExhausted()) {
    routeBadEntry();
    return 1;
  }
  // A batch of no flats hands nothing on, whatever follows its count: the
  // version word some transports pass up comes in that form (7F 00 00 0B 01).
  if (count == 0) return 1;
  // Entries go on as far as the packet holds them; one that runs past its
  // end, or bytes after the last, are incorrect data, which the connection
  // learns after the flats that fitted.
  for (WORD i = 0; i < count; ++i) {
    const DWORD entry = packet->getReadPos();
    WORD n = packet->getNumber();
    if (packet->isExhausted() || packet->bytesLeft() < n) {
      packet->setReadPos(entry);
      routeBadEntry();
      return 1;
    }
    packet->setReadPos(entry);
    CFlat* flat = new CFlat(1024, 1024);
    packet->getFlat(*flat);
    flat->finish();
    if (routeFlat(flat)) delete flat;
  }
  if (packet->bytesLeft() != 0) routeBadEntry();
  // The packet itself was never passed on.
  return 1;
}

void CFlatReceiver::routeBadEntry() {
  ++refused_;
  // An empty flat, which the connection reads as incorrect data; it takes
  // the same road as the flats before it, so it comes after them.
  CFlat* empty = new CFlat(16, 16);
  empty->finish();
  if (routeFlat(empty)) delete empty;
}

int CClientEnvelope::routeFlat(CFlat* flat) {
  if (!sink_) return 1;
  int type = sink_->transportType();
  if (type == CSession::kPostedTransport || type == CSession::kSerialTransport) {
    auto* holder = new CPostedFlat(flat, connection_);
    if (postFlatToMainFrame(holder)) return 0;
    // No main frame to queue it on: hand it over now rather than lose it.
    holder->deliver();
    delete holder;
    return 0;
  }
  if (connection_) connection_->onFlat(flat);
  return 1;
}

void CClientEnvelope::addId(DWORD itemId) {
  CLockGuard guard(envelopeLock());
  WORD n = idCount_ & 0x7FFF;
  if (n >= kMaxIds) {  // a flush was refused while the batch was full: send it now
    flushIdBatch();
    n = idCount_ & 0x7FFF;
    if (n >= kMaxIds) return;
  }
  ids_[n] = itemId;
  idCount_ = WORD((idCount_ & kForceBit) | (n + 1));
  if (n + 1 >= kMaxIds) flush(0);
}

void CClientEnvelope::forceIdFlush() {
  if ((idCount_ & 0x7FFF) == 0) return;
  idCount_ |= kForceBit;
  flush(0);
  idCount_ = 0;
}

void CClientEnvelope::flushIdBatch() {
  if (idCount_ < 2) return;
  WORD n = idCount_ & 0x7FFF;
  CFlat flat(1024, 1024);
  flat.putNumber(kSeenRequest).putShort(n);
  for (WORD i = 0; i < n; ++i) flat.putLong(ids_[i]);
  flat.finish();
  idCount_ = 0;
  add(&flat);
}
