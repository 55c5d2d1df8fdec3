// The Open Session dialog on a real display, for a test that types into it
// with xdotool: one stored definition points at the server double on the
// port given, the dialog shows as File > Open Session shows it, "READY x y"
// gives the name field's place on the screen, and "RESULT r SESSIONS n"
// what the command ended with.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connect/conndef.h"
#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/opensessiondlg.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "shell/inifile.h"
#include "shell/sessiontable.h"

namespace {

void CALLBACK announce(HWND, UINT, UINT_PTR id, DWORD) {
  COpenSessionDlg* dialog = COpenSessionDlg::current();
  if (!dialog || !dialog->m_hWnd || !IsWindowVisible(dialog->m_hWnd)) return;
  KillTimer(nullptr, id);
  platformFlushDisplay();
  POINT name{4, 4};
  ClientToScreen(GetDlgItem(dialog->m_hWnd, kOpenSessionNameId), &name);
  printf("READY %ld %ld\n", long(name.x), long(name.y));
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: DISPLAY=... %s PORT\n", argv[0]);
    return 2;
  }
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  addProtocolStrings();
  requestTimeoutMs = 20000;
  tcpRegistrationValue = WORD(atoi(argv[1]));
  WritePrivateProfileStringA(appSectionName(), "Connect0", "tDouble,#127.0.0.1", kProgramIniFile);
  listOfNetWnds = new CListOfNetWnds;
  SetTimer(nullptr, 1, 100, announce);
  INT_PTR result = runOpenSessionCommand(nullptr);
  printf("RESULT %ld SESSIONS %d USER %s\n", long(result), countOpenSessions(),
         LPCSTR(CIniFile().getString(nullptr, "LastUser", "")));
  fflush(stdout);
  return 0;
}
