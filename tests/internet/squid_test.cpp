// Loads through a real proxy: squid, started on a free loopback port with a
// configuration of the test's own, passes HTTP requests on to python's
// http.server and takes ftp: addresses to the FTP peer. A squid that cannot
// start skips these tests and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/internetconfig.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/internet/webfixture.h"
#include "tests/support/temp_home.h"

namespace {

using webtest::received;

// The hooks that fill these are lambdas without captures, so they need file-wide variables. SetUp
// empties boxes because its contents outlast a test.
std::vector<std::string> boxes;
std::string lastStatus;

// A missing file reads as an empty string, so callers can poll a log that squid has not created
// yet.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SquidRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::installRecordingSinks();
    received().clear();
    boxes.clear();
    setBrowserStatusShow([](const char* text) { lastStatus = text ? text : ""; });
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          boxes.push_back(r.text ? r.text : "");
          // Answers the box with its first button at once; a real box would hold up the test
          // waiting for a user.
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        nullptr);
    // Replaces the viewer hook with one that reports success, so a load cannot open an outside
    // program during the tests.
    setDocumentViewerOpen([](const char*, const char*) -> BOOL { return TRUE; });
    internetConfig.maxHttpSessions = 5;
    // Squid run by root works as its own user: its folder is open to it.
    dir = tmtest::makeTempDir("tesmarin-squid");
    chmod(dir.c_str(), 0777);
    squidPort = squidReserved.number();
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before squid reads it. Caching is denied so that each load goes on to the test's own server.
    // Squid applies the first http_access rule that matches, so the line allowing localhost must
    // stand before the one denying everyone. The zero shutdown_lifetime keeps stop(), which waits
    // for the process to end, from waiting out squid's normal grace period.
    std::ofstream(dir + "/squid.conf") << "http_port 127.0.0.1:" << squidPort << "\n"
                                       << "pid_filename " << dir << "/squid.pid\n"
                                       << "cache_log " << dir << "/cache.log\n"
                                       << "access_log stdio:" << dir << "/access.log\n"
                                       << "coredump_dir " << dir << "\n"
                                       << "cache deny all\n"
                                       << "cache_mem 8 MB\n"
                                       << "netdb_filename none\n"
                                       << "pinger_enable off\n"
                                       << "dns_nameservers 127.0.0.1\n"
                                       << "http_access allow localhost\n"
                                       << "http_access deny all\n"
                                       << "ftp_passive on\n"
                                       << "visible_hostname tesmarin-test\n"
                                       << "shutdown_lifetime 0 seconds\n";
    // The -N option keeps squid in the foreground, so the process that Peer started is the one
    // that stop() ends. Squid does not print a port for Peer to read, hence the null pattern and
    // the probing of the port.
    if (!squid.start({"squid", "-N", "-f", dir + "/squid.conf"}, nullptr) || !squid.waitListening(squidPort))
      GTEST_SKIP() << "squid could not start (is the package squid installed?): " << slurp(dir + "/cache.log");
  }
  // This runs even when SetUp skipped the test. Squid is stopped first because its logs lie in the
  // folder removed at the end, and the proxy settings and hooks are process-wide, so they must not
  // leak into other tests.
  void TearDown() override {
    squid.stop();
    internetConfig.httpProxy = internetConfig.ftpProxy = internetConfig.gopherProxy = "";
    platformSetModalHandler(nullptr, nullptr);
    setBrowserStatusShow(nullptr);
    setDocumentViewerOpen(nullptr);
    if (!dir.empty()) tmtest::removeTree(dir);
  }
  // True means that the request ended, not that it succeeded: a 404 also returns true, and callers
  // look at received(), boxes and owner.failures for the outcome. The owner serves several loads
  // in one test, so the end is seen as a rise over the earlier count.
  bool load(const std::string& address, DWORD ms = 20000) {
    auto* r = new LinkLoadRequest(&owner, address.c_str());
    const int before = owner.ended;
    r->start();
    return webtest::pumpUntil([&] { return owner.ended > before; }, ms);
  }
  // Whether squid's access log names the address.
  bool proxied(const std::string& address) {
    // Squid writes the log from its own process, perhaps after the load has ended, so the file is
    // read again until the entry appears or 5 seconds pass. The spaces on both sides match a whole
    // log field, so a longer address with the same beginning does not count.
    return webtest::pumpUntil([&] { return slurp(dir + "/access.log").find(" " + address + " ") != std::string::npos; },
                              5000);
  }

  tmtest::TempHome home;
  // Declared after home and so destroyed before it: the destructor still needs the remembered list
  // kept in that home folder.
  TempFileList temps;
  std::string dir;
  const tmtest::ReservedPort squidReserved;
  unsigned short squidPort = 0;
  webtest::Peer squid;
  webtest::Owner owner;
};

TEST_F(SquidRuns, HttpLoadsGoThroughTheProxy) {
  ASSERT_EQ(system(("mkdir -p " + home.file("site")).c_str()), 0);
  std::ofstream(home.file("site/page.html")) << "<html><body>proxied page</body></html>";
  webtest::Peer server;
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  if (!server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                     home.file("site")},
                    nullptr) ||
      !server.waitListening(port))
    GTEST_SKIP() << "python3 -m http.server did not start";
  internetConfig.httpProxy = "127.0.0.1";
  internetConfig.httpProxyPort = squidPort;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  ASSERT_TRUE(load(base + "/page.html"));
  EXPECT_EQ(received()[base + "/page.html"].bytes, "<html><body>proxied page</body></html>");
  EXPECT_EQ(received()[base + "/page.html"].kind, "page");
  // The page would look the same if fetched directly; squid's log is what proves the route.
  EXPECT_TRUE(proxied(base + "/page.html")) << slurp(dir + "/access.log");
  EXPECT_TRUE(boxes.empty());

  // The server's answers and the proxy's own come back as the server's.
  ASSERT_TRUE(load(base + "/missing.html"));
  // Comparing the whole vector also checks that the error was shown exactly once.
  EXPECT_EQ(boxes, std::vector<std::string>{"HTTP server error 404: item not found"});
  boxes.clear();
  const tmtest::ReservedPort unused;
  // Nothing listens on this port, so squid cannot connect and has to answer with an error page of
  // its own.
  const std::string nobody = "http://127.0.0.1:" + std::to_string(unused.number()) + "/";
  ASSERT_TRUE(load(nobody));
  ASSERT_EQ(boxes.size(), 1u);
  // Finding the text at position 0 is a prefix test. Which 5xx code is used is squid's choice, so
  // the first digit is enough.
  EXPECT_EQ(boxes[0].rfind("HTTP server error 5", 0), 0u) << boxes[0];
  EXPECT_TRUE(proxied(nobody));
  // The missing page and the unreachable server count as failures; the first load does not.
  EXPECT_EQ(owner.failures, 2);
}

TEST_F(SquidRuns, FtpLoadsGoThroughTheProxyAsHttp) {
  std::ofstream(home.file("listing.txt")) << "-rw-r--r--   1 ftp ftp 9 Jan 01 12:00 readme.txt\r\n";
  webtest::Peer ftp;
  // Unlike http.server above, this peer picks its own port and prints it, and start() reads the
  // number into ftp.port.
  if (!ftp.start({"python3", TESMARIN_FTP_PEER, "--log", home.file("ftp.log"), "--listing", home.file("listing.txt")},
                 "LISTENING %u"))
    GTEST_SKIP() << "the FTP peer did not start";
  internetConfig.ftpProxy = "127.0.0.1";
  internetConfig.ftpProxyPort = squidPort;
  const std::string address = "ftp://127.0.0.1:" + std::to_string(ftp.port) + "/readme.txt";

  ASSERT_TRUE(load(address));
  EXPECT_TRUE(proxied(address)) << slurp(dir + "/access.log");
  // Seven characters and a CR LF make 9 bytes, the size given in the listing, so the line ending
  // must come through unchanged.
  EXPECT_EQ(received()[address].bytes, "read me\r\n") << slurp(dir + "/cache.log");
  // The proxy logged in, not the program: the peer saw squid's commands.
  EXPECT_NE(slurp(home.file("ftp.log")).find("RETR /readme.txt"), std::string::npos) << slurp(home.file("ftp.log"));
}

}  // namespace

namespace {

// This squid no longer carries gopher itself: the request reaches it as a
// proxy request with the whole address, and its refusal is shown once.
TEST_F(SquidRuns, GopherRequestsReachTheProxy) {
  webtest::Peer gopher;
  if (!gopher.start({"python3", TESMARIN_GOPHER_PEER}, "LISTENING %u")) GTEST_SKIP() << "the gopher peer did not start";
  internetConfig.gopherProxy = "127.0.0.1";
  internetConfig.gopherProxyPort = squidPort;
  const std::string address = "gopher://127.0.0.1:" + std::to_string(gopher.port) + "/0/about.txt";
  ASSERT_TRUE(load(address));
  // The log holds the method just before the address, so this matches both fields together and
  // shows that an ordinary GET carried the gopher address.
  EXPECT_TRUE(proxied("GET " + address)) << slurp(dir + "/access.log");
  // Indexing creates an empty record if no sink was made for the address, so an empty text covers
  // both a refusal and a load that delivered nothing.
  const std::string& got = received()[address].bytes;
  if (got.empty()) {
    EXPECT_EQ(boxes, std::vector<std::string>{"HTTP server error 501: server does not implement the required functionality"});
  } else {
    // A squid that still gateways gopher brings the document.
    EXPECT_NE(got.find("line 20"), std::string::npos) << got;
  }
}

}  // namespace
