// The message list over a section of 100 000 postings, over the program's
// whole network path (network session, network manager, tcplink, loopback)
// against the server double, which makes the section when it starts. The
// list sits in an off-screen window of a fixed size and is opened as the
// Dorvel window opens it. Reported: the time from the list's creation to its
// first fully painted screen, then a page-down through 200 screens, per
// screen: the time to the next fully painted screen, the requests the client
// started for it (and those the double saw), the time spent painting rows,
// the bytes that came in, the paints that stopped for rows on their way and
// the page-downs that waited on their retry timer for the next rows.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "discuss/messagelist.h"
#include "items/item.h"
#include "items/rowpaint.h"
#include "items/textstyle.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "shell/flat.h"
#include "protocol/logon.h"
#include "shell/messagebox.h"
#include "tests/connect/e2e_peer.h"

namespace {

// --smoke: a small section and a few screens, for a run that only checks
// that the benchmark still works.
int postings = 100000;
int pages = 200;
int firstScreens = 5;
constexpr int kWidth = 800, kHeight = 600;
constexpr DWORD kSection = 100;
// A screen that is not painted after this long counts as a failure.
constexpr DWORD kScreenLimitMs = 20000;

std::string folder;
// A run that could not measure fails, so that the smoke run in ctest notices.
bool failed = false;

void fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int answerBox(const MessageBoxRequest&, void*) { return IDYES; }

// Counts the jobs the client registers: one for every request that
// expects an answer.
class CountingConnection : public CClientConnection {
 public:
  using CClientConnection::CClientConnection;
  void jobCountChanged(int delta) override {
    if (delta > 0) jobsStarted += delta;
    CClientConnection::jobCountChanged(delta);
  }
  void onFlat(CFlat* flat) override {
    if (flat) bytesIn += flat->getSize();
    CClientConnection::onFlat(flat);
  }
  int jobsStarted = 0;
  double bytesIn = 0;
};

struct LogonOutcome : CLogonListener {
  int onLogonFailed(BYTE) override {
    failed = true;
    return 0;
  }
  void onLogonSucceeded() override { succeeded = true; }
  bool failed = false, succeeded = false;
};

// The message list with the time it spends painting rows.
class TimedList : public CMessageList {
 public:
  BOOL paintRows() override {
    const auto start = Clock::now();
    const BOOL none = CMessageList::paintRows();
    paintSeconds += secondsSince(start);
    return none;
  }
  // Whether the last paint stopped at a row whose data is on its way.
  void paintStopped() override {
    stopped = TRUE;
    ++stops;
    CMessageList::paintStopped();
  }
  void paintDone() override {
    stopped = FALSE;
    CMessageList::paintDone();
  }
  double paintSeconds = 0;
  BOOL stopped = FALSE;
  int stops = 0;
};

// Page-downs that found the next rows not loaded and tried again on their timer.
int pageDownRetries = 0;

// Runs the UI thread's messages until done() holds; FALSE when the time ran out.
template <class Done>
bool pumpUntil(Done done, DWORD limitMs) {
  const DWORD start = GetTickCount();
  MSG msg;
  while (!done()) {
    if (GetTickCount() - start > limitMs) return false;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_TIMER && msg.wParam == kPageDownTimer) ++pageDownRetries;
      DispatchMessageA(&msg);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }
  return true;
}

// The double with the big section, the program's network side and an
// off-screen host window; one logged-on session at a time.
class Bench {
 public:
  // Empty when ready, else what went wrong. Each double gets a folder of
  // its own for the read lists the client keeps: a list kept from another
  // double of the same list version would be taken for this one's.
  std::string start(const std::string& name, std::vector<std::string> extra = {}) {
    listFolder_ = folder + "/" + name;
    if (mkdir(listFolder_.c_str(), 0700) != 0 && errno != EEXIST) return "no folder " + listFolder_;
    std::vector<std::string> args{"--generate-section", std::to_string(postings)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!peer_.start(TESMARIN_PEER_SERVER, nullptr, folder, args))
      return "the server double did not start";
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    setMessageBoxHandler(answerBox, nullptr);
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    LOGFONT lf;
    readFontPreference(lf, "Message", "MS Sans Serif", 10, FW_NORMAL);
    initPostTextStyle(lf);
    netWnds_ = new CListOfNetWnds;
    wnd_ = std::make_unique<CClientNetWnd>();
    if (!wnd_->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer_.port)) return "registration failed";
    host_.CreateEx(0, nullptr, "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kWidth + 20, kHeight + 40, nullptr, nullptr);
    return std::string();
  }

  ~Bench() {
    closeList();
    endSession();
    host_.DestroyWindow();
    wnd_.reset();
    delete netWnds_;
    releaseRowPainting();
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }

  // A new connection and Ann's logon; the session, or null.
  CClientSession* logOn() {
    auto* remote = new CClientRemoteSession(wnd_.get());
    if (wnd_->call(remote, "127.0.0.1", 0) != kCallConnected) {
      delete remote;
      return nullptr;
    }
    connection_ = new CountingConnection(remote, "bench");
    connection_->readList().setDirectory(listFolder_.c_str());
    CUser user;
    user.name.last = "Smith";
    user.name.first = "Ann";
    user.password = "\xC9" "clair-7";
    LogonOutcome outcome;
    if (!startLogon(connection_, &outcome, &user) ||
        !pumpUntil([&] { return outcome.failed || outcome.succeeded; }, kScreenLimitMs) || !outcome.succeeded) {
      delete connection_;
      connection_ = nullptr;
      return nullptr;
    }
    session_ = connection_->clientSession();
    session_->addRef();
    return session_;
  }

  // The list made over the session's section, as the Dorvel window makes
  // it when the section becomes current.
  bool openList() {
    CItemRef section;
    session_->getFirstChild(section, nullptr);
    if (section.isNull() || section->getId() != kSection) return false;
    list_ = std::make_unique<TimedList>();
    if (!list_->Create(nullptr, "list", WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &host_,
                       CMessageList::kChildId))
      return false;
    list_->setSession(session_);
    list_->resetToRoot(section.get());
    return true;
  }

  void closeList() {
    if (!list_) return;
    list_->DestroyWindow();
    list_.reset();
  }

  void endSession() {
    if (!session_) return;
    session_->release();
    session_ = nullptr;
    connection_ = nullptr;
    pumpUntil([] { return false; }, 30);
  }

  // Waits until the list has painted a whole screen (or the end of its
  // rows) with nothing left to load or repaint.
  bool waitForFullScreen() {
    return pumpUntil([&] { return screenPainted(); }, kScreenLimitMs);
  }

  bool screenPainted() {
    TimedList& l = *list_;
    if (l.stopped || l.pageDownPending() || l.waitTimerRunning()) return false;
    if (GetUpdateRect(l.GetSafeHwnd(), nullptr, FALSE)) return false;
    const COutlineLine* last = l.lines().last();
    if (!last) return false;
    CRect client;
    l.rowClientRect(client);
    CItemRef next;
    BOOL notLoaded = FALSE;
    return last->top + last->height >= client.bottom || (!l.nextRowLoaded(last->item.get(), next, notLoaded) && !notLoaded);
  }

  // What keeps the screen from counting as painted, for a failure's message.
  std::string screenState() {
    if (!list_) return "no list";
    TimedList& l = *list_;
    const COutlineLine* last = l.lines().last();
    char text[200];
    std::snprintf(text, sizeof text, "%d lines to y %d, jobs %d, page-down %s, wait timer %s, paint %s, update %s",
                  l.lines().count(), last ? last->top + last->height : 0, connection_ ? connection_->jobCount() : -1,
                  l.pageDownPending() ? "pending" : "no", l.waitTimerRunning() ? "on" : "off",
                  l.stopped ? "stopped" : "done", GetUpdateRect(l.GetSafeHwnd(), nullptr, FALSE) ? "yes" : "no");
    return text;
  }

  TimedList& list() { return *list_; }
  CountingConnection* connection() const { return connection_; }
  e2e::PeerProcess& peer() { return peer_; }

 private:
  e2e::PeerProcess peer_;
  std::string listFolder_;
  CListOfNetWnds* netWnds_ = nullptr;
  std::unique_ptr<CClientNetWnd> wnd_;
  CWnd host_;
  CountingConnection* connection_ = nullptr;
  CClientSession* session_ = nullptr;
  std::unique_ptr<TimedList> list_;
};

void BM_FirstScreen(benchmark::State& state) {
  Bench bench;
  if (std::string error = bench.start("first-screen"); !error.empty()) {
    fail(state, error.c_str());
    return;
  }
  double logonSeconds = 0, paintSeconds = 0;
  int jobs = 0, rows = 0, stops = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (!bench.logOn()) {
      fail(state, "the logon failed");
      break;
    }
    logonSeconds += secondsSince(start);
    const int jobsBefore = bench.connection()->jobsStarted;
    start = Clock::now();
    if (!bench.openList() || !bench.waitForFullScreen()) {
      fail(state, ("the first screen was not painted: " + bench.screenState()).c_str());
      break;
    }
    state.SetIterationTime(secondsSince(start));
    jobs += bench.connection()->jobsStarted - jobsBefore;
    paintSeconds += bench.list().paintSeconds;
    stops += bench.list().stops;
    rows = bench.list().lines().count();
    bench.closeList();
    bench.endSession();
  }
  const double n = std::max<double>(1, double(state.iterations()));
  state.counters["logon_ms"] = 1000 * logonSeconds / n;
  state.counters["requests"] = jobs / n;
  state.counters["paint_ms"] = 1000 * paintSeconds / n;
  state.counters["paint_stops"] = stops / n;
  state.counters["rows_on_screen"] = rows;
}

void BM_PageDown(benchmark::State& state) {
  Bench bench;
  if (std::string error = bench.start("page-down"); !error.empty()) {
    fail(state, error.c_str());
    return;
  }
  if (!bench.logOn() || !bench.openList() || !bench.waitForFullScreen()) {
    fail(state, ("no first screen: " + bench.screenState()).c_str());
    return;
  }
  TimedList& list = bench.list();
  const int serverBefore = bench.peer().count("request");
  const int stopsBefore = list.stops;
  const int retriesBefore = pageDownRetries;
  double paintMax = 0, paintSum = 0;
  int jobsMax = 0, jobsSum = 0, screens = 0;
  double bytesSum = 0;
  for (auto _ : state) {
    const DWORD firstBefore = list.lines().first()->item->getId();
    const int jobsBefore = bench.connection()->jobsStarted;
    const double bytesBefore = bench.connection()->bytesIn;
    list.paintSeconds = 0;
    list.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    if (!bench.waitForFullScreen()) {
      fail(state, ("a screen was not painted: " + bench.screenState()).c_str());
      break;
    }
    // The section's ids grow down the list.
    if (list.lines().first()->item->getId() <= firstBefore) {
      fail(state, "the page did not move down");
      break;
    }
    const int jobs = bench.connection()->jobsStarted - jobsBefore;
    jobsSum += jobs;
    jobsMax = std::max(jobsMax, jobs);
    paintSum += list.paintSeconds;
    paintMax = std::max(paintMax, list.paintSeconds);
    bytesSum += bench.connection()->bytesIn - bytesBefore;
    ++screens;
  }
  const double n = std::max(1, screens);
  state.counters["requests_per_screen"] = jobsSum / n;
  state.counters["requests_per_screen_max"] = jobsMax;
  state.counters["server_requests_per_screen"] = (bench.peer().count("request") - serverBefore) / n;
  state.counters["paint_ms_per_screen"] = 1000 * paintSum / n;
  state.counters["paint_ms_per_screen_max"] = 1000 * paintMax;
  state.counters["paint_stops_per_screen"] = (list.stops - stopsBefore) / n;
  state.counters["page_down_retries_per_screen"] = (pageDownRetries - retriesBefore) / n;
  state.counters["kbytes_in_per_screen"] = bytesSum / 1024.0 / n;
  state.counters["rows_on_screen"] = list.lines().count();
}

// Next New from the top of the section to its first unread item, which the
// double puts 20 000 postings down, beside a plain walk of nextRow over the
// same rows, each on a fresh logon with nothing of the section loaded.
// rows_walked counts the list's rows to that item, postings_walked the
// postings they stand for; a find above the double's first unread fails.
// Goal: Next New at most 1.5 times the walk's time, with the walk's
// requests and one content fetch.
int firstUnreadRow = 20000;

void BM_NextNewBesideWalk(benchmark::State& state) {
  Bench bench;
  if (std::string error = bench.start("next-new", {"--first-unread", std::to_string(firstUnreadRow)}); !error.empty()) {
    fail(state, error.c_str());
    return;
  }
  double walkSeconds = 0, nextNewSeconds = 0;
  int walkJobs = 0, nextNewJobs = 0, walkRows = 0, walkPostings = 0;
  for (auto _ : state) {
    // Next New first: it tells which item the walk goes to.
    if (!bench.logOn() || !bench.openList() || !bench.waitForFullScreen()) {
      fail(state, ("no first screen: " + bench.screenState()).c_str());
      break;
    }
    TimedList& list = bench.list();
    int jobsBefore = bench.connection()->jobsStarted;
    auto start = Clock::now();
    list.OnNextNew();
    const double nextNew = secondsSince(start);
    CItem* found = list.getCurrentNode();
    if (!found || !found->isUnread()) {
      fail(state, "Next New found no unread item");
      break;
    }
    const DWORD target = found->getId();
    nextNewJobs += bench.connection()->jobsStarted - jobsBefore;
    nextNewSeconds += nextNew;
    bench.closeList();
    bench.endSession();

    if (!bench.logOn() || !bench.openList() || !bench.waitForFullScreen()) {
      fail(state, ("no first screen for the walk: " + bench.screenState()).c_str());
      break;
    }
    TimedList& walkList = bench.list();
    jobsBefore = bench.connection()->jobsStarted;
    start = Clock::now();
    bool reached = false;
    int postingsBefore = 0;
    {
      CItemRef cur;
      int rows = 0;
      for (walkList.nextRow(nullptr, FALSE, cur); !cur.isNull() && cur->getId() != target; ++rows) {
        // A row stands for its subject and every reply below it.
        WORD replies = 0;
        postingsBefore += 1 + (cur->getChildCount(replies) ? replies : 0);
        CItemRef next;
        walkList.nextRow(cur.get(), FALSE, next);
        cur = next;
      }
      reached = !cur.isNull();
      walkRows = rows;
      walkPostings = postingsBefore;
    }
    walkSeconds += secondsSince(start);
    walkJobs += bench.connection()->jobsStarted - jobsBefore;
    if (!reached) {
      fail(state, "the walk did not reach the item Next New found");
      break;
    }
    // Nothing before the double's first unread row is unread: a find
    // above it measures no walk at all.
    if (postingsBefore < firstUnreadRow) {
      fail(state, ("Next New found an item " + std::to_string(postingsBefore) + " postings down, above the first unread at " +
                   std::to_string(firstUnreadRow)).c_str());
      break;
    }
    bench.closeList();
    bench.endSession();
    state.SetIterationTime(nextNew);
  }
  const double n = std::max<double>(1, double(state.iterations()));
  state.counters["next_new_ms"] = 1000 * nextNewSeconds / n;
  state.counters["walk_ms"] = 1000 * walkSeconds / n;
  state.counters["time_ratio"] = walkSeconds > 0 ? nextNewSeconds / walkSeconds : 0;
  state.counters["next_new_requests"] = nextNewJobs / n;
  state.counters["walk_requests"] = walkJobs / n;
  state.counters["rows_walked"] = walkRows;
  state.counters["postings_walked"] = walkPostings;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's settings and read lists go to a home of the benchmark's own.
  char home[] = "/tmp/tesmarin-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  folder = home;
  setenv("TESMARIN_HOME", home, 1);
  requestTimeoutMs = 38000;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--smoke") continue;
    postings = 3000;
    pages = 10;
    firstScreens = 1;
    firstUnreadRow = 1500;
    std::copy(argv + i + 1, argv + argc + 1, argv + i);
    --argc;
    break;
  }
  benchmark::RegisterBenchmark("BM_FirstScreen", BM_FirstScreen)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(firstScreens);
  benchmark::RegisterBenchmark("BM_PageDown", BM_PageDown)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(pages);
  benchmark::RegisterBenchmark("BM_NextNewBesideWalk", BM_NextNewBesideWalk)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(firstScreens);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string clean = "rm -rf '" + folder + "'";
  return std::system(clean.c_str()) == 0 && !failed ? 0 : 1;
}
