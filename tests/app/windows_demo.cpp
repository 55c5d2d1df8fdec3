// The program as it starts, on a display, against the server double on the
// port given, telling on standard output where its windows stand, so that a
// test driving it with xdotool can look at the right pixels:
//   "BOX <caption>|<text>"      a message box shown
//   "DIALOG <caption> #<id>|<texts>"  a modal dialog shown, then for a tabbed one
//   "TAB <i> <x> <y>"           where to click its tab i
//   "CONTROL <id> <x> <y>"      where to click a check box of a shown page
//   "WINDOWS <n>"               the number of MDI child windows changed
//   "MDI <child>;<child>..."    the MDI children changed, front first, each
//                               "<left>,<top>,<right>,<bottom>,<active>,<caption>"
//                               on the screen (active: 1 for the MDI's active child)
//   "CLIENT <l> <t> <r> <b>"    the MDI client's place on the screen changed
//   "BUTTON <id> <l> <t> <r> <b>"  a toolbar button's place on the screen (after a change)
//   "STATUS <text>"             pane 0 of the status bar changed
//   "TIP <text>"                a tooltip shows ("TIP" alone: it went)
//   "REDRAWN"                   the frame was painted anew, whole, after SIGUSR1
//                               (a picture taken then shows what the screen
//                               must have shown before)
//   "EXIT <code>"               the message loop ended with that code
#include <csignal>
#include <cstdio>
#include <string>

#include "app/clientapp.h"
#include "app/mainframe.h"
#include "platform/mfc/bars.h"
#include "platform/ui/mdi.h"
#include "tests/support/demo_dialogs.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::say;
using tmtest::windowText;

volatile sig_atomic_t redrawAsked = 0;
void askRedraw(int) { redrawAsked = 1; }

std::string rectText(HWND h, char sep) {
  RECT r;
  ::GetWindowRect(h, &r);
  return std::to_string(r.left) + sep + std::to_string(r.top) + sep + std::to_string(r.right) + sep +
         std::to_string(r.bottom);
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static int windows = -1;
  static HWND labels = nullptr, tips = nullptr;
  tmtest::sayPreferencesBox(2148, labels);
  tmtest::sayPreferencesBox(2147, tips);
  static std::string children, clientAt, bar, status, tip;
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd || !frame->m_hWndMDIClient) return;
  HWND client = frame->m_hWndMDIClient;
  if (redrawAsked) {
    redrawAsked = 0;
    ::RedrawWindow(frame->m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    say("REDRAWN", "");
  }
  HWND active = reinterpret_cast<HWND>(::SendMessageA(client, WM_MDIGETACTIVE, 0, 0));
  int n = 0;
  std::string all;
  for (HWND c = ::GetWindow(client, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    ++n;
    if (!::IsWindowVisible(c)) continue;
    if (!all.empty()) all += ';';
    all += rectText(c, ',') + "," + (c == active ? "1" : "0") + "," + windowText(c);
  }
  if (n != windows) {
    windows = n;
    printf("WINDOWS %d\n", n);
    fflush(stdout);
  }
  if (all != children) say("MDI", children = all);
  std::string at = rectText(client, ' ');
  if (at != clientAt) say("CLIENT", clientAt = at);
  if (auto* toolBar = dynamic_cast<CToolBar*>(frame->GetDescendantWindow(AFX_IDW_TOOLBAR, TRUE))) {
    std::string places;
    for (int i = 0; i < toolBar->GetCount(); ++i) {
      if (toolBar->GetItemID(i) == ID_SEPARATOR) continue;
      RECT r;
      toolBar->GetItemRect(i, &r);
      ::MapWindowPoints(toolBar->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
      places += std::to_string(toolBar->GetItemID(i)) + " " + std::to_string(r.left) + " " + std::to_string(r.top) +
                " " + std::to_string(r.right) + " " + std::to_string(r.bottom) + "\n";
    }
    if (places != bar) {
      bar = places;
      for (size_t from = 0, to; (to = places.find('\n', from)) != std::string::npos; from = to + 1)
        say("BUTTON", places.substr(from, to - from));
    }
  }
  if (frame->statusBar().m_hWnd) {
    std::string text = LPCSTR(frame->statusBar().GetPaneText(0));
    if (text != status) say("STATUS", status = text);
  }
  std::string shown;
  if (HWND t = ::FindWindowA("tooltips_class32", nullptr); t && ::IsWindowVisible(t)) shown = windowText(t);
  if (shown != tip) {
    tip = shown;
    printf(shown.empty() ? "TIP\n" : "TIP %s\n", shown.c_str());
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGUSR1, askRedraw);
  return tmtest::runProgramDemo(argc, argv, tmtest::sayModal, watch);
}
