// A frame with a tool bar the display test drags off with the real mouse:
// it says where the bar's background is ("READY ...") and, whenever the bar
// docks or floats, where its parts are now ("STATE ...").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mfc/bars.h"
#include "platform/mfc/dockframe.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "tests/platform/ui/demostrip.h"

namespace {

enum : UINT { kCmdOpen = 200, kCmdSave = 201, kCmdFind = 202 };
const UINT_PTR kWatch = 7;

LRESULT CALLBACK paneProc(HWND h, UINT msg, WPARAM w, LPARAM l) { return ::DefWindowProcA(h, msg, w, l); }

class DockDemoFrame : public CFrameWnd {
 public:
  CStatusBar status;
  CToolBar tools;
  HBITMAP strip = nullptr;
  HWND pane = nullptr;
  std::string last;

  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!status.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_BORDER_TOP)) return -1;
    if (!tools.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_BORDER_BOTTOM)) return -1;
    static const UINT buttons[] = {kCmdOpen, kCmdSave, ID_SEPARATOR, kCmdFind};
    tools.SetButtons(buttons, 4);
    tools.SetBitmap(makeStrip());
    tools.SetWindowText("Tools");
    WNDCLASSA wc{};
    wc.lpfnWndProc = paneProc;
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "DockDemoPane";
    ::RegisterClassA(&wc);
    pane = ::CreateWindowExA(0, "DockDemoPane", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_hWnd,
                             reinterpret_cast<HMENU>(uintptr_t(AFX_IDW_PANE_FIRST)), nullptr, nullptr);
    EnableDocking(CBRS_ALIGN_ANY);
    tools.EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&tools);
    SetTimer(kWatch, 100, nullptr);
    return 0;
  }
  ~DockDemoFrame() override {
    if (strip) ::DeleteObject(strip);
  }
  HBITMAP makeStrip() { return strip = makeDemoStrip(); }
  // "STATE FLOAT fl ft fr fb bx by" (the small frame, the first button's
  // picture) or "STATE DOCK edge bx by"; printed when it changes.
  void OnTimer(UINT_PTR id) {
    if (id != kWatch) return;
    RECT b;
    tools.GetItemRect(0, &b);
    POINT image{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    tools.ClientToScreen(&image);
    char line[160];
    if (auto* f = dynamic_cast<CMiniDockFrameWnd*>(tools.GetParent()); f && tools.IsFloating()) {
      if (f->IsMoving()) return;  // once it is let go
      CRect r;
      f->GetWindowRect(&r);
      snprintf(line, sizeof line, "STATE FLOAT %d %d %d %d %d %d", int(r.left), int(r.top), int(r.right),
               int(r.bottom), int(image.x), int(image.y));
    } else {
      snprintf(line, sizeof line, "STATE DOCK %X %d %d", tools.GetLastDockBar(), int(image.x), int(image.y));
    }
    if (last == line) return;
    last = line;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    platformFlushDisplay();
    printf("%s\n", line);
    fflush(stdout);
  }
  // The buttons have handlers, so idle updates leave them enabled.
  void OnCommandButton(UINT id) {
    printf("COMMAND %u\n", id);
    fflush(stdout);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DockDemoFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_COMMAND_RANGE(kCmdOpen, kCmdFind, OnCommandButton)
END_MESSAGE_MAP()

class DockDemoApp : public CWinApp {};

}  // namespace

int main() {
  if (!platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  DockDemoApp app;
  auto* f = new DockDemoFrame;
  if (!f->Create(nullptr, "Dock demo", WS_OVERLAPPEDWINDOW, CRect(20, 20, 580, 420))) return 1;
  app.m_pMainWnd = f;
  f->ShowWindow(SW_SHOW);
  f->UpdateWindow();
  platformFlushDisplay();
  // The bar's background right of its last button, and the frame's client area.
  RECT last, bar;
  f->tools.GetItemRect(3, &last);
  f->tools.GetClientRect(&bar);
  POINT grip{last.right + 20, (bar.top + bar.bottom) / 2};
  f->tools.ClientToScreen(&grip);
  CRect client;
  f->GetClientRect(&client);
  f->ClientToScreen(&client);
  printf("READY %d %d %d %d %d %d\n", int(grip.x), int(grip.y), int(client.left), int(client.top),
         int(client.right), int(client.bottom));
  fflush(stdout);
  return app.Run();
}
