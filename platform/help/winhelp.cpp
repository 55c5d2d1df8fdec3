/*
 * Records each help request and, when the viewer is enabled, answers it in one reusable window.
 * WinHelpA stores the call under the lock, then view loads the help file if needed, picks a topic
 * or builds list rows, opens the window and fills it. A later click on a row comes back through
 * viewerProc, which turns the row number into a topic by way of a vector kept parallel to the list
 * box. That vector holds pointers into the loaded file's topics, not copies.
 */
#include "platform/help/winhelp.h"

#include <unistd.h>

#include <strings.h>

#include <climits>
#include <mutex>

#include "platform/base/fsname.h"
#include "platform/help/helpfile.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wingdi.h"

namespace {

// Held while calls are recorded or cleared, and released before view runs.
std::mutex helpMutex;

// The help window: one for the program, reused by every call. Off until
// the program turns it on, so that code under test only records its calls.
bool viewerEnabled = false;
HWND viewer = nullptr;
HelpFile helpFile;
// Path that helpFile was read from; it changes only after a successful load.
std::string helpPath;
std::vector<const HelpTopic*> listed;  // the topic of each list row
enum { kListId = 1, kTextId = 2 };
const char kViewerClass[] = "TesmarinHelpViewer";

// A multiline edit control breaks lines at CR LF, so "a\nb" becomes "a\r\nb".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// With the list shown, a client width of 500 gives it 175 and the text 325; with it hidden the
// split is 0 and the text takes the full width.
void layout(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  HWND list = GetDlgItem(w, kListId);
  bool listShown = IsWindowVisible(list);
  int split = listShown ? (r.right - r.left) * 35 / 100 : 0;
  if (listShown) MoveWindow(list, 0, 0, split, r.bottom, TRUE);
  MoveWindow(GetDlgItem(w, kTextId), split, 0, r.right - split, r.bottom, TRUE);
}

void showTopic(const HelpTopic& topic) {
  std::string title = (topic.title.empty() ? std::string("Help") : topic.title) + " - Tesmarin Help";
  SetWindowTextA(viewer, title.c_str());
  SetDlgItemTextA(viewer, kTextId, crlf(topic.text).c_str());
}

// Fills the list with rows and their topics; shown only when it has rows.
void fillList(const std::vector<std::pair<std::string, const HelpTopic*>>& rows) {
  HWND list = GetDlgItem(viewer, kListId);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  listed.clear();
  for (const auto& row : rows) {
    SendMessageA(list, LB_ADDSTRING, 0, LPARAM(row.first.c_str()));
    // The list box is created without LBS_SORT, so rows keep the order they were added in and row
    // i matches listed[i].
    listed.push_back(row.second);
  }
  ShowWindow(list, rows.empty() ? SW_HIDE : SW_SHOW);
  // Must follow ShowWindow, because layout reads the list's visibility to choose the split.
  layout(viewer);
}

LRESULT CALLBACK viewerProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      layout(w);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kListId && (HIWORD(wParam) == LBN_SELCHANGE || HIWORD(wParam) == LBN_DBLCLK)) {
        LRESULT row = SendMessageA(GetDlgItem(w, kListId), LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL gives a negative value when nothing is selected, so the sign is tested
        // before the cast to size_t.
        if (row >= 0 && size_t(row) < listed.size() && listed[size_t(row)]) showTopic(*listed[size_t(row)]);
        return 0;
      }
      break;
    case WM_DESTROY:
      // Clearing the handle here covers every way the window can go, and makes the next openViewer
      // build a new one.
      viewer = nullptr;
      listed.clear();
      break;
  }
  return DefWindowProcA(w, msg, wParam, lParam);
}

bool openViewer(HWND owner) {
  if (viewer && IsWindow(viewer)) return true;
  WNDCLASSA wc{};
  // The class outlives the window, so a reopened viewer finds it registered and skips
  // RegisterClassA, which would fail on a duplicate name.
  if (!GetClassInfoA(nullptr, kViewerClass, &wc)) {
    wc.lpfnWndProc = viewerProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(INT_PTR(COLOR_BTNFACE + 1));
    wc.lpszClassName = kViewerClass;
    if (!RegisterClassA(&wc)) return false;
  }
  viewer = CreateWindowExA(0, kViewerClass, "Tesmarin Help", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 60, 520, 420,
                           nullptr, nullptr, nullptr, nullptr);
  if (!viewer) return false;
  // Created without WS_VISIBLE; fillList shows it once there are rows.
  CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0, 0, 10, 10, viewer,
                  HMENU(INT_PTR(kListId)), nullptr, nullptr);
  HWND text = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                              0, 0, 10, 10, viewer, HMENU(INT_PTR(kTextId)), nullptr, nullptr);
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  SendMessageA(text, WM_SETFONT, WPARAM(font), FALSE);
  SendMessageA(GetDlgItem(viewer, kListId), WM_SETFONT, WPARAM(font), FALSE);
  layout(viewer);
  return true;
}

void tell(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), "Tesmarin Help", MB_OK | MB_ICONSTOP);
}

const HelpTopic kHelpOnHelp{0, "How to Use Help", {},
                            "Contents lists the topics of the help file: choose one to read it.\n"
                            "Search lists the keywords: choose one to read its topic.\n"
                            "The Help button of a dialog shows the topic of that dialog."};

// What the help window does for one call.
void view(HWND owner, const std::string& file, UINT command, ULONG_PTR data, const std::string& key) {
  if (command == HELP_QUIT) {
    if (viewer) DestroyWindow(viewer);
    return;
  }
  if (command == HELP_SETINDEX || command == HELP_SETWINPOS || command == HELP_FORCEFILE) return;
  // A file that gave no topics is read again on the next call, even under the same path.
  if (file != helpPath || helpFile.topics.empty()) {
    // Reading into a local keeps the previous file and path intact when the load fails.
    HelpFile read;
    if (!loadHelpFile(file, &read)) {
      tell(owner, "The help file " + file + " could not be opened.");
      return;
    }
    helpFile = std::move(read);
    helpPath = file;
  }
  const HelpTopic* topic = nullptr;
  std::vector<std::pair<std::string, const HelpTopic*>> rows;
  switch (command) {
    case HELP_CONTEXT:
    case HELP_CONTEXTPOPUP:
      topic = helpFile.find(data);
      if (!topic) {
        tell(owner, "The help file " + file + " has no topic " + std::to_string(data) + ".");
        return;
      }
      break;
    case HELP_HELPONHELP:
      topic = &kHelpOnHelp;
      break;
    case HELP_KEY:
      topic = helpFile.findKeyword(key);
      if (!topic) {
        tell(owner, "The help file " + file + " has no topic for \"" + key + "\".");
        return;
      }
      break;
    case HELP_PARTIALKEY:
    case HELP_MULTIKEY:
      rows = helpFile.keywordIndex();
      break;
    default:  // contents, index, finder
      // The rows point at the elements of helpFile.topics, so that vector must not change while
      // they are in use.
      for (const HelpTopic& t : helpFile.topics) rows.emplace_back(t.title, &t);
      break;
  }
  if (!openViewer(owner)) return;
  // For a single topic rows is empty, which hides the list left by an earlier contents or search
  // call.
  fillList(rows);
  if (topic) {
    showTopic(*topic);
  } else {
    SetWindowTextA(viewer, command == HELP_PARTIALKEY || command == HELP_MULTIKEY ? "Search - Tesmarin Help"
                                                                                : "Contents - Tesmarin Help");
    SetDlgItemTextA(viewer, kTextId, "");
    if (!rows.empty()) {
      // the first row of a key search that begins with the key
      int first = 0;
      // Key "pr" against "Open", "Print", "Profile" stops at row 1. An empty key, or one that
      // matches nothing, leaves row 0.
      for (size_t i = 0; i < rows.size() && !key.empty(); ++i)
        if (strncasecmp(rows[i].first.c_str(), key.c_str(), key.size()) == 0) {
          first = int(i);
          break;
        }
      SendMessageA(GetDlgItem(viewer, kListId), LB_SETCURSEL, WPARAM(first), 0);
      // LB_SETCURSEL sends no LBN_SELCHANGE, so the selected row's text is set here directly.
      if (rows[size_t(first)].second) SetDlgItemTextA(viewer, kTextId, crlf(rows[size_t(first)].second->text).c_str());
    }
  }
  SetForegroundWindow(viewer);
}

std::vector<HelpCall>& calls() {
  // Allocated on first use and never deleted, so the record stays usable while other static
  // objects are destroyed at exit.
  static auto* v = new std::vector<HelpCall>;
  return *v;
}

// Decides when data may be read as a string: for HELP_CONTEXT it is a number, and context 5 would
// be read as address 5.
bool takesText(UINT command) {
  return command == HELP_KEY || command == HELP_PARTIALKEY || command == HELP_COMMAND;
}

}  // namespace

BOOL WinHelpA(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  HelpCall c{hwnd, helpFile ? helpFile : "", command, data, std::string()};
  // Keep the text itself: the caller's buffer is gone by the time anyone
  // looks.
  if (takesText(command) && data) c.key = reinterpret_cast<const char*>(data);
  // The record keeps an empty file name as given; only the viewer gets the default path. Both
  // copies are taken before c is moved from.
  std::string file = c.file.empty() ? platformDefaultHelpFile() : c.file;
  std::string key = c.key;
  {
    std::lock_guard<std::mutex> g(helpMutex);
    calls().push_back(std::move(c));
  }
  // Runs outside the lock, since a message box or window message handled here could lead to
  // another WinHelpA on this thread.
  if (viewerEnabled) view(hwnd, file, command, data, key);
  return TRUE;
}

void platformEnableHelpViewer(BOOL enable) {
  viewerEnabled = enable;
  if (!enable && viewer) DestroyWindow(viewer);
}

HWND platformHelpViewer() { return viewer; }

const std::vector<HelpCall>& platformHelpCalls() { return calls(); }

void platformClearHelpCalls() {
  std::lock_guard<std::mutex> g(helpMutex);
  calls().clear();
}

std::string platformDefaultHelpFile() {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) path[n] = '\0';
  // Taken into 1252 like every name from the system; a folder 1252 cannot
  // name leaves the bare name.
  std::string p;
  if (n <= 0 || !nameFromFs(path, &p)) p = "tesmarin";
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  // Only a dot after the last slash starts an extension: "/opt/a.d/tool" becomes
  // "/opt/a.d/tool.HLP", and "/opt/tool.bin" becomes "/opt/tool.HLP".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
  return p + ".HLP";
}
