// Loads from real servers started on free loopback ports: Python's own HTTP
// server and nginx. A peer that cannot start skips its tests.
#include <gtest/gtest.h>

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
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/internet/webfixture.h"
#include "tests/support/temp_home.h"

namespace {

using webtest::received;

// Texts of the message boxes; a load that goes well leaves none.
std::vector<std::string> boxes;
// Paths handed to the document viewer, in order; no program is started for them.
std::vector<std::string> opened;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RealPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::installRecordingSinks();
    received().clear();
    boxes.clear();
    opened.clear();
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          boxes.push_back(r.text ? r.text : "");
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        nullptr);
    setDocumentViewerOpen([](const char* path, const char*) -> BOOL {
      opened.push_back(path);
      return TRUE;
    });
    internetConfig.maxHttpSessions = 5;
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    setDocumentViewerOpen(nullptr);
    // Also covers a test that stops at a failed ASSERT before it clears the proxy itself.
    internetConfig.httpProxy = "";
  }
  // True means the request ended in time, not that it succeeded: the 404 below returns true as
  // well.
  bool load(const std::string& address, DWORD ms = 20000) {
    auto* r = new LinkLoadRequest(&owner, address.c_str());
    // Taken before start(), so a request that ends inside start() is counted too.
    const int before = owner.ended;
    r->start();
    // The transfer moves on while messages are pumped, so a plain wait would not see it finish.
    return webtest::pumpUntil([&] { return owner.ended > before; }, ms);
  }
  // The stream is a temporary and closes at the end of its statement, so the content is on disk
  // before the path is returned. The folder must already exist.
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(home.file(name), std::ios::binary) << content;
    return home.file(name);
  }

  // Declared first and so destroyed last, after temps and owner.
  tmtest::TempHome home;
  TempFileList temps;
  webtest::Owner owner;
};

TEST_F(RealPeers, PythonHttpServer) {
  ASSERT_EQ(system(("mkdir -p " + home.file("site/sub")).c_str()), 0);
  file("site/page.html", "<html><body>python page</body></html>");
  file("site/sub/inner.txt", "inner");
  webtest::Peer peer;
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  // Covers both a command that cannot be run and a server that never listens.
  if (!peer.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                   home.file("site")},
                  nullptr) ||
      !peer.waitListening(port))
    GTEST_SKIP() << "python3 -m http.server did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  ASSERT_TRUE(load(base + "/page.html"));
  EXPECT_EQ(received()[base + "/page.html"].bytes, "<html><body>python page</body></html>");
  EXPECT_EQ(received()[base + "/page.html"].kind, "page");

  // A folder without its slash is redirected; the listing names the file.
  ASSERT_TRUE(load(base + "/sub"));
  // The result is recorded under the address redirected to, with the slash.
  EXPECT_EQ(received()[base + "/sub/"].kind, "page");
  EXPECT_NE(received()[base + "/sub/"].bytes.find("inner.txt"), std::string::npos);
  // The lookup makes an empty entry, which shows that the listing alone did not load the file.
  EXPECT_EQ(received()[base + "/sub/inner.txt"].kind, "");

  ASSERT_TRUE(load(base + "/sub/inner.txt"));
  EXPECT_EQ(received()[base + "/sub/inner.txt"].kind, "plain");

  ASSERT_TRUE(load(base + "/missing.html"));
  EXPECT_EQ(boxes, std::vector<std::string>{"HTTP server error 404: item not found"});
  EXPECT_TRUE(opened.empty());
}

TEST_F(RealPeers, NginxServesByNameAndWholeBigFiles) {
  ASSERT_EQ(system(("mkdir -p " + home.file("a") + " " + home.file("b") + " " + home.file("nginx/logs")).c_str()), 0);
  file("a/index.html", "<html>server localhost</html>");
  file("b/index.html", "<html>server default</html>");
  std::string big(20 * 1024 * 1024, '\0');
  // Varies the bytes along the file, so a lost, repeated or swapped block shows up: byte 0 is 0
  // and byte 1 is 187, from 2654435761 shifted right by 13 and cut to eight bits.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  file("b/big.bin", big);
  ASSERT_EQ(system(("mkdir -p " + home.file("b/folder")).c_str()), 0);
  file("b/folder/index.html", "<html>folder index</html>");
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  const std::string p = std::to_string(port);
  // Both servers share one port, so the name asked for must decide: localhost gets folder a, any
  // other name folder b. With daemon off, nginx stays the process that Peer started.
  file("nginx/nginx.conf",
       "master_process off;\n"
       "daemon off;\n"
       "pid " + home.file("nginx/nginx.pid") + ";\n"
       "error_log " + home.file("nginx/logs/error.log") + ";\n"
       "events { worker_connections 64; }\n"
       "http {\n"
       "  access_log off;\n"
       "  client_body_temp_path " + home.file("nginx") + ";\n"
       "  types { text/html html; application/octet-stream bin; }\n"
       "  server { listen 127.0.0.1:" + p + " default_server; server_name _; root " + home.file("b") + "; }\n"
       "  server { listen 127.0.0.1:" + p + "; server_name localhost; root " + home.file("a") + "; }\n"
       "}\n");
  webtest::Peer nginx;
  if (!nginx.start({"nginx", "-p", home.file("nginx"), "-c", home.file("nginx/nginx.conf")}, nullptr) ||
      !nginx.waitListening(port))
    GTEST_SKIP() << "nginx did not start";

  // The Host header picks the server.
  ASSERT_TRUE(load("http://localhost:" + p + "/"));
  EXPECT_EQ(received()["http://localhost:" + p + "/"].bytes, "<html>server localhost</html>");
  ASSERT_TRUE(load("http://127.0.0.1:" + p + "/"));
  EXPECT_EQ(received()["http://127.0.0.1:" + p + "/"].bytes, "<html>server default</html>");

  // nginx names the folder with its slash, absolute.
  ASSERT_TRUE(load("http://127.0.0.1:" + p + "/folder"));
  EXPECT_EQ(received()["http://127.0.0.1:" + p + "/folder/"].bytes, "<html>folder index</html>");

  // Through nginx as the HTTP proxy the absolute address is asked for.
  internetConfig.httpProxy = "127.0.0.1";
  internetConfig.httpProxyPort = port;
  ASSERT_TRUE(load("http://localhost/"));
  EXPECT_EQ(received()["http://localhost/"].bytes, "<html>server localhost</html>");
  // The big file is to come straight from the server.
  internetConfig.httpProxy = "";

  // 20 MiB get two minutes instead of the usual twenty seconds.
  ASSERT_TRUE(load("http://127.0.0.1:" + p + "/big.bin", 120000));
  ASSERT_EQ(opened.size(), 1u);
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both 20 MiB strings on a mismatch.
  EXPECT_TRUE(slurp(opened[0]) == big) << "the saved file differs";
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
