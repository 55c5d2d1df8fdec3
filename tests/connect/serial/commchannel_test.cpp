/*
 * Tests the channel below the session: opening a port, the modem dialogue, reading and writing,
 * and the watch on the carrier line. An open can fail at once through its return value, or later
 * through an event that a listener collects while the test pumps, and the helper call() folds both
 * into one result. Reads that wait without limit run on a second thread, so the test thread can
 * drop the carrier or abort them. The timings come from the "Async" section of tesmarin.ini, and
 * the sleeps are chosen around them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "connect/asyncresult.h"
#include "connect/serial/asyncchannel.h"
#include "platform/base/profile.h"
#include "platform/comm/comm.h"
#include "tests/connect/serial/ptymodem.h"
#include "tests/connect/serial/serialfixture.h"

namespace {

class CStatusListener : public CEventContext {
 public:
  CStatusListener() : CEventContext("listener") {}
  // A status text event carries a char array that the receiver owns, hence the delete[] after the
  // copy. The other event subscribed to is the open result, whose parameter is the result code
  // itself.
  void onEvent(WORD id, LPARAM p) override {
    if (id == kEvStatusText) {
      texts.push_back(reinterpret_cast<char*>(p));
      delete[] reinterpret_cast<char*>(p);
    } else {
      results.push_back(WORD(p));
    }
  }
  std::vector<std::string> texts;
  std::vector<WORD> results;
};

void setAsync(const char* key, const char* value) { WritePrivateProfileStringA("Async", key, value, "tesmarin.ini"); }

// The carrier tests depend on the 300 ms here: a 100 ms dip must stay below it, and the waits of
// 400 ms must exceed it. Change them together.
struct QuickModemSettings {
  QuickModemSettings() {
    setAsync("InitDelay", "50");
    setAsync("CallTimeout", "3000");
    setAsync("CarrierLossTimeout", "300");
  }
  ~QuickModemSettings() { WritePrivateProfileStringA("Async", nullptr, nullptr, "tesmarin.ini"); }
};

CAsyncAddress addressOf(const char* phone, const char* modem = "") {
  CAsyncAddress a;
  a.validate(1, 9600, modem, phone, nullptr);
  return a;
}

// Opens the channel for a call and waits for its result.
WORD call(CNTAsyncChannel& channel, CStatusListener& listener) {
  // Subscribing comes before the open, because an event raised while nobody listens is dropped.
  channel.subscribe(kEvOpenCompleted, &listener);
  channel.subscribe(kEvStatusText, &listener);
  WORD r = channel.open(0, 1);
  // A refusal at this point brings no event, so waiting for one would only run into the 15 s
  // limit.
  if (r) return r;
  pumpUntil([&] { return !listener.results.empty(); }, 15000);
  // 0xFFFF says that no result came in time.
  return listener.results.empty() ? 0xFFFF : listener.results[0];
}

TEST(CommChannel, PortsThatCannotBeOpened) {
  QuickModemSettings quick;
  WritePrivateProfileStringA("Ports", "COM1", "/dev/no-such-serial-port", "tesmarin.ini");
  {
    // No phone number: refused before the port is looked at.
    CAsyncAddress none = addressOf("");
    CNTAsyncChannel channel(&none);
    EXPECT_EQ(channel.open(0, 1), kChanNoNumber);
    CAsyncAddress a = addressOf("555");
    CNTAsyncChannel missing(&a);
    EXPECT_EQ(missing.open(0, 1), kChanNoDevice);
    EXPECT_EQ(channelResultToAsyncResult(kChanNoDevice), 30);
  }
  CPtyModem modem;
  // Keeps port 1 open until the test ends, so the channel finds it taken.
  CCommPort holder;
  DWORD error = 0;
  ASSERT_TRUE(holder.open(1, &error));
  CAsyncAddress a = addressOf("555");
  CNTAsyncChannel held(&a);
  EXPECT_EQ(held.open(0, 1), kChanDeviceInUse);
  EXPECT_EQ(held.flags(), 0);
}

TEST(CommChannel, DialsThroughSplitAnswersAndWatchesTheCarrier) {
  QuickModemSettings quick;
  CPtyModem modem;
  modem.splitAnswers(150);
  CAsyncAddress a = addressOf("5551234");
  CNTAsyncChannel channel(&a);
  CStatusListener listener;
  ASSERT_EQ(call(channel, listener), kChanOk);
  EXPECT_TRUE(channel.flags() & CNTAsyncChannel::kConnected);
  // ATZ returns a modem to its stored profile, which can undo the echo and result code settings,
  // so ATE0V1X4 is sent again after it.
  EXPECT_EQ(modem.commands(), (std::vector<std::string>{"ATE0V1X4", "ATZ", "ATE0V1X4", "ATDT5551234"}));
  // call() stops pumping as soon as the result is in; a status text may still be queued behind it.
  pumpFor(20);
  EXPECT_EQ(listener.texts, (std::vector<std::string>{"Initializing modem ...", "Dialing 5551234 ...",
                                                      "Connected on port 1 at 9600 bps"}));
  // Bytes both ways.
  BYTE out[] = {1, 2, 3};
  DWORD length = 3;
  EXPECT_EQ(channel.write(out, &length, 1000, 0), kChanOk);
  modem.sendRaw("xyz");
  BYTE in[16];
  length = sizeof in;
  EXPECT_EQ(channel.read(in, &length, 1000, 0), kChanOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), length), "xyz");
  // A dip shorter than the carrier-loss time keeps the line.
  modem.setLines(false, true);
  // With a loss time of 300 ms, the 100 ms dip must be forgotten once the carrier is back. The 400
  // ms afterwards are long enough for a watch that kept counting to report a loss, and the read
  // below would then not end in a plain timeout.
  Sleep(100);
  modem.setLines(true, true);
  Sleep(400);
  length = sizeof in;
  EXPECT_EQ(channel.read(in, &length, 50, 0), kChanTimeout);
  // A loss wakes a read that waits without limit.
  auto pending = std::async(std::launch::async, [&] {
    DWORD n = sizeof in;
    // With INFINITE only the carrier watch can end this read. The test waits for it with a limit
    // of 5 s.
    return channel.read(in, &n, INFINITE, 0);
  });
  modem.setLines(false, true);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(pending.get(), kChanCarrierLost);
  length = 3;
  EXPECT_EQ(channel.write(out, &length, 1000, 0), kChanCarrierLost);
  // No carrier, so no hang-up command.
  size_t before = modem.commands().size();
  channel.closeNow();
  EXPECT_EQ(modem.commands().size(), before);
  // Just the first write got through; the one refused with kChanCarrierLost put nothing on the
  // line.
  EXPECT_EQ(modem.received(), "\x01\x02\x03");
}

TEST(CommChannel, ModemAnswersToTheDial) {
  QuickModemSettings quick;
  struct Case {
    const char* answer;
    WORD result;
    const char* lockSpeed;
    const char* status;
  } cases[] = {
      {"\r\nBUSY\r\n", kChanBusy, "on", nullptr},
      {"\r\nNO CARRIER\r\n", kChanNoAnswer, "on", nullptr},
      {"\r\nNO DIALTONE\r\n", kChanNoDialTone, "on", nullptr},
      {"\r\nERROR\r\n", kChanBadResponse, "on", nullptr},
      {"\r\nRING\r\n\r\nCONNECT 115200\r\n", kChanOk, "off", "Connected on port 1 at 115200 bps"},
      {"\r\nCONNECT 14400\r\n", kChanCommError, "off", "Connected on port 1 at 14400 bps"},
  };
  // Each case gets its own modem and channel. In the RING case the call starts at 9600, the
  // unrelated RING is skipped, and with the speed lock off the line follows CONNECT to 115200. In
  // the 14400 case the "Connected" text is still shown although the call then ends in
  // kChanCommError.
  for (const Case& c : cases) {
    CPtyModem modem;
    modem.answer("ATDT555", c.answer);
    WritePrivateProfileStringA("TestModemLockSpeed", "LockSpeed", c.lockSpeed, "tesmarin.ini");
    CAsyncAddress a = addressOf("555", "TestModem");
    CNTAsyncChannel channel(&a);
    CStatusListener listener;
    EXPECT_EQ(call(channel, listener), c.result) << c.answer;
    pumpFor(20);
    if (c.status) {
      EXPECT_EQ(listener.texts.back(), c.status);
    }
    if (c.result == kChanOk) {
      EXPECT_EQ(channel.lineSpeed(), 115200u);
    }
    channel.closeNow();
  }
}

TEST(CommChannel, InitialisationFailuresAndLocalMode) {
  QuickModemSettings quick;
  {
    CPtyModem modem;
    modem.answer("ATE0V1X4", "\r\nERROR\r\n");
    CAsyncAddress a = addressOf("555");
    CNTAsyncChannel channel(&a);
    CStatusListener listener;
    EXPECT_EQ(call(channel, listener), kChanInitFailed);
    EXPECT_STREQ(asyncResultText(channelResultToAsyncResult(kChanInitFailed)), "Modem initialization failure");
  }
  {
    // Without CTS from the modem the port is not used.
    CPtyModem modem;
    modem.setLines(true, false);
    CAsyncAddress a = addressOf("555");
    CNTAsyncChannel channel(&a);
    // The missing CTS is reported by open itself, so no listener is needed here.
    EXPECT_EQ(channel.open(0, 1), kChanInitFailed);
  }
  {
    // A direct cable: connected at once, no modem dialogue, no CTS needed.
    CPtyModem modem;
    modem.setLines(false, false);
    CAsyncAddress a = addressOf("555");
    CNTAsyncChannel channel(&a);
    channel.setLocalMode(1);
    CStatusListener listener;
    EXPECT_EQ(call(channel, listener), kChanOk);
    EXPECT_TRUE(modem.commands().empty());
    BYTE b[4];
    DWORD length = sizeof b;
    // The wait of 400 ms exceeds the 300 ms carrier-loss time, so a running watch would have
    // returned kChanCarrierLost, as the carrier is off from the start.
    EXPECT_EQ(channel.read(b, &length, 400, 0), kChanTimeout);  // no carrier watch
    // The far end going away is a lost line, not "no data".
    modem.hangUpPty();
    length = sizeof b;
    EXPECT_EQ(channel.read(b, &length, 2000, 0), kChanCarrierLost);
  }
}

TEST(CommChannel, AbortWakesARead) {
  QuickModemSettings quick;
  CPtyModem modem;
  CAsyncAddress a = addressOf("555");
  CNTAsyncChannel channel(&a);
  channel.setLocalMode(1);
  CStatusListener listener;
  ASSERT_EQ(call(channel, listener), kChanOk);
  auto pending = std::async(std::launch::async, [&] {
    BYTE b[4];
    DWORD n = sizeof b;
    return channel.read(b, &n, INFINITE, 0);
  });
  // Gives the other thread time to enter the read, so the abort meets one that is already waiting.
  Sleep(50);
  channel.abort();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(pending.get(), kChanAborted);
  channel.clearAbort();
}

// Overruns the driver reports are counted; every tenth is shown; other
// line errors are only traced, and the count starts again at each open.
TEST(CommChannel, CountsOverrunsAndShowsEveryTenth) {
  CNTAsyncChannel channel(nullptr);
  CStatusListener listener;
  channel.subscribe(kEvStatusText, &listener);
  CommErrors overrun;
  overrun.overrun = 3;  // one check that found lost bytes counts once
  // Each call adds 1 whatever the size of overrun.overrun, so 25 calls count 25, not 75, and pass
  // a multiple of ten twice, at 10 and at 20.
  for (int i = 0; i < 25; ++i) channel.noteCommErrors(overrun);
  CommErrors other;
  other.frame = other.parity = other.brk = 1;
  channel.noteCommErrors(other);
  channel.noteCommErrors(CommErrors());
  EXPECT_EQ(channel.overruns(), 25u);
  pumpUntil([&] { return listener.texts.size() >= 2; }, 2000);
  // Leaves time for a surplus third text to arrive, which the comparison would then catch.
  pumpFor(50);
  EXPECT_EQ(listener.texts, (std::vector<std::string>{"High number of overruns occurring: 10",
                                                      "High number of overruns occurring: 20"}));
  channel.close(0);
  // The close alone already brings the count back to 0.
  EXPECT_EQ(channel.overruns(), 0u);
}

}  // namespace
