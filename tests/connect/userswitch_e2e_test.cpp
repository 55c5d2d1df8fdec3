// Switching the current user end to end over the network path against the
// server double: by record and by e-mail address, the new user's read list
// fetched, and the server's refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/results.h"
#include "protocol/strings.h"
#include "protocol/tracklist.h"
#include "shell/sessiontable.h"
#include "tests/connect/connectfixture.h"
#include "tests/connect/e2e_peer.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

using Outcome = conntest::LogonOutcome;
using conntest::kAnn;

// Bob has a personal area of his own in this Dorvel.
std::string switchFixture() {
  std::string server = TESMARIN_PEER_SERVER;
  return server.substr(0, server.rfind('/')) + "/fixtures/switch_dorvel.json";
}

class UserSwitchE2E : public conntest::LogonE2ETest {
 protected:
  UserSwitchE2E() : LogonE2ETest("tesmarin-switch", switchFixture()) {}
};

TEST_F(UserSwitchE2E, ByRecordAndByAddress) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CClientConnection* c = s->connection();
  ASSERT_NE(load(s, 200), nullptr);
  EXPECT_NE(c->specialRecord(), nullptr) << "Ann's personal area";
  ASSERT_NE(c->currentUser(), nullptr);
  EXPECT_EQ(c->currentUser()->getId(), kAnn);

  CUser bob;
  bob.setId(1001);
  bob.name.last = "Jones";
  ASSERT_NE(CTrackList::of(s), nullptr);
  EXPECT_EQ(CTrackList::find(s)->root(), nullptr) << "Ann's list was never asked for";
  EXPECT_EQ(s->switchUser(&bob), 0);
  ASSERT_NE(c->currentUser(), nullptr);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  ASSERT_NE(CTrackList::find(s), nullptr);
  EXPECT_EQ(CTrackList::find(s)->root(), c->currentUser()) << "a new Track list, asked for Bob's entries";
  EXPECT_EQ(c->userId, 1001u);
  EXPECT_EQ(peer.count("switch", "\"id\": 1001"), 1);
  EXPECT_EQ(peer.count("fetch", "\"ids\": [98]"), 1) << "the personal area is asked for again";
  EXPECT_EQ(c->readList().version(), 10u) << "Bob's list, version 9, fetched and counted up";
  EXPECT_NE(load(s, 200), nullptr) << "the tree loads again below the root";

  // An address two users share, one nobody has, then Ann's by her address.
  EXPECT_EQ(s->switchUserByEmail("ann@example.org"), 118);
  EXPECT_EQ(s->switchUserByEmail("nobody@example.org"), 103);
  EXPECT_EQ(c->currentUser()->getId(), 1001u) << "a failed lookup keeps the user";
  EXPECT_EQ(s->switchUserByEmail("BOB@example.org"), 0);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  EXPECT_EQ(c->currentUser()->name.last, "Jones") << "the record fetched from the server";

  // Carl has no personal area: the server answers the fetch with none,
  // which is no failed switch; back to Bob, whose area is there again.
  CUser carl;
  carl.setId(1002);
  EXPECT_EQ(s->switchUser(&carl), 0);
  EXPECT_EQ(c->currentUser()->getId(), 1002u);
  EXPECT_EQ(c->specialRecord(), nullptr);
  EXPECT_EQ(s->switchUserByEmail("bob@example.org"), 0);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  EXPECT_NE(c->specialRecord(), nullptr) << "Bob's personal area";

  // A user the server does not know.
  CUser ghost;
  ghost.setId(4242);
  EXPECT_EQ(s->switchUser(&ghost), 255);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  EXPECT_EQ(c->jobCount(), 0);
  end(s);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// A window of the session hears a switch twice: before the reset, while the
// previous user's personal area still stands for it to let go of, and once
// the new user's is there. A switch the server refuses tells it nothing.
class SwitchWatcher : public CSessionWindow {
 public:
  explicit SwitchWatcher(CClientConnection* c) : c_(c) {}
  void onItemChanged(CItem*, UINT) override {}
  void userLeaving() override { heard.push_back(c_->specialRecord() ? "leaving with area" : "leaving"); }
  void userSwitched() override { heard.push_back(c_->specialRecord() ? "switched with area" : "switched"); }
  std::vector<std::string> heard;

 private:
  CClientConnection* c_;
};

TEST_F(UserSwitchE2E, TheWindowsHearTheSwitchBeforeTheResetAndAfterTheReload) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CClientConnection* c = s->connection();
  SwitchWatcher window(c);
  s->addWindow(&window);
  using Heard = std::vector<std::string>;
  CUser bob;
  bob.setId(1001);
  CUser carl;
  carl.setId(1002);
  CUser ghost;
  ghost.setId(4242);
  struct Step {
    const char* what;
    std::function<int()> run;
    int result;
    Heard heard;
  } steps[] = {
      {"to Bob", [&] { return s->switchUser(&bob); }, 0, {"leaving with area", "switched with area"}},
      {"refused: nobody has it", [&] { return s->switchUserByEmail("nobody@example.org"); }, 103, {}},
      {"refused: no such user", [&] { return s->switchUser(&ghost); }, 255, {}},
      {"to Carl, who has no area", [&] { return s->switchUser(&carl); }, 0, {"leaving with area", "switched"}},
      {"back to Bob", [&] { return s->switchUserByEmail("bob@example.org"); }, 0, {"leaving", "switched with area"}},
  };
  for (const Step& step : steps) {
    window.heard.clear();
    EXPECT_EQ(step.run(), step.result) << step.what;
    EXPECT_EQ(window.heard, step.heard) << step.what;
  }
  s->removeWindow(&window);
  end(s);
}

}  // namespace
