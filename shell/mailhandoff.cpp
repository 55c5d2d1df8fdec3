#include "shell/mailhandoff.h"

#include <mutex>
#include <string>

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

const ResString kHandOffStrings[] = {
    {9504, "TAPI.DLL not found - telephony functions are not available"},
    {9521,
     "File: \"%s\" could not be loaded.  If this file is not in your PATH, you may modify the the [Mail] section in "
     "your WIN.INI."},
    {9522, "Mail system could not be initialized.  Your mail program may be incompatible with this version of "
           "Tesmarin."},
    {9536, "Message could not be created and sent.  Please check your mail system."},
};

std::once_flag stringsAdded;
void addHandOffStrings() {
  std::call_once(stringsAdded, [] { platformAddStrings(kHandOffStrings); });
}

CString lastMessage;

HWND ownerOf(CWnd* parent) { return parent ? parent->GetSafeHwnd() : nullptr; }

void showFormatted(int id, LPCSTR argument, HWND owner) {
  CString format;
  format.LoadString(UINT(id));
  CString text;
  text.Format(format, argument);
  showMessageBox(text, id, 0, owner);
}

// The exit status of the mail program, with the windows kept answering.
DWORD waitForExit(HANDLE process) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    if (r == WAIT_FAILED) {
      // Not on the window thread: nothing to keep answering.
      WaitForSingleObject(process, INFINITE);
      break;
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        WaitForSingleObject(process, INFINITE);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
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
    if (i < files.names.GetSize()) file.name = LPCSTR(files.names[i]);
    if (i < files.positions.GetSize()) file.position = files.positions[i];
    draft.files.push_back(file);
  }
  std::string text, unreadable, eml;
  if (!composeMailText(draft, &text, &unreadable) || !writeOutboxMessage(text, &eml)) {
    showMessageById(9522, 0, owner);
    return;
  }
  lastMessage = eml.c_str();
  const CString command = CIniFile().getString(kMailSection, kMailCommandKey, "");
  HANDLE process = nullptr;
  switch (startMailProgram(std::string(LPCSTR(command)), eml, draft, &process)) {
    case kMailNoProgram:
      showFormatted(9521, eml.c_str(), owner);
      return;
    case kMailStartFailed:
      showMessageById(9536, 0, owner);
      return;
    case kMailStarted: break;
  }
  (void)showDialog;  // the mail program shows its composer for every message
  const DWORD code = waitForExit(process);
  CloseHandle(process);
  if (code != 0) showMessageById(9536, 0, owner);
}

LONG dialPhoneNumber(LPCSTR destination, LPCSTR application, LPCSTR calledParty, LPCSTR comment) {
  addHandOffStrings();
  const CString dialer = CIniFile().getString(kPhoneSection, kDialerKey, "");
  if (dialer.IsEmpty()) {
    showMessageById(9504, 0, nullptr);
    return 1;
  }
  return platformRequestMakeCall(LPCSTR(dialer), destination ? destination : "", application ? application : "",
                                 calledParty ? calledParty : "", comment ? comment : "");
}
