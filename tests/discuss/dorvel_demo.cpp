// The program on a display, logged on to the server double: the
// application starts as the program does, the Open Session dialog is filled
// in and confirmed (the name, the password, OK), and the Dorvel window that
// the logon opens shows the fixture's Dorvel. Once the list has rows it
// tells where the menu, tiles and rows are ("MENU", "PATH", "TILE", "ROW"
// lines, then "READY"). When the file "next" appears in its home folder
// (the screenshot is taken) it clicks the first row, which opens it, and
// reports whether the item and the connection's read list still count it
// unread ("READ <id> <title> item=<0|1> list=<0|1>"); then it clicks the
// tile named on its command line and reports the first row the list shows
// there ("MOVED <tile> <row>"). Last it closes the Dorvel window, which ends
// the session, says "CLOSED" and runs on until it is ended.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "connect/opensessiondlg.h"
#include "discuss/dorvelwindow.h"
#include "discuss/messagelist.h"
#include "platform/base/module.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "app/appwiring.h"
#include "app/clientapp.h"
#include "shell/inifile.h"
#include "app/mainframe.h"
#include "shell/tipdlg.h"

namespace {

CClientApp theApp;
int dialogsSeen = 0;
const char* moveTo = nullptr;
CItem* movedFrom = nullptr;
CItemRef clicked;
bool closing = false;

// Types the logon into the Open Session dialog and presses OK; while the
// logon runs the dialog's own loop goes on. Any other box ends the demo.
int answerModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalDialog && request.templateId == int(kOpenSessionTemplateId)) {
    if (dialogsSeen++ == 0) {
      ::SetDlgItemTextA(request.window, kOpenSessionNameId, "Bob Jones");
      ::SetDlgItemTextA(request.window, kOpenSessionPasswordId, "secret");
      return IDOK;
    }
    return kModalRunLoop;
  }
  // Bob's account forwards to e-mail: the first-time tip says so.
  if (request.kind == kModalDialog && request.templateId == int(CTipDlg::kTemplateId)) return IDOK;
  // Closing the window asks whether to end the session.
  if (request.kind == kModalMessageBox && closing) return IDOK;
  printf("UNEXPECTED %s: %s\n", request.name ? request.name : "?", request.text ? request.text : "");
  fflush(stdout);
  exit(3);
}

void printRect(LPCSTR what, HWND window, RECT r, const CString& text) {
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  printf("%s %ld %ld %ld %ld %s\n", what, long(r.left), long(r.top), long(r.right), long(r.bottom), LPCSTR(text));
}

CDorvelView* dorvelView() {
  CMainFrame* frame = mainFrame();
  auto* child = frame ? dynamic_cast<CPalvoraViewer*>(frame->MDIGetActive()) : nullptr;
  return child ? child->view() : nullptr;
}

// Once the Dorvel window and its session are gone, says so.
void CALLBACK reportClosed(HWND, UINT, UINT_PTR id, DWORD) {
  if (dorvelView()) return;
  ::KillTimer(nullptr, id);
  printf("CLOSED\n");
  fflush(stdout);
}

// Once the list of the section moved to has rows, names the first.
void CALLBACK reportMove(HWND, UINT, UINT_PTR id, DWORD) {
  CDorvelView* band = dorvelView();
  CMessageList* list = band ? band->list() : nullptr;
  if (!list || band->currentItem() == movedFrom || list->lines().isEmpty()) return;
  ::KillTimer(nullptr, id);
  COutlineLine* line = list->lines().first();
  printf("MOVED %s %s\n", LPCSTR(band->pathTiles().back()->title()),
         line->item.get() ? LPCSTR(line->item->getTitle()) : "");
  fflush(stdout);
  clicked.release();
  closing = true;
  if (CMainFrame* frame = mainFrame())
    if (CWnd* child = frame->MDIGetActive()) child->PostMessage(WM_CLOSE);
  ::SetTimer(nullptr, 5, 100, reportClosed);
}

// Clicks the tile named on the command line.
void moveToTile() {
  CDorvelView* band = dorvelView();
  if (!band) return;
  for (auto& t : band->subsectionTiles()) {
    if (t->title() != moveTo) continue;
    movedFrom = band->currentItem();
    const LPARAM at = MAKELPARAM(t->rect.left + 10, t->rect.top + 10);
    band->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    band->SendMessage(WM_LBUTTONUP, 0, at);
    ::SetTimer(nullptr, 3, 100, reportMove);
    return;
  }
  printf("MOVED nowhere: no tile %s\n", moveTo);
  fflush(stdout);
}

// Once the clicked row was read, tells what the item and the read list say.
void CALLBACK reportRead(HWND, UINT, UINT_PTR id, DWORD) {
  static int ticks = 0;
  CDorvelView* band = dorvelView();
  CClientSession* session = band ? band->session() : nullptr;
  if (!session || clicked.isNull() || (clicked->isUnread() && ++ticks < 50)) return;
  ::KillTimer(nullptr, id);
  CClientConnection* connection = session->connection();
  printf("READ %lu %s item=%d list=%d\n", (unsigned long)clicked->getId(), LPCSTR(clicked->getTitle()),
         clicked->isUnread() ? 1 : 0, connection && connection->isUnreadId(clicked->getId()) ? 1 : 0);
  fflush(stdout);
  if (moveTo) moveToTile();
}

// Once the screenshot is taken, clicks the first row of the list.
void CALLBACK readFirst(HWND, UINT, UINT_PTR id, DWORD) {
  CString next = CString(getenv("TESMARIN_HOME")) + "/next";
  if (access(next, F_OK) != 0) return;
  ::KillTimer(nullptr, id);
  CDorvelView* band = dorvelView();
  CMessageList* list = band ? band->list() : nullptr;
  if (!list || list->lines().isEmpty()) return;
  COutlineLine* line = list->lines().first();
  clicked = line->item;
  const LPARAM at = MAKELPARAM(40, line->top + line->height / 2);
  list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
  list->SendMessage(WM_LBUTTONUP, 0, at);
  ::SetTimer(nullptr, 4, 100, reportRead);
}

// Waits for the Dorvel window and the first rows of its list.
void CALLBACK announce(HWND, UINT, UINT_PTR id, DWORD) {
  CMainFrame* frame = mainFrame();
  CDorvelView* band = dorvelView();
  CMessageList* list = band ? band->list() : nullptr;
  if (!list || list->lines().count() < 3 || band->subsectionTiles().empty()) return;
  ::KillTimer(nullptr, id);
  frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  platformFlushDisplay();
  for (auto& t : band->pathTiles()) printRect("PATH", band->m_hWnd, t->rect, t->title());
  for (auto& t : band->subsectionTiles()) printRect("TILE", band->m_hWnd, t->rect, t->title());
  CRect client;
  list->GetClientRect(&client);
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    if (line->top >= client.bottom) break;
    RECT r{0, line->top, line->right, line->top + line->height};
    printRect("ROW", list->m_hWnd, r, line->item.get() ? line->item->getTitle() : CString());
  }
  // The frame shows the Dorvel window's menu: its popups by name.
  HMENU bar = ::GetMenu(frame->m_hWnd);
  for (int i = 0; bar && bar == CPalvoraViewer::sharedMenu() && i < ::GetMenuItemCount(bar); ++i) {
    char text[64] = {};
    RECT item{};
    if (::GetMenuStringA(bar, UINT(i), text, sizeof text - 1, MF_BYPOSITION) > 0 &&
        ::GetMenuItemRect(frame->m_hWnd, bar, UINT(i), &item))
      printf("MENU %ld %ld %ld %ld %s\n", long(item.left), long(item.top), long(item.right), long(item.bottom), text);
  }
  printf("READY\n");
  fflush(stdout);
  ::SetTimer(nullptr, 2, 100, readFirst);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "usage: DISPLAY=... %s PORT [TILE]\n", argv[0]);
    return 2;
  }
  if (argc > 2) moveTo = argv[2];
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  // The icon library lies in the build's top folder, not beside the demo.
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
