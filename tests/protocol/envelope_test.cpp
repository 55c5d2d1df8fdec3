/*
 * Drives the client envelope from both sides without a network: flats added to it come out as
 * packets at a recording session, and packets given to the session come out as flats at a
 * recording connection. A batch packet is 0x7F, a 16-bit count with the low byte first, then the
 * entries, each a length followed by its bytes. To receive, a test first makes the envelope the
 * session's receiver and then hands onReceive a flat it no longer owns. Both recorders copy the
 * bytes, so expectations can be checked after the flats are gone.
 */
#include "protocol/envelope.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/connection.h"
#include "protocol/session.h"

namespace {

using Bytes = std::vector<BYTE>;
Bytes bytesOf(const CFlat& f) { return Bytes(f.getBuffer(), f.getBuffer() + f.getSize()); }

// A transport that records what it is asked to send.
class RecordingSession : public CSession {
 public:
  // A nonzero singly asks for flats one by one instead of in batches; the serial tests pass 1
  // together with kSerialTransport.
  explicit RecordingSession(int singly = 0, int type = 5) : singly_(singly), type_(type) {}
  std::vector<Bytes> sent;
  BOOL accept = TRUE;
  int call() override { return 0; }
  BOOL send(CFlat* flat, LPARAM) override {
    sent.push_back(bytesOf(*flat));
    return accept;
  }
  void onHangup(int) override {}
  void hangup() override {}
  int transportType() override { return type_; }
  int sendsSingly() override { return singly_; }
  void setOption(DWORD) override {}

 private:
  int singly_;
  int type_;
};

class RecordingConnection : public CConnection {
 public:
  std::vector<Bytes> flats;
  // Stays -1 until a reason is reported.
  int error = -1;
  void onFlat(CFlat* flat) override { flats.push_back(bytesOf(*flat)); }
  void setError(int reason) override { error = reason; }
};

// The caller deletes the result.
CFlat* flatOfSize(DWORD n, BYTE fill = 0x11) {
  auto* f = new CFlat(1024, 1024);
  Bytes b(n, fill);
  f->putBytes(b.data(), n);
  f->finish();
  return f;
}

TEST(Envelope, BatchesAreSentOncePastTheLimit) {
  RecordingSession session;
  RecordingConnection connection;
  CClientEnvelope env(&session, &connection);
  for (int i = 0; i < 2; ++i) {
    CFlat* f = flatOfSize(4000);
    // The flat is deleted right after add while its content still waits in the queue, so the
    // envelope must not depend on the pointer afterwards.
    EXPECT_EQ(env.add(f), 1);
    delete f;
  }
  EXPECT_TRUE(session.sent.empty());  // exactly 8000 bytes wait
  CFlat* one = flatOfSize(1);
  env.add(one);
  delete one;
  ASSERT_EQ(session.sent.size(), 1u);
  const Bytes& batch = session.sent[0];
  EXPECT_EQ(batch[0], 0x7F);
  EXPECT_EQ(batch[1] | batch[2] << 8, 3);
  // The header takes 3 bytes. A length too large for one byte is written as 0xFF and two more, so
  // the first two entries take 3 + 4000 each; the last takes 1 + 1. That makes 8011.
  EXPECT_EQ(batch.size(), 3u + (3 + 4000) * 2 + 2);
  EXPECT_EQ(env.batchCount(), 0);
}

TEST(Envelope, AddAndFlushSendsTheCountedFlatAtOnce) {
  RecordingSession session;
  RecordingConnection connection;
  CClientEnvelope env(&session, &connection);
  CFlat f;
  f.putNumber(2).putNumber(-5);
  f.finish();
  EXPECT_EQ(env.addAndFlush(&f, 0), 1);
  ASSERT_EQ(session.sent.size(), 1u);
  // One entry of 4 bytes: 2 fits a single byte, while -5 takes the mark 0xFF and the 16-bit value
  // 0xFFFB, low byte first.
  EXPECT_EQ(session.sent[0], (Bytes{0x7F, 0x01, 0x00, 0x04, 0x02, 0xFF, 0xFB, 0xFF}));
  EXPECT_EQ(env.flush(0), 1);
  EXPECT_EQ(session.sent.back(), (Bytes{0x7F, 0x00, 0x00}));  // an empty batch still goes
}

TEST(Envelope, SerialSessionsTakeEveryFlatAlone) {
  RecordingSession serial(1, CSession::kSerialTransport);
  RecordingConnection connection;
  CClientEnvelope env(&serial, &connection);
  for (BYTE b : {1, 2, 3}) {
    CFlat f;
    f.putByte(b);
    f.finish();
    env.add(&f);
  }
  ASSERT_EQ(serial.sent.size(), 3u);
  EXPECT_EQ(serial.sent[2], Bytes{3});
  // Nothing is queued for such a session, so sendBatch succeeds without sending a packet.
  EXPECT_EQ(env.sendBatch(0), 1);
  EXPECT_EQ(serial.sent.size(), 3u);
}

TEST(Envelope, FlatsThatCanNeverFitAPacketAreRefused) {
  RecordingSession session;
  RecordingConnection connection;
  CClientEnvelope env(&session, &connection);
  CFlat* small = flatOfSize(100);
  env.add(small);
  CFlat* big = flatOfSize(CEnvelope::kMaxPacket);
  // The flat alone is as large as a whole packet, which leaves no room for the header and the
  // entry's length.
  EXPECT_EQ(env.add(big), 0);
  EXPECT_EQ(env.batchCount(), 1);  // what was queued stays queued
  CFlat* large = flatOfSize(30000);
  CFlat* large2 = flatOfSize(5000);
  env.add(large2);                 // 5100 queued, under the limit
  EXPECT_EQ(env.add(large), 1);    // would pass one packet: the queue goes first
  ASSERT_GE(session.sent.size(), 1u);
  for (const Bytes& b : session.sent) EXPECT_LE(b.size(), CEnvelope::kMaxPacket);
  for (CFlat* f : {small, big, large, large2}) delete f;
  env.clear(4);
  CFlat* after = flatOfSize(1);
  EXPECT_EQ(env.add(after), 0);  // cleared: no sink
  EXPECT_EQ(connection.error, 4);
  delete after;
}

TEST(Envelope, SeenIdsWaitForASecondIdOrAForce) {
  RecordingSession session;
  RecordingConnection connection;
  CClientEnvelope env(&session, &connection);
  env.addId(0x01020304);
  // A lone id does not travel with an ordinary flush: it stays pending and the batch goes out
  // empty.
  env.flush(0);
  EXPECT_EQ(session.sent.back(), (Bytes{0x7F, 0, 0}));
  EXPECT_EQ(env.pendingIds(), 1);
  env.addId(0x0A);
  env.flush(0);
  // The entry is 11 bytes long: the byte 60, a 16-bit count of 2 and two ids of 4 bytes, low byte
  // first.
  EXPECT_EQ(session.sent.back(),
            (Bytes{0x7F, 1, 0, 11, 60, 2, 0, 0x04, 0x03, 0x02, 0x01, 0x0A, 0, 0, 0}));
  env.addId(7);
  env.forceIdFlush();
  EXPECT_EQ(session.sent.back(), (Bytes{0x7F, 1, 0, 7, 60, 1, 0, 7, 0, 0, 0}));
  EXPECT_EQ(env.pendingIds(), 0);
  size_t before = session.sent.size();
  for (DWORD id = 1; id <= 64; ++id) env.addId(id);
  EXPECT_EQ(session.sent.size(), before + 1);  // the 64th id sends them
  // The entry has 1 + 2 + 256 = 259 bytes, more than one length byte can say, so its length takes
  // 3 bytes and the packet 265.
  EXPECT_EQ(session.sent.back().size(), 3u + 3 + 1 + 2 + 64 * 4);  // a counted flat of 259 bytes
}

TEST(Envelope, ReceivedBatchesAreSplitIntoFlats) {
  RecordingSession session;
  RecordingConnection connection;
  CClientEnvelope env(&session, &connection);
  session.setReceiver(&env);
  Bytes packet = {0x7F, 0x02, 0x00, 0x03, 0x41, 0x42, 0x43, 0x01, 0x44};
  session.onReceive(new CFlat(DWORD(packet.size()), packet.data()));
  ASSERT_EQ(connection.flats.size(), 2u);
  EXPECT_EQ(connection.flats[0], (Bytes{0x41, 0x42, 0x43}));
  EXPECT_EQ(connection.flats[1], (Bytes{0x44}));
  // The first byte is not 0x7F, so this is no batch and reaches the connection whole.
  Bytes single = {0xFF, 0xFE, 0xFF, 0x01};
  session.onReceive(new CFlat(DWORD(single.size()), single.data()));
  EXPECT_EQ(connection.flats.back(), single);
}

TEST(Envelope, MalformedBatchesKeepWhatFittedAndEndInAnEmptyFlat) {
  // The empty flat is the connection's sign of incorrect data.
  struct Case {
    const char* name;
    Bytes packet;
    // The flats expected in order. Where an entry claims 9 bytes and one is left, 0x41 from the
    // entry before is still routed and the empty flat follows.
    std::vector<Bytes> routed;
    int refused;
  } cases[] = {
      {"count 0", {0x7F, 0x00, 0x00}, {}, 0},
      {"a version word", {0x7F, 0x00, 0x00, 0x0B, 0x01}, {}, 0},
      {"count past the entries", {0x7F, 0x03, 0x00, 0x01, 0x41, 0x01, 0x42}, {{0x41}, {0x42}, {}}, 1},
      {"length past the end", {0x7F, 0x02, 0x00, 0x01, 0x41, 0x09, 0x42}, {{0x41}, {}}, 1},
      {"cut count", {0x7F, 0x01}, {{}}, 1},
      {"long length cut", {0x7F, 0x01, 0x00, 0xFF, 0x10}, {{}}, 1},
      {"bytes after the entries", {0x7F, 0x01, 0x00, 0x01, 0x41, 0x99}, {{0x41}, {}}, 1},
  };
  for (const Case& c : cases) {
    RecordingSession session;
    RecordingConnection connection;
    CClientEnvelope env(&session, &connection);
    session.setReceiver(&env);
    session.onReceive(new CFlat(DWORD(c.packet.size()), c.packet.data()));  // freed either way
    EXPECT_EQ(connection.flats, c.routed) << c.name;
    EXPECT_EQ(env.refusedBatches(), c.refused) << c.name;
  }
}

TEST(Envelope, SerialFlatsGoThroughTheMainFramesQueue) {
  // Static, because the poster is a lambda without captures.
  static std::vector<CPostedFlat*> queued;
  queued.clear();
  setPostedFlatPoster([](CPostedFlat* holder) -> BOOL {
    queued.push_back(holder);
    return TRUE;
  });
  RecordingSession serial(1, CSession::kSerialTransport);
  RecordingConnection connection;
  CClientEnvelope env(&serial, &connection);
  serial.setReceiver(&env);
  Bytes msg = {17, 1, 2};
  serial.onReceive(new CFlat(DWORD(msg.size()), msg.data()));
  EXPECT_TRUE(connection.flats.empty());  // not inside the session's delivery
  ASSERT_EQ(queued.size(), 1u);
  // The poster accepted the holder by returning TRUE, so the test both delivers and deletes it.
  queued[0]->deliver();
  delete queued[0];
  EXPECT_EQ(connection.flats, std::vector<Bytes>{msg});
  // The poster is shared by the whole program; resetting it keeps later tests from posting into
  // this vector.
  setPostedFlatPoster(nullptr);
}

TEST(Session, RegistryAndReceiver) {
  auto* s = new RecordingSession;
  EXPECT_TRUE(CSession::isLive(s));
  EXPECT_EQ(s->ended(), 0u);
  Bytes packet = {1, 2};
  s->onReceive(new CFlat(DWORD(packet.size()), packet.data()));  // no receiver: dropped
  const CSession* gone = s;
  delete s;
  // The object no longer exists, so isLive has to decide by the address alone.
  EXPECT_FALSE(CSession::isLive(gone));
}

}  // namespace
