// The logon exchange against the loop-back server: the challenge answer,
// the refusals, the session data and the initial tree.
#include "protocol/logon.h"

#include <gtest/gtest.h>

#include <functional>

#include "items/direntry.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/results.h"
#include "protocol/clientsession.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Reads two digits at a time, so "7f2a" gives 0x7F, 0x2A; an odd digit at the end is dropped, and
// a pair that does not start with a hex digit makes stoi throw.
Bytes hex(const char* text) {
  Bytes b;
  for (const char* p = text; p[0] && p[1]; p += 2) b.push_back(BYTE(std::stoi(std::string(p, 2), nullptr, 16)));
  return b;
}

const Bytes kNonce{1, 2, 3, 4, 5, 6, 7, 8};
// MD5(MD5("secret") || 01..08), worked out apart from the client.
const char kAnswer[] = "af12f20496a9580eaf1a31fc7e87e0d0";

// Stands in for the logon dialog and records what it is told, so tests can check both the status
// and that success or failure is reported once.
struct Listener : CLogonListener {
  std::vector<int> failed;
  int succeeded = 0, timerStops = 0;
  int onLogonFailed(BYTE status) override {
    failed.push_back(status);
    return 0;
  }
  void onLogonSucceeded() override {
    ++succeeded;
    // Calling an empty std::function throws, and most tests leave it unset. It runs inside the
    // notification, while the logon job is still ending.
    if (whenSucceeded) whenSucceeded();
  }
  // What the dialog's windows may do meanwhile (wait, see the line drop).
  std::function<void()> whenSucceeded;
  void stopConnectTimer() override { ++timerStops; }
};

Bytes collationTable() {
  BYTE wire[Collator::kWireSize];
  Collator().toWire(wire);
  return Bytes(wire, wire + sizeof wire);
}

// The body of a successful status reply: the leading 0 is the status, and the table goes behind
// its own length. With anonymousFlag false the last number is left out altogether, which the
// client must read as a default and not as an error.
Bytes sessionData(const Bytes& table, bool anonymousFlag = true, DWORD time = 0x30000000) {
  Out o;
  o.b(0).w(0x0102).l(0x00050007).l(time).l(0xABCD).l(3).l(2000).n(int(table.size())).raw(table);
  if (anonymousFlag) o.n(0);
  return o.bytes();
}

class Logon : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    user.name.last = "Doe";
    // Mixed case on purpose: the expected digests are those of "secret", so the client has to
    // lower the case before hashing.
    user.password = "SeCrEt";
  }
  void TearDown() override {
    setMessageBoxHandler(nullptr, nullptr);
    // Once a logon has succeeded, the session owns the connection, so deleting both would free it
    // twice. conn is null when a test has already deleted its own.
    if (CClientSession* s = conn ? conn->clientSession() : nullptr)
      delete s;  // and the connection with it
    else
      delete conn;
  }
  // The server's side: a challenge, then the given reply to the answer,
  // then the records.
  void script(Bytes statusReply, std::vector<std::pair<WORD, Bytes>> records = {}, Bytes nonce = kNonce) {
    // Captures by copy because the function runs during drain(), long after script() and its
    // arguments are gone.
    server.respond = [=, this](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == kLogonRequest) return {reply(r.jobId, nonce)};
      if (r.opcode == 62) {  // the read-list check: an empty list
        Out first;
        first.b(121).b(1).l(3);
        CRecordRows().save(first.flat);
        // Both parts answer the same job: the empty list first, then a reply holding the single
        // byte 14.
        return {reply(r.jobId, first.bytes()), reply(r.jobId, {14})};
      }
      // Opcode -1 marks the client's answer to the challenge; other requests not handled above get
      // no reply.
      if (r.opcode != -1) return {};
      answer = r.body;
      std::vector<Bytes> out{reply(r.jobId, statusReply)};
      // Sent under the same job id as the status, with the flags word in front of each record.
      for (auto& [flags, record] : records) out.push_back(reply(r.jobId, Out().w(flags).raw(record).bytes()));
      return out;
    };
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  MainFrameSpy spy;
  Boxes boxes;
  Listener listener;
  CUser user;
  Bytes answer;
};

TEST_F(Logon, TheAnswerProvesThePasswordWithoutSendingIt) {
  script(Out().b(104).bytes());
  CLogonJob* job = startLogon(conn, &listener, &user);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(user.password.IsEmpty()) << "the record's copy is wiped";
  server.drain();
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[0].body, Bytes{});
  Out want;
  // The answer in order: the string "7", four bytes, the sends-singly byte, the flattened user and
  // the 16-byte digest. The password is already wiped when the user is flattened here, so it
  // cannot be part of what is expected.
  want.s("7").raw({1, 0, 0, 0}).b(1);
  user.flatten(want.flat);
  want.raw(hex(kAnswer));
  EXPECT_EQ(answer, want.bytes());
  // The connection keeps K = MD5(P) as its session key.
  EXPECT_EQ(Bytes(conn->sessionKey(), conn->sessionKey() + 16), hex("9e49de6499a889eba3175ef471a4e339"));
  EXPECT_EQ(listener.failed, std::vector<int>{104});
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_EQ(conn->clientSession(), nullptr);
}

TEST_F(Logon, AShortChallengeIsAnsweredWithTheBytesThereWere) {
  // The challenge has 3 bytes where the others have 8; the digest must cover those three and read
  // nothing beyond them.
  script(Out().b(103).bytes(), {}, Bytes{1, 2, 3});
  startLogon(conn, &listener, &user);
  server.drain();
  // Guards the next line, where end() - 16 on a shorter vector would be undefined.
  ASSERT_GE(answer.size(), 16u);
  EXPECT_EQ(Bytes(answer.end() - 16, answer.end()), hex("7f2a6438ff46bf484f1ade987a65344c"));
  EXPECT_EQ(listener.failed, std::vector<int>{103});
}

TEST_F(Logon, ANetworkSessionSaysItBatches) {
  LoopServer batched(0);
  delete conn;
  conn = new CClientConnection(batched.session(), "server");
  batched.connection = conn;
  Bytes seen;
  batched.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == kLogonRequest) return {reply(r.jobId, kNonce)};
    seen = r.body;
    return {reply(r.jobId, {104})};
  };
  startLogon(conn, &listener, &user);
  batched.drain();
  ASSERT_GT(seen.size(), 7u);
  // Index 6 lies behind the two bytes of the string "7" and the four bytes after it; the same byte
  // is 1 in the answer of the first test.
  EXPECT_EQ(seen[6], 0) << "the sends-singly byte of a network session";
  // This connection runs on the local server's session, so it has to go before that server does;
  // the null keeps TearDown from deleting it again.
  delete conn;
  conn = nullptr;
}

TEST_F(Logon, TheServersOwnTextIsShownUnlessQuiet) {
  for (BOOL quiet : {FALSE, TRUE}) {
    spy.shown.clear();
    listener.failed.clear();
    conn->setQuiet(quiet);
    script(Out().b(113).s("Closed for repairs").bytes());
    // With no listener there is no dialog to report to, so the server's text goes to the main
    // frame. A refused logon leaves the connection usable, which lets both rounds share it.
    startLogon(conn, nullptr, &user);
    server.drain();
    EXPECT_EQ(conn->jobCount(), 0);
    if (quiet) {
      EXPECT_TRUE(spy.shown.empty());
    } else {
      ASSERT_EQ(spy.shown.size(), 1u);
      EXPECT_EQ(spy.shown[0].second, "Closed for repairs");
    }
  }
}

TEST_F(Logon, ABadCollationTableFailsALogonThatHasADialog) {
  // One table is a byte too long, the other has the right length but a wrong first byte, so the
  // length and the content are checked separately.
  Bytes longTable = collationTable();
  longTable.push_back(0);
  Bytes badMark = collationTable();
  badMark[0] = 'X';
  for (const Bytes& table : {longTable, badMark}) {
    listener.failed.clear();
    script(sessionData(table));
    // startLogon wipes the password, so it is set again for each round.
    user.password = "secret";
    startLogon(conn, &listener, &user);
    server.drain();
    // The server's status was 0, success, and that is what the listener is given although the
    // logon fails; no session may be left behind.
    EXPECT_EQ(listener.failed, std::vector<int>{0});
    EXPECT_EQ(conn->clientSession(), nullptr);
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

TEST_F(Logon, ALineThatDropsBeforeTheStatusIsAFailure) {
  script(Bytes{});
  server.respond = [](const Request& r) -> std::vector<Bytes> { return {}; };
  startLogon(conn, &listener, &user);
  // The job is aborted before any status came, which the listener hears as a time-out.
  conn->setError(3);
  EXPECT_EQ(listener.failed, std::vector<int>{kStatusTimedOut});
}

TEST_F(Logon, AJobErrorIsTheServersAnswerNotATimeOut) {
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != kLogonRequest) return {};
    // A job error: 18, the id of the job and the cause 99. It carries no logon status, so the
    // listener gets 0 while the cause is shown by the main frame.
    return {Out().n(18).n(r.jobId).n(99).bytes()};
  };
  startLogon(conn, &listener, &user);
  server.drain();
  EXPECT_EQ(listener.failed, std::vector<int>{0}) << "ended, with no status of its own";
  // Drained once more so that a second message, if one were posted, would be counted below.
  server.drain();
  ASSERT_EQ(spy.shown.size(), 1u) << "the cause, and nothing else";
  EXPECT_EQ(spy.shown[0].first, WPARAM(serverResultStringId(99)));
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Logon, SuccessOpensTheSessionAndLinksTheInitialTree) {
  // Starts at 0 so that the 1 expected below can only come from the logon handling the absent
  // flag.
  anonymousPostingAllowed = 0;
  const WORD kMore = 0x0040 | 0x2000;  // more follow, siblings follow
  // The user record and Main carry 0x0040, so the job goes on; Other lacks it and ends the job.
  // Main's 0x2000 announces Other as its sibling, and its 0x1000 shows up as a released link to
  // children not loaded yet.
  script(sessionData(collationTable(), false),
         {{kRecordSummary | 0x0040, Out().b(12).l(2000).l(0).t(0x30000000).l(0).s("Doe").s("Jane").s("").bytes()},
          {kRecordSummary | 0x1000 | kMore,
           Out().b(4).l(100).l(0).t(0x30000000).l(1).w(0).s("Main").w(0).n(0).w(0).l(0).l(0).l(0).bytes()},
          {kRecordSummary, Out().b(4).l(110).l(0).t(0x30000000).l(1).w(0).s("Other").w(0).n(0).w(0).l(0).l(0).l(0)
                               .bytes()}});
  startLogon(conn, &listener, &user);
  server.drain();
  CClientSession* session = conn->clientSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(listener.succeeded, 1);
  EXPECT_EQ(listener.timerStops, 1);
  EXPECT_TRUE(listener.failed.empty());
  EXPECT_EQ(anonymousPostingAllowed, 1) << "an absent flag allows anonymous posts";
  EXPECT_EQ(conn->serverWord, 0x0102);
  // The low half of 0x00050007 in the session data.
  EXPECT_EQ(conn->bulletinWord, 0x0007);
  EXPECT_EQ(conn->serverId, 0xABCDu);
  ASSERT_NE(conn->currentUser(), nullptr);
  EXPECT_EQ(conn->currentUser()->getId(), 2000u);
  EXPECT_EQ(conn->userId, 2000u);
  CItem* first = session->rootLink();
  ASSERT_TRUE(isNode(first));
  EXPECT_EQ(first->getId(), 100u);
  EXPECT_EQ(linkValue(first->getFirstChild()), kLinkReleased) << "children exist, loaded on demand";
  ASSERT_TRUE(isNode(first->getNextSibling()));
  EXPECT_EQ(first->getNextSibling()->getId(), 110u);
  EXPECT_EQ(linkValue(first->getNextSibling()->getNextSibling()), kLinkNone);
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_TRUE(conn->readList().isValid()) << "the server's read list was fetched";
  // The scripted list has version 3, so 4 is expected after counting up.
  EXPECT_EQ(conn->readList().version(), 4u) << "the server's version, counted up";
}

TEST_F(Logon, TheLineDroppingWhileTheDialogHearsOfSuccessEndsTheJobOnce) {
  // The tree's record comes after the read-list check, so the job ends, and
  // tells the dialog, when that record arrives.
  script(sessionData(collationTable()));
  // A copy of the scripted function, because respond is replaced just below by a wrapper that
  // calls it.
  auto logonReplies = server.respond;
  SHORT logonJob = 0;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == kLogonRequest) logonJob = r.jobId;
    std::vector<Bytes> out = logonReplies(r);
    // The record goes out behind the replies to the read-list check but under the logon job's id,
    // not r.jobId, so that it reaches the job still waiting for the tree.
    if (r.opcode == 62)
      out.push_back(reply(logonJob, Out().w(kRecordSummary)
                                        .raw(Out().b(4).l(100).l(0).t(0x30000000).l(1).w(0).s("Main").w(0).n(0).w(0)
                                                 .l(0).l(0).l(0).bytes())
                                        .bytes()));
    return out;
  };
  // Drops the line from inside the success notification. The abort meets a job that is already
  // ending and must neither end it again nor report a second success.
  listener.whenSucceeded = [this] { conn->setError(-1); };
  startLogon(conn, &listener, &user);
  server.drain();
  EXPECT_EQ(listener.succeeded, 1);
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Logon, KeyAndPasswordChangeBlocks) {
  const BYTE nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE key[16];
  Bytes k = hex("9e49de6499a889eba3175ef471a4e339");  // K for "secret"
  std::copy(k.begin(), k.end(), key);
  Out o;
  putKeyChange(nonce, o.flat, key, "NEW");
  // The 64 digits are 32 bytes, two blocks of 16, fixed by the nonce, the old key and the new
  // password together.
  EXPECT_EQ(o.bytes(), hex("f44561a9e5dea6cf034f877254ab52eb61dbf3d819fffc77f6f4a748d7deeb3a"));
}

}  // namespace
