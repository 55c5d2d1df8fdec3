/*
 * Opens CQWMDIChild windows in an MDI frame and checks their captions and the menu kind they
 * report. The caption tests create sessions as OpenSession objects; how many are open, and whether
 * their servers and users differ, decides what is added to a child's base title. Caption updates
 * are posted, so a test calls pump() before reading the caption, while setBaseTitle takes effect
 * at once. Menu kinds arrive through the recordSwap hook in the global swaps, which SetUp empties.
 */
#include "shell/mdichild.h"

#include <gtest/gtest.h>

#include <vector>

#include "items/user.h"
#include "items/username.h"
#include "platform/ui/hooks.h"
#include "protocol/clientsession.h"
#include "protocol/session.h"
#include "shell/dummyview.h"
#include "shell/sessiontable.h"

namespace {

// A transport that takes everything and goes nowhere.
class QuietTransport : public CSession {
 public:
  int call() override { return 0; }
  BOOL send(CFlat*, LPARAM) override { return TRUE; }
  void onHangup(int) override {}
  void hangup() override {}
  int sendsSingly() override { return 0; }
  void setOption(DWORD) override {}
};

// A logged-on session: user on server.
struct OpenSession {
  OpenSession(LPCSTR server, LPCSTR first, LPCSTR last) {
    auto* connection = new CClientConnection(&transport, server);
    session = new CClientSession(connection, nullptr);
    auto* user = new CUser;
    user->name.first = first;
    user->name.last = last;
    connection->setCurrentUser(user);
  }
  // The destructor body runs before the members are destroyed, so the transport given to the
  // connection still exists while the session is deleted.
  ~OpenSession() { delete session; }
  QuietTransport transport;
  CClientSession* session;
};

class SessionChild : public CQWMDIChild {
 public:
  CClientSession* session = nullptr;
  CClientSession* getSession() override { return session; }
};

// Global because the hook is a plain function that receives the kind and no context pointer.
std::vector<int> swaps;
void recordSwap(int kind) { swaps.push_back(kind); }

class MdiChild : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    swaps.clear();
    setSwapWebMenuProc(recordSwap);
    setNameStyleSetting(4);  // initial and last name
    frame = new CMDIFrameWnd;
    // An explicit rectangle: the default one overflows in CFrameWnd::Create.
    ASSERT_TRUE(frame->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480)));
  }
  void TearDown() override {
    frame->DestroyWindow();
    setSwapWebMenuProc(nullptr);
    platformResetUi();
  }
  SessionChild* open(LPCSTR title, CClientSession* session) {
    auto* child = new SessionChild;
    child->session = session;
    EXPECT_TRUE(child->Create(nullptr, title, WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault,
                              frame));
    return child;
  }
  static CString caption(CWnd* w) {
    CString s;
    w->GetWindowText(s);
    return s;
  }
  // Dispatches what is queued, including messages that handlers post meanwhile, and returns once
  // the queue is empty instead of waiting.
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  CMDIFrameWnd* frame = nullptr;
};

// The server is preferred where it is enough: with Ann on alpha and Bob on beta the caption adds
// alpha alone. The user replaces a shared server, and both names appear when neither tells the two
// sessions apart.
TEST_F(MdiChild, CaptionNamesWhatTellsTheOpenSessionsApart) {
  struct Case {
    const char* name;
    const char* otherServer;
    const char* otherFirst;
    const char* expected;
  } cases[] = {
      {"same user, different servers", "beta", "Ann", "Dorvel - alpha"},
      {"one server, different users", "alpha", "Bob", "Dorvel - A. Smith"},
      {"one server, same user", "alpha", "Ann", "Dorvel - alpha - A. Smith"},
      {"different servers, different users", "beta", "Bob", "Dorvel - alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSession mine("alpha", "Ann", "Smith");
    SessionChild* child = open("Dorvel", mine.session);
    pump();
    EXPECT_EQ(caption(child), "Dorvel") << "one open session: the plain title";

    OpenSession other(c.otherServer, c.otherFirst, "Smith");
    ASSERT_EQ(countOpenSessions(), 2);
    child->postCaptionUpdate();
    pump();
    EXPECT_EQ(caption(child), c.expected);
    // The child goes while the session it points to is still alive. Both sessions end with this
    // round, so the next round counts from none again.
    child->MDIDestroy();
  }
}

// It is not enough that this child's own server is unique. Once Ann and Cy share alpha, the child
// on beta changes from server to user as well.
TEST_F(MdiChild, ThirdSessionSharingAServerNamesUsersEverywhere) {
  OpenSession a("alpha", "Ann", "Smith"), b("beta", "Bob", "Jones");
  SessionChild* child = open("Track", b.session);
  pump();
  EXPECT_EQ(caption(child), "Track - beta");
  OpenSession c("alpha", "Cy", "Young");
  child->postCaptionUpdate();
  pump();
  EXPECT_EQ(caption(child), "Track - B. Jones") << "captions stay distinct across all three";
}

TEST_F(MdiChild, ANewTitleShowsAtOnceWithTheNamesThatTellSessionsApart) {
  OpenSession a("alpha", "Ann", "Smith"), b("beta", "Ann", "Smith");
  SessionChild* child = open("Dorvel", b.session);
  pump();
  child->setBaseTitle("Dorvel B\xfcro \x80");
  EXPECT_EQ(caption(child), "Dorvel B\xfcro \x80 - beta");
  EXPECT_EQ(child->baseTitle(), "Dorvel B\xfcro \x80");
}

// With an empty base title the separator is dropped too, so the caption does not begin with a
// dash.
TEST_F(MdiChild, AnUntitledChildShowsTheNamesAlone) {
  OpenSession a("alpha", "Ann", "Smith"), b("alpha", "Bob", "Jones");
  SessionChild* child = open("", b.session);
  child->postCaptionUpdate();
  pump();
  EXPECT_EQ(caption(child), "B. Jones");
}

// Two sessions are open, so a child that had one would get a suffix here. Without one, neither the
// pump nor the new window text touches the base title.
TEST_F(MdiChild, ChildWithoutSessionKeepsItsCaption) {
  OpenSession a("alpha", "Ann", "Smith"), b("beta", "Bob", "Jones");
  SessionChild* child = open("Viewer", nullptr);
  child->SetWindowText("Viewer - changed");
  pump();
  EXPECT_EQ(caption(child), "Viewer - changed");
  EXPECT_EQ(child->baseTitle(), "Viewer");
}

TEST_F(MdiChild, ActivationShowsTheActiveChildsMenuKind) {
  SessionChild* first = open("One", nullptr);
  first->setMenuKind(CQWMDIChild::kWebMenu);
  EXPECT_EQ(swaps.back(), 1) << "a change of kind shows at once";
  SessionChild* second = open("Two", nullptr);
  swaps.clear();
  frame->MDIActivate(first);
  // Calling back() on an empty vector is undefined, so the test stops here if activation reported
  // nothing. More than one report is accepted, and the last one counts.
  ASSERT_FALSE(swaps.empty());
  EXPECT_EQ(swaps.back(), 1) << "the child activated last decides";
  swaps.clear();
  frame->MDIActivate(second);
  EXPECT_EQ(swaps.back(), 0);

  setSwapWebMenuProc(nullptr);
  second->setMenuKind(CQWMDIChild::kWebMenu);  // without a switch nothing happens
  EXPECT_EQ(second->menuKind(), 1);
}

TEST_F(MdiChild, AutomationViewIsMadeByItsClass) {
  CObject* view = RUNTIME_CLASS(CDummyView)->CreateObject();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->GetRuntimeClass()->IsDerivedFrom(RUNTIME_CLASS(CView)));
  delete view;
}

}  // namespace
