// The mail system of this platform: a message is written whole as an
// RFC 5322 file (.eml) into the outbox of the program's home, readable by
// the user only, and handed by its path to a mail program. Nothing here
// goes through a shell: every text reaches the mail program as one
// argument.
#pragma once

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

struct MailAttachment {
  std::string path;       // the local file
  std::string name;       // the file name the message shows
  unsigned short position = 0;  // where the note shows it; kept, not used by .eml readers
};

struct MailDraft {
  std::string subject;  // 1252 text
  std::string note;     // 1252 text
  std::vector<std::string> recipients;  // names or addresses, 1252
  std::vector<MailAttachment> files;
};

// The message text: headers (no header can be added or split by the
// subject, names or file names: CR and LF become blanks, non-ASCII is
// encoded), the note as UTF-8, the files base64 under their names. FALSE
// with *unreadable set when a file cannot be read.
BOOL composeMailText(const MailDraft& draft, std::string* text, std::string* unreadable);

// The outbox folder (made 0700 when missing): <home>/outbox.
std::string mailOutboxDir();
// Writes text to a new file of the outbox, mode 0600, whole or not at all.
// FALSE when it cannot be written. Messages older than a week leave the
// outbox first.
BOOL writeOutboxMessage(const std::string& text, std::string* emlPath);
constexpr long kOutboxKeepSeconds = 7L * 24 * 60 * 60;
// Removes the outbox's messages (and pieces of them) older than that.
void pruneOutbox(long maxAgeSeconds);

enum MailStart {
  kMailStarted = 0,     // *process is the mail program
  kMailNoProgram = 1,   // no command given and no xdg-email on the PATH
  kMailStartFailed = 2, // the program could not be started
};
// Starts the mail program: command (a program path or name, given the
// .eml path as its one argument) when not empty, else xdg-email with the
// subject, the note and the files. The caller waits for *process and
// closes it; a non-zero exit is a failed send.
MailStart startMailProgram(const std::string& command, const std::string& emlPath, const MailDraft& draft,
                           HANDLE* process);

// The program that runs name when it has no '/': the first executable on
// PATH, or empty.
std::string findOnPath(const std::string& name);
