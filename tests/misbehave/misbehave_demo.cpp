// The program as it starts, on a display, against the server double on the
// port given: it runs exactly as the program does (start-up, message loop,
// exit), and tells on standard output what a user would see, so that a test
// driving it with xdotool can check it:
//   "BOX <caption>|<text>"  a message box or the program's own box shown
//   "BOXGONE"               the last box shown has gone
//   "TEXT <caption>|<text>" the texts of the last box changed (a panel came)
//   "DIALOG <caption>"      a modal dialog shown
//   "TAB <i> <x> <y> <title>"  where to click tab i of Section Properties
//   "STATUS <text>"         the Open Session dialog's status line changed
//   "TITLE <text>"          the main frame's title changed
//   "WINDOWS <n>"           the number of MDI child windows changed
//   "EXIT <code>"           the message loop ended with that code
// Every box and dialog runs its own loop: the test answers it on screen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "connect/conndef.h"
#include "connect/opensessiondlg.h"
#include "connect/serial/modemdb.h"
#include "platform/base/module.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/tabbedpoly.h"
#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

HWND lastBox = nullptr;

// "TAB <i> <x> <y> <title>" for each tab of Section Properties, once laid
// out and whenever it moves: where to click it.
void sayTabs() {
  static std::string said;
  std::string all;
  HWND dialog = ::FindWindowA(nullptr, "Section Properties");
  auto* tabs = dialog ? dynamic_cast<CTabbedPoly*>(CWnd::FromHandlePermanent(dialog)) : nullptr;
  if (tabs && ::IsWindowVisible(dialog)) {
    std::string titles = LPCSTR(tabs->getTitles());
    for (int i = 0; i < tabs->tabCount(); ++i) {
      const size_t bar = titles.find('|');
      std::string title = titles.substr(0, bar);
      titles = bar == std::string::npos ? "" : titles.substr(bar + 1);
      title.erase(0, title.find_first_not_of(' '));
      title.erase(title.find_last_not_of(' ') + 1);
      const POINT* p = tabs->tabShape(i);
      POINT at{(p[1].x + p[2].x) / 2, (p[0].y + p[1].y) / 2};
      if (at.y <= 0) return;  // not laid out yet
      ::ClientToScreen(dialog, &at);
      all += "TAB " + std::to_string(i) + " " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + title + "\n";
    }
  }
  if (all == said) return;
  said = all;
  printf("%s", all.c_str());
  fflush(stdout);
}

int onModal(const PlatformModalRequest& request, void*) {
  lastBox = request.window;
  if (request.kind == kModalMessageBox) {
    say("BOX", std::string(request.caption ? request.caption : "") + "|" + (request.text ? request.text : ""));
  } else {
    std::string caption = windowText(request.window);
    std::string text;
    ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
    if (request.templateId == int(kOpenSessionTemplateId) || text.empty())
      say("DIALOG", caption);
    else
      say("BOX", caption + "|" + text);
  }
  return kModalRunLoop;
}

// Watches what the screen shows and tells of each change.
void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static std::string status, title;
  static int windows = -1;
  static std::string boxText;
  if (lastBox && !::IsWindow(lastBox)) {
    lastBox = nullptr;
    boxText.clear();
    say("BOXGONE", "");
  } else if (lastBox) {
    std::string text;
    ::EnumChildWindows(lastBox, addChildText, reinterpret_cast<LPARAM>(&text));
    if (boxText.empty()) {
      boxText = text;
    } else if (text != boxText) {
      boxText = text;
      say("TEXT", windowText(lastBox) + "|" + text);
    }
  }
  sayTabs();
  if (HWND dialog = ::FindWindowA(nullptr, "Open Session")) {
    std::string s = windowText(::GetDlgItem(dialog, kOpenSessionStatusId));
    if (s != status) say("STATUS", status = s);
  }
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  std::string t = windowText(frame->m_hWnd);
  if (t != title) say("TITLE", title = t);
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
  // The modem file ships beside the program, in the build's top folder.
  setModemFolder(GLYPHSET_DIR "/");
  return tmtest::runProgramDemo(argc, argv, onModal, watch);
}
