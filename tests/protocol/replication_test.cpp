// The replication service's replies (request 54) over the loop-back server:
// what each sub-code's job stores and which one message it shows, and
// replies cut short or lists promising more than follows.
#include "protocol/replication.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/clientsession.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Ends a list in the place where the next entry's id would stand, so no entry can have this id.
constexpr DWORD kEnd = 0xFFFFFFFF;

// The tests go through run, which plays one request and its scripted reply and hands back the
// result of the wait. What a job stored is checked in the caller's variables, and what it showed
// in boxes.texts, which holds the boxes of the latest run.
class Replication : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    setMessageBoxHandler(Boxes::answer, &boxes);
    requestTimeoutMs = 5000;
  }
  void TearDown() override {
    // The time limit and the box handler are global. The handler points at boxes, a member of this
    // fixture, and so must be taken out before the fixture goes.
    requestTimeoutMs = 38000;
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }

  // Sends a request of the sub-code whose reply is body, with the job make
  // builds under its id; the wait's result.
  int run(BYTE subCode, const Bytes& body, const std::function<CReplJob*(WORD)>& make) {
    // Cleared per run, so that callers can compare the whole list with the messages of this one
    // reply.
    boxes.texts.clear();
    server.respond = [body](const Request& r) { return std::vector<Bytes>{reply(r.jobId, body)}; };
    CFlat f;
    // startRequest begins the flat and gives the job id, so it comes before the sub-code is put in
    // and before the job is made under that id.
    const WORD id = conn->startRequest(54, f);
    f.putByte(subCode);
    CReplJob* job = make(id);
    // The job must outlive its reply: failed() is read after the wait, and the delete below is
    // ours. Without this the job could already have deleted itself.
    job->setKeep();
    // A request that could not be sent counts as 0, like a failed wait; waiting then would be for
    // a reply that cannot come.
    const int result = conn->sendRequest(f) ? job->waitFor() : 0;
    EXPECT_EQ(job->failed(), result == 0);
    delete job;
    EXPECT_EQ(conn->jobCount(), 0);
    return result;
  }
  static std::string text(UINT id) {
    // The strings have to be added before LoadString can find them. As the expected text comes
    // from the same table, the tests pin down which message is shown and not its wording.
    addReplicationStrings();
    CString s;
    s.LoadString(id);
    return std::string(LPCSTR(s));
  }
  std::vector<std::string> shown(std::initializer_list<UINT> ids) {
    std::vector<std::string> out;
    for (UINT id : ids) out.push_back(text(id));
    return out;
  }

  // server comes first because conn is built from its session, and session in turn from conn.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  Boxes boxes;
};

TEST_F(Replication, StatusRepliesShowOneMessageEach) {
  using Make = std::function<CReplJob*(CConnection*, WORD, BYTE*)>;
  // special is a status with a message of its own, 0 where the sub-code has none; general is the
  // message for other failures. stores is false for the jobs that take no status pointer.
  struct {
    BYTE subCode;
    Make make;
    BYTE special;
    UINT specialMessage, general;
    bool stores;
  } cases[] = {
      {104, [](CConnection* c, WORD id, BYTE* s) { return new CReplUpdateServerJob(c, id, s); }, 0, 0, 1130, true},
      {105, [](CConnection* c, WORD id, BYTE* s) { return new CReplDeleteServerJob(c, id, s); }, 5, 1147, 1124, true},
      {109, [](CConnection* c, WORD id, BYTE* s) { return new CReplSectionUpdateJob(c, id, s); }, 0, 0, 1129, true},
      {110, [](CConnection* c, WORD id, BYTE*) { return new CReplSubscribeSectionJob(c, id); }, 0, 0, 1128, false},
      {117, [](CConnection* c, WORD id, BYTE* s) { return new CReplSubscriptionUpdateJob(c, id, s); }, 0, 0, 1131,
       true},
      {123, [](CConnection* c, WORD id, BYTE* s) { return new CReplPublishGroupJob(c, id, s); }, 0, 0, 1127, true},
      {124, [](CConnection* c, WORD id, BYTE*) { return new CReplObtainGroupJob(c, id); }, 4, 1163, 1126, false},
      {125, [](CConnection* c, WORD id, BYTE* s) { return new CReplCancelPublicationJob(c, id, s); }, 0, 0, 1121,
       true},
  };
  for (auto& c : cases) {
    // Status 0 shows nothing, 3 shows 1160 for all these sub-codes, and 9 stands for a failure
    // without a message of its own. For 105 the status 5 is added, which shows 1147 where 9 shows
    // 1124.
    std::vector<std::pair<BYTE, std::vector<std::string>>> statuses = {
        {0, {}}, {3, shown({1160})}, {9, shown({c.general})}};
    if (c.special) statuses.push_back({c.special, shown({c.specialMessage})});
    for (auto& [status, messages] : statuses) {
      // 0xEE is none of the statuses sent, so finding it afterwards means that nothing was stored.
      BYTE stored = 0xEE;
      // The result is 1 even for a status that reports an error: the job succeeds once it has read
      // its reply, and the server's refusal shows in the stored status and the message.
      EXPECT_EQ(run(c.subCode, Out().b(status).bytes(), [&](WORD id) { return c.make(conn, id, &stored); }), 1);
      EXPECT_EQ(boxes.texts, messages) << int(c.subCode) << " status " << int(status);
      EXPECT_EQ(stored, c.stores ? status : 0xEE) << int(c.subCode);
    }
    // No status at all: failed, nothing stored or shown.
    BYTE stored = 0xEE;
    EXPECT_EQ(run(c.subCode, {}, [&](WORD id) { return c.make(conn, id, &stored); }), 0);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(stored, 0xEE);
  }
}

// Builds a reply to sub-code 102: name, type, call value, three groups of a text with three
// numbers, and a last text. Group g holds 10g + 1 to 10g + 3, so a mixed-up group or position
// shows in the number.
Bytes serverInfo(LPCSTR name, WORD type, WORD call) {
  Out o;
  o.s(name).w(type).w(call);
  for (int g = 0; g < 3; ++g) o.s("grp").l(g * 10 + 1).l(g * 10 + 2).l(g * 10 + 3);
  return o.s("last").bytes();
}

TEST_F(Replication, AServerRecordIsFilledFromAWholeReplyOnly) {
  struct {
    WORD wire;
    int before, after;
  } types[] = {{0, 7, 0}, {4, 7, 4}, {5, 7, 6}, {6, 7, 5}, {9, 7, 9}, {7, 2, 2}, {8, 2, 2}, {10, 2, 2}};
  // Types 5 and 6 change places on the way in, while 0, 4 and 9 are stored as they are. 7, 8 and
  // 10 leave the record's type alone, which is why those rows start from 2 and expect 2.
  for (auto& t : types) {
    CServerRecord r;
    r.id = 44;
    r.name = "North";
    r.connectionType = t.before;
    EXPECT_EQ(run(102, serverInfo("North", t.wire, 5), [&](WORD id) { return new CReplServerInfoJob(conn, id, &r); }),
              1);
    EXPECT_EQ(r.connectionType, t.after) << t.wire;
    // The wire value 5 is stored as 1: the field keeps whether there was a value, not the value
    // itself.
    EXPECT_EQ(r.callFlag, 1);
    EXPECT_EQ(r.id, 44u);
    EXPECT_TRUE(boxes.texts.empty());
    // Third number of the third group: 2 * 10 + 3.
    EXPECT_EQ(r.groups[2].values[2], 23u);
    EXPECT_STREQ(r.lastText, "last");
  }
  // Another server's name: every field stored, then the id cleared.
  CServerRecord r;
  r.id = 44;
  r.name = "North";
  // The reply names South while the record is North. Message 1125 appears and the id becomes 0,
  // but the record keeps its own name and takes the other fields.
  EXPECT_EQ(run(102, serverInfo("South", 2, 0), [&](WORD id) { return new CReplServerInfoJob(conn, id, &r); }), 1);
  EXPECT_EQ(boxes.texts, shown({1125}));
  EXPECT_EQ(r.id, 0u);
  EXPECT_STREQ(r.name, "North");
  EXPECT_EQ(r.connectionType, 2);
  EXPECT_EQ(r.callFlag, 0);
  EXPECT_STREQ(r.groups[0].text, "grp");
  // Cut anywhere, the record stays as it was.
  const Bytes whole = serverInfo("South", 2, 1);
  // The cuts run from an empty reply to one that lacks its last byte. In that last case nearly
  // everything could be read, so the job must hold the fields back until the end has been reached.
  for (size_t keep : {size_t(0), size_t(3), whole.size() / 2, whole.size() - 1}) {
    CServerRecord fresh;
    fresh.id = 44;
    EXPECT_EQ(run(102, Bytes(whole.begin(), whole.begin() + long(keep)),
                  [&](WORD id) { return new CReplServerInfoJob(conn, id, &fresh); }),
              0);
    EXPECT_EQ(fresh.id, 44u) << keep;
    EXPECT_EQ(fresh.connectionType, 0) << keep;
    EXPECT_EQ(fresh.callFlag, 0) << keep;
    EXPECT_TRUE(fresh.groups[0].text.IsEmpty()) << keep;
    // The name would not match either, but a broken reply is not compared, so no 1125 appears.
    EXPECT_TRUE(boxes.texts.empty());
  }
}

TEST_F(Replication, ANewServersId) {
  struct {
    DWORD wire, id;
    std::vector<UINT> messages;
  } cases[] = {{77, 77, {}}, {0, 0, {1122}}, {4, 0, {1123}}};
  // 0 and 4 are answers with a message of their own and not ids; both leave the record with id 0.
  // Another value, such as 77, is the new server's id.
  for (auto& c : cases) {
    CServerRecord r;
    // Not 0 beforehand, so that the 0 expected for the two error answers must have been written.
    r.id = 9;
    EXPECT_EQ(run(103, Out().l(c.wire).bytes(), [&](WORD id) { return new CReplCreateServerJob(conn, id, &r); }), 1);
    EXPECT_EQ(r.id, c.id);
    std::vector<std::string> expected;
    for (UINT m : c.messages) expected.push_back(text(m));
    EXPECT_EQ(boxes.texts, expected) << c.wire;
  }
  CServerRecord r;
  r.id = 9;
  // The reply is too short to hold an id, so the job fails and the record keeps its 9.
  EXPECT_EQ(run(103, Out().w(1).bytes(), [&](WORD id) { return new CReplCreateServerJob(conn, id, &r); }), 0);
  EXPECT_EQ(r.id, 9u);
}

// The list decoders: a whole list, an empty one, and lists that end before
// their 0xFFFFFFFF or inside an entry keep only the entries read whole.
TEST_F(Replication, ListsKeepTheirWholeEntries) {
  // head is what precedes the first entry, empty except for 121. entry builds the bytes of one
  // entry with the given id, and make the job that decodes the list.
  struct List {
    const char* what;
    BYTE subCode;
    Bytes head;
    std::function<Bytes(DWORD)> entry;
    std::function<CReplJob*(CConnection*, WORD, CObArray*)> make;
  } lists[] = {
      {"servers", 101, {}, [](DWORD id) { return Out().l(id).s("srv").bytes(); },
       [](CConnection* c, WORD id, CObArray* l) { return new CReplServerListJob(c, id, l); }},
      {"published servers", 121, Out().b(1).l(2).s("x").bytes(), [](DWORD id) { return Out().l(id).s("srv").bytes(); },
       [](CConnection* c, WORD id, CObArray* l) { return new CReplPublishedServersJob(c, id, l); }},
      {"subscribable", 106, {}, [](DWORD id) { return Out().l(id).l(5).s("sec").bytes(); },
       [](CConnection* c, WORD id, CObArray* l) { return new CReplSubscribableListJob(c, id, l); }},
      {"subscriptions", 113, {},
       [](DWORD id) { return Out().l(id).s("a").s("b").b(1).b(2).b(3).l(id).w(2).bytes(); },
       [](CConnection* c, WORD id, CObArray* l) { return new CReplSubscriptionListJob(c, id, l); }},
      {"remote groups", 122, {}, [](DWORD id) { return Out().l(id).l(6).s("grp").bytes(); },
       [](CConnection* c, WORD id, CObArray* l) { return new CReplRemoteGroupsJob(c, id, l); }},
  };
  for (auto& l : lists) {
    const Bytes one = l.entry(1), two = l.entry(2);
    // result and kept are independent: a list without its end mark fails but keeps both entries,
    // as each was read whole. An entry that lacks just its last byte is dropped, and the one
    // before it stays.
    struct {
      const char* how;
      Bytes body;
      int result, kept;
    } replies[] = {
        {"whole", Out().raw(l.head).raw(one).raw(two).l(kEnd).bytes(), 1, 2},
        {"empty", Out().raw(l.head).l(kEnd).bytes(), 1, 0},
        {"no end", Out().raw(l.head).raw(one).raw(two).bytes(), 0, 2},
        {"end cut", Out().raw(l.head).raw(one).w(0xFFFF).bytes(), 0, 1},
        {"entry cut", Out().raw(l.head).raw(one).raw(Bytes(two.begin(), two.end() - 1)).bytes(), 0, 1},
    };
    for (auto& r : replies) {
      CObArray list;
      // The list is not empty at the start, which shows that the jobs append and leave earlier
      // entries in place.
      auto* existing = new CServerRecord;
      list.Add(existing);
      EXPECT_EQ(run(l.subCode, r.body, [&](WORD id) { return l.make(conn, id, &list); }), r.result)
          << l.what << ": " << r.how;
      EXPECT_EQ(list.GetSize(), 1 + r.kept) << l.what << ": " << r.how;
      EXPECT_EQ(list[0], existing);
      // The records belong to whoever holds the list, also after a failed reply, so the test
      // deletes them.
      for (int i = 0; i < list.GetSize(); ++i) delete list[i];
    }
  }
  // The head of 121 cut short.
  CObArray list;
  // The text that ends the head is missing, so the job fails before it reaches an entry.
  EXPECT_EQ(run(121, Out().b(1).l(2).bytes(), [&](WORD id) { return new CReplPublishedServersJob(conn, id, &list); }), 0);
  EXPECT_EQ(list.GetSize(), 0);
}

TEST_F(Replication, ListEntriesTakeTheirFields) {
  CObArray servers, sections, subscriptions, groups;
  run(101, Out().l(7).s("Alpha").l(kEnd).bytes(), [&](WORD id) { return new CReplServerListJob(conn, id, &servers); });
  run(106, Out().l(8).l(80).s("Sec").l(kEnd).bytes(),
      [&](WORD id) { return new CReplSubscribableListJob(conn, id, &sections); });
  // The last number of the two entries is 3 and then 7, on either side of the limit that decides
  // whether it is stored.
  run(113,
      Out().l(1).s("a").s("b").b(1).b(2).b(3).l(99).w(3).l(2).s("c").s("d").b(0).b(0).b(0).l(5).w(7).l(kEnd).bytes(),
      [&](WORD id) { return new CReplSubscriptionListJob(conn, id, &subscriptions); });
  run(122, Out().l(9).l(90).s("Grp").l(kEnd).bytes(),
      [&](WORD id) { return new CReplRemoteGroupsJob(conn, id, &groups); });
  // The size is asserted ahead of the cast, because indexing an empty list would end the test run
  // and not just fail it.
  ASSERT_EQ(servers.GetSize(), 1);
  auto* s = static_cast<CServerRecord*>(servers[0]);
  EXPECT_EQ(s->id, 7u);
  EXPECT_STREQ(s->name, "Alpha");
  ASSERT_EQ(sections.GetSize(), 1);
  auto* sec = static_cast<CSubscribableRecord*>(sections[0]);
  EXPECT_EQ(sec->id, 8u);
  EXPECT_EQ(sec->value, 80u);
  EXPECT_STREQ(sec->name, "Sec");
  ASSERT_EQ(subscriptions.GetSize(), 2);
  auto* a = static_cast<CSubscriptionRecord*>(subscriptions[0]);
  auto* b = static_cast<CSubscriptionRecord*>(subscriptions[1]);
  EXPECT_STREQ(a->first, "a");
  EXPECT_STREQ(a->second, "b");
  EXPECT_EQ(a->bytes[2], 3);
  // The limited value lands in secondInt here and the number before it in firstInt. The reply to
  // 112, tested below, differs: there firstInt takes the limited value and thirdInt is filled too.
  EXPECT_EQ(a->firstInt, 99);
  EXPECT_EQ(a->secondInt, 3);
  EXPECT_EQ(a->thirdInt, 0);
  EXPECT_EQ(b->secondInt, 0) << "a value above 3 leaves the int as made";
  ASSERT_EQ(groups.GetSize(), 1);
  auto* g = static_cast<CRemoteGroupRecord*>(groups[0]);
  EXPECT_EQ(g->id, 9u);
  EXPECT_EQ(g->value, 90u);
  EXPECT_STREQ(g->name, "Grp");
  for (CObArray* l : {&servers, &sections, &subscriptions, &groups})
    for (int i = 0; i < l->GetSize(); ++i) delete (*l)[i];
}

TEST_F(Replication, OneSubscriptionPublicationNumbersAndTheCopiedReply) {
  // 70000 does not fit in 16 bits, so a third number cut to a short would be noticed; 300 does the
  // same for a byte.
  const Bytes whole = Out().b(0).s("x").s("y").b(4).b(5).b(6).w(2).n(300).l(70000).bytes();
  struct {
    const char* what;
    Bytes body;
    int result;
    BYTE status;
    int firstInt;
    const char* first;
  } cases[] = {
      {"whole", whole, 1, 0, 2, "x"},
      {"status 2: nothing follows", Out().b(2).bytes(), 1, 2, -1, "old"},
      {"a first value above 3", Out().b(1).s("x").s("y").b(4).b(5).b(6).w(9).n(300).l(70000).bytes(), 1, 1, -1, "x"},
      {"cut short", Bytes(whole.begin(), whole.end() - 2), 0, 0xEE, -1, "old"},
  };
  // Status 2 counts as success though no record follows. A first value of 9 is above 3 and leaves
  // firstInt as it was, while the rest of the record is still taken.
  for (auto& c : cases) {
    BYTE status = 0xEE;
    CSubscriptionRecord r;
    // Set to values that the replies do not contain, to tell a field left alone from one that was
    // stored.
    r.first = "old";
    r.firstInt = -1;
    EXPECT_EQ(run(112, c.body, [&](WORD id) { return new CReplSubscriptionJob(conn, id, &status, &r); }), c.result)
        << c.what;
    // In the reply cut short the status byte did arrive, yet 0xEE remains: status and record are
    // stored together or not at all.
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(r.firstInt, c.firstInt) << c.what;
    EXPECT_STREQ(r.first, c.first) << c.what;
    // After status 2 or a failure these fields were not filled, so there is nothing to compare.
    if (c.result && c.status != 2) {
      EXPECT_EQ(r.bytes[1], 5);
      EXPECT_EQ(r.secondInt, 300);
      EXPECT_EQ(r.thirdInt, 70000);
    }
  }

  CPublicationNumbers n;
  EXPECT_EQ(run(108, Out().n(1).n(2).n(1000).b(4).n(5).bytes(), [&](WORD id) { return new CReplPublicationJob(conn, id, &n); }),
            1);
  EXPECT_EQ(n.first, 1);
  EXPECT_EQ(n.second, 2);
  EXPECT_EQ(n.third, 1000);
  EXPECT_EQ(n.flag, 4);
  EXPECT_EQ(n.fourth, 5);
  CPublicationNumbers untouched;
  // The fifth number is missing. The first four could be read, but the caller's struct stays at
  // zero.
  EXPECT_EQ(run(108, Out().n(1).n(2).n(3).b(4).bytes(), [&](WORD id) { return new CReplPublicationJob(conn, id, &untouched); }),
            0);
  EXPECT_EQ(untouched.first, 0);

  CFlat copy;
  EXPECT_EQ(run(126, Out().l(0xABCD).s("key").bytes(), [&](WORD id) { return new CReplReplyCopyJob(conn, id, &copy); }),
            1);
  // The copy starts with the body, without the job id ahead of it, and is ready to be read from
  // its beginning.
  EXPECT_EQ(copy.getLong(), 0xABCDu);
  CString key;
  copy.getString(key);
  EXPECT_STREQ(key, "key");
  // Nothing is left over, so the copy ends exactly where the reply did.
  EXPECT_EQ(copy.bytesLeft(), 0u);
}

}  // namespace
