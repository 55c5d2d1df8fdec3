#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/base/home.h"
#include "platform/base/kernel.h"
#include "platform/mail/mail.h"
#include "platform/phone/phone.h"
#include "tests/support/temp_home.h"

namespace {

// Returns the path so that a call can stand inside a list of draft files. The unnamed stream is
// closed by then, so the data is on disk.
std::string writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

// A file that does not exist reads as an empty string; the wait for the dialler's record relies on
// this.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string hex(const std::string& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned, since a negative char would index outside the digits. 0xe9
  // gives 14 and 9, hence "e9".
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What Python's email package reads back from the message.
std::multimap<std::string, std::string> readBack(const std::string& eml) {
  // A multimap, because the reader prints one "file" line for each attachment.
  std::multimap<std::string, std::string> out;
  std::string command = std::string("python3 ") + EML_READER + " '" + eml + "'";
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return out;
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) all.append(buffer, n);
  EXPECT_EQ(pclose(p), 0);
  std::stringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    // The split is at the first equals sign, so a value may contain more of them; lines without
    // one are skipped.
    size_t eq = line.find('=');
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

std::string one(const std::multimap<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string("<none>") : it->second;
}

class MailTest : public ::testing::Test {
 protected:
  tmtest::TempHome home;
};

TEST_F(MailTest, MessageReadsBackWithItsFilesByteEqual) {
  std::string binary;
  // Stepping by 7 modulo 256 passes through all 256 byte values within the first 256 steps, so
  // NUL, CR and LF are among the attached bytes.
  for (int i = 0; i < 1000; ++i) binary += char(i * 7);
  MailDraft draft;
  draft.subject = "Budget \xe9t\xe9 1997";  // 1252 accents
  draft.note = "First line\r\nSecond line \x80\r\n";
  draft.recipients = {"Bob Jones", "alice@example.com"};
  draft.files = {{writeFile(home.file("a.bin"), binary), "report.bin", 3},
                 {writeFile(home.file("empty"), ""), "Empty file.txt", 0},
                 {writeFile(home.file("u"), "x"), "caf\xe9.txt", 0}};
  std::string text, unreadable, eml;
  ASSERT_TRUE(composeMailText(draft, &text, &unreadable));
  ASSERT_TRUE(writeOutboxMessage(text, &eml));
  auto back = readBack(eml);
  EXPECT_EQ(one(back, "subject"), "Budget \xc3\xa9t\xc3\xa9 1997");
  EXPECT_EQ(one(back, "defects"), "0");
  EXPECT_NE(one(back, "to").find("alice@example.com"), std::string::npos);
  EXPECT_NE(one(back, "to").find("Bob Jones"), std::string::npos);
  EXPECT_EQ(one(back, "note"), "First line\\r\\nSecond line \\u20ac\\r\\n");
  // A multiset compares the attachments without depending on their order.
  std::multiset<std::string> files;
  for (auto [it, end] = back.equal_range("file"); it != end; ++it) files.insert(it->second);
  EXPECT_EQ(files, (std::multiset<std::string>{"report.bin|" + hex(binary), "Empty file.txt|",
                                               "caf\xc3\xa9.txt|" + hex("x")}));
}

TEST_F(MailTest, TextsCannotAddHeaderLines) {
  MailDraft draft;
  // Each of CR and LF becomes one space, so "Hi\r\nBcc" is expected as "Hi", two spaces and "Bcc",
  // all inside the subject.
  draft.subject = "Hi\r\nBcc: victim@example.com";
  draft.recipients = {"Eve\r\nBcc: other@example.com"};
  draft.files = {{writeFile(home.file("f"), "data"), "x\"\r\nContent-Type: text/html\r\n.txt", 0}};
  std::string text, unreadable, eml;
  ASSERT_TRUE(composeMailText(draft, &text, &unreadable));
  ASSERT_TRUE(writeOutboxMessage(text, &eml));
  auto back = readBack(eml);
  EXPECT_EQ(one(back, "headers").find("Bcc"), std::string::npos) << one(back, "headers");
  // Comparing the whole list of header names catches an extra header of whatever name, not just
  // Bcc.
  EXPECT_EQ(one(back, "headers"), "Date,To,Subject,MIME-Version,Content-Type");
  EXPECT_EQ(one(back, "subject"), "Hi  Bcc: victim@example.com");
  // The quote mark must survive in the file name without ending it early, and the line breaks
  // around it turn into spaces.
  EXPECT_EQ(one(back, "file"), "x\"  Content-Type: text/html  .txt|" + hex("data"));
}

TEST_F(MailTest, UnreadableFileNamesItself) {
  MailDraft draft;
  draft.files = {{home.file("missing"), "missing", 0}};
  std::string text, unreadable;
  EXPECT_FALSE(composeMailText(draft, &text, &unreadable));
  EXPECT_EQ(unreadable, home.file("missing"));
}

TEST_F(MailTest, OutboxAndMessageArePrivate) {
  std::string a, b;
  ASSERT_TRUE(writeOutboxMessage("one", &a));
  ASSERT_TRUE(writeOutboxMessage("two", &b));
  EXPECT_NE(a, b);
  EXPECT_EQ(readFile(a), "one");
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(mailOutboxDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Searching backwards from position 0 can match only at the start, so this says the outbox path
  // begins with the home folder.
  EXPECT_EQ(mailOutboxDir().rfind(platformHomeDir(), 0), 0u);
}

// Old messages (and pieces of them) leave the outbox as a new one is
// written; recent ones, other files and links stay.
TEST_F(MailTest, OutboxForgetsMessagesAfterAWeek) {
  std::string recent, old, part;
  ASSERT_TRUE(writeOutboxMessage("recent", &recent));
  ASSERT_TRUE(writeOutboxMessage("old", &old));
  // An unfinished message carries the ".part" ending and ages like a whole one.
  part = old + ".part";
  writeFile(part, "half");
  const std::string other = mailOutboxDir() + "/notes.txt";
  writeFile(other, "mine");
  const std::string link = mailOutboxDir() + "/link.eml";
  // The link is made before its target exists, which symlink allows; the target is written next.
  ASSERT_EQ(symlink(home.file("elsewhere").c_str(), link.c_str()), 0);
  writeFile(home.file("elsewhere"), "kept");
  // One minute past the limit, so the files dated with it are clearly too old.
  const time_t then = time(nullptr) - kOutboxKeepSeconds - 60;
  // The link's target is made old too. Cleaning that followed the link would see an old file and
  // delete something, whereas both must stay.
  for (const std::string& path : {old, part, other, home.file("elsewhere")}) {
    struct utimbuf times = {then, then};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  std::string fresh;
  // Writing a message is what triggers the cleaning, so the times must be set before this call.
  ASSERT_TRUE(writeOutboxMessage("fresh", &fresh));
  EXPECT_EQ(access(old.c_str(), F_OK), -1);
  EXPECT_EQ(access(part.c_str(), F_OK), -1);
  struct stat st;
  // lstat looks at the link itself, so the check on it does not depend on its target.
  for (const std::string& path : {recent, fresh, other, link, home.file("elsewhere")})
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
}

TEST_F(MailTest, OutboxThatIsNotAFolderIsRefused) {
  // A plain file already has the outbox's name, so the folder cannot be made.
  writeFile(platformHomeDir() + "/outbox", "");
  std::string eml;
  EXPECT_FALSE(writeOutboxMessage("x", &eml));
}

TEST_F(MailTest, MailCommandGetsThePathAsItsOneArgument) {
  std::string record = home.file("args");
  // The script records the argument count and then each argument on its own line. A path with a
  // space that got split would show a count of 2.
  std::string script = writeFile(home.file("mailer"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record +
                                                          "'\nexit 0\n");
  chmod(script.c_str(), 0700);
  HANDLE process = nullptr;
  MailDraft draft;
  ASSERT_EQ(startMailProgram(script, "/tmp/a b.eml", draft, &process), kMailStarted);
  // The record is complete only when the script has ended, so the test waits up to ten seconds
  // before reading it.
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  EXPECT_EQ(readFile(record), "1\n/tmp/a b.eml\n");
  EXPECT_EQ(startMailProgram(home.file("nothing-here"), "x", draft, &process), kMailStartFailed);
}

TEST_F(MailTest, WithoutCommandNorXdgEmailThereIsNoProgram) {
  const char* old = getenv("PATH");
  // The old value is copied because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  // With only the temporary home on PATH, an xdg-email installed on the machine cannot be found.
  setenv("PATH", home.path().c_str(), 1);
  HANDLE process = nullptr;
  EXPECT_EQ(startMailProgram("", "x.eml", MailDraft(), &process), kMailNoProgram);
  EXPECT_EQ(process, nullptr);
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(MailTest, XdgEmailGetsSubjectNoteAndFilesNeverNamesAsOptions) {
  std::string record = home.file("args");
  // A script of this name in the temporary home is the one PATH leads to once it is replaced
  // below.
  std::string script = writeFile(home.file("xdg-email"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
  chmod(script.c_str(), 0700);
  std::string saved = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", home.path().c_str(), 1);
  MailDraft draft;
  draft.subject = "S\nT";
  draft.note = "body";
  draft.recipients = {"--help", "Bob Jones", "bob@example.com"};
  draft.files = {{"/tmp/f 1", "f", 0}};
  HANDLE process = nullptr;
  ASSERT_EQ(startMailProgram("", "x.eml", draft, &process), kMailStarted);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  setenv("PATH", saved.c_str(), 1);
  // The newline in the subject has become a space. Of the three recipients only the mail address
  // is passed: a name such as "Bob Jones" is not an address, and "--help" would be read as an
  // option.
  EXPECT_EQ(readFile(record), "--utf8\n--subject\nS T\n--body\nbody\n--attach\n/tmp/f 1\nbob@example.com\n");
}

TEST_F(MailTest, PhoneCallIsRecordedAndDiallerGetsTheNumber) {
  std::string record = home.file("dialled");
  std::string script = writeFile(home.file("dialler"), "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + "'\n");
  chmod(script.c_str(), 0700);
  EXPECT_EQ(platformRequestMakeCall(script, "-1 555 0100", "Tesmarin", "Bob\tJones", ""), kDialAccepted);
  // The call hands back no process to wait for, so the record is polled every 10 ms, for about
  // five seconds at most.
  for (int i = 0; i < 500 && readFile(record).empty(); ++i) usleep(10000);
  EXPECT_EQ(readFile(record), "1|-1 555 0100|");
  // The log separates fields by tabs, so the tab inside the name is turned into a space to keep
  // the field count right.
  EXPECT_EQ(readFile(phoneCallLogPath()), "-1 555 0100\tTesmarin\tBob Jones\t\n");
  EXPECT_EQ(platformRequestMakeCall(script, "555\n0100", "Tesmarin", "", ""), kDialBadAddress);
  EXPECT_EQ(platformRequestMakeCall(home.file("no-dialler"), "555", "Tesmarin", "", ""), kDialNoRecipient);
  // The number with a line break was refused before logging, while the call whose dialler could
  // not be found is still in the log.
  EXPECT_EQ(readFile(phoneCallLogPath()), "-1 555 0100\tTesmarin\tBob Jones\t\n555\tTesmarin\t\t\n");
}

}  // namespace
