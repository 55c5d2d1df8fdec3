#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internet/browserstatus.h"
#include "internet/ftpclient.h"
#include "internet/linkloadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "internet/webstop.h"
#include "internet/winsockiface.h"
#include "platform/base/fsname.h"
#include "shell/sessiontable.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/modalhook.h"
#include "tests/internet/webfixture.h"
#include "tests/support/temp_home.h"

namespace {

using webtest::received;

TEST(FtpPieces, TransferTypesPortAndPasv) {
  struct Case {
    const char* path;
    char type;
  } types[] = {{"/pub/readme.me", 'A'}, {"/pub/README", 'A'}, {"/a.TXT", 'A'}, {"/x/page.htm", 'A'},
               {"/pub/file.ZIP", 'I'}, {"/pub.txt/image", 'A'}, {"/a/b.tar.gz", 'I'}};
  for (const Case& c : types) EXPECT_EQ(ftpTransferTypeFor(c.path), c.type) << c.path;

  EXPECT_EQ(ftpPortCommand(0x0A010203, 1025), "PORT 10,1,2,3,4,1");
  unsigned port = 0;
  EXPECT_TRUE(ftpParsePasv("227 Entering Passive Mode (10,255,255,1,195,80).", &port));
  EXPECT_EQ(port, 195u * 256 + 80);
  for (const char* bad : {"227 nothing", "227 (1,2,3,4,300,1)", "227 (1,2,3,4,0,0)", "2", ""})
    EXPECT_FALSE(ftpParsePasv(bad, &port)) << bad;
}

TEST(FtpPieces, RepliesOfOneOrManyLines) {
  struct Case {
    std::vector<std::string> lines;
    size_t taken;  // lines that belong to the reply
    int result;
  } cases[] = {
      {{"220 ready", "331 next"}, 1, 2},
      {{"550 no such file"}, 1, 550},
      {{"553 not allowed"}, 1, 5},
      // Several lines, with and without codes, up to the one that ends it.
      {{"220-Welcome", "  to the server", "220-more", "220 ready", "331 next"}, 4, 2},
      // Inside a reply another code does not end it.
      {{"230-hello", "250 not the end", "230 logged in"}, 3, 2},
      // Codes below 100 or above 599 go on; the first real code names the reply.
      {{"050 note", "700 odd", "226 done"}, 3, 2},
      {{"050-note", "226 done"}, 2, 2},
      // Without a code the reply has no class, whatever came before.
      {{"garbage"}, 1, 0},
      {{"22"}, 1, 0},
  };
  for (const Case& c : cases) {
    FtpReplyReader reply;
    size_t taken = 0;
    while (taken < c.lines.size() && reply.take(c.lines[taken++])) {
    }
    EXPECT_EQ(taken, c.taken) << c.lines[0];
    EXPECT_EQ(reply.result(), c.result) << c.lines[0];
  }
}

TEST(FtpPieces, ServerKindsFromHelpAndSyst) {
  struct Case {
    int code;
    std::vector<std::string> help;
    const char* syst;  // null: no SYST asked
    int kind;
  } cases[] = {
      {502, {"502 HELP not understood"}, nullptr, kFtpAmateur},
      {214, {"214-NCSA Telnet FTP server"}, nullptr, kFtpNcsa},
      {214, {"214-PC FTP server here"}, nullptr, kFtpQvt},
      {214, {"214-The following commands"}, "215 UNIX Type: L8", kFtpUnix},
      {214, {"214-The following commands"}, "215 Windows_NT", kFtpWindowsNt},
      {214, {"214-The following commands"}, "215 WINDOWS NT Type: L8", kFtpWindowsNtSi},
      {214, {"214-The following commands"}, "215 MultiNet VMS", kFtpVmsMultinet},
      {214, {"214-The following commands"}, "215 VMS", kFtpVmsUcx},
  };
  for (const Case& c : cases) {
    bool askSyst = false;
    int kind = ftpHostTypeFromHelp(c.code, c.help, &askSyst);
    EXPECT_EQ(askSyst, c.syst != nullptr) << c.help[0];
    if (askSyst) kind = ftpHostTypeFromSyst(kind, c.syst);
    EXPECT_EQ(kind, c.kind) << c.help[0];
  }
}

TEST(FtpPieces, ListingLinesOfEveryKind) {
  struct Case {
    int kind;
    std::string line;
    std::vector<std::pair<std::string, bool>> entries;  // name, directory
  } cases[] = {
      {kFtpUnix, "drwxr-xr-x   2 ftp ftp 4096 Jan 01 12:00 docs -> /var/docs", {{"docs", true}}},
      {kFtpUnix, "-rw-r--r--   1 ftp ftp 1536 Jan 01 12:00 file.txt", {{"file.txt", false}}},
      {kFtpUnix, "lrwxrwxrwx   1 ftp ftp 7 Jan 01 12:00 latest -> v1.2", {{"latest", false}}},
      {kFtpUnix, "drwxr-xr-x   2 ftp ftp 4096 Jan 01 12:00 ..", {}},
      {kFtpUnix, "total 12", {}},
      {kFtpSolaris, "drwxr-xr-x   2 ftp ftp 4096 Jan 01 12:00 sub/", {{"sub", true}}},
      {kFtpSiNt, "anything at all 12 name.dat", {{"name.dat", false}}},
      {kFtpChameleon, "SUBDIR  <DIR>  01-01-95", {{"SUBDIR", true}}},
      {kFtpNcsa, "FILE.TXT 1234", {{"FILE.TXT", false}}},
      {kFtpSuperTcp, "OTHER <dir> x", {{"OTHER", true}}},
      {kFtpPcTcp, "<DIR>        tools   ", {{"tools", true}}},
      {kFtpPcTcp, "1234                readme.txt 01-01-95", {{"readme.txt", false}}},
      {kFtpIbmPc, "1234  01-01-95  readme.txt", {{"readme.txt", false}}},
      {kFtpIbmPc, "01-01-95  DIR  tools", {{"tools", true}}},
      {kFtpIbmVm, "PROFILE   EXEC     V 80 1", {{"PROFILE.EXEC", false}}},
      {kFtpIbmVm, "SHORT", {}},
      {kFtpAmateur, "a.txt/                                   b.txt", {{"a.txt", true}, {"b.txt", false}}},
      {kFtpAmateur, "Disk size 1234", {}},
      {kFtpVmsMultinet, "SUB.DIR;1   1  1-JAN-1995", {{"SUB", true}}},
      {kFtpVmsUcx, "FILE.TXT;3   1  1-JAN-1995", {{"FILE.TXT;3", false}}},
      {kFtpVmsUcx, "  continued line", {}},
      {kFtpQvt, "subdir/ 0", {{"subdir", true}}},
      {kFtpWindowsNt, "01-01-20  12:00PM       <DIR>          docs", {{"docs", true}}},
      {kFtpWindowsNt, "01-01-20  12:00PM                 1234 file.bin", {{"file.bin", false}}},
      {kFtpWindowsNt, "-rw-r--r--   1 ftp ftp 10 Jan 01 12:00 unixish", {{"unixish", false}}},
      {kFtpWindowsNtSi,
       "d    " + std::string(51, ' ') + "folder", {{"folder", true}}},
      {kFtpExos, "-rw-r--r--   1 ftp ftp 10 Jan 01 12:00 exos.txt", {{"exos.txt", false}}},
  };
  for (const Case& c : cases) {
    std::vector<ListingEntry> out;
    ftpParseListingLine(c.kind, c.line, &out);
    std::vector<std::pair<std::string, bool>> got;
    for (auto& e : out) got.push_back({e.name, e.isDirectory});
    EXPECT_EQ(got, c.entries) << c.kind << ": " << c.line;
  }
  std::vector<ListingEntry> out;
  ftpParseListingLine(kFtpUnix, "-rw-r--r--   1 ftp ftp 1536 Jan 01 12:00 a", &out);
  ftpParseListingLine(kFtpUnix, "-rw-r--r--   1 ftp ftp 100 Jan 01 12:00 b", &out);
  ftpParseListingLine(kFtpUnix, "lrwxrwxrwx   1 ftp ftp 7 Jan 01 12:00 c -> d", &out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].sizeText, "2k");
  EXPECT_EQ(out[0].dateText, "Jan 01 12:00");
  EXPECT_EQ(out[1].sizeText, "1k");
  EXPECT_EQ(out[2].linkTarget, "d");
}

TEST(FtpPieces, FolderPagesLinkRelativeAndEscapeServerText) {
  DirectoryListing root;
  root.path = "/";
  root.entries = {{"pub", "", "", "Jan 1", true}, {"a&b<c>.txt", "", "1k", "Jan <2>", false}};
  const std::string welcome = "220 <script>x</script>\r\n";
  EXPECT_EQ(ftpDirectoryPage("h", root, "", &welcome),
            "<title>file / at h</title><h1>/</h1><p><b>Subdirectories:</b><br>"
            "<img src=\"prebmp:///5\"><a href=\"pub\">pub</a><tab x=40><tab x=52>Jan 1"
            "<p><b>Files:</b><br><img src=\"prebmp:///6\"><a href=\"a&amp;b&lt;c&gt;.txt\">a&amp;b&lt;c&gt;.txt</a>"
            "<tab x=40>1k<tab x=52>Jan &lt;2&gt;"
            "<pre>\r\n</pre><b>FTP welcome message:</b><p><pre>220 &lt;script&gt;x&lt;/script&gt;\r\n");
  DirectoryListing dir;
  dir.path = "/pub/dir";
  dir.entries = {{"f", "", "1k", "d", false}};
  EXPECT_EQ(ftpDirectoryPage("h", dir, "dir/", nullptr),
            "<title>file /pub/dir at h</title><h1>/pub/dir</h1><p><a href=\"/pub\">Up to parent</a><p>"
            "<p><b>Files:</b><br><img src=\"prebmp:///6\"><a href=\"dir/f\">f</a><tab x=40>1k<tab x=52>d");
  DirectoryListing empty;
  empty.path = "/pub/";
  EXPECT_EQ(ftpDirectoryPage("h", empty, "", nullptr),
            "<title>file /pub/ at h</title><h1>/pub/</h1><p><a href=\"/pub\">Up to parent</a><p>Directory is empty.");
}

TEST(FtpPieces, ReplyLinesEndAtTheirServersLineEnd) {
  struct Case {
    int kind;
    std::string pending;
    bool more;
    size_t length;
  } cases[] = {
      {kFtpUnix, "220 ready\r\n331 next", true, 11},
      {kFtpUnix, "220 no end yet", true, 0},
      {kFtpUnix, "220 the last bytes", false, 18},
      {kFtpUnix, std::string("220 a\0b\r\n", 9), true, 6},
      {kFtpUnix, std::string(5000, 'x'), true, 4000},
      // The EXOS server ends a long line with CR and one byte more.
      {kFtpExos, "331-" + std::string(90, 'x') + "\r@331 password\r\n", true, 96},
      {kFtpExos, "331-" + std::string(90, 'x') + "\r", true, 0},
      {kFtpExos, "230 short\r\n", true, 11},
      {kFtpUnix, "331-" + std::string(90, 'x') + "\r@331 password\r\n", true, 110},
  };
  for (const Case& c : cases) EXPECT_EQ(ftpLineLength(c.pending, c.kind, c.more), c.length) << c.kind << " " << c.pending;
  EXPECT_STREQ(ftpErrorText(10061), "connection refused");
  EXPECT_STREQ(ftpErrorText(4), "error 4");
}

// --- against peers ----------------------------------------------------------------------------

// The logged-on user whose address the anonymous login gives.
struct FtpUser : COpenSession {
  int useCount() const override { return 1; }
  BOOL isQuiet() const override { return FALSE; }
  void notifyListenersClosing(int) override {}
  BOOL currentUserName(CString& name) override {
    name = "Ann Example";
    return TRUE;
  }
  BOOL currentUserNameAndAddress(CString& name, CString& mail) override {
    currentUserName(name);
    mail = address.c_str();
    return TRUE;
  }
  std::string address = "ann@example.org";
};

std::vector<std::string> boxes;
std::vector<std::string> opened;
std::string lastStatus;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FtpLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    webtest::installRecordingSinks();
    received().clear();
    boxes.clear();
    opened.clear();
    setBrowserStatusShow([](const char* text) { lastStatus = text ? text : ""; });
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
    addOpenSession(&user);
    webLoadStarting();
  }
  void TearDown() override {
    removeOpenSession(&user);
    setNetPumpHook(nullptr);
    webLoadStarting();
    delete ftpConnection;
    platformSetModalHandler(nullptr, nullptr);
    setBrowserStatusShow(nullptr);
    setDocumentViewerOpen(nullptr);
  }
  bool startFake(std::vector<std::string> extra) {
    std::vector<std::string> args = {"python3", TESMARIN_FTP_PEER, "--log", home.file("ftp.log"), "--listing",
                                     home.file("listing.txt")};
    args.insert(args.end(), extra.begin(), extra.end());
    return peer.start(args, "LISTENING %u");
  }
  // The program's blocking hook: messages (a timer that ends the session)
  // are handled while a socket call waits.
  static BOOL pumpOneMessage() {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return FALSE;
    DispatchMessageA(&m);
    return TRUE;
  }
  std::string at(const std::string& path) { return "ftp://127.0.0.1:" + std::to_string(peer.port) + path; }
  void load(const std::string& address) {
    auto* r = new LinkLoadRequest(&owner, address.c_str());
    r->start();
    EXPECT_TRUE(owner.requests.empty()) << address;
  }
  std::vector<std::string> commands() {
    std::vector<std::string> lines;
    std::ifstream in(home.file("ftp.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  tmtest::TempHome home;
  FtpUser user;
  TempFileList temps;
  webtest::Peer peer;
  webtest::Owner owner;
};

TEST_F(FtpLoads, FilesFoldersAndOneLoginPerHost) {
  std::ofstream(home.file("listing.txt")) << "total 3\r\n"
                                             "-rw-r--r--   1 ftp ftp 1536 Jan 01 12:00 readme.txt\r\n"
                                             "drwxr-xr-x   2 ftp ftp 4096 Jan 01 12:00 pub\r\n"
                                             "-rw-r--r--   1 ftp ftp 40000 Jan 01 12:00 <b>x</b>.zip\r\n";
  if (!startFake({})) GTEST_SKIP() << "the FTP peer did not start";
  load(at("/data.zip"));
  ASSERT_EQ(opened.size(), 1u);
  std::string want;
  for (int i = 0; i < 40000; ++i) want += char((i * 31 + 7) % 256);
  EXPECT_TRUE(slurp(opened[0]) == want);
  struct stat st;
  ASSERT_EQ(stat(opened[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  load(at("/readme.txt"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(slurp(opened[1]), "read me\r\n");

  load(at("/"));
  const std::string& page = received()[at("/")].bytes;
  EXPECT_NE(page.find("<b>Subdirectories:</b><br><img src=\"prebmp:///5\"><a href=\"pub\">pub</a>"), std::string::npos)
      << page;
  EXPECT_NE(page.find(">&lt;b&gt;x&lt;/b&gt;.zip</a>"), std::string::npos) << page;
  EXPECT_EQ(page.find("FTP welcome message"), std::string::npos);  // shown on the session's first page only

  const std::vector<std::string> sent = commands();
  std::vector<std::string> kinds;
  for (const std::string& c : sent) kinds.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "USER"), 1);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "PASS ann@example.org"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "TYPE I"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "RETR /"), sent.end());  // refused: a folder
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "HELP"), 1);
  EXPECT_TRUE(boxes.empty());
}

// A file named outside ASCII is asked for by its 1252 name and kept under
// that name as the disk spells it; the viewer is given its 1252 path.
TEST_F(FtpLoads, AFileNamedOutsideAsciiIsSavedUnderItsUtf8Name) {
  if (!startFake({})) GTEST_SKIP() << "the FTP peer did not start";
  load(at("/r\xE9sum\xE9.txt"));
  ASSERT_EQ(opened.size(), 1u) << lastStatus;
  const std::string& path = opened[0];
  const std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_EQ(name.rfind("r\xE9sum\xE9-", 0), 0u) << name;
  EXPECT_EQ(slurp(fsPath(path)), "my r\xC3\xA9sum\xC3\xA9\r\n");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FtpLoads, ARefusedPortFallsBackToTheControlPeer) {
  std::ofstream(home.file("listing.txt")) << "";
  if (!startFake({"--refuse-port"})) GTEST_SKIP() << "the FTP peer did not start";
  load(at("/empty/"));
  EXPECT_NE(received()[at("/empty/")].bytes.find("Directory is empty."), std::string::npos);
  EXPECT_NE(received()[at("/empty/")].bytes.find("FTP welcome message:</b><p><pre>220-Welcome to the &lt;b&gt;test"),
            std::string::npos)
      << received()[at("/empty/")].bytes;
  // The 227 reply names 10.255.255.1: only the control peer is ever reached.
  load(at("/slow.bin"));
  ASSERT_EQ(opened.size(), 1u);
  std::string want;
  for (int i = 0; i < 20; ++i)
    for (int b = 0; b < 256; ++b) want += char(b);
  EXPECT_TRUE(slurp(opened[0]) == want);
  std::vector<std::string> sent = commands();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "PASV"), sent.end());
}

// A kept session the server ended, silently or with its 421 read as the
// reply to the next command (TYPE for the second file, PORT for the third,
// which needs no new type): each load logs in again.
TEST_F(FtpLoads, ASessionTheServerDroppedIsOpenedAgain) {
  for (const char* option : {"--drop-after-transfer", "--timeout-after-transfer"}) {
    SCOPED_TRACE(option);
    peer.stop();
    opened.clear();
    std::remove(home.file("ftp.log").c_str());
    if (!startFake({option})) GTEST_SKIP() << "the FTP peer did not start";
    load(at("/readme.txt"));
    load(at("/data.zip"));
    load(at("/slow.bin"));
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(slurp(opened[0]), "read me\r\n");
    EXPECT_EQ(slurp(opened[1]).size(), 40000u);
    EXPECT_EQ(slurp(opened[2]).size(), 5120u);
    const std::vector<std::string> sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "USER anonymous"), 3);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(FtpLoads, FailuresShowTheirTexts) {
  if (!startFake({"--refuse-login"})) GTEST_SKIP() << "the FTP peer did not start";
  load(at("/readme.txt"));
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_EQ(boxes, std::vector<std::string>{"Login failure: 530 not you"});
  EXPECT_EQ(ftpConnection, nullptr);
  load("ftp:///x");
  EXPECT_EQ(lastStatus, "Request failed: no host name specified");
  const tmtest::ReservedPort nobody;
  load("ftp://127.0.0.1:" + std::to_string(nobody.number()) + "/x");
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_TRUE(opened.empty());
}

TEST_F(FtpLoads, Vsftpd) {
  const std::string root = tmtest::makeTempDir("tesmarin-ftp");
  chmod(root.c_str(), 0755);
  ASSERT_EQ(system(("mkdir -p " + root + "/pub/docs").c_str()), 0);
  std::string big(3 * 1024 * 1024, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 2654435761u >> 11);
  std::ofstream(root + "/pub/big.bin", std::ios::binary) << big;
  std::ofstream(root + "/pub/notes.txt") << "line one\nline two\n";
  const tmtest::ReservedPort reserved;
  const unsigned short port = reserved.number();
  std::ofstream(home.file("vsftpd.conf"))
      << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port
      << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_root=" << root
      << "\nno_anon_password=YES\nseccomp_sandbox=NO\nconnect_from_port_20=NO\n"
         "secure_chroot_dir=/var/run/vsftpd/empty\npasv_enable=YES\nport_enable=YES\nxferlog_enable=NO\n";
  webtest::Peer server;
  if (!server.start({"vsftpd", home.file("vsftpd.conf")}, nullptr) || !server.waitListening(port)) {
    tmtest::removeTree(root);
    GTEST_SKIP() << "vsftpd did not start";
  }
  const std::string base = "ftp://127.0.0.1:" + std::to_string(port);
  load(base + "/pub/big.bin");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(slurp(opened[0]) == big);
  load(base + "/pub/notes.txt");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(slurp(opened[1]), "line one\nline two\n");
  load(base + "/pub");
  const std::string& page = received()[base + "/pub"].bytes;
  EXPECT_NE(page.find("<a href=\"/\">Up to parent</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"pub/docs\">docs</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"pub/notes.txt\">notes.txt</a><tab x=40>1k"), std::string::npos) << page;
  EXPECT_EQ(ftpHostType(), kFtpUnix);
  delete ftpConnection;
  server.stop();
  tmtest::removeTree(root);
}

// A real FTP server that wants an account after the password: the input
// dialog asks for it, and what the user types is sent; a cancelled question
// sends an empty account, which the server refuses.
TEST_F(FtpLoads, AnAccountIsAskedForWhenTheServerWantsOne) {
  const std::string root = tmtest::makeTempDir("tesmarin-acct");
  chmod(root.c_str(), 0755);
  std::ofstream(root + "/notes.txt") << "account granted\n";
  struct Answer {
    const char* typed;  // null: the dialog is closed
    bool logsOn;
  };
  for (const Answer& answer : {Answer{"acct42", true}, Answer{nullptr, false}}) {
    SCOPED_TRACE(answer.typed ? answer.typed : "closed");
    delete ftpConnection;
    opened.clear();
    boxes.clear();
    static std::vector<std::string> prompts;
    static const char* typed;
    prompts.clear();
    typed = answer.typed;
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          if (r.kind == kModalMessageBox) {
            boxes.push_back(r.text ? r.text : "");
            return r.buttonCount > 0 ? r.buttons[0] : IDOK;
          }
          char caption[64] = "", prompt[128] = "";
          ::GetWindowTextA(r.window, caption, sizeof caption);
          ::GetDlgItemTextA(r.window, 3010, prompt, sizeof prompt);
          prompts.push_back(std::string(r.name ? r.name : "") + " " + caption + ": " + prompt);
          if (!typed) return int(IDCANCEL);
          ::SetDlgItemTextA(r.window, 3020, typed);
          return int(IDOK);
        },
        nullptr);
    webtest::Peer server;
    if (!server.start({TESMARIN_ACCT_FTPD, root, "acct42"}, "LISTENING %u")) {
      tmtest::removeTree(root);
      GTEST_SKIP() << "pyftpdlib did not start";
    }
    load("ftp://127.0.0.1:" + std::to_string(server.port) + "/notes.txt");
    EXPECT_EQ(prompts, std::vector<std::string>{"DLG_INPUT FTP: Need an account:"});
    if (answer.logsOn) {
      ASSERT_EQ(opened.size(), 1u);
      // A text comes in ASCII mode, with the wire's line ends.
      EXPECT_EQ(slurp(opened[0]), "account granted\r\n");
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(boxes, std::vector<std::string>{"Login failure: 530 Unknown account."});
    }
    delete ftpConnection;
    server.stop();
  }
  tmtest::removeTree(root);
}

// The anonymous password is the user's own address; without one the user
// is told where to set it, and no server is called.
TEST_F(FtpLoads, TheUsersAddressIsThePassword) {
  if (!startFake({})) GTEST_SKIP() << "the FTP peer did not start";
  user.address = "";
  load(at("/readme.txt"));
  EXPECT_EQ(boxes, std::vector<std::string>{"Please configure your Email setting in File - User Info before using FTP."});
  EXPECT_EQ(lastStatus, "Request failed");
  removeOpenSession(&user);
  boxes.clear();
  load(at("/readme.txt"));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_TRUE(commands().empty()) << commands()[0];
  EXPECT_TRUE(opened.empty());
}

// A local file that cannot be made is named in the engine's box once the
// server sends; a folder (refused RETR) still lists without one.
TEST_F(FtpLoads, ALocalFileThatCannotBeMadeIsNamed) {
  struct NoFiles : TempFileMaker {
    CString makeTempPath(LPCSTR, int) override { return "/nonexistent/readme.txt"; }
    int createTempFile(LPCSTR, int, CString* path) override {
      ++tries;
      *path = "/nonexistent/readme.txt";
      return -1;
    }
    int tries = 0;
  } none;
  if (!startFake({})) GTEST_SKIP() << "the FTP peer did not start";
  tempFiles = &none;
  load(at("/readme.txt"));
  tempFiles = &temps;
  EXPECT_EQ(none.tries, 2);
  EXPECT_EQ(boxes, std::vector<std::string>{"Couldn't create file /nonexistent/readme.txt"});
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_TRUE(opened.empty());
  // The session is still in step with the server.
  load(at("/data.zip"));
  EXPECT_EQ(opened.size(), 1u);
}

// An EXOS server's long reply lines end in CR and one byte: the login goes
// through instead of waiting for a line end that never comes.
TEST_F(FtpLoads, AnExosServersLinesAreRead) {
  if (!startFake({"--exos"})) GTEST_SKIP() << "the FTP peer did not start";
  load(at("/readme.txt"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(slurp(opened[0]), "read me\r\n");
}

// Data that never ends: between its pieces the program's input is handled;
// a stop there ends the transfer, the file goes and the next address logs
// in afresh.
TEST_F(FtpLoads, AStopEndsATransferThatNeverEnds) {
  if (!startFake({})) GTEST_SKIP() << "the FTP peer did not start";
  static webtest::Owner* stopOwner;
  static int pumps;
  stopOwner = &owner;
  pumps = 0;
  setNetPumpHook([] {
    // The user presses Stop once a few MB have come.
    if (++pumps == 1000) {
      for (LoadRequest* r : stopOwner->requests) r->cancelled = TRUE;
      requestWebStop();
    }
  });
  load(at("/endless.bin"));
  EXPECT_GE(pumps, 1000);
  EXPECT_LT(pumps, 1100);
  EXPECT_EQ(lastStatus, "Request canceled");
  EXPECT_TRUE(opened.empty());
  webLoadStarting();
  load(at("/readme.txt"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(slurp(opened[0]), "read me\r\n");
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "USER anonymous"), 2);
}

// A file too big for the disk stops the transfer and says why.
TEST_F(FtpLoads, ADownloadWithoutRoomIsStopped) {
  if (!startFake({})) GTEST_SKIP() << "the FTP peer did not start";
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 4 << 20;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  load(at("/endless.bin"));
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("There is not enough room on the disk for ", 0), 0u) << boxes[0];
  EXPECT_EQ(lastStatus, "Request failed");
  EXPECT_TRUE(opened.empty());
}

// The session ends (its pane closes) while a reply is awaited: the load
// ends at once and a later address logs in again.
TEST_F(FtpLoads, ASessionEndedUnderAWaitEndsTheLoad) {
  if (!startFake({"--stall-retr"})) GTEST_SKIP() << "the FTP peer did not start";
  wsStartup();
  static HWND timerWindow = nullptr;
  wsSetBlockingHook(pumpOneMessage);
  const UINT_PTR timer = SetTimer(timerWindow, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    delete ftpConnection;
  });
  load(at("/stall.bin"));
  KillTimer(nullptr, timer);
  wsSetBlockingHook(nullptr);
  EXPECT_EQ(ftpConnection, nullptr);
  EXPECT_EQ(lastStatus, "Request failed");
  load(at("/readme.txt"));
  ASSERT_EQ(opened.size(), 1u);
}

// Another page loads (gopher, its socket calls blocking too) while the
// download waits for its data; after it has ended the user presses Stop,
// and the download's wait ends with the stop, not with the session.
TEST_F(FtpLoads, AStopAfterANestedLoadEndsTheDownload) {
  if (!startFake({"--stall-retr"})) GTEST_SKIP() << "the FTP peer did not start";
  static webtest::Peer gopher;
  if (!gopher.start({"python3", TESMARIN_GOPHER_PEER}, "LISTENING %u")) GTEST_SKIP() << "no gopher peer";
  static webtest::Owner* stopOwner;
  static webtest::Owner other;
  static std::string nestedAt;
  static bool nestedDone, gaveUp;
  stopOwner = &owner;
  gaveUp = false;
  nestedAt = "gopher://127.0.0.1:" + std::to_string(gopher.port) + "/0/about.txt";
  nestedDone = false;
  wsStartup();
  wsSetBlockingHook(pumpOneMessage);
  const UINT_PTR nested = SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    (new LinkLoadRequest(&other, nestedAt.c_str()))->start();
    nestedDone = true;
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR stop, DWORD) {
      KillTimer(nullptr, stop);
      requestWebStop();
      for (LoadRequest* r : stopOwner->requests) r->cancelled = TRUE;
      wsCancelBlockingCall();
    });
  });
  // Should the stop be lost, the session ends a while later.
  const UINT_PTR giveUp = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    gaveUp = true;
    delete ftpConnection;
  });
  load(at("/stall.bin"));
  KillTimer(nullptr, nested);
  KillTimer(nullptr, giveUp);
  wsSetBlockingHook(nullptr);
  gopher.stop();
  EXPECT_TRUE(nestedDone);
  EXPECT_FALSE(gaveUp);
  EXPECT_FALSE(received()[nestedAt].bytes.empty());
  EXPECT_EQ(lastStatus, "Request canceled");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(opened.empty());
}

// Stop pressed while a second load waits inside the download's wait: its
// cancel reaches that inner call, and a third load starts at once, inside
// the same wait. The stop still ends the download when its call resumes,
// while the load begun after the stop runs to its end.
TEST_F(FtpLoads, AStopEndsEveryWaitingLoadWhateverStartsAfter) {
  if (!startFake({"--stall-retr"})) GTEST_SKIP() << "the FTP peer did not start";
  static webtest::Peer gopher;
  if (!gopher.start({"python3", TESMARIN_GOPHER_PEER}, "LISTENING %u")) GTEST_SKIP() << "no gopher peer";
  static webtest::Owner* downloadOwner;
  static webtest::Owner inner, after;
  static std::string innerAt, afterAt;
  static bool gaveUp;
  downloadOwner = &owner;
  gaveUp = false;
  innerAt = "gopher://127.0.0.1:" + std::to_string(gopher.port) + "/0/stall";
  afterAt = "gopher://127.0.0.1:" + std::to_string(gopher.port) + "/0/about.txt";
  wsStartup();
  // As the program's hook: a call that a stop concerns is cancelled, other
  // waits handle messages.
  wsSetBlockingHook([]() -> BOOL {
    if (webStopRequested()) {
      wsCancelBlockingCall();
      return FALSE;
    }
    return pumpOneMessage();
  });
  const UINT_PTR nested = SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR stop, DWORD) {
      KillTimer(nullptr, stop);
      // Stop Request, as the pane does it during a blocking call.
      requestWebStop();
      for (webtest::Owner* o : {downloadOwner, &inner})
        for (LoadRequest* r : o->requests) r->cancelled = TRUE;
      wsCancelBlockingCall();
      webLoadStarting();
      (new LinkLoadRequest(&after, afterAt.c_str()))->start();
    });
    (new LinkLoadRequest(&inner, innerAt.c_str()))->start();
  });
  // Should the stop be lost, the session ends a while later.
  const UINT_PTR giveUp = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    gaveUp = true;
    delete ftpConnection;
  });
  load(at("/stall.bin"));
  KillTimer(nullptr, nested);
  KillTimer(nullptr, giveUp);
  wsSetBlockingHook(nullptr);
  gopher.stop();
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(lastStatus, "Request canceled");
  EXPECT_TRUE(inner.requests.empty());
  EXPECT_TRUE(after.requests.empty());
  EXPECT_TRUE(received()[afterAt].ended);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(opened.empty());
}

// The end of the service during the login: a server that answers 421, or
// a reply cut off when the session is closed under the wait for it (its
// part that came counts as 421). The box gives the server's words as far
// as they came, never an older reply's; a login the user stopped shows
// none. The next address logs in afresh.
TEST_F(FtpLoads, TheEndOfTheServiceDuringTheLoginIsToldInTheServersWords) {
  static webtest::Owner* stopOwner;
  stopOwner = &owner;
  struct Case {
    const char* option;
    TIMERPROC meanwhile;  // half a second into the load
    const char* box;      // null: none
    const char* status;
  } cases[] = {
      {"--busy-once", nullptr, "Login failure: 421 Too many users, try later", "Request failed"},
      {"--cut-pass",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         // The session ends, as when the socket layer is switched.
         KillTimer(nullptr, id);
         delete ftpConnection;
       },
       "Login failure: 530 Login incorrect, too many us", "Request failed"},
      {"--cut-pass",
       [](HWND, UINT, UINT_PTR id, DWORD) {
         // The user presses Stop.
         KillTimer(nullptr, id);
         requestWebStop();
         for (LoadRequest* r : stopOwner->requests) r->cancelled = TRUE;
         wsCancelBlockingCall();
       },
       nullptr, "Request canceled"},
  };
  wsStartup();
  wsSetBlockingHook(pumpOneMessage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    peer.stop();
    boxes.clear();
    opened.clear();
    lastStatus.clear();
    if (!startFake({c.option})) {
      wsSetBlockingHook(nullptr);
      GTEST_SKIP() << "the FTP peer did not start";
    }
    const UINT_PTR timer = c.meanwhile ? SetTimer(nullptr, 0, 500, c.meanwhile) : 0;
    load(at("/readme.txt"));
    if (timer) KillTimer(nullptr, timer);
    EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(lastStatus, c.status);
    EXPECT_EQ(ftpConnection, nullptr);
    EXPECT_TRUE(opened.empty());
    boxes.clear();
    webLoadStarting();  // as a new load from the pane does
    load(at("/readme.txt"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(slurp(opened[0]), "read me\r\n");
    EXPECT_TRUE(boxes.empty());
  }
  wsSetBlockingHook(nullptr);
}

// A reply of any length is read to its final line, and the server's words
// kept for the folder page stay bounded; a reply cut in the middle of its
// line, wherever it comes, is told in the same box.
TEST_F(FtpLoads, LongRepliesAreReadWholeAndCutOnesAreTold) {
  std::ofstream(home.file("listing.txt")) << "";
  for (const char* where : {"greeting", "user", "pass"}) {
    SCOPED_TRACE(where);
    peer.stop();
    delete ftpConnection;
    boxes.clear();
    opened.clear();
    if (!startFake({"--long-reply", where})) GTEST_SKIP() << "the FTP peer did not start";
    load(at("/readme.txt"));
    EXPECT_TRUE(boxes.empty()) << boxes.front().substr(0, 80);
    ASSERT_EQ(opened.size(), 1u) << lastStatus;
    EXPECT_EQ(slurp(opened[0]), "read me\r\n");
  }
  // The first page of a session shows the welcome, as far as it is kept.
  peer.stop();
  delete ftpConnection;
  if (!startFake({"--long-reply", "greeting"})) GTEST_SKIP() << "the FTP peer did not start";
  load(at("/"));
  const std::string& page = received()[at("/")].bytes;
  EXPECT_NE(page.find("FTP welcome message:</b><p><pre>220-line 1 of 100000"), std::string::npos) << page.substr(0, 300);
  EXPECT_LT(page.size(), 2 * kFtpMaxMessageLog);

  for (const char* where : {"greeting", "user", "pass", "port", "retr"}) {
    SCOPED_TRACE(where);
    peer.stop();
    delete ftpConnection;
    boxes.clear();
    opened.clear();
    lastStatus.clear();
    if (!startFake({"--cut", where})) GTEST_SKIP() << "the FTP peer did not start";
    load(at("/readme.txt"));
    EXPECT_EQ(boxes, std::vector<std::string>{kFtpReplyLostText});
    EXPECT_EQ(lastStatus, "Request failed");
    EXPECT_TRUE(opened.empty());
  }
}

// A refusal of a megabyte in one word: the box wraps it into lines and
// stays whole on the screen, its icon and title in view.
TEST_F(FtpLoads, AHugeRefusalIsWrappedOnTheScreen) {
  if (!startFake({"--huge-refusal"})) GTEST_SKIP() << "the FTP peer did not start";
  static RECT box, text;
  static std::string shown;
  static int lineHeight, neededWidth;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        GetWindowRect(r.window, &box);
        HWND t = GetDlgItem(r.window, 0xFFFF);
        GetWindowRect(t, &text);
        char buffer[512] = "";
        GetWindowTextA(t, buffer, sizeof buffer);
        shown = buffer;
        HDC dc = GetDC(t);
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(t, WM_GETFONT, 0, 0)));
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        // What the text needs at the control's width: a word wider than
        // that would stand out of it, cut.
        RECT need{0, 0, text.right - text.left, 0};
        DrawTextA(dc, buffer, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        neededWidth = need.right - need.left;
        ReleaseDC(t, dc);
        lineHeight = tm.tmHeight;
        return r.buttons[0];
      },
      nullptr);
  load(at("/readme.txt"));
  EXPECT_EQ(lastStatus, "Request failed");
  std::string joined;
  for (char c : shown)
    if (c != '\n') joined += c;
  EXPECT_EQ(joined, "Login failure: 530 " + std::string(196, 'x'));
  EXPECT_GE((text.bottom - text.top) / lineHeight, 2) << "wrapped";
  EXPECT_LE(neededWidth, text.right - text.left) << "no line cut";
  EXPECT_GE(box.left, 0);
  EXPECT_GE(box.top, 0);
  EXPECT_LE(box.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(text.right, box.right);
}

}  // namespace
