// The program as it starts, on a display, against the server double on the
// port given, logged on as Bob Jones by itself; it tells on standard output
// what a user would see of the Dorvel list, the compose windows, the Track
// and Search windows and Files in Transit, for a test that drives it with
// xdotool:
//   "BOX <caption>|<text>"     a message box or dialog (answered by the test)
//   "WINDOWS <n>"              the number of MDI child windows changed
//   "ACTIVE <title>"           the active MDI child changed
//   "ROW <id> <left> <top> <right> <bottom> <files> <state> <author x>"
//                              a row of the Dorvel list (screen points), the
//                              files its message holds, its state bits (4 new,
//                              2 unread, 16 opened) and where its author is;
//   "ROWS <n>"                 ends the rows, told again whenever they change
//   "COMPOSE <title>"          a compose window came, then where its parts are:
//   "AT <name> <x> <y>"        Post, the message and subject edits, the tabs
//                              ("tab0"...), Attach and Post as Bulletin
//   "COMPOSEGONE"              the compose window went
//   "TRANSIT <row>|<row>"      the rows of Files in Transit ("-" without it)
//   "HITROW <i> <x> <y> <title>" and "HITROWS <n>"
//                              the rows of the active Track or Search window
//                              (a Track row by its label and text)
//   "CONTROL <id> <x> <y>"     a control of that window's bar, then
//   "FOCUS <id>"               the one of them that has the focus
//   "STATUS <text>"            pane 0 of the status bar changed
//   "EXIT <code>"              the message loop ended with that code
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "discuss/composeresources.h"
#include "discuss/composewnd.h"
#include "discuss/hitframes.h"
#include "discuss/hitlists.h"
#include "discuss/hitresources.h"
#include "discuss/messagelist.h"
#include "items/outlineline.h"
#include "items/replyitem.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/transferstatus.h"
#include "shell/tipdlg.h"
#include "tests/discuss/trackrowtext.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

bool loggedOn = false;

int onModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalDialog && request.templateId == int(kOpenSessionTemplateId) && !loggedOn) {
    loggedOn = true;
    ::SetDlgItemTextA(request.window, kOpenSessionNameId, "Bob Jones");
    ::SetDlgItemTextA(request.window, kOpenSessionPasswordId, "secret");
    return IDOK;
  }
  if (request.kind == kModalDialog && request.templateId == int(CTipDlg::kTemplateId)) return IDOK;
  if (request.kind == kModalMessageBox) {
    say("BOX", std::string(request.caption ? request.caption : "") + "|" + (request.text ? request.text : ""));
  } else {
    std::string text;
    ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
    say("BOX", windowText(request.window) + "|" + text);
  }
  return kModalRunLoop;
}

void sayIfChanged(std::string& last, const char* what, const std::string& now) {
  if (now == last) return;
  last = now;
  say(what, now);
}

void printIfChanged(std::string& last, const std::string& now) {
  if (now == last) return;
  last = now;
  printf("%s\n", now.c_str());
  fflush(stdout);
}

std::string at(const char* name, HWND window) {
  if (!window) return "";
  RECT r;
  ::GetWindowRect(window, &r);
  return "AT " + std::string(name) + " " + std::to_string((r.left + r.right) / 2) + " " +
         std::to_string((r.top + r.bottom) / 2) + "\n";
}

void sayDorvelRows(CMessageList* list) {
  static std::string last;
  std::string all;
  CRect client;
  list->GetClientRect(&client);
  int n = 0;
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    CItem* item = line->item.get();
    if (line->top >= client.bottom || !item) break;
    RECT r{0, line->top, line->right, line->top + line->height};
    ::MapWindowPoints(list->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    auto* message = dynamic_cast<CReplyItem*>(item);
    // Where the author's name is drawn, or 0.
    POINT author{0, 0};
    if (auto* post = dynamic_cast<CPostLine*>(line); post && !post->authorRect.IsRectEmpty()) {
      author = post->authorRect.CenterPoint();
      ::ClientToScreen(list->m_hWnd, &author);
    }
    all += "ROW " + std::to_string(item->getId()) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right) + " " + std::to_string(r.bottom) + " " +
           std::to_string(message ? message->attachmentCount() : 0) + " " + std::to_string((item->isNew() ? 4 : 0) | (item->isUnread() ? 2 : 0) | (item->isOpened() ? 16 : 0)) + " " +
           std::to_string(author.x) + "\n";
    ++n;
  }
  printIfChanged(last, all + "ROWS " + std::to_string(n));
}

void sayCompose() {
  static HWND shown = nullptr, optionsShown = nullptr;
  CComposeWnd* compose = nullptr;
  ::EnumWindows(
      [](HWND w, LPARAM out) -> BOOL {
        if (auto* c = dynamic_cast<CComposeWnd*>(CWnd::FromHandlePermanent(w))) {
          *reinterpret_cast<CComposeWnd**>(out) = c;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&compose));
  if (!compose) {
    if (shown) say("COMPOSEGONE", "");
    shown = optionsShown = nullptr;
    return;
  }
  if (compose->options().m_hWnd && compose->options().m_hWnd != optionsShown) {
    optionsShown = compose->options().m_hWnd;
    printf("%s", at("bulletin", ::GetDlgItem(optionsShown, kIdBulletin)).c_str());
    fflush(stdout);
  }
  if (compose->m_hWnd == shown) return;
  shown = compose->m_hWnd;
  std::string all = "COMPOSE " + windowText(shown) + "\n";
  all += at("post", ::GetDlgItem(shown, IDOK));
  all += at("message", ::GetDlgItem(shown, kIdMessageEdit));
  all += at("subject", ::GetDlgItem(shown, kIdSubjectEdit));
  for (int i = 0; i < compose->tabCount(); ++i) {
    const POINT* p = compose->tabShape(i);
    POINT point{(p[1].x + p[2].x) / 2, (p[0].y + p[1].y) / 2};
    ::ClientToScreen(shown, &point);
    all += "AT tab" + std::to_string(i) + " " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
  }
  if (compose->attachments().m_hWnd) all += at("attach", ::GetDlgItem(compose->attachments().m_hWnd, kIdAttach));
  printf("%s", all.c_str());
  fflush(stdout);
}

void sayTransit() {
  static std::string last;
  std::string all = "-";
  if (transferQueueWnd && transferQueueWnd->m_hWnd) {
    HWND box = ::GetDlgItem(transferQueueWnd->m_hWnd, 6);
    all.clear();
    const int n = box ? int(::SendMessageA(box, LB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
      char text[256] = {};
      ::SendMessageA(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      all += (i ? "|" : "") + std::string(text);
    }
  }
  sayIfChanged(last, "TRANSIT", all);
}

void sayHits(CHitsFrame* hits) {
  static std::string rows, controls;
  CHits* list = hits->hitList();
  if (!list || !list->m_hWnd) return;
  std::string all;
  const COutlineLines& lines = list->lines();
  for (int i = 0; i < lines.count(); ++i) {
    CItem* item = lines.at(i)->item.get();
    const CRect box = list->lineRect(i);
    POINT point{std::min(LONG(40), LONG((box.left + box.right) / 2)), lines.at(i)->top + 6};
    ::ClientToScreen(list->m_hWnd, &point);
    std::string title = item ? std::string(LPCSTR(item->getTitle())) : "";
    if (auto* entry = dynamic_cast<CTrackEntry*>(item)) title = trackRowText(entry);
    all += "HITROW " + std::to_string(i) + " " + std::to_string(point.x) + " " + std::to_string(point.y) + " " +
           title + "\n";
  }
  printIfChanged(rows, all + "HITROWS " + std::to_string(lines.count()));
  CDialogBar* bar = nullptr;
  if (auto* search = dynamic_cast<CSearchFrame*>(hits)) bar = &search->searchPane();
  if (auto* track = dynamic_cast<CTrackFrame*>(hits)) bar = &track->trackBar();
  std::string where;
  for (UINT id : {kIdSearchText, kIdSearchStart, kIdSearchMore, kIdPostedSince}) {
    CWnd* c = bar && bar->m_hWnd ? bar->GetDlgItem(int(id)) : nullptr;
    if (!c || !c->IsWindowVisible()) continue;
    CRect r;
    c->GetWindowRect(&r);
    where += "CONTROL " + std::to_string(id) + " " + std::to_string(r.CenterPoint().x) + " " +
             std::to_string(r.CenterPoint().y) + "\n";
  }
  std::string focused = "-";
  if (HWND f = ::GetFocus(); f && bar && bar->m_hWnd)
    for (HWND w = f; w && w != bar->m_hWnd; w = ::GetParent(w))
      if (::GetParent(w) == bar->m_hWnd) focused = std::to_string(::GetDlgCtrlID(w));
  where += "FOCUS " + focused + "\n";
  if (where != controls) {
    controls = where;
    printf("%s", where.c_str());
    fflush(stdout);
  }
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static std::string status, active;
  static int windows = -1;
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  int n = 0;
  for (HWND c = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ++n;
  if (n != windows) {
    windows = n;
    say("WINDOWS", std::to_string(n));
  }
  sayIfChanged(status, "STATUS", std::string(LPCSTR(frame->statusBar().GetPaneText(0))));
  CMDIChildWnd* child = frame->MDIGetActive();
  sayIfChanged(active, "ACTIVE", child ? windowText(child->m_hWnd) : "-");
  CClientSession* session = frame->activeSession();
  if (CMessageList* list = session ? dorvelListOf(session) : nullptr)
    if (list->m_hWnd) sayDorvelRows(list);
  if (auto* hits = dynamic_cast<CHitsFrame*>(child)) sayHits(hits);
  sayCompose();
  sayTransit();
}

}  // namespace

int main(int argc, char** argv) { return tmtest::runProgramDemo(argc, argv, onModal, watch); }
