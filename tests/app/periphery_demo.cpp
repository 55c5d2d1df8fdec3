// The program as it starts, on a display, optionally against the server
// double on the port given: it runs exactly as the program does (start-up,
// message loop, exit) and tells on standard output what a user would see,
// for a test that drives it with xdotool:
//   "SPLASH <x> <y> <w> <h>"  the splash window is on the screen there
//   "SPLASHGONE"              the splash window went
//   "DIALOG <caption> #<id>|<texts>"  a modal dialog shown (its template id, the
//                             texts of its children)
//   "TAB <i> <x> <y>"         where to click tab i of a tabbed dialog shown
//   "BOX <caption>|<text>"    a message box shown
//   "TOOLBAR <w> <h>"         the main frame's toolbar took that size
//   "HELP <caption>|<line>"   the help window shows a topic; its first line
//   "CONTROL <id> <x> <y>"    where to click a control of the Preferences sheet
//   "RECT <id> <l> <t> <r> <b>"  where that control lies
//   "WINDOWS <n>"             the number of MDI child windows changed
//   "TRANSIT <n>|<row>"       Files in Transit lists n rows, the first one given
//   "TRANSFERS <n>"           the number of file transfers alive changed
//   "SECTION <name>"          the active Dorvel window's current section changed
//   "STATUS <text>"           the status line's text changed
//   "EXIT <code>"             the message loop ended with that code
// Every box and dialog runs its own loop: the test answers it on screen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/conndef.h"
#include "discuss/dorvelwindow.h"
#include "discuss/tilewnd.h"
#include "items/sectionitem.h"
#include "platform/base/module.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/filefetch.h"
#include "protocol/transferstatus.h"
#include "tests/support/demo_dialogs.h"
#include "tests/support/demo_say.h"

CClientApp theApp;

namespace {

using tmtest::say;
using tmtest::windowText;

HWND splash = nullptr;
void* (*createSplash)() = nullptr;

// Tells of the splash as soon as it is made: start-up may keep the message
// loop from running for longer than the splash stands.
void* createAndTell() {
  void* made = createSplash ? createSplash() : nullptr;
  if (auto* w = static_cast<CWnd*>(made); w && w->m_hWnd) {
    RECT r;
    ::GetWindowRect(w->m_hWnd, &r);
    printf("SPLASH %ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top));
    fflush(stdout);
    splash = w->m_hWnd;
  }
  return made;
}

// "TRANSFERS <n>" once the count changed since it was last said.
void sayTransfers() {
  static int transfers = 0;
  if (activeTransferCount() != transfers) {
    transfers = activeTransferCount();
    printf("TRANSFERS %d\n", transfers);
    fflush(stdout);
  }
}

// A box or dialog is said after the transfer count as it stands when it
// comes: the timer that looks at the count may not have run since it
// changed, and the lines are read in the order of the events.
int sayModalInOrder(const PlatformModalRequest& request, void* context) {
  sayTransfers();
  return tmtest::sayModal(request, context);
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static SIZE bar = {-1, -1};
  static std::string help;
  static int windows = -1;
  if (splash && (!::IsWindow(splash) || !::IsWindowVisible(splash))) {
    splash = nullptr;
    say("SPLASHGONE", "");
  }
  if (HWND h = ::FindWindowA("TesmarinHelpViewer", nullptr)) {
    // The topic's title is the first line of the text pane.
    std::string text;
    for (HWND c = ::GetWindow(h, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
      if (::IsWindowVisible(c) && windowText(c).size() > text.size()) text = windowText(c);
    std::string title = windowText(h) + "|" + text.substr(0, text.find_first_of("\r\n"));
    if (!text.empty() && title != help) say("HELP", help = title);
  }
  // Where the Misc page's check boxes and its "Doe, John Q." button are,
  // once that page is shown; the Internet page's Telnet field; the sheet's OK.
  static HWND labels = nullptr, doeFirst = nullptr, telnet = nullptr, ok = nullptr;
  tmtest::sayPreferencesBox(2148, labels);
  tmtest::sayPreferencesBox(2166, doeFirst);
  tmtest::sayPreferencesBox(1022, telnet);
  tmtest::sayPreferencesBox(IDOK, ok);
  static std::string transit;
  std::string rows;
  if (transferQueueWnd && transferQueueWnd->m_hWnd) {
    rows = std::to_string(transferQueueWnd->rows().size()) + "|";
    if (!transferQueueWnd->rows().empty()) rows += LPCSTR(transferQueueWnd->rows()[0].text);
  }
  if (rows != transit) {
    transit = rows;
    if (!rows.empty()) say("TRANSIT", rows);
  }
  sayTransfers();
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  static std::string status;
  if (std::string now = LPCSTR(CMainFrame::keptStatusText()); now != status) say("STATUS", status = now);
  if (CToolBar* tb = frame->toolBar(); tb && tb->m_hWnd && ::IsWindowVisible(tb->m_hWnd)) {
    RECT r;
    ::GetWindowRect(tb->m_hWnd, &r);
    SIZE now{r.right - r.left, r.bottom - r.top};
    if (now.cx != bar.cx || now.cy != bar.cy) {
      bar = now;
      printf("TOOLBAR %ld %ld\n", long(now.cx), long(now.cy));
      fflush(stdout);
    }
  }
  static std::string section;
  if (auto* dorvel = dynamic_cast<CPalvoraViewer*>(frame->MDIGetActive()); dorvel && dorvel->view()) {
    CItem* current = dorvel->view()->currentItem();
    auto* named = dynamic_cast<CSectionItem*>(current);
    std::string now = named ? std::string(LPCSTR(named->name)) : std::string();
    if (!now.empty() && now != section) say("SECTION", section = now);
  }
  int n = 0;
  if (CWnd* client = CWnd::FromHandle(frame->m_hWndMDIClient))
    for (HWND c = ::GetWindow(client->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ++n;
  if (n != windows) {
    windows = n;
    printf("WINDOWS %d\n", n);
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: DISPLAY=... TESMARIN_HOME=... %s [PORT]\n", argv[0]);
    return 2;
  }
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  platformSetModuleFolder(GLYPHSET_DIR);
  if (argc > 1) tcpRegistrationValue = WORD(atoi(argv[1]));
  wireApplication();
  StartupHooks startup = startupHooks();
  createSplash = startup.createSplash;
  startup.createSplash = createAndTell;
  setStartupHooks(startup);
  platformSetModalHandler(sayModalInOrder, nullptr);
  ::SetTimer(nullptr, 1, 50, watch);
  int code = AfxWinMain(1, argv);
  printf("EXIT %d\n", code);
  fflush(stdout);
  return code;
}
