// A link to a section in a page of the Dorvel window's Web pane: the pair
// in the address is looked up (request 24) and the section shown in the
// band, asked for by its path (request 33) when it is not loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discuss/dorvelwindow.h"
#include "discuss/hitresources.h"
#include "discuss/hypertextpane.h"
#include "internet/protocolhandler.h"
#include "platform/mfc/winapp.h"
#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "tests/discuss/treesession.h"
#include "tests/protocol/loopserver.h"

namespace {

using tmtest::Out;

class TestApp : public CWinApp {};

// Loads that never finish: the page stays as the test left it.
struct HeldHandler : public ProtocolHandler {
  void load(LoadRequest* r, const Link&, LoadOwner*) override { request = r; }
};

int noDialogs(const PlatformModalRequest& request, void*) {
  ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?") << " " << (request.text ? request.text : "");
  return IDCANCEL;
}

DWORD longAt(const tmtest::Bytes& b, size_t at) {
  return b.size() < at + 4 ? 0 : DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

class SectionLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop-back server has reset the display for its own window.
    platformAddProgramPictures();
    platformSetModalHandler(noDialogs, nullptr);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    addHitResources();
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new HeldHandler; });
    server.connection = tree.connection;
    subs = tree.addSections(tree.top, {"Alpha", "Beta"}, 110);
    // The pair 1a/2b names Beta, 1a/2c a section not loaded; others nothing.
    server.respond = [this](const tmtest::Request& r) -> std::vector<tmtest::Bytes> {
      if (r.opcode == 24) {
        const DWORD a = longAt(r.body, 0), b = longAt(r.body, 4);
        const DWORD id = a == 0x1A && b == 0x2B ? subs[1]->getId() : a == 0x1A && b == 0x2C ? 4242 : 0;
        return {Out().n(r.jobId).l(id).bytes()};
      }
      if (r.opcode == 33) return {Out().n(r.jobId).n(0).b('~').bytes()};
      return {};
    };
  }
  void TearDown() override {
    if (frame) frame->DestroyWindow();
    pump();
    CPalvoraViewer::swapWebMenu(0);
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    setProtocolHandlerFactory(nullptr);
    server.connection = nullptr;
  }
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  std::vector<int> opcodes() const {
    std::vector<int> out;
    for (const tmtest::Request& r : server.requests) out.push_back(r.opcode);
    return out;
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
  tmtest::LoopServer server;
  TreeSession tree{server.session()};
  std::vector<CSectionItem*> subs;
  CPalvoraViewer* frame = nullptr;
};

TEST_F(SectionLink, ALinkInAPageShowsItsSection) {
  frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  pump();
  struct Case {
    const char* address;
    CSectionItem* section;  // where the list is afterwards
    BOOL pageShown;
    std::vector<int> asked;
  } cases[] = {
      // Loaded: the band goes there and the list comes back over the page.
      {"tesmarin://1a/sect/2b/Beta", nullptr, FALSE, {24}},
      // Not loaded: its path is asked for; the server cannot give it, so
      // the band and the page stay.
      {"tesmarin://1a/sect/2c/Far", nullptr, TRUE, {24, 33}},
      // A pair the server does not know: nothing happens.
      {"tesmarin://1a/sect/99/Gone", nullptr, TRUE, {24}},
  };
  cases[0].section = subs[1];
  cases[1].section = subs[1];
  cases[2].section = subs[1];
  for (const Case& c : cases) {
    ASSERT_TRUE(band->openInWebView(nullptr, tree.session, "http://www.example/links.html", TRUE));
    ASSERT_TRUE(band->isPaneShown());
    CItem* before = band->currentItem();
    server.requests.clear();
    band->webPane()->document()->followLink(c.address, TRUE);
    pump();
    EXPECT_FALSE(tree.session->isClosing()) << c.address;
    EXPECT_EQ(frame->view(), band) << c.address;
    EXPECT_EQ(band->currentItem(), c.pageShown ? before : c.section) << c.address;
    EXPECT_EQ(band->list()->rootItem(), c.section) << c.address;
    EXPECT_EQ(band->isPaneShown(), c.pageShown) << c.address;
    EXPECT_EQ(opcodes(), c.asked) << c.address;
    if (!server.requests.empty()) {
      EXPECT_EQ(longAt(server.requests[0].body, 0), 0x1Au) << c.address;
    }
    if (server.requests.size() > 1) {
      EXPECT_EQ(longAt(server.requests[1].body, 0), 4242u) << "the path of the looked-up id";
    }
  }
}

}  // namespace
