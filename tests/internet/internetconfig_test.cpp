/*
 * Checks how settings travel between the configuration object and the Internet section of the INI
 * file, and how a file is handed to a viewer program. The settings tests store raw values, call
 * read() or write() on objects of their own, and compare fields, stored keys and the box texts
 * caught by a modal handler. The viewer tests fill the three parallel lists of the global
 * internetConfig, from which launchViewerFor chooses, and let real programs leave a mark in a
 * file. Each test has a temporary home, and the global lists are emptied after it.
 */
#include "internet/internetconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/profile.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "shell/inifile.h"
#include "tests/support/temp_home.h"

namespace {

const char kSection[] = "Internet";

void store(LPCSTR key, LPCSTR value) { CIniFile().writeString(kSection, key, value); }
// The default "<absent>" tells a missing key from one stored empty.
CString stored(LPCSTR key) { return CIniFile().getString(kSection, key, "<absent>"); }

void storeList(LPCSTR name, const std::vector<const char*>& items) {
  CStringArray a;
  for (const char* s : items) a.Add(s);
  CIniFile().writeList(kSection, name, a);
}

// Makes a list comparable as a whole, so one check covers length, order and text.
std::vector<std::string> listOf(const CStringArray& a) {
  std::vector<std::string> v;
  for (int i = 0; i < a.GetSize(); ++i) v.push_back(std::string(a[i]));
  return v;
}

// A file that cannot be opened gives an empty string, which ranOn takes as "nothing yet".
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Collects the texts of message boxes and answers OK.
class InternetSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void* context) {
          // The lambda cannot capture, so the fixture's vector comes in through the context
          // pointer. TearDown removes the handler before that vector is destroyed.
          static_cast<std::vector<std::string>*>(context)->push_back(r.text ? r.text : "");
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        &boxes);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    internetConfig.viewerTypes.RemoveAll();
    internetConfig.viewerExtensions.RemoveAll();
    internetConfig.viewerApps.RemoveAll();
  }
  tmtest::TempHome home;
  std::vector<std::string> boxes;
};

TEST_F(InternetSettings, MissingOrEmptyValuesTakeTheDefaults) {
  // The first round has no keys at all, the second has keys with empty values; both must give the
  // same defaults.
  for (bool empty : {false, true}) {
    if (empty) {
      for (const char* key : {"yourname", "telnet", "httpProxy", "httpProxyPort", "ftpProxyPort",
                              "gopherProxyPort", "newsProxyPort", "nsess"})
        store(key, "");
    }
    InternetConfig config;
    // A value from before must not outlive a read that finds nothing for it.
    config.httpProxy = "stale";
    ASSERT_TRUE(config.read());
    EXPECT_TRUE(config.yourName.IsEmpty());
    EXPECT_TRUE(config.telnetApp.IsEmpty());
    EXPECT_TRUE(config.httpProxy.IsEmpty());
    EXPECT_EQ(config.httpProxyPort, 80);
    EXPECT_EQ(config.ftpProxyPort, 80);
    EXPECT_EQ(config.gopherProxyPort, 80);
    EXPECT_EQ(config.newsProxyPort, 80);
    EXPECT_EQ(config.maxHttpSessions, 5);
    // No viewer lists: the built-in table, every entry without a program.
    ASSERT_EQ(config.viewerTypes.GetSize(), 26);
    ASSERT_EQ(config.viewerExtensions.GetSize(), 26);
    ASSERT_EQ(config.viewerApps.GetSize(), 26);
    EXPECT_STREQ(config.viewerTypes[0], "text/richtext");
    EXPECT_STREQ(config.viewerExtensions[0], "rtx,rtf");
    EXPECT_STREQ(config.viewerTypes[4], "image/jpeg");
    EXPECT_STREQ(config.viewerExtensions[4], "jpg,jpeg,jpe");
    // A type may have no extensions. Its empty entry still takes up a place, which keeps the three
    // lists in step.
    EXPECT_STREQ(config.viewerTypes[21], "application/rtf");
    EXPECT_STREQ(config.viewerExtensions[21], "");
    EXPECT_STREQ(config.viewerTypes[25], "application/mac-binhex40");
    EXPECT_STREQ(config.viewerExtensions[25], "hqx");
    for (int i = 0; i < 26; ++i) EXPECT_STREQ(config.viewerApps[i], "?") << i;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(InternetSettings, HttpSessionLimitIsHeldToOneToTwenty) {
  // Numbers outside the range move to the nearer end, -4 to 1 and 50 to 20. Text that is no number
  // ends at 1, unlike an empty value, which gives the default 5.
  const std::pair<const char*, int> cases[] = {{"0", 1}, {"-4", 1}, {"1", 1}, {"7", 7}, {"20", 20}, {"50", 20},
                                               {"x", 1}};
  for (const auto& [value, expected] : cases) {
    store("nsess", value);
    InternetConfig config;
    config.read();
    EXPECT_EQ(config.maxHttpSessions, expected) << value;
  }
}

TEST_F(InternetSettings, WrittenValuesReadBack) {
  store("newsProxy", "news.example");  // set by hand; never written
  store("newsProxyPort", "119");
  InternetConfig config;
  config.read();
  config.yourName = "  Lee Revor ";
  config.mailAddress = " lee@example.org";
  config.mailServer = "mail ";
  config.newsServer = " news ";
  config.signature = "  -- Lee  ";
  config.telnetApp = " telnet.exe ";
  config.tn3270App = "tn3270.exe";
  config.httpProxy = "proxy.example";
  config.httpProxyPort = 8080;
  config.ftpProxy = "ftp.proxy";
  config.ftpProxyPort = 2121;
  config.gopherProxy = "gopher.proxy";
  config.gopherProxyPort = 7070;
  config.maxHttpSessions = 12;
  config.newsProxy = "changed";
  config.viewerTypes.RemoveAll();
  config.viewerExtensions.RemoveAll();
  config.viewerApps.RemoveAll();
  for (int i = 0; i < 12; ++i) {  // past nine, where key names grow a digit
    CString s;
    s.Format("type/%d", i);
    config.viewerTypes.Add(s);
    s.Format("e%d,x%d", i, i);
    config.viewerExtensions.Add(s);
    // A quoted program path with a blank, followed by an option: the quotes must come back from
    // the file unchanged.
    s.Format("\"/opt/view %d/bin\" -q", i);
    config.viewerApps.Add(s);
  }
  ASSERT_TRUE(config.write());
  // Trimmed fields are trimmed in the object too; the signature is not.
  EXPECT_STREQ(config.yourName, "Lee Revor");
  EXPECT_STREQ(config.signature, "  -- Lee  ");

  // A second object, so what it holds after read() comes from the file and not from the fields set
  // above.
  InternetConfig back;
  ASSERT_TRUE(back.read());
  EXPECT_STREQ(back.yourName, "Lee Revor");
  EXPECT_STREQ(back.mailAddress, "lee@example.org");
  EXPECT_STREQ(back.mailServer, "mail");
  EXPECT_STREQ(back.newsServer, "news");
  EXPECT_STREQ(stored("signature"), "  -- Lee  ");
  EXPECT_STREQ(back.telnetApp, "telnet.exe");
  EXPECT_STREQ(back.tn3270App, "tn3270.exe");
  EXPECT_STREQ(back.httpProxy, "proxy.example");
  EXPECT_EQ(back.httpProxyPort, 8080);
  EXPECT_STREQ(back.ftpProxy, "ftp.proxy");
  EXPECT_EQ(back.ftpProxyPort, 2121);
  EXPECT_STREQ(back.gopherProxy, "gopher.proxy");
  EXPECT_EQ(back.gopherProxyPort, 7070);
  EXPECT_EQ(back.maxHttpSessions, 12);
  // The first object held "changed" when it was written, yet the value set by hand is still in the
  // file.
  EXPECT_STREQ(back.newsProxy, "news.example");
  EXPECT_EQ(back.newsProxyPort, 119);
  EXPECT_EQ(listOf(back.viewerTypes), listOf(config.viewerTypes));
  EXPECT_EQ(listOf(back.viewerExtensions), listOf(config.viewerExtensions));
  EXPECT_EQ(listOf(back.viewerApps), listOf(config.viewerApps));
  EXPECT_STREQ(stored("nsess"), "12");
  EXPECT_STREQ(stored("httpProxyPort"), "8080");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(InternetSettings, ALineBreakCannotAddKeys) {
  InternetConfig config;
  config.read();
  // Written as it stands, this would open another section and set a key there. The value is cut at
  // its first line break, so only "bye" is stored.
  config.signature = "bye\n[Preferences]\nTunnel=1";
  // The same with CRLF inside a list entry: vApp2 aims at the second program, which must still
  // read "?" afterwards.
  config.viewerApps[0] = "viewer\r\nvApp2=evil";
  ASSERT_TRUE(config.write());
  EXPECT_STREQ(stored("signature"), "bye");
  EXPECT_STREQ(CIniFile().getString("Preferences", "Tunnel", "<absent>"), "<absent>");
  InternetConfig back;
  back.read();
  EXPECT_STREQ(back.viewerApps[0], "viewer");
  EXPECT_STREQ(back.viewerApps[1], "?");
}

// Entries belong together by index, so three types against two programs cannot be matched up.
// read() then empties all three lists and shows a box, but still returns true.
TEST_F(InternetSettings, ViewerListsOfDifferentLengthsAreDropped) {
  storeList("vTypes", {"a/b", "c/d", "e/f"});
  storeList("vExt", {"ab", "cd", "ef"});
  storeList("vApp", {"x", "y"});
  InternetConfig config;
  ASSERT_TRUE(config.read());
  EXPECT_EQ(config.viewerTypes.GetSize(), 0);
  EXPECT_EQ(config.viewerExtensions.GetSize(), 0);
  EXPECT_EQ(config.viewerApps.GetSize(), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"Error reading configuration data"});
  EXPECT_EQ(launchViewerFor("/tmp/f.ab", "f.ab", "a/b"), 0);

  // Equal lengths are taken as they stand.
  storeList("vApp", {"x", "y", "z"});
  config.read();
  EXPECT_EQ(listOf(config.viewerApps), (std::vector<std::string>{"x", "y", "z"}));
  // Still the one box from the first read; the second had nothing to report.
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(InternetSettings, AFailedWriteSaysSoOnce) {
  InternetConfig config;
  config.read();
  // A folder where the INI file should be: no write can land.
  platformForgetProfiles();
  ASSERT_EQ(mkdir(home.file("tesmarin.ini").c_str(), 0700), 0);
  EXPECT_FALSE(config.write());
  // A single box stands for the whole write, however many keys it tried to store.
  EXPECT_EQ(boxes, std::vector<std::string>{"Error updating configuration"});
  rmdir(home.file("tesmarin.ini").c_str());
  platformForgetProfiles();
}

// Viewers that copy a marker file over the path they are given, so the test
// sees which entry ran.
class ViewerLaunch : public InternetSettings {
 protected:
  // Starts from empty lists, so only the entries a test adds can be chosen.
  void SetUp() override {
    InternetSettings::SetUp();
    internetConfig.viewerTypes.RemoveAll();
    internetConfig.viewerExtensions.RemoveAll();
    internetConfig.viewerApps.RemoveAll();
  }
  // Appends one element to each list, which keeps them parallel. A null marker makes an entry
  // without a program.
  void add(const char* type, const char* extensions, const char* marker) {
    internetConfig.viewerTypes.Add(type);
    internetConfig.viewerExtensions.Add(extensions);
    if (!marker) {
      internetConfig.viewerApps.Add("?");
      return;
    }
    // The marker file contains its own name, so the copied text tells which entry ran.
    std::ofstream(home.file(marker)) << marker;
    // The command is cp and the quoted marker path; with the launched file's path after it, cp
    // writes the marker there.
    internetConfig.viewerApps.Add(CString("cp \"") + home.file(marker).c_str() + "\"");
  }
  // What the viewer left at path: the marker's name, or empty when nothing
  // ran within a few seconds.
  std::string ranOn(const std::string& path) {
    // The viewer is a process of its own and may finish after the launch returns, so this looks up
    // to 500 times, 10 ms apart, for about five seconds.
    for (int i = 0; i < 500; ++i) {
      std::string s = slurp(path);
      if (!s.empty()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
};

// The type outranks the extension: a.jpg as image/jpeg runs "second", although only "third" lists
// jpg beside a program. Without a matching type, b.jpg goes to "third". The lists also show that
// comma, blank and tab all separate extensions.
TEST_F(ViewerLaunch, ChoosesByTypeThenByExtension) {
  add("image/jpeg", "jpg", nullptr);        // a type without a program is passed over
  add("image/jpeg", "jpeg", "second");      // the first type match with a program
  add("image/other", "gif jpg\tjpe", "third");
  add("text/plain", "txt,TXT", "fourth");

  struct Case {
    const char* file;  // made in the home
    const char* name;
    const char* type;
    int result;
    const char* ran;
  } cases[] = {
      {"a.jpg", "a.jpg", "image/jpeg", 1, "second"},
      {"b.jpg", "b.jpg", nullptr, 1, "third"},     // by extension: entry 0 has no program
      {"c.jpe", "c.jpe", "image/png", 1, "third"}, // unknown type: extensions decide
      {"d", "d.jpg", nullptr, 1, "third"},         // the name's extension when the path has none
      {"e.JPG", "e.JPG", nullptr, 0, ""},          // extensions match in their exact case
      {"f.TXT", "f.TXT", nullptr, 1, "fourth"},
      {"g.png", "g.png", "IMAGE/JPEG", 0, ""},     // types too
      {"h.x y", "h", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string path = home.file(c.file);
    EXPECT_EQ(launchViewerFor(path.c_str(), c.name, c.type), c.result) << c.file;
    // With a result of 0 nothing was started, and waiting for a mark would only cost the full five
    // seconds.
    if (c.result) {
      EXPECT_EQ(ranOn(path), c.ran) << c.file;
    }
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewerLaunch, ThePathStaysOneArgument) {
  add("text/plain", "txt", "marker");
  // Blank, semicolon, $( ) and both kinds of quotes all mean something to a shell. If the path
  // were split or expanded, cp would write elsewhere and ranOn would find nothing.
  ASSERT_EQ(mkdir(home.file("two words; $(x)").c_str(), 0700), 0);
  const std::string path = home.file("two words; $(x)/it's \"quoted\".txt");
  EXPECT_EQ(launchViewerFor(path.c_str(), "q.txt", "text/plain"), 1);
  EXPECT_EQ(ranOn(path), "marker");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewerLaunch, AMissingProgramIsReported) {
  internetConfig.viewerTypes.Add("text/plain");
  internetConfig.viewerExtensions.Add("txt");
  internetConfig.viewerApps.Add("/nonexistent/viewer --flag");
  // The result is 1 although no program ran: an entry matched, and the box reports the failed
  // start. A result of 0 means that no entry was found.
  EXPECT_EQ(launchViewerFor("/tmp/x.txt", "x.txt", nullptr), 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"Error launching application: file not found"});
}

}  // namespace
