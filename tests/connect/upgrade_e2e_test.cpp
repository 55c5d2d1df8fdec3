// The upgrade agent against the server double: Ann is logged on, the
// double offers an upgrade (message 44), and the agent's answers, dialogs
// and the program folder (a folder of the test's own) are checked. Every
// way the upgrade can fail leaves the folder byte-identical with no
// temporary file behind.
#include "connect/upgradeagent.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/modalhook.h"
#include "protocol/servermessages.h"
#include "shell/inifile.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;
using Outcome = conntest::LogonOutcome;
using Folder = std::map<std::string, std::string>;

// The hooks installed in SetUp capture nothing, so what they read and count lives at namespace
// scope and is reset for each test. This path ends in a slash, so file names are appended to it
// directly.
std::string programFolder;
std::string shownFolder;  // the folder the agent is told of, when not programFolder
// What the freeSpace hook reports for any path; ~0ULL is the largest value, so space runs out only
// where a test lowers it.
unsigned long long freeBytes = ~0ULL;
int renameCalls = 0;
// Number of the rename that is to fail, counted from 1. At 0 none fails, because renameCalls is
// raised before the comparison.
int failRenameAt = 0;
int closes = 0;
std::vector<std::string> started;

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Maps each entry's name to its contents, so comparing two snapshots finds added, removed, renamed
// and altered files, though not changed modes. A folder that can't be opened gives an empty map.
Folder snapshot(const std::string& dir) {
  Folder out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out[name] = readText(dir + "/" + name);
  }
  closedir(d);
  return out;
}

// The contents expected for a file id: byte i is id * 7 + i * 31, cut to eight bits. For id 12,
// byte 2 is 84 + 62 = 146. Since the id shifts the pattern, two files with neighbouring ids that
// were swapped would not compare equal.
std::string served(DWORD id, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char(BYTE(id * 7 + i * 31));
  return out;
}

using Handler = std::function<int(const PlatformModalRequest&)>;
// Bridges the plain function pointer to a std::function; ctx must point to a Handler that lives as
// long as the handler is installed.
int callHandler(const PlatformModalRequest& r, void* ctx) { return (*static_cast<Handler*>(ctx))(r); }

struct Boxes {
  std::vector<std::string> texts;
  // Given to Yes/No boxes. The default is not IDYES, so a test has to set IDYES before any
  // question is agreed to.
  int answer = IDOK;
  static int reply(const MessageBoxRequest& r, void* ctx) {
    auto* self = static_cast<Boxes*>(ctx);
    self->texts.push_back(r.text ? r.text : "");
    return (r.type & MB_YESNO) ? self->answer : IDOK;
  }
};

class UpgradeE2E : public conntest::LogonE2ETest {
 protected:
  UpgradeE2E() : LogonE2ETest("tesmarin-upgrade") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    // A skipped SetUp still leads to TearDown, which is why that checks the session and the folder
    // name before using them.
    if (IsSkipped()) return;
    setMessageBoxHandler(Boxes::reply, &shown);
    programFolder = tmtest::makeTempDir("tesmarin-upgrade-program") + "/";
    writeText(programFolder + "tesmarin", "the old program");
    chmod((programFolder + "tesmarin").c_str(), 0755);
    writeText(programFolder + "tesmarin.hlp", "old help");
    freeBytes = ~0ULL;
    renameCalls = failRenameAt = closes = 0;
    started.clear();
    shownFolder.clear();
    UpgradeHooks h;
    h.programDirectory = [] { return CString((shownFolder.empty() ? programFolder : shownFolder).c_str()); };
    h.freeSpace = [](LPCSTR) { return freeBytes; };
    h.renameFile = [](LPCSTR from, LPCSTR to) {
      // Only the chosen call fails, and it leaves the disk alone. Later calls reach the real
      // rename, so renames that undo earlier ones can still succeed.
      if (++renameCalls == failRenameAt) return -1;
      return ::rename(from, to);
    };
    // Records the path and reports success without running anything.
    h.startProgram = [](LPCSTR path) {
      started.emplace_back(path);
      return TRUE;
    };
    h.closeProgram = [] { ++closes; };
    setUpgradeHooks(h);
    ServerMessageHooks sm;
    // Routes the server's upgrade message to the agent; without this hook in place the offers sent
    // by the tests would not reach checkForUpgrade.
    sm.upgradeOffer = checkForUpgrade;
    setServerMessageHooks(sm);
    session = logOn(outcome);
    ASSERT_NE(session, nullptr);
    // Taken once both old files are written and before any offer is made; expectUntouched compares
    // against it.
    before = snapshot(programFolder);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    setServerMessageHooks({});
    setUpgradeHooks({});
    if (session) end(session);
    if (!programFolder.empty()) tmtest::removeTree(programFolder);
    LogonE2ETest::TearDown();
  }

  // Sends the offer and handles it with the script answering the dialogs;
  // returns the offer's file ids in order.
  std::vector<DWORD> offer(const std::string& args, const Handler& script) {
    // Holds the dialogs of one offer only, so a test that makes several offers sees just those of
    // the latest.
    dialogs.clear();
    Handler h = [&](const PlatformModalRequest& r) {
      dialogs.push_back(r.templateId);
      return script(r);
    };
    // The handler points at the local h, so it has to be removed again before this method returns.
    platformSetModalHandler(callHandler, &h);
    const int offersBefore = peer.count("upgrade-offer");
    std::string answer = peer.control("upgrade " + args);
    EXPECT_EQ(answer.rfind("OK", 0), 0u) << answer;
    // The offer is handled once the client answered it or shut the session.
    const int answersBefore = answersSoFar;
    pumpUntil([&] { return peer.count("upgrade-answer") > answersBefore || session->isClosing(); }, 10000);
    // The wait above ends at the first answer, but an accepted offer is followed by a second one
    // with the result; this leaves time for it.
    pumpFor(200);
    answersSoFar = peer.count("upgrade-answer");
    platformSetModalHandler(nullptr, nullptr);
    std::vector<DWORD> ids;
    std::string events = peer.events();
    std::smatch m;
    // A dot does not match a line end, so a match stays within one line of the event log. From
    // "files": [[12, 5], [13, 7]] the group holds the inner lists, and the id pattern below takes
    // the first number of each, 12 and 13.
    std::regex files("\"event\": \"upgrade-offer\".*\"files\": \\[(.*)\\]");
    int seen = 0;
    for (auto it = std::sregex_iterator(events.begin(), events.end(), files); it != std::sregex_iterator(); ++it) {
      // The log covers the whole session, so offers made by earlier calls are passed over: with
      // two before this one, matches 0 and 1 are skipped.
      if (seen++ < offersBefore) continue;
      std::string list = (*it)[1];
      std::regex id("\\[(\\d+),");
      for (auto j = std::sregex_iterator(list.begin(), list.end(), id); j != std::sregex_iterator(); ++j)
        ids.push_back(DWORD(std::stoul((*j)[1])));
    }
    return ids;
  }
  // The statuses the client sent for the latest offers, in order.
  std::vector<int> answers() {
    // Collects from the whole log, so the list grows with each offer in a test. As the tests use
    // them, 0 is sent on accepting and 4 once the files are in place, 1 means later or skip, 2
    // declined without asking and 3 failed.
    std::vector<int> out;
    std::string events = peer.events();
    std::regex answer("\"event\": \"upgrade-answer\".*\"status\": (\\d+)");
    for (auto it = std::sregex_iterator(events.begin(), events.end(), answer); it != std::sregex_iterator(); ++it)
      out.push_back(std::stoi((*it)[1]));
    return out;
  }
  void expectUntouched() {
    EXPECT_EQ(snapshot(programFolder), before) << "the program folder changed";
  }

  Outcome outcome;
  CClientSession* session = nullptr;
  Boxes shown;
  Folder before;
  std::vector<int> dialogs;
  int answersSoFar = 0;
};

constexpr int kOffer = int(CUpgradeDlg::kTemplateId);
constexpr int kCopy = int(CUpgradeCopyDlg::kTemplateId);

// Accepts the offer; any other dialog, such as the copying one, is left to run rather than
// answered at once.
int upgradeNow(const PlatformModalRequest& r) {
  if (r.templateId == kOffer) return CUpgradeDlg::kUpgradeNowId;
  return kModalRunLoop;
}

TEST_F(UpgradeE2E, UpgradeNowPutsTheNewFilesInPlaceAndClosesTheProgram) {
  int rows = 0;
  BOOL nowEnabled = FALSE;
  // An offer is a version followed by name:flags:size for each file. The flag 0x0400 marks a file
  // to start after the upgrade. The window is queried inside the script because the dialog exists
  // only while it is being handled.
  std::vector<DWORD> ids = offer("7 tesmarin:0x0400:3000 newlib.so:0:70000", [&](const PlatformModalRequest& r) {
    if (r.templateId == kOffer) {
      rows = int(SendDlgItemMessageA(r.window, CUpgradeDlg::kFileListId, LB_GETCOUNT, 0, 0));
      nowEnabled = IsWindowEnabled(GetDlgItem(r.window, CUpgradeDlg::kUpgradeNowId));
    }
    return upgradeNow(r);
  });
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(nowEnabled);
  EXPECT_EQ(answers(), (std::vector<int>{0, 4}));
  Folder now = snapshot(programFolder);
  // The two old files plus newlib.so; a leftover temporary or backup file would make it more.
  EXPECT_EQ(now.size(), 3u) << "a temporary file stayed";
  EXPECT_EQ(now["tesmarin"], served(ids[0], 3000));
  EXPECT_EQ(now["newlib.so"], served(ids[1], 70000));
  EXPECT_EQ(now["tesmarin.hlp"], "old help");
  struct stat st;
  ASSERT_EQ(stat((programFolder + "tesmarin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // the replaced program keeps its mode
  // The file to start was asked about once, and the box's No started nothing.
  ASSERT_FALSE(shown.texts.empty());
  EXPECT_NE(shown.texts.back().find("Start it?"), std::string::npos);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(dialogs, (std::vector<int>{kOffer, kCopy}));
}

TEST_F(UpgradeE2E, AFileToStartStartsOnlyOnTheSecondYes) {
  shown.answer = IDYES;
  offer("8 helper:0x0400:10", upgradeNow);
  EXPECT_EQ(answers(), (std::vector<int>{0, 4}));
  EXPECT_EQ(started, std::vector<std::string>{programFolder + "helper"});
  struct stat st;
  ASSERT_EQ(stat((programFolder + "helper").c_str(), &st), 0);
  // There was no earlier helper whose mode could be kept, so the agent itself has to make the file
  // executable.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(UpgradeE2E, LaterSkipAndQuietAnswersLeaveTheFolderAlone) {
  offer("5 tesmarin:0:100", [](const PlatformModalRequest&) { return int(IDCANCEL); });  // Procrastinate
  EXPECT_EQ(answers(), (std::vector<int>{1}));
  offer("5 tesmarin:0:100", [](const PlatformModalRequest&) { return int(CUpgradeDlg::kSkipId); });
  EXPECT_EQ(answers(), (std::vector<int>{1, 1}));
  // Skipping is remembered in the ini file by version number, which later offers are compared
  // with.
  EXPECT_EQ(CIniFile().getInt("Tesmarin", "SkipVersion", 0), 5);
  // The skipped version and older ones are declined without asking.
  offer("5 tesmarin:0:100", upgradeNow);
  offer("4 tesmarin:0:100", upgradeNow);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(answers(), (std::vector<int>{1, 1, 2, 2}));
  // A newer one asks again.
  offer("6 tesmarin:0:100", [](const PlatformModalRequest&) { return int(IDCANCEL); });
  EXPECT_EQ(dialogs, std::vector<int>{kOffer});
  // A quiet connection is never asked.
  session->connection()->setQuiet(TRUE);
  offer("9 tesmarin:0:100", upgradeNow);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(answers(), (std::vector<int>{1, 1, 2, 2, 1, 2}));
  expectUntouched();
  EXPECT_EQ(closes, 0);
}

TEST_F(UpgradeE2E, RefusedNamesFailTheOfferBeforeAnythingIsAsked) {
  // The first offer puts a good name ahead of a bad one: a single refused name fails the whole
  // offer. %2F, %5C and %01 stand for a slash, a backslash and a control character.
  const char* offers[] = {
      "tesmarin:0:10 ..%2Fevil:0:10", "a%2Fb:0:10", "a%5Cb:0:10", "..:0:10", ".:0:10", "bad%01name:0:10",
      ":0:10",  // an empty name
      "user32.dll:0x0800:10", "twice:0:10 twice:0:10",
  };
  std::vector<int> expected;
  for (const char* files : offers) {
    size_t boxes = shown.texts.size();
    offer(std::string("11 ") + files, upgradeNow);
    // A lone 3 for each offer, with no 0 before it, since the refusal comes before the user could
    // accept.
    expected.push_back(3);
    EXPECT_TRUE(dialogs.empty()) << files;
    EXPECT_EQ(shown.texts.size(), boxes + 1) << files;
  }
  EXPECT_EQ(answers(), expected);
  expectUntouched();
}

TEST_F(UpgradeE2E, FailuresDuringCopyingLeaveTheFolderAsItWas) {
  struct Case {
    const char* what;
    const char* script;  // a misbehaviour of the double, or ""
    const char* files;
    std::vector<int> answers;
    // Goes into failRenameAt. With 1 nothing has moved yet; with 4 three renames have already
    // succeeded and must be undone for the folder to match.
    int failRename;
    unsigned long long freeBytes;
    // Answers the copying dialog with IDCANCEL. The server then gets a cancel and no second
    // status, hence the single 0.
    bool cancel;
  };
  // A record that says 500 bytes where the server sends 3.
  const Case cases[] = {
      {"size mismatch", "", "tesmarin:0:500:abc", {0, 3}, 0, ~0ULL, false},
      {"job error", "job-error 12 5", "tesmarin:0:500", {0, 3}, 0, ~0ULL, false},
      {"second file fails", "", "tesmarin.hlp:0:100 tesmarin:0:500:abc", {0, 3}, 0, ~0ULL, false},
      {"rename halfway", "", "tesmarin:0:200 tesmarin.hlp:0:300", {0, 3}, 4, ~0ULL, false},
      {"first backup", "", "tesmarin:0:200 tesmarin.hlp:0:300", {0, 3}, 1, ~0ULL, false},
      {"full disk", "", "tesmarin:0:1", {3}, 0, 4095, false},  // one byte short: 1k
      {"cancel", "stall 12", "tesmarin:0:500", {0}, 0, ~0ULL, true},
  };
  size_t answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's script, which would otherwise still act on this one.
    ASSERT_TRUE(peer.ok("script clear"));
    if (*c.script) {
      ASSERT_TRUE(peer.ok(std::string("script ") + c.script));
    }
    failRenameAt = c.failRename;
    renameCalls = 0;
    freeBytes = c.freeBytes;
    const bool cancel = c.cancel;
    offer(std::string("12 ") + c.files, [cancel](const PlatformModalRequest& r) {
      if (r.templateId == kOffer) return CUpgradeDlg::kUpgradeNowId;
      return cancel ? int(IDCANCEL) : kModalRunLoop;
    });
    if (c.cancel) {
      EXPECT_TRUE(pumpUntil([&] { return peer.count("cancel") > 0; }));
    }
    std::vector<int> all = answers();
    // Keeps only this case's answers. After the first case answered is 2, so from {0, 3, 0, 3} the
    // second takes the last two. The min keeps the start within the list should it ever be
    // shorter.
    std::vector<int> latest(all.begin() + std::ptrdiff_t(std::min(answered, all.size())), all.end());
    answered = all.size();
    EXPECT_EQ(latest, c.answers);
    expectUntouched();
    EXPECT_EQ(closes, 0);
  }
  // Message texts pile up over all the cases, so the full disk's can be looked for after the loop.
  EXPECT_NE(shown.texts.end(), std::find_if(shown.texts.begin(), shown.texts.end(), [](const std::string& t) {
              return t.find("Approximately 1k additional") != std::string::npos;
            }));
}

TEST_F(UpgradeE2E, TheSessionClosingEndsTheCopyingWithoutAnAnswer) {
  // Keeps the transfer from finishing, so the session closes while copying is still under way.
  ASSERT_TRUE(peer.ok("script stall 12"));
  offer("13 tesmarin:0:500", [&](const PlatformModalRequest& r) {
    if (r.templateId == kOffer) return CUpgradeDlg::kUpgradeNowId;
    // Closes from inside the copying dialog's handler, before its loop runs; the loop then has to
    // end by itself.
    session->close(0, 0);
    return kModalRunLoop;
  });
  EXPECT_EQ(answers(), (std::vector<int>{0}));
  expectUntouched();
}

TEST_F(UpgradeE2E, ADroppedLineEndsTheCopyingAndKeepsTheFolder) {
  ASSERT_TRUE(peer.ok("script drop-mid 12"));
  offer("14 tesmarin:0:40000", upgradeNow);
  // offer() may return on the first answer, before the line has dropped, so the closing is awaited
  // here.
  EXPECT_TRUE(pumpUntil([&] { return session->isClosing(); }));
  pumpFor(100);
  EXPECT_EQ(answers(), (std::vector<int>{0}));
  expectUntouched();
}

TEST_F(UpgradeE2E, AFolderTheUserMayNotWriteDisablesUpgradeNow) {
  // Below a plain file no user, root included, may write.
  shownFolder = programFolder + "tesmarin/";
  // Starts as TRUE so that the check below fails if the dialog never appeared.
  BOOL nowEnabled = TRUE;
  std::string explanation;
  offer("15 tesmarin:0:10", [&](const PlatformModalRequest& r) {
    nowEnabled = IsWindowEnabled(GetDlgItem(r.window, CUpgradeDlg::kUpgradeNowId));
    char text[1024] = {};
    GetDlgItemTextA(r.window, CUpgradeDlg::kExplanationId, text, sizeof text);
    explanation = text;
    return int(IDCANCEL);
  });
  EXPECT_FALSE(nowEnabled);
  EXPECT_NE(explanation.find("You may not write to this directory"), std::string::npos) << explanation;
  EXPECT_EQ(answers(), (std::vector<int>{1}));
}

TEST(UpgradeNames, OnlyPlainNamesPass) {
  struct Case {
    const char* name;
    BOOL plain;
  };
  // Only the exact names "." and ".." are refused for their dots, so "..x" passes. Both kinds of
  // slash, the tab and 0x7f are refused wherever they stand.
  const Case cases[] = {{"tesmarin", TRUE}, {"lib.so.1", TRUE}, {"..x", TRUE}, {"", FALSE},
                        {".", FALSE},       {"..", FALSE},      {"a/b", FALSE}, {"a\\b", FALSE},
                        {"a\tb", FALSE},    {"a\x7f", FALSE},   {"/abs", FALSE}};
  for (const Case& c : cases) {
    EXPECT_EQ(isPlainUpgradeName(c.name), c.plain) << c.name;
  }
}

}  // namespace
