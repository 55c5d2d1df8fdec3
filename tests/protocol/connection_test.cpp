/*
 * Drives a client connection with no network behind it: packets it sends pile up in a TestSession,
 * incoming flats are handed straight to onFlat, and closes of the session are noted by a
 * TestController. Jobs register with the connection when constructed and write their replies, ends
 * and live count to a shared JobLog, which is how the tests see a job that has already deleted
 * itself. The cases follow a job from its id through request, reply, error, cancel and abort, then
 * check what remains when the connection or its session goes.
 */
#include "protocol/connection.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/kernel.h"
#include "protocol/envelope.h"
#include "protocol/trace.h"
#include "tests/protocol/protocol_doubles.h"

using namespace tmtest;

namespace {

// Kept at file scope because the trace sink is a plain function with no context argument. SetUp
// empties it, so that each fixture test sees its own lines only.
std::vector<std::string> traced;
void keepTrace(int, int, LPCSTR text) { traced.push_back(text); }

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    traced.clear();
    setProtocolTraceSink(keepTrace);
  }
  void TearDown() override { setProtocolTraceSink(nullptr); }

  // Members are destroyed in reverse order, so the connection goes before the session it points
  // to. The log goes before both, and the connection's destructor still ends pending jobs, which
  // write to the log: a test must therefore have ended its jobs before it returns.
  TestSession session;
  CClientConnection conn{&session, "server"};
  JobLog log;
};

TEST_F(ConnectionTest, JobIdsCountDownFromFfffAndWrapPastIdsInUse) {
  auto* held = new RecordingJob(&conn, log);  // takes 0xFFFF and stays
  EXPECT_EQ(held->jobId(), 0xFFFF);
  EXPECT_EQ(conn.newJobId(), 0xFFFE);
  EXPECT_EQ(conn.newJobId(), 0xFFFD);
  // 0x7FFC calls use up 0xFFFC down to 0x8001, so the next id is 0x8000, the lowest. After it the
  // count starts again at 0xFFFF, which is held, and gives 0xFFFE. That one is free again because
  // newJobId alone registers nothing.
  for (int i = 0; i < 0x8000 - 4; ++i) conn.newJobId();
  EXPECT_EQ(conn.newJobId(), 0x8000);
  EXPECT_EQ(conn.newJobId(), 0xFFFE) << "0xFFFF is still registered";
  delete held;
  EXPECT_EQ(log.alive, 0);
  EXPECT_EQ(conn.jobCount(), 0);
}

TEST_F(ConnectionTest, RequestCarriesOpcodeAndJobIdAndLeavesInOneBatch) {
  auto* job = new RecordingJob(&conn, log, 0, 2);
  job->requestFlat().putByte(1).putNumber(1).putLong(0x01020304);
  ASSERT_TRUE(job->send());
  ASSERT_EQ(session.sent.size(), 1u);
  // The opcode 2 fits in one byte, while job id 0xFFFF takes three: a 0xFF mark, then low and high
  // byte. The byte, the small number and the long with its low byte first bring the request to 10
  // bytes, the length put before it in the packet.
  const Bytes request{2, 0xFF, 0xFF, 0xFF, 1, 1, 4, 3, 2, 1};
  Bytes packet{0x7F, 1, 0};
  packet.push_back(BYTE(request.size()));
  packet.insert(packet.end(), request.begin(), request.end());
  EXPECT_EQ(session.sent[0], packet);
  // The lookup goes by the opcode of the request, not by the job id, which is 0xFFFF here.
  EXPECT_EQ(conn.findJob(2), job);
  EXPECT_TRUE(conn.hasJob(2));
  EXPECT_FALSE(conn.hasJob(3));
  delete job;
}

TEST_F(ConnectionTest, RepliesAndJobErrorsReachTheirJobByIdAndOthersAreDropped) {
  TestController controller;
  conn.setSessionController(&controller);
  auto* a = new RecordingJob(&conn, log);
  auto* b = new RecordingJob(&conn, log);

  std::unique_ptr<CFlat> reply(replyFor(b->jobId(), {9, 8}));
  conn.onFlat(reply.get());
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(log.replies[0], (Bytes{9, 8})) << "read position stands after the job id";

  // A late reply, for a job that has ended, and one under an id no request
  // had: both dropped with a trace, the session going on.
  auto* gone = new RecordingJob(&conn, log);
  // Read before the delete, which also takes the id out of the connection's table.
  const WORD goneId = gone->jobId();
  delete gone;
  std::unique_ptr<CFlat> late(replyFor(goneId, {1}));
  std::unique_ptr<CFlat> astray(replyFor(0x9000, {1}));
  for (CFlat* stray : {late.get(), astray.get()}) {
    traced.clear();
    conn.onFlat(stray);
    EXPECT_EQ(log.replies.size(), 1u);
    EXPECT_TRUE(controller.closes.empty());
    EXPECT_EQ(conn.error(), CConnection::kNoError);
    EXPECT_EQ(session.hangups, 0);
    ASSERT_FALSE(traced.empty());
    EXPECT_NE(traced.back().find("dropped"), std::string::npos) << traced.back();
  }

  // [18, job id, cause]: the job's done gets the flat, read position on the cause.
  CFlat error;
  // Id 0xFFFF travels as the signed number -1 and must still match the unsigned job id on arrival.
  error.putNumber(18).putNumber(SHORT(a->jobId())).putByte(104);
  error.finish();
  conn.onFlat(&error);
  // The log notes 1 for a done that was given a flat and 0 for one without.
  EXPECT_EQ(log.dones, std::vector<int>{1});
  EXPECT_EQ(error.getByte(), 104);
  EXPECT_EQ(log.alive, 1) << "a plain job deletes itself when done";
  EXPECT_TRUE(controller.closes.empty());
  EXPECT_EQ(conn.bytesReceived(), reply->getSize() + late->getSize() + astray->getSize() + error.getSize())
      << "every flat received counts, whoever takes it";

  // The session still carries replies after the strays.
  std::unique_ptr<CFlat> next(replyFor(b->jobId(), {7}));
  conn.onFlat(next.get());
  ASSERT_EQ(log.replies.size(), 2u);
  EXPECT_EQ(log.replies[1], Bytes{7});

  // Before the logon has made a session, too: the line stays.
  conn.setSessionController(nullptr);
  std::unique_ptr<CFlat> early(replyFor(0x9001, {1}));
  conn.onFlat(early.get());
  EXPECT_EQ(conn.error(), CConnection::kNoError);
  EXPECT_EQ(session.hangups, 0);
  delete b;
  conn.setSessionController(nullptr);
}

TEST_F(ConnectionTest, MessagesTheClientDoesNotHandleCloseTheSession) {
  struct Case {
    Bytes flat;
    bool closes;
  };
  // The fifth flat is the number 127 in its three-byte form, and the last has no opcode to read at
  // all.
  const Case cases[] = {
      {{0}, false}, {{40}, false}, {{3}, true}, {{59}, true}, {{0xFF, 127, 0}, true}, {{}, true},
  };
  for (const Case& c : cases) {
    // A new controller for each round starts with no closes, so a count of 1 belongs to this flat
    // alone.
    TestController controller;
    conn.setSessionController(&controller);
    std::unique_ptr<CFlat> f(flatOf(c.flat));
    conn.onFlat(f.get());
    if (c.closes) {
      ASSERT_EQ(controller.closes.size(), 1u) << int(c.flat.empty() ? -1 : c.flat[0]);
      EXPECT_EQ(controller.closes[0], std::make_pair(UINT(1086), 1));
    } else {
      EXPECT_TRUE(controller.closes.empty()) << int(c.flat[0]);
    }
  }
  conn.setSessionController(nullptr);
}

TEST_F(ConnectionTest, AFlatReceivedNotesTheSessionsActivity) {
  TestController controller;
  conn.setSessionController(&controller);
  platformShiftTickCount(0x10000);
  DWORD start = GetTickCount();
  CFlat nothing;
  nothing.putNumber(0);
  nothing.finish();
  platformShiftTickCount(3000);
  conn.onFlat(&nothing);
  // The later of start and activity counts: 3 s of a 5 s limit are gone.
  platformShiftTickCount(4000);
  // The check comes 7000 ms after start but only 4000 ms after the flat. Measured from start
  // alone, the 5000 ms limit would have passed.
  EXPECT_FALSE(controller.timedOut(start, 5000));
  // The controller is a local and dies before the fixture's connection, which must not keep a
  // pointer to it.
  conn.setSessionController(nullptr);
}

TEST_F(ConnectionTest, TheSixthJobIsTraced) {
  std::vector<RecordingJob*> jobs;
  for (int i = 0; i < 5; ++i) jobs.push_back(new RecordingJob(&conn, log));
  EXPECT_TRUE(traced.empty());
  jobs.push_back(new RecordingJob(&conn, log));
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0], "session 1234 has 6 jobs");
  for (auto* j : jobs) delete j;
}

TEST_F(ConnectionTest, OnlyTheFirstErrorCountsAndItAbortsEveryJobOnce) {
  // The pointers are not kept, since the abort makes both jobs delete themselves.
  new RecordingJob(&conn, log);
  new RecordingJob(&conn, log);
  conn.setError(CConnection::kNoError);
  EXPECT_EQ(conn.error(), CConnection::kNoError);
  EXPECT_EQ(log.alive, 2);

  conn.setError(1);
  conn.setError(2);
  EXPECT_EQ(conn.error(), 1);
  // Two entries for two jobs: the second setError ran no done again, and neither job got a flat.
  EXPECT_EQ(log.dones, (std::vector<int>{0, 0}));
  EXPECT_EQ(log.alive, 0);
  EXPECT_EQ(conn.session(), nullptr);

  CFlat ack(7, 1024);
  ack.putNumber(30).putNumber(6);
  // The error has already detached the session, so the send fails without counting bytes, and no
  // hang-up reaches the session.
  EXPECT_EQ(conn.send(ack, 0), 0);
  EXPECT_EQ(conn.bytesSent(), 0u);
  EXPECT_TRUE(session.sent.empty());
  EXPECT_EQ(session.hangups, 0);
  // The receiving side is detached too: packets are dropped.
  EXPECT_EQ(conn.receivingEnvelope()->sink(), nullptr);
}

TEST_F(ConnectionTest, ATransportRefusalHangsUpButAFlatTooLargeIsOnlyRefused) {
  CFlat big(1024, 1024);
  Bytes fill(CEnvelope::kMaxPacket, 0x55);
  big.putBytes(fill.data(), DWORD(fill.size()));
  // Cleared first, so that the 111 below can only come from this send.
  SetLastError(0);
  EXPECT_EQ(conn.send(big, 0), 0);
  EXPECT_EQ(GetLastError(), 111u) << "the caller is told why";
  EXPECT_EQ(session.hangups, 0);
  EXPECT_EQ(conn.bytesSent(), 0u);

  CFlat empty;
  EXPECT_EQ(conn.send(empty, 0), 0);
  EXPECT_EQ(session.hangups, 0);

  // A request too large for the packet: the job learns it at once and ends.
  auto* job = new RecordingJob(&conn, log, 0, 4);
  job->requestFlat().putBytes(fill.data(), DWORD(fill.size()));
  // The failed send has already deleted the job, so the pointer must not be used after it.
  EXPECT_FALSE(job->send());
  EXPECT_EQ(log.alive, 0);
  EXPECT_EQ(conn.jobCount(), 0);

  // The flat that follows is small and well formed, so the refusal is the transport's own, and
  // that is what costs the line.
  session.accept = FALSE;
  CFlat ok;
  ok.putNumber(30).putNumber(6);
  EXPECT_EQ(conn.send(ok, 0), 0);
  EXPECT_EQ(session.hangups, 1);
  EXPECT_TRUE(session.sent.empty());
}

TEST_F(ConnectionTest, ASerialSessionCarriesLargeFlatsWhole) {
  TestSession serial(1);
  CClientConnection c(&serial, "serial");
  CFlat big(1024, 1024);
  Bytes fill(0x9000, 0x66);
  big.putBytes(fill.data(), DWORD(fill.size()));
  EXPECT_NE(c.send(big, 0), 0);
  ASSERT_EQ(serial.sent.size(), 1u);
  // The 36864 bytes arrive exactly as put in, without the leading bytes that a batch carries in
  // the other tests.
  EXPECT_EQ(serial.sent[0], fill);
}

TEST_F(ConnectionTest, CancelSendsAJobErrorWithCauseZeroAndEndsTheJob) {
  auto* job = new RecordingJob(&conn, log);
  // Saved now, because sendCancel deletes the job before the packet is compared.
  WORD id = job->jobId();
  EXPECT_TRUE(job->sendCancel());
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0], (Bytes{0x7F, 1, 0, 5, 18, 0xFF, BYTE(id), BYTE(id >> 8), 0}));
  EXPECT_EQ(log.alive, 0);
}

// A job that owns a kept job (which stays when done) and deletes it from
// its own done.
class OwningJob : public RecordingJob {
 public:
  OwningJob(CConnection* c, JobLog& log) : RecordingJob(c, log) {}
  CJob* owned = nullptr;
  // The owned job is freed before the base call, since that may delete this object and its members
  // with it.
  void done(CFlat* flat) override {
    delete owned;
    owned = nullptr;
    RecordingJob::done(flat);
  }
};

TEST_F(ConnectionTest, AbortSkipsJobsThatEndedDuringTheAbort) {
  for (int i = 0; i < 6; ++i) {
    auto* owner = new OwningJob(&conn, log);
    auto* owned = new TestWaitJob(&conn, log);
    // Without this the owned job would delete itself when the abort reached it first, and its
    // owner would then delete it a second time.
    owned->setKeep();
    owner->owned = owned;
  }
  // All twelve jobs are registered when the abort begins, and an owner's done can free one still
  // waiting its turn. Calling done on that one would touch freed memory.
  conn.abortAllJobs();
  EXPECT_EQ(log.alive, 0);
  EXPECT_EQ(conn.jobCount(), 0);
}

TEST_F(ConnectionTest, ItemRemovalReachesEveryJob) {
  auto* a = new RecordingJob(&conn, log);
  auto* b = new RecordingJob(&conn, log);
  // Only an address to compare. No CItem lies behind it, so it must not be dereferenced.
  auto* item = reinterpret_cast<CItem*>(&log);
  conn.notifyJobsItemRemoved(item);
  EXPECT_EQ(log.removed, (std::vector<CItem*>{item, item}));
  delete a;
  delete b;
}

TEST(ConnectionLifetime, PendingJobsEndWithTheirConnectionAndTheSessionOutlivesIt) {
  // Declared before the connection so that it outlives it: the connection's destructor ends the
  // pending job, which writes here.
  JobLog log;
  TestSession session;
  {
    CClientConnection conn(&session, "server");
    EXPECT_EQ(CClientConnection::firstConnection(), &conn);
    EXPECT_EQ(session.receiver(), conn.receivingEnvelope());
    new RecordingJob(&conn, log);
  }
  // the job still pending was ended (without a reply) and deleted, not leaked
  EXPECT_EQ(log.dones, std::vector<int>{0});
  EXPECT_EQ(log.alive, 0);
  EXPECT_EQ(session.hangups, 1);
  EXPECT_EQ(session.receiver(), nullptr);
  EXPECT_EQ(CClientConnection::firstConnection(), nullptr);
  session.onReceive(flatOf({0}));  // must not reach the freed connection
}

TEST(ConnectionLifetime, DetachingTheSessionClosesTheControllerQuietly) {
  TestSession session;
  CClientConnection conn(&session, "server");
  TestController controller;
  conn.setSessionController(&controller);
  conn.detachSession();
  EXPECT_EQ(conn.session(), nullptr);
  EXPECT_EQ(conn.sendingEnvelope()->sink(), nullptr);
  ASSERT_EQ(controller.closes.size(), 1u);
  // Message number 0 here, against 1086 when an unhandled message closes the session.
  EXPECT_EQ(controller.closes[0], std::make_pair(UINT(0), 1));
  conn.setSessionController(nullptr);
}

// Bytes still on their way count as the server speaking: a wait measures
// from them, not only from the last whole flat.
TEST(ConnectionLifetime, LineActivityHoldsOffTheTimeout) {
  TestSession session;
  CClientConnection conn(&session, "server");
  TestController controller;
  controller.quiet = TRUE;  // a time-out closes at once, without the question
  conn.setSessionController(&controller);
  // Starts the wait 10 s in the past, beyond the 5 s limit. The same start is tested twice, so
  // only the line activity in between can change the answer.
  const DWORD start = GetTickCount() - 10000;
  EXPECT_TRUE(controller.timedOut(start, 5000));
  session.noteLineActivity();
  EXPECT_FALSE(controller.timedOut(start, 5000));
  TestSession alone;  // no connection behind it: nothing to tell
  alone.noteLineActivity();
  conn.setSessionController(nullptr);
}

}  // namespace
