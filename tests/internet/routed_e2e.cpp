// Web loads with "Tunnel" set: Ann logs on to the server double over the
// network path, and every socket call of the loads goes through her session
// to the double, which makes it on a real socket of this machine. Pages come
// from python's http.server and the stdlib HTTP peer; refusals, unknown
// hosts, a refused channel and a double that stays silent end the loads
// with their own texts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The system's socket headers (of the double's control line) come first.
#include "tests/connect/logon_e2e.h"

#include "internet/browserstatus.h"
#include "internet/internetconfig.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "items/appearance.h"
#include "items/socketchoice.h"
#include "platform/ui/modalhook.h"
#include "tests/internet/webfixture.h"

// In routed_e2e_layer.cpp, apart from the system's socket headers.
void installRoutedLayer();
void setSilence(DWORD ms);
DWORD silence();
size_t routedHoldLimit();
// A connection that reads a web server's path slowly at first.
void startSlowRead(int port, const char* path);
size_t slowReadBytes();
int slowReadError();
void endSlowRead();

namespace {

using webtest::received;

std::string lastStatus;
std::vector<std::string> modalTexts;
std::vector<std::string> opened;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RoutedE2E : public conntest::LogonE2ETest {
 protected:
  RoutedE2E() : LogonE2ETest("tesmarin-routed") {}

  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    webtest::installRecordingSinks();
    received().clear();
    modalTexts.clear();
    lastStatus.clear();
    setBrowserStatusShow([](const char* text) { lastStatus = text ? text : ""; });
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          modalTexts.push_back(r.text ? r.text : "");
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        nullptr);
    opened.clear();
    setDocumentViewerOpen([](const char* path, const char*) -> BOOL {
      opened.push_back(path);
      return TRUE;
    });
    internetConfig.maxHttpSessions = 5;
    savedSilence = silence();
    installRoutedLayer();
    appearancePrefs.tunnel = 1;
    selectWinsockImplementation();
  }
  void TearDown() override {
    if (session) end(session);
    session = nullptr;
    appearancePrefs.tunnel = 0;
    selectWinsockImplementation();
    setSilence(savedSilence);
    platformSetModalHandler(nullptr, nullptr);
    setBrowserStatusShow(nullptr);
    setDocumentViewerOpen(nullptr);
    LogonE2ETest::TearDown();
  }

  bool logOnAnn() {
    conntest::LogonOutcome outcome;
    session = logOn(outcome);
    return session != nullptr;
  }
  // Starts a load and waits until its request is gone.
  bool load(const std::string& address, DWORD ms = 20000) {
    auto* r = new LinkLoadRequest(&owner, address.c_str());
    const int before = owner.ended;
    r->start();
    return webtest::pumpUntil([&] { return owner.ended > before; }, ms);
  }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  CClientSession* session = nullptr;
  TempFileList temps;
  webtest::Owner owner;
  DWORD savedSilence = 0;
};

TEST_F(RoutedE2E, PagesOfARealServerComeThroughTheSession) {
  ASSERT_EQ(system(("mkdir -p " + folder + "/site").c_str()), 0);
  write("site/page.html", "<html><body>routed page</body></html>");
  // Bigger than many messages and than the receive size: it comes in pieces.
  std::string text(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = "abcdefghij\n"[(i * 7 + i / 1000) % 11];
  write("site/big.txt", text);
  webtest::Peer server;
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  if (!server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                     folder + "/site"},
                    nullptr) ||
      !server.waitListening(port))
    GTEST_SKIP() << "python3 -m http.server did not start";
  ASSERT_TRUE(logOnAnn());
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  ASSERT_TRUE(load(base + "/page.html"));
  EXPECT_EQ(received()[base + "/page.html"].bytes, "<html><body>routed page</body></html>");
  EXPECT_EQ(received()[base + "/page.html"].kind, "page");
  EXPECT_EQ(peer.count("routed-open", "\"status\": 1"), 1) << peer.events();
  EXPECT_EQ(peer.count("routed-connect", "\"port\": " + std::to_string(port)), 1);

  ASSERT_TRUE(load(base + "/big.txt", 60000));
  EXPECT_TRUE(received()[base + "/big.txt"].bytes == text) << received()[base + "/big.txt"].bytes.size();
  // A name is looked up by the server, once; the channel stays open.
  ASSERT_TRUE(load("http://localhost:" + std::to_string(port) + "/page.html"));
  EXPECT_EQ(received()["http://localhost:" + std::to_string(port) + "/page.html"].bytes,
            "<html><body>routed page</body></html>");
  EXPECT_EQ(peer.count("routed-lookup", "\"host\": \"localhost\", \"found\": true"), 1);
  ASSERT_TRUE(load("http://localhost:" + std::to_string(port) + "/page.html"));
  EXPECT_EQ(peer.count("routed-lookup"), 1) << "the second lookup came from the cache";
  EXPECT_EQ(peer.count("routed-open"), 1);
  EXPECT_EQ(owner.failures, 0);
  EXPECT_TRUE(modalTexts.empty());
  EXPECT_TRUE(boxes.texts.empty());
  // Every socket the loads opened was closed again at the server.
  EXPECT_TRUE(webtest::pumpUntil([&] { return peer.count("routed-close") == peer.count("routed-connect"); }, 5000));
}

TEST_F(RoutedE2E, FailuresEndTheLoadWithTheirText) {
  webtest::Peer http;
  if (!http.start({"python3", TESMARIN_WEB_PEER}, "LISTENING %u")) GTEST_SKIP() << "the HTTP peer did not start";
  ASSERT_TRUE(logOnAnn());
  const std::string base = "http://127.0.0.1:" + std::to_string(http.port);

  // Nobody listens: the server's refusal is the load's.
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  ASSERT_TRUE(load("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(lastStatus, "Request failed: connection refused");
  ASSERT_TRUE(load("http://no-such-host.invalid/"));
  EXPECT_EQ(lastStatus, "Request failed: could not locate host");
  ASSERT_TRUE(load(base + "/status/404"));
  EXPECT_EQ(modalTexts, std::vector<std::string>{"HTTP server error 404: item not found"});
  EXPECT_EQ(owner.failures, 3);

  // A peer that says nothing: the load ends after the wait time.
  setSilence(500);
  const DWORD begun = GetTickCount();
  ASSERT_TRUE(load(base + "/silence", 8000));
  EXPECT_LT(GetTickCount() - begun, 6000u);
  EXPECT_EQ(lastStatus, "Request failed");

  // A double that stops answering: the load ends the same way and the
  // session stays.
  ASSERT_TRUE(peer.ok("routed stall"));
  ASSERT_TRUE(load(base + "/page.html", 8000));
  EXPECT_EQ(lastStatus, "Request failed");
  ASSERT_TRUE(peer.ok("routed normal"));
  EXPECT_FALSE(session->isClosing());
  EXPECT_EQ(owner.failures, 5);
}

TEST_F(RoutedE2E, ARefusedChannelIsToldOnEveryAttempt) {
  ASSERT_TRUE(peer.ok("routed status 99"));
  ASSERT_TRUE(logOnAnn());
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(load("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_TRUE(lastStatus.rfind("Request failed", 0) == 0) << lastStatus;
  }
  std::vector<std::string> all = boxes.texts;
  all.insert(all.end(), modalTexts.begin(), modalTexts.end());
  EXPECT_EQ(all, std::vector<std::string>(2, "User is not authorized to use TCP/IP routing via this server!"));
  EXPECT_EQ(peer.count("routed-open", "\"status\": 99"), 2);
  EXPECT_EQ(peer.count("routed-connect"), 0);
  ASSERT_TRUE(peer.ok("routed normal"));
}

TEST_F(RoutedE2E, GopherAndFtpComeThroughTheSession) {
  webtest::Peer gopher;
  if (!gopher.start({"python3", TESMARIN_GOPHER_PEER}, "LISTENING %u")) GTEST_SKIP() << "the gopher peer did not start";
  std::ofstream(folder + "/listing.txt") << "-rw-r--r--   1 ftp ftp 9 Jan 01 12:00 readme.txt\r\n";
  webtest::Peer ftp;
  if (!ftp.start({"python3", TESMARIN_FTP_PEER, "--log", folder + "/ftp.log", "--listing", folder + "/listing.txt"},
                 "LISTENING %u"))
    GTEST_SKIP() << "the FTP peer did not start";
  ASSERT_TRUE(logOnAnn());

  // Gopher's blocking socket: connect, send and receive wait for the server.
  const std::string about = "gopher://127.0.0.1:" + std::to_string(gopher.port) + "/0/about.txt";
  ASSERT_TRUE(load(about));
  EXPECT_NE(received()[about].bytes.find("line 20 &lt;i&gt;"), std::string::npos) << received()[about].bytes;
  EXPECT_EQ(peer.count("routed-connect", "\"port\": " + std::to_string(gopher.port)), 1);

  // FTP: the control connection, and a data connection the server's side
  // accepts on the listener it was asked to open.
  const std::string readme = "ftp://127.0.0.1:" + std::to_string(ftp.port) + "/readme.txt";
  ASSERT_TRUE(load(readme));
  ASSERT_EQ(opened.size(), 1u) << lastStatus << slurp(folder + "/ftp.log");
  EXPECT_EQ(slurp(opened[0]), "read me\r\n");
  // The anonymous password is the logged-on user's own address.
  EXPECT_NE(slurp(folder + "/ftp.log").find("PASS ann@example.org\n"), std::string::npos) << slurp(folder + "/ftp.log");
  const std::string folderPage = "ftp://127.0.0.1:" + std::to_string(ftp.port) + "/";
  ASSERT_TRUE(load(folderPage));
  EXPECT_NE(received()[folderPage].bytes.find("readme.txt"), std::string::npos) << received()[folderPage].bytes;
  EXPECT_EQ(peer.count("routed-connect", "\"port\": " + std::to_string(ftp.port)), 1) << "one login for both";
  EXPECT_EQ(owner.failures, 0);
  EXPECT_TRUE(modalTexts.empty()) << modalTexts[0];
}

TEST_F(RoutedE2E, NginxsBigFileArrivesWhole) {
  ASSERT_EQ(system(("mkdir -p " + folder + "/www " + folder + "/nginx/logs").c_str()), 0);
  std::string big(20 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  write("www/big.bin", big);
  const tmtest::ReservedPort reserved;
  const std::string p = std::to_string(reserved.number());
  write("nginx/nginx.conf",
        "master_process off;\n"
        "daemon off;\n"
        "pid " + folder + "/nginx/nginx.pid;\n"
        "error_log " + folder + "/nginx/logs/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path " + folder + "/nginx;\n"
        "  types { application/octet-stream bin; }\n"
        "  server { listen 127.0.0.1:" + p + "; root " + folder + "/www; }\n"
        "}\n");
  webtest::Peer nginx;
  if (!nginx.start({"nginx", "-p", folder + "/nginx", "-c", folder + "/nginx/nginx.conf"}, nullptr) ||
      !nginx.waitListening((unsigned short)std::stoi(p)))
    GTEST_SKIP() << "nginx did not start";
  ASSERT_TRUE(logOnAnn());
  ASSERT_TRUE(load("http://127.0.0.1:" + p + "/big.bin", 180000));
  ASSERT_EQ(opened.size(), 1u) << lastStatus;
  EXPECT_TRUE(slurp(opened[0]) == big) << "the saved file differs";
  EXPECT_EQ(owner.failures, 0);
  EXPECT_TRUE(modalTexts.empty());
}

// Has a message of its own posted at every look at the descriptors, as a
// busy session's arrivals are, so that the queue is never found empty.
class BusyQueue {
 public:
  BusyQueue() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "routedbusy";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "routedbusy", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // A pipe that holds a byte is always readable.
    if (pipe(pipe_) == 0 && ::write(pipe_[1], "x", 1) == 1)
      watch_ = platformWatchFd(pipe_[0], POLLIN, [](int, short, void* w) {
        PostMessageA(HWND(w), WM_USER + 40, 0, 0);
      }, window_);
  }
  ~BusyQueue() {
    if (watch_) platformUnwatchFd(watch_);
    for (int fd : pipe_)
      if (fd >= 0) close(fd);
    DestroyWindow(window_);
  }
  bool running() const { return watch_ != 0; }

 private:
  HWND window_ = nullptr;
  int pipe_[2] = {-1, -1};
  int watch_ = 0;
};

// A reader that falls behind while other messages always wait in the queue:
// what the server pushes over the session is read as it comes, rather than
// piling up behind the queue until the socket gives up.
TEST_F(RoutedE2E, AReaderBehindABusyQueueKeepsUpWithWhatTheServerPushes) {
  webtest::Peer http;
  if (!http.start({"python3", TESMARIN_WEB_PEER}, "LISTENING %u")) GTEST_SKIP() << "the HTTP peer did not start";
  ASSERT_TRUE(logOnAnn());
  startSlowRead(http.port, "/flood.bin");
  ASSERT_TRUE(webtest::pumpUntil([] { return slowReadBytes() > 0 || slowReadError() != 0; }, 60000));
  {
    BusyQueue busy;
    ASSERT_TRUE(busy.running());
    webtest::pumpUntil([] { return slowReadBytes() > 2 * routedHoldLimit() || slowReadError() != 0; }, 180000);
  }
  EXPECT_GT(slowReadBytes(), 2 * routedHoldLimit());
  EXPECT_EQ(slowReadError(), 0);
  endSlowRead();
  EXPECT_TRUE(modalTexts.empty());
}

TEST_F(RoutedE2E, VsftpdThroughTheSession) {
  ASSERT_EQ(system(("mkdir -p " + folder + "/ftproot/pub").c_str()), 0);
  chmod((folder + "/ftproot").c_str(), 0755);
  chmod(folder.c_str(), 0755);
  std::string big(3 * 1024 * 1024, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 2654435761u >> 11);
  write("ftproot/pub/big.bin", big);
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  write("vsftpd.conf", "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                           "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_root=" +
                           folder + "/ftproot\nno_anon_password=YES\nseccomp_sandbox=NO\nconnect_from_port_20=NO\n"
                           "secure_chroot_dir=/var/run/vsftpd/empty\npasv_enable=YES\nport_enable=YES\n"
                           "xferlog_enable=NO\n");
  webtest::Peer vsftpd;
  if (!vsftpd.start({"vsftpd", folder + "/vsftpd.conf"}, nullptr) || !vsftpd.waitListening(port))
    GTEST_SKIP() << "vsftpd did not start";
  ASSERT_TRUE(logOnAnn());
  const std::string base = "ftp://127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(load(base + "/pub/big.bin", 120000));
  ASSERT_EQ(opened.size(), 1u) << lastStatus;
  EXPECT_TRUE(slurp(opened[0]) == big) << "the saved file differs";
  ASSERT_TRUE(load(base + "/pub"));
  EXPECT_NE(received()[base + "/pub"].bytes.find("big.bin"), std::string::npos) << received()[base + "/pub"].bytes;
  EXPECT_TRUE(modalTexts.empty());
}

}  // namespace
