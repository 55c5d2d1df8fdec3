// The program on a display, logged on as Ann to the server double on the
// port given, telling on standard output what a user would see of the
// Dorvel window's band, so that a test driving it with xdotool can check it:
//   "TILES <name>|<name>..."   the subsection tiles changed; then for each
//   "TILE <name> <l> <t> <r> <b>" its screen rectangle, and
//   "PATH <name>|<name>..."    the path, then "PATHTILE <name> <l> <t> <r> <b>"
//   "PERSONAL <l> <t> <r> <b>" the Personal tile (or the tile parked there)
//   "ROW <x> <y> <title>"      the list's first row, when it changed
//   "NOROWS"                   the list that showed rows shows none
//   "LISTROW <y> <height> <id> <title>" each line of the list, when they
//                              changed, then "LISTROWS <n>" (y on the screen)
//   "MARK <name> <level>"      a subsection tile's section got or lost a mark
//   "PARTICIPANTS <line>|<line>" the participants pane's lines changed
//   "WEBPAGE <title>"          the Web pane shows a laid-out page; then
//   "LINK <x> <y> <w> <h>"     its first link, and
//   "TOOLBAR <l> <t> <r> <b>"  the Web tool bar
//   "WEBVIEW <l> <t> <r> <b>"  the page's client area, its scroll bar
//                              to the right of it
//   "BOX <caption>|<text>"     a message box (questions are answered Yes)
//   "DIALOG Print #<id>"       a print dialog, left to the user (its template
//                              id, 0 for the common one)
//   "MARKROW <x> <y> <title>"  a row of the Go to Marked Item dialog's list
//   "GOTOBUTTON <x> <y>"       that dialog's Go to button
//   "READY"                    once, when the band first stands
//   "HITFRAME <title>"         a Track or Search window is the active one; then
//   "HITROW <x> <y> <title>"   each row of its list (a Track row's label and
//                              text, a search hit's item's title), and "HITROWS <n>"
//   "HITLIST <l> <t> <r> <b>"  that list's client area on the screen
//   "HITCONTEXT <id> <rows>"   its context pane's focus item and row count
//   "HITPANE <l> <t> <r> <b>"  the context pane's client area on the screen
//   "SEARCHSTART <x> <y>"      the Search window's Start button
//   "TRACKBAR <show> <date> <sx> <sy> <dx> <dy>" the Track bar: the Show
//                              box's choice (index) and whether Date Marked
//                              is checked, the box's centre and that button's
//                              left end
//   "MAPROW <x> <y> <title>"   each row of the Section Map, then "MAPROWS <n>"
//   "MAPMARK <x> <y> <title>"  the centre of a map row's expand mark, said
//                              before "MAPROWS"
//   "MAPLIST <l> <t> <r> <b>"  the map's client area on the screen
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "discuss/dorvelwindow.h"
#include "discuss/gotomark.h"
#include "discuss/hitframes.h"
#include "discuss/hitlists.h"
#include "discuss/hitresources.h"
#include "discuss/sectionmap.h"
#include "items/markentry.h"
#include "protocol/tracklist.h"
#include "discuss/hypertextpane.h"
#include "discuss/messagelist.h"
#include "platform/base/module.h"
#include "platform/base/profile.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "shell/inifile.h"
#include "shell/tipdlg.h"
#include "tests/discuss/trackrowtext.h"
#include "tests/support/demo_say.h"
#include "webdoc/htmlview.h"
#include "webdoc/htmldocument.h"
#include "webdoc/internetdoc.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

int dialogsSeen = 0;
// The Go to Marked Item dialog while it runs: the user works it.
HWND goToMarkDialog = nullptr;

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
  // Go to URL: the user types the address.
  if (request.kind == kModalDialog && request.templateId == 142) return kModalRunLoop;
  // File > Print: the user chooses the range and presses OK.
  if (request.kind != kModalMessageBox && windowText(request.window) == "Print") {
    say("DIALOG", "Print #" + std::to_string(request.templateId));
    return kModalRunLoop;
  }
  if (request.kind == kModalDialog && request.templateId == int(kGoToMarkTemplateId)) {
    goToMarkDialog = request.window;
    return kModalRunLoop;
  }
  std::string text = request.text ? request.text : "";
  std::string caption = request.caption ? request.caption : "";
  if (request.kind == kModalDialog) {
    caption = windowText(request.window);
    ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
  }
  say("BOX", caption + "|" + text);
  for (int i = 0; i < request.buttonCount; ++i)
    if (request.buttons[i] == IDYES) return IDYES;
  if (request.kind == kModalDialog) return IDYES;
  return request.buttonCount > 0 ? request.buttons[0] : IDOK;
}

std::string rectText(HWND window, RECT r) {
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  char b[64];
  snprintf(b, sizeof b, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
  return b;
}

CDorvelView* dorvelView() {
  CMainFrame* frame = mainFrame();
  auto* child = frame ? dynamic_cast<CPalvoraViewer*>(frame->MDIGetActive()) : nullptr;
  return child ? child->view() : nullptr;
}

// What was last said of each kind, so that only changes are said.
std::map<std::string, std::string> last;
bool changed(const std::string& what, const std::string& now) {
  if (last[what] == now) return false;
  last[what] = now;
  return true;
}

void reportTiles(CDorvelView* band) {
  std::string names, rects;
  for (auto& t : band->subsectionTiles()) {
    names += (names.empty() ? "" : "|") + std::string(t->title());
    rects += std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect) + "\n";
  }
  std::string path, pathRects;
  for (auto& t : band->pathTiles()) {
    path += (path.empty() ? "" : "|") + std::string(t->title());
    pathRects += std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect) + "\n";
  }
  if (changed("tiles", names + rects + path + pathRects)) {
    say("TILES", names);
    for (auto& t : band->subsectionTiles()) say("TILE", std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect));
    say("PATH", path);
    for (auto& t : band->pathTiles()) say("PATHTILE", std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect));
    if (CTile* end = band->rightEndTile()) say("PERSONAL", rectText(band->m_hWnd, end->rect));
  }
  for (auto& t : band->subsectionTiles()) {
    CItem* item = t->item.get();
    const std::string level = std::to_string(item ? item->markLevel() : 0);
    if (changed("mark " + std::string(t->title()), level) && level != "0") say("MARK", std::string(t->title()) + " " + level);
  }
}

void reportRow(CDorvelView* band) {
  CMessageList* list = band->list();
  if (!list || !list->m_hWnd || !list->IsWindowVisible()) return;
  // A list that showed rows and lost them all says so once.
  static bool hadRows = false;
  if (list->lines().isEmpty()) {
    if (hadRows && changed("row", "")) say("NOROWS", "");
    return;
  }
  hadRows = true;
  COutlineLine* line = list->lines().first();
  POINT p{40, line->top + line->height / 2};
  ::ClientToScreen(list->m_hWnd, &p);
  const std::string row = std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                          std::string(line->item.get() ? LPCSTR(line->item->getTitle()) : "");
  if (changed("row", row)) say("ROW", row);
}

void reportRows(CDorvelView* band) {
  CMessageList* list = band->list();
  if (!list || !list->m_hWnd || !list->IsWindowVisible()) return;
  std::string rows;
  std::vector<std::string> each;
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    POINT p{0, line->top};
    ::ClientToScreen(list->m_hWnd, &p);
    CItem* item = line->item.get();
    each.push_back(std::to_string(p.y) + " " + std::to_string(line->height) + " " +
                   std::to_string(item ? item->getId() : 0) + " " + std::string(item ? LPCSTR(item->getTitle()) : ""));
    rows += each.back() + "\n";
  }
  if (!changed("rows", rows)) return;
  for (const std::string& row : each) say("LISTROW", row);
  say("LISTROWS", std::to_string(each.size()));
}

void reportParticipants(CDorvelView* band) {
  CParticipantsPane& pane = band->participantsPane();
  std::string lines;
  if (pane.isShown() && pane.m_hWnd) {
    const int n = pane.GetCount();
    for (int i = 0; i < n; ++i) {
      CString text;
      pane.GetText(i, text);
      lines += (i ? "|" : "") + std::string(text);
    }
  }
  if (changed("participants", lines) && !lines.empty()) say("PARTICIPANTS", lines);
}

void reportWeb(CDorvelView* band) {
  HypertextPane* pane = band->webPane();
  HypertextView* view = pane ? pane->view() : nullptr;
  InternetDoc* doc = pane ? pane->document() : nullptr;
  if (!band->isPaneShown() || !view || !doc || !doc->page() || doc->isBusy() || !view->lines()) return;
  const std::string title = std::string(doc->page()->titleText());
  if (!changed("web", title + std::to_string(long(view->lines()->size())))) return;
  view->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  say("WEBPAGE", title);
  int y = 4;
  CPoint scroll = view->GetScrollPosition();
  bool linkDone = false;
  for (const auto& line : *view->lines()) {
    for (const auto& item : line->items) {
      if (linkDone || item->element->getKind() != kindText || !item->element->anchor()) continue;
      POINT p{item->x - scroll.x, y + line->rise - item->rise - scroll.y};
      ::ClientToScreen(view->m_hWnd, &p);
      say("LINK", std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(item->width) + " " +
                      std::to_string(item->height));
      linkDone = true;
    }
    y += line->extent();
  }
  if (CToolBar* bar = pane->toolBar(); bar && bar->m_hWnd && bar->IsWindowVisible()) {
    CRect r;
    bar->GetWindowRect(&r);
    say("TOOLBAR", std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
                       std::to_string(r.bottom));
  }
  CRect c;
  view->GetClientRect(&c);
  view->ClientToScreen(&c);
  say("WEBVIEW", std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.right) + " " +
                     std::to_string(c.bottom));
}

void reportMarks() {
  if (!goToMarkDialog || !::IsWindow(goToMarkDialog)) return;
  auto* list = dynamic_cast<CMarkedItemsWnd*>(CWnd::FromHandlePermanent(::GetDlgItem(goToMarkDialog, kIdMarkList)));
  if (!list) return;
  std::string rows;
  const COutlineLines& lines = list->lines();
  for (int i = 0; i < lines.count(); ++i) {
    COutlineLine* l = lines.at(i);
    // Inside the row: a row with a short text ends early.
    const CRect r = list->lineRect(i);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(list->m_hWnd, &at);
    auto* entry = dynamic_cast<CTrackEntry*>(l->item.get());
    const std::string title = entry ? trackRowText(entry) : "";
    rows += std::to_string(at.x) + " " + std::to_string(at.y) + " " + title + "\n";
  }
  RECT button{};
  ::GetWindowRect(::GetDlgItem(goToMarkDialog, kIdMarkGoTo), &button);
  rows += std::to_string((button.left + button.right) / 2) + " " + std::to_string((button.top + button.bottom) / 2);
  if (CTrackList* track = CTrackList::find(list->session())) {
    std::string t = std::to_string(track->marks().size()) + " rows " + std::to_string(track->rowCount()) + " mask " +
                    std::to_string(track->filterMask()) + " root " + (track->root() ? "y" : "n") + " busy " +
                    std::to_string(track->busyCount());
    for (CMarkEntry* m : track->marks()) t += " [" + std::string(LPCSTR(m->title)) + " l" + std::to_string(m->level()) + "]";
    if (changed("trackstate", t)) say("TRACKSTATE", t);
  }
  if (!changed("marks", rows)) return;
  for (int i = 0; i < lines.count(); ++i) {
    const size_t end = rows.find('\n');
    say("MARKROW", rows.substr(0, end));
    rows.erase(0, end + 1);
  }
  say("GOTOBUTTON", rows);
}

void reportHitFrame() {
  CMainFrame* frame = mainFrame();
  auto* hits = frame ? dynamic_cast<CHitsFrame*>(frame->MDIGetActive()) : nullptr;
  CHits* list = hits ? hits->hitList() : nullptr;
  if (!list || !list->m_hWnd) return;
  std::string rows;
  const COutlineLines& lines = list->lines();
  for (int i = 0; i < lines.count(); ++i) {
    COutlineLine* l = lines.at(i);
    const CRect box = list->lineRect(i);
    POINT at{std::min(LONG(40), LONG((box.left + box.right) / 2)), l->top + 6};
    ::ClientToScreen(list->m_hWnd, &at);
    // A Track row by what it shows; a search hit by the item it found.
    CString title = l->item.get() ? l->item->getTitle() : CString();
    if (auto* entry = dynamic_cast<CTrackEntry*>(l->item.get())) title = trackRowText(entry).c_str();
    if (auto* hit = dynamic_cast<CHitItem*>(l->item.get()); hit && title.IsEmpty() && hit->linkTarget())
      title = hit->linkTarget()->getTitle();
    rows += std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::string(LPCSTR(title)) + "\n";
  }
  if (!changed("hitframe", windowText(hits->m_hWnd) + "\n" + rows)) return;
  say("HITFRAME", windowText(hits->m_hWnd));
  for (int i = 0; i < lines.count(); ++i) {
    const size_t end = rows.find('\n');
    say("HITROW", rows.substr(0, end));
    rows.erase(0, end + 1);
  }
  say("HITROWS", std::to_string(lines.count()));
}

std::string screenRect(CWnd* w) {
  RECT r{};
  ::GetClientRect(w->m_hWnd, &r);
  return rectText(w->m_hWnd, r);
}

void reportHitDetails() {
  CMainFrame* frame = mainFrame();
  auto* hits = frame ? dynamic_cast<CHitsFrame*>(frame->MDIGetActive()) : nullptr;
  CHits* list = hits ? hits->hitList() : nullptr;
  CHitContext* pane = hits ? hits->contextPane() : nullptr;
  if (!list || !list->m_hWnd || !pane) return;
  if (changed("hitlist", screenRect(list))) say("HITLIST", last["hitlist"]);
  if (pane->m_hWnd && changed("hitpane", screenRect(pane))) say("HITPANE", last["hitpane"]);
  CItem* focus = pane->focusItem();
  if (changed("hitcontext", std::to_string(focus ? focus->getId() : 0) + " " + std::to_string(pane->lines().count())))
    say("HITCONTEXT", last["hitcontext"]);
  if (auto* track = dynamic_cast<CTrackFrame*>(hits); track && track->trackBar().m_hWnd) {
    CTrackBar& bar = track->trackBar();
    CWnd* show = bar.GetDlgItem(int(kIdTrackShow));
    CWnd* date = bar.GetDlgItem(int(kIdGroupDate));
    if (show && date) {
      RECT s{}, d{};
      show->GetWindowRect(&s);
      date->GetWindowRect(&d);
      const std::string text =
          std::to_string(show->SendMessage(CB_GETCURSEL, 0, 0)) + " " +
          std::to_string(::IsDlgButtonChecked(bar.m_hWnd, int(kIdGroupDate))) + " " + std::to_string((s.left + s.right) / 2) +
          " " + std::to_string((s.top + s.bottom) / 2) + " " + std::to_string(d.left + 6) + " " +
          std::to_string((d.top + d.bottom) / 2);
      if (changed("trackbar", text)) say("TRACKBAR", text);
    }
  }
  if (auto* search = dynamic_cast<CSearchFrame*>(hits); search && search->searchPane().m_hWnd)
    if (CWnd* start = search->searchPane().GetDlgItem(int(kIdSearchStart))) {
      RECT r{};
      start->GetWindowRect(&r);
      if (changed("searchstart", std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2)))
        say("SEARCHSTART", last["searchstart"]);
    }
}

void reportMap() {
  CMainFrame* frame = mainFrame();
  CClientSession* session = frame ? frame->activeSession() : nullptr;
  auto* map = session ? dynamic_cast<CMapFrame*>(session->sectionMap()) : nullptr;
  CSectionMapList* list = map ? map->list() : nullptr;
  if (!list || !list->m_hWnd || !map->IsWindowVisible()) return;
  std::string rows, marks;
  const COutlineLines& lines = list->lines();
  auto screenPoint = [list](LONG x, LONG y) {
    POINT at{x, y};
    ::ClientToScreen(list->m_hWnd, &at);
    return std::to_string(at.x) + " " + std::to_string(at.y) + " ";
  };
  for (int i = 0; i < lines.count(); ++i) {
    const CRect box = list->lineRect(i);
    CItem* item = lines.at(i)->item.get();
    const std::string title = item ? LPCSTR(item->getTitle()) : "";
    rows += screenPoint(std::min(LONG(box.left + 50), LONG((box.left + box.right) / 2)), (box.top + box.bottom) / 2) +
            title + "\n";
    const CRect mark = list->markRect(i);
    if (!mark.IsRectEmpty()) marks += screenPoint(mark.CenterPoint().x, mark.CenterPoint().y) + title + "\n";
  }
  if (changed("maplist", screenRect(list))) say("MAPLIST", last["maplist"]);
  if (!changed("map", rows + marks)) return;
  for (const std::string* text : {&marks, &rows})
    for (size_t at = 0, end; (end = text->find('\n', at)) != std::string::npos; at = end + 1)
      say(text == &rows ? "MAPROW" : "MAPMARK", text->substr(at, end - at));
  say("MAPROWS", std::to_string(lines.count()));
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  reportHitFrame();
  reportHitDetails();
  reportMap();
  CDorvelView* band = dorvelView();
  // Once the band stands, a section without subsections is worth telling too.
  static bool ready = false;
  if (!band || (!ready && band->subsectionTiles().empty() && band->pathTiles().size() < 2)) return;
  if (!ready) {
    if (CMainFrame* frame = mainFrame())
      frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    platformFlushDisplay();
  }
  reportTiles(band);
  reportRow(band);
  reportRows(band);
  reportParticipants(band);
  reportWeb(band);
  reportMarks();
  if (!ready) {
    ready = true;
    say("READY", "");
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
  WritePrivateProfileStringA("tips", "1155", "1", kProgramIniFile);
  platformSetModalHandler(answerModal, nullptr);
  ::SetTimer(nullptr, 1, 200, watch);
  theApp.m_nCmdShow = SW_SHOWNORMAL;
  static char empty[] = "";
  theApp.m_lpCmdLine = empty;
  if (!theApp.InitInstance()) return 1;
  if (CMainFrame* frame = mainFrame()) frame->MoveWindow(0, 0, 1024, 768);
  return theApp.Run();
}
