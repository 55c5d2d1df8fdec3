/*
 * Checks the program-wide table of open sessions, its queries and its messages with fake sessions
 * whose use count, quiet flag and user name the test picks. The fixture owns the fakes it makes,
 * while the table under test is global and holds plain pointers to them. Destroying a fake takes
 * it out of that table, so clearing the fixture's list empties the table for the next test. Hooks
 * for the active session and for message boxes are global too and have to be put back.
 */
#include "shell/sessiontable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/messagebox.h"

namespace {

struct FakeSession : COpenSession {
  explicit FakeSession(int uses = 1, const char* user = nullptr, BOOL quiet = FALSE, int* deleted = nullptr)
      : uses(uses), user(user), quiet(quiet), deleted(deleted) {}
  // Leaving the global table here keeps it from holding a pointer to a dead session. The counter
  // lets a test see deletions made by someone else.
  ~FakeSession() override {
    removeOpenSession(this);
    if (deleted) ++*deleted;
  }
  int useCount() const override { return uses; }
  BOOL isQuiet() const override { return quiet; }
  void notifyListenersClosing(int) override { ++closingNotices; }
  BOOL currentUserName(CString& name) override {
    // Counted before the name is looked at, so a refused request shows up as well.
    ++nameAsks;
    if (!user) return FALSE;
    name = user;
    return TRUE;
  }
  int uses;
  const char* user;
  BOOL quiet;
  int* deleted;
  int closingNotices = 0;
  int nameAsks = 0;
};

class SessionTableTest : public ::testing::Test {
 protected:
  // Clear the sessions first: the zero count below depends on their destructors having run.
  void TearDown() override {
    sessions.clear();
    setActiveSessionProc(nullptr);
    ASSERT_EQ(countOpenSessions(), 0);
  }
  FakeSession* make(int uses = 1, const char* user = nullptr, BOOL quiet = FALSE) {
    sessions.push_back(std::make_unique<FakeSession>(uses, user, quiet));
    return sessions.back().get();
  }
  std::vector<std::unique_ptr<FakeSession>> sessions;
};

TEST_F(SessionTableTest, EightSlotsLowestFirstANinthIsRefused) {
  std::vector<FakeSession*> s;
  for (int i = 0; i < 8; ++i) {
    s.push_back(make());
    ASSERT_TRUE(addOpenSession(s.back()));
  }
  FakeSession* ninth = make();
  EXPECT_FALSE(addOpenSession(ninth));
  EXPECT_FALSE(isOpenSession(ninth));
  EXPECT_EQ(countOpenSessions(), 8);

  removeOpenSession(s[2]);
  removeOpenSession(s[5]);
  removeOpenSession(ninth);  // not there: nothing changes
  EXPECT_EQ(countOpenSessions(), 6);
  EXPECT_FALSE(isOpenSession(s[2]));
  EXPECT_TRUE(isOpenSession(s[3]));
  ASSERT_TRUE(addOpenSession(ninth));
  // Slots 2 and 5 were both free; the lowest one is taken.
  EXPECT_EQ(sessionTable.slot(2), ninth);
  // Slot 5 is still free here, so null is refused for being null and not for lack of room.
  EXPECT_FALSE(isOpenSession(nullptr));
  EXPECT_FALSE(addOpenSession(nullptr));
}

TEST_F(SessionTableTest, InUseCountsOnlySessionsThatWindowsHold) {
  EXPECT_FALSE(anySessionInUse());
  std::vector<FakeSession*> s;
  for (int i = 0; i < 8; ++i) {
    s.push_back(make(i == 4 ? 0 : 2));
    addOpenSession(s.back());
  }
  EXPECT_TRUE(anySessionInUse());
  // One of the eight has no window left: a new session may still be asked for.
  EXPECT_FALSE(allSessionsInUse());
  // A single holder is enough to count as in use, and now no slot is left without one.
  s[4]->uses = 1;
  EXPECT_TRUE(allSessionsInUse());
}

TEST_F(SessionTableTest, ClosingNoticesSkipQuietSessions) {
  FakeSession* loud = make();
  FakeSession* quiet = make(1, nullptr, TRUE);
  addOpenSession(loud);
  addOpenSession(quiet);
  notifySessionsClosing();
  EXPECT_EQ(loud->closingNotices, 1);
  EXPECT_EQ(quiet->closingNotices, 0);
}

// The hook is a plain function without a context argument, so its answers are kept in globals.
COpenSession* activeSession = nullptr;
BOOL activeChild = FALSE;
COpenSession* activeProc(BOOL* hasChild) {
  *hasChild = activeChild;
  return activeSession;
}

TEST_F(SessionTableTest, CurrentUserNameFromTheActiveChildOrTheFirstSessionThatKnowsOne) {
  // With no name to give, the result is the one-character text "\x01", not an empty string.
  EXPECT_EQ(std::string(getCurrentUserName()), std::string("\x01"));
  FakeSession* anonymous = make();
  FakeSession* ann = make(1, "Ann");
  FakeSession* bob = make(1, "Bob");
  addOpenSession(anonymous);
  addOpenSession(ann);
  addOpenSession(bob);
  EXPECT_STREQ(getCurrentUserName(), "Ann");
  // The search stops at Ann, so later sessions are not even asked.
  EXPECT_EQ(bob->nameAsks, 0);

  setActiveSessionProc(activeProc);
  activeChild = TRUE;
  activeSession = bob;
  EXPECT_STREQ(getCurrentUserName(), "Bob");
  // An active child whose session gives no name: no name, not another session's.
  activeSession = anonymous;
  EXPECT_STREQ(getCurrentUserName(), "\x01");
  activeSession = nullptr;
  EXPECT_STREQ(getCurrentUserName(), "\x01");
  // Without an active child the null session is ignored and the table is searched again.
  activeChild = FALSE;
  EXPECT_STREQ(getCurrentUserName(), "Ann");
}

int recordBox(const MessageBoxRequest& request, void* context) {
  auto* texts = static_cast<std::vector<std::string>*>(context);
  texts->push_back(std::string(request.caption) + ": " + request.text);
  return IDOK;
}

TEST_F(SessionTableTest, TooManySessionsMessage) {
  std::vector<std::string> texts;
  setMessageBoxHandler(recordBox, &texts);
  reportTooManySessions();
  // Take the handler away while the vector it writes to still exists.
  setMessageBoxHandler(nullptr, nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"Tesmarin: Too many connections open."});
}

TEST_F(SessionTableTest, TableDeletesTheSessionsLeftInIt) {
  int deleted = 0;
  {
    // A table of its own, filled by slot without addOpenSession. Its destructor deletes what it
    // holds, even the session with a use count of 0.
    CSessionTable table;
    table[0] = new FakeSession(1, nullptr, FALSE, &deleted);
    table[7] = new FakeSession(0, nullptr, FALSE, &deleted);
  }
  EXPECT_EQ(deleted, 2);
}

}  // namespace
