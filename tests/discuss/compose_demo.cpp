// The program as it starts, on a display, against the server double on the
// port given, telling on standard output what a user would see of the
// compose windows, so that a test driving it with xdotool can check it:
//   "BOX <caption>|<text>"   a message box (the clipboard offer after a lost
//                            connection is answered Yes here, unless
//                            COMPOSE_DEMO_ASKS is set; the test answers
//                            every other box on screen)
//   "DIALOG <caption>"       a modal dialog shown
//   "WINDOWS <n>"            the number of MDI child windows changed
//   "COMPOSE <title>"        a compose window came, then where its parts are:
//   "AT <name> <x> <y>"      screen points of Post, the tabs ("tab0"...),
//                            Attach, the spelling lists and Correct
//   "MISSPELLED <words>"     the Spelling tab's list changed ('|' between)
//   "SUGGEST <words>"        its suggestions changed
//   "RECT <name> <l> <t> <r> <b>"  a page's control on the screen, once its
//                            page is made (anonymous, files, misspelled, name)
//   "CHOSEN <rows>"          the FYI page's chosen list changed ('|' between)
//   "REDRAWN"                the compose window was painted anew, whole,
//                            after SIGUSR1 (as when it is uncovered)
//   "COMPOSEGONE"            the compose window went
//   "ROW <id> <l> <t> <r> <b>", "TILE <name> <l> <t> <r> <b>"  the Dorvel
//                            window's rows and section tiles (PATHTILE: the
//                            path's) on the screen,
//                            once they changed ("ROWS", "TILES" after them)
//   "EXIT <code>"            the message loop ended with that code
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connect/conndef.h"
#include "connect/opensessiondlg.h"
#include "discuss/composeresources.h"
#include "discuss/composewnd.h"
#include "discuss/dorvelwindow.h"
#include "discuss/messagelist.h"
#include "discuss/tilewnd.h"
#include "discuss/pickerpage.h"
#include "platform/base/module.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/controls.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "app/appwiring.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

// The clipboard offer answered here, or left on the screen for the test.
BOOL offerAnsweredHere(const std::string& text) {
  static const bool asks = getenv("COMPOSE_DEMO_ASKS") != nullptr;
  return !asks && text.find("copied to the clipboard") != std::string::npos;
}

int onModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalMessageBox) {
    const std::string text = request.text ? request.text : "";
    say("BOX", std::string(request.caption ? request.caption : "") + "|" + text);
    if (offerAnsweredHere(text)) return IDYES;
    return kModalRunLoop;
  }
  std::string caption = windowText(request.window);
  std::string text;
  ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
  if (request.templateId == int(kOpenSessionTemplateId) || text.empty())
    say("DIALOG", caption);
  else
    say("BOX", caption + "|" + text);
  // The program's own question box is a dialog.
  if (offerAnsweredHere(text)) return IDYES;
  return kModalRunLoop;
}

volatile sig_atomic_t redrawAsked = 0;
void askRedraw(int) { redrawAsked = 1; }

void sayRect(const char* name, HWND window) {
  if (!window) return;
  RECT r;
  ::GetWindowRect(window, &r);
  printf("RECT %s %ld %ld %ld %ld\n", name, long(r.left), long(r.top), long(r.right), long(r.bottom));
  fflush(stdout);
}

// The middle of a control, or of a list's first row.
void sayAt(const char* name, HWND window, bool firstRow = false) {
  if (!window) return;
  RECT r;
  ::GetWindowRect(window, &r);
  const long y = firstRow ? r.top + 8 : (r.top + r.bottom) / 2;
  printf("AT %s %ld %ld\n", name, long((r.left + r.right) / 2), y);
}

std::string listText(HWND list) {
  std::string all;
  const int n = int(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[256] = {};
    ::SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    if (i) all += '|';
    all += text;
  }
  return all;
}

std::string rectText(HWND window, RECT r) {
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  char b[64];
  snprintf(b, sizeof b, "%ld %ld %ld %ld", long(r.left), long(r.top), long(r.right), long(r.bottom));
  return b;
}

// The Dorvel window's rows and tiles, when they changed.
void reportDorvel() {
  static std::string rowsSaid, tilesSaid;
  CMainFrame* frame = mainFrame();
  auto* child = frame ? dynamic_cast<CPalvoraViewer*>(frame->MDIGetActive()) : nullptr;
  CDorvelView* band = child ? child->view() : nullptr;
  CMessageList* list = band ? band->list() : nullptr;
  if (!list || !list->m_hWnd) return;
  std::string tiles;
  for (auto& t : band->subsectionTiles())
    tiles += "TILE " + std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect) + "\n";
  for (auto& t : band->pathTiles())
    tiles += "PATHTILE " + std::string(t->title()) + " " + rectText(band->m_hWnd, t->rect) + "\n";
  std::string rows;
  CRect client;
  list->rowClientRect(client);
  for (int i = 0; i < list->lines().count(); ++i) {
    COutlineLine* line = list->lines().at(i);
    if (line->top >= client.bottom || !line->item.get()) break;
    rows += "ROW " + std::to_string(line->item->getId()) + " " + rectText(list->m_hWnd, list->lineRect(i)) + "\n";
  }
  if (rows != rowsSaid) {
    fputs((rowsSaid = rows).c_str(), stdout);
    say("ROWS", "");
  }
  if (tiles != tilesSaid) {
    fputs((tilesSaid = tiles).c_str(), stdout);
    say("TILES", "");
  }
}

// The compose windows on the screen, in the order they came; a window that
// went is told ("COMPOSEGONE"). The newest is the one the rest is told of.
CComposeWnd* findCompose() {
  static std::vector<HWND> known;
  std::vector<HWND> live;
  ::EnumWindows(
      [](HWND h, LPARAM out) -> BOOL {
        if (dynamic_cast<CComposeWnd*>(CWnd::FromHandlePermanent(h)))
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&live));
  const size_t before = known.size();
  known.erase(std::remove_if(known.begin(), known.end(),
                             [&](HWND h) { return std::find(live.begin(), live.end(), h) == live.end(); }),
              known.end());
  if (known.size() != before && !known.empty()) say("COMPOSEGONE", "");
  for (HWND h : live)
    if (std::find(known.begin(), known.end(), h) == known.end()) known.push_back(h);
  return known.empty() ? nullptr : dynamic_cast<CComposeWnd*>(CWnd::FromHandlePermanent(known.back()));
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static int windows = -1;
  static HWND composeShown = nullptr, spellShown = nullptr;
  static std::string misspelled, suggested;
  CMainFrame* frame = mainFrame();
  if (frame && frame->m_hWnd) {
    int n = 0;
    if (CWnd* client = CWnd::FromHandle(frame->m_hWndMDIClient))
      for (HWND c = ::GetWindow(client->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ++n;
    if (n != windows) {
      windows = n;
      printf("WINDOWS %d\n", n);
      fflush(stdout);
    }
  }
  reportDorvel();
  CComposeWnd* compose = findCompose();
  if (!compose) {
    if (composeShown) say("COMPOSEGONE", "");
    composeShown = spellShown = nullptr;
    misspelled.clear();
    suggested.clear();
    return;
  }
  if (compose->m_hWnd != composeShown) {
    composeShown = compose->m_hWnd;
    say("COMPOSE", windowText(composeShown));
    sayAt("post", ::GetDlgItem(composeShown, IDOK));
    sayAt("cancel", ::GetDlgItem(composeShown, IDCANCEL));
    sayAt("message", ::GetDlgItem(composeShown, kIdMessageEdit));
    sayAt("subject", ::GetDlgItem(composeShown, kIdSubjectEdit));
    for (int i = 0; i < compose->tabCount(); ++i) {
      const POINT* p = compose->tabShape(i);
      POINT at{(p[1].x + p[2].x) / 2, (p[0].y + p[1].y) / 2};
      ::ClientToScreen(composeShown, &at);
      printf("AT tab%d %ld %ld\n", i, long(at.x), long(at.y));
    }
    if (compose->attachments().m_hWnd) sayAt("attach", ::GetDlgItem(compose->attachments().m_hWnd, kIdAttach));
    fflush(stdout);
  }
  if (redrawAsked) {
    redrawAsked = 0;
    ::RedrawWindow(compose->m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    say("REDRAWN", "");
  }
  static HWND optionsShown = nullptr, filesShown = nullptr, pickerShown = nullptr;
  static std::string chosen;
  if (compose->options().m_hWnd && compose->options().m_hWnd != optionsShown) {
    optionsShown = compose->options().m_hWnd;
    sayRect("anonymous", ::GetDlgItem(optionsShown, kIdAnonymous));
  }
  if (compose->attachments().m_hWnd && compose->attachments().m_hWnd != filesShown) {
    filesShown = compose->attachments().m_hWnd;
    sayRect("files", ::GetDlgItem(filesShown, kIdFileList));
    sayAt("view", ::GetDlgItem(filesShown, kIdView));
    sayAt("file", ::GetDlgItem(filesShown, kIdFileList), true);
    fflush(stdout);
  }
  if (CPickerPage* picker = compose->picker(); picker && picker->m_hWnd) {
    if (picker->m_hWnd != pickerShown) {
      pickerShown = picker->m_hWnd;
      sayRect("name", ::GetDlgItem(pickerShown, kIdNameEdit));
      sayAt("name", ::GetDlgItem(pickerShown, kIdNameEdit));
      sayAt("add", ::GetDlgItem(pickerShown, kIdAddChosen));
      fflush(stdout);
    }
    std::string rows = listText(::GetDlgItem(pickerShown, kIdChosenList));
    if (rows != chosen) say("CHOSEN", chosen = rows);
  }
  SpellDlg& spell = compose->spelling();
  if (spell.m_hWnd && spell.m_hWnd != spellShown) {
    spellShown = spell.m_hWnd;
    sayAt("misspelled", ::GetDlgItem(spellShown, kIdMisspelled), true);
    sayAt("suggestions", ::GetDlgItem(spellShown, kIdSuggestions), true);
    sayAt("correct", ::GetDlgItem(spellShown, kIdCorrect));
    sayRect("misspelled", ::GetDlgItem(spellShown, kIdMisspelled));
    fflush(stdout);
  }
  if (spellShown) {
    std::string m = listText(::GetDlgItem(spellShown, kIdMisspelled));
    std::string s = listText(::GetDlgItem(spellShown, kIdSuggestions));
    if (m != misspelled) say("MISSPELLED", misspelled = m);
    if (s != suggested) say("SUGGEST", suggested = s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGUSR1, askRedraw);
  return tmtest::runProgramDemo(argc, argv, onModal, watch);
}
