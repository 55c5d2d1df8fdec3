// The Web pane's own-scheme links and the terminal programs started for
// telnet and tn3270 addresses.
#include "discuss/hypertextpane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/internetconfig.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

namespace {

class HyperApp : public CWinApp {};

// Texts of the message boxes a test has caused, in order of appearance. SetUp empties it, so each
// test counts from zero.
std::vector<std::string> boxes;
// Stands in for the user: it notes the text and presses the first button at once, so no test waits
// on a box. A null text is stored as an empty string, because std::string cannot be built from a
// null pointer.
int recordBox(const PlatformModalRequest& request, void*) {
  boxes.push_back(request.text ? request.text : "");
  return request.buttonCount > 0 ? request.buttons[0] : IDOK;
}

class Hypertext : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    boxes.clear();
    platformSetModalHandler(recordBox, nullptr);
    main = new CFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300)));
    app.m_pMainWnd = main;
  }
  void TearDown() override {
    // The frame was made with new but is not deleted here: a CFrameWnd deletes itself once its
    // window is destroyed.
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  // The commands posted to the main window.
  std::vector<UINT> postedCommands() {
    // Takes the WM_COMMAND messages out of the queue and leaves other messages there. Each call
    // therefore returns only what was posted since the call before; the id is the low word of
    // wParam.
    std::vector<UINT> ids;
    MSG msg;
    while (PeekMessageA(&msg, main->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) ids.push_back(LOWORD(msg.wParam));
    return ids;
  }

  HyperApp app;
  CFrameWnd* main = nullptr;
};

TEST_F(Hypertext, StoredDocumentAddresses) {
  // The number is written as lower-case hex without a prefix, and the space in the name is
  // percent-encoded.
  EXPECT_EQ(embeddedDocUrl(0x1A2B, "a b"), "tesmarin:///emb/1a2b/a%20b");
  // Number 0 stands for no stored document, so the name is ignored and the error address comes
  // back.
  EXPECT_EQ(embeddedDocUrl(0, "x"), "tesmarin:///error");
  // Reading stops at the first character that is not a hex digit, and both letter cases count: 1aF
  // is 256 + 160 + 15 = 431.
  EXPECT_EQ(readHex("1aF/rest"), 0x1AFu);
  EXPECT_EQ(readHex("zz"), 0u);
}

TEST_F(Hypertext, OwnLinksActWithoutLoading) {
  HypertextDoc doc(nullptr);
  // The document lives on the stack, so it must not delete itself.
  doc.m_bAutoDelete = FALSE;
  doc.followLink("tesmarin:///hypertextoff", TRUE);
  EXPECT_EQ(postedCommands(), (std::vector<UINT>{6026}));
  doc.followLink("tesmarin:///newsubj", TRUE);
  // The check above emptied the queue, so this 6026 is a new one: the link posts it again, ahead
  // of 61218.
  EXPECT_EQ(postedCommands(), (std::vector<UINT>{6026, 61218}));
  EXPECT_TRUE(doc.requests().empty());
  EXPECT_FALSE(doc.isBusy());
  doc.followLink("tesmarin:///nothing/here", TRUE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "URL for link is invalid.");
  EXPECT_TRUE(doc.requests().empty());
}

// A terminal program that writes its arguments, one a line, to a file.
class Terminal : public Hypertext {
 protected:
  void SetUp() override {
    Hypertext::SetUp();
    dir = std::filesystem::temp_directory_path() / ("tm_term_" + std::to_string(getpid()));
    // The process id in the directory name keeps test programs running side by side apart.
    std::filesystem::create_directories(dir);
    script = (dir / "record.sh").string();
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "argv").string()
                          << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // internetConfig outlives the test, so the user's setting is kept here and put back in
    // TearDown.
    saved = internetConfig.telnetApp;
    internetConfig.telnetApp = (script + " -l guest").c_str();
  }
  void TearDown() override {
    internetConfig.telnetApp = saved;
    std::filesystem::remove_all(dir);
    Hypertext::TearDown();
  }
  std::string argv() {
    // Waits at most 100 times 20 ms, two seconds, for the program to start. The extra 50 ms is
    // there because the shell creates the file before the loop has written to it. If nothing
    // started, the result is an empty string.
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "argv"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(dir / "argv");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir;
  std::string script;
  CString saved;
};

TEST_F(Terminal, HostIsOneCheckedArgument) {
  HypertextDoc doc(nullptr);
  doc.m_bAutoDelete = FALSE;
  doc.followLink("telnet://host.example-1/", TRUE);
  // The configured words come first and the host last, without scheme or slash.
  EXPECT_EQ(argv(), "-l\nguest\nhost.example-1\n");
  // The old record has to go, or the checks below would find it and take it for a new start.
  std::filesystem::remove(dir / "argv");
  // A host that would be an option, or a word of a shell command, starts nothing.
  for (const char* bad : {"telnet://-oProxyCommand=x/", "telnet://a;touch%20x/"}) {
    doc.followLink(bad, TRUE);
    // There is no event to wait for when nothing starts, so a wrongly started program gets 200 ms
    // to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(dir / "argv")) << bad;
  }
  // Without a program, the user is told to configure one.
  internetConfig.tn3270App = "";
  doc.followLink("tn3270://host/", TRUE);
  // A count of one also shows that the two refused hosts brought up no box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Please configure a TN3270 application in File Preferences");
}

}  // namespace

#include "discuss/participantwnd.h"
#include "internet/protocolhandler.h"
#include "items/sectionitem.h"
#include "webdoc/websinks.h"

namespace {

std::vector<std::string> loaded;
// Notes the address and keeps the request, but delivers no data and reports no end, so nothing is
// fetched.
struct LoggingHandler : public ProtocolHandler {
  void load(LoadRequest* r, const Link& link, LoadOwner*) override {
    loaded.push_back(link.text.str());
    request = r;
  }
};

TEST_F(Hypertext, WebSectionsShowInThePane) {
  loaded.clear();
  // Both factories log to the same list, so the order of loads can be checked across the two kinds
  // of address.
  setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new LoggingHandler; });
  setOwnSchemeHandlerFactory([](const Link&) -> ProtocolHandler* { return new LoggingHandler; });
  // IsWindowVisible is true only if the parents are visible too, so the frame must be shown first.
  main->ShowWindow(SW_SHOW);
  auto* pane = new CParticipantWnd;
  ASSERT_TRUE(pane->CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), main, 100));
  CSectionItem link;
  link.name = "Links";
  link.sectionFlags = CSectionItem::kFlagWeb | CSectionItem::kFlagWebText;
  link.webText = "http://www.example/";
  ASSERT_TRUE(pane->openInWebView(&link, nullptr, nullptr, TRUE));
  ASSERT_NE(pane->webPane(), nullptr);
  EXPECT_TRUE(pane->isPaneShown());
  EXPECT_EQ(pane->getPaneState(), 1);
  EXPECT_TRUE(::IsWindowVisible(pane->webPane()->viewWindow()->m_hWnd));
  EXPECT_EQ(pane->webUrl(), "http://www.example/");
  // A stored HTML document: the own-scheme address, pane state 0.
  CSectionItem stored;
  stored.name = "a b";
  stored.sectionFlags = CSectionItem::kFlagWeb;
  // Without kFlagWebText the address is built from this number and the name, not from webText.
  stored.webNumber = 0x1A2B;
  ASSERT_TRUE(pane->openInWebView(&stored, nullptr, nullptr, TRUE));
  EXPECT_EQ(pane->getPaneState(), 0);
  EXPECT_EQ(pane->webUrl(), "tesmarin:///emb/1a2b/a%20b");
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], "http://www.example/");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(loaded[1].rfind("tesmarin:///emb/1a2b/", 0), 0u);
  // A plain section is not for the pane.
  CSectionItem plain;
  EXPECT_FALSE(pane->openInWebView(&plain, nullptr, nullptr, TRUE));
  pane->hidePanes();
  EXPECT_FALSE(pane->isPaneShown());
  // Hiding keeps the web pane and its window, so both can still be asked here.
  EXPECT_FALSE(::IsWindowVisible(pane->webPane()->viewWindow()->m_hWnd));
  pane->DestroyWindow();
  delete pane;
  // The factories are global and would otherwise serve later tests as well.
  setProtocolHandlerFactory(nullptr);
  setOwnSchemeHandlerFactory(nullptr);
}

}  // namespace
