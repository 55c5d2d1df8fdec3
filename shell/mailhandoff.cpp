/*
 * Turns a message into an outbox file and hands it to a mail program, and passes phone numbers to
 * a dialler. sendMailMessage gathers a draft, composes and writes it, starts the program and waits
 * for its exit status; each step that fails shows its own message and ends the call. Both entry
 * points first add the message strings, which the later lookups by id need. lastMessage carries
 * the path of the kept file from one call to the next.
 */
#include "shell/mailhandoff.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/base/fsname.h"
#include "platform/base/kernel.h"
#include "platform/mail/mail.h"
#include "platform/phone/phone.h"
#include "platform/res/stringtable.h"
#include "platform/ui/winuser.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"

const char* const kMailSection = "Mail";
const char* const kMailCommandKey = "Command";
const char* const kPhoneSection = "Phone";
const char* const kDialerKey = "Dialer";

namespace {

// Messages go to a mail program named in tesmarin.ini, or to xdg-email:
// what failed is said in those terms, with the message file that was kept.
const ResString kHandOffStrings[] = {
    {9504, "TAPI.DLL not found - telephony functions are not available"},
    {kNoMailProgramMsg,
     "No mail program was found to send the message.  Name one as Command in the [Mail] section of tesmarin.ini "
     "(it is given the message file), or install xdg-email.\n\nThe message was saved as \"%s\"."},
    {kMailProgramNotStartedMsg,
     "The mail program \"%s\" could not be started.\n\nThe message was saved as \"%s\"."},
    {kMailProgramFailedMsg,
     "The mail program \"%s\" ended with an error (status %lu): the message may not have been sent.\n\n"
     "The message was saved as \"%s\"."},
    {kAttachmentUnreadableMsg, "The file \"%s\" could not be read: no message was made."},
    {kOutboxUnwritableMsg, "The message could not be written to the folder \"%s\": no message was made."},
};
std::once_flag stringsAdded;
void addHandOffStrings() {
  std::call_once(stringsAdded, [] { platformAddStrings(kHandOffStrings); });
}

CString lastMessage;

HWND ownerOf(CWnd* parent) { return parent ? parent->GetSafeHwnd() : nullptr; }

template <typename... Args>
void showFormatted(int id, HWND owner, Args... arguments) {
  // The arguments go through a printf-style Format, which cannot check them: callers pass plain
  // char pointers for %s and an unsigned long for %lu, never a string object.
  CString format;
  format.LoadString(UINT(id));
  CString text;
  text.Format(format, arguments...);
  showMessageBox(text, id, 0, owner);
}

// The exit status of the mail program, with the windows kept answering.
DWORD waitForExit(HANDLE process) {
  for (;;) {
    // With one handle, WAIT_OBJECT_0 means that the process has ended; a waiting message gives the
    // next value and falls through to the loop below.
    DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    if (r == WAIT_FAILED) {
      // Not on the window thread: nothing to keep answering.
      WaitForSingleObject(process, INFINITE);
      break;
    }
    MSG msg;
    // The queue is emptied before the next wait, since MsgWaitForMultipleObjects does not wake for
    // messages that an earlier look already saw. Dispatching runs other window code while the send
    // is still in progress.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message was taken off the queue, so it is posted again for the program's main
        // loop. Waiting for the process here keeps the next pass from taking it off once more: the
        // break leaves just the inner loop, and the outer wait then finds the process ended.
        PostQuitMessage(int(msg.wParam));
        WaitForSingleObject(process, INFINITE);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // Stays 1 if the status cannot be read, so the caller reports an error rather than success.
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  return code;
}

}  // namespace

CString lastOutboxMessage() { return lastMessage; }

void sendMailMessage(LPCSTR subject, LPCSTR note, const CStringArray& recipients, const MailAttachmentSet& files,
                     BOOL showDialog, CWnd* parent) {
  addHandOffStrings();
  const HWND owner = ownerOf(parent);
  MailDraft draft;
  draft.subject = subject ? subject : "";
  draft.note = note ? note : "";
  for (INT_PTR i = 0; i < recipients.GetSize(); ++i) draft.recipients.emplace_back(LPCSTR(recipients[i]));
  for (INT_PTR i = 0; i < files.paths.GetSize(); ++i) {
    MailAttachment file;
    file.path = LPCSTR(files.paths[i]);
    // The lists of names and positions may be shorter than paths: with three paths and one name,
    // the second and third files keep the default name of MailAttachment.
    if (i < files.names.GetSize()) file.name = LPCSTR(files.names[i]);
    if (i < files.positions.GetSize()) file.position = files.positions[i];
    draft.files.push_back(file);
  }
  std::string text, unreadable, eml;
  if (!composeMailText(draft, &text, &unreadable)) {
    showFormatted(kAttachmentUnreadableMsg, owner, unreadable.c_str());
    return;
  }
  if (!writeOutboxMessage(text, &eml)) {
    showFormatted(kOutboxUnwritableMsg, owner, mailOutboxDir().c_str());
    return;
  }
  // Set as soon as the file exists, so that every failure from here on leaves the path for
  // lastOutboxMessage. The returns above leave the path of an earlier message in place.
  lastMessage = eml.c_str();
  const CString command = CIniFile().getString(kMailSection, kMailCommandKey, "");
  // This name is just for the messages; startMailProgram gets the command as configured, empty or
  // not.
  const CString program = command.IsEmpty() ? CString("xdg-email") : command;
  HANDLE process = nullptr;
  switch (startMailProgram(std::string(LPCSTR(command)), eml, draft, &process)) {
    case kMailNoProgram:
      showFormatted(kNoMailProgramMsg, owner, eml.c_str());
      return;
    case kMailStartFailed:
      showFormatted(kMailProgramNotStartedMsg, owner, LPCSTR(program), eml.c_str());
      return;
    case kMailStarted: break;
  }
  (void)showDialog;  // the mail program shows its composer for every message
  const DWORD code = waitForExit(process);
  CloseHandle(process);
  if (code != 0) {
    showFormatted(kMailProgramFailedMsg, owner, LPCSTR(program), (unsigned long)code, eml.c_str());
    return;
  }
  // xdg-email took the message's parts, not the file: the copy has done
  // its work. A command was given the file itself, which it may still be
  // reading; the outbox lets it go after a while.
  if (command.IsEmpty()) {
    fsUnlink(eml.c_str());
    lastMessage.Empty();
  }
}

LONG dialPhoneNumber(LPCSTR destination, LPCSTR application, LPCSTR calledParty, LPCSTR comment) {
  addHandOffStrings();
  // Read from the INI at each call, so a changed dialler counts from the next number on.
  const CString dialer = CIniFile().getString(kPhoneSection, kDialerKey, "");
  if (dialer.IsEmpty()) {
    showMessageById(9504, 0, nullptr);
    return 1;
  }
  return platformRequestMakeCall(LPCSTR(dialer), destination ? destination : "", application ? application : "",
                                 calledParty ? calledParty : "", comment ? comment : "");
}
