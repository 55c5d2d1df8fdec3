// The user directory's slot fetch over the loop-back server: the request's
// prefix and count, slots marked empty on the way, order within a slot,
// the ends of a fetch, and replies that break off.
#include "protocol/userdirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/user.h"
#include "protocol/clientsession.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

int slotOf(const char* letters) { return (letters[0] - 'A') * 26 + (letters[1] - 'A'); }

// One reply flat: record flags, then a user's summary record.
Bytes userFlat(WORD flags, DWORD id, LPCSTR last, LPCSTR first = "") {
  return Out().w(flags).b(12).l(id).l(0).t(0x31000000).l(0).s(last).s(first).s("").bytes();
}

class UserDirectory : public ::testing::Test, public CJobListener {
 protected:
  void SetUp() override { server.connection = conn; }
  void TearDown() override { delete session; }
  void jobDone(CJob*) override { ++ended; }

  // Runs a fetch whose replies are the flats given, until it ends.
  CGetUsersJob* fetch(int slot, BYTE direction, BYTE count, const std::vector<Bytes>& replies) {
    server.respond = [replies](const Request& r) {
      std::vector<Bytes> out;
      for (const Bytes& b : replies) out.push_back(reply(r.jobId, b));
      return out;
    };
    auto* job = new CGetUsersJob(conn, WORD(slot), this, direction, count, 0x11223344, &slots);
    job->setKeep();
    job->waitFor();
    return job;
  }
  std::vector<std::string> namesIn(int slot) {
    std::vector<std::string> out;
    for (CUser* u : slots.users(slot)) out.push_back(std::string(u->name.last) + "/" + std::string(u->name.first));
    return out;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  CUserSlots slots;
  int ended = 0;
};

TEST_F(UserDirectory, RequestBytes) {
  struct {
    int slot;
    BYTE direction, count;
    const char* prefix;
  } cases[] = {
      {0, 1, 20, ""},      {slotOf("BB"), 1, 20, "BB"}, {slotOf("BA"), 1, 1, "B"},
      {100, 2, 20, "DX"},  {675, 2, 20, "ZZ"},          {0, 1, 255, ""},
  };
  for (auto& c : cases) {
    server.requests.clear();
    delete fetch(c.slot, c.direction, c.count, {Out().w(0x0100).bytes()});
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].opcode, 34);
    const BYTE wire = BYTE((c.count > 250 ? 250 : c.count) + 5);
    EXPECT_EQ(server.requests[0].body, Out().s(c.prefix).b(wire).n(c.direction).l(0x11223344).bytes()) << c.slot;
  }
  EXPECT_EQ(CUserSlots::prefixOf(slotOf("AB")), "AB");
  EXPECT_EQ(ended, int(std::size(cases)));
}

TEST_F(UserDirectory, AForwardFetchFillsAndMarksTheSlotsItPassed) {
  // From "BA": two names in "BR", then the list ends.
  CGetUsersJob* job = fetch(slotOf("BA"), 1, 10,
                            {userFlat(0x0080, 10, "Brown", "Zed"), userFlat(0x0080, 11, "Brown", "Amy"),
                             Out().w(0x0100).bytes()});
  EXPECT_TRUE(job->succeeded());
  EXPECT_FALSE(job->failed());
  delete job;
  for (int s = slotOf("BA"); s < slotOf("BR"); ++s) EXPECT_TRUE(slots.isEmpty(s)) << s;
  EXPECT_EQ(namesIn(slotOf("BR")), (std::vector<std::string>{"Brown/Amy", "Brown/Zed"}));
  // The end of the list: every slot after it up to the end is empty.
  EXPECT_TRUE(slots.isEmpty(slotOf("BS")));
  EXPECT_TRUE(slots.isEmpty(675));
  EXPECT_FALSE(slots.isFetched(slotOf("AZ")));

  // Backwards (asked for "BG", it starts at "BH"): a name in "BE", a slot
  // to be fetched again, fills it.
  slots.forget(slotOf("BE"));
  job = fetch(slotOf("BG"), 2, 1, {userFlat(0, 12, "Bee")});
  EXPECT_TRUE(job->succeeded());
  delete job;
  EXPECT_EQ(namesIn(slotOf("BE")), (std::vector<std::string>{"Bee/"}));

  // Backwards from "BQ" the server begins with "BR", which the table holds:
  // its names count but are not filed twice.
  slots.forget(slotOf("BQ"));
  job = fetch(slotOf("BQ"), 2, 3,
              {userFlat(0x0080, 11, "Brown", "Amy"), userFlat(0x0080, 10, "Brown", "Zed"),
               userFlat(0, 13, "Bqu", "Ida")});
  EXPECT_TRUE(job->succeeded());
  delete job;
  EXPECT_EQ(namesIn(slotOf("BR")), (std::vector<std::string>{"Brown/Amy", "Brown/Zed"}));
  EXPECT_EQ(namesIn(slotOf("BQ")), (std::vector<std::string>{"Bqu/Ida"}));
}

// A backward fetch begins at the slot above the one wanted; when the table
// holds that slot, a server that sends its names first counts them in. The
// request asks for them on top, or a slot of more names than asked for
// would be all that ever came, and the list would ask again and again.
TEST_F(UserDirectory, ABackwardFetchAsksPastTheNamesTheTableHoldsAbove) {
  delete fetch(slotOf("BR"), 1, 2,
               {userFlat(0x0080, 10, "Brown", "Zed"), userFlat(0x0080, 11, "Brown", "Amy"),
                userFlat(0, 12, "Bsu", "Al")});
  struct {
    const char* what;
    const char* wanted;
    std::vector<Bytes> replies;
    BYTE wire;                      // the count byte sent
    std::vector<std::string> names;  // what the slot wanted holds after
  } cases[] = {
      {"the held names, then the slot wanted", "BQ",
       {userFlat(0x0080, 11, "Brown", "Amy"), userFlat(0x0080, 10, "Brown", "Zed"), userFlat(0, 13, "Bqu", "Ida")},
       1 + 2 + 5, {"Bqu/Ida"}},
      // Only the names held, short of the count: the directory ends there.
      {"nothing below the held names", "BP", {userFlat(0, 13, "Bqu", "Ida")}, 1 + 1 + 5, {}},
  };
  for (auto& c : cases) {
    server.requests.clear();
    CGetUsersJob* job = fetch(slotOf(c.wanted), 2, 1, c.replies);
    EXPECT_TRUE(job->succeeded()) << c.what;
    delete job;
    ASSERT_EQ(server.requests.size(), 1u) << c.what;
    const Bytes& body = server.requests[0].body;
    EXPECT_EQ(body[body.size() - 6], c.wire) << c.what;
    EXPECT_TRUE(slots.isFetched(slotOf(c.wanted))) << c.what << ": the slot wanted would be asked for again";
    EXPECT_EQ(namesIn(slotOf(c.wanted)), c.names) << c.what;
  }
  EXPECT_EQ(namesIn(slotOf("BR")), (std::vector<std::string>{"Brown/Amy", "Brown/Zed"})) << "not filed twice";
  EXPECT_TRUE(slots.isEmpty(slotOf("AA")));
}

TEST_F(UserDirectory, AShortListMarksTheRestEmptyAndReplicatedUsersComeSecond) {
  // Ten asked, two came, the last without "more": the slots after it are empty.
  auto replicated = userFlat(0x0080 | CUser::kReplicated, 20, "Cole", "Ann");
  CGetUsersJob* job = fetch(slotOf("CA"), 1, 10, {replicated, userFlat(0, 21, "Cole", "Ann")});
  EXPECT_TRUE(job->succeeded());
  delete job;
  ASSERT_EQ(slots.users(slotOf("CO")).size(), 2u);
  EXPECT_EQ(slots.users(slotOf("CO"))[0]->getId(), 21u) << "the user that is not replicated first";
  EXPECT_TRUE(slots.isEmpty(slotOf("CP")));
  EXPECT_TRUE(slots.isEmpty(675));
}

TEST_F(UserDirectory, RepliesThatBreakOffEndTheJobAsFailed) {
  const Bytes whole = userFlat(0x0080, 30, "Dunn");
  struct {
    const char* what;
    Bytes bad;
  } cases[] = {
      {"record cut short", Bytes(whole.begin(), whole.end() - 3)},
      {"no flags", Bytes{0x01}},
      {"kind of no user", Out().w(0x0080).b(7).l(1).bytes()},
  };
  for (auto& c : cases) {
    CUserSlots fresh;
    server.respond = [&](const Request& r) -> std::vector<Bytes> {
      return {reply(r.jobId, whole), reply(r.jobId, c.bad)};
    };
    auto* job = new CGetUsersJob(conn, WORD(slotOf("DA")), nullptr, 1, 10, 0, &fresh);
    job->setKeep();
    EXPECT_EQ(job->waitFor(), 0) << c.what;
    EXPECT_TRUE(job->failed()) << c.what;
    delete job;
    EXPECT_EQ(fresh.users(slotOf("DU")).size(), 1u) << c.what << ": the whole record stays";
    EXPECT_FALSE(fresh.isFetched(slotOf("DV"))) << c.what << ": nothing is marked past what came";
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

}  // namespace
