// An MDI frame of the class library for the display test: a menu bar, a
// tool bar, a status bar and one document window. With a display it says
// where its parts are ("READY ...") and reports the commands it gets; with
// "--png FILE" it draws unseen and writes the frame's picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mfc/bars.h"
#include "platform/mfc/doc.h"
#include "platform/mfc/view.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "tests/platform/ui/demostrip.h"

namespace {

enum : UINT { kFrame = 100, kDoc = 101, kCmdOpen = 200, kCmdSave = 201, kCmdFind = 202 };

LPCSTR strings(UINT id) {
  switch (id) {
    case kFrame: return "Frame demo";
    case kDoc: return "\nSheet\nSheet";
    case kCmdOpen: return "Opens a thing\nOpen";
    case kCmdSave: return "Saves the thing\nSave";
    case kCmdFind: return "Finds a word\nFind";
    case AFX_IDS_IDLEMESSAGE: return "Ready";
  }
  return nullptr;
}

const MenuTemplateItem kMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, kCmdOpen, "&Open...\tCtrl+O"},
    {0, kCmdSave, "&Save"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, ID_APP_EXIT, "E&xit"},
    {MF_POPUP, 0, "&Edit"},
    {MF_END, kCmdFind, "&Find..."},
    {MF_POPUP | MF_END, 0, "&Window"},
    {0, ID_WINDOW_CASCADE, "&Cascade"},
    {0, ID_WINDOW_ARRANGE, "&Arrange Icons"},
    {MF_END, ID_WINDOW_TILE_HORZ, "&Tile"},
};

class DemoView : public CView {
  DECLARE_DYNCREATE(DemoView)
 public:
  void OnDraw(CDC* dc) override {
    RECT r{10, 10, 90, 60};
    HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
    ::FillRect(dc->m_hDC, &r, red);
    ::DeleteObject(red);
  }
};
IMPLEMENT_DYNCREATE(DemoView, CView)

class DemoDoc : public CDocument {
  DECLARE_DYNCREATE(DemoDoc)
};
IMPLEMENT_DYNCREATE(DemoDoc, CDocument)

class DemoFrame : public CMDIFrameWnd {
 public:
  CStatusBar status;
  CToolBar tools;
  HBITMAP strip = nullptr;

  int OnCreate(LPCREATESTRUCT cs) {
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!status.Create(this) || !status.SetIndicators(indicators, 1)) return -1;
    if (!tools.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_FLYBY | CBRS_TOOLTIPS)) return -1;
    static const UINT buttons[] = {kCmdOpen, kCmdSave, ID_SEPARATOR, kCmdFind};
    tools.SetButtons(buttons, 4);
    tools.SetBitmap(makeStrip());
    RecalcLayout();
    return 0;
  }
  HBITMAP makeStrip() { return strip = makeDemoStrip(); }
  void report(UINT id) {
    printf("COMMAND %u\n", id);
    fflush(stdout);
  }
  void OnOpen() { report(kCmdOpen); }
  void OnSave() { report(kCmdSave); }
  void OnFind() { report(kCmdFind); }
  void OnExit() { PostMessage(WM_CLOSE); }
  // Tells the driving script that the menu is open, so it clicks an item
  // only once there is one under the pointer.
  void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) {
    CMDIFrameWnd::OnInitMenuPopup(popup, index, sysMenu);
    printf("POPUP %u\n", index);
    fflush(stdout);
  }
  void OnClose() {
    printf("CLOSE\n");
    fflush(stdout);
    CMDIFrameWnd::OnClose();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DemoFrame, CMDIFrameWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_INITMENUPOPUP()
  ON_COMMAND(kCmdOpen, OnOpen)
  ON_COMMAND(kCmdSave, OnSave)
  ON_COMMAND(kCmdFind, OnFind)
  ON_COMMAND(ID_APP_EXIT, OnExit)
END_MESSAGE_MAP()

// One window's place for the window test: its screen rectangle, its state
// and its title.
void describe(HWND h, std::string* out) {
  RECT r;
  ::GetWindowRect(h, &r);
  char title[128] = "";
  ::GetWindowTextA(h, title, sizeof title);
  char buf[256];
  snprintf(buf, sizeof buf, " %ld %ld %ld %ld %s %s |", long(r.left), long(r.top), long(r.right),
           long(r.bottom), ::IsZoomed(h) ? "max" : ::IsIconic(h) ? "min" : "normal", title);
  *out += buf;
}

class DemoApp : public CWinApp {
 public:
  DemoFrame* frame = nullptr;
  CMultiDocTemplate* tmpl = nullptr;
  bool reportPlaces = false;
  std::string lastPlaces;
  // With "--windows": the frame, its children and the Window menu's list,
  // told each time one of them changes.
  BOOL OnIdle(LONG count) override {
    BOOL more = CWinApp::OnIdle(count);
    if (!reportPlaces || !frame || !::IsWindow(frame->m_hWnd)) return more;
    std::string places = "PLACES";
    describe(frame->m_hWnd, &places);
    HWND client = frame->m_hWndMDIClient;
    for (HWND c = ::GetWindow(client, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) describe(c, &places);
    HMENU bar = ::GetMenu(frame->m_hWnd);
    places += " bar " + std::to_string(::GetMenuItemCount(bar));
    // How far down the bar's last item stands: a second line when it wraps.
    RECT last, fr;
    if (::GetMenuItemRect(frame->m_hWnd, bar, UINT(::GetMenuItemCount(bar) - 1), &last) &&
        ::GetWindowRect(frame->m_hWnd, &fr))
      places += " line " + std::to_string(last.top - fr.top);
    for (int m = 0; m < ::GetMenuItemCount(bar); ++m) {
      HMENU win = ::GetSubMenu(bar, m);
      char first[32] = "";
      if (!win || !::GetMenuStringA(win, 0, first, sizeof first, MF_BYPOSITION) || strcmp(first, "&Cascade"))
        continue;
      for (int i = 0; i < ::GetMenuItemCount(win); ++i) {
        char text[128] = "";
        ::GetMenuStringA(win, UINT(i), text, sizeof text, MF_BYPOSITION);
        if (text[0] == '&' && text[1] >= '1' && text[1] <= '9') places += std::string(" [") + text + "]";
      }
    }
    if (places != lastPlaces) {
      lastPlaces = places;
      printf("%s\n", places.c_str());
      fflush(stdout);
    }
    return more;
  }
  BOOL InitInstance() override {
    AfxSetStringTable(strings);
    platformAddMenuResource(kFrame, kMenu);
    platformAddMenuResource(kDoc, kMenu);
    frame = new DemoFrame;
    if (!frame->LoadFrame(kFrame, WS_OVERLAPPEDWINDOW)) return FALSE;
    m_pMainWnd = frame;
    frame->MoveWindow(20, 20, 560, 400);
    frame->ShowWindow(SW_SHOW);
    tmpl = new CMultiDocTemplate(kDoc, RUNTIME_CLASS(DemoDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(DemoView));
    CDocument* doc = tmpl->OpenDocumentFile(nullptr);
    if (!doc) return FALSE;
    if (CMDIChildWnd* child = frame->MDIGetActive()) child->MoveWindow(10, 10, 300, 200);
    OnIdle(0);  // bars and titles as the idle time sets them
    frame->UpdateWindow();
    frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* png = argc == 3 && !strcmp(argv[1], "--png") ? argv[2] : nullptr;
  bool windows = argc == 2 && !strcmp(argv[1], "--windows");
  if (!png && !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  DemoApp app;
  if (!app.InitInstance()) return 1;
  DemoFrame* f = app.frame;
  if (windows) {
    // A second document, so that the Window menu lists two.
    app.tmpl->OpenDocumentFile(nullptr);
    if (CMDIChildWnd* child = f->MDIGetActive()) child->MoveWindow(60, 60, 300, 200);
    app.reportPlaces = true;
  }
  if (png) return platformWindowToPng(f->m_hWnd, png) ? 0 : 1;
  platformFlushDisplay();
  RECT file, tb, sb;
  ::GetMenuItemRect(f->m_hWnd, ::GetMenu(f->m_hWnd), 0, &file);
  f->tools.GetWindowRect(&tb);
  f->status.GetWindowRect(&sb);
  POINT view{0, 0};
  if (CMDIChildWnd* child = f->MDIGetActive())
    if (CView* v = child->GetActiveView()) ::ClientToScreen(v->m_hWnd, &view);
  // Where the parts are: the File item, the tool bar, the status bar, the view.
  printf("READY %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld\n", long(file.left), long(file.top),
         long(file.right), long(file.bottom), long(tb.left), long(tb.top), long(tb.bottom), long(sb.left),
         long(sb.top), long(sb.bottom), long(view.x), long(view.y));
  fflush(stdout);
  return app.Run();
}
