// Read marking over the loop-back server: the marks' exact bytes, the
// subtree-read replies, the read-list version check both ways with its
// waits, and the read list saved at the end of a session.
#include "protocol/readmarking.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "items/filecache.h"
#include "items/sectionitem.h"
#include "protocol/clientsession.h"
#include "protocol/results.h"
#include "protocol/transfers.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"

using namespace tmtest;

namespace {

// Doubles as the connection's serverId and the file key in writeListFile. The two must agree, or
// syncServerList would not find the file the test wrote.
constexpr DWORD kServerId = 0x5A1;
constexpr DWORD kUserId = 2000;

// The flats of a read-list stream of the rows (after the job id).
std::vector<Bytes> streamOf(CRecordRows& rows, DWORD version) {
  // The first flat carries 121, 1 and the version before its block, later ones a single 0. A flat
  // holding just 14 closes the stream, so even the smallest list takes two flats.
  std::vector<Bytes> out;
  int position = 0;
  BOOL last = FALSE;
  while (!last) {
    Out o;
    if (out.empty())
      o.b(121).b(1).l(version);
    else
      o.b(0);
    // saveSome moves position on, so the next pass resumes where this flat stopped; its result
    // says whether the rows are used up.
    last = rows.saveSome(o.flat, position, kBlockFlatBytes);
    out.push_back(o.bytes());
  }
  out.push_back({14});
  return out;
}

// Each test scripts server.respond or writes a list file, then calls the connection and looks at
// server.requests and the list. Replies are built inside respond because the job id they must
// carry is known only once the request arrives. The fixture deletes just the session; the
// connection goes with it.
class ReadMarking : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    // The silent-server test relies on this value: its 6000 lies past it, its 1200 does not. The
    // variable is global, so TearDown puts 38000 back for the tests that follow.
    requestTimeoutMs = 5000;
    conn->serverId = kServerId;
    conn->userId = kUserId;
    session->setChangeObserver([this](CItem* item, UINT bits) { changes.emplace_back(item, bits); });
    folder = makeTempDir("tesmarin-readlist");
  }
  void TearDown() override {
    requestTimeoutMs = 38000;
    setMessageBoxHandler(nullptr, nullptr);
    // Deleting the session can still save the read list into folder, so the folder is removed
    // after it. One test deletes the session itself and leaves null here, which delete accepts.
    delete session;
    removeTree(folder);
  }
  CSectionItem* loadedItem(DWORD id, BYTE state = 0) {
    auto* s = new CSectionItem;
    s->setId(id);
    s->setState(state);
    // The first item made in a test becomes the session's root and later ones just join the store,
    // so the order of the calls matters to the test.
    if (!rootLinked) {
      session->linkRootItem(s);
      rootLinked = true;
    } else {
      session->itemStore()->add(s);
    }
    return s;
  }
  // A read-list file holding the user's record of that version, with id 300 read.
  void writeListFile(DWORD version) {
    // A failed ASSERT in here leaves this helper but not the test that called it; the test would
    // run on with no file in place.
    CReadList file;
    file.setDirectory(folder.c_str());
    file.setFileKey(kServerId);
    file.setVersion(version);
    // A cell of 0 means read and 1 unread, the value of cells that were not set. Id 300 is below 1
    // << 19, so it lies in row 0 at bit 300.
    file.setCell(0, 300, 0);
    ASSERT_TRUE(file.save(kUserId));
    conn->readList().setDirectory(folder.c_str());
  }
  // Answers request 62 with the flats given (after the job id).
  void answer62(std::vector<Bytes> flats) {
    // The flats are captured by value because the lambda runs after this call has returned.
    // Requests other than 62 get no reply.
    server.respond = [flats](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != 62) return {};
      std::vector<Bytes> out;
      for (const Bytes& f : flats) out.push_back(Out().n(r.jobId).raw(f).bytes());
      return out;
    };
  }
  std::vector<int> opcodes() const {
    std::vector<int> out;
    for (const Request& r : server.requests) out.push_back(r.opcode);
    return out;
  }

  // The order of these members counts: conn is built from server.session() and session from conn,
  // and members are initialized as declared.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  std::vector<std::pair<CItem*, UINT>> changes;
  std::string folder;
  bool rootLinked = false;
};

TEST_F(ReadMarking, MarksGoOutByteForByte) {
  CItem* plain = loadedItem(0x01020304);
  CItem* fresh = loadedItem(0x0A0B0C0D, kStateNew);
  CItem* below = loadedItem(0x11, kStateNewBelow);
  server.isAnswer = [](const Bytes&) { return false; };
  EXPECT_TRUE(conn->sendReadMark(plain));
  EXPECT_TRUE(conn->sendReadMark(fresh));
  EXPECT_TRUE(conn->sendReadMark(below));
  EXPECT_TRUE(conn->sendParentReadMark(plain));
  const WORD job = conn->requestSubtreeRead(fresh);
  ASSERT_NE(job, 0);
  conn->queueSeenId(plain);
  conn->queueSeenId(below);
  conn->saveReadList();  // sends the seen ids
  ASSERT_EQ(server.requests.size(), 6u);
  // Opcode, then the id with its low byte first, then 1 for an item that is new or has something
  // new below it and 0 otherwise. These marks carry no job id, as no reply is awaited.
  EXPECT_EQ(server.requests[0].whole, (Bytes{61, 4, 3, 2, 1, 0}));
  EXPECT_EQ(server.requests[1].whole, (Bytes{61, 0x0D, 0x0C, 0x0B, 0x0A, 1}));
  EXPECT_EQ(server.requests[2].whole, (Bytes{61, 0x11, 0, 0, 0, 1}));
  EXPECT_EQ(server.requests[3].whole, (Bytes{63, 4, 3, 2, 1}));
  // Request 59 does get replies, so its job id stands between the opcode and the item's id.
  Bytes subtree = Out().n(59).n(SHORT(job)).l(0x0A0B0C0D).b(1).bytes();
  EXPECT_EQ(server.requests[4].whole, subtree);
  // The two queued ids share one flat: 60, the count 2 in two bytes, then four bytes per id. It
  // comes last because queueing sends nothing by itself.
  EXPECT_EQ(server.requests[5].whole, (Bytes{60, 2, 0, 4, 3, 2, 1, 0x11, 0, 0, 0}));
  EXPECT_FALSE(conn->isUnreadId(0x01020304)) << "a seen id is read at once";
  // Sending a mark or asking for a subtree read does not touch our own list. This id would become
  // read there once a reply to request 59 named it.
  EXPECT_TRUE(conn->isUnreadId(0x0A0B0C0D));
}

TEST_F(ReadMarking, AnIdAddressesItsRowAndBit) {
  struct {
    DWORD id, row, bit;
  } cases[] = {{(1u << 19) | 1, 1, 1}, {0x7FFFF, 0, 0x7FFFF}, {0xFFFFFFFF, 0x1FFF, 0x7FFFF}};
  // The low 19 bits of an id pick the bit and the upper 13 the row: 524289 is 1 * 524288 + 1, so
  // row 1, bit 1. The neighbour found with bit ^ 1 must stay unread, which shows that a single
  // cell changed.
  for (auto& c : cases) {
    conn->markIdRead(c.id);
    EXPECT_EQ(conn->readList().getCell(c.row, c.bit), 0) << std::hex << c.id;
    EXPECT_EQ(conn->readList().getCell(c.row, c.bit ^ 1), 1);
  }
}

TEST_F(ReadMarking, SubtreeReadClearsTheIdsItIsSent) {
  CItem* a = loadedItem(500, kStateUnread);
  CItem* b = loadedItem(501, kStateUnread);
  conn->markIdRead(502);  // read already: its item is left alone
  CItem* c = loadedItem(502, kStateUnread);
  std::vector<Bytes> replies;
  // replies is captured by reference, so assigning it anew below changes the answer without
  // setting respond again.
  server.respond = [&](const Request& r) {
    std::vector<Bytes> out;
    for (const Bytes& body : replies) out.push_back(Out().n(r.jobId).raw(body).bytes());
    return out;
  };
  // Two flats, the second the last; then a list cut short.
  replies = {Out().w(0x0001).l(500).bytes(), Out().w(0x8002).l(501).l(502).bytes()};
  // The leading word of a reply has the count in its low bits and bit 15 set on the last flat:
  // 0x0001 is one id with more to come, 0x8002 two ids and the end.
  conn->requestSubtreeRead(a);
  server.drain();
  EXPECT_FALSE(conn->isUnreadId(500));
  EXPECT_FALSE(conn->isUnreadId(501));
  EXPECT_FALSE(a->isUnread());
  EXPECT_FALSE(b->isUnread());
  EXPECT_TRUE(c->isUnread()) << "an id already read in the list is not touched";
  // One change each for 500 and 501. Id 502 was read in the list beforehand, so its item is
  // neither altered nor reported.
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(conn->jobCount(), 0);

  replies = {Out().w(0x0001).l(600).bytes()};
  conn->requestSubtreeRead(a);
  server.drain();
  EXPECT_EQ(conn->jobCount(), 1) << "without bit 15 more flats follow";
  // The unfinished job has to go, or it would still be counted when the last case expects none.
  conn->abortAllJobs();

  // 0x8003 promises three ids but two follow. Those two are marked all the same.
  replies = {Out().w(0x8003).l(700).l(701).bytes()};
  conn->requestSubtreeRead(a);
  server.drain();
  EXPECT_FALSE(conn->isUnreadId(700));
  EXPECT_FALSE(conn->isUnreadId(701));
  EXPECT_EQ(conn->jobCount(), 0) << "a list cut short ends the job";
}

TEST_F(ReadMarking, ANewerListOfOursGoesToTheServer) {
  writeListFile(7);
  // Starts as TRUE so that the FALSE checked below must have been written by the call.
  BOOL closed = TRUE;
  EXPECT_EQ(conn->syncServerList(5, &closed), 0);
  EXPECT_FALSE(closed);
  // Request 66 itself, at least one flat of rows and the closing flat make three.
  ASSERT_GE(server.requests.size(), 3u);
  EXPECT_EQ(server.requests[0].opcode, 66);
  EXPECT_EQ(server.requests[0].body, Bytes{});
  const SHORT job = server.requests[0].jobId;
  CRecordRows sent;
  // The flats we sent are decoded into rows of their own, so the checks below rest on the bytes
  // sent and not on the connection's list.
  CRecordBlockReader reader(sent);
  for (size_t i = 1; i < server.requests.size(); ++i) {
    EXPECT_EQ(server.requests[i].jobId, job);
    CFlat f(DWORD(server.requests[i].body.size()), server.requests[i].body.data());
    reader.take(f);
  }
  EXPECT_TRUE(reader.succeeded());
  EXPECT_EQ(reader.version(), 7u);
  EXPECT_EQ(sent.getCell(0, 300), 0);
  // The stream carried version 7; our list is counted up by one apart from that, to 8.
  EXPECT_EQ(conn->readList().version(), 8u);
  EXPECT_TRUE(conn->readList().isValid());
}

TEST_F(ReadMarking, EqualVersionsExchangeNothing) {
  writeListFile(5);
  BOOL closed = TRUE;
  EXPECT_EQ(conn->syncServerList(5, &closed), 0);
  EXPECT_TRUE(server.requests.empty());
  // The version is counted up even when nothing is exchanged, from 5 to 6, and the list from the
  // file is in use.
  EXPECT_EQ(conn->readList().version(), 6u);
  EXPECT_FALSE(conn->isUnreadId(300));
}

TEST_F(ReadMarking, AnOlderOrMissingListIsFetchedFromTheServer) {
  CRecordRows rows;
  rows.setCell(0, 400, 0);
  rows.setCell(3, 9, 0);
  // The second pass reuses the connection, whose list stands at version 5 after the first. That 62
  // goes out again shows that the file's version 2 is what gets compared with the server's 4; 5
  // would have made ours the newer one.
  for (DWORD mine : {0u, 2u}) {  // no file, then an older one
    SCOPED_TRACE(mine);
    if (mine) writeListFile(mine);
    server.requests.clear();
    answer62(streamOf(rows, 4));
    BOOL closed = TRUE;
    EXPECT_EQ(conn->syncServerList(4, &closed), 0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(opcodes(), std::vector<int>{62});
    EXPECT_TRUE(conn->readList().isValid());
    // The server's version 4 counted up by one.
    EXPECT_EQ(conn->readList().version(), 5u);
    EXPECT_EQ(conn->readList().getCell(0, 400), 0);
    EXPECT_EQ(conn->readList().getCell(3, 9), 0);
    EXPECT_EQ(conn->readList().getCell(0, 300), 1) << "the server's list replaces ours";
    EXPECT_EQ(conn->jobCount(), 0);
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ReadMarking, ALateReplyToAFinishedJobLeavesTheFetchToGoOn) {
  // The logon's job was finished by the server; one more reply comes under
  // its id just before the list comes under the fetch's own.
  constexpr WORD kLogonJob = 0xFFF0;
  // Has to be noted before the fetch starts, so that the connection can tell a late reply to a
  // finished job from one to an unknown job.
  conn->noteFinishedByServer(kLogonJob);
  CRecordRows rows;
  rows.setCell(0, 400, 0);
  const std::vector<Bytes> stream = streamOf(rows, 4);
  server.respond = [stream](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 62) return {};
    // The stray reply holds 14, the byte that closes a stream. Were it taken for the fetch's own,
    // the fetch would end before a single row had come.
    std::vector<Bytes> out{Out().n(kLogonJob).b(14).bytes()};
    for (const Bytes& f : stream) out.push_back(Out().n(r.jobId).raw(f).bytes());
    return out;
  };
  BOOL closed = TRUE;
  EXPECT_EQ(conn->syncServerList(4, &closed), 0);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(conn->readList().isValid());
  EXPECT_EQ(conn->readList().getCell(0, 400), 0);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(spy.shown.empty());
  EXPECT_EQ(conn->error(), CConnection::kNoError);
}

TEST_F(ReadMarking, ABrokenFetchLeavesTheListAndItsVersionAsTheyWere) {
  CRecordRows rows;
  rows.setCell(0, 400, 0);
  std::vector<Bytes> broken = streamOf(rows, 9);
  // The bad flat goes in just before the closing one, so the rows have arrived in full when the
  // stream breaks. This catches a fetch that writes rows into our list as they come.
  broken.insert(broken.end() - 1, Bytes{0, 'X'});
  writeListFile(2);
  answer62(broken);
  BOOL closed = TRUE;
  const BYTE status = conn->syncServerList(9, &closed);
  EXPECT_EQ(status, kBlockBroken);
  EXPECT_FALSE(closed);
  // A completed fetch would have left 10 here, the server's 9 plus one.
  EXPECT_EQ(conn->readList().version(), 2u) << "not counted up, not the server's";
  EXPECT_EQ(conn->readList().getCell(0, 300), 0) << "our list is kept";
  EXPECT_EQ(conn->readList().getCell(0, 400), 1) << "nothing of the broken stream was taken";
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Server returned error code 255."});
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ReadMarking, ASilentServerEndsTheFetchWithItsMessage) {
  // Time passes inside the wait: first past the wait window's second, then
  // past the wait time.
  server.respond = [this](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 62) {
      PostMessageA(spy.hwnd, WM_APP + 1, 1200, 0);
      PostMessageA(spy.hwnd, WM_APP + 1, 6000, 0);
    }
    return {};
  };
  BOOL closed = TRUE;
  EXPECT_EQ(conn->syncServerList(3, &closed), kStatusTimedOut);
  EXPECT_FALSE(closed);
  // Lets the server take in the cancel request, which is expected as the second request below.
  server.drain();
  ASSERT_EQ(spy.shown.size(), 1u);
  EXPECT_EQ(spy.shown[0].first, 1050u);
  EXPECT_EQ(conn->jobCount(), 0) << "the fetch is given up";
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].whole, Out().n(18).n(server.requests[0].jobId).b(0).bytes()) << "and cancelled";
  EXPECT_FALSE(conn->readList().isValid());
  // The wait was left in an orderly way: none is still counted on the session.
  EXPECT_EQ(session->waitDepth(), 0);
}

TEST_F(ReadMarking, ASessionClosingDuringTheFetchEndsIt) {
  server.respond = [this](const Request& r) -> std::vector<Bytes> {
    // The close happens while syncServerList is waiting for its reply, since respond runs inside
    // that wait.
    if (r.opcode == 62) session->close(0, 1);
    return {};
  };
  // Starts as FALSE here, the reverse of the other tests, because TRUE is the result to be proved.
  BOOL closed = FALSE;
  EXPECT_EQ(conn->syncServerList(3, &closed), 1);
  EXPECT_TRUE(closed);
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_FALSE(conn->readList().isValid());
}

TEST_F(ReadMarking, TheListIsSavedAtTheEndUnlessASubtreeReadIsRunning) {
  writeListFile(5);
  // The versions are equal, so memory moves on to 6 while the file stays at 5. This difference
  // lets the checks below tell a save from none. The second argument may be null.
  conn->syncServerList(5, nullptr);
  conn->markIdRead(301);
  conn->requestSubtreeRead(loadedItem(1));  // never answered
  conn->saveReadList();
  CReadList check;
  check.setDirectory(folder.c_str());
  check.setFileKey(kServerId);
  ASSERT_TRUE(check.load(kUserId));
  EXPECT_EQ(check.version(), 5u) << "not saved while request 59 runs";
  // With request 59 still running the save at the session's end would be held back as well.
  conn->abortAllJobs();

  delete session;  // the session's end saves the list
  // TearDown deletes session again, so it must be null; conn was deleted along with it.
  session = nullptr;
  conn = nullptr;
  ASSERT_TRUE(check.load(kUserId));
  EXPECT_EQ(check.version(), 6u);
  EXPECT_EQ(check.getCell(0, 301), 0);
}

// A connection made while the file cache exists keeps its read lists in
// the cache's folder, and saves nothing once the cache is gone.
TEST(ReadListFolder, TheListLivesInTheFileCachesFolder) {
  TempHome home;
  ASSERT_TRUE(createFileCache());
  const std::string cacheDir(fileCache->cacheDirectory());
  LoopServer server;
  // No session is made here, so the test deletes the connection itself.
  auto* conn = new CClientConnection(server.session(), "server");
  server.connection = conn;
  EXPECT_EQ(std::string(conn->readList().directory()), cacheDir);
  conn->serverId = 0x1A2B;
  conn->userId = kUserId;
  // Key, version and validity are set by hand because no syncServerList runs here to do it.
  conn->readList().setFileKey(0x1A2B);
  conn->readList().setVersion(9);
  conn->readList().setValid(TRUE);
  conn->saveReadList();
  // The file is named after the key in lower-case hex. The folder's name already ends in its
  // separator, so the two are simply joined.
  const std::string file = cacheDir + "1a2b.zq";
  EXPECT_EQ(access(file.c_str(), F_OK), 0);

  // The saved file is removed first; otherwise the last check would find it and could not tell
  // whether the second call saved.
  unlink(file.c_str());
  deleteFileCache();
  conn->saveReadList();
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "saved without a file cache";
  delete conn;
}

}  // namespace
