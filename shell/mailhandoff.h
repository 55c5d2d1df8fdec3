// Handing a message to the user's mail program (File > Send As Mail...)
// and a phone number to the user's dialler (the Phone button of a card).
//
// Mail: the message is written whole to the outbox of the program's home
// (an .eml file only the user can read) and its path given as the one
// argument to the mail command of the INI ([Mail] "Command" of
// tesmarin.ini: a program, run without a shell); without one, xdg-email
// gets the subject, the note and the files. Every failure is told to the
// user in those terms, naming the .eml that stays in the outbox: no mail
// program, a program that does not start or ends with a non-zero status;
// a file that cannot be read or an outbox that cannot be written makes no
// message. The outbox forgets its messages after a week.
//
// Phone: [Phone] "Dialer" of tesmarin.ini gets the number as its one
// argument; without one, 9504.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/wnd.h"

// The files of a message: one entry per file in each list.
struct MailAttachmentSet {
  CStringArray paths;      // local files
  CStringArray names;      // the names the message shows
  CWordArray positions;    // where the note shows each file
};

// The hand-off's messages.
enum : UINT {
  kNoMailProgramMsg = 9523,
  kAttachmentUnreadableMsg = 9524,
  kOutboxUnwritableMsg = 9525,
  kMailProgramNotStartedMsg = 9537,
  kMailProgramFailedMsg = 9538,
};

// The INI keys the hand-off reads.
extern const char* const kMailSection;   // "Mail"
extern const char* const kMailCommandKey;  // "Command"
extern const char* const kPhoneSection;  // "Phone"
extern const char* const kDialerKey;     // "Dialer"

// Waits (with the windows answering) while the mail program runs. With the
// dialog flag the mail program is expected to show its composer; the .eml
// is handed over either way.
void sendMailMessage(LPCSTR subject, LPCSTR note, const CStringArray& recipients, const MailAttachmentSet& files,
                     BOOL showDialog, CWnd* parent);

// The path of the last message kept in the outbox (empty before the first,
// and after a message xdg-email sent), for the caller that wants to tell
// the user where it is.
CString lastOutboxMessage();

// 0 when the dialler took the number, 1 (after message 9504) when no
// dialler is configured, else a negative telephony code: -2 the dialler
// could not start, -4 the number holds control characters.
LONG dialPhoneNumber(LPCSTR destination, LPCSTR application, LPCSTR calledParty, LPCSTR comment);
