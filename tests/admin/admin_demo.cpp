// The program as it starts, on a display, against the server double on the
// port given, for the administration tests that drive it with xdotool. It
// tells on standard output what a user would see:
//   "BOX <caption>|<text>"   a message box, or a dialog with its texts
//   "DIALOG <caption>"       a modal dialog without texts, or Open Session
//   "BOXGONE"                the last box or dialog shown has gone
//   "ROWS <caption>|<row>;…" the rows a directory list holds changed (each
//                            row a digit and the name, last name first)
//   "MEMBERS <row>;…"        the Members list of Manage Groups changed
//   "FORM <name>|<row>"      Manage Users' Name field or the directory row
//                            highlighted changed (row "" when none is)
//   "WINDOWS <n>"            the number of MDI child windows changed
//   "LISTBAR <caption>|x top bottom"  where a directory list's scroll bar
//                            runs on the screen (its middle's x, the track
//                            with the arrows), when that changed
//   "EXIT <code>"            the message loop ended with that code
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/directoryhost.h"
#include "admin/managegroupsdlg.h"
#include "admin/manageusersdlg.h"
#include "app/clientapp.h"
#include "app/mainframe.h"
#include "connect/opensessiondlg.h"
#include "platform/ui/controls.h"
#include "tests/support/demo_say.h"
#include "tests/support/program_demo.h"

CClientApp theApp;

namespace {

using tmtest::addChildText;
using tmtest::say;
using tmtest::windowText;

HWND lastBox = nullptr;
std::vector<HWND> dialogs;

int onModal(const PlatformModalRequest& request, void*) {
  lastBox = request.window;
  dialogs.push_back(request.window);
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

// The rows the directory list of a dialog holds, or "" for another dialog.
std::string directoryRows(HWND dialog) {
  auto* host = dynamic_cast<CDirectoryHostDlg*>(CWnd::FromHandlePermanent(dialog));
  if (!host) return "";
  HWND inner = ::GetDlgItem(host->listWindow(), vlist::kInnerListId);
  if (!inner) return "";
  std::string rows;
  const int n = int(::SendMessageA(inner, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    const int key = int(::SendMessageA(inner, LB_GETITEMDATA, WPARAM(i), 0));
    CUser* user = host->userList().userOfKey(key);
    rows += std::string(i ? ";" : "") + (user ? UserList::rowText(user) : "?");
  }
  return windowText(dialog) + "|" + rows;
}

// The rows of Manage Groups' Members list, or "" for another dialog.
std::string memberRows(HWND dialog) {
  if (!dynamic_cast<CManageGroupsDlg*>(CWnd::FromHandlePermanent(dialog))) return "";
  HWND list = ::GetDlgItem(dialog, CManageGroupsDlg::kMembersId);
  std::string rows;
  const int n = list ? int(::SendMessageA(list, LB_GETCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    char text[256] = "";
    ::SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    rows += std::string(i ? ";" : "") + text;
  }
  return rows;
}

// Manage Users' Name field and the row its directory highlights, or "" for
// another dialog.
std::string userForm(HWND dialog) {
  auto* users = dynamic_cast<CManageUsersDlg*>(CWnd::FromHandlePermanent(dialog));
  if (!users) return "";
  HWND inner = ::GetDlgItem(users->listWindow(), vlist::kInnerListId);
  const int row = inner ? int(::SendMessageA(inner, LB_GETCURSEL, 0, 0)) : -1;
  CUser* user = row >= 0 ? users->userList().userOfKey(int(::SendMessageA(inner, LB_GETITEMDATA, WPARAM(row), 0)))
                         : nullptr;
  return windowText(::GetDlgItem(dialog, CManageUsersDlg::kNameId)) + "|" + (user ? UserList::rowText(user) : "");
}

// Where the directory list's scroll bar of a dialog runs, or "".
std::string listBar(HWND dialog) {
  auto* host = dynamic_cast<CDirectoryHostDlg*>(CWnd::FromHandlePermanent(dialog));
  HWND inner = host ? ::GetDlgItem(host->listWindow(), vlist::kInnerListId) : nullptr;
  if (!inner) return "";
  RECT w{}, c{};
  ::GetWindowRect(inner, &w);
  ::GetClientRect(inner, &c);
  POINT corner{c.right, c.bottom};
  ::ClientToScreen(inner, &corner);
  const int x = (corner.x + w.right) / 2;
  return windowText(dialog) + "|" + std::to_string(x) + " " + std::to_string(corner.y - (c.bottom - c.top)) + " " +
         std::to_string(corner.y);
}

void CALLBACK watch(HWND, UINT, UINT_PTR, DWORD) {
  static int windows = -1;
  static std::string shown, members, form, bar;
  if (lastBox && !::IsWindow(lastBox)) {
    lastBox = nullptr;
    say("BOXGONE", "");
  }
  std::string rows;
  for (size_t i = 0; i < dialogs.size();) {
    if (!::IsWindow(dialogs[i])) {
      dialogs.erase(dialogs.begin() + long(i));
      continue;
    }
    std::string r = directoryRows(dialogs[i]);
    if (!r.empty()) rows = r;
    std::string m = memberRows(dialogs[i]);
    if (!m.empty() && m != members) say("MEMBERS", members = m);
    std::string f = userForm(dialogs[i]);
    if (!f.empty() && f != form) say("FORM", form = f);
    std::string b = listBar(dialogs[i]);
    if (!b.empty() && b != bar) say("LISTBAR", bar = b);
    ++i;
  }
  if (!rows.empty() && rows != shown) say("ROWS", rows);
  shown = rows;
  CMainFrame* frame = mainFrame();
  if (!frame || !frame->m_hWnd) return;
  int n = 0;
  if (CWnd* client = CWnd::FromHandle(frame->m_hWndMDIClient))
    for (HWND c = ::GetWindow(client->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ++n;
  if (n != windows) {
    windows = n;
    printf("WINDOWS %d\n", n);
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) { return tmtest::runProgramDemo(argc, argv, onModal, watch); }
