/*
 * Carries a numbered event from whichever thread raises it to the window queue of one subscriber,
 * whose handler runs when that queue is read. raiseEvent picks the target and postEvent queues the
 * event; what the queue refuses waits in waiting_ and goes out ahead of newer events.
 * eventTableLock guards the event, subscriber and waiting lists, and must be recursive because
 * these methods call one another while holding it. Code that ends an event without handling it has
 * to free its parameter.
 */
#include "connect/serial/eventcontext.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "connect/asynctrace.h"
#include "connect/serial/asyncpacket.h"

// Ids other than these two carry plain values here and are left alone. A new event with a heap
// object needs its own line, with the delete that matches its new.
void freeEventParameter(WORD id, LPARAM parameter) {
  if (!parameter) return;
  if (id == kEvStatusText) delete[] reinterpret_cast<char*>(parameter);
  if (id == kEvMessagePacket) delete reinterpret_cast<CAsyncDataPacket*>(parameter);
}

BOOL CCountingSemaphore::release() {
  std::lock_guard<std::mutex> hold(m_);
  if (count_ >= max_) return FALSE;
  ++count_;
  cv_.notify_one();
  return TRUE;
}

// The predicate is tested under m_, so a release that came before the wait is not lost and a
// spurious wake-up goes back to sleep. A timeout leaves the count as it was.
BOOL CCountingSemaphore::wait(DWORD ms) {
  std::unique_lock<std::mutex> hold(m_);
  if (ms == INFINITE) {
    cv_.wait(hold, [&] { return count_ > 0; });
  } else if (!cv_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return count_ > 0; })) {
    return FALSE;
  }
  --count_;
  return TRUE;
}

CMutexObj& eventTableLock() {
  static CMutexObj* lock = new CMutexObj;  // outlives every context
  return *lock;
}

CEventContext::CEventContext(LPCSTR name) {
  // A failure is only traced: the context then lives on without a window, and postEvent frees
  // whatever is sent to it.
  if (!CreateEx(0, AfxRegisterWndClass(0), "KXNet_EventContext", 0, 0, 0, 0, 0, nullptr, nullptr))
    asyncTraceError("CEventContext CreateEx failed");
  setName(name);
  publishEvent(kEvStatusText, CSimpleEvent::kStanding);
}

CEventContext::~CEventContext() {
  leave();
  {
    CLockHold hold(eventTableLock());
    for (auto& [id, parameter] : waiting_) freeEventParameter(id, parameter);
    waiting_.clear();
    // The links run both ways, so both sides are cut under one lock: publishers forget this
    // subscriber, and subscribers forget the events deleted here. Leaving out either half would
    // leave a dangling pointer for a later raiseEvent or destructor.
    for (CSimpleEvent* e : subscriptions_) std::erase(e->subscribers, this);
    subscriptions_.clear();
    for (CSimpleEvent* e : published_) {
      for (CEventContext* s : e->subscribers) std::erase(s->subscriptions_, e);
      delete e;
    }
    published_.clear();
  }
  if (m_hWnd) {
    // No publisher lists this context by now, so raiseEvent cannot refill the queue while it is
    // emptied.
    CEventContext::flushEvents();
    DestroyWindow();
  }
}

void CEventContext::setName(LPCSTR name) {
  std::memset(name_, 0, sizeof name_);
  if (name) std::strncpy(name_, name, sizeof name_ - 1);
}

CSimpleEvent* CEventContext::findEvent(WORD id) {
  for (CSimpleEvent* e : published_)
    if (e->id == id) return e;
  return nullptr;
}

void CEventContext::publishEvent(WORD id, int kind) {
  CLockHold hold(eventTableLock());
  // An id published twice keeps the kind it got first.
  if (!findEvent(id)) published_.push_back(new CSimpleEvent{id, kind, {}});
}

void CEventContext::subscribe(WORD id, CEventContext* subscriber) {
  CLockHold hold(eventTableLock());
  CSimpleEvent* e = findEvent(id);
  // The event must have been published before: subscribing to an unknown id does nothing.
  if (!e || !subscriber) return;
  if (std::find(e->subscribers.begin(), e->subscribers.end(), subscriber) == e->subscribers.end())
    e->subscribers.push_back(subscriber);
  auto& subs = subscriber->subscriptions_;
  if (std::find(subs.begin(), subs.end(), e) == subs.end()) subs.push_back(e);
}

void CEventContext::unsubscribe(WORD id, CEventContext* subscriber) {
  CLockHold hold(eventTableLock());
  CSimpleEvent* e = findEvent(id);
  if (!e || !subscriber) return;
  std::erase(e->subscribers, subscriber);
  std::erase(subscriber->subscriptions_, e);
}

void CEventContext::raiseEvent(WORD id, LPARAM parameter) {
  CLockHold hold(eventTableLock());
  CSimpleEvent* e = findEvent(id);
  if (!e || e->subscribers.empty()) {
    freeEventParameter(id, parameter);
    return;
  }
  CEventContext* target = e->subscribers.front();
  // Moving the target to the back gives the turns: with A, B, C the first event goes to A and
  // leaves B, C, A, so the next goes to B.
  e->subscribers.erase(e->subscribers.begin());
  e->subscribers.push_back(target);
  target->postEvent(id, parameter);
  if (e->kind == CSimpleEvent::kOneShot) unsubscribe(id, target);
}

BOOL CEventContext::postEvent(WORD id, LPARAM parameter) {
  // The parameter is taken over in every case, also when FALSE is returned, so the caller must not
  // free it.
  CLockHold hold(eventTableLock());
  if (!m_hWnd || !::IsWindow(m_hWnd)) {
    freeEventParameter(id, parameter);
    return FALSE;
  }
  // The new event may be posted only once nothing older waits; otherwise it would overtake.
  if (postWaitingLocked() && PostMessage(WM_USER, id, parameter)) return TRUE;
  // Behind the ones already waiting, so that they keep their order.
  if (waiting_.empty()) asyncTraceError("Msg queue full for context '%s'", name_);
  waiting_.emplace_back(id, parameter);
  retryLater();
  return TRUE;
}

bool CEventContext::postWaiting() {
  CLockHold hold(eventTableLock());
  return postWaitingLocked();
}

BOOL CEventContext::postWaitingLocked() {
  while (!waiting_.empty()) {
    // Removed only after the post succeeds, so a refused event keeps its place at the front.
    if (!PostMessage(WM_USER, waiting_.front().first, waiting_.front().second)) return FALSE;
    waiting_.pop_front();
  }
  return TRUE;
}

BOOL CEventContext::hasSubscribers(WORD id) {
  CLockHold hold(eventTableLock());
  CSimpleEvent* e = findEvent(id);
  return e && !e->subscribers.empty();
}

void CEventContext::raiseStatusText(LPCSTR format, ...) {
  if (!hasSubscribers(kEvStatusText)) return;
  char* text = new char[256];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 255 characters and the terminator.
  std::vsnprintf(text, 256, format, args);
  va_end(args);
  raiseEvent(kEvStatusText, reinterpret_cast<LPARAM>(text));
}

void CEventContext::deliver(WORD id, LPARAM parameter) {
  if (enabled_) {
    onEvent(id, parameter);
  } else {
    // The hook runs before the parameter is freed, so it may still look at the object.
    onDiscardedEvent(id, parameter);
    freeEventParameter(id, parameter);
  }
}

LRESULT CEventContext::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) {
    deliver(WORD(wParam), lParam);
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CEventContext::flushEvents() {
  if (!m_hWnd) return;
  // Taken first, so that none of them is posted behind the flush.
  std::deque<std::pair<WORD, LPARAM>> waiting;
  {
    CLockHold hold(eventTableLock());
    waiting.swap(waiting_);
  }
  MSG m;
  while (PeekMessageA(&m, m_hWnd, WM_USER, WM_USER, PM_REMOVE)) {
    onDiscardedEvent(WORD(m.wParam), m.lParam);
    freeEventParameter(WORD(m.wParam), m.lParam);
  }
  // These were refused while others were already queued, so they are discarded after the queue's
  // own, oldest first.
  for (auto& [id, parameter] : waiting) {
    onDiscardedEvent(id, parameter);
    freeEventParameter(id, parameter);
  }
}

BOOL CEventContext::pumpOneEvent() {
  if (!m_hWnd) return FALSE;
  MSG m;
  std::pair<WORD, LPARAM> next;
  {
    // Under the lock the helper posts with: a waiting event cannot move
    // into the queue between the look there and the look here.
    CLockHold hold(eventTableLock());
    if (PeekMessageA(&m, m_hWnd, WM_USER, WM_USER, PM_REMOVE)) {
      next = {WORD(m.wParam), m.lParam};
    } else {
      // None queued: the oldest that waits for room is next.
      if (waiting_.empty()) return FALSE;
      next = waiting_.front();
      waiting_.pop_front();
    }
  }
  // Handled after the lock is released, so that a slow handler does not hold up other threads
  // raising events.
  deliver(next.first, next.second);
  return TRUE;
}

CTask::CTask(LPCSTR name) : CEventContext(name) { publishEvent(kEvTimer, CSimpleEvent::kStanding); }

LRESULT CTask::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    // Window timers repeat until killed; killing it here makes the timer one-shot. The expiry goes
    // straight to this task's deliver, without a subscriber.
    KillTimer(wParam);
    deliver(kEvTimer, LPARAM(wParam));
    return 0;
  }
  return CEventContext::WindowProc(msg, wParam, lParam);
}

void CTask::flushEvents() {
  CEventContext::flushEvents();
  if (!m_hWnd) return;
  MSG m;
  while (PeekMessageA(&m, m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) onDiscardedEvent(kEvTimer, LPARAM(m.wParam));
}
