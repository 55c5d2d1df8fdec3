// Opening files with the desktop's applications: Exec lines become argument
// lists, the path always one argument of its own; programs and scripts ask
// first; no association falls back to the opener, and nothing started to
// the Open File dialog.
#include "items/openwith.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "shell/messagebox.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

using Args = std::vector<std::string>;

// Blanks, quotes, a variable and a semicolon: a shell, or a second split at blanks, would change
// this path or break it into several arguments.
const std::string kPath = "/tmp/a b/\"quoted\" $HOME 'x' ;rm -rf ~ -n.txt";

TEST(DesktopExecTest, LinesBecomeArgumentLists) {
  DesktopEntryInfo entry{"Viewer", "viewer-icon", "/usr/share/applications/viewer.desktop"};
  struct Case {
    const char* exec;
    Args expected;
  };
  // The path goes in at the first file code, or at the end when the line has none: "prog" becomes
  // prog and the path. A second %f adds nothing, %i becomes two arguments, and %d to %m vanish.
  // Quoted "" stays as an empty argument, and inside quotes a backslash keeps the next quote,
  // dollar, backslash or backtick literal.
  const Case cases[] = {
      {"recorder %f", {"recorder", kPath}},
      {"\"/opt/my app/run\" --open %U", {"/opt/my app/run", "--open", kPath}},
      {"prog --file=%f", {"prog", "--file=" + kPath}},
      {"prog", {"prog", kPath}},
      {"prog  -x   %u  ", {"prog", "-x", kPath}},
      {"prog %i --name %c %k %F", {"prog", "--icon", "viewer-icon", "--name", "Viewer", entry.location, kPath}},
      {"prog \"a \\\"b\\\" \\$c \\\\ \\`d\\`\" %f", {"prog", "a \"b\" $c \\ `d`", kPath}},
      {"prog 100%% %f", {"prog", "100%", kPath}},
      {"prog %d %D %n %N %v %m %f", {"prog", kPath}},
      {"prog %f %f", {"prog", kPath}},
      {"prog \"\" %f", {"prog", "", kPath}},
  };
  for (const Case& c : cases) {
    Args argv;
    EXPECT_TRUE(parseDesktopExec(c.exec, kPath, entry, argv)) << c.exec;
    EXPECT_EQ(argv, c.expected) << c.exec;
  }
  // The last ones would make the file or the entry's name the program.
  for (const char* bad : {"", "   ", "prog \"open", "prog %z", "prog %", "\"\" %f", "%f", "%c %f", "x%f"}) {
    Args argv;
    // The first rows fail for other reasons: no words at all, a quote left open, an unknown code,
    // a percent sign with nothing after it, and an empty program name.
    EXPECT_FALSE(parseDesktopExec(bad, kPath, entry, argv)) << bad;
  }
}

TEST(DesktopExecTest, EntryValuesComeFromTheEntryGroupUnescaped) {
  const std::string text =
      "# comment\n[Desktop Entry]\nName = My\\sViewer\nExec=view\\s--x %f\\\\\n"
      "[Desktop Action new]\nExec=evil %f\n";
  std::string value;
  EXPECT_TRUE(desktopEntryValue(text, "Name", value));
  // The blanks around the equals sign are dropped and \s turns into a blank. In Exec below, the
  // two backslashes in the text become one, and the later Exec of the action group does not
  // replace the first.
  EXPECT_EQ(value, "My Viewer");
  EXPECT_TRUE(desktopEntryValue(text, "Exec", value));
  EXPECT_EQ(value, "view --x %f\\");
  EXPECT_FALSE(desktopEntryValue(text, "Icon", value));
  // A key counts only inside the [Desktop Entry] group, so the same key under another heading is
  // not found.
  EXPECT_FALSE(desktopEntryValue("[Other]\nExec=x\n", "Exec", value));
}

TEST(DesktopExecTest, DisplayNamesAreShortenedInTheMiddle) {
  EXPECT_EQ(std::string(shortDisplayName("abcdefghijklmnopqrstuvwxy")), "abcdefghijklmnopqrstuvwxy");
  // 25 characters are the most shown whole; 26 become 11 + 3 dots + 11, which is 25 again.
  EXPECT_EQ(std::string(shortDisplayName("abcdefghijklmnopqrstuvwxyz")), "abcdefghijk...pqrstuvwxyz");
}

// Holds what the last message box showed and how many there were. The answer starts as No, so a
// test that expects a start after a question must set IDYES itself.
struct Box {
  std::string text;
  UINT type = 0;
  int answer = IDNO;
  int count = 0;
};
int answerBox(const MessageBoxRequest& r, void* context) {
  auto* box = static_cast<Box*>(context);
  box->text = r.text;
  box->type = r.type;
  ++box->count;
  return box->answer;
}

// A global, because fakeAsk is given no context pointer to count through; SetUp sets it back to 0
// for each test.
int asked = 0;
BOOL fakeAsk(HWND, LPCSTR, LPCSTR, LaunchedProcess*) {
  ++asked;
  return FALSE;
}

// Gives each test its own desktop settings under a temporary home, and a recorder script in the
// place of an application. A test launches a file, then compares what recorded() reads back with
// the expected argument list. The handlers and environment variables it changes belong to the
// whole process, so TearDown has to put them back.
class OpenWithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asked = 0;
    setMessageBoxHandler(answerBox, &box);
    setAskProgramProc(fakeAsk);
    for (const char* name : {"data/applications", "config", "files"})
      ASSERT_EQ(std::system(("mkdir -p '" + home.file(name) + "'").c_str()), 0);
    saved("XDG_DATA_HOME", home.file("data"));
    saved("XDG_CONFIG_HOME", home.file("config"));
    // The fixture never makes this directory, so the system's own applications do not come into
    // the lookup.
    saved("XDG_DATA_DIRS", home.file("none"));
    saved("XDG_CURRENT_DESKTOP", "");
    // The path goes through the environment, which the launched script inherits; as an argument it
    // would mix with those being recorded.
    saved("RECORD_TO", record);
    // The recorder writes each argument it got ended by a 0 byte.
    script(recorder, "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RECORD_TO\"\n");
  }
  void TearDown() override {
    // The handler holds a pointer to the member box, so it must be taken out before the fixture is
    // destroyed.
    setMessageBoxHandler(nullptr, nullptr);
    setAskProgramProc(nullptr);
    setDesktopTools(nullptr, nullptr);
    // Save a name once per test: a second entry would hold the test's own value, and this loop,
    // going forward, would put that one back last.
    for (auto& [name, value] : env) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // Remembers whether the variable was set as well as its value, so one that was set but empty
  // does not come back as unset. The old text is copied before setenv, which may make the pointer
  // from getenv stale. An empty new value unsets the variable.
  void saved(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    env.emplace_back(name, std::make_pair(old != nullptr, old ? std::string(old) : std::string()));
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  void script(const std::string& path, const std::string& body) {
    const std::string text = "#!/bin/sh\n" + body;
    tmtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
    chmod(path.c_str(), 0700);
  }
  // The default list names the entry by its file name, so the two must stay the same. The --open
  // in Exec marks a start through this entry; a start through the opener lacks it.
  void associateText() {
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder +
                              " --open %f\nMimeType=text/plain;\n";
    tmtest::writeFile(home.file("data/applications/tm-recorder.desktop"), {entry.begin(), entry.end()});
    const std::string list = "[Default Applications]\ntext/plain=tm-recorder.desktop\n";
    tmtest::writeFile(home.file("config/mimeapps.list"), {list.begin(), list.end()});
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = home.file("files/" + name);
    tmtest::writeFile(path, {text.begin(), text.end()});
    return path;
  }
  // What the recorder got, once it ended.
  Args recorded(const LaunchedProcess& launched) {
    EXPECT_NE(launched.process, nullptr);
    if (!launched.process) return {};
    // Reading before the script has ended could find a missing or half-written file.
    EXPECT_EQ(WaitForSingleObject(launched.process, 10000), WAIT_OBJECT_0);
    CloseHandle(launched.process);
    const std::vector<unsigned char> bytes = tmtest::readFile(record);
    Args out;
    std::string arg;
    // Each 0 byte ends an argument, so empty ones and those with blanks or line breaks come back
    // as they were passed.
    for (unsigned char c : bytes) {
      if (c == 0) {
        out.push_back(arg);
        arg.clear();
      } else {
        arg += char(c);
      }
    }
    return out;
  }

  // Must stay ahead of recorder and record, whose initializers call it; members are initialized in
  // the order declared.
  tmtest::TempHome home;
  std::string recorder = home.file("recorder.sh");
  std::string record = home.file("argv.out");
  Box box;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> env;
};

TEST_F(OpenWithTest, TheAssociatedApplicationGetsThePathAsOneArgument) {
  if (std::system("command -v xdg-mime >/dev/null") != 0) GTEST_SKIP() << "xdg-utils is not installed";
  associateText();
  const std::string path = file("report \"draft\" $USER -v.txt", "plain words\n");
  LaunchedProcess launched;
  ASSERT_TRUE(openWithAssociatedApp(path.c_str(), "report.txt", nullptr, &launched));
  EXPECT_EQ(recorded(launched), (Args{"--open", path}));
  // A 1252 name reaches the application as the disk spells it.
  const std::string named = file("r\xC3\xA9sum\xC3\xA9.txt", "plain words\n");
  ASSERT_TRUE(openWithAssociatedApp(home.file("files/r\xE9sum\xE9.txt").c_str(), "r\xE9sum\xE9.txt", nullptr, &launched));
  EXPECT_EQ(recorded(launched), (Args{"--open", named}));
  // A plain text file opens without a question.
  EXPECT_EQ(box.count, 0);
}

TEST_F(OpenWithTest, ProgramsAndScriptsStartOnlyAfterYes) {
  if (std::system("command -v xdg-mime >/dev/null") != 0) GTEST_SKIP() << "xdg-utils is not installed";
  associateText();
  setDesktopTools(nullptr, recorder.c_str());
  // Named .txt and covered by the text association, but its first bytes make it a script, so the
  // question must come first.
  const std::string scriptPath = file("install.txt", "#!/bin/sh\ntouch \"$RECORD_TO.ran\"\n");
  LaunchedProcess launched;
  box.answer = IDNO;
  EXPECT_FALSE(openWithAssociatedApp(scriptPath.c_str(), "install.txt", nullptr, &launched));
  EXPECT_EQ(launched.process, nullptr);
  EXPECT_EQ(box.count, 1);
  EXPECT_NE(box.text.find("install.txt"), std::string::npos) << box.text;
  // The second button, No, is the default, so pressing Enter starts nothing.
  EXPECT_EQ(box.type & (MB_YESNO | MB_DEFBUTTON2), UINT(MB_YESNO | MB_DEFBUTTON2));
  EXPECT_EQ(asked, 0) << "No starts nothing, not even the Open File dialog";
  // Gives a process started by mistake time to write its file; without the wait the checks below
  // could pass too early.
  usleep(200000);
  EXPECT_FALSE(tmtest::exists(record)) << "nothing was started";
  EXPECT_FALSE(tmtest::exists(record + ".ran"));

  box.answer = IDYES;
  ASSERT_TRUE(openWithAssociatedApp(scriptPath.c_str(), "install.txt", nullptr, &launched));
  // Only the last argument is compared, so the test holds with or without the --open of the
  // association.
  EXPECT_EQ(recorded(launched).back(), scriptPath);
  EXPECT_EQ(box.count, 2);
}

TEST_F(OpenWithTest, ProgramFilesAreKnownByTheirFirstBytesOrType) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string type;
    BOOL program;
  };
  // The ELF literal is split after \x7f because the E would be read as another hex digit. The
  // desktop entry is found behind a comment and an empty line, while the text row, with the same
  // words in mid-line, is no program.
  const Case cases[] = {
      {"ELF", std::string("\x7f" "ELF\x02\x01\x01", 7), "", TRUE},
      {"script", "#!/usr/bin/env python3\n", "", TRUE},
      {"MZ", "MZ\x90\x00", "", TRUE},
      {"desktop entry", "# made by hand\n\n[Desktop Entry]\nExec=x\n", "", TRUE},
      {"shell script type", "echo hi\n", "application/x-shellscript", TRUE},
      {"text", "Mentions [Desktop Entry] only\n", "text/plain", FALSE},
      {"PNG", "\x89PNG\r\n\x1a\n", "image/png", FALSE},
      {"empty", "", "", FALSE},
  };
  for (const Case& c : cases) {
    const std::string path = file("probe", c.bytes);
    EXPECT_EQ(isProgramFile(path.c_str(), c.type), c.program) << c.what;
  }
}

TEST_F(OpenWithTest, WithoutAnAssociationTheOpenerTakesThePath) {
  // A MIME tool that knows the type and no application for it.
  const std::string mime = home.file("mime.sh");
  // Answers the question for the file type and fails the one for an application with exit code 4.
  script(mime, "[ \"$2\" = filetype ] && echo application/x-tm-none && exit 0\nexit 4\n");
  setDesktopTools(mime.c_str(), recorder.c_str());
  const std::string path = file("-rf notes.bin", "x");
  LaunchedProcess launched;
  ASSERT_TRUE(openWithAssociatedApp(path.c_str(), "notes.bin", nullptr, &launched));
  // The path alone, without --open, shows that the opener was started and not the recorder's
  // desktop entry.
  EXPECT_EQ(recorded(launched), (Args{path}));
  const std::string named = file("Zo\xC3\xAB.bin", "x");
  ASSERT_TRUE(openWithAssociatedApp(home.file("files/Zo\xEB.bin").c_str(), "Zo\xEB.bin", nullptr, &launched));
  EXPECT_EQ(recorded(launched), (Args{named}));

  // Nothing that starts: the Open File dialog is asked.
  setDesktopTools(mime.c_str(), home.file("no-such-opener").c_str());
  EXPECT_FALSE(openWithAssociatedApp(path.c_str(), "notes.bin", nullptr, &launched));
  EXPECT_EQ(asked, 1);

  // A path no file system takes is refused before anything starts.
  const std::string tooLong(5000, 'a');
  // With the slash the path has 5001 characters, more than Linux takes. The user sees an error
  // box, and asked stays at 1 because the dialog is not offered.
  EXPECT_FALSE(openWithAssociatedApp(("/" + tooLong).c_str(), "a", nullptr, &launched));
  EXPECT_NE(box.text.find("An error occurred when trying to launch"), std::string::npos);
  EXPECT_EQ(asked, 1);
}

}  // namespace
