// The two worker threads between the channel and the protocol's tasks:
// "AsyncTransmitter" writes the frames of queued packets; "AsyncReceiver"
// reads the line, assembles and checks frames and leaves each packet in a
// one-slot mailbox, announced by its event. Both reach the tasks only by
// raising events.
#pragma once

#include <atomic>
#include <deque>
#include <thread>

#include "connect/serial/asyncpacket.h"
#include "connect/serial/channel.h"

class CTransmitterContext : public CEventContext {
 public:
  static constexpr int kQueueMax = 64;
  explicit CTransmitterContext(CChannel* channel);
  ~CTransmitterContext() override;

  // The queue owns the packet from here on; 22 when 64 items already wait
  // (the item stays queued).
  WORD enqueue(CAsyncPacket* packet, CEventContext* requester);
  // Writes the packet's frame at once (500 ms); the caller keeps it.
  WORD sendNow(const CAsyncPacket& packet);
  void purgeRequester(CEventContext* requester);
  void resume();
  // A write failed (2002 was raised).
  bool failed() const { return failed_; }

 private:
  struct Item {
    CAsyncPacket* packet;
    CEventContext* requester;
  };
  void run();
  void transmit(const Item& item);

  CChannel* channel_;
  std::deque<Item> queue_;
  // The requester of the packet on the line now (under lock_); one that
  // goes meanwhile purges itself here, and is not told of a failed write.
  CEventContext* sending_ = nullptr;
  CCountingSemaphore semaphore_{0, kQueueMax};
  // Serialises whole frames on the line; never held with the queue lock
  // across a write, so enqueue does not wait for a slow line.
  std::mutex writeLock_;
  std::thread thread_;
  CCountingSemaphore go_{0, 1};
  volatile bool stop_ = false;
  std::atomic<bool> failed_{false};
};

class CReceiverContext : public CEventContext {
 public:
  explicit CReceiverContext(CChannel* channel);
  ~CReceiverContext() override;

  // Moves the mailbox's packet to the caller; FALSE when empty.
  BOOL takePacket(CAsyncPacket** packet);
  // Takes and deletes the mailbox's packet, if any.
  void dropPacket();
  void resume();
  // Reading failed (3010 was raised); nothing more will arrive.
  bool failed() const { return failed_; }

 private:
  void run();
  WORD readByte(BYTE* b);

  CChannel* channel_;
  CFrameAssembler assembler_;
  BYTE buffer_[kFrameBufferSize] = {};
  DWORD count_ = 0, index_ = 0;
  CMutexObj mailboxLock_;
  CAsyncPacket* mailbox_ = nullptr;
  CCountingSemaphore mailboxSemaphore_{0, 1};
  std::thread thread_;
  CCountingSemaphore go_{0, 1};
  volatile bool stop_ = false;
  std::atomic<bool> failed_{false};
};
