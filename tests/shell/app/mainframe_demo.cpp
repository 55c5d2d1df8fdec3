// The program's main frame on a display, for the screenshot test: the
// application starts as the program does (no session: the Open Session step
// is left out), then one session-less MDI child shows a header strip over a
// white list window. It says where the parts are ("READY ...") and runs the
// message loop until the frame is closed.
#include <cstdio>
#include <cstdlib>

#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "shell/appwiring.h"
#include "shell/clientapp.h"
#include "shell/headerwnd.h"
#include "shell/mainframe.h"
#include "shell/mdichild.h"

namespace {

constexpr UINT kCaptions = 9990;
const ResString kDemoStrings[] = {
    {kCaptions, "Subject|Author|Date|"},
    {kCaptions + 1, "Terry Winterbottom|12/31/99 12:37PM|"},
};

class DemoApp : public CClientApp {
 public:
  int ExitInstance() override {
    printf("CLOSED\n");
    fflush(stdout);
    return CClientApp::ExitInstance();
  }
};

DemoApp theApp;

CHeaderWnd* openChild(CMainFrame* frame) {
  auto* child = new CQWMDIChild;
  if (!child->Create(nullptr, "Demo Dorvel", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(10, 10, 470, 250),
                     frame))
    return nullptr;
  auto* header = new CHeaderWnd;
  if (!header->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), child, AFX_IDW_PANE_FIRST))
    return nullptr;
  header->setCaptions(kCaptions);
  auto* list = new CWnd;
  if (!list->CreateEx(0, AfxRegisterWndClass(0, nullptr, ::GetSysColorBrush(COLOR_WINDOW)), "", WS_CHILD,
                      CRect(0, 0, 0, 0), header, 0))
    return nullptr;
  header->createChild(list);
  child->RecalcLayout();
  child->ShowWindow(SW_SHOW);
  return header;
}

}  // namespace

int main(int argc, char** argv) {
  if (!platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  wireApplication();
  platformAddStrings(kDemoStrings);
  StartupHooks hooks = startupHooks();
  hooks.openSession = nullptr;
  setStartupHooks(hooks);
  theApp.m_nCmdShow = SW_SHOWNORMAL;
  static char empty[] = "";
  theApp.m_lpCmdLine = empty;
  if (!theApp.InitInstance()) return 1;
  CMainFrame* frame = mainFrame();
  frame->MoveWindow(0, 0, 640, 420);
  CHeaderWnd* header = openChild(frame);
  if (!header) return 1;
  frame->UpdateWindow();
  frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
  platformFlushDisplay();
  RECT file, tb, sb, hdr;
  ::GetMenuItemRect(frame->m_hWnd, ::GetMenu(frame->m_hWnd), 0, &file);
  frame->toolBar()->GetWindowRect(&tb);
  frame->statusBar().GetWindowRect(&sb);
  header->GetWindowRect(&hdr);
  printf("READY %ld %ld %ld %ld  %ld %ld %ld %ld  %ld %ld %ld %ld  %ld %ld %ld %ld %d\n", long(file.left),
         long(file.top), long(file.right), long(file.bottom), long(tb.left), long(tb.top), long(tb.right),
         long(tb.bottom), long(sb.left), long(sb.top), long(sb.right), long(sb.bottom), long(hdr.left), long(hdr.top),
         long(hdr.right), long(hdr.bottom), header->stripHeight());
  fflush(stdout);
  return theApp.Run();
}
