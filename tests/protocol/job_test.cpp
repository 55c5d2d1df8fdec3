#include "protocol/job.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "protocol/strings.h"
#include "shell/messagebox.h"
#include "tests/protocol/protocol_doubles.h"

using namespace tmtest;

namespace {

// Actions posted to a window run inside whatever wait takes them off the queue.
using Action = std::function<void()>;
// The message owns the Action in lParam, and this procedure frees it once it has run. The delete
// comes after the call because an action may run a nested wait, during which its captures are
// still in use.
LRESULT actionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) {
    auto* action = reinterpret_cast<Action*>(lParam);
    (*action)();
    delete action;
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Scripted user: keeps the text of each box shown and hands out the prepared answers in order.
// With no answer left it returns -1, so an unexpected question shows up in texts instead of
// blocking the run.
struct Boxes {
  std::vector<std::string> texts;
  std::deque<int> answers;
  static int answer(const MessageBoxRequest& r, void* context) {
    auto* self = static_cast<Boxes*>(context);
    self->texts.push_back(r.text);
    if (self->answers.empty()) return -1;
    int a = self->answers.front();
    self->answers.pop_front();
    return a;
  }
};

// At namespace scope because the tip shower is a plain function with no context argument; both
// fixtures clear it in SetUp so that tips from an earlier test are not counted.
std::vector<UINT> tips;
void keepTip(UINT id) { tips.push_back(id); }

// Compared character for character with the box's text, the two spaces between the sentences
// included.
const char kQuestion[] = "Server is not responding.  Would you like to close the connection?";

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    WNDCLASSA wc{};
    wc.lpfnWndProc = actionProc;
    wc.lpszClassName = "jobtest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "jobtest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    setMessageBoxHandler(Boxes::answer, &boxes);
    CResponseWatch::setTipShower(keepTip);
    tips.clear();
    conn.setSessionController(&controller);
    // The timeout is a global, so it is saved here and put back in TearDown. At 5000 ms, the 6000
    // ms shifts used below are past the limit and a 4000 ms one is not.
    savedTimeout = requestTimeoutMs;
    requestTimeoutMs = 5000;
  }
  void TearDown() override {
    requestTimeoutMs = savedTimeout;
    // The controller is declared after conn and so is destroyed before it; detaching it here
    // leaves conn no pointer to a dead object.
    conn.setSessionController(nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    CResponseWatch::setTipShower(nullptr);
    // Actions never taken must not leak.
    MSG msg;
    // A null window takes messages for the whole thread. Leftover actions are freed without being
    // run, since the jobs they name may already be deleted.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message == WM_APP) delete reinterpret_cast<Action*>(msg.lParam);
    platformResetUi();
  }

  // The heap copy passes to the message, and either actionProc or a draining loop frees it. An
  // action posted from within another action lands behind those already queued.
  void post(Action a) { ASSERT_TRUE(PostMessageA(window, WM_APP, 0, reinterpret_cast<LPARAM>(new Action(a)))); }
  // Plays the server's answer: status 0 makes a wait succeed and 1 makes it fail. The job id is
  // read at the moment of the call, so the job must still exist when a posted reply runs.
  void reply(CWaitJob* job, BYTE status) {
    std::unique_ptr<CFlat> f(replyFor(job->jobId(), {status}));
    conn.onFlat(f.get());
  }
  // A sign of life from the server that answers no job of the tests: it pushes the timeout back
  // but leaves the wait running.
  void noteServerFlat() {
    CFlat f;
    f.putNumber(0);
    f.finish();
    conn.onFlat(&f);
  }

  HWND window = nullptr;
  Boxes boxes;
  // Declared before conn, which is built on its address, so that it is also destroyed after conn.
  TestSession session;
  CClientConnection conn{&session, "server"};
  TestController controller;
  JobLog log;
  DWORD savedTimeout = 0;
};

// The outer wait runs the first action, which enters the inner wait; that one takes the second
// action and handles the outer job's reply, yet must go on until the third brings its own. Only
// then can the outer wait return and find its job already answered.
TEST_F(WaitTest, AReplyEndsAWaitFromInsideANestedWait) {
  auto* outer = new TestWaitJob(&conn, log);
  auto* inner = new TestWaitJob(&conn, log);
  // Without this the inner job would be gone after its wait, and the delete at the end would free
  // it a second time.
  inner->setKeep();
  int innerResult = -1;
  post([&] { innerResult = inner->waitFor(); });
  post([&] { reply(outer, 0); });
  post([&] { reply(inner, 0); });

  EXPECT_EQ(outer->waitFor(), 1);
  EXPECT_EQ(innerResult, 1);
  EXPECT_EQ(log.alive, 1) << "the outer job was not kept: it is gone after its wait";
  EXPECT_EQ(controller.busy, 0);
  EXPECT_EQ(controller.busyCalls, 2);
  EXPECT_TRUE(boxes.texts.empty());
  delete inner;
}

// Another automation client's call arrives on a socket and runs inside the
// wait, with a wait of its own in which the outer job's reply is handled.
// Once that call returns, the outer wait ends: it does not sleep on until
// its time check (the wait time here) or some unrelated message.
TEST_F(WaitTest, AReplyHandledInsideAnotherClientsCallEndsTheWaitAtOnce) {
  // Far above the 20000 ms bound checked below, so a wait that slept on until its time check would
  // be caught.
  requestTimeoutMs = 60000;
  struct Case {
    const char* name;
    bool callArrivesWhileAsleep;  // else it is waiting when the wait begins
  } cases[] = {{"call waiting at the start", false}, {"call arriving while the wait sleeps", true}};
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto* outer = new TestWaitJob(&conn, log);
    struct Call {
      decltype(this) test;
      CWaitJob* outer;
      int watch;
      int innerResult;
    } call{this, outer, 0, -1};
    // The callback runs from the message loop inside outer->waitFor(), by which time call.watch
    // has been assigned.
    call.watch = platformWatchFd(
        fds[0], POLLIN,
        [](int fd, short, void* context) {
          auto* k = static_cast<Call*>(context);
          char byte;
          ssize_t n = read(fd, &byte, 1);
          (void)n;
          // Dropped before the nested wait begins, so that wait cannot enter this callback again
          // for the same descriptor.
          platformUnwatchFd(k->watch);
          auto* inner = new TestWaitJob(&k->test->conn, k->test->log);
          inner->setKeep();
          CWaitJob* outerJob = k->outer;
          // Queued ahead of the inner reply, so the outer job is answered while the inner wait is
          // still running.
          k->test->post([k, outerJob] { k->test->reply(outerJob, 0); });
          k->test->post([k, inner] { k->test->reply(inner, 0); });
          k->innerResult = inner->waitFor();
          delete inner;
        },
        &call);
    std::thread writer([&] {
      if (c.callArrivesWhileAsleep) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ssize_t n = write(fds[1], "x", 1);
      (void)n;
    });
    // Joining first guarantees that the byte is in the pipe when the wait begins. In the other
    // case the writer sleeps 100 ms while this thread enters the wait, and can be joined only
    // afterwards.
    if (!c.callArrivesWhileAsleep) writer.join();
    const DWORD start = GetTickCount();
    EXPECT_EQ(outer->waitFor(), 1) << c.name;
    const DWORD took = GetTickCount() - start;
    if (c.callArrivesWhileAsleep) writer.join();
    EXPECT_EQ(call.innerResult, 1) << c.name;
    EXPECT_LT(took, 20000u) << c.name << ": the wait slept past its handled reply";
    close(fds[0]);
    close(fds[1]);
  }
}

// A timer procedure takes no context pointer, so the job and connection it answers for are passed
// through these globals.
CWaitJob* timerJob = nullptr;
CClientConnection* timerConn = nullptr;
void replyFromTimer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  // Timers repeat until killed; a second firing would use timerJob after the test has deleted it.
  KillTimer(hwnd, id);
  std::unique_ptr<CFlat> f(replyFor(timerJob->jobId(), {0}));
  timerConn->onFlat(f.get());
}

TEST_F(WaitTest, ATimerRunsInsideAWait) {
  auto* job = new TestWaitJob(&conn, log);
  job->setKeep();
  timerJob = job;
  timerConn = &conn;
  ASSERT_NE(SetTimer(window, 7, 60000, replyFromTimer), 0u);
  // Moves the clock by the timer's whole period from within the wait, so the timer falls due while
  // the wait is dispatching messages.
  post([] { platformAdvanceClock(60000); });
  EXPECT_EQ(job->waitFor(), 1);
  delete job;
}

TEST_F(WaitTest, AJobThatEndedBeforeItsWaitEndsTheWaitAtOnce) {
  struct Case {
    BYTE status;
    int result;
  } cases[] = {{0, 1}, {1, 0}};
  for (const Case& c : cases) {
    auto* job = new TestWaitJob(&conn, log);
    job->setKeep();
    // The reply is handled before the wait starts and nothing is queued, so the wait can end only
    // by the result the job already holds.
    reply(job, c.status);
    EXPECT_EQ(job->waitFor(), c.result) << int(c.status);
    delete job;
  }
  // A job error before the wait.
  auto* job = new TestWaitJob(&conn, log);
  job->setKeep();
  CFlat error;
  // A job error is led by the number 18 and names its job in the second number, unlike a reply
  // built by replyFor.
  error.putNumber(18).putNumber(SHORT(job->jobId())).putByte(104);
  error.finish();
  conn.onFlat(&error);
  EXPECT_EQ(job->waitFor(), 0);
  delete job;
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(controller.closes.empty());
}

TEST_F(WaitTest, AWaitEndsWithFailureWhenItsSessionOrConnectionGoes) {
  // The connection's error is for good, so it comes last.
  const std::vector<std::function<void(CWaitJob*)>> enders = {
      [&](CWaitJob*) { controller.closing = TRUE; },
      [&](CWaitJob* job) { job->done(nullptr); },
      [&](CWaitJob* job) { delete job; },
      [&](CWaitJob*) { PostQuitMessage(4); },
      [&](CWaitJob*) { conn.setError(3); },
  };
  for (size_t i = 0; i < enders.size(); ++i) {
    controller.closing = FALSE;
    auto* job = new TestWaitJob(&conn, log);
    job->setKeep();
    post([&, i, job] { enders[i](job); });
    // Each ender runs as an action inside this wait, which must notice the change itself, as no
    // reply is ever sent.
    EXPECT_EQ(job->waitFor(), 0) << i;
    EXPECT_EQ(controller.busy, 0) << i;
    // Entry 2 deleted the job inside its own wait, so deleting it here would free it twice.
    if (i != 2) delete job;
    EXPECT_EQ(log.alive, 0) << i;
  }
  // The quit was left for the main loop.
  MSG msg;
  // A wait that meets WM_QUIT has to leave it in the queue with its exit code, here 4; swallowed,
  // it would never reach the main loop.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_TRUE(controller.closes.empty()) << "the wait itself closes nothing";
}

TEST_F(WaitTest, AWaitTheQuitEndsCancelsItsRequest) {
  auto* job = new TestWaitJob(&conn, log);
  job->setKeep();
  const WORD id = job->jobId();
  // Drops whatever was sent so far, so that the single message counted below is the cancellation.
  session.sent.clear();
  post([] { PostQuitMessage(0); });
  EXPECT_EQ(job->wait(), kWaitQuit);
  // The server is told, as on giving up, and the job is over: no reply
  // can reach it any more.
  ASSERT_EQ(session.sent.size(), 1u);
  // The id follows 0xFF with its low byte first: id 0x0102 would appear as 0xFF, 0x02, 0x01.
  EXPECT_EQ(session.sent[0], (Bytes{0x7F, 1, 0, 5, 18, 0xFF, BYTE(id), BYTE(id >> 8), 0}));
  EXPECT_TRUE(job->ended());
  EXPECT_EQ(conn.findJobLocked(id), nullptr);
  delete job;
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
}

// A job whose handler brings its own connection down (a send the line
// refuses hangs it up, and the hang-up aborts every job) and goes on
// reading its reply afterwards.
class SelfAbortingJob : public CJob {
 public:
  SelfAbortingJob(CConnection* c, JobLog& log) : CJob(c, 0, 5), log_(log) { ++log_.alive; }
  ~SelfAbortingJob() override { --log_.alive; }
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    // Aborts this job while its processFlat is still on the stack: done(nullptr) runs in here, and
    // the object must outlive the rest of this function, which still uses log_.
    connection()->setError(3);
    log_.replies.push_back({flat->getByte()});
    // The abort has already ended the job by now; without the test, done would run twice.
    if (!ended()) done(nullptr);
    return 0;
  }
  void done(CFlat* flat) override {
    // Records 1 for an end with a flat and 0 for an end without one.
    log_.dones.push_back(flat ? 1 : 0);
    CJob::done(flat);
  }

 private:
  JobLog& log_;
};

// Whatever ends a job, and however many waits run on it, it ends once and
// is deleted once nobody runs code of it; its waits say the connection went.
TEST_F(WaitTest, AJobEndsOnceAndGoesWhenNothingRunsItAnyMore) {
  {
    SCOPED_TRACE("a kept job its keeper deletes inside another wait on it");
    auto* job = new TestWaitJob(&conn, log);
    job->setKeep();
    post([&] {
      // Queued by the first action just before it waits, so the delete runs inside the inner wait.
      // Both waits then have to return without touching the freed job.
      post([&] { delete job; });
      EXPECT_EQ(job->waitFor(), 0);
    });
    EXPECT_EQ(job->wait(), kWaitFailed);
    EXPECT_EQ(log.alive, 0);
    EXPECT_EQ(controller.busy, 0);
  }
  {
    SCOPED_TRACE("a handler whose own send brings the line down");
    TestSession line;
    // A connection of its own, because setError(3) is for good and conn is still needed by the
    // last block.
    CClientConnection other{&line, "server"};
    JobLog own;
    auto* job = new SelfAbortingJob(&other, own);
    ASSERT_TRUE(job->send());
    // The body is the single byte 9. The handler aborts the job (dones gets 0), then reads the 9
    // (replies gets {9}), and the job is deleted only once the handler has returned.
    std::unique_ptr<CFlat> f(replyFor(job->jobId(), {9}));
    other.onFlat(f.get());
    EXPECT_EQ(own.alive, 0);
    EXPECT_EQ(own.dones, (std::vector<int>{0})) << "ended once, by the abort";
    EXPECT_EQ(own.replies, (std::vector<Bytes>{{9}})) << "and read its reply to the end";
    EXPECT_EQ(other.jobCount(), 0);
  }
  {
    // The connection's error is for good, so this comes last.
    SCOPED_TRACE("two waits on one job, the line lost inside the inner one");
    // Not kept, so the job has to delete itself, but not before both waits on it have finished;
    // the inner one returning first must not take it away from the outer.
    auto* job = new TestWaitJob(&conn, log);
    WaitResult inner = kWaitSucceeded;
    post([&] {
      post([&] { conn.setError(3); });
      inner = job->wait();
    });
    EXPECT_EQ(job->wait(), kWaitConnectionGone);
    EXPECT_EQ(inner, kWaitConnectionGone);
    EXPECT_EQ(log.alive, 0);
    EXPECT_EQ(conn.jobCount(), 0);
    EXPECT_EQ(controller.busy, 0);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(WaitTest, ARequestThatCannotGoOutFailsItsWaitAtOnce) {
  auto* job = new TestWaitJob(&conn, log);
  job->setKeep();
  // A body of 0x8000 = 32768 bytes is one that send() refuses.
  std::vector<BYTE> fill(0x8000, 1);
  job->requestFlat().putBytes(fill.data(), DWORD(fill.size()));
  EXPECT_FALSE(job->send());
  // Valid only because the job is kept: a failed send deletes one that is not, as the next test
  // shows.
  EXPECT_EQ(job->waitFor(), 0);
  EXPECT_TRUE(boxes.texts.empty());
  delete job;
}

// One rule for every job whose request could not go: it has ended as a
// refusal ends it, so only a kept job is still there for its keeper.
TEST_F(WaitTest, AFailedSendEndsTheJobUnlessItIsKept) {
  struct Case {
    const char* name;
    std::function<CJob*()> make;
    int leftAlive;
  } cases[] = {
      {"plain job", [&] { return new RecordingJob(&conn, log, 0, 5); }, 0},
      {"wait job", [&] { return new TestWaitJob(&conn, log); }, 0},
      {"kept wait job", [&] {
         auto* j = new TestWaitJob(&conn, log);
         j->setKeep();
         return j;
       }, 1},
  };
  std::vector<BYTE> fill(0x8000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CJob* job = c.make();
    job->requestFlat().putBytes(fill.data(), DWORD(fill.size()));
    EXPECT_FALSE(job->send());
    EXPECT_EQ(log.alive, c.leftAlive);
    EXPECT_EQ(conn.jobCount(), 0);
    // For the other rows the pointer is dangling after the failed send, so it may be used only
    // here.
    if (c.leftAlive) {
      EXPECT_EQ(job->waitFor(), 0);
      delete job;
    }
    EXPECT_EQ(log.alive, 0);
  }
}

// The limit is 5000 ms, counted from the later of the wait's start and the last flat. In the third
// row 4000 + 2000 = 6000 ms pass since the start but only 2000 since the flat, so no question
// comes.
TEST_F(WaitTest, ASilentServerBringsTheQuestion) {
  struct Case {
    const char* name;
    BOOL quiet;
    std::vector<int> answers;
    // Shifts of the tick count in ms; 0 stands for a flat from the server.
    std::vector<DWORD> steps;
    int result;
    size_t questions;
    bool closed;
  } cases[] = {
      {"no reply for 6 s, Yes", FALSE, {IDYES}, {6000}, 0, 1, true},
      {"no reply for 6 s, No, then the reply", FALSE, {IDNO}, {6000}, 1, 1, false},
      {"a flat 2 s ago postpones it", FALSE, {}, {4000, 0, 2000}, 1, 0, false},
      {"quiet: closed without asking", TRUE, {}, {6000}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller per row, since the back-off after a No is kept there and would silence
    // the next row's question.
    TestController ctl;
    ctl.quiet = c.quiet;
    conn.setSessionController(&ctl);
    boxes.texts.clear();
    boxes.answers.assign(c.answers.begin(), c.answers.end());
    auto* job = new TestWaitJob(&conn, log);
    job->setKeep();
    for (DWORD step : c.steps)
      post([&, step] { step ? platformShiftTickCount(step) : noteServerFlat(); });
    // Queued behind the shifts: the Yes and quiet rows get 0 only if the wait checks the time
    // between two messages, before it takes this reply.
    post([&, job] { reply(job, 0); });

    EXPECT_EQ(job->waitFor(), c.result);
    EXPECT_EQ(boxes.texts.size(), c.questions);
    if (!boxes.texts.empty()) {
      EXPECT_EQ(boxes.texts[0], kQuestion);
    }
    EXPECT_EQ(!ctl.closes.empty(), c.closed);
    if (c.closed) {
      EXPECT_EQ(ctl.closes[0], std::make_pair(UINT(0), 1));
    }
    delete job;
    MSG msg;
    // Rows that close leave the reply in the queue. It names the job just deleted, so it is thrown
    // away here and not left for the next row's wait to run.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message == WM_APP) delete reinterpret_cast<Action*>(msg.lParam);
  }
  // The last row's ctl went out of scope with the loop body, so conn is pointed back at the
  // fixture's controller.
  conn.setSessionController(&controller);
}

TEST_F(WaitTest, BeforeLogonAWaitRunsOutWithoutAsking) {
  // Without a controller there is nobody to ask or to close the session, so the elapsed limit
  // simply fails the wait.
  conn.setSessionController(nullptr);
  auto* job = new TestWaitJob(&conn, log);
  job->setKeep();
  post([] { platformShiftTickCount(6000); });
  EXPECT_EQ(job->waitFor(), 0);
  EXPECT_TRUE(boxes.texts.empty());
  delete job;
}

// The watch alone: the back-off, the tip and tick arithmetic.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    setMessageBoxHandler(Boxes::answer, &boxes);
    CResponseWatch::setTipShower(keepTip);
    tips.clear();
  }
  void TearDown() override {
    setMessageBoxHandler(nullptr, nullptr);
    CResponseWatch::setTipShower(nullptr);
  }
  Boxes boxes;
};

// Shifts add up while start stays fixed. Questions come at about 6000, 56000, 156000, 356000 and
// 556000 ms, that is after gaps of 50000, 100000, 200000 and again 200000.
TEST_F(WatchTest, NoHoldsTheQuestionBackForAGrowingIntervalAndTheThirdOffersTheTip) {
  TestController ctl;
  const DWORD start = GetTickCount();
  struct Step {
    DWORD shift;
    bool asks;
  } steps[] = {
      {6000, true},     // first question
      {49000, false},   // within 50000 ms of it
      {1000, true},     // 50000 ms: asked again, interval now 100000
      {99000, false},
      {1000, true},     // third question: the tip; interval 200000
      {199000, false},
      {1000, true},     // fourth: no tip
      {199000, false},
      {1000, true},     // 200000 for good
  };
  // Nine answers for five questions, so the script cannot run out and return -1.
  boxes.answers.assign(std::size(steps), IDNO);
  size_t asked = 0;
  for (const Step& s : steps) {
    platformShiftTickCount(s.shift);
    EXPECT_FALSE(ctl.timedOut(start, 5000));
    if (s.asks) ++asked;
    EXPECT_EQ(boxes.texts.size(), asked) << "after " << s.shift;
  }
  // One entry over all five questions: the tip comes with the third and is not repeated.
  EXPECT_EQ(tips, std::vector<UINT>{61297});
  addProtocolStrings();
  CString tip;
  ASSERT_TRUE(tip.LoadString(61297));
  EXPECT_NE(tip.Find("\"Timeout\""), -1) << "the tip says which setting to raise";
}

TEST_F(WatchTest, TheBackOffBelongsToOneSession) {
  TestController a, b;
  const DWORD start = GetTickCount();
  boxes.answers = {IDNO, IDYES};
  platformShiftTickCount(6000);
  EXPECT_FALSE(a.timedOut(start, 5000));
  EXPECT_TRUE(b.timedOut(start, 5000)) << "b's server never had its question";
  EXPECT_EQ(boxes.texts.size(), 2u);
  // Still within a's 50000 ms after its No, so a is not asked again, whatever b was told.
  EXPECT_FALSE(a.timedOut(start, 5000));
  EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(WatchTest, WaitsAcrossTheTickWrapEndNeitherAtOnceNorNever) {
  TestController ctl;
  boxes.answers = {IDYES};
  // Puts the tick count 1000 ms before its largest value, at about 0xFFFFFC17.
  platformShiftTickCount(DWORD(0xFFFFFFFFu - GetTickCount() - 1000));
  const DWORD start = GetTickCount();
  EXPECT_GT(ctl.msUntilTimeoutCheck(start, 5000), 4000u);
  platformShiftTickCount(3000);  // the tick has wrapped
  ASSERT_LT(GetTickCount(), start);
  EXPECT_FALSE(ctl.timedOut(start, 5000));
  // The tick is now about 1999, and 1999 - 0xFFFFFC17 in 32-bit unsigned arithmetic is 3000,
  // leaving 2000 of the 5000 ms. The lower bound allows for real time passing during the test.
  EXPECT_LE(ctl.msUntilTimeoutCheck(start, 5000), 2001u);
  EXPECT_GT(ctl.msUntilTimeoutCheck(start, 5000), 1500u);
  // A flat just after the wrap counts as later than the start.
  ctl.noteActivity(GetTickCount());
  // Now 7000 ms since the start but 4000 since the flat. A plain comparison would rank the start,
  // 0xFFFFFC17, above the flat's 1999 and time out here; the next 1001 ms make it 5001 since the
  // flat.
  platformShiftTickCount(4000);
  EXPECT_FALSE(ctl.timedOut(start, 5000));
  platformShiftTickCount(1001);
  EXPECT_TRUE(ctl.timedOut(start, 5000));
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(WatchTest, AClosingSessionIsNotAskedAndClosesAfterAnAnswer) {
  TestController ctl;
  const DWORD start = GetTickCount();
  platformShiftTickCount(6000);
  // Set after the limit has passed, so closing is the one thing that holds the question back.
  ctl.closing = TRUE;
  EXPECT_FALSE(ctl.timedOut(start, 5000));
  EXPECT_TRUE(boxes.texts.empty());
}

}  // namespace
