// Member lists (request 38) and items fetched by id in batches (request 2)
// over the loop-back server: where each entry goes, the requests' bytes and
// order, and replies that break off or promise more than follows.
#include "protocol/memberlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/groupitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Runs a client session against scripted replies and compares the results and the request log with
// what was expected. The responder sees a request inside the send itself, while its replies are
// queued and met in the wait that the calling method runs, so a test installs its responder before
// it calls the session. Fetched items gather in the fixture's two lists; the job count and the
// spies for messages show what else the call did. Where a test makes several calls, it clears the
// list or log that it compares again.
constexpr time_t kPosted = 0x30000000;

// Records after their kind byte.
Bytes userRecord(DWORD id, LPCSTR last) { return Out().b(12).l(id).l(0).t(kPosted).l(0).s(last).s("").s("").bytes(); }
// The member count stands before the name and the ids come after it: for {31, 32} the record
// carries the word 2, the name, then both ids. The closing text is the last field, so trimming a
// few bytes off the end cuts into that text and leaves the ids whole.
Bytes groupRecord(BYTE kind, DWORD id, LPCSTR name, std::vector<DWORD> members = {}) {
  Out o;
  o.b(kind).l(id).l(0).t(kPosted).l(0).w(WORD(members.size())).s(name);
  for (DWORD m : members) o.l(m);
  return o.s("about").bytes();
}
// A member entry: record flags, the record, the access mask.
Bytes entry(WORD flags, const Bytes& record, WORD mask) { return Out().w(flags).raw(record).w(mask).bytes(); }

// Keeps the order of the list, so comparing with a vector checks the sequence as well as the
// contents. The cast is unchecked and holds only while the list contains CItem pointers.
std::vector<DWORD> idsIn(const CSortedPtrArray& list) {
  std::vector<DWORD> out;
  for (int i = 0; i < list.getCount(); ++i) out.push_back(static_cast<CItem*>(list[i])->getId());
  return out;
}

class MemberLists : public ::testing::Test {
 protected:
  // The server member's constructor calls platformResetUi, so the spy window has to be opened
  // after the server exists.
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    requestTimeoutMs = 5000;
  }
  // The timeout and the message box handler live outside the fixture and would carry over into the
  // next test. The handler also holds a pointer to this fixture's boxes, so it must be taken out
  // before they are destroyed.
  void TearDown() override {
    requestTimeoutMs = 38000;
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }
  // Sends the whole list of bodies in reply to any request, putting that request's job id in front
  // so that the flats reach the job that asked. The bodies are captured by value, since the
  // responder outlives this call.
  void answer(std::vector<Bytes> bodies) {
    server.respond = [bodies](const Request& r) {
      std::vector<Bytes> out;
      for (const Bytes& b : bodies) out.push_back(reply(r.jobId, b));
      return out;
    };
  }

  // The order of these members matters: the connection's initializer takes the server's session,
  // and the client session's takes the connection.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  CSortedPtrArray with{TRUE}, without{TRUE};
  // Starts at a value that neither outcome uses, so a later 0 or 1 shows that the call wrote it.
  int own = -1;
};

TEST_F(MemberLists, EntriesGoByTheirMaskAndKind) {
  const Bytes body = Out()
                         .w(0x0007)
                         .w(4)
                         .raw(entry(1, userRecord(10, "Ames"), 0x0006))
                         .raw(entry(3, groupRecord(13, 11, "Staff"), 0x000F))
                         .raw(entry(3, groupRecord(4, 12, "Sect"), 0x0004))
                         .raw(entry(1, userRecord(13, "Bell"), 0x0000))
                         .bytes();
  // An entry goes to the first list when its mask holds all the wanted bits. For 0x0006 the mask
  // 0x000F passes but 0x0004 does not, as one bit is missing; for 0x0000 nothing is asked, so even
  // a zero mask passes. The user's own mask, 0x0007 at the head of the reply, is judged the same
  // way: it covers 0x0006 but lacks 0x0008, hence 1 and 0.
  struct {
    WORD wanted;
    int own;
    std::vector<DWORD> with, without;
  } cases[] = {
      {0x0006, 1, {10, 11}, {12, 13}},
      {0x0008, 0, {11}, {10, 12, 13}},
      {0x0000, 1, {10, 11, 12, 13}, {}},
  };
  for (auto& c : cases) {
    with.deleteAll();
    without.deleteAll();
    server.requests.clear();
    answer({body});
    EXPECT_EQ(session->requestMemberList(0x01020304, &with, &without, &own, c.wanted), 1);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].opcode, 38);
    EXPECT_EQ(server.requests[0].body, Out().l(0x01020304).bytes());
    EXPECT_EQ(own, c.own) << c.wanted;
    EXPECT_EQ(idsIn(with), c.with) << c.wanted;
    EXPECT_EQ(idsIn(without), c.without) << c.wanted;
  }
  // Kind 12 is a user, kinds 13 and 4 both groups.
  const CSortedPtrArray& all = with;
  // Relies on the last case above, which wanted no bits and so left the four entries together in
  // one list, in id order 10, 11, 12, 13. Moving that case would change what these indexes find.
  EXPECT_NE(dynamic_cast<CUser*>(static_cast<CItem*>(all[0])), nullptr);
  EXPECT_STREQ(static_cast<CGroupItem*>(all[1])->name, "Staff");
  EXPECT_NE(dynamic_cast<CGroupItem*>(static_cast<CItem*>(all[2])), nullptr);
  EXPECT_EQ(conn->jobCount(), 0);
}

// A reply that breaks off, or counts more entries than it holds, is
// incorrect data: the wait fails, the session closes and says so once,
// and the entries read whole are the caller's.
struct CutList {
  const char* what;
  Bytes body;
  // Both sample entries carry the wanted bit, so the entries read whole are expected in the first
  // list and the second stays empty.
  size_t kept;
};

class MemberListCuts : public MemberLists, public ::testing::WithParamInterface<CutList> {};

TEST_P(MemberListCuts, AreIncorrectDataKeepingOnlyWholeEntries) {
  const CutList& c = GetParam();
  answer({c.body});
  EXPECT_EQ(session->requestMemberList(5, &with, &without, &own, 0x0001), 0);
  // The reply's own mask, 0x0001, would satisfy the wanted bit, yet the answer must be 0 because
  // the reply as a whole failed.
  EXPECT_EQ(own, 0) << "a cut list says nothing of the user's own rights";
  EXPECT_EQ(size_t(with.getCount()), c.kept);
  EXPECT_EQ(without.getCount(), 0);
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_TRUE(session->isClosing());
  // Handles whatever the closing left in the queue before the messages are counted, so a second
  // one still waiting there would be noticed.
  server.drain();
  ASSERT_EQ(spy.shown.size(), 1u);
  EXPECT_EQ(spy.shown[0].first, CClientConnection::kBadDataMessage);
}

const Bytes kFirst = entry(1, userRecord(10, "Ames"), 0x0001);
const Bytes kSecond = entry(3, groupRecord(13, 11, "Staff"), 0x0001);
// Taking 8 bytes off the second entry removes its two-byte mask and the last six bytes of its
// record; taking 1 byte leaves half a mask. Either way the first entry is whole and is kept.
INSTANTIATE_TEST_SUITE_P(
    Replies, MemberListCuts,
    ::testing::Values(CutList{"no count", Out().w(0x0001).bytes(), 0},
                      CutList{"count promises more", Out().w(0x0001).w(3).raw(kFirst).raw(kSecond).bytes(), 2},
                      CutList{"entry cut in its record",
                              Out().w(0x0001).w(2).raw(kFirst).raw(Bytes(kSecond.begin(), kSecond.end() - 8)).bytes(), 1},
                      CutList{"entry without its mask",
                              Out().w(0x0001).w(2).raw(kFirst).raw(Bytes(kSecond.begin(), kSecond.end() - 1)).bytes(),
                              1}));

TEST_F(MemberLists, ItemBatchesEndAsTheirFlagsSay) {
  const Bytes g1 = groupRecord(13, 21, "One"), g2 = groupRecord(13, 22, "Two");
  // A record's flat with bit 5 (0x20) or bit 6 (0x40) set keeps the batch open; without them it is
  // the last. So 0x0023 then 0x0003 yields 21 and 22, and the third flat must add nothing. The
  // words 0x0100 and 0x0200 end the batch without a record and still count as success.
  struct {
    const char* what;
    std::vector<Bytes> flats;
    int result;
    std::vector<DWORD> ids;
  } cases[] = {
      {"the list ends at once", {Out().w(0x0100).bytes(), Out().w(0x0001).raw(g1).bytes()}, 1, {}},
      {"bit 5 asks for the next flat",
       {Out().w(0x0023).raw(g1).bytes(), Out().w(0x0003).raw(g2).bytes(), Out().w(0x0003).raw(g1).bytes()},
       1,
       {21, 22}},
      {"more, then the end",
       {Out().w(0x0043).raw(g1).bytes(), Out().w(0x0200).bytes()},
       1,
       {21}},
      {"a record cut short",
       {Out().w(0x0023).raw(g1).bytes(), Out().w(0x0003).raw(Bytes(g2.begin(), g2.end() - 3)).bytes()},
       0,
       {21}},
      {"no flags", {Bytes{0x01}}, 0, {}},
  };
  for (auto& c : cases) {
    with.deleteAll();
    answer(c.flats);
    CDWordArray ids;
    ids.Add(21);
    ids.Add(22);
    EXPECT_EQ(session->fetchItems(ids, &with, 3), c.result) << c.what;
    EXPECT_EQ(idsIn(with), c.ids) << c.what;
    EXPECT_EQ(conn->jobCount(), 0) << c.what;
  }
}

TEST_F(MemberLists, IdsBeyondOneRequestGoInSeveralInOrder) {
  // Gives two full requests and a rest of three. The responder below needs at least two ids in a
  // request.
  const int total = CClientSession::kIdsPerRequest * 2 + 3;
  CDWordArray ids;
  for (int i = 0; i < total; ++i) ids.Add(DWORD(1000 + i));
  // Each request is answered with the records of its first and last id.
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    CFlat f(DWORD(r.body.size()), r.body.data());
    f.getByte();
    const int n = f.getNumber();
    const DWORD first = f.getLong();
    // The first id has been read, so n - 2 ids of four bytes lie before the last: for the rest of
    // three that skips 4 bytes. With a single id the subtraction would go below zero.
    f.setReadPos(f.getReadPos() + DWORD(n - 2) * 4);
    const DWORD last = f.getLong();
    return {reply(r.jobId, Out().w(0x0021).raw(groupRecord(13, first, "a")).bytes()),
            reply(r.jobId, Out().w(0x0001).raw(groupRecord(13, last, "b")).bytes())};
  };
  EXPECT_EQ(session->fetchItems(ids, &with, 3), 1);
  ASSERT_EQ(server.requests.size(), 3u);
  int sent = 0;
  for (const Request& r : server.requests) {
    EXPECT_EQ(r.opcode, 2);
    CFlat f(DWORD(r.body.size()), r.body.data());
    EXPECT_EQ(f.getByte(), 3);
    const int n = f.getNumber();
    EXPECT_LE(n, CClientSession::kIdsPerRequest);
    // The running offset carries over from one request to the next, so an id lost, repeated or
    // swapped at a boundary shows up.
    for (int i = 0; i < n; ++i) EXPECT_EQ(f.getLong(), DWORD(1000 + sent + i));
    EXPECT_EQ(f.bytesLeft(), 0u);
    sent += n;
  }
  EXPECT_EQ(sent, total);
  const DWORD k = CClientSession::kIdsPerRequest;
  // Two ids come back per request, its first and its last. The final one is 1000 + 2k + 2 because
  // 2k + 3 ids were asked for, counting from 1000.
  EXPECT_EQ(idsIn(with), (std::vector<DWORD>{1000, 1000 + k - 1, 1000 + k, 1000 + 2 * k - 1, 1000 + 2 * k,
                                             1000 + 2 * k + 2}));

  // A batch that fails sends no more.
  server.requests.clear();
  answer({Bytes{0x01}});
  EXPECT_EQ(session->fetchItems(ids, &with, 3), 0);
  EXPECT_EQ(server.requests.size(), 1u);
}

// The server refuses the batch while a record's author is being fetched:
// the batch has failed, and the record read after the refusal goes nowhere.
TEST_F(MemberLists, ABatchRefusedWhileARecordsAuthorIsFetchedFails) {
  const Bytes record = Out().b(11).l(44).l(41).t(kPosted).l(77).b(0).b(0).s("Hi").s("there").bytes();
  // Also tells the two requests apart: zero means that the batch has not been seen yet, which
  // works because job ids are not zero.
  SHORT batch = 0;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (!batch) {
      batch = r.jobId;
      return {reply(r.jobId, Out().w(0x0001).raw(record).bytes())};
    }
    // The author's fetch: the batch's job error comes first.
    return {Out().n(18).n(batch).n(2).bytes(),
            reply(r.jobId, Out().w(0x0001).b(12).l(77).l(0).t(kPosted).l(0).s("Poe").s("Ed").s("").bytes())};
  };
  CDWordArray ids;
  ids.Add(44);
  EXPECT_EQ(session->fetchItems(ids, &with, 3), 0);
  EXPECT_TRUE(idsIn(with).empty());
  EXPECT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(MemberLists, TheGatewayGroupsMembersAreFetchedThroughItsRecord) {
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    CFlat f(DWORD(r.body.size()), r.body.data());
    f.getByte();
    if (f.getNumber() == 1 && f.getLong() == 23)
      return {reply(r.jobId, Out().w(0x0003).raw(groupRecord(13, 23, "Gateways", {31, 32})).bytes())};
    return {reply(r.jobId, Out().w(0x0021).raw(groupRecord(13, 31, "Mail A")).bytes()),
            reply(r.jobId, Out().w(0x0001).raw(groupRecord(13, 32, "Mail B")).bytes())};
  };
  EXPECT_EQ(session->fetchFixedGroupMembers(&with), 1);
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[0].body, Out().b(3).n(1).l(23).bytes());
  EXPECT_EQ(server.requests[1].body, Out().b(3).n(2).l(31).l(32).bytes());
  EXPECT_EQ(idsIn(with), (std::vector<DWORD>{31, 32}));

  // The server cannot find the group: no second request.
  server.requests.clear();
  answer({Out().w(0x0100).bytes()});
  // An empty answer is a success for fetchItems, but here it leaves no group record to take member
  // ids from, so the result is 0.
  EXPECT_EQ(session->fetchFixedGroupMembers(&with), 0);
  EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(MemberLists, AUsersGatewayAddressIsRecordKindOne) {
  CUser user;
  user.setId(0x44);
  // In the last case the gateway id 5 can be read, yet the caller's record keeps 1 and "old": the
  // fields are replaced together or not at all.
  struct {
    const char* what;
    Bytes body;
    int result;
    DWORD gateway;
    const char* address;
  } fetches[] = {
      {"whole", Out().b(0).b(0).l(5).s("mail@x").bytes(), 1, 5, "mail@x"},
      {"refused", Out().b(4).bytes(), 0, 1, "old"},
      {"address missing", Out().b(0).b(0).l(5).bytes(), 0, 1, "old"},
  };
  for (auto& f : fetches) {
    server.requests.clear();
    answer({f.body});
    CGatewayAddress record{1, "old"};
    EXPECT_EQ(user.fetchRecord(session, record), f.result) << f.what;
    EXPECT_EQ(record.gatewayId, f.gateway) << f.what;
    EXPECT_STREQ(record.address, f.address) << f.what;
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].opcode, 14);
    EXPECT_EQ(server.requests[0].body, Out().n(1).l(0x44).bytes());
  }
  EXPECT_EQ(boxes.texts.size(), 1u) << "the refusal's message";
  for (BYTE status : {0, 1}) {
    server.requests.clear();
    answer({Out().b(status).bytes()});
    EXPECT_EQ(user.sendRecord(session, CGatewayAddress{7, "gw@y"}), status == 0 ? 1 : 0);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].opcode, 15);
    EXPECT_EQ(server.requests[0].body, Out().n(1).l(0x44).b(2).l(7).s("gw@y").bytes());
  }
}

}  // namespace
