// The program as it starts, on a display, against the server double on the
// port given: it runs exactly as the program does, and tells on standard
// output what the Track and Search windows show, so that a test driving it
// with xdotool can check it:
//   "BOX <caption>|<text>"      a message box or dialog shown
//   "DIALOG <caption>"          the Open Session dialog shown
//   "WINDOWS <n>"               the number of MDI child windows changed
//   "ACTIVE <title>"            the active MDI child changed
//   "STATUS <text>"             pane 0 of the status bar changed
//   "TRACKBUTTON <image>"       the Track button's image changed
//   "ROW <i> <x> <y> <title>"   a row of the active hit list, with where to click it;
//                              a Track row gives the label and text it shows
//   "ROWS <n>"                  the active hit list shows n rows (after its ROW lines)
//   "CONTEXT <id> <rows>"       the context pane's focus item and rows
//   "MESSAGE <id>"              the context pane's message string
//   "PANE <x0> <y0> <x1> <y1>"  the context pane's client area on the screen
//   "DORVEL <section> <focus>"  the Dorvel window's section and its focus item
//   "CONTROL <id> <x> <y>"      a control of the active window's bar, when it shows
//   "FOCUS <id>"                the control of the bar that has the focus
//   "KEYFOCUS <class> <id>"     the window that has the keyboard focus
//   "EXIT <code>"               the message loop ended with that code
//   "NEWMARKS <n>"              the Track list's marks of sections that are new
//   "AUTHORS <row>|<row>"       the Search pane's Posted by list
//   "INSECTIONS <row>|<row>"    the Search pane's In Section list
//   "PICKROW <x> <y> <title>"   a row of the Select Section dialog's tree
//   "PICKBUTTON <id> <x> <y>"   a button of that dialog
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/conndef.h"
#include "connect/opensessiondlg.h"
#include "discuss/hitframes.h"
#include "discuss/hitresources.h"
#include "discuss/selectsectiondlg.h"
#include "items/markentry.h"
#include "protocol/tracklist.h"
#include "platform/base/module.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "tests/discuss/trackrowtext.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

// The Select Section dialog while it runs.
HWND sectionPicker = nullptr;

int onModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalDialog && request.templateId == int(kSelectSectionTemplateId))
    sectionPicker = request.window;
  if (request.kind == kModalMessageBox) {
    say("BOX", std::string(request.caption ? request.caption : "") + "|" + (request.text ? request.text : ""));
  } else {
    std::string caption = windowText(request.window);
    std::string text;
    ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
    if (request.templateId == int(kOpenSessionTemplateId) || text.empty())
      say("DIALOG", caption);
    else
      say("BOX", caption + "|" + text);
  }
  return kModalRunLoop;
}

std::string listText(HWND box) {
  std::string all;
  const int n = box ? int(::SendMessageA(box, LB_GETCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    char text[256] = {};
    ::SendMessageA(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    all += (i ? "|" : "") + std::string(text);
  }
  return all;
}

std::string centreOf(HWND w) {
  RECT r{};
  ::GetWindowRect(w, &r);
  return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

void reportSectionPicker() {
  static std::string last;
  if (!sectionPicker || !::IsWindow(sectionPicker)) return;
  auto* tree = dynamic_cast<CSectionPickList*>(CWnd::FromHandlePermanent(::GetDlgItem(sectionPicker, kIdSectionTree)));
  if (!tree) return;
  std::string all;
  const COutlineLines& lines = tree->lines();
  for (int i = 0; i < lines.count(); ++i) {
    const CRect r = tree->lineRect(i);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(tree->m_hWnd, &at);
    CItem* item = lines.at(i)->item.get();
    all += "PICKROW " + std::to_string(at.x) + " " + std::to_string(at.y) + " " +
           (item ? std::string(LPCSTR(item->getTitle())) : "") + "\n";
  }
  for (int id : {kIdSectionAdd, int(IDOK)})
    all += "PICKBUTTON " + std::to_string(id) + " " + centreOf(::GetDlgItem(sectionPicker, id)) + "\n";
  all += "CHOSEN " + listText(::GetDlgItem(sectionPicker, kIdSectionChosen));
  if (all == last) return;
  last = all;
  printf("%s\n", all.c_str());
  fflush(stdout);
}

std::string idOf(CItem* item) { return item ? std::to_string(item->getId()) : "-"; }

void sayIfChanged(std::string& last, const char* what, const std::string& now) {
  if (now == last) return;
  last = now;
  say(what, now);
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static std::string status, active, button, rows, context, message, dorvel, controls, focus;
  static int windows = -1;
  static std::string keyFocus, menuState, capture;
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  int n = 0;
  for (HWND c = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ++n;
  if (n != windows) {
    windows = n;
    printf("WINDOWS %d\n", n);
    fflush(stdout);
  }
  if (HWND f = ::GetFocus()) {
    char cls[64] = {};
    ::GetClassNameA(f, cls, sizeof cls - 1);
    sayIfChanged(keyFocus, "KEYFOCUS", std::string(cls) + " " + std::to_string(::GetDlgCtrlID(f)));
  }
  {
    HWND c = ::GetCapture();
    char cls[64] = {};
    if (c) ::GetClassNameA(c, cls, sizeof cls - 1);
    sayIfChanged(capture, "CAPTURE", c ? std::string(cls) + " " + std::to_string(::GetDlgCtrlID(c)) : "-");
  }
  if (HMENU bar = ::GetMenu(frame->m_hWnd))
    sayIfChanged(menuState, "MENUSTATE",
                 std::to_string(::GetMenuState(bar, ID_VIEW_SEARCH, MF_BYCOMMAND)) + " " +
                     std::to_string(::GetMenuState(bar, ID_VIEW_TRACK, MF_BYCOMMAND)));
  sayIfChanged(status, "STATUS", std::string(LPCSTR(frame->statusBar().GetPaneText(0))));
  if (CToolBar* bar = frame->toolBar()) {
    const int index = bar->CommandToIndex(ID_VIEW_TRACK);
    if (index >= 0) {
      UINT id, style;
      int image;
      bar->GetButtonInfo(index, id, style, image);
      sayIfChanged(button, "TRACKBUTTON", std::to_string(image));
    }
  }
  CMDIChildWnd* child = frame->MDIGetActive();
  sayIfChanged(active, "ACTIVE", child ? windowText(child->m_hWnd) : "-");
  auto* hits = dynamic_cast<CHitsFrame*>(child);
  if (hits && hits->hitList() && hits->hitList()->m_hWnd) {
    CHits* list = hits->hitList();
    std::string all;
    const COutlineLines& lines = list->lines();
    for (int i = 0; i < lines.count(); ++i) {
      COutlineLine* l = lines.at(i);
      CItem* item = l->item.get();
      // Inside the row: a row without a title ends early.
      const CRect box = list->lineRect(i);
      POINT at{std::min(LONG(40), LONG((box.left + box.right) / 2)), l->top + 6};
      ::ClientToScreen(list->m_hWnd, &at);
      std::string title = item ? std::string(LPCSTR(item->getTitle())) : "";
      if (auto* entry = dynamic_cast<CTrackEntry*>(item)) {
        title = trackRowText(entry);
      } else if (auto* link = dynamic_cast<CItemLink*>(item)) {
        if (title.empty() && link->linkTarget()) title = LPCSTR(link->linkTarget()->getTitle());
        // A section's hit has no title of its own: its path.
        if (title.empty()) title = LPCSTR(link->text1);
      }
      all += "ROW " + std::to_string(i) + " " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + title + "\n";
    }
    all += "ROWS " + std::to_string(lines.count());
    if (all != rows) {
      rows = all;
      printf("%s\n", all.c_str());
      fflush(stdout);
    }
    CHitContext* pane = hits->contextPane();
    sayIfChanged(context, "CONTEXT", idOf(pane->focusItem()) + " " + std::to_string(pane->lines().count()));
    sayIfChanged(message, "MESSAGE", std::to_string(pane->message()));
    static std::string paneRect;
    if (pane->m_hWnd) {
      RECT r{};
      ::GetClientRect(pane->m_hWnd, &r);
      POINT a{r.left, r.top}, b{r.right, r.bottom};
      ::ClientToScreen(pane->m_hWnd, &a);
      ::ClientToScreen(pane->m_hWnd, &b);
      sayIfChanged(paneRect, "PANE",
                   std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(b.x) + " " + std::to_string(b.y));
    }
    std::string where;
    CDialogBar* bar = nullptr;
    if (auto* search = dynamic_cast<CSearchFrame*>(hits)) bar = &search->searchPane();
    if (auto* track = dynamic_cast<CTrackFrame*>(hits)) bar = &track->trackBar();
    std::string focused = "-";
    if (bar && bar->m_hWnd) {
      for (UINT id : {kIdSearchText, kIdSearchStart, kIdSearchMore, kIdGoTo, kIdPostedSince, kIdTrackShow, kIdPostedBy,
                      kIdInSection}) {
        CWnd* c = bar->GetDlgItem(int(id));
        if (!c || !c->IsWindowVisible()) continue;
        CRect r;
        c->GetWindowRect(&r);
        if (r.Height() <= 0) continue;
        where += "CONTROL " + std::to_string(id) + " " + std::to_string(r.CenterPoint().x) + " " +
                 std::to_string(r.CenterPoint().y) + "\n";
        if (::GetFocus() == c->m_hWnd || ::GetParent(::GetFocus()) == c->m_hWnd) focused = std::to_string(id);
      }
    }
    if (where != controls) {
      controls = where;
      printf("%s", where.c_str());
      fflush(stdout);
    }
    sayIfChanged(focus, "FOCUS", focused);
    static std::string authors, sections;
    if (auto* search = dynamic_cast<CSearchFrame*>(hits); search && search->searchPane().m_hWnd) {
      HWND pane = search->searchPane().m_hWnd;
      sayIfChanged(authors, "AUTHORS", listText(::GetDlgItem(pane, int(kIdAuthors))));
      sayIfChanged(sections, "INSECTIONS", listText(::GetDlgItem(pane, int(kIdSectionList))));
    }
  }
  reportSectionPicker();
  CClientSession* session = frame->activeSession();
  if (CTrackList* track = session ? CTrackList::find(session) : nullptr) {
    static std::string newMarks;
    int n = 0;
    for (CMarkEntry* m : track->marks()) n += m->isNew() && !m->isPlaceholder() && m->targetKind == kKindSection;
    sayIfChanged(newMarks, "NEWMARKS", std::to_string(n));
  }
  if (CMessageList* list = session ? dorvelListOf(session) : nullptr) {
    CItem* section = list->rootItem();
    sayIfChanged(dorvel, "DORVEL", idOf(section) + " " + idOf(list->focusItem()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return tmtest::runProgramDemo(argc, argv, onModal, watch);
}
