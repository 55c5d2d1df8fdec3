#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <csignal>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/httpclient.h"
#include "internet/internetconfig.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "internet/url.h"
#include "platform/base/fsname.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "internet/tcp.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/winapp.h"
#include "tests/internet/webfixture.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"
#include "webdoc/websinks.h"
#include "tests/support/temp_home.h"

namespace {

using webtest::received;

// --- the pieces of an answer ------------------------------------------------------------------

TEST(HttpPieces, HeaderBlockEndsAtTheFirstEmptyLine) {
  // The blocks of a case go in turn to one handler, since a header may arrive in pieces. State 3
  // is reached when the header is settled: at the empty line, with CRLF or bare LF, or at once
  // when the text does not begin like a status line, which leaves headerText empty. State 1 is a
  // header still waiting for its empty line. The empty line belongs to the header text, the body
  // after it does not.
  struct Case {
    std::vector<std::string> blocks;
    int state;              // after the last block
    std::string header;     // what was taken as header
  } cases[] = {
      {{"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"}, 3, "HTTP/1.0 200 OK\r\nA: b\r\n\r\n"},
      {{"HTTP/1.0 200 OK\nA: b\n\nbody"}, 3, "HTTP/1.0 200 OK\nA: b\n\n"},
      {{"HTTP/1.0 200 OK\r\n", "\r\nbody"}, 3, "HTTP/1.0 200 OK\r\n\r\n"},
      {{"HTTP/1.0 200 OK\r\nA: b"}, 1, "HTTP/1.0 200 OK\r\nA: b"},
      {{"<html>no header"}, 3, ""},
      {{"http/1.0 200 OK\n\n"}, 3, "http/1.0 200 OK\n\n"},
  };
  for (const Case& c : cases) {
    // A new handler for each case, because state and text build up from one readHeader call to the
    // next.
    HttpHandler h;
    for (const std::string& b : c.blocks) h.readHeader(b.data(), (int)b.size());
    EXPECT_EQ(h.headerState, c.state) << c.blocks[0];
    EXPECT_EQ(h.headerText, c.header) << c.blocks[0];
  }
}

// A status code needs the HTTP/ prefix, in either case, and a number after the version; without
// one of them the result is 0.
TEST(HttpPieces, StatusHeaderValuesAndMediaTypes) {
  EXPECT_EQ(httpStatusCode("HTTP/1.0 404 Not found\r\n\r\n"), 404);
  EXPECT_EQ(httpStatusCode("http/1.1 302 Found\n\n"), 302);
  EXPECT_EQ(httpStatusCode("HTTP/1.0"), 0);
  EXPECT_EQ(httpStatusCode("XTTP/1.0 200 OK\n\n"), 0);

  // The status line holds "content-type: no" as a trap: values are looked up only in the lines
  // after it, so the answer is the text/html one. Names match in either case, blanks before the
  // value are skipped, a blank inside it stays, and the last line needs no line end. A header that
  // is not there gives an empty string.
  const std::string header =
      "HTTP/1.0 200 content-type: no\r\nContent-Type:   text/html; charset=x\r\nLOCATION: /a b\r\nX-Last: end";
  EXPECT_EQ(httpHeaderValue(header, "content-type:"), "text/html; charset=x");
  EXPECT_EQ(httpHeaderValue(header, "location:"), "/a b");
  EXPECT_EQ(httpHeaderValue(header, "x-last:"), "end");
  EXPECT_EQ(httpHeaderValue(header, "server:"), "");
  EXPECT_EQ(httpHeaderValue("HTTP/1.0 200 location: x", "location:"), "");

  // Parameters from the semicolon on are cut, blanks around the type go, and letters become small.
  EXPECT_EQ(httpMediaType("Text/HTML; charset=ISO-8859-1"), "text/html");
  EXPECT_EQ(httpMediaType(" image/gif "), "image/gif");
  EXPECT_EQ(httpMediaType("application/pdf"), "application/pdf");
}

// A code without wording of its own, here 503, gives the number alone.
TEST(HttpPieces, ServerErrorTexts) {
  EXPECT_EQ(std::string(httpServerErrorText(404)), "HTTP server error 404: item not found");
  EXPECT_EQ(std::string(httpServerErrorText(502)), "HTTP server error 502: service temporarily overloaded (?)");
  EXPECT_EQ(std::string(httpServerErrorText(503)), "HTTP server error 503");
}

// Clears the proxies after the test, because internetConfig is global and a proxy left behind
// would change the host and port that later tests resolve.
class WithProxies : public ::testing::Test {
 protected:
  void TearDown() override {
    internetConfig.httpProxy = internetConfig.ftpProxy = internetConfig.gopherProxy = "";
  }
};

TEST_F(WithProxies, TargetsAndRequestTexts) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    const char* path;
  };
  // Without a proxy the target is the address's own host, on port 80 when none is named. The
  // fragment is dropped and the path comes back decoded with its query: /a%20b?q=1 becomes "/a
  // b?q=1".
  const Case direct[] = {
      {"http://www.example/a/b#frag", "www.example", 80, "/a/b"},
      {"http://www.example/a%20b?q=1", "www.example", 80, "/a b?q=1"},
      {"http://www.example:8080/", "www.example", 8080, "/"},
  };
  for (const Case& c : direct) {
    CString host, path;
    int port;
    resolveHttpTarget(Url(c.address), &host, &port, &path);
    EXPECT_EQ(std::string(host), c.host) << c.address;
    EXPECT_EQ(port, c.port) << c.address;
    EXPECT_EQ(std::string(path), c.path) << c.address;
  }
  internetConfig.httpProxy = "proxy.example";
  internetConfig.httpProxyPort = 3128;
  internetConfig.gopherProxy = "gw.example";
  internetConfig.gopherProxyPort = 8070;
  // With a proxy the host and port are the proxy's, and the whole address takes the place of the
  // path, so that the proxy knows what to fetch. The scheme picks the proxy: http goes to port
  // 3128, gopher to 8070.
  const Case proxied[] = {
      {"http://www.example/a", "proxy.example", 3128, "http://www.example/a"},
      {"gopher://g.example/1/x", "gw.example", 8070, "gopher://g.example/1/x"},
  };
  for (const Case& c : proxied) {
    CString host, path;
    int port;
    resolveHttpTarget(Url(c.address), &host, &port, &path);
    EXPECT_EQ(std::string(host), c.host) << c.address;
    EXPECT_EQ(port, c.port) << c.address;
    EXPECT_EQ(std::string(path), c.path) << c.address;
  }

  // The path was decoded: blanks and control bytes go back to %xx on the request line.
  EXPECT_EQ(httpRequestText(Url("http://www.example/a"), "/a b\r\n\xe9", nullptr, nullptr).substr(0, 27),
            "GET /a%20b%0d%0a%e9 HTTP/1.");
  // A null body makes a GET and a null referer leaves out that line. The address names no port, so
  // Host has none; the one with :81 below repeats it.
  EXPECT_EQ(httpRequestText(Url("http://www.example/a"), "/a", nullptr, nullptr),
            "GET /a HTTP/1.0\r\nAccept: *,image/gif,text/plain,text/html,*/*\r\nHost: www.example\r\n\r\n");
  // A body turns the request into a POST. Content-Length counts its bytes, 7 for a=1&b=2, and the
  // body ends the request with no line end after it.
  CString body = "a=1&b=2", referer = "http://www.example/form.html";
  EXPECT_EQ(httpRequestText(Url("http://www.example:81/cgi"), "/cgi", &body, &referer),
            "POST /cgi HTTP/1.0\r\nAccept: *,image/gif,text/plain,text/html,*/*\r\nHost: www.example:81\r\n"
            "MIME-Version: 1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
            "Referer: http://www.example/form.html\r\n\r\na=1&b=2");
}

// --- loads against real peers ------------------------------------------------------------------

std::vector<std::string> boxes;
// At namespace scope, like boxes, because the hooks set in SetUp are lambdas without captures and
// can reach only static storage.
std::string lastStatus;

// One peer process serves the whole suite, while owner, home and hooks are new for each test. What
// would reach the user is caught instead: box texts in boxes, status texts in lastStatus, files
// for a viewer in opened.
class HttpLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::installRecordingSinks();
    received().clear();
    boxes.clear();
    opened.clear();
    setBrowserStatusShow([](const char* text) { lastStatus = text ? text : ""; });
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          // Presses the first button for the user, so that no box holds up the pump; a request
          // without buttons gets IDOK.
          boxes.push_back(r.text ? r.text : "");
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        nullptr);
    setDocumentViewerOpen([](const char* path, const char* name) -> BOOL {
      opened.push_back(path);
      return TRUE;
    });
    // Read before the skip below, because TearDown also runs after a skipped SetUp and puts this
    // value back.
    savedTimeout = tcpSilenceLimit();
    // Two tests lower the limit to 1, so each test starts from 5 again.
    internetConfig.maxHttpSessions = 5;
    if (!peer.port) GTEST_SKIP() << "the HTTP peer did not start";
  }
  static void SetUpTestSuite() { peer.start({"python3", TESMARIN_WEB_PEER}, "LISTENING %u"); }
  static void TearDownTestSuite() { peer.stop(); }
  // The hooks are undone here and not in the tests, since a failed ASSERT leaves a test early but
  // still passes through TearDown.
  void TearDown() override {
    setTcpSilenceLimit(savedTimeout);
    platformSetModalHandler(nullptr, nullptr);
    setBrowserStatusShow(nullptr);
    setDocumentViewerOpen(nullptr);
    webtest::RecordingSink::stopAfter = -1;
  }

  std::string at(const std::string& path) { return "http://127.0.0.1:" + std::to_string(peer.port) + path; }

  // Starts a load and waits until its request is gone.
  bool load(const std::string& address, DWORD ms = 10000) {
    auto* r = new LinkLoadRequest(&owner, address.c_str());
    // Taken before start(), so that an end reported from inside it counts too. Comparing with the
    // earlier count lets one owner serve several loads in a row. The result is false when the time
    // runs out first.
    const int before = owner.ended;
    r->start();
    return webtest::pumpUntil([&] { return owner.ended > before; }, ms);
  }

  // Declared first and so destroyed last: the temporary home still stands while temps and owner
  // are torn down.
  tmtest::TempHome home;
  TempFileList temps;
  static inline webtest::Peer peer;
  webtest::Owner owner;
  DWORD savedTimeout = 0;
  static inline std::vector<std::string> opened;
};

TEST_F(HttpLoads, AnswersReachTheirSinks) {
  const std::string page = "<html><body>target page</body></html>";
  struct Case {
    const char* path;
    const char* recordedAt;  // where the body lands
    std::string body;        // empty: only checks that a page was made
    const char* kind;
  } cases[] = {
      {"/lfonly", "/lfonly", page, "page"},
      {"/noheader", "/noheader", "<html><body>no header here</body></html>", "page"},
      {"/charset", "/charset", page, "page"},
      {"/split", "/split", page, "page"},
      {"/relative", "/target.html", page, "page"},
      {"/same", "/same", "same body", "page"},
      {"/tofile", "/tofile", "refused redirect", "page"},
      {"/loop/0", "/loop/10", "loop body 10", "page"},
  };
  for (const Case& c : cases) {
    received().clear();
    ASSERT_TRUE(load(at(c.path))) << c.path;
    const auto it = received().find(at(c.recordedAt));
    // Fatal, because the lines below dereference the iterator.
    ASSERT_NE(it, received().end()) << c.path;
    EXPECT_EQ(it->second.kind, c.kind) << c.path;
    EXPECT_EQ(it->second.bytes, c.body) << c.path;
    EXPECT_TRUE(it->second.ended) << c.path;
    // Exactly one entry: a redirect passed on the way must not have opened a sink of its own.
    EXPECT_EQ(received().size(), 1u) << c.path;
  }
  // Checked after all eight loads, so a session that one of them failed to give back would still
  // be counted here.
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(httpRunning(), 0);
}

// The peer answers /echo with the request it received, so the recorded body is the request as it
// went over the wire.
TEST_F(HttpLoads, TheRequestNamesItsHost) {
  ASSERT_TRUE(load(at("/echo")));
  const std::string& sent = received()[at("/echo")].bytes;
  // rfind from position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(sent.rfind("GET /echo HTTP/1.0\r\n", 0), 0u) << sent;
  EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.port) + "\r\n"), std::string::npos) << sent;
  EXPECT_EQ(received()[at("/echo")].kind, "plain");
}

TEST_F(HttpLoads, FailuresShowTheirTexts) {
  struct Case {
    std::string address;
    const char* status;
    const char* box;  // null: none
  } cases[] = {
      {at("/status/404"), "Request failed", "HTTP server error 404: item not found"},
      {at("/status/503"), "Request failed", "HTTP server error 503"},
      {at("/endless"), "Request failed", nullptr},
      {"http://no-such-host.invalid/", "Request failed: could not locate host", nullptr},
      {"http://1.2.3/", "Request failed: could not locate host", nullptr},
      {"http://300.1.1.1/", "Request failed: could not locate host", nullptr},
  };
  for (const Case& c : cases) {
    boxes.clear();
    // The owner's count runs on from case to case, so each load is held to adding exactly one
    // failure.
    const int failures = owner.failures;
    ASSERT_TRUE(load(c.address)) << c.address;
    EXPECT_EQ(lastStatus, c.status) << c.address;
    EXPECT_EQ(owner.failures, failures + 1) << c.address;
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.address;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.address;
    }
  }
  // A port nobody listens on.
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  ASSERT_TRUE(load("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(lastStatus, "Request failed: connection refused");
  EXPECT_EQ(httpRunning(), 0);
}

// A picture's request: only a picture may answer it, and its failures show
// no box (the page shows the broken picture instead).
class PictureRequest : public LoadRequest {
 public:
  explicit PictureRequest(LoadOwner* owner) : LoadRequest(owner) {}
  // Only the call with done set detaches the request; the test below then waits until
  // owner.requests is empty.
  void completed(BOOL done, DataSink*, BOOL) override {
    if (done) detach();
  }
  int imageOnly() override { return 1; }
};

// None of the four answers is a picture: an error status, a page, binary data and a body without a
// header. Each has to end without box, viewer or sink, although a link load of the same paths
// gives a box, a page or a file.
TEST_F(HttpLoads, PictureRequestsTakeOnlyPictures) {
  for (const char* path : {"/status/404", "/lfonly", "/binary.bin", "/noheader"}) {
    auto* r = new PictureRequest(&owner);
    ProtocolHandler* h = createProtocolHandler(Url(at(path).c_str()));
    h->load(r, Url(at(path).c_str()), &owner);
    ASSERT_TRUE(webtest::pumpUntil([&] { return owner.requests.empty(); })) << path;
    // The test made this handler itself and so deletes it, but only after the request has left the
    // owner.
    delete h;
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(httpRunning(), 0);
}

TEST_F(HttpLoads, CutAndSilentAnswersEnd) {
  // Cut in the middle of the header: the load ends with nothing to show.
  const int pages = owner.pages;
  ASSERT_TRUE(load(at("/cuthead")));
  // count() looks without inserting; operator[] would create the very entry that must be absent.
  EXPECT_EQ(received().count(at("/cuthead")), 0u);
  // A header cut short counts as a page that ended, not as a failure.
  EXPECT_EQ(owner.pages, pages + 1);
  EXPECT_EQ(owner.failures, 0);

  // Silence past the wait time ends the load.
  setTcpSilenceLimit(400);
  // The limit of 400 has to end the load well within the 4000 ms checked here, which leaves room
  // for a slow machine. Unsigned subtraction stays right even if the tick count wraps in between.
  // Unlike the cut header, silence counts as a failure.
  const DWORD begun = GetTickCount();
  ASSERT_TRUE(load(at("/silence"), 5000));
  EXPECT_LT(GetTickCount() - begun, 4000u);
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_EQ(owner.failures, 1);
  EXPECT_EQ(httpRunning(), 0);
}

TEST_F(HttpLoads, OtherContentGoesToAPrivateFileAndAViewer) {
  ASSERT_TRUE(load(at("/binary.bin")));
  ASSERT_EQ(opened.size(), 1u);
  // Refers into opened, so it holds only until the second load below adds another entry.
  const std::string& path = opened[0];
  EXPECT_EQ(path.substr(0, std::string(privateTempDirectory()).size()), std::string(privateTempDirectory()));
  EXPECT_EQ(path.substr(path.size() - 4), ".bin");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the file's owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  std::string want;
  // Byte i is (i * 7 + 3) % 256, so the body runs 3, 10, 17 and on. As 7 and 256 share no factor,
  // the pattern passes through all byte values, zero, CR and LF among them, and a translation of
  // line ends or a stop at a zero would show.
  for (int i = 0; i < 100000; ++i) want += char((i * 7 + 3) % 256);
  EXPECT_EQ(got.str(), want);

  // A second download of the same name gets a file of its own.
  ASSERT_TRUE(load(at("/binary.bin")));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
}

TEST_F(HttpLoads, SessionLimitQueuesLoadsInOrder) {
  internetConfig.maxHttpSessions = 1;
  std::vector<LinkLoadRequest*> started;
  for (const char* p : {"/split", "/lfonly", "/charset"}) {
    auto* r = new LinkLoadRequest(&owner, at(p).c_str());
    r->start();
  }
  // Holds before any message is pumped: the first start() takes the only session and the other two
  // wait.
  EXPECT_EQ(httpRunning(), 1);
  EXPECT_EQ(httpQueued(), 2);
  // The pump's condition doubles as a probe: each time it is asked it notes the highest session
  // count so far, and it is met once all three loads have ended.
  int most = 0;
  ASSERT_TRUE(webtest::pumpUntil([&] {
    most = std::max(most, httpRunning());
    return owner.ended == 3;
  }));
  EXPECT_EQ(most, 1);
  for (const char* p : {"/split", "/lfonly", "/charset"}) EXPECT_TRUE(received()[at(p)].ended) << p;
  EXPECT_EQ(httpRunning(), 0);
  EXPECT_EQ(httpQueued(), 0);
}

TEST_F(HttpLoads, StopWorksAtEveryStage) {
  internetConfig.maxHttpSessions = 1;
  // waiting in the queue, looking the host up, connecting, mid-body
  auto* running = new LinkLoadRequest(&owner, at("/split").c_str());
  running->start();
  auto* queued = new LinkLoadRequest(&owner, at("/split").c_str());
  queued->start();
  EXPECT_EQ(httpQueued(), 1);
  // Deleting a request is how a load is stopped. One that still waits leaves the queue at once.
  delete queued;
  EXPECT_EQ(httpQueued(), 0);
  // Waits until part of the body has reached the sink, so that the delete falls after the header.
  // The session has to be free right after it, without pumping.
  ASSERT_TRUE(webtest::pumpUntil([&] { return received()[at("/split")].bytes.size() > 5; }));
  delete running;
  EXPECT_EQ(httpRunning(), 0);

  auto* lookingUp = new LinkLoadRequest(&owner, ("http://localhost:" + std::to_string(peer.port) + "/split").c_str());
  lookingUp->start();
  delete lookingUp;
  auto* connecting = new LinkLoadRequest(&owner, at("/split").c_str());
  connecting->start();
  // A condition that is never met makes this a plain wait; one millisecond gives the connection a
  // chance to begin.
  webtest::pumpUntil([] { return false; }, 1);
  delete connecting;
  // Anything still under way for the deleted requests has 200 ms to arrive, and must neither bring
  // a session back nor touch the owner.
  webtest::pumpUntil([] { return false; }, 200);
  EXPECT_EQ(httpRunning(), 0);
  EXPECT_TRUE(owner.requests.empty());
}

// A sink that breaks off early is still told of the end, and its session is given back.
TEST_F(HttpLoads, APageSinkThatStopsEndsTheConnection) {
  webtest::RecordingSink::stopAfter = 3;
  ASSERT_TRUE(load(at("/lfonly")));
  EXPECT_TRUE(received()[at("/lfonly")].ended);
  EXPECT_EQ(httpRunning(), 0);
}

// A server that never stops sending: the user's input is answered while
// the page comes, and a stop then ends it.
TEST_F(HttpLoads, AFloodOfDataLeavesRoomForTheUser) {
  // Static because the window procedure is a plain function pointer, whose lambda cannot capture.
  // Statics outlive one run of the test, hence the resets.
  static size_t bytesAtClick;
  static bool clicked;
  bytesAtClick = 0;
  clicked = false;
  static std::string address;
  address = at("/flood.html");
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_LBUTTONDOWN) {
      clicked = true;
      // Noted inside the handler, as more data may come before the pump returns.
      bytesAtClick = received()[address].bytes.size();
    }
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "FloodClick";
  RegisterClassA(&wc);
  // The window spans 10 to 110 both ways, so the mouse events at 50,50 fall inside it.
  HWND window = CreateWindowExA(0, "FloodClick", "", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  auto* r = new LinkLoadRequest(&owner, address.c_str());
  r->start();
  // More than 1 MiB has to be in before the click, so that it competes with a flood in full run.
  ASSERT_TRUE(webtest::pumpUntil([&] { return received()[address].bytes.size() > (1u << 20); }));
  platformInjectMouse(WM_MOUSEMOVE, 50, 50);
  platformInjectMouse(WM_LBUTTONDOWN, 50, 50);
  platformInjectMouse(WM_LBUTTONUP, 50, 50);
  webtest::pumpUntil([&] { return clicked; }, 20000);
  EXPECT_TRUE(clicked);
  // Answered within a few turns of reading, not after the whole flood.
  EXPECT_LT(bytesAtClick, 48u << 20);
  // Fatal, so that the delete below is reached only while the owner still lists a request.
  ASSERT_FALSE(owner.requests.empty()) << "the flood is still coming";
  delete r;
  EXPECT_EQ(httpRunning(), 0);
  DestroyWindow(window);
}

// A body without end for a file: stopped before it fills the disk, and the
// user is told.
TEST_F(HttpLoads, ADownloadWithoutRoomIsStopped) {
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Only the soft limit drops, to 4 MiB, so it can be raised again without privileges.
  small.rlim_cur = 4 << 20;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with an error that the download can handle.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ended = load(at("/flood.bin"), 60000);
  // Put back before the first ASSERT, which could otherwise leave the test with the limit still
  // on.
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(ended);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "There is not enough room on the disk for flood.bin; the download was stopped.");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(httpRunning(), 0);
}

// A small disk, nearly full, in a mount namespace of this test's own (as
// root only): a download that fits what is left is saved whole, and one
// that does not is stopped when the disk refuses, its part removed.
TEST_F(HttpLoads, ADownloadIsWrittenUntilTheDiskRefuses) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk takes root";
  const std::string dir = std::string(privateTempDirectory());
  // The mount calls by number: <sys/mount.h> brings ioctl names that the
  // socket layer defines its own way.
  constexpr unsigned long kRec = 16384, kPrivate = 1ul << 18;
  constexpr int kDetach = 2;
  // The order matters: first a mount namespace of its own, then every mount in it made private, as
  // the new disk could otherwise spread to the system's namespace, and only then the disk itself.
  // If a step is refused the test is skipped.
  if (unshare(CLONE_NEWNS) != 0 || syscall(SYS_mount, nullptr, "/", nullptr, kRec | kPrivate, nullptr) != 0 ||
      syscall(SYS_mount, "tmpfs", dir.c_str(), "tmpfs", 0ul, "size=4m,mode=0700") != 0)
    GTEST_SKIP() << "no mount namespace here: " << strerror(errno);
  // Takes the disk away on every path out of the test, failed ASSERTs included. Detaching works
  // even while a file on it is open.
  struct Unmount {
    std::string at;
    ~Unmount() { syscall(SYS_umount2, at.c_str(), kDetach); }
  } unmount{dir};
  auto freeBytes = [&] {
    struct statvfs info;
    statvfs(dir.c_str(), &info);
    // f_bavail counts units of f_frsize bytes.
    return (unsigned long long)info.f_bavail * info.f_frsize;
  };
  // Less than a twentieth of the disk is left, yet more than the file.
  {
    std::ofstream filler(dir + "filler", std::ios::binary);
    // Each block is flushed, because statvfs cannot see bytes still in the stream's buffer. The
    // inner scope closes the file before the remaining space is measured.
    const std::string block(4096, 'x');
    while (freeBytes() > 150 * 1024) filler.write(block.data(), block.size()), filler.flush();
  }
  const unsigned long long left = freeBytes();
  // The room left must lie between the 100000 bytes of the file and a twentieth of the disk,
  // 4194304 / 20 = 209715. Filling stops at 150 * 1024 = 153600 or just below, which fits.
  ASSERT_GT(left, 100000u);
  ASSERT_LT(left, (4u << 20) / 20);
  ASSERT_TRUE(load(at("/binary.bin")));
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(opened.size(), 1u);
  struct stat st;
  ASSERT_EQ(stat(opened[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100000);
  // Removed so that the free space returns to left, the value compared at the end.
  fsUnlink(opened[0].c_str());

  ASSERT_TRUE(load(at("/flood.bin"), 60000));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "There is not enough room on the disk for flood.bin; the download was stopped.");
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(freeBytes(), left) << "the part that came is removed";
}

// A page that never ends is stopped when it holds as much as a page may:
// the user is told, what came stays shown, and the connection ends.
TEST_F(HttpLoads, ANeverEndingPageIsStoppedAtItsLimit) {
  // Real content sinks replace the recording ones here, because the page limit belongs to the HTML
  // parser and the result is read from a real document and view.
  installWebContentSinks();
  CFrameWnd* main = new CFrameWnd;
  ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500)));
  auto* doc = new InternetDoc;
  // The document has to survive the loss of its last view, since the test deletes it itself.
  doc->m_bAutoDelete = FALSE;
  auto* view = new HTMLView;
  doc->AddView(view);
  ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 600, 400), main, 0xE900));
  auto* r = new LinkLoadRequest(doc, at("/flood.html").c_str());
  r->start();
  const bool ended = webtest::pumpUntil([&] { return doc->requests().empty(); }, 240000);
  EXPECT_TRUE(ended) << "the page is still coming";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], HtmlParser::tooLargeText);
  // Gives null when the document holds no page or one of another type.
  auto* page = dynamic_cast<HtmlDocument*>(doc->page());
  ASSERT_NE(page, nullptr);
  // Held to the limit, give or take the elements of one block.
  EXPECT_GE(page->memoryUsed(), HtmlParser::pageLimit);
  EXPECT_LT(page->memoryUsed(), HtmlParser::pageLimit + (4u << 20));
  ASSERT_NE(view->lines(), nullptr);
  EXPECT_GT(view->lines()->size(), 1000u);
  EXPECT_EQ(httpRunning(), 0);
  // Loads after it take their pages whole again.
  webtest::installRecordingSinks();
  // The frame goes first and takes its child view along. Messages still waiting get 50 ms, and the
  // document goes last.
  main->DestroyWindow();
  webtest::pumpUntil([] { return false; }, 50);
  delete doc;
}

}  // namespace
