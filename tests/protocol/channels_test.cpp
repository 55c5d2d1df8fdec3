// Requests whose replies belong to other subsystems' windows and layers:
// the search (7) hands its replies to the session's Search window, and the
// routed-socket channel (22) to the socket layer's job.
#include <gtest/gtest.h>

#include "protocol/clientsession.h"
#include "protocol/routedsocket.h"
#include "protocol/search.h"
#include "tests/protocol/loopserver.h"
#include "tests/protocol/protocol_doubles.h"

using namespace tmtest;

namespace {

// A Search window that keeps what it is given and takes `room` replies.
struct SearchWindow : CSearchTarget {
  int room = 100;
  int starts = 0, ends = 0;
  CSearchJob* job = nullptr;
  std::vector<Bytes> results;
  void searchStarting(CSearchJob* j) override {
    ++starts;
    job = j;
  }
  BOOL takeSearchResults(CFlat& flat) override {
    results.emplace_back(flat.getBuffer() + flat.getReadPos(), flat.getBuffer() + flat.getSize());
    return --room > 0;
  }
  void searchEnded(CSearchJob* j) override {
    ++ends;
    if (j == job) job = nullptr;
  }
};
SearchWindow* window = nullptr;
CSearchTarget* openWindow(CClientSession*) { return window; }

JobLog socketLog;
CJob* makeSocketJob(CClientConnection* c, WORD id) { return new RecordingJob(c, socketLog, id, 0); }

class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    server.respond = [](const Request&) { return std::vector<Bytes>{}; };
    window = &searchWindow;
    setSearchWindowOpener(openWindow);
    setRoutedSocketJobMaker(makeSocketJob);
    socketLog = JobLog();
  }
  void TearDown() override {
    setSearchWindowOpener(nullptr);
    setRoutedSocketJobMaker(nullptr);
    window = nullptr;
    delete session;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  SearchWindow searchWindow;
};

TEST_F(Channels, SearchRepliesGoToTheSearchWindow) {
  CFlat criteria;
  criteria.putString(CString("lunch")).putByte(3);
  const WORD id = conn->search(criteria);
  ASSERT_NE(id, 0);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].opcode, 7);
  EXPECT_EQ(server.requests[0].body, Out().s("lunch").b(3).bytes()) << "the criteria unchanged";
  EXPECT_EQ(searchWindow.starts, 1);
  ASSERT_NE(searchWindow.job, nullptr);
  EXPECT_EQ(searchWindow.job->jobId(), id);

  // Replies until the window takes no more: the search then ends.
  searchWindow.room = 2;
  server.deliver(reply(SHORT(id), {1, 2}));
  server.deliver(reply(SHORT(id), {}));
  server.deliver(reply(SHORT(id), {9}));
  server.drain();
  EXPECT_EQ(searchWindow.results, (std::vector<Bytes>{{1, 2}, {}}));
  EXPECT_EQ(searchWindow.ends, 1);
  EXPECT_EQ(searchWindow.job, nullptr);
  EXPECT_EQ(conn->jobCount(), 0);

  // The window can stop a running search.
  searchWindow.room = 100;
  ASSERT_NE(conn->search(criteria), 0);
  ASSERT_NE(searchWindow.job, nullptr);
  EXPECT_TRUE(searchWindow.job->sendCancel());
  EXPECT_EQ(server.requests.back().whole, Out().n(18).n(server.requests[1].jobId).b(0).bytes());
  EXPECT_EQ(searchWindow.ends, 2);

  // Without a window nothing is asked; a window gone meanwhile ends the search.
  window = nullptr;
  EXPECT_EQ(conn->search(criteria), 0);
  EXPECT_EQ(server.requests.size(), 3u);
  window = &searchWindow;
  const WORD third = conn->search(criteria);
  window = nullptr;
  server.deliver(reply(SHORT(third), {5}));
  server.drain();
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_EQ(searchWindow.results.size(), 2u);
}

TEST_F(Channels, TheRoutedSocketChannelIsTheSocketLayersJob) {
  const WORD id = conn->openWinsockChannel();
  ASSERT_NE(id, 0);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].whole, Out().n(22).n(SHORT(id)).bytes()) << "no fields";
  EXPECT_EQ(socketLog.alive, 1);
  server.deliver(reply(SHORT(id), {7, 7}));
  server.drain();
  EXPECT_EQ(socketLog.replies, (std::vector<Bytes>{{7, 7}}));
  conn->abortAllJobs();
  EXPECT_EQ(socketLog.alive, 0);

  // Without the socket layer nothing is opened.
  setRoutedSocketJobMaker(nullptr);
  EXPECT_EQ(conn->openWinsockChannel(), 0);
  EXPECT_EQ(server.requests.size(), 1u);
}

}  // namespace
