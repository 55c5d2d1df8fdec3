/*
 * Runs whole serial calls between a CAsyncSession and a peer object playing the far end of a
 * direct cable. A call only starts in call(); its result, incoming flats and hang-ups arrive
 * through virtual handlers while the test pumps, so the steps wait with pumpUntil on what a
 * handler recorded before they check it. One session subclass records everything, the other hangs
 * up and releases itself from inside its handlers. The tests share the "Async" section of
 * tesmarin.ini, which has to be written before the session is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "connect/serial/asyncsession.h"
#include "platform/base/profile.h"
#include "shell/flat.h"
#include "tests/connect/serial/ptypeer.h"
#include "tests/connect/serial/serialfixture.h"

namespace {

void setAsync(const char* key, const char* value) { WritePrivateProfileStringA("Async", key, value, "tesmarin.ini"); }

// Declared first in each test, so it is destroyed last, after the peer and the session. The null
// key in its destructor removes the whole "Async" section, and the next test starts without these
// values.
struct DirectCable {
  DirectCable() {
    setAsync("LocalMode", "1");
    setAsync("ProtocolStartupDelay", "0");
    setAsync("LingerTimeout", "3000");
  }
  ~DirectCable() { WritePrivateProfileStringA("Async", nullptr, nullptr, "tesmarin.ini"); }
};

class CRecordingSession : public CAsyncSession {
 public:
  explicit CRecordingSession(const CAsyncAddress& a) : CAsyncSession(a) {}
  // The handler owns the flat it is given: the bytes are copied out first, then the flat is
  // deleted.
  void onReceive(CFlat* flat) override {
    received.emplace_back(flat->getBuffer(), flat->getBuffer() + flat->getSize());
    delete flat;
  }
  void onHangup(int reason) override { hangups.push_back(reason); }
  void onCallResult(int ok) override { callResults.push_back(ok); }
  void showStatus(LPCSTR text) override { status.push_back(text); }
  // Stores how many flats had arrived instead of a time, so entries equal to 0 are the packets
  // noted before the first flat was delivered.
  void noteLineActivity() override { activityBefore.push_back(received.size()); }
  std::vector<std::vector<BYTE>> received;
  // For each packet that told of activity: the flats delivered by then.
  std::vector<size_t> activityBefore;
  std::vector<int> hangups, callResults;
  std::vector<std::string> status;
};

CAsyncAddress cable() {
  CAsyncAddress a;
  a.validate(1, 115200, "", "0", nullptr);
  return a;
}

// A fixed seed makes the bytes the same on each run. A buffer of 0xFFFF bytes holds each byte
// value about 256 times, so the framing's control characters turn up in the data too.
std::vector<BYTE> randomBytes(size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::vector<BYTE> v(n);
  for (BYTE& b : v) b = BYTE(r());
  return v;
}

// The flat lives on this stack frame, so send has to be finished with it on return. A true result
// means the bytes were accepted; delivery shows only later, in peer.messages().
bool sendBytes(CAsyncSession& s, const std::vector<BYTE>& bytes) {
  CFlat flat;
  flat.putBytes(bytes.data(), DWORD(bytes.size()));
  return s.send(&flat, 0);
}

TEST(AsyncSession, CarriesFlatsBothWaysAndHangsUp) {
  DirectCable direct;
  CPtyPeer peer;
  CRecordingSession session(cable());
  ASSERT_EQ(session.call(), 0);
  EXPECT_EQ(session.call(), -1);  // a call is already under way
  ASSERT_TRUE(pumpUntil([&] { return !session.callResults.empty(); }, 10000));
  EXPECT_EQ(session.callResults, std::vector<int>{1});
  EXPECT_TRUE(session.connected());
  EXPECT_EQ(session.status.back(), "Session established");

  // 511 bytes and their length make 2 packets; 0xFFFF bytes make 129.
  std::vector<BYTE> small = randomBytes(511, 1), large = randomBytes(0xFFFF, 2);
  // Both sizes are one byte short of a multiple of 512, the data a packet holds. Without the
  // length in front, 511 bytes would fit 1 packet and 0xFFFF (127 * 512 + 511) would take 128.
  ASSERT_TRUE(sendBytes(session, small));
  ASSERT_TRUE(pumpUntil([&] { return peer.messages().size() == 1; }));
  EXPECT_EQ(peer.dataPackets(), 2);
  ASSERT_TRUE(sendBytes(session, large));
  ASSERT_TRUE(pumpUntil([&] { return peer.messages().size() == 2; }, 20000));
  EXPECT_EQ(peer.dataPackets(), 2 + 129);
  EXPECT_EQ(peer.messages()[0], small);
  EXPECT_EQ(peer.messages()[1], large);
  EXPECT_EQ(CAsyncProtocol::packetsFor(0xFFFF), 129);
  // An empty flat carries nothing.
  EXPECT_TRUE(sendBytes(session, {}));

  // The large flat goes first so that its 129 packets are the ones noted with 0 flats delivered;
  // the 2 packets of the small one are then noted with 1.
  peer.sendMessage(large);
  peer.sendMessage(small);
  ASSERT_TRUE(pumpUntil([&] { return session.received.size() == 2; }, 20000));
  EXPECT_EQ(session.received[0], large);
  EXPECT_EQ(session.received[1], small);
  // Every packet counts as the server speaking, long before the large
  // flat is whole.
  EXPECT_EQ(std::count(session.activityBefore.begin(), session.activityBefore.end(), 0u), 129);
  EXPECT_EQ(session.activityBefore.size(), 129u + 2u);

  session.hangup();
  // Checked without pumping: outside a delivery, hangup() calls onHangup before it returns. Reason
  // 0 is our own hang-up, 1 the peer's, and -1 a lost line.
  EXPECT_EQ(session.hangups, std::vector<int>{0});
  EXPECT_EQ(peer.hangups(), 1);
  EXPECT_FALSE(session.connected());
  EXPECT_FALSE(sendBytes(session, small));  // the line is down
}

// The far end may still be sending data and polls of a call the line lost
// while the next call is set up: they are dropped, and the new call's
// packets count from 0.
TEST(AsyncSession, PacketsOfALostCallBeforeTheAcceptAreDropped) {
  DirectCable direct;
  CPtyPeer peer;
  // Has to be set up before call(), because the peer sends these bytes ahead of its accept.
  peer.sendBeforeAccept(randomBytes(700, 3), 0);
  CRecordingSession session(cable());
  ASSERT_EQ(session.call(), 0);
  ASSERT_TRUE(pumpUntil([&] { return !session.callResults.empty(); }, 10000));
  EXPECT_EQ(session.callResults, std::vector<int>{1});
  std::vector<BYTE> fresh = randomBytes(100, 4);
  peer.sendMessage(fresh);
  ASSERT_TRUE(pumpUntil([&] { return !session.received.empty(); }, 10000)) << "the new call's first message";
  // Comparing the whole list also proves that none of the 700 stale bytes were delivered as a
  // flat.
  EXPECT_EQ(session.received, std::vector<std::vector<BYTE>>{fresh});
  session.hangup();
}

TEST(AsyncSession, PeerHangupAndLostLine) {
  DirectCable direct;
  {
    CPtyPeer peer;
    CRecordingSession session(cable());
    ASSERT_EQ(session.call(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !session.callResults.empty(); }, 10000));
    peer.sendHangup();
    ASSERT_TRUE(pumpUntil([&] { return !session.hangups.empty(); }));
    EXPECT_EQ(session.hangups, std::vector<int>{1});
    EXPECT_EQ(session.lastResult(), 0);
  }
  {
    CPtyPeer peer;
    CRecordingSession session(cable());
    ASSERT_EQ(session.call(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !session.callResults.empty(); }, 10000));
    peer.hangUpPty();
    ASSERT_TRUE(pumpUntil([&] { return !session.hangups.empty(); }));
    EXPECT_EQ(session.hangups, std::vector<int>{-1});
    EXPECT_EQ(session.lastResult(), 7);  // "Connection lost"
  }
}

// Like the client's session: hangs up when a flat asks it to, and lets
// itself go at its end (deleted once the protocol's handler has returned).
class CSelfEndingSession : public CAsyncSession {
 public:
  CSelfEndingSession(const CAsyncAddress& a, std::vector<int>* ends) : CAsyncSession(a), ends_(ends) {}
  void onReceive(CFlat* flat) override {
    delete flat;
    hangup();
  }
  // The release may end the object, so nothing of it is touched afterwards. The reason goes to a
  // vector owned by the test, which can still be read when the session is gone.
  void onHangup(int reason) override {
    ends_->push_back(reason);
    release();
  }

 private:
  std::vector<int>* ends_;
};

TEST(AsyncSession, HangupAskedDuringADeliveryComesAfterIt) {
  DirectCable direct;
  CPtyPeer peer;
  std::vector<int> ends;
  auto* session = new CSelfEndingSession(cable(), &ends);
  ASSERT_EQ(session->call(), 0);
  // This session records no call result, so the test watches the peer instead; the extra 100 ms
  // let the session handle the accept before data arrives.
  ASSERT_TRUE(pumpUntil([&] { return peer.accepted(); }, 10000));
  pumpFor(100);
  peer.sendMessage(randomBytes(700, 3));
  ASSERT_TRUE(pumpUntil([&] { return !ends.empty(); }, 10000));
  EXPECT_EQ(ends, std::vector<int>{0});
  EXPECT_TRUE(pumpUntil([&] { return peer.hangups() == 1; }));
}

TEST(AsyncSession, FailedCallsReportTheirResult) {
  DirectCable direct;
  WritePrivateProfileStringA("Ports", "COM1", "/dev/no-such-serial-port", "tesmarin.ini");
  CRecordingSession session(cable());
  // Even with a missing device call() returns 0; the failure comes later as call result 0, with
  // the cause in lastResult().
  ASSERT_EQ(session.call(), 0);
  ASSERT_TRUE(pumpUntil([&] { return !session.callResults.empty(); }, 10000));
  EXPECT_EQ(session.callResults, std::vector<int>{0});
  EXPECT_EQ(session.lastResult(), 30);
  EXPECT_EQ(session.status.back(), "Unable to establish session: Comm device does not exist");
  WritePrivateProfileStringA("Ports", nullptr, nullptr, "tesmarin.ini");
}

}  // namespace
