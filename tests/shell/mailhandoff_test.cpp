#include "shell/mailhandoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "tests/support/temp_home.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0700);
  return path;
}

struct Boxes {
  std::vector<std::string> texts;
  static int answer(const MessageBoxRequest& r, void* self) {
    static_cast<Boxes*>(self)->texts.push_back(r.text);
    return IDOK;
  }
};

// Each case runs in its own home with its own PATH, so xdg-email is found
// only where the case puts it.
class MailHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", home.path().c_str(), 1);
    setMessageBoxHandler(&Boxes::answer, &boxes);
  }
  void TearDown() override {
    setMessageBoxHandler(nullptr, nullptr);
    setenv("PATH", savedPath_.c_str(), 1);
  }
  void send(LPCSTR subject = "Lunch") {
    CStringArray none;
    MailAttachmentSet files;
    sendMailMessage(subject, "note", none, files, TRUE, nullptr);
  }
  tmtest::TempHome home;
  Boxes boxes;
  std::string savedPath_;
};

TEST_F(MailHandOffTest, MailCommandGetsTheMessageAndSuccessIsSilent) {
  const std::string record = home.file("handed");
  CIniFile().writeString(kMailSection, kMailCommandKey,
                         script(home.file("mailer"), "/bin/cp \"$1\" '" + record + "'\n").c_str());
  // An xdg-email on the PATH is not used when the INI names a program.
  script(home.file("xdg-email"), "exit 3\n");
  send("Quarterly");
  EXPECT_TRUE(boxes.texts.empty());
  ASSERT_FALSE(lastOutboxMessage().IsEmpty());
  EXPECT_EQ(readFile(record), readFile(LPCSTR(lastOutboxMessage())));
  EXPECT_NE(readFile(record).find("Subject: Quarterly\r\n"), std::string::npos);
}

// Each failure says what failed in this program's own terms and where the
// message was kept; a message xdg-email sent leaves no copy behind.
TEST_F(MailHandOffTest, FailuresSayWhatFailedAndWhereTheMessageIs) {
  struct Case {
    const char* name;
    const char* command;     // the INI's mail command, "" for none
    const char* xdgExit;     // a fake xdg-email's exit code, nullptr for none
    const char* expected;    // start of the message shown, nullptr for none
  } cases[] = {
      {"no program at all", "", nullptr,
       "No mail program was found to send the message.  Name one as Command in the [Mail] section of "
       "tesmarin.ini"},
      {"xdg-email fails", "", "1", "The mail program \"xdg-email\" ended with an error (status 1)"},
      {"xdg-email sends", "", "0", nullptr},
      {"command cannot start", "/nonexistent/mailer", nullptr,
       "The mail program \"/nonexistent/mailer\" could not be started."},
      {"command fails", "MAILER", nullptr, "The mail program \"MAILER\" ended with an error (status 4)"},
  };
  const std::string failing = script(home.file("mailer"), "exit 4\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.texts.clear();
    unlink(home.file("xdg-email").c_str());
    if (c.xdgExit) script(home.file("xdg-email"), std::string("exit ") + c.xdgExit + "\n");
    std::string command = c.command;
    std::string shown = c.expected ? c.expected : "";
    if (command == "MAILER") {
      command = failing;
      shown.replace(shown.find("MAILER"), 6, failing);
    }
    CIniFile().writeString(kMailSection, kMailCommandKey, command.empty() ? nullptr : command.c_str());
    send();
    const std::string eml = LPCSTR(lastOutboxMessage());
    if (!c.expected) {
      EXPECT_TRUE(boxes.texts.empty());
      EXPECT_TRUE(eml.empty());
      continue;
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind(shown, 0), 0u) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("The message was saved as \"" + eml + "\"."), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(boxes.texts[0].find("WIN.INI"), std::string::npos);
    EXPECT_EQ(access(eml.c_str(), R_OK), 0);
  }
}

TEST_F(MailHandOffTest, UnreadableAttachmentMeansNoMessage) {
  CStringArray none;
  MailAttachmentSet files;
  files.paths.Add(home.file("gone").c_str());
  files.names.Add("gone");
  files.positions.Add(0);
  sendMailMessage("s", "n", none, files, TRUE, nullptr);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "The file \"" + home.file("gone") + "\" could not be read: no message was made.");
}

TEST_F(MailHandOffTest, DiallingNeedsADialler) {
  EXPECT_EQ(dialPhoneNumber("555 0100", "Tesmarin", "Bob Jones", ""), 1);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "TAPI.DLL not found - telephony functions are not available");
  CIniFile().writeString(kPhoneSection, kDialerKey, script(home.file("dial"), "exit 0\n").c_str());
  EXPECT_EQ(dialPhoneNumber("555 0100", "Tesmarin", "Bob Jones", ""), 0);
  EXPECT_EQ(dialPhoneNumber("555\r0100", "Tesmarin", "Bob Jones", ""), -4);
  EXPECT_EQ(boxes.texts.size(), 1u);
}

// A home folder and a file named outside ASCII: the names are 1252 in the
// program and UTF-8 on disk. The outbox is made in the real folder, and the
// mail program gets the message, the file and the subject in UTF-8.
TEST_F(MailHandOffTest, AHomeNamedOutsideAsciiHandsOffMessageAndFilesInUtf8) {
  const std::string folder = home.file("Zo\xC3\xAB");  // "Zoë" as the disk spells it
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string resume = folder + "/r\xC3\xA9sum\xC3\xA9.txt";
  std::ofstream(resume) << "my r\xC3\xA9sum\xC3\xA9\n";
  const std::string folder1252 = home.file("Zo\xEB");
  const std::string saved = getenv("TESMARIN_HOME");
  setenv("TESMARIN_HOME", folder.c_str(), 1);
  struct Case {
    const char* name;
    bool command;  // the INI names the mail program, else xdg-email is used
  } cases[] = {{"command", true}, {"xdg-email", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.texts.clear();
    const std::string record = home.file(std::string(c.name) + ".args");
    const std::string body = "for a in \"$@\"; do echo \"$a\" >> '" + record + "'; done\n" +
                             (c.command ? "/bin/cp \"$1\" '" + record + ".eml'\n" : std::string("exit 0\n"));
    script(home.file("xdg-email"), c.command ? "exit 3\n" : body);
    CIniFile().writeString(kMailSection, kMailCommandKey, c.command ? script(home.file("mailer"), body).c_str() : nullptr);
    CStringArray none;
    MailAttachmentSet files;
    files.paths.Add((folder1252 + "/r\xE9sum\xE9.txt").c_str());
    files.names.Add("r\xE9sum\xE9.txt");
    files.positions.Add(0);
    sendMailMessage("Caf\xE9", "note", none, files, TRUE, nullptr);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    const std::string args = readFile(record);
    if (c.command) {
      // The message lies in the outbox of the real folder, and names itself
      // there in 1252.
      ASSERT_EQ(lastOutboxMessage().Find((folder1252 + "/outbox/").c_str()), 0) << LPCSTR(lastOutboxMessage());
      EXPECT_EQ(args.rfind(folder + "/outbox/", 0), 0u) << args;
      const std::string eml = readFile(record + ".eml");
      EXPECT_NE(eml.find("filename*=UTF-8''r%C3%A9sum%C3%A9.txt"), std::string::npos) << eml;
      EXPECT_NE(eml.find("bXkgcsOpc3Vtw6kK"), std::string::npos) << eml;  // the file's bytes
    } else {
      EXPECT_NE(args.find("--subject\nCaf\xC3\xA9\n"), std::string::npos) << args;
      EXPECT_NE(args.find("--attach\n" + resume + "\n"), std::string::npos) << args;
    }
  }
  setenv("TESMARIN_HOME", saved.c_str(), 1);
}

}  // namespace
