// A logged-on session over the whole network path (network session,
// network manager, tcplink) against the server double, shared by the
// end-to-end tests: the double started in a folder of the test's own, Ann
// logged on over a new connection whose read lists live there, the session
// ended as its last window ends it, and items loaded by walking the tree as
// the outline does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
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
#include "shell/sessiontable.h"
#include "tests/connect/connectfixture.h"
#include "tests/connect/e2e_peer.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"

namespace conntest {

constexpr char kAnnPassword[] = "\xC9" "CLAIR-7";  // Ann's password, in other case
constexpr DWORD kAnn = 1000;

struct LogonOutcome : CLogonListener {
  CClientConnection* connection = nullptr;
  std::vector<int> failed;
  int succeeded = 0;
  int onLogonFailed(BYTE status) override {
    failed.push_back(status);
    if (status > 1) reportServerResult(status, nullptr);
    return 0;
  }
  void onLogonSucceeded() override { ++succeeded; }
  bool ended() const { return succeeded || !failed.empty(); }
};

struct BoxTexts {
  std::vector<std::string> texts;
  static int answer(const MessageBoxRequest& r, void* context) {
    static_cast<BoxTexts*>(context)->texts.push_back(r.text ? r.text : "");
    return IDOK;
  }
};

class LogonE2ETest : public ::testing::Test {
 protected:
  // The test's folder is made with the prefix; the double serves the
  // fixture file named (its own default when empty).
  explicit LogonE2ETest(const char* folderPrefix, std::string peerFixture = std::string())
      : folderPrefix_(folderPrefix), peerFixture_(std::move(peerFixture)) {}

  void SetUp() override {
    if (!conntest::havePython()) GTEST_SKIP() << "python3 or the server double is missing";
    platformResetUi();
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    setMessageBoxHandler(BoxTexts::answer, &boxes);
    conntest::setWaitSeconds(2);
    requestTimeoutMs = 20000;
    addProtocolStrings();
    spy.open();
    listOfNetWnds = new CListOfNetWnds;
    wnd = std::make_unique<CClientNetWnd>();
    folder = tmtest::makeTempDir(folderPrefix_);
    ASSERT_TRUE(peer.start(TESMARIN_PEER_SERVER, peerFixture_.empty() ? nullptr : peerFixture_.c_str(), folder));
    ASSERT_EQ(wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port), 1);
  }
  void TearDown() override {
    delete connection;
    wnd.reset();
    delete listOfNetWnds;
    listOfNetWnds = nullptr;
    pumpFor(20);
    peer.stop();
    if (!folder.empty()) tmtest::removeTree(folder);
    requestTimeoutMs = 38000;
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }

  // Logs Ann on over a new connection whose read lists live in the test's
  // folder; the session, or null with the outcome kept.
  CClientSession* logOn(LogonOutcome& outcome) {
    auto* remote = new CClientRemoteSession(wnd.get());
    if (wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
      delete remote;
      return nullptr;
    }
    connection = new CClientConnection(remote, "Main");
    connection->readList().setDirectory(folder.c_str());
    outcome.connection = connection;
    CUser user;
    user.name.last = "Smith";
    user.name.first = "Ann";
    user.password = kAnnPassword;
    if (!startLogon(connection, &outcome, &user)) return nullptr;
    // A double of many users looks through them all; a loaded machine
    // slows it many times over.
    if (!pumpUntil([&] { return outcome.ended(); }, 60000)) return nullptr;
    CClientSession* s = outcome.succeeded ? connection->clientSession() : nullptr;
    if (s) {
      connection = nullptr;  // the session owns it now
      s->addRef();
    }
    return s;
  }
  // Ends the session the way its last window does.
  void end(CClientSession* s) {
    s->release();
    pumpFor(50);
  }
  CItem* load(CClientSession* s, DWORD id) {
    CItemRef item;
    s->getFirstChild(item, nullptr);
    // Walks the tree through the outline until the item is loaded.
    std::vector<CItemRef> stack;
    while (!item.isNull() || !stack.empty()) {
      if (item.isNull()) {
        item = stack.back();
        stack.pop_back();
        CItemRef next;
        s->getNextSibling(next, item.get());
        item = next;
        continue;
      }
      if (item->getId() == id) return item.get();
      stack.push_back(item);
      CItemRef child;
      s->getFirstChild(child, item.get());
      item = child;
    }
    return nullptr;
  }

  e2e::PeerProcess peer;
  std::string folder;
  BoxTexts boxes;
  tmtest::MainFrameSpy spy;
  std::unique_ptr<CClientNetWnd> wnd;
  CClientConnection* connection = nullptr;

 private:
  const char* folderPrefix_;
  std::string peerFixture_;
};

}  // namespace conntest
