// The User Directory over 100 000 generated users, paged down to the end:
// the time and the requests of each page, and the first page beside one
// request 34 alone for the same rows, in one run. Goal: the first page
// within 1.5 times the lone request, a page that needs no fetch under a
// tenth of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/userdirectorydlg.h"
#include "admin/userlist.h"
#include "admin/vlist.h"
#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/job.h"
#include "protocol/logon.h"
#include "protocol/userdirectory.h"
#include "shell/messagebox.h"
#include "tests/connect/e2e_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
// The directory's size, handed to the server double as --generate-users. Since the paging run goes
// to the very end, this number also sets how many pages are timed.
constexpr int kUsers = 100000;
std::string folder;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs the message loop until done() holds or ms have passed. It returns nothing on a timeout, so
// callers must test the outcome themselves. An idle queue is waited on for at most 5 ms at a time,
// so a condition that turns true without a message is still noticed soon.
void pumpUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto start = Clock::now();
  MSG msg;
  while (!done() && msSince(start) < ms) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

int answerBox(const MessageBoxRequest&, void*) { return IDOK; }

// The rows shown, with the ones still asked of the server (empty texts) counted apart.
struct Page {
  int rows = 0;
  int waiting = 0;
  std::string last;
};
// Reads the inner list box row by row as text. A row whose text is still empty counts as waiting,
// so a page is complete when rows > 0 and waiting == 0. An empty list also has waiting == 0, which
// is why callers waiting for the first page test both.
Page pageOf(HWND vlist) {
  Page p;
  HWND inner = GetDlgItem(vlist, vlist::kInnerListId);
  p.rows = int(SendMessageA(inner, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < p.rows; ++i) {
    char buf[128] = {0};
    SendMessageA(inner, LB_GETTEXT, WPARAM(i), LPARAM(buf));
    if (!buf[0]) ++p.waiting;
    if (i == p.rows - 1) p.last = buf;
  }
  return p;
}

// Counts the requests in the peer's whole event log, so the result covers the run so far. The cost
// of one step is the difference of two calls: 12 before and 13 after means one request.
int requests34(e2e::PeerProcess& peer) {
  const std::string events = peer.events();
  int n = 0;
  for (size_t at = events.find("\"opcode\": 34"); at != std::string::npos; at = events.find("\"opcode\": 34", at + 1))
    ++n;
  return n;
}

struct Modal {
  std::function<int(const PlatformModalRequest&)> onDialog;
  // Static because the hook takes a plain function; the Modal object comes back through context.
  // Message boxes are answered here and never reach onDialog, and a dialog that opens while
  // onDialog is unset is cancelled.
  static int handler(const PlatformModalRequest& r, void* context) {
    auto* self = static_cast<Modal*>(context);
    if (r.kind == kModalMessageBox) return IDOK;
    return self->onDialog ? self->onDialog(r) : IDCANCEL;
  }
};

void BM_UserDirectoryPagedToTheEnd(benchmark::State& state) {
  e2e::PeerProcess peer;
  if (!peer.start(TESMARIN_PEER_SERVER, nullptr, folder, {"--generate-users", std::to_string(kUsers)})) {
    state.SkipWithError("the server double did not start");
    return;
  }
  platformResetUi();
  setMessageBoxHandler(answerBox, nullptr);
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  // Created before the client registration and deleted after wnd.reset(), so it outlives wnd.
  auto* keepAlive = new CListOfNetWnds;
  auto wnd = std::make_unique<CClientNetWnd>();
  if (!wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port)) {
    state.SkipWithError("registration failed");
    return;
  }
  auto* remote = new CClientRemoteSession(wnd.get());
  if (wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
    delete remote;
    state.SkipWithError("the call failed");
    return;
  }
  auto* connection = new CClientConnection(remote, "bench");
  connection->readList().setDirectory(folder.c_str());
  CUser user;
  user.name.last = "Smith";
  user.name.first = "Ann";
  // The literal is split after the escape because the next letter is itself a hex digit and would
  // otherwise be read as part of it.
  user.password = "\xC9" "clair-7";
  if (!startLogon(connection, nullptr, &user)) {
    state.SkipWithError("the logon did not start");
    return;
  }
  // Waiting for the job count to reach zero as well keeps work left over from the logon out of the
  // first timing. A timeout shows up as the null session tested below.
  pumpUntil([&] { return connection->clientSession() && connection->jobCount() == 0; });
  CClientSession* session = connection->clientSession();
  if (!session) {
    state.SkipWithError("no session");
    return;
  }
  // The hook keeps a pointer to this local object, so it must be cleared before the function
  // returns.
  Modal modal;
  platformSetModalHandler(Modal::handler, &modal);

  std::vector<double> lone, first, fetching, still;
  int pageRows = 0, pages = 0, pageRequests = 0, lastRows = 0;
  for (auto _ : state) {
    // The first page of the dialog, five times over (each dialog starts with an empty table).
    for (int i = 0; i < 5; ++i) {
      // Each dialog starts from an empty table, as after logging on.
      connection->userDirectory().useDirectory(0);
      // Taken before the dialog is constructed, so the first-page time covers building and opening
      // it as well as fetching its rows.
      const auto start = Clock::now();
      modal.onDialog = [&](const PlatformModalRequest& r) {
        HWND list = GetDlgItem(r.window, vlist::kDirectoryListId);
        pumpUntil([&] {
          const Page p = pageOf(list);
          return p.rows > 0 && p.waiting == 0;
        });
        first.push_back(msSince(start));
        // The page size read here sets the row count of the lone requests below, so the dialogs
        // must run first.
        pageRows = int(SendMessageA(list, vlist::kPageRows, 0, 0));
        return int(CUserDirectoryDlg::kCloseId);
      };
      CUserDirectoryDlg dlg(nullptr, session);
      dlg.DoModal();
    }
    // One request 34 alone for as many rows, five times over.
    for (int i = 0; i < 5; ++i) {
      CUserSlots table;
      const auto start = Clock::now();
      // The count is passed as a BYTE, so the comparison holds for pages of up to 255 rows; the
      // maximum with 1 keeps a dialog that reported no rows from asking for zero. The rows go to a
      // table local to this pass, apart from the connection's directory.
      auto* job = new CGetUsersJob(connection, 0, nullptr, CGetUsersJob::kForward, BYTE(std::max(pageRows, 1)),
                                   CUserDirectory::kEveryone, &table);
      job->setKeep();
      job->waitFor();
      delete job;
      lone.push_back(msSince(start));
    }
    // Page down to the end, each page timed and its requests counted.
    modal.onDialog = [&](const PlatformModalRequest& r) {
      HWND list = GetDlgItem(r.window, vlist::kDirectoryListId);
      pumpUntil([&] {
        const Page p = pageOf(list);
        return p.rows > 0 && p.waiting == 0;
      });
      std::string before = pageOf(list).last;
      for (;;) {
        // Both baselines are taken before the scroll message, since the fetch it causes may start
        // while the message is being handled.
        const int asked = requests34(peer);
        const auto start = Clock::now();
        SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0);
        // Rows asked while a fetch runs come once it ended; the end of the
        // list is a page that does not move once nothing runs.
        bool moved = false;
        // A page has moved when its last row's text differs, no row is waiting and no job runs.
        // Otherwise the wait ends only when no job runs and 300 ms have passed, so a fetch of 800
        // ms is waited out rather than taken for the end of the list.
        pumpUntil([&] {
          const Page p = pageOf(list);
          moved = p.last != before && p.waiting == 0 && connection->jobCount() == 0;
          return moved || (connection->jobCount() == 0 && msSince(start) > 300);
        });
        const double ms = msSince(start);
        const Page p = pageOf(list);
        // Leaving before the counters keeps the last, unmoved scroll and its 300 ms of waiting out
        // of the averages.
        if (!moved) break;
        before = p.last;
        // Zero requests means the rows were already held; such a page goes to still, any other to
        // fetching.
        const int made = requests34(peer) - asked;
        pageRequests += made;
        ++pages;
        lastRows = p.rows;
        (made ? fetching : still).push_back(ms);
      }
      return int(CUserDirectoryDlg::kCloseId);
    };
    // Emptied again, or the paging run would start with rows the last of the five dialogs had
    // fetched.
    connection->userDirectory().useDirectory(0);
    CUserDirectoryDlg dlg(nullptr, session);
    dlg.DoModal();
  }
  auto mean = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / double(v.size());
  };
  // Takes a copy because it sorts. The middle index rounds up for even sizes: five samples give
  // index 2, and so do four.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double loneMs = median(lone);
  state.counters["page_rows"] = pageRows;
  state.counters["pages"] = pages;
  state.counters["requests_per_page"] = pages ? double(pageRequests) / pages : 0;
  state.counters["lone_request_ms"] = loneMs;
  state.counters["first_page_ms"] = median(first);
  state.counters["first_page_vs_lone"] = loneMs > 0 ? median(first) / loneMs : 0;
  state.counters["page_with_fetch_ms"] = mean(fetching);
  state.counters["page_without_fetch_ms"] = mean(still);
  // Uses the median while the counter above it is a mean, so the two need not agree when a few
  // pages are slow.
  state.counters["page_without_fetch_vs_lone"] = loneMs > 0 ? median(still) / loneMs : 0;
  state.counters["last_page_rows"] = lastRows;

  platformSetModalHandler(nullptr, nullptr);
  delete session;
  wnd.reset();
  delete keepAlive;
  setMessageBoxHandler(nullptr, nullptr);
  platformResetUi();
}
// One iteration suffices, as the body repeats its short measurements itself and pages through the
// whole list.
BENCHMARK(BM_UserDirectoryPagedToTheEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char home[] = "/tmp/tesmarin-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  folder = home;
  setenv("TESMARIN_HOME", home, 1);
  requestTimeoutMs = 38000;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string clean = "rm -rf '" + folder + "'";
  return std::system(clean.c_str()) == 0 ? 0 : 1;
}
