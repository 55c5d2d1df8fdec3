// The program on a display, logged on to the server double as Bob Jones,
// for the list's keys and mouse driven from outside (xdotool): once the
// Dorvel window's list has rows it tells where they are ("ROW <id> <left>
// <top> <right> <bottom>", screen coordinates, then "READY"), and then each
// new current row ("CURRENT <id> <attachment>") and the rows on screen as
// they change ("LINES <id>..."). The question of a private
// discussion is answered Delete and a Yes/No question Yes ("ASKED <text>");
// any other box is answered with its first button and told ("BOX <text>").
// With LISTWORK_SECOND=1 a second session opens as Carl Smith once the
// first is ready; the two Dorvel windows are tiled side by side and their
// rows told ("ROW2 <user's last name> <id> <left> <top> <right> <bottom>",
// then "READY2"). A compose window that opens is told ("COMPOSE <id of
// the item answered, 0 for a new subject> <first line of its text>").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "discuss/composewnd.h"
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
#include "items/user.h"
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
    if (dialogsSeen == 2 && getenv("LISTWORK_SECOND")) {
      ::SetDlgItemTextA(request.window, kOpenSessionNameId, "Carl Smith");
      ::SetDlgItemTextA(request.window, kOpenSessionPasswordId, "carl");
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

// The lists of the Dorvel windows open now.
std::vector<CMessageList*> allLists() {
  std::vector<CMessageList*> out;
  CMainFrame* frame = mainFrame();
  HWND client = frame ? frame->m_hWndMDIClient : nullptr;
  for (HWND w = client ? ::GetWindow(client, GW_CHILD) : nullptr; w; w = ::GetWindow(w, GW_HWNDNEXT)) {
    auto* child = dynamic_cast<CPalvoraViewer*>(CWnd::FromHandlePermanent(w));
    CDorvelView* view = child ? child->view() : nullptr;
    if (view && view->list()) out.push_back(view->list());
  }
  return out;
}

void sayRows(CMessageList* list, const char* prefix) {
  CRect client;
  list->GetClientRect(&client);
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    if (line->top >= client.bottom || !line->item.get()) break;
    RECT r{0, line->top, line->right, line->top + line->height};
    ::MapWindowPoints(list->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    printf("%s %lu %ld %ld %ld %ld\n", prefix, (unsigned long)line->item->getId(), long(r.left), long(r.top),
           long(r.right), long(r.bottom));
  }
}

// The second session's window is up with its rows: both are told.
void CALLBACK announceSecond(HWND, UINT, UINT_PTR id, DWORD) {
  std::vector<CMessageList*> lists = allLists();
  if (lists.size() < 2) return;
  for (CMessageList* l : lists)
    if (l->lines().count() < 5) return;
  ::KillTimer(nullptr, id);
  CMainFrame* frame = mainFrame();
  frame->MDITile(MDITILE_VERTICAL);
  frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  ::SetTimer(nullptr, id, 800, [](HWND, UINT, UINT_PTR again, DWORD) {
    ::KillTimer(nullptr, again);
    platformFlushDisplay();
    for (CMessageList* l : allLists()) {
      CUser* user = l->session() ? l->session()->currentUser() : nullptr;
      const std::string prefix = "ROW2 " + std::string(user ? LPCSTR(user->name.last) : "?");
      sayRows(l, prefix.c_str());
    }
    printf("READY2\n");
    fflush(stdout);
  });
}

// Tells each compose window that opens.
void followCompose() {
  static std::vector<HWND> told;
  ::EnumWindows(
      [](HWND w, LPARAM) -> BOOL {
        auto* c = dynamic_cast<CComposeWnd*>(CWnd::FromHandlePermanent(w));
        if (!c || std::find(told.begin(), told.end(), w) != told.end()) return TRUE;
        told.push_back(w);
        CString text;
        c->messageEdit().GetWindowText(text);
        const int end = text.FindOneOf("\r\n");
        printf("COMPOSE %lu %s\n", (unsigned long)(c->target() ? c->target()->getId() : 0),
               LPCSTR(end >= 0 ? text.Left(end) : text));
        fflush(stdout);
        return TRUE;
      },
      0);
}

// Tells each new current row ("CURRENT <id> <attachment id or 0>").
void CALLBACK followCurrent(HWND, UINT, UINT_PTR, DWORD) {
  followCompose();
  static DWORD last = 0, lastFile = 0;
  CMessageList* list = theList();
  CItem* item = list ? list->getCurrentNode() : nullptr;
  const DWORD id = item ? item->getId() : 0;
  const DWORD file = list && list->selectedAttachment() ? list->selectedAttachment()->getId() : 0;
  // The current row's thread open or closed, and its full text shown or
  // not ("OPEN <id> <expanded> <full text>").
  static std::string lastOpen;
  if (item) {
    const std::string open = std::to_string(id) + " " + std::to_string(list->isExpanded(item) ? 1 : 0) + " " +
                             std::to_string(list->showsFullText(item) ? 1 : 0);
    if (open != lastOpen) {
      lastOpen = open;
      printf("OPEN %s\n", open.c_str());
      fflush(stdout);
    }
  }
  // The rows on screen, when they change ("LINES <id>...").
  static std::string lastLines;
  if (list) {
    CRect client;
    list->GetClientRect(&client);
    std::string shown = "LINES";
    for (int i = 0; i < list->lines().count(); ++i) {
      COutlineLine* line = list->lines().at(i);
      if (line->top >= client.bottom || !line->item.get()) break;
      shown += " " + std::to_string(line->item->getId());
    }
    if (shown != lastLines) {
      lastLines = shown;
      printf("%s\n", shown.c_str());
      fflush(stdout);
    }
  }
  if (id == last && file == lastFile) return;
  last = id;
  lastFile = file;
  printf("CURRENT %lu %lu\n", (unsigned long)id, (unsigned long)file);
  fflush(stdout);
}

// The entries of the Window menu's list of windows ("WINDOWS [&1 ...]").
void sayWindowList() {
  CMainFrame* frame = mainFrame();
  HMENU bar = frame ? ::GetMenu(frame->m_hWnd) : nullptr;
  std::string said = "WINDOWS";
  for (int i = 0; bar && i < ::GetMenuItemCount(bar); ++i) {
    HMENU popup = ::GetSubMenu(bar, i);
    for (int j = 0; popup && j < ::GetMenuItemCount(popup); ++j) {
      const UINT id = ::GetMenuItemID(popup, j);
      if (id < AFX_IDM_FIRST_MDICHILD || id >= AFX_IDM_FIRST_MDICHILD + 0x100) continue;
      char text[256] = "";
      ::GetMenuStringA(popup, UINT(j), text, sizeof text, MF_BYPOSITION);
      said += " [" + std::string(text) + "]";
    }
  }
  printf("%s\n", said.c_str());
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
  sayWindowList();
  printf("READY\n");
  fflush(stdout);
  ::SetTimer(nullptr, 2, 100, followCurrent);
  if (getenv("LISTWORK_SECOND")) {
    if (CMainFrame* frame = mainFrame()) frame->PostMessage(WM_COMMAND, 57601);
    ::SetTimer(nullptr, 3, 200, announceSecond);
  }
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
