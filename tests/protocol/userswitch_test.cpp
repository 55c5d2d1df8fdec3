// The two lookups of a user switch over the loop-back server: their request
// bytes, and what they make of every reply, cut ones included.
#include "protocol/userswitch.h"

#include <gtest/gtest.h>

#include "protocol/clientsession.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Each test gets its own loop-back server and connection. run() drives one job through them from
// request to reply, and the tests then read the request bytes and the job's result.
class UserSwitch : public ::testing::Test {
 protected:
  void SetUp() override { server.connection = conn; }
  void TearDown() override { delete session; }
  // Sends the job's request, answers it with body and waits.
  template <class Job>
  void run(Job* job, const Bytes& body) {
    // body is captured by value because the handler stays in server.respond after run() has
    // returned.
    server.respond = [body](const Request& r) -> std::vector<Bytes> { return {reply(r.jobId, body)}; };
    // The tests read the job after the wait and delete it themselves, so it must outlive its own
    // completion.
    job->setKeep();
    // A failed ASSERT leaves only run(); the calling test carries on with its next line.
    ASSERT_TRUE(job->send());
    EXPECT_EQ(job->waitFor(), 1) << "the job succeeds whatever the error byte";
  }

  // Members are initialised in the order declared: conn takes its session from server, and session
  // takes conn, so this order must stay.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
};

TEST_F(UserSwitch, ByIdReadsItsReply) {
  struct {
    const char* what;
    Bytes reply;
    BYTE error;
    DWORD value;
  } cases[] = {
      {"found", Out().b(0).l(9).bytes(), 0, 9},
      {"not found", Bytes{103}, 103, 0},
      {"empty", Bytes{}, 255, 0},
      {"version cut", Bytes{0, 9, 0}, 255, 0},
  };
  for (auto& c : cases) {
    server.requests.clear();
    auto* job = new SwitchCurrentUserJob(conn, 0x01020304);
    run(job, c.reply);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].opcode, 8);
    // The id travels low byte first: 0x01020304 goes out as 4, 3, 2, 1.
    EXPECT_EQ(server.requests[0].body, (Bytes{4, 3, 2, 1})) << c.what;
    EXPECT_EQ(job->getResult(), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(job->getValue(), c.value) << c.what;
    }
    delete job;
  }
  EXPECT_EQ(conn->jobCount(), 0);
}

// The flag goes out with the address and decides whether a second value is read after the id. A
// reply that ends inside that value gives 255 even though the id before it was whole, and so does
// an id of 0 behind an error byte of 0.
TEST_F(UserSwitch, ByAddressReadsItsReply) {
  struct {
    const char* what;
    int flag;
    Bytes reply;
    BYTE error;
    DWORD id, second;
  } cases[] = {
      {"found, with the second value", 1, Out().b(0).l(1001).l(9).bytes(), 0, 1001, 9},
      {"found, without", 0, Out().b(0).l(1001).bytes(), 0, 1001, 0},
      {"second value cut", 1, Out().b(0).l(1001).b(9).bytes(), 255, 0, 0},
      {"id 0", 0, Out().b(0).l(0).bytes(), 255, 0, 0},
      {"ambiguous", 1, Bytes{118}, 118, 0, 0},
      {"empty", 1, Bytes{}, 255, 0, 0},
  };
  for (auto& c : cases) {
    server.requests.clear();
    auto* job = new FindByEmailJob(conn, "bob@example.org", c.flag);
    run(job, c.reply);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].opcode, 16);
    EXPECT_EQ(server.requests[0].body, Out().s("bob@example.org").n(c.flag).bytes()) << c.what;
    EXPECT_EQ(job->getResult(), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(job->getUserId(), c.id) << c.what;
      EXPECT_EQ(job->getSecondValue(), c.second) << c.what;
    }
    delete job;
  }
  EXPECT_EQ(conn->jobCount(), 0);
}

}  // namespace
