#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "connect/serial/tasks.h"
#include "platform/base/profile.h"
#include "tests/connect/serial/serialfixture.h"

namespace {

// Stands in for the protocol: records the events the tasks raise.
class CListener : public CEventContext {
 public:
  CListener() : CEventContext("listener") {}
  void onEvent(WORD id, LPARAM p) override {
    if (id == kEvMessagePacket) {
      auto* d = reinterpret_cast<CAsyncDataPacket*>(p);
      seqs.push_back(d->seq);
      delete d;
    }
    events.push_back({id, p});
  }
  int count(WORD id) const {
    int n = 0;
    for (auto& e : events) n += e.first == id;
    return n;
  }
  LPARAM last(WORD id) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->first == id) return it->second;
    return -1;
  }
  std::vector<std::pair<WORD, LPARAM>> events;
  std::vector<WORD> seqs;
};

struct Rig {
  CMemoryChannel channel;
  std::unique_ptr<CReceiverContext> rx{new CReceiverContext(&channel)};
  std::unique_ptr<CTransmitterContext> tx{new CTransmitterContext(&channel)};
  CListener listener;
  Rig() {
    rx->subscribe(kEvReceiveFailed, &listener);
    tx->subscribe(kEvWriteFailed, &listener);
  }
  void start() {
    rx->resume();
    tx->resume();
  }
  // Waits until n packets were written and returns them as "D0", "S3", ...
  std::vector<std::string> sent(size_t n, DWORD ms = 5000) {
    pumpUntil([&] { return channel.sentCount() >= n; }, ms);
    std::vector<std::string> out;
    for (CAsyncPacket* p : channel.takeSent()) {
      std::string s(1, p->type);
      if (p->type == 'D' || p->type == 'S' || p->type == '+' || p->type == '-')
        s += std::to_string(static_cast<CAsyncSeqPacket*>(p)->seq);
      out.push_back(s);
      delete p;
    }
    return out;
  }
  ~Rig() {
    rx.reset();
    tx.reset();
  }
};

CAsyncDataPacket* dataOf(int n) {
  auto* p = new CAsyncDataPacket;
  p->length = 1;
  p->data[0] = BYTE(n);
  return p;
}

std::vector<std::string> expectData(int from, int to, int sync) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("D" + std::to_string(i));
  out.push_back("S" + std::to_string(sync));
  return out;
}

TEST(SeqWindow, ArithmeticAcrossTheWrap) {
  CSeqWindow w;
  w.init(2048);
  w.L = 4000;
  w.U = 100;  // wrapped
  struct Case {
    WORD s;
    WORD offset;
    bool contains;
  } cases[] = {{4000, 0, true}, {4095, 95, true}, {0, 96, true}, {99, 195, true}, {100, 196, false}, {3999, 4095, false}};
  for (auto c : cases) {
    EXPECT_EQ(w.offset(c.s), c.offset) << c.s;
    EXPECT_EQ(w.contains(c.s), c.contains) << c.s;
  }
  w.N = w.U;
  w.U = 4095;
  w.N = 4095;
  w.advance(1);
  EXPECT_EQ(w.U, 0);
  EXPECT_EQ(w.N, 0);
  // Half the window is the line: 1024 free still sends, 1023 polls.
  w.L = 0;
  w.U = 1024;
  EXPECT_EQ(w.freeSpace(), 1024);
  w.U = 1025;
  EXPECT_EQ(w.freeSpace(), 0);
}

TEST(SenderTask, BurstPollAckAndGoBack) {
  Rig rig;
  CSenderTask sender(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
  sender.subscribe(kEvSenderFailed, &rig.listener);
  rig.start();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.queuePacket(dataOf(i)));
  EXPECT_EQ(rig.sent(6), expectData(0, 5, 5));
  // A NAK for 2: 0 and 1 are acknowledged, sending goes back to 2.
  rig.channel.feed(CAsyncNakPacket(2, 1));
  EXPECT_EQ(rig.sent(4), expectData(2, 5, 5));
  EXPECT_EQ(sender.queued(), 3);
  // The ACK of everything: the queue empties and the sender goes idle.
  rig.channel.feed(CAsyncAckPacket(5, 1));
  pumpUntil([&] { return sender.queued() == 0; });
  pumpFor(50);
  EXPECT_EQ(sender.state(), CSenderTask::kIdle);
  EXPECT_TRUE(rig.sent(0, 0).empty());
  // New data go on from 5.
  sender.queuePacket(dataOf(9));
  EXPECT_EQ(rig.sent(2), expectData(5, 6, 6));
  EXPECT_EQ(rig.listener.count(kEvSenderFailed), 0);
}

// Answers each poll written as a receiver that got everything would, until
// the sender has nothing left unacknowledged.
void sendAnswering(Rig& rig, CSenderTask& sender) {
  const DWORD start = GetTickCount();
  while (sender.queued() > 0 && GetTickCount() - start < 20000)
    for (const std::string& p : rig.sent(1, 100))
      if (p[0] == 'S') rig.channel.feed(CAsyncAckPacket(WORD(std::stoi(p.substr(1))), 1));
}

TEST(SenderTask, PollsAsItSendsAndHoldsFewPacketsUnacknowledged) {
  Rig rig;
  CSenderTask sender(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
  rig.start();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sender.queuePacket(dataOf(i)));
  // A poll after every 16 packets, without waiting for its answer; with
  // 48 out and none answered, sending waits.
  std::vector<std::string> sent = rig.sent(51);
  std::vector<std::string> expected;
  for (int run = 0; run < 3; ++run) {
    std::vector<std::string> part = expectData(run * 16, run * 16 + 16, run * 16 + 16);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(sent, expected);
  pumpFor(100);
  EXPECT_TRUE(rig.sent(0, 0).empty());
  // The answer to the first poll lets 16 more go.
  rig.channel.feed(CAsyncAckPacket(16, 1));
  EXPECT_EQ(rig.sent(17), expectData(48, 64, 64));
  // The answer to the second poll misses packet 20, sent before that poll:
  // sending goes back to 20; the answer to the third, which was sent
  // before the go-back, does not send it back again.
  rig.channel.feed(CAsyncAckPacket(20, 1));
  rig.channel.feed(CAsyncAckPacket(20, 1));
  sent = rig.sent(51);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "D20");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "D20"), 1);
}

TEST(SenderTask, ANakGoesBackOnceForItsGap) {
  Rig rig;
  CSenderTask sender(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
  rig.start();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sender.queuePacket(dataOf(i)));
  EXPECT_EQ(rig.sent(11), expectData(0, 10, 10));
  rig.channel.feed(CAsyncNakPacket(4, 1));
  EXPECT_EQ(rig.sent(7), expectData(4, 10, 10));
  // The receiver's answer to the first poll and a NAK it sent before the
  // packets sent again reached it: neither sends them a third time.
  rig.channel.feed(CAsyncAckPacket(4, 1));
  rig.channel.feed(CAsyncNakPacket(4, 1));
  pumpFor(100);
  EXPECT_TRUE(rig.sent(0, 0).empty());
  // The packet sent first again was lost too: the answer to the poll after
  // them goes back to it.
  rig.channel.feed(CAsyncAckPacket(4, 1));
  EXPECT_EQ(rig.sent(7), expectData(4, 10, 10));
  rig.channel.feed(CAsyncAckPacket(10, 1));
  pumpUntil([&] { return sender.state() == CSenderTask::kIdle; });
  EXPECT_EQ(sender.queued(), 0);
}

TEST(SenderTask, SequenceWrapsAfter4095) {
  Rig rig;
  CSenderTask sender(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
  rig.start();
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 2045; ++i) ASSERT_TRUE(sender.queuePacket(dataOf(i)));
    sendAnswering(rig, sender);
    ASSERT_EQ(sender.queued(), 0);
  }
  for (int i = 0; i < 20; ++i) sender.queuePacket(dataOf(i));
  std::vector<std::string> sent = rig.sent(22);
  ASSERT_EQ(sent.size(), 22u);
  EXPECT_EQ(sent[0], "D4090");
  EXPECT_EQ(sent[6], "D0");
  EXPECT_EQ(sent[16], "S10");
  EXPECT_EQ(sent.back(), "S14");
  rig.channel.feed(CAsyncNakPacket(4094, 1));  // inside the window across the wrap
  std::vector<std::string> again = rig.sent(17);
  ASSERT_EQ(again.size(), 17u);
  EXPECT_EQ(again.front(), "D4094");
  EXPECT_EQ(again[2], "D0");
  EXPECT_EQ(again.back(), "S14");
}

TEST(SenderTask, RetryLimits) {
  // Thirty-one replies outside the window end the sender.
  {
    Rig rig;
    CSenderTask sender(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
    sender.subscribe(kEvSenderFailed, &rig.listener);
    rig.start();
    sender.queuePacket(dataOf(0));
    rig.sent(2);
    for (int i = 0; i < 31; ++i) {
      rig.channel.feed(CAsyncAckPacket(3000, 1));
      if (i == 29) {
        pumpFor(100);
        EXPECT_EQ(rig.listener.count(kEvSenderFailed), 0);
      }
    }
    EXPECT_TRUE(pumpUntil([&] { return rig.listener.count(kEvSenderFailed) == 1; }));
    EXPECT_EQ(rig.listener.last(kEvSenderFailed), 15);
  }
  // Five polls without answer end it too.
  {
    Rig rig;
    CSenderTask sender(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
    sender.setRetrainTimeout(20);
    sender.subscribe(kEvSenderFailed, &rig.listener);
    rig.start();
    sender.queuePacket(dataOf(0));
    EXPECT_TRUE(pumpUntil([&] { return rig.listener.count(kEvSenderFailed) == 1; }));
    EXPECT_EQ(rig.listener.last(kEvSenderFailed), 15);
    EXPECT_EQ(rig.sent(6), (std::vector<std::string>{"D0", "S1", "S1", "S1", "S1", "S1"}));
  }
}

TEST(ReceiverTask, InSequenceGapsAndPolls) {
  Rig rig;
  CReceiverTask receiver(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
  receiver.subscribe(kEvMessagePacket, &rig.listener);
  rig.start();
  auto data = [](WORD seq) {
    CAsyncDataPacket p;
    p.seq = seq;
    p.subSession = 1;
    p.length = 1;
    return p;
  };
  rig.channel.feed(data(0));
  rig.channel.feed(data(1));
  rig.channel.feed(data(3));  // a gap: one NAK for 2
  rig.channel.feed(data(4));  // no second NAK
  rig.channel.feed(data(0));  // a duplicate: still none
  rig.channel.feed(CAsyncSyncPacket(5, 1));
  EXPECT_EQ(rig.sent(2), (std::vector<std::string>{"-2", "+2"}));
  rig.channel.feed(data(2));
  rig.channel.feed(data(0));  // after a packet in sequence a gap is told again
  EXPECT_EQ(rig.sent(1), (std::vector<std::string>{"-3"}));
  pumpUntil([&] { return rig.listener.seqs.size() >= 3; });
  EXPECT_EQ(rig.listener.seqs, (std::vector<WORD>{0, 1, 2}));
  // The sender went back and lost 3 again: the numbers fall, and the NAK
  // goes again at once.
  rig.channel.feed(data(5));
  rig.channel.feed(data(4));
  EXPECT_EQ(rig.sent(1), (std::vector<std::string>{"-3"}));
  // A NAK lost on its way: after 64 packets past the gap it goes again.
  for (WORD seq = 5; seq < 5 + 64; ++seq) rig.channel.feed(data(seq));
  EXPECT_EQ(rig.sent(1), (std::vector<std::string>{"-3"}));
  pumpFor(50);
  EXPECT_TRUE(rig.sent(0, 0).empty());
}

TEST(Receiver, BadFramesAndStrayPacketsDoNotStopReception) {
  Rig rig;
  CReceiverTask receiver(&rig.channel, rig.rx.get(), rig.tx.get(), 1);
  receiver.subscribe(kEvMessagePacket, &rig.listener);
  rig.start();
  CAsyncDataPacket d0;
  d0.length = 1;
  std::vector<BYTE> bad = frameOf(d0);
  bad[6] ^= 0x20;
  rig.channel.feed(bad);
  BYTE unknown[] = {'Q', 1};
  WORD crc = crc16Update(unknown, 2);
  rig.channel.feed({0x10, 0x02, 'Q', 1, 0x10, 0x03, BYTE(crc >> 8), BYTE(crc), 0x10, 0x04});
  // Nobody on this side takes a call packet, nor an accept with no set-up
  // task: both are dropped.
  rig.channel.feed(CAsyncCallPacket(2));
  rig.channel.feed(CAsyncAcceptCallPacket());
  rig.channel.feed(d0);
  EXPECT_TRUE(pumpUntil([&] { return rig.listener.seqs.size() == 1; }));
  // A packet for a finished task is taken and dropped as well.
  receiver.finish(20);
  CAsyncDataPacket d1 = d0;
  d1.seq = 1;
  rig.channel.feed(d1);
  pumpFor(50);
  receiver.reset();
  rig.channel.feed(d0);
  EXPECT_TRUE(pumpUntil([&] { return rig.listener.seqs.size() == 2; }));
}

TEST(Receiver, LineLossReportsConnectionLost) {
  Rig rig;
  rig.start();
  rig.channel.hangUp();
  EXPECT_TRUE(pumpUntil([&] { return rig.listener.count(kEvReceiveFailed) == 1; }));
  EXPECT_EQ(rig.listener.last(kEvReceiveFailed), 7);
}

TEST(Transmitter, QueueLimitWritesAndAborts) {
  Rig rig;
  CListener requester;
  rig.channel.setHoldWrites(true);
  rig.start();
  // One item goes into the held write; the queue then holds 64 more.
  EXPECT_EQ(rig.tx->enqueue(new CAsyncAckPacket(0, 1), &requester), 0);
  pumpUntil([&] { return false; }, 50);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(rig.tx->enqueue(new CAsyncAckPacket(WORD(i), 1), &requester), 0);
  // A frame being written does not hold up the queue.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(rig.tx->enqueue(new CAsyncAckPacket(99, 1), &requester), 22);
  rig.tx->purgeRequester(&requester);
  rig.channel.setHoldWrites(false);
  EXPECT_TRUE(pumpUntil([&] { return requester.count(kEvPacketSent) == 1; }));
  EXPECT_EQ(requester.last(kEvPacketSent), '+');

  // A failed write is reported; an aborted one is not.
  rig.channel.setFailWrites(true);
  rig.tx->enqueue(new CAsyncAckPacket(1, 1), &requester);
  EXPECT_TRUE(pumpUntil([&] { return rig.listener.count(kEvWriteFailed) == 1; }));
  EXPECT_EQ(rig.listener.last(kEvWriteFailed), 8);
  rig.channel.setFailWrites(false);
  rig.channel.setHoldWrites(true);
  rig.tx->enqueue(new CAsyncAckPacket(2, 1), &requester);
  pumpFor(30);
  rig.tx.reset();  // aborts the held write
  pumpFor(30);
  EXPECT_EQ(rig.listener.count(kEvWriteFailed), 1);
  EXPECT_EQ(requester.count(kEvPacketSent), 1);
}

// --- call set-up -------------------------------------------------------------------------

class CFailingChannel : public CMemoryChannel {
 public:
  WORD open(int, int) override { return kChanNoNumber; }
};

class COpeningChannel : public CMemoryChannel {
 public:
  WORD open(int, int) override {
    raiseEvent(kEvOpenCompleted, 0);
    return 0;
  }
};

struct CallRig {
  COpeningChannel channel;
  CListener listener;
  std::unique_ptr<CReceiverContext> rx;
  std::unique_ptr<CTransmitterContext> tx;
  CClientAdminTask admin{&channel, nullptr, nullptr};
  CallRig() {
    WritePrivateProfileStringA("Async", "ProtocolStartupDelay", "0", "tesmarin.ini");
    for (WORD id = kEvLineConnected; id <= kEvHangupCompleted; ++id) admin.subscribe(id, &listener);
  }
  // Starts the call up to the first call packet on the line.
  void connect() {
    admin.startCall();
    ASSERT_TRUE(pumpUntil([&] { return listener.count(kEvLineConnected) == 1; }));
    rx.reset(new CReceiverContext(&channel));
    tx.reset(new CTransmitterContext(&channel));
    admin.setPeer(rx.get(), tx.get());
    admin.setPeer(rx.get(), tx.get());  // twice: one subscription each
    rx->resume();
    tx->resume();
    admin.postEvent(kEvTasksStarted, 0);
    ASSERT_TRUE(pumpUntil([&] { return channel.sentCount() == 1; }));
    CAsyncPacket* p = channel.takeSent()[0];
    EXPECT_EQ(p->type, 'C');
    EXPECT_EQ(static_cast<CAsyncCallPacket*>(p)->version, 2);
    delete p;
  }
  ~CallRig() {
    admin.setPeer(nullptr, nullptr);
    rx.reset();
    tx.reset();
  }
};

TEST(CallSetup, AcceptRejectAndHangups) {
  {
    CallRig rig;
    rig.connect();
    rig.channel.feed(CAsyncAcceptCallPacket());
    rig.channel.feed(CAsyncAcceptCallPacket());  // a repeat is taken and ignored
    ASSERT_TRUE(pumpUntil([&] { return rig.listener.count(kEvCallAccepted) == 1; }));
    EXPECT_EQ(rig.admin.state(), CClientAdminTask::kAccepted);
    // The user's hang-up writes one 'H' straight to the line.
    int writes = rig.channel.writes();
    rig.admin.hangupCall();
    EXPECT_EQ(rig.channel.writes(), writes + 1);
    std::vector<CAsyncPacket*> sent = rig.channel.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->type, 'H');
    delete sent[0];
    // The peer's hang-up.
    rig.channel.feed(CAsyncHangupPacket());
    ASSERT_TRUE(pumpUntil([&] { return rig.listener.count(kEvHangupCompleted) == 1; }));
    EXPECT_EQ(rig.listener.count(kEvPeerHungUp), 1);
    EXPECT_EQ(rig.listener.count(kEvCallAccepted), 1);
  }
  {
    CallRig rig;
    rig.connect();
    rig.channel.feed(CAsyncRejectCallPacket());
    ASSERT_TRUE(pumpUntil([&] { return rig.listener.count(kEvCallFailed) == 1; }));
    EXPECT_EQ(rig.listener.last(kEvCallFailed), 5);
  }
  {
    // 'H' while calling ends through the hang-up events, not a failure.
    CallRig rig;
    rig.connect();
    rig.channel.feed(CAsyncHangupPacket());
    ASSERT_TRUE(pumpUntil([&] { return rig.listener.count(kEvHangupCompleted) == 1; }));
    EXPECT_EQ(rig.listener.count(kEvPeerHungUp), 1);
    EXPECT_EQ(rig.listener.count(kEvCallFailed), 0);
    pumpFor(50);
  }
}

TEST(CallSetup, OpenFailureIsMapped) {
  CFailingChannel channel;
  CListener listener;
  CClientAdminTask admin(&channel, nullptr, nullptr);
  admin.subscribe(kEvCallFailed, &listener);
  admin.startCall();
  ASSERT_TRUE(pumpUntil([&] { return listener.count(kEvCallFailed) == 1; }));
  EXPECT_EQ(listener.last(kEvCallFailed), 32);
}

// The nice value of each thread of this process by its name.
std::map<std::string, int> niceByThreadName() {
  std::map<std::string, int> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string task = std::string("/proc/self/task/") + e->d_name;
      std::string name, stat;
      std::getline(std::ifstream(task + "/comm"), name);
      std::getline(std::ifstream(task + "/stat"), stat);
      // The fields after the name in parentheses; nice is the 19th of the line.
      std::istringstream rest(stat.substr(stat.rfind(')') + 2));
      std::string field;
      for (int i = 3; i <= 19 && rest >> field; ++i)
        if (i == 19) out[name] = std::stoi(field);
    }
    closedir(d);
  }
  return out;
}

// The workers run under their names; a lower [Async] priority makes them
// nicer, and a higher one the system refuses leaves them running as usual.
TEST(Workers, RunNamedAtTheirPriorities) {
  WritePrivateProfileStringA("Async", "RxThreadPriority", "-2", "tesmarin.ini");
  WritePrivateProfileStringA("Async", "TxThreadPriority", "-1", "tesmarin.ini");
  {
    Rig rig;
    rig.start();
    std::map<std::string, int> nice;
    pumpUntil([&] {
      nice = niceByThreadName();
      return nice.count("AsyncReceiver") && nice.count("AsyncTransmitte");
    });
    EXPECT_EQ(nice["AsyncReceiver"], 10);
    EXPECT_EQ(nice["AsyncTransmitte"], 5);  // names hold 15 characters
  }
  WritePrivateProfileStringA("Async", "RxThreadPriority", "15", "tesmarin.ini");
  WritePrivateProfileStringA("Async", "TxThreadPriority", nullptr, "tesmarin.ini");
  {
    Rig rig;
    rig.start();
    rig.tx->enqueue(new CAsyncSyncPacket(3, 1), &rig.listener);
    EXPECT_EQ(rig.sent(1), std::vector<std::string>{"S3"});
    std::map<std::string, int> nice = niceByThreadName();
    // Left as usual: as nice as the thread that started them (a test run
    // under nice starts them niced).
    const int usual = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(nice["AsyncTransmitte"], usual);
    EXPECT_LE(nice["AsyncReceiver"], usual);
  }
  WritePrivateProfileStringA("Async", nullptr, nullptr, "tesmarin.ini");
}

}  // namespace
