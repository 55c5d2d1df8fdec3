// The program's main frame on a display, for the screenshot test: the
// application starts as the program does (no session: the Open Session step
// is left out), then one session-less MDI child shows a header strip over a
// white list window. It says where the parts are ("READY ...") and runs the
// message loop until the frame is closed.
#include <cstdio>
#include <cstdlib>

#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "app/appwiring.h"
#include "app/clientapp.h"
#include "shell/headerwnd.h"
#include "app/mainframe.h"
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

// A session window would take the toolbar's commands: this one takes them
// all so that the toolbar shows its pictures enabled.
class DemoChild : public CQWMDIChild {
 public:
  void OnUpdateTool(CCmdUI* ui) { ui->Enable(TRUE); }
  void OnTool(UINT) {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DemoChild, CQWMDIChild)
  ON_UPDATE_COMMAND_UI_RANGE(6026, 61266, OnUpdateTool)
  ON_COMMAND_RANGE(6026, 61266, OnTool)
END_MESSAGE_MAP()

// The list under the header strip: a white window.
class DemoList : public CWnd {
 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    cs.lpszClass = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW), ::GetSysColorBrush(COLOR_WINDOW));
    return TRUE;
  }
};

CHeaderWnd* openChild(CMainFrame* frame) {
  auto* child = new DemoChild;
  if (!child->Create(nullptr, "Demo Dorvel", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(10, 10, 470, 250),
                     frame))
    return nullptr;
  auto* header = new CHeaderWnd;
  if (!header->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), child, AFX_IDW_PANE_FIRST))
    return nullptr;
  header->setCaptions(kCaptions);
  if (!header->createChild(new DemoList)) return nullptr;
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
  // The toolbar's buttons take their states from the active child first.
  frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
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
