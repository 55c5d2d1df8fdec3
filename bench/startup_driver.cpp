// One run of the program for the start-up benchmark: the application
// starts as the program does (without the first logon, which needs a
// person), the main frame is shown, and it is closed at once through its
// own close sequence. Then it reports any costly work it did more than once.
#include <cstdio>

#include "platform/base/workcount.h"
#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"

namespace {
CClientApp theApp;
}

int main() {
  wireApplication();
  StartupHooks hooks = startupHooks();
  hooks.openSession = nullptr;
  setStartupHooks(hooks);
  static char empty[] = "";
  theApp.m_lpCmdLine = empty;
  if (!theApp.InitInstance()) return 1;
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->IsWindowVisible()) return 1;
  frame->PostMessage(WM_CLOSE);
  int code = theApp.Run();
  for (const PlatformWorkCount& w : platformWorkCounts()) {
    if (w.count > 1) printf("REPEATED %s: %s (%d times)\n", w.kind.c_str(), w.key.c_str(), w.count);
    else printf("ONCE %s: %s\n", w.kind.c_str(), w.key.c_str());
  }
  return code;
}
