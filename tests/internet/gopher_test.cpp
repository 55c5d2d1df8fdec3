/*
 * Checks gopher loading at two levels: the functions that turn a menu line or document type into
 * HTML, and whole loads run against a server on this machine. The GopherLoads fixture replaces the
 * status line, modal dialogs and document viewer with recorders, so a test builds an address, runs
 * the load and then reads what was received, shown or opened. These recorders write to state
 * shared by the tests, which is why SetUp installs them and TearDown takes them out again. Tests
 * that need another dialog answer or search prompt install it before calling load.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/gopher.h"
#include "internet/webstop.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "platform/help/winhelp.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/internet/webfixture.h"
#include "tests/support/temp_home.h"

namespace {

using webtest::received;

TEST(GopherLines, MenuEntriesAreLinksWithEverythingEscaped) {
  struct Case {
    std::string line;
    std::string entry;
  } cases[] = {
      {"0About\tabout.txt\thost.example\t70",
       "<img src=\"prebmp:///6\"><a href=\"gopher://host.example:70/0about.txt\">About</a><p>"},
      {"1Sub\t/a b\xe9\th\t70\t+", "<img src=\"prebmp:///5\"><a href=\"gopher://h:70/1/a%20b%e9\">Sub</a><p>"},
      {"7Find\tq", "<img src=\"prebmp:///4\"><a href=\"gopher:///7q\">Find</a><p>"},
      {"9<b>x</b> & \"y\"\t/f\"><i\th\"><s\t7\"0",
       "<img src=\"prebmp:///7\"><a href=\"gopher://h&quot;&gt;&lt;s:7&quot;0/9/f%22%3e%3ci\">"
       "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</a><p>"},
      {"gPic\t/p.gif\th\t70", "<img src=\"prebmp:///2\"><a href=\"gopher://h:70/g/p.gif\">Pic</a><p>"},
      {"hWeb\tURL:x\th\t70", "<img src=\"prebmp:///8\"><a href=\"gopher://h:70/hURL:x\">Web</a><p>"},
      {"no tabs at all", ""},
      {"\tno type\th\t70", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gopherMenuEntry(c.line), c.entry) << c.line;
}

// Types without a name of their own are quoted as the character itself, HTML-escaped, so '<'
// appears as &lt;.
TEST(GopherLines, UnsupportedTypesAreNamed) {
  EXPECT_EQ(gopherUnsupportedText('2'), "Cannot load gopher documents of type CSO phone-book");
  EXPECT_EQ(gopherUnsupportedText('8'), "Cannot load gopher documents of type telnet session");
  EXPECT_EQ(gopherUnsupportedText('h'), "Cannot load gopher documents of type 'h'");
  EXPECT_EQ(gopherUnsupportedText('<'), "Cannot load gopher documents of type '&lt;'");
}

// The recording lambdas capture nothing, so what they record has to live outside the fixture
// object.
std::vector<std::string> boxes;
std::vector<std::string> opened;
std::string lastStatus;

// A picture's request: only a picture may answer it.
class PictureRequest : public LoadRequest {
 public:
  explicit PictureRequest(LoadOwner* owner) : LoadRequest(owner) {}
  // Detaches only on a successful completion; a call with done false leaves the request attached.
  void completed(BOOL done, DataSink*, BOOL) override {
    if (done) detach();
  }
  int imageOnly() override { return 1; }
};

class GopherLoads : public ::testing::Test {
 protected:
  // One peer process serves the whole suite, so its port stays the same from test to test.
  static void SetUpTestSuite() { peer.start({"python3", TESMARIN_GOPHER_PEER}, "LISTENING %u"); }
  static void TearDownTestSuite() { peer.stop(); }
  void SetUp() override {
    webtest::installRecordingSinks();
    received().clear();
    boxes.clear();
    opened.clear();
    setBrowserStatusShow([](const char* text) { lastStatus = text ? text : ""; });
    // Answers each modal request at once with its first button, or IDOK if it has none, so no test
    // waits for a user.
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          boxes.push_back(r.text ? r.text : "");
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        nullptr);
    // Reports success without launching anything; the path is kept so that a test can read the
    // file afterwards.
    setDocumentViewerOpen([](const char* path, const char*) -> BOOL {
      opened.push_back(path);
      return TRUE;
    });
    // Skipping here prevents the test body from running, but TearDown still runs and removes the
    // hooks set above.
    if (!peer.port) GTEST_SKIP() << "the gopher peer did not start";
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    setBrowserStatusShow(nullptr);
    setDocumentViewerOpen(nullptr);
    setGopherSearchPrompt(nullptr);
  }
  std::string at(const std::string& path) { return "gopher://127.0.0.1:" + std::to_string(peer.port) + path; }
  // Gopher loads run to their end inside start.
  void load(const std::string& address) {
    // The request must not be touched after start; the empty owner list shows that it has already
    // left its owner.
    auto* r = new LinkLoadRequest(&owner, address.c_str());
    r->start();
    EXPECT_TRUE(owner.requests.empty()) << address;
  }

  static inline webtest::Peer peer;
  tmtest::TempHome home;
  TempFileList temps;
  webtest::Owner owner;
};

TEST_F(GopherLoads, MenusAndTextsBecomePages) {
  load(at(""));
  const std::string& menu = received()[at("")].bytes;
  const std::string p = std::to_string(peer.port);
  EXPECT_EQ(menu,
            "<h1>Gopher Menu</h1><p>"
            "<img src=\"prebmp:///6\"><a href=\"gopher://127.0.0.1:" + p + "/0/about.txt\">About this server</a><p>"
            "<img src=\"prebmp:///5\"><a href=\"gopher://127.0.0.1:" + p +
                "/1/sub%20dir/%e9\">&lt;b&gt;Bold&lt;/b&gt; &amp; co</a><p>"
            "<img src=\"prebmp:///7\"><a href=\"gopher://&quot;&gt;&lt;script&gt;x&lt;/script&gt;:" + p +
                "/9/file.bin\">A file</a><p>"
            "<img src=\"prebmp:///4\"><a href=\"gopher://127.0.0.1:" + p + "/7find\">Search</a><p>");
  EXPECT_TRUE(received()[at("")].ended);
  EXPECT_EQ(owner.failures, 0);

  // Empty input still gives a page with a note, and a menu that ends without its closing dot keeps
  // the items already read.
  struct Case {
    const char* path;
    std::string page;
  } cases[] = {
      {"/0/empty", "<pre></pre><i>No data in document"},
      {"/1/junk", "<h1>Gopher Menu</h1><p>No items in menu"},
      {"/1/nodot", "<h1>Gopher Menu</h1><p><img src=\"prebmp:///6\"><a href=\"gopher://127.0.0.1:" + p +
                       "/0/only\">Only</a><p>"},
  };
  for (const Case& c : cases) {
    load(at(c.path));
    EXPECT_EQ(received()[at(c.path)].bytes, c.page) << c.path;
  }
  load(at("/0/about.txt"));
  const std::string& text = received()[at("/0/about.txt")].bytes;
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("<pre>line 1 &lt;i&gt;x&lt;/i&gt;\r\nline 2", 0), 0u) << text;
  EXPECT_NE(text.find("line 20 &lt;i&gt;x&lt;/i&gt;\r\n"), std::string::npos);
  // The lone dot that ends a gopher text is protocol, not content, and must not reach the page.
  EXPECT_EQ(text.find("\r\n.\r\n"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GopherLoads, SearchesAskForKeywords) {
  setGopherSearchPrompt([](std::string* keywords) {
    *keywords = "abc";
    return true;
  });
  load(at("/7find"));
  // The keywords are joined to the address after a question mark, and the page arrives under that
  // longer address.
  const std::string& page = received()[at("/7find?abc")].bytes;
  EXPECT_EQ(page.rfind("<h1>Gopher Search Result</h1><p>", 0), 0u) << page;
  EXPECT_NE(page.find(">Result abc</a>"), std::string::npos) << page;

  // A prompt returning false abandons the search, which counts as the only failure here because
  // the first search succeeded.
  setGopherSearchPrompt([](std::string*) { return false; });
  load(at("/7find"));
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_EQ(owner.failures, 1);
}

// With no search prompt installed the real dialog is used, and its modal request reaches the
// handler set here. The text put in control 1008 must come back as the keywords.
TEST_F(GopherLoads, TheSearchDialogAsksForKeywords) {
  static std::string caption;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        caption = r.caption ? r.caption : "";
        SetDlgItemTextA(r.window, 1008, "xyz");
        return (int)IDOK;
      },
      nullptr);
  load(at("/7find"));
  EXPECT_EQ(caption, "Gopher Search");
  EXPECT_NE(received()[at("/7find?xyz")].bytes.find(">Result xyz</a>"), std::string::npos);

  platformSetModalHandler([](const PlatformModalRequest&, void*) { return (int)IDCANCEL; }, nullptr);
  load(at("/7find"));
  EXPECT_EQ(lastStatus, "Request failed");
}

TEST_F(GopherLoads, HelpInTheSearchDialogOpensItsTopic) {
  static int asked;
  asked = 0;
  platformClearHelpCalls();
  // The first answer, 57669, opens help and leaves the dialog up, so the handler is asked again;
  // the second answer cancels it. That is why asked must end at 2.
  platformSetModalHandler([](const PlatformModalRequest&, void*) { return ++asked == 1 ? 57669 : (int)IDCANCEL; },
                          nullptr);
  load(at("/7find"));
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(platformHelpCalls().size(), 1u);
  EXPECT_EQ(platformHelpCalls()[0].data, 134u);
  EXPECT_EQ(platformHelpCalls()[0].command, UINT(HELP_CONTEXT));
}

TEST_F(GopherLoads, PicturesAndFiles) {
  load(at("/g/pic.gif"));
  EXPECT_EQ(received()[at("/g/pic.gif")].kind, "gif");
  EXPECT_EQ(received()[at("/g/pic.gif")].bytes.size(), 46u);

  load(at("/I/pic.jpg"));
  load(at("/9/file.bin"));
  // The later lines index opened[1], the binary file loaded second, so a wrong count has to stop
  // the test here.
  ASSERT_EQ(opened.size(), 2u);
  std::ifstream in(opened[1], std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::string want;
  // Rebuilds the expected bytes by formula: i = 0 gives 5, i = 1 gives 18, and i = 20 gives 265 %
  // 256 = 9.
  for (int i = 0; i < 50000; ++i) want += char((i * 13 + 5) % 256);
  // Compared as a bool so that a mismatch does not print 50000 binary bytes.
  EXPECT_TRUE(got.str() == want);
  struct stat st;
  ASSERT_EQ(stat(opened[1].c_str(), &st), 0);
  // Only the owner may read or write the temporary file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  load(at("/g/short"));
  EXPECT_EQ(lastStatus, "Request failed: error reading data");

  // A picture's request never reaches a file.
  for (const char* path : {"/9/file.bin", "/I/pic.jpg", "/2/phone", "/0/about.txt"}) {
    auto* r = new PictureRequest(&owner);
    // The handler is driven directly here, without LinkLoadRequest, so the test has to delete it
    // itself.
    ProtocolHandler* h = createProtocolHandler(Url(at(path).c_str()));
    h->load(r, Url(at(path).c_str()), &owner);
    delete h;
  }
  // Still the two files from the ordinary loads above. The type 2 address must not raise its usual
  // message box either.
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(owner.requests.empty());
}

TEST_F(GopherLoads, FailuresShowTheirTexts) {
  const tmtest::ReservedPort nobody;
  // A null box means that the failure shows in the status line only and no message box may appear.
  struct Case {
    std::string address;
    const char* status;
    const char* box;
  } cases[] = {
      {at("/2/phone"), "Request failed", "Cannot load gopher documents of type CSO phone-book"},
      {at("/h/page"), "Request failed", "Cannot load gopher documents of type 'h'"},
      {at("/0/a%0d%0ab"), "Request failed", nullptr},
      {"gopher:///1/", "Request failed", nullptr},
      {"gopher://127.0.0.1:" + std::to_string(nobody.number()) + "/1/", "Request failed: connection refused",
       nullptr},
      {"gopher://no-such-host.invalid/1/", "Request failed: could not locate host", nullptr},
  };
  for (const Case& c : cases) {
    boxes.clear();
    load(c.address);
    EXPECT_EQ(lastStatus, c.status) << c.address;
    if (c.box) {
      // Comparing whole vectors also proves that there was exactly one box.
      EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.address;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.address;
    }
  }
  EXPECT_TRUE(received().empty());
}

// Gophernicus, one process per connection through socat. It will not run as
// root, so it runs as nobody over a folder anyone may read.
TEST_F(GopherLoads, Gophernicus) {
  const std::string root = tmtest::makeTempDir("tesmarin-gopher");
  chmod(root.c_str(), 0755);
  std::ofstream(root + "/hello.txt") << "hello <there>\n";
  chmod((root + "/hello.txt").c_str(), 0644);
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  const std::string p = std::to_string(port);
  webtest::Peer server;
  std::vector<std::string> args = {"socat", "TCP-LISTEN:" + p + ",bind=127.0.0.1,reuseaddr,fork",
                                   "EXEC:gophernicus -h 127.0.0.1 -p " + p + " -r " + root};
  // The last argument is the EXEC address, so the su option must be appended there to apply to the
  // server process.
  if (geteuid() == 0) args.back() += ",su=nobody";
  if (!server.start(args, nullptr) || !server.waitListening(port)) {
    tmtest::removeTree(root);
    GTEST_SKIP() << "gophernicus did not start";
  }
  const std::string base = "gopher://127.0.0.1:" + p;
  load(base + "/");
  const std::string& menu = received()[base + "/"].bytes;
  EXPECT_NE(menu.find("<a href=\"gopher://127.0.0.1:" + p + "/0/hello.txt\">hello.txt"), std::string::npos)
      << menu;
  load(base + "/0/hello.txt");
  // The file's bare newline arrives as CR LF, and its angle brackets are escaped.
  EXPECT_EQ(received()[base + "/0/hello.txt"].bytes, "<pre>hello &lt;there&gt;\r\n");
  server.stop();
  tmtest::removeTree(root);
}

// A document that never ends: between its pieces the program's input is
// handled, and a stop there ends the load.
TEST_F(GopherLoads, AStopEndsADocumentThatNeverEnds) {
  static webtest::Owner* stopOwner;
  static int pumps;
  stopOwner = &owner;
  pumps = 0;
  setNetPumpHook([] {
    // Testing for equality makes the stop fire once, on the 200th pump.
    if (++pumps == 200) {
      for (LoadRequest* r : stopOwner->requests) r->cancelled = TRUE;
      requestWebStop();
    }
  });
  load(at("/0/endless.txt"));
  // TearDown does not clear this hook, so it must be removed here before stopOwner outlives its
  // fixture.
  setNetPumpHook(nullptr);
  // A count above 200 would mean that the load went on pumping after the stop.
  EXPECT_EQ(pumps, 200);
  EXPECT_EQ(lastStatus, "Request canceled");
  // The bound is 32 MiB, 33554432 bytes.
  EXPECT_LT(received()[at("/0/endless.txt")].bytes.size(), 32u << 20);
}

}  // namespace
