/*
 * Checks page and file loads without a server: how an address picks its protocol handler or image
 * sink, which local files are read, how a redirect is answered and what a file sink does with its
 * body. The recording sinks put what a load delivers into received(), keyed by address, while
 * message boxes land in boxes, status text in lastStatus and request outcomes in the owner's
 * counters. Local loads and redirects finish inside start() or redirect(), so results are checked
 * right after the call, with no message pumping. The hooks and settings are shared by the whole
 * process, so whatever a test changes must be put back.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/documentcache.h"
#include "internet/httpclient.h"
#include "internet/internetconfig.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "internet/url.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/internet/webfixture.h"
#include "tests/support/temp_home.h"
#include "internet/datasink.h"
#include "platform/base/fsname.h"

namespace {

using webtest::received;

std::vector<std::string> boxes;
// SetUp leaves this from the test before, so it means something only after a call that reports a
// status.
std::string lastStatus;

class Loads : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::installRecordingSinks();
    received().clear();
    boxes.clear();
    setBrowserStatusShow([](const char* text) { lastStatus = text ? text : ""; });
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          boxes.push_back(r.text ? r.text : "");
          // Pressing the first button at once keeps a modal call from waiting for a user.
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        nullptr);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    setBrowserStatusShow(nullptr);
    internetConfig.ftpProxy = internetConfig.gopherProxy = "";
    setOwnSchemeHandlerFactory(nullptr);
  }
  tmtest::TempHome home;
  webtest::Owner owner;
};

// Adds nothing but a distinct type, by which dynamic_cast can tell that a handler came from the
// installed factory.
class Marker : public ProtocolHandler {};

TEST_F(Loads, SchemesChooseTheirHandlers) {
  setOwnSchemeHandlerFactory([](const Link&) -> ProtocolHandler* { return new Marker; });
  enum Kind { kNone, kHttp, kLocal, kOwn };
  struct Case {
    const char* address;
    bool ftpProxy;
    Kind kind;
  } cases[] = {
      {"http://h/x", false, kHttp},      {"HTTP://h/x", false, kHttp},
      {"page.html", false, kHttp},       {"file:///tmp/x.html", false, kLocal},
      {"FILE:///tmp/x", false, kLocal},  {"file://h/x", true, kHttp},
      {"ftp://h/x", true, kHttp},        {"gopher://h/1/", false, kNone},
      {"tesmarin:///emb/1/x", false, kOwn},
  };
  for (const Case& c : cases) {
    internetConfig.ftpProxy = c.ftpProxy ? "proxy" : "";
    ProtocolHandler* h = createProtocolHandler(Url(c.address));
    // Null and a handler of some other type both come out as kNone.
    Kind got = !h ? kNone
               : dynamic_cast<HttpHandler*>(h)     ? kHttp
               : dynamic_cast<LocalFileHandler*>(h) ? kLocal
               : dynamic_cast<Marker*>(h)           ? kOwn
                                                    : kNone;
    EXPECT_EQ(got, c.kind) << c.address;
    delete h;
  }
  // Set after the loop, whose gopher row needs to see no proxy and expects no handler and no box.
  internetConfig.gopherProxy = "gw";
  ProtocolHandler* g = createProtocolHandler(Url("gopher://h/1/"));
  EXPECT_NE(dynamic_cast<HttpHandler*>(g), nullptr);
  delete g;
  EXPECT_TRUE(boxes.empty());

  for (const char* address : {"mailto:someone@example", "news:comp.x"}) {
    boxes.clear();
    EXPECT_EQ(createProtocolHandler(Url(address)), nullptr);
    const std::string scheme = std::string(address).substr(0, std::string(address).find(':'));
    EXPECT_EQ(boxes, std::vector<std::string>{"\"" + scheme + "\" protocol not supported"});
  }
}

TEST_F(Loads, ImageSinksFollowTheAddressEnding) {
  // The ending is compared with case: a.gif gives a gif sink either way, but a.GIF falls through
  // to the page sink, or to none when only images are wanted.
  struct Case {
    const char* address;
    bool imageOnly;
    const char* kind;  // null: no sink
  } cases[] = {
      {"http://h/a.gif", true, "gif"},  {"http://h/a.gif", false, "gif"}, {"http://h/a.GIF", false, "page"},
      {"http://h/a.GIF", true, nullptr}, {"http://h/a.jpg", false, nullptr}, {"http://h/a.xbm", false, nullptr},
      {"http://h/a.html", true, nullptr}, {"http://h/a.html", false, "page"},
  };
  for (const Case& c : cases) {
    received().clear();
    ContentSink* sink = createImageSink(Url(c.address), c.imageOnly);
    if (!c.kind) {
      EXPECT_EQ(sink, nullptr) << c.address;
    } else {
      ASSERT_NE(sink, nullptr) << c.address;
      // The sink's kind is on record as soon as it is created; nothing has been written to it.
      EXPECT_EQ(received()[c.address].kind, c.kind) << c.address;
    }
    delete sink;
  }
}

TEST_F(Loads, LocalFilesAreReadWhole) {
  const std::string path = home.file("page.html");
  std::string content;
  // Comes to 63,890 bytes: nine fixed characters a line, plus one to four digits.
  for (int i = 0; i < 5000; ++i) content += "<p>line " + std::to_string(i) + "\n";  // several blocks
  std::ofstream(path) << content;
  auto* r = new LinkLoadRequest(&owner, ("file://" + path).c_str());
  r->start();
  EXPECT_TRUE(owner.requests.empty());
  const webtest::Received& got = received()["file://" + path];
  EXPECT_EQ(got.bytes, content);
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(owner.pages, 1);
  EXPECT_EQ(owner.failures, 0);
}

TEST_F(Loads, OnlyRegularLocalFilesAreRead) {
  const std::string fifo = home.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = home.file("folder");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::ofstream(home.file("picture.jpg")) << "not shown";
  // Opening a fifo without a writer would block, and /dev/zero would never end, so reading either
  // would hang the program. picture.jpg is an existing regular file, so its status carries no open
  // error.
  struct Case {
    std::string path;
    const char* status;
  } cases[] = {
      {fifo, "Request failed: could not open file"},
      {dir, "Request failed: could not open file"},
      {"/dev/zero", "Request failed: could not open file"},
      {home.file("missing.html"), "Request failed: could not open file"},
      {home.file("picture.jpg"), "Request failed"},
  };
  for (const Case& c : cases) {
    // One owner serves all the rows, so the count is compared with its value before this load.
    const int failures = owner.failures;
    auto* r = new LinkLoadRequest(&owner, ("file://" + c.path).c_str());
    r->start();
    EXPECT_EQ(lastStatus, c.status) << c.path;
    EXPECT_EQ(owner.failures, failures + 1) << c.path;
  }
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(owner.requests.empty());
}

// A file: address is 1252 text like any other; the file it names lies in a
// folder the disk spells in UTF-8.
TEST_F(Loads, ALocalFileNamedOutsideAsciiIsRead) {
  ASSERT_EQ(mkdir(home.file("Zo\xC3\xAB").c_str(), 0700), 0);
  std::ofstream(home.file("Zo\xC3\xAB/r\xC3\xA9sum\xC3\xA9.html")) << "<p>r\xE9sum\xE9";
  // Here ë and é are the single bytes EB and E9, where the folder and file above were created with
  // C3 AB and C3 A9.
  const std::string address = "file://" + home.file("Zo\xEB/r\xE9sum\xE9.html");
  auto* r = new LinkLoadRequest(&owner, address.c_str());
  r->start();
  EXPECT_EQ(received()[address].bytes, "<p>r\xE9sum\xE9");
  EXPECT_EQ(owner.failures, 0) << lastStatus;
}

// A download named outside ASCII is kept under that name as the disk spells
// it, and the viewer is given its 1252 path.
TEST_F(Loads, ADownloadNamedOutsideAsciiIsKeptUnderItsUtf8Name) {
  TempFileList temps;
  // Static because the viewer hook is given a lambda without captures.
  static std::string viewed;
  setDocumentViewerOpen([](const char* path, const char*) -> BOOL { return viewed = path, TRUE; });
  {
    FileSink sink(Url("http://h/r\xE9sum\xE9.txt"), "text/plain");
    const BYTE bytes[] = "caf\xC3\xA9";
    // Five bytes, as é takes two; the array's closing zero is left out.
    EXPECT_TRUE(sink.write(bytes, 5));
    sink.end();
  }
  setDocumentViewerOpen(nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  // The name keeps its stem, then a dash and a part that is not fixed, then its ending.
  ASSERT_EQ(viewed.rfind(std::string(LPCSTR(privateTempDirectory())) + "r\xE9sum\xE9-", 0), 0u) << viewed;
  EXPECT_EQ(viewed.substr(viewed.size() - 4), ".txt");
  // viewed holds 1252 text, so fsPath must turn it into the disk's spelling before the file can be
  // opened.
  std::ifstream in(fsPath(viewed), std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "caf\xC3\xA9");
}

// A finished resource in the cache answers a redirect without a transfer.
TEST_F(Loads, RedirectsAreCheckedAndACachedTargetAnswersAtOnce) {
  Link cachedLink;
  cachedLink.text = "http://h/cached.html";
  auto* cached = new DataSink(cachedLink);
  documentCache.add(cached);
  // Never started, so nothing connects to this port; redirect() is called directly.
  auto* r = new LinkLoadRequest(&owner, "http://127.0.0.1:1/start");
  EXPECT_EQ(r->redirect("http://127.0.0.1:1/start"), 0);  // the same address is not followed
  // A web address may lead neither to a local file nor to the program's own scheme; 0 means the
  // redirect was not followed.
  EXPECT_EQ(r->redirect("file:///etc/passwd"), 0);
  EXPECT_EQ(r->redirect("tesmarin:///doc/1"), 0);
  EXPECT_EQ(r->redirect("http://h/cached.html"), 1);
  EXPECT_TRUE(owner.requests.empty());
  EXPECT_EQ(owner.pages, 1);
  EXPECT_EQ(owner.hints, std::vector<int>{2});
  // The cache outlives the test, so the entry is taken out again.
  documentCache.remove("http://h/cached.html");
}

// A temporary folder that takes no file: the box, no write, no viewer.
TEST_F(Loads, AFileSinkWithoutAFileRefusesTheBody) {
  class NoFiles : public TempFileMaker {
   public:
    CString makeTempPath(LPCSTR, int) override { return "/nonexistent-folder/x.bin"; }
  } noFiles;
  // noFiles is local to this test, so the old pointer must be back before it goes out of scope.
  TempFileMaker* saved = tempFiles;
  tempFiles = &noFiles;
  static int viewerCalls = 0;
  setDocumentViewerOpen([](const char*, const char*) -> BOOL { return ++viewerCalls, TRUE; });
  {
    FileSink sink(Url("http://h/x.bin"), "application/octet-stream");
    // The box comes from the constructor, before any write is tried.
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: Couldn't create file /nonexistent-folder/x.bin"});
    const BYTE bytes[] = "abc";
    EXPECT_FALSE(sink.write(bytes, 3));
    sink.end();
  }
  EXPECT_EQ(viewerCalls, 0);
  setDocumentViewerOpen(nullptr);
  tempFiles = saved;
}

}  // namespace
