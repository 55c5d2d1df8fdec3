// The program on a display, logged on as Ann to the server double on the
// port given, telling on standard output what a user sees of the Dorvel
// window's message list, so that a test driving it with xdotool can check
// the list's pixels against where its rows are:
//   "LIST <l> <t> <r> <b>"     the list's row area on the screen
//   "BAR <l> <t> <r> <b>"      its scroll bar on the screen
//   "THUMB <pos> <min> <max>"  the scroll bar's position and range
//   "ROW <id> <l> <t> <r> <b>" each row on screen (its box: the left of its
//                              frame, the right edge it tells), then
//   "ROWS <n>"                 once the rows changed
//   "CURRENT <id> <file>"      the current item and the selected attachment
//   "MENU <id>"                a row is marked for the right button's menu;
//                              "MENU 0" once the mark is gone
//   "TILES", then "TILE <name> <l> <t> <r> <b>" and "PATHTILE ..." the
//                              band's tiles, once they changed
//   "REDRAWN"                  the list was painted anew, as asked by a
//                              file "redraw" in the program's home (the
//                              test compares what showed with that)
//   "READY"                    once, when the list first has rows
//   "BOX <text>"               a message box, answered with its first button
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "discuss/dorvelwindow.h"
#include "discuss/messagelist.h"
#include "platform/base/module.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "shell/inifile.h"
#include "shell/tipdlg.h"
#include "tests/support/demo_say.h"

CClientApp theApp;

namespace {

using tmtest::say;

int dialogsSeen = 0;

int answerModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalDialog && request.templateId == int(kOpenSessionTemplateId)) {
    if (dialogsSeen++ == 0) {
      ::SetDlgItemTextA(request.window, kOpenSessionNameId, "Ann Smith");
      ::SetDlgItemTextA(request.window, kOpenSessionPasswordId, "\xC9" "clair-7");
      return IDOK;
    }
    return kModalRunLoop;
  }
  if (request.kind == kModalDialog && request.templateId == int(CTipDlg::kTemplateId)) return IDOK;
  say("BOX", request.text ? request.text : "");
  return request.buttonCount > 0 ? request.buttons[0] : IDOK;
}

CDorvelView* dorvelView() {
  CMainFrame* frame = mainFrame();
  auto* child = frame ? dynamic_cast<CPalvoraViewer*>(frame->MDIGetActive()) : nullptr;
  return child ? child->view() : nullptr;
}

std::string rectText(HWND window, RECT r) {
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  char b[64];
  snprintf(b, sizeof b, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
  return b;
}

std::map<std::string, std::string> last;
bool changed(const std::string& what, const std::string& now) {
  if (last[what] == now) return false;
  last[what] = now;
  return true;
}

unsigned long idOf(CItem* item) { return item ? (unsigned long)item->getId() : 0ul; }

void reportTiles(CDorvelView* band) {
  std::string all;
  for (auto& t : band->subsectionTiles()) all += "TILE " + std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect) + "\n";
  for (auto& t : band->pathTiles()) all += "PATHTILE " + std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect) + "\n";
  if (!changed("tiles", all)) return;
  say("TILES", "");
  fputs(all.c_str(), stdout);
  fflush(stdout);
}

void reportList(CMessageList* list) {
  CRect client;
  list->rowClientRect(client);
  if (changed("list", rectText(list->m_hWnd, client))) say("LIST", last["list"]);
  if (CScrollBar* bar = list->scrollBar(); bar && bar->m_hWnd) {
    RECT r{};
    ::GetWindowRect(bar->m_hWnd, &r);
    char b[64];
    snprintf(b, sizeof b, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
    if (changed("bar", b)) say("BAR", b);
    int lo = 0, hi = 0;
    bar->GetScrollRange(&lo, &hi);
    const std::string thumb = std::to_string(bar->GetScrollPos()) + " " + std::to_string(lo) + " " + std::to_string(hi);
    if (changed("thumb", thumb)) say("THUMB", thumb);
  }
  std::string rows;
  int n = 0;
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    if (line->top >= client.bottom || !line->item.get()) break;
    rows += "ROW " + std::to_string(idOf(line->item.get())) + " " + rectText(list->m_hWnd, list->lineRect(i)) + "\n";
    ++n;
  }
  if (changed("rows", rows)) {
    fputs(rows.c_str(), stdout);
    say("ROWS", std::to_string(n));
  }
  const std::string current =
      std::to_string(idOf(list->getCurrentNode())) + " " + std::to_string(idOf(list->selectedAttachment()));
  if (changed("current", current)) say("CURRENT", current);
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  CDorvelView* band = dorvelView();
  CMessageList* list = band ? band->list() : nullptr;
  if (!list || !list->m_hWnd) return;
  static bool ready = false;
  if (!ready && list->lines().count() < 3) return;
  if (!ready) {
    if (CMainFrame* frame = mainFrame())
      frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    platformFlushDisplay();
  }
  reportTiles(band);
  reportList(list);
  const std::string redraw = std::string(getenv("TESMARIN_HOME") ? getenv("TESMARIN_HOME") : ".") + "/redraw";
  if (FILE* f = fopen(redraw.c_str(), "r")) {
    fclose(f);
    remove(redraw.c_str());
    list->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    platformFlushDisplay();
    say("REDRAWN", "");
  }
  if (!ready) {
    ready = true;
    say("READY", "");
  }
}

// While the right button's menu runs its loop, the menu's row is told.
void CALLBACK watchMenu(HWND, UINT, UINT_PTR, DWORD) {
  CDorvelView* band = dorvelView();
  CMessageList* list = band ? band->list() : nullptr;
  if (!list || !list->m_hWnd) return;
  const std::string menu = list->hasContextRow() ? std::to_string(idOf(list->contextItem())) : "0";
  if (changed("menu", menu)) say("MENU", menu);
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
  WritePrivateProfileStringA("tips", "1155", "1", kProgramIniFile);
  platformSetModalHandler(answerModal, nullptr);
  ::SetTimer(nullptr, 1, 100, watch);
  ::SetTimer(nullptr, 2, 100, watchMenu);
  theApp.m_nCmdShow = SW_SHOWNORMAL;
  static char empty[] = "";
  theApp.m_lpCmdLine = empty;
  if (!theApp.InitInstance()) return 1;
  if (CMainFrame* frame = mainFrame()) frame->MoveWindow(0, 0, 1024, 768);
  return theApp.Run();
}
