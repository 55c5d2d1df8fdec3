// The program on a display, logged on to the server double as Bob Jones,
// for the list's keys and mouse driven from outside (xdotool): once the
// Dorvel window's list has rows it tells where they are ("ROW <id> <left>
// <top> <right> <bottom>", screen coordinates, then "READY"), and then each
// new current row ("CURRENT <id> <attachment>"). The question of a private
// discussion is answered Delete and a Yes/No question Yes ("ASKED <text>");
// any other box is answered with its first button and told ("BOX <text>").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "discuss/dorvelwindow.h"
#include "discuss/messagelist.h"
#include "platform/base/module.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "shell/inifile.h"
#include "shell/tipdlg.h"

namespace {

CClientApp theApp;
int dialogsSeen = 0;

int answerModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalDialog && request.templateId == int(kOpenSessionTemplateId)) {
    if (dialogsSeen++ == 0) {
      ::SetDlgItemTextA(request.window, kOpenSessionNameId, "Bob Jones");
      ::SetDlgItemTextA(request.window, kOpenSessionPasswordId, "secret");
      return IDOK;
    }
    return kModalRunLoop;
  }
  if (request.kind == kModalDialog && request.templateId == int(CTipDlg::kTemplateId)) return IDOK;
  // The program's own boxes: Delete of the private discussion, then Yes.
  if (request.kind == kModalDialog && request.window && ::GetDlgItem(request.window, 2133)) {
    printf("ASKED delete or drop\n");
    fflush(stdout);
    return 3;
  }
  if (request.kind == kModalDialog && request.window && ::GetDlgItem(request.window, IDYES)) {
    char text[200] = {};
    for (HWND c = ::GetWindow(request.window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      char t[200] = {};
      ::GetWindowTextA(c, t, sizeof t - 1);
      if (strstr(t, "Are you sure")) strcpy(text, t);
    }
    printf("ASKED %s\n", text);
    fflush(stdout);
    return IDYES;
  }
  // File > Print: the entire section.
  if (request.kind == kModalCommonDialog && request.name && strcmp(request.name, "Print") == 0) {
    ::CheckRadioButton(request.window, rad1, rad3, rad1);
    printf("PRINT\n");
    fflush(stdout);
    return IDOK;
  }
  const char* text = request.text ? request.text : "";
  if (request.kind == kModalMessageBox && strstr(text, "delete")) {
    printf("ASKED %s\n", text);
    fflush(stdout);
    return IDYES;
  }
  printf("BOX %s %s\n", request.name ? request.name : "?", text);
  fflush(stdout);
  return request.buttonCount > 0 ? request.buttons[0] : IDOK;
}

CMessageList* theList() {
  CMainFrame* frame = mainFrame();
  auto* child = frame ? dynamic_cast<CPalvoraViewer*>(frame->MDIGetActive()) : nullptr;
  CDorvelView* view = child ? child->view() : nullptr;
  return view ? view->list() : nullptr;
}

// Tells each new current row ("CURRENT <id> <attachment id or 0>").
void CALLBACK followCurrent(HWND, UINT, UINT_PTR, DWORD) {
  static DWORD last = 0, lastFile = 0;
  CMessageList* list = theList();
  CItem* item = list ? list->getCurrentNode() : nullptr;
  const DWORD id = item ? item->getId() : 0;
  const DWORD file = list && list->selectedAttachment() ? list->selectedAttachment()->getId() : 0;
  if (id == last && file == lastFile) return;
  last = id;
  lastFile = file;
  printf("CURRENT %lu %lu\n", (unsigned long)id, (unsigned long)file);
  fflush(stdout);
}

void CALLBACK announce(HWND, UINT, UINT_PTR id, DWORD) {
  CMessageList* list = theList();
  if (!list || list->lines().count() < 5) return;
  ::KillTimer(nullptr, id);
  if (CMainFrame* frame = mainFrame())
    frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  platformFlushDisplay();
  CRect client;
  list->GetClientRect(&client);
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    if (line->top >= client.bottom || !line->item.get()) break;
    RECT r{0, line->top, line->right, line->top + line->height};
    ::MapWindowPoints(list->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    printf("ROW %lu %ld %ld %ld %ld\n", (unsigned long)line->item->getId(), long(r.left), long(r.top), long(r.right),
           long(r.bottom));
  }
  printf("READY\n");
  fflush(stdout);
  ::SetTimer(nullptr, 2, 100, followCurrent);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: DISPLAY=... %s PORT\n", argv[0]);
    return 2;
  }
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  platformSetModuleFolder(GLYPHSET_DIR);
  wireApplication();
  addProtocolStrings();
  requestTimeoutMs = 20000;
  tcpRegistrationValue = WORD(atoi(argv[1]));
  WritePrivateProfileStringA(appSectionName(), "Connect0", "tDouble,#127.0.0.1", kProgramIniFile);
  platformSetModalHandler(answerModal, nullptr);
  ::SetTimer(nullptr, 1, 200, announce);
  theApp.m_nCmdShow = SW_SHOWNORMAL;
  static char empty[] = "";
  theApp.m_lpCmdLine = empty;
  if (!theApp.InitInstance()) return 1;
  if (CMainFrame* frame = mainFrame()) frame->MoveWindow(0, 0, 1024, 768);
  return theApp.Run();
}
