// The program as it starts, on a display, against the server double on the
// port given, with four keys of its own over the Dorvel window that a test
// presses with xdotool (Ctrl+Shift and a digit):
//   1  posts a subject "Demo post" into the first postbox (101)
//   2  moves "Lunch" (210) into the folder "Plans" (230) through request 43
//   3  deletes "Notice" (220)
//   4  fetches the document "plan.txt" (231) into the cache without waiting
// After each it tells what the rows are and where a picture of the frame is:
//   "DONE <key> <result>"       the operation's result
//   "ROWS <parent> <ids>"       the loaded children of 101 and of 230
//   "SHOT <path>"               a PNG of the main frame
//   "FETCHED <result>"          the download ended (0: in the cache)
//   "BOX <caption>|<text>"      a box shown (the test answers it on screen)
//   "BOXGONE"                   the last box went
//   "DIALOG <caption>"          a modal dialog shown
//   "WINDOWS <n>"               the number of MDI child windows changed
//   "EXIT <code>"               the message loop ended with that code
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "discuss/itemtransfer.h"
#include "items/replyitem.h"
#include "protocol/clientsession.h"
#include "protocol/filefetch.h"
#include "shell/sessiontable.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

HWND lastBox = nullptr;
int pendingKey = 0;
bool running = false;
int shots = 0;
DWORD shotDue = 0;

int onModal(const PlatformModalRequest& request, void*) {
  lastBox = request.window;
  if (request.kind == kModalMessageBox) {
    say("BOX", std::string(request.caption ? request.caption : "") + "|" + (request.text ? request.text : ""));
    return kModalRunLoop;
  }
  std::string text;
  ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
  if (request.templateId == int(kOpenSessionTemplateId) || text.empty())
    say("DIALOG", windowText(request.window));
  else
    say("BOX", windowText(request.window) + "|" + text);
  return kModalRunLoop;
}

// Ctrl+Shift and a digit: noted here, run from the timer, outside any
// other window's handling of the key.
void spy(HWND, UINT msg, WPARAM w, LPARAM, PlatformMsgKind, void*) {
  if (msg == WM_KEYDOWN && w >= '1' && w <= '4' && (::GetKeyState(VK_CONTROL) & 0x8000) &&
      (::GetKeyState(VK_SHIFT) & 0x8000))
    pendingKey = int(w - '0');
}

CClientSession* session() {
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (auto* s = dynamic_cast<CClientSession*>(sessionTable.slot(i))) return s;
  return nullptr;
}

// The postbox is found through its folder "Plans" (230), which the Dorvel
// window has loaded.
CItem* loaded(CClientSession* s, DWORD id) {
  if (id == 101) {
    CItem* plans = s->findLoadedItem(230);
    return plans ? plans->getParent() : nullptr;
  }
  return s->findLoadedItem(id);
}

void sayRows(CClientSession* s, DWORD parentId) {
  std::string ids;
  if (CItem* parent = loaded(s, parentId)) {
    CItemRef node;
    s->getFirstChild(node, parent);
    while (!node.isNull()) {
      ids += (ids.empty() ? "" : " ") + std::to_string(node->getId());
      CItemRef next;
      s->getNextSibling(next, node.get());
      node = next;
    }
  }
  printf("ROWS %lu %s\n", static_cast<unsigned long>(parentId), ids.c_str());
  fflush(stdout);
}

void shoot() {
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  ::UpdateWindow(frame->m_hWnd);
  const char* home = getenv("TESMARIN_HOME");
  std::string path = std::string(home ? home : ".") + "/shot-" + std::to_string(++shots) + ".png";
  if (platformWindowToPng(frame->m_hWnd, path.c_str())) say("SHOT", path);
}

void fetched(BYTE result, LPCSTR, void*) { say("FETCHED", std::to_string(int(result))); }

int run(int key) {
  CClientSession* s = session();
  if (!s) return -1;
  CClientConnection* c = s->connection();
  CItem* box = loaded(s, 101);
  switch (key) {
    case 1: {
      if (!box) return -1;
      auto* subject = new CSubjectItem;
      subject->subject = "Bob Jones";
      subject->text = "Demo post\r\nPosted from the demo's key.";
      return s->submitItem(box, subject, 0, nullptr, TRUE, 3);
    }
    case 2: {
      CItem* lunch = loaded(s, 210);
      CItem* folder = loaded(s, 230);
      if (!c || !lunch || !folder || !box) return -1;
      auto* job = new CMoveItemJob(c, lunch, folder);
      CFlat& f = job->requestFlat();
      f.putLong(210).putLong(101).putLong(230).putString("");
      return job->send() ? 1 : 0;
    }
    case 3: {
      CItem* notice = loaded(s, 220);
      return notice ? s->deleteItem(notice) : -1;
    }
    case 4: {
      CItem* doc = loaded(s, 231);
      if (!c || !doc) return -1;
      return c->fetchFile(doc, kFetchPath, nullptr, 0, fetched, nullptr, FALSE);
    }
  }
  return -1;
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static int windows = -1;
  if (lastBox && !::IsWindow(lastBox)) {
    lastBox = nullptr;
    say("BOXGONE", "");
  }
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
  if (shotDue && !running && LONG(::GetTickCount() - shotDue) >= 0) {
    shotDue = 0;
    if (CClientSession* s = session()) {
      sayRows(s, 101);
      sayRows(s, 230);
    }
    shoot();
  }
  if (!pendingKey || running) return;
  // An operation waits in a loop of its own: the timer must not start
  // another under it.
  running = true;
  const int key = pendingKey;
  pendingKey = 0;
  const int result = run(key);
  printf("DONE %d %d\n", key, result);
  fflush(stdout);
  running = false;
  // The rows and the picture once the window has drawn what changed.
  shotDue = ::GetTickCount() + 600;
}

}  // namespace

int main(int argc, char** argv) {
  platformSetMessageSpy(spy, nullptr);
  return tmtest::runProgramDemo(argc, argv, onModal, watch);
}
