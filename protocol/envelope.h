// Envelopes stand between a connection and its session: the sending side
// gathers flats into one packet (0x7F, u16 count, counted flats), the
// receiving side splits a packet back into flats and routes each one.
// Serial sessions take every flat alone, so nothing is batched for them.
#pragma once

#include "shell/flat.h"

class CConnection;
class CSession;
class CNamedLock;

// The one lock of every envelope's batch ("Envelope").
CNamedLock& envelopeLock();

// Packets received by every envelope so far, numbered from 1; and the number
// of the packet whose flats are being handed on now (0 when none is, as for
// flats that went by the main frame's queue).
DWORD receivedPacketCount();
DWORD packetBeingDelivered();

class CEnvelope : public CObject {
 public:
  static constexpr BYTE kBatchMark = 0x7F;
  static constexpr DWORD kDefaultLimit = 8000;
  // The largest packet a batch may grow to: what one network frame carries
  // (frames stay below 0x8000 bytes with their u32 length and end byte).
  static constexpr DWORD kMaxPacket = 0x7FFF - 5;

  CEnvelope(CSession* sink, DWORD byteLimit = kDefaultLimit);
  ~CEnvelope() override;

  void reset();
  // Queues a copy of the flat; sends the batch once more than the byte
  // limit has gathered. 0 when there is no sink, the sink refused, or the
  // flat can never fit a packet.
  int add(CFlat* flat);
  int addAndFlush(CFlat* flat, LPARAM arg);
  int flush(LPARAM arg);
  int sendBatch(LPARAM arg);

  // A packet arrived. Returns non-zero when the caller keeps the packet
  // (and deletes it), 0 when it was passed on.
  virtual int onPacket(CFlat* packet) = 0;
  virtual void clear(int reason);
  virtual void flushIdBatch() = 0;

  CSession* sink() const { return sink_; }
  WORD batchCount() const { return count_; }
  DWORD batchTotal() const { return total_; }

 protected:
  // Under the lock: appends one counted flat, sending the batch first when
  // the flat would not fit beside what is queued. FALSE when it can't fit.
  bool append(const CFlat& flat);

  DWORD limit_;
  CSession* sink_;
  CFlat batch_;
  WORD count_ = 0;
  DWORD total_ = 0;
  BOOL busy_ = FALSE;
};

class CFlatReceiver : public CEnvelope {
 public:
  CFlatReceiver(CSession* sink, CConnection* connection, DWORD byteLimit = kDefaultLimit)
      : CEnvelope(sink, byteLimit), connection_(connection) {}
  // A batch is split into flats, each routed, as far as its bytes hold
  // them; what does not fit is routed as an empty flat (incorrect data).
  int onPacket(CFlat* packet) override;
  void clear(int reason) override;
  // Takes one received flat: non-zero when the caller may delete it.
  virtual int routeFlat(CFlat* flat) = 0;
  CConnection* connection() const { return connection_; }
  // Batches found malformed since the envelope was made.
  int refusedBatches() const { return refused_; }

 protected:
  void routeBadEntry();

  CConnection* connection_;
  int refused_ = 0;
};

class CClientEnvelope : public CFlatReceiver {
 public:
  static constexpr int kMaxIds = 64;
  static constexpr int kSeenRequest = 60;

  CClientEnvelope(CSession* sink, CConnection* connection, DWORD byteLimit = kDefaultLimit)
      : CFlatReceiver(sink, connection, byteLimit) {}
  int routeFlat(CFlat* flat) override;
  void flushIdBatch() override;
  // Read marking: an item id seen; 64 of them are sent at once.
  void addId(DWORD itemId);
  void forceIdFlush();
  int pendingIds() const { return idCount_ & 0x7FFF; }

 private:
  DWORD ids_[kMaxIds] = {0};
  WORD idCount_ = 0;  // bit 0x8000: a forced flush
};
