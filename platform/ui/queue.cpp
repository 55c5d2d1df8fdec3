// The message queue: posted messages from any thread, sent messages (direct
// on the UI thread, queued from others and served in the UI thread's waits),
// input, WM_QUIT, WM_PAINT and WM_TIMER made when asked for, hooks, and the
// one wait that sleeps on an eventfd, the display and watched descriptors.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/base/spinwait.h"
#include "platform/base/text1252.h"
#include "platform/base/threadkept.h"
#include "platform/ui/mdi.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/ui_impl.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400
#endif
#ifndef ERROR_INVALID_HOOK_HANDLE
#define ERROR_INVALID_HOOK_HANDLE 1404
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444
#endif
#ifndef ERROR_INVALID_HOOK_FILTER
#define ERROR_INVALID_HOOK_FILTER 1426
#endif

namespace tmui {

static std::atomic<uint64_t> gClockOffset{0};

uint64_t nowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
         gClockOffset.load(std::memory_order_relaxed);
}

DWORD messageTime() { return GetTickCount() + DWORD(gClockOffset.load(std::memory_order_relaxed)); }

static int eventFd() {
  Ui& u = ui();
  if (u.eventFd < 0) {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    if (u.eventFd < 0) u.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  return u.eventFd;
}

void wakeUi() {
  int fd = eventFd();
  if (fd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;
}

void queueChanged() { ui().generation.fetch_add(1, std::memory_order_relaxed); }

LoopScope::LoopScope() { ++ui().loopDepth; }
LoopScope::~LoopScope() { --ui().loopDepth; }

// What waited for the procedures that have just returned runs now, in the
// order it was put off (a window's children before the window).
static void runAfterHandlers() {
  Ui& u = ui();
  for (;;) {
    auto it = std::find_if(u.afterHandlers.begin(), u.afterHandlers.end(),
                           [&](const Ui::AfterHandlers& a) { return a.index >= u.calls.size(); });
    if (it == u.afterHandlers.end()) return;
    const Ui::AfterHandlers a = *it;
    u.afterHandlers.erase(it);
    a.fn(a.context);
  }
}

LRESULT callProc(HWND hwnd, WNDPROC proc, UINT msg, WPARAM wParam, LPARAM lParam,
                 PlatformMsgKind kind) {
  Ui& u = ui();
  if (u.spy) u.spy(hwnd, msg, wParam, lParam, kind, u.spyContext);
  if (!proc) return 0;
  noteHandlerRan();
  HandlerCall call(hwnd);
  return proc(hwnd, msg, wParam, lParam);
}

void enterHandler(HWND hwnd) {
  Ui& u = ui();
  u.calls.push_back(Ui::Call{hwnd, u.loopDepth});
}

void leaveHandler() {
  Ui& u = ui();
  u.calls.pop_back();
  if (!u.afterHandlers.empty()) runAfterHandlers();
}

}  // namespace tmui

PlatformHandler::PlatformHandler() { tmui::enterHandler(nullptr); }
PlatformHandler::~PlatformHandler() { tmui::leaveHandler(); }

void platformBeginWait() {
  tmui::Ui& u = tmui::ui();
  ++u.loopDepth;
  if (!u.calls.empty()) ++u.calls.back().waits;
}

void platformEndWait() {
  tmui::Ui& u = tmui::ui();
  if (u.loopDepth > 0) --u.loopDepth;
  if (!u.calls.empty() && u.calls.back().waits > 0) --u.calls.back().waits;
}

namespace tmui {

LRESULT sendTo(Wnd* w, UINT msg, WPARAM wParam, LPARAM lParam, PlatformMsgKind kind) {
  return callProc(w->handle, w->proc, msg, wParam, lParam, kind);
}

// --- sent messages from other threads ----------------------------------------------

static void serveSent() {
  Ui& u = ui();
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      std::lock_guard<std::mutex> lock(u.queueMutex);
      if (u.sent.empty()) return;
      item = u.sent.front();
      u.sent.pop_front();
    }
    LRESULT result = 0;
    if (Wnd* w = W(item->hwnd)) {
      std::shared_ptr<SentItem> outer = u.currentSent;
      u.currentSent = item;
      ++u.handlerRuns;
      ++u.inSendDepth;
      ++u.handlerDepth;
      PlatformCaller* caller = platformSetCaller(nullptr);
      result = sendTo(w, item->msg, item->wParam, item->lParam, kMsgSentOther);
      platformSetCaller(caller);
      --u.handlerDepth;
      --u.inSendDepth;
      u.currentSent = outer;
    }
    {
      std::lock_guard<std::mutex> lock(u.queueMutex);
      if (!item->replied) item->result = result;
      item->done = true;
    }
    u.sentCv.notify_all();
  }
}

static void releaseAllSenders() {
  Ui& u = ui();
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    for (auto& item : u.sent) item->done = true;
    u.sent.clear();
  }
  u.sentCv.notify_all();
}

// --- timers ----------------------------------------------------------------------------

using TimerKey = std::pair<HWND, UINT_PTR>;
static std::map<TimerKey, std::unique_ptr<Timer>>& timerMap() {
  static auto* m = new std::map<TimerKey, std::unique_ptr<Timer>>;
  return *m;
}
static std::list<Timer*>& readyList() {
  static auto* l = new std::list<Timer*>;
  return *l;
}
static std::map<Timer*, std::list<Timer*>::iterator>& readyIndex() {
  static auto* m = new std::map<Timer*, std::list<Timer*>::iterator>;
  return *m;
}

static void unschedule(Timer* t) {
  Ui& u = ui();
  if (t->inDue) {
    u.due.erase(t->dueIt);
    t->inDue = false;
  }
  if (t->ready) {
    auto& idx = readyIndex();
    auto it = idx.find(t);
    if (it != idx.end()) {
      readyList().erase(it->second);
      idx.erase(it);
    }
    t->ready = false;
  }
}

static void schedule(Timer* t, uint64_t due) {
  Ui& u = ui();
  if (t->inDue) u.due.erase(t->dueIt);
  t->due = due;
  t->dueIt = u.due.emplace(due, t);
  t->inDue = true;
}

// Timers past due become ready; a timer already ready stays one message
// (WM_TIMER coalesces), and keeps its cadence.
static void moveDueTimers() {
  Ui& u = ui();
  if (u.due.empty()) return;
  uint64_t now = nowMs();
  bool any = false;
  while (!u.due.empty() && u.due.begin()->first <= now) {
    Timer* t = u.due.begin()->second;
    u.due.erase(u.due.begin());
    t->inDue = false;
    if (!t->ready) {
      t->ready = true;
      readyList().push_back(t);
      readyIndex()[t] = std::prev(readyList().end());
      any = true;
    }
    uint64_t next = t->due + t->elapse;
    if (next <= now) next = now + t->elapse;
    schedule(t, next);
  }
  if (any) queueChanged();
}

static int64_t msToNextTimer() {
  Ui& u = ui();
  if (u.due.empty()) return -1;
  uint64_t now = nowMs();
  uint64_t d = u.due.begin()->first;
  return d <= now ? 0 : int64_t(d - now);
}

void killWindowTimers(HWND hwnd) {
  auto& m = timerMap();
  auto it = m.lower_bound(TimerKey{hwnd, 0});
  while (it != m.end() && it->first.first == hwnd) {
    unschedule(it->second.get());
    it = m.erase(it);
  }
}

static void clearTimers() {
  auto& m = timerMap();
  for (auto& [k, t] : m) unschedule(t.get());
  m.clear();
  readyList().clear();
  readyIndex().clear();
  ui().due.clear();
}

// --- hooks --------------------------------------------------------------------------------

bool hasHook(int kind) {
  for (auto& h : ui().hooks)
    if (h->kind == kind && !h->dead) return true;
  return false;
}

static void pruneHooks() {
  Ui& u = ui();
  if (u.hookDepth) return;
  u.hooks.erase(std::remove_if(u.hooks.begin(), u.hooks.end(),
                               [](const std::unique_ptr<Hook>& h) { return h->dead; }),
                u.hooks.end());
}

static LRESULT callFrom(size_t start, int kind, int code, WPARAM wParam, LPARAM lParam,
                        bool* handled) {
  Ui& u = ui();
  for (size_t i = start; i < u.hooks.size(); ++i) {
    Hook* h = u.hooks[i].get();
    if (h->kind != kind || h->dead) continue;
    if (handled) *handled = true;
    ++u.hookDepth;
    size_t outer = u.runningHook;
    u.runningHook = i;
    LRESULT r = h->proc(code, wParam, lParam);
    u.runningHook = outer;
    --u.hookDepth;
    pruneHooks();
    return r;
  }
  return 0;
}

LRESULT callHooks(int kind, int code, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (handled) *handled = false;
  return callFrom(0, kind, code, wParam, lParam, handled);
}

// --- peeking ---------------------------------------------------------------------------------

static bool matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(intptr_t(-1))) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

static bool rangeHas(UINT msg, UINT lo, UINT hi) {
  return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

// Side effects of taking a mouse button message: activation on click and
// the cursor update, as the system does before the program sees it.
static bool preprocessMouse(MSG& m) {
  Ui& u = ui();
  bool ncDown = m.message == WM_NCLBUTTONDOWN || m.message == WM_NCLBUTTONDBLCLK;
  if ((m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) && !ncDown) return true;
  Wnd* w = W(m.hwnd);
  if (!w) return false;
  bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
              m.message == WM_MBUTTONDOWN || m.message == WM_LBUTTONDBLCLK ||
              m.message == WM_RBUTTONDBLCLK || m.message == WM_MBUTTONDBLCLK || ncDown;
  WORD hit = ncDown ? WORD(m.wParam) : WORD(HTCLIENT);
  Wnd* top = topLevelOf(w);
  if (down && u.active != top->handle && !u.capture) {
    HWND h = m.hwnd;
    LRESULT r = sendTo(w, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->handle),
                       MAKELPARAM(hit, m.message));
    if ((top = W(top->handle)) && (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0))
      activateWindow(top, WA_CLICKACTIVE, true);
    if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
    if (!(w = W(h))) return false;
  }
  // A press on an MDI child's frame brings the child forward.
  if (ncDown && (w->exStyle & WS_EX_MDICHILD) && !u.capture) {
    HWND h = m.hwnd;
    sendTo(w, WM_CHILDACTIVATE, 0, 0);
    if (!(w = W(h))) return false;
  }
  if (!u.capture) {
    sendTo(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(hit, m.message));
  }
  return W(m.hwnd) != nullptr;
}

// Whether the loop looking at the queue now may take input: none owns it,
// the innermost that does lets nested waits deliver it, or this is that
// loop itself and not one nested in what it dispatched.
static bool inputDeliverable() {
  Ui& u = ui();
  // A call's fiber never takes the user's input: it belongs to the loops
  // of the thread's own stack.
  if (platformOnFiber()) return false;
  if (u.inputLoops.empty()) return true;
  const InputLoop& innermost = u.inputLoops.back();
  return !innermost.own || innermost.depth == u.handlerDepth;
}

static bool peekInternal(MSG* out, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  Ui& u = ui();
  bool remove = (flags & PM_REMOVE) != 0;
  if (!platformOnFiber()) serveSent();
  uint64_t genAtStart = u.generation.load(std::memory_order_relaxed);
  // 1. posted
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    for (auto it = u.posted.begin(); it != u.posted.end(); ++it) {
      if (!matches(*it, hwnd, lo, hi)) continue;
      *out = *it;
      if (remove) u.posted.erase(it);
      out->time = messageTime();
      out->pt = u.cursorPos;
      return true;
    }
  }
  // 2. input, unless it waits for a loop further out
  const bool takesInput = inputDeliverable();
  for (auto it = u.input.begin(); takesInput && it != u.input.end();) {
    if (!matches(*it, hwnd, lo, hi)) {
      ++it;
      continue;
    }
    MSG m = *it;
    if (!remove) {
      *out = m;
      return true;
    }
    it = u.input.erase(it);
    updateKeyStateFromMessage(m);
    if (!preprocessMouse(m)) {
      it = u.input.begin();
      continue;
    }
    *out = m;
    return true;
  }
  // 3. quit
  if (u.quitPending && (!hwnd || hwnd == reinterpret_cast<HWND>(intptr_t(-1))) &&
      rangeHas(WM_QUIT, lo, hi)) {
    *out = MSG{nullptr, WM_QUIT, WPARAM(u.quitCode), 0, messageTime(), u.cursorPos};
    if (remove) u.quitPending = false;
    return true;
  }
  // 4. paint
  if (rangeHas(WM_PAINT, lo, hi) && hwnd != reinterpret_cast<HWND>(intptr_t(-1))) {
    if (Wnd* w = findPaintWindow(hwnd)) {
      *out = MSG{w->handle, WM_PAINT, 0, 0, messageTime(), u.cursorPos};
      return true;
    }
  }
  // 5. timers
  moveDueTimers();
  if (rangeHas(WM_TIMER, lo, hi)) {
    for (Timer* t : readyList()) {
      MSG m{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), messageTime(),
            u.cursorPos};
      if (!matches(m, hwnd, 0, 0)) continue;
      *out = m;
      if (remove) {
        auto& idx = readyIndex();
        auto it = idx.find(t);
        if (it != idx.end()) {
          readyList().erase(it->second);
          idx.erase(it);
        }
        t->ready = false;
      }
      return true;
    }
  }
  u.lastSeenGeneration = genAtStart;
  return false;
}

static void afterRetrieve(MSG* m, UINT flags) {
  Ui& u = ui();
  if (flags & PM_REMOVE) {
    u.msgTime = m->time;
    u.msgPos = m->pt;
  }
  if (hasHook(WH_GETMESSAGE)) callHooks(WH_GETMESSAGE, HC_ACTION, flags, reinterpret_cast<LPARAM>(m), nullptr);
}

// --- the wait ------------------------------------------------------------------------------------

static bool pendingCrossThread() {
  Ui& u = ui();
  std::lock_guard<std::mutex> lock(u.queueMutex);
  return !u.posted.empty() || !u.sent.empty();
}

// Sleeps until something may have arrived: a post or send from another
// thread (eventfd), display events, a watched descriptor, a timer coming
// due, or the time-out (ms, negative = none). Descriptors that serve calls
// from outside are looked at only with calls.
static void pollSources(int64_t timeoutMs, bool calls = true) {
  Ui& u = ui();
  int efd = eventFd();
  displayFlushDirty();
  // The lists are kept from wait to wait, so a wait allocates nothing; a
  // wait inside a watch's callback has lists of its own.
  struct Kept {
    std::vector<pollfd> fds;
    std::vector<FdWatch> watches;
  };
  static thread_local int depth = 0;
  std::vector<pollfd> ownFds;
  std::vector<FdWatch> ownWatches;
  Kept* kept = depth ? nullptr : threadKept<Kept>();
  std::vector<pollfd>& fds = kept ? kept->fds : ownFds;
  std::vector<FdWatch>& watches = kept ? kept->watches : ownWatches;
  struct Depth {
    int& d;
    ~Depth() { d--; }
  } inWait{++depth};
  fds.clear();
  fds.push_back(pollfd{efd, POLLIN, 0});
  int xfd = displayFd();
  if (xfd >= 0) fds.push_back(pollfd{xfd, POLLIN, 0});
  size_t watchStart = fds.size();
  watches.clear();
  for (const FdWatch& fw : u.fdWatches)
    if (calls || !fw.calls) watches.push_back(fw);
  for (auto& fw : watches) fds.push_back(pollfd{fw.fd, fw.events, 0});
  int64_t t = timeoutMs;
  int64_t nt = msToNextTimer();
  if (nt >= 0 && (t < 0 || nt < t)) t = nt;
  // A call's fiber that sleeps is resumed only by the waits that serve calls.
  const int64_t nf = calls ? msToNextFiber() : -1;
  if (nf >= 0 && (t < 0 || nf < t)) t = nf;
  // A post expected soon (a reply within a burst) is met without sleeping.
  static thread_local SpinWait spinner;
  const bool waits = t != 0;
  if (waits && spinner.spin([&] {
        return u.generation.load(std::memory_order_relaxed) != u.lastSeenGeneration;
      }))
    t = 0;
  if (t != 0) {
    u.uiWaiting.store(true);
    if (pendingCrossThread()) t = 0;
  }
  // A round trip to the display (a sync, the drawing library's queries)
  // reads the events that came meanwhile into the connection's queue: the
  // descriptor is quiet then, and a click would wait for the next event.
  if (xfd >= 0 && displayHasQueued()) t = 0;
  if (t > 0x7FFFFFFF) t = 0x7FFFFFFF;
  int n = poll(fds.data(), fds.size(), int(t));
  u.uiWaiting.store(false);
  if (waits) spinner.done();
  if (fds[0].revents & POLLIN) {
    // One read takes the whole count: a second would only say it is empty.
    uint64_t v;
    ssize_t r = read(efd, &v, sizeof v);
    (void)r;
  }
  if (xfd >= 0) displayProcessEvents();
  if (n > 0) {
    for (size_t i = watchStart; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const FdWatch& fw = watches[i - watchStart];
      // Still watched, with the same callback? A callback may have dropped it.
      bool live = false;
      for (auto& cur : u.fdWatches)
        if (cur.id == fw.id && cur.events) live = true;
      if (live) {
        noteHandlerRan();
        ++u.handlerRuns;
        ++u.handlerDepth;
        PlatformCaller* caller = platformSetCaller(nullptr);
        HandlerCall call(nullptr);
        fw.callback(fw.fd, fds[i].revents, fw.context);
        platformSetCaller(caller);
        --u.handlerDepth;
      }
    }
  }
  if (calls) resumeReadyFibers();
  moveDueTimers();
}

static bool haveWatchers() { return !ui().fdWatches.empty() || displayFd() >= 0; }

}  // namespace tmui

using namespace tmui;

// --- posting and sending ----------------------------------------------------------------------------

static BOOL postInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Ui& u = ui();
  ensureUiThread();
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    if (u.posted.size() >= u.postLimit) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    u.posted.push_back(MSG{hwnd, msg, wParam, lParam, 0, POINT{0, 0}});
  }
  queueChanged();
  // The UI thread says it is going to sleep before it looks at the queue a
  // last time, so only a post that may have come too late needs to wake it.
  if (u.uiWaiting.load()) wakeUi();
  return TRUE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      std::lock_guard<std::mutex> lock(ui().handleMutex);
      for (auto& [h, w] : ui().handles)
        if (!w->parent) tops.push_back(w->handle);
    }
    for (HWND h : tops) postInternal(h, msg, wParam, lParam);
    return TRUE;
  }
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return postInternal(hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  ensureUiThread();
  if (threadId != ui().uiThread) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return postInternal(nullptr, msg, wParam, lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Ui& u = ui();
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    for (Wnd* t : u.topLevels) tops.push_back(t->handle);
    for (HWND h : tops) SendMessageA(h, msg, wParam, lParam);
    return 0;
  }
  if (onUiThread()) {
    Wnd* w = W(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return sendTo(w, msg, wParam, lParam, kMsgSent);
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Shared: an early ReplyMessage lets the sender go while the owner still
  // handles the message.
  auto item = std::make_shared<SentItem>();
  item->hwnd = hwnd;
  item->msg = msg;
  item->wParam = wParam;
  item->lParam = lParam;
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    u.sent.push_back(item);
  }
  queueChanged();
  wakeUi();
  std::unique_lock<std::mutex> lock(u.queueMutex);
  u.sentCv.wait(lock, [&] { return item->done || item->replied; });
  return item->result;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (onUiThread()) {
    SendMessageA(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  return PostMessageA(hwnd, msg, wParam, lParam);
}

BOOL InSendMessage() { return ui().currentSent != nullptr; }

BOOL ReplyMessage(LRESULT result) {
  Ui& u = ui();
  SentItem* item = u.currentSent.get();
  if (!item || item->replied) return FALSE;
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    item->result = result;
    item->replied = true;
  }
  u.sentCv.notify_all();
  return TRUE;
}

// --- getting ---------------------------------------------------------------------------------------

// Whether a posted message the filter takes waits in the queue.
static bool postedWaiting(HWND hwnd, UINT lo, UINT hi) {
  Ui& u = ui();
  std::lock_guard<std::mutex> lock(u.queueMutex);
  for (const MSG& m : u.posted)
    if (matches(m, hwnd, lo, hi)) return true;
  return false;
}

// A look for some messages only (a window's, a range) serves no calls from
// outside: such a call comes as a message of its own, which that look
// leaves waiting.
static bool takesAny(HWND hwnd, UINT filterMin, UINT filterMax) {
  return (!hwnd || hwnd == reinterpret_cast<HWND>(intptr_t(-1))) && filterMin == 0 && filterMax == 0;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg || !onUiThread()) return FALSE;
  if (platformOnFiber()) {
    // A call's fiber serves no messages: a look at all of them gives the
    // thread back to its own loops for a round; a look for some only (a
    // session's end handing out its own posts) takes them.
    if (takesAny(hwnd, filterMin, filterMax)) {
      platformFiberSleep(0);
      return FALSE;
    }
    if (!peekInternal(msg, hwnd, filterMin, filterMax, removeFlags)) return FALSE;
    afterRetrieve(msg, removeFlags);
    return TRUE;
  }
  LoopScope loop;
  if (takesAny(hwnd, filterMin, filterMax)) resumeReadyFibers();
  // What a look at the descriptors brings (input, what watchers post) comes
  // after a posted message already waiting, so, as GetMessage does, the
  // look waits until none is: a run of posts costs no poll each.
  if (haveWatchers() && !postedWaiting(hwnd, filterMin, filterMax))
    pollSources(0, takesAny(hwnd, filterMin, filterMax));
  if (!peekInternal(msg, hwnd, filterMin, filterMax, removeFlags)) return FALSE;
  afterRetrieve(msg, removeFlags);
  return TRUE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  if (!onUiThread()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(intptr_t(-1)) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  LoopScope loop;
  const bool any = takesAny(hwnd, filterMin, filterMax);
  for (;;) {
    if (any) resumeReadyFibers();
    if (peekInternal(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
      afterRetrieve(msg, PM_REMOVE);
      return msg->message != WM_QUIT;
    }
    if (platformOnFiber())
      platformFiberSleep(INFINITE);
    else
      pollSources(-1, any);
  }
}

BOOL WaitMessage() {
  Ui& u = ui();
  if (!onUiThread()) return FALSE;
  if (platformOnFiber()) {
    platformFiberSleep(INFINITE);
    return TRUE;
  }
  LoopScope loop;
  for (;;) {
    serveSent();
    moveDueTimers();
    if (u.generation.load(std::memory_order_relaxed) != u.lastSeenGeneration || u.quitPending)
      return TRUE;
    pollSources(-1);
  }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD) {
  Ui& u = ui();
  if (!onUiThread()) return WAIT_FAILED;
  if (platformOnFiber()) {
    // The fiber sleeps instead, while the thread's own loops run.
    const uint64_t begun = nowMs();
    for (;;) {
      if (count > 0) {
        DWORD r = WaitForMultipleObjects(count, handles, waitAll, 0);
        if (r != WAIT_TIMEOUT) return r;
      }
      const uint64_t spent = nowMs() - begun;
      if (ms != INFINITE && spent >= ms) return WAIT_TIMEOUT;
      DWORD sleep = ms == INFINITE ? INFINITE : DWORD(ms - spent);
      if (count > 0 && sleep > 5) sleep = 5;
      platformFiberSleep(sleep);
      if (count == 0) return nowMs() - begun >= ms && ms != INFINITE ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }
  }
  LoopScope loop;
  uint64_t start = nowMs();
  const uint64_t runs = u.handlerRuns;
  for (;;) {
    if (count > 0) {
      DWORD r = WaitForMultipleObjects(count, handles, waitAll, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    serveSent();
    moveDueTimers();
    // A callback run while sleeping (another client's call, with nested
    // waits of its own) may have ended what the caller waits for: the caller
    // looks again, as it would after a message.
    if (u.handlerRuns != runs) return WAIT_OBJECT_0 + count;
    if (u.generation.load(std::memory_order_relaxed) != u.lastSeenGeneration) {
      u.lastSeenGeneration = u.generation.load(std::memory_order_relaxed);
      return WAIT_OBJECT_0 + count;
    }
    uint64_t now = nowMs();
    int64_t left = -1;
    if (ms != INFINITE) {
      if (now - start >= ms) return WAIT_TIMEOUT;
      left = int64_t(ms - (now - start));
    }
    // Kernel objects have no descriptor to poll; check them every few ms.
    if (count > 0 && (left < 0 || left > 5)) left = 5;
    pollSources(left);
  }
}

DWORD GetQueueStatus(UINT flags) {
  Ui& u = ui();
  DWORD bits = 0;
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    if (!u.posted.empty()) bits |= QS_POSTMESSAGE;
    if (!u.sent.empty()) bits |= QS_SENDMESSAGE;
  }
  for (auto& m : u.input)
    bits |= (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
                ? QS_KEY
                : (m.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON);
  if (u.paintPending) bits |= QS_PAINT;
  moveDueTimers();
  if (!readyList().empty()) bits |= QS_TIMER;
  bits &= flags;
  return (bits << 16) | bits;
}

BOOL TranslateMessage(const MSG* msg);  // input.cpp

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  noteHandlerRan();
  LoopScope loop;
  // A message works for no one: a wait it runs is not ended by the
  // leaving of a client whose call happens to be underneath.
  struct NoCaller {
    PlatformCaller* outer = platformSetCaller(nullptr);
    ~NoCaller() { platformSetCaller(outer); }
  } noCaller;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(++d) {}
    ~Depth() { --depth; }
  } inHandler(ui().handlerDepth);
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a timer procedure that was registered is called.
    auto& m = timerMap();
    auto it = m.find(TimerKey{msg->hwnd, msg->wParam});
    if (it == m.end() || reinterpret_cast<LPARAM>(it->second->proc) != msg->lParam) return 0;
    TIMERPROC proc = it->second->proc;
    HandlerCall call(msg->hwnd);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  Wnd* w = W(msg->hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return sendTo(w, msg->message, msg->wParam, msg->lParam, kMsgPosted);
}

void PostQuitMessage(int exitCode) {
  Ui& u = ui();
  u.quitPending = true;
  u.quitCode = exitCode;
  queueChanged();
}

DWORD GetMessagePos() { return DWORD(MAKELONG(ui().msgPos.x, ui().msgPos.y)); }
LONG GetMessageTime() { return LONG(ui().msgTime); }

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Ui& u = ui();
  std::string key(name);
  for (char& c : key) c = char(charUpper1252((unsigned char)c));
  std::lock_guard<std::mutex> lock(u.queueMutex);
  auto it = u.registered.find(key);
  if (it != u.registered.end()) return it->second;
  if (u.nextRegistered > 0xFFFF) return 0;
  UINT id = u.nextRegistered++;
  u.registered[key] = id;
  return id;
}

BOOL SetMessageQueue(int) { return TRUE; }

// --- hooks ---------------------------------------------------------------------------------------

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD) {
  ensureUiThread();
  if (!proc || (idHook != WH_MSGFILTER && idHook != WH_GETMESSAGE && idHook != WH_CBT)) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  Ui& u = ui();
  auto h = std::make_unique<Hook>();
  h->kind = idHook;
  h->proc = proc;
  HHOOK handle = reinterpret_cast<HHOOK>(h.get());
  u.hooks.insert(u.hooks.begin(), std::move(h));  // the newest runs first
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  for (auto& h : ui().hooks)
    if (reinterpret_cast<HHOOK>(h.get()) == hook && !h->dead) {
      h->dead = true;
      pruneHooks();
      return TRUE;
    }
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}

HHOOK SetWindowsHookA(int idHook, HOOKPROC proc) {
  return SetWindowsHookExA(idHook, proc, nullptr, GetCurrentThreadId());
}

BOOL UnhookWindowsHook(int idHook, HOOKPROC proc) {
  for (auto& h : ui().hooks)
    if (h->kind == idHook && h->proc == proc && !h->dead)
      return UnhookWindowsHookEx(reinterpret_cast<HHOOK>(h.get()));
  return FALSE;
}

// Within a hook the next one after the hook being called runs, whatever
// handle is passed: old-style hooks pass a null one, and a procedure
// installed twice (a dialog made while another is being made) may pass the
// handle of the other installation, which would otherwise run it again.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  Ui& u = ui();
  if (u.hookDepth && u.runningHook < u.hooks.size())
    return callFrom(u.runningHook + 1, u.hooks[u.runningHook]->kind, code, wParam, lParam, nullptr);
  for (size_t i = 0; i < u.hooks.size(); ++i)
    if (reinterpret_cast<HHOOK>(u.hooks[i].get()) == hook)
      return callFrom(i + 1, u.hooks[i]->kind, code, wParam, lParam, nullptr);
  return 0;
}

BOOL CallMsgFilterA(LPMSG msg, int code) {
  if (!msg || !hasHook(WH_MSGFILTER)) return FALSE;
  return callHooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg), nullptr) != 0;
}

// --- timers --------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  Ui& u = ui();
  if (!onUiThread()) return 0;
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
  if (elapse > USER_TIMER_MAXIMUM) elapse = USER_TIMER_MAXIMUM;
  auto& m = timerMap();
  if (!hwnd) {
    // A thread timer keeps its id only when it names an existing one.
    if (!id || m.find(TimerKey{nullptr, id}) == m.end()) {
      do {
        id = u.nextThreadTimerId++;
        if (u.nextThreadTimerId > 0x7FFF0000) u.nextThreadTimerId = 0x7000;
      } while (m.find(TimerKey{nullptr, id}) != m.end());
    }
  }
  auto& slot = m[TimerKey{hwnd, id}];
  if (!slot) slot = std::make_unique<Timer>();
  Timer* t = slot.get();
  unschedule(t);
  t->hwnd = hwnd;
  t->id = id;
  t->elapse = elapse;
  t->proc = proc;
  schedule(t, nowMs() + elapse);
  if (!onUiThread()) wakeUi();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& m = timerMap();
  auto it = m.find(TimerKey{hwnd, id});
  if (it == m.end()) return FALSE;
  unschedule(it->second.get());
  m.erase(it);
  return TRUE;
}

// --- descriptors, clock, spy, reset ----------------------------------------------------------------

int platformWatchFd(int fd, short events, PlatformFdCallback callback, void* context) {
  ensureUiThread();
  if (fd < 0 || !callback) return 0;
  Ui& u = ui();
  int id = u.nextFdId++;
  u.fdWatches.push_back(FdWatch{id, fd, events, callback, context});
  return id;
}

int platformWatchFdForCalls(int fd, short events, PlatformFdCallback callback, void* context) {
  const int id = platformWatchFd(fd, events, callback, context);
  if (id) ui().fdWatches.back().calls = true;
  return id;
}

BOOL platformSetFdEvents(int id, short events) {
  for (auto& fw : ui().fdWatches)
    if (fw.id == id) {
      fw.events = events;
      return TRUE;
    }
  return FALSE;
}

BOOL platformUnwatchFd(int id) {
  auto& v = ui().fdWatches;
  auto it = std::find_if(v.begin(), v.end(), [id](const FdWatch& f) { return f.id == id; });
  if (it == v.end()) return FALSE;
  v.erase(it);
  return TRUE;
}

uint64_t platformHandlerRuns() { return ui().handlerRuns; }

PlatformCaller* platformSetCaller(PlatformCaller* caller) {
  PlatformCaller* before = ui().caller;
  ui().caller = caller;
  return before;
}

BOOL platformCallerGone() { return ui().caller && ui().caller->gone; }

BOOL platformQuitPending() { return ui().quitPending; }

void platformEnterInputLoop(BOOL ownsInput) { ui().inputLoops.push_back(InputLoop{ui().handlerDepth, ownsInput != FALSE}); }

void platformLeaveInputLoop() {
  Ui& u = ui();
  if (!u.inputLoops.empty()) u.inputLoops.pop_back();
  // What waited for the loop that ended is looked at again.
  queueChanged();
}

void platformAdvanceClock(DWORD ms) {
  gClockOffset.fetch_add(ms);
  wakeUi();
}

void platformSetPostLimit(size_t limit) {
  std::lock_guard<std::mutex> lock(ui().queueMutex);
  ui().postLimit = limit ? limit : 1;
}

void platformSetMessageSpy(PlatformMessageSpy spy, void* context) {
  ui().spy = spy;
  ui().spyContext = context;
}

DWORD platformUiThreadId() {
  ensureUiThread();
  return ui().uiThread;
}

void platformResetUi() {
  Ui& u = ui();
  if (u.uiThread == 0) u.uiThread = GetCurrentThreadId();
  // No stack is dropped while it sleeps: each fiber ends its waits first.
  platformWindUpFibers();
  if (u.uiThread == GetCurrentThreadId()) {
    PlatformMessageSpy spy = u.spy;
    u.spy = nullptr;
    destroyAllWindows();
    u.spy = spy;
  }
  u.uiThread = GetCurrentThreadId();
  releaseAllSenders();
  {
    std::lock_guard<std::mutex> lock(u.queueMutex);
    u.posted.clear();
    u.postLimit = 10000;
  }
  u.input.clear();
  u.keyTexts.clear();
  u.quitPending = false;
  u.quitCode = 0;
  clearTimers();
  u.hooks.clear();
  u.hookDepth = 0;
  u.fdWatches.clear();
  u.caller = nullptr;
  u.handlerDepth = 0;
  u.inputLoops.clear();
  u.focus = u.active = u.capture = nullptr;
  memset(u.keyState, 0, sizeof u.keyState);
  memset(u.asyncKeyState, 0, sizeof u.asyncKeyState);
  u.cursorPos = POINT{0, 0};
  u.msgTime = 0;
  u.msgPos = POINT{0, 0};
  u.spy = nullptr;
  u.spyContext = nullptr;
  u.currentSent.reset();
  u.inSendDepth = 0;
  // Nothing runs any more that could give back what waited for it.
  u.afterHandlers.clear();
  u.paintPending = 0;
  u.classes.erase(std::remove_if(u.classes.begin(), u.classes.end(),
                                 [](const std::unique_ptr<WndClass>& c) { return !c->system; }),
                  u.classes.end());
  u.lastSeenGeneration = u.generation.load();
}
