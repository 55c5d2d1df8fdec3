// Event contexts: the serial stack's components talk only through numbered
// events, posted as WM_USER to the hidden window of the subscribing context,
// so every handler runs on the user-interface thread whichever thread raised
// the event. Tasks add a one-shot timer whose expiry arrives as event 100.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/mfc/wnd.h"
#include "platform/ui/postbacklog.h"

// The events of the serial stack. The parameter is pointer-sized; where it
// is an object the subscriber owns it, and an event that reaches nobody
// (no subscriber, a flushed queue, a disabled context) has it freed.
enum : WORD {
  kEvStatusText = 0,      // a heap text (new char[]), freed by the subscriber
  kEvTimer = 100,         // timer id
  kEvOpenCompleted = 1001,
  kEvCloseCompleted = 1002,
  kEvPacketSent = 2001,   // packet type
  kEvWriteFailed = 2002,  // result
  kEvReceiveFailed = 3010,
  kEvSenderFailed = 6002,
  kEvSenderKick = 6003,
  kEvMessagePacket = 7001,  // a CAsyncDataPacket, deleted by the subscriber
  kEvReceiverFailed = 7002,
  kEvLineConnected = 8001,
  kEvCallAccepted = 8002,
  kEvCallFailed = 8003,
  kEvPeerHungUp = 8004,
  kEvHangupCompleted = 8005,
  kEvTasksStarted = 8008,
  kEvStart = 9001,
};

// Frees the object an event carries, for events that carry one.
void freeEventParameter(WORD id, LPARAM parameter);

class CMutexObj {
 public:
  void enter() { m_.lock(); }
  void leave() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

class CLockHold {
 public:
  explicit CLockHold(CMutexObj& m) : m_(m) { m_.enter(); }
  ~CLockHold() { m_.leave(); }
  CLockHold(const CLockHold&) = delete;
  CLockHold& operator=(const CLockHold&) = delete;

 private:
  CMutexObj& m_;
};

class CCountingSemaphore {
 public:
  CCountingSemaphore(long initial, long maximum) : count_(initial), max_(maximum) {}
  // FALSE when the count is already at its maximum.
  BOOL release();
  // TRUE when acquired; ms = INFINITE waits without limit.
  BOOL wait(DWORD ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long count_, max_;
};

// The one lock of every published-event list, subscriber list and post.
CMutexObj& eventTableLock();

class CEventContext;

struct CSimpleEvent {
  enum Kind { kStanding = 0, kOneShot = 2 };
  WORD id;
  int kind;
  std::vector<CEventContext*> subscribers;
};

class CEventContext : public CWnd, public PostBacklog {
 public:
  explicit CEventContext(LPCSTR name);
  ~CEventContext() override;

  void setName(LPCSTR name);
  const char* name() const { return name_; }
  void publishEvent(WORD id, int kind);
  void subscribe(WORD id, CEventContext* subscriber);
  void unsubscribe(WORD id, CEventContext* subscriber);
  // Reaches one subscriber (round robin); with none the parameter is freed.
  void raiseEvent(WORD id, LPARAM parameter);
  // An event the full queue refuses waits and is posted, in order, once the
  // queue has room; FALSE only when the context has no window.
  BOOL postEvent(WORD id, LPARAM parameter);
  BOOL hasSubscribers(WORD id);
  void raiseStatusText(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));

  virtual void enableEvents() { enabled_ = 1; }
  virtual void disableEvents() { enabled_ = 0; }
  virtual void flushEvents();
  virtual void onEvent(WORD id, LPARAM parameter) {}
  // Called for a flushed or dropped event; its object is freed afterwards.
  virtual void onDiscardedEvent(WORD id, LPARAM parameter) {}
  // Handles at most one queued (or waiting) event; TRUE when there was one.
  BOOL pumpOneEvent();
  // Posts the events that wait for room, oldest first; false while the
  // queue still refuses.
  bool postWaiting() override;

  CMutexObj& contextLock() { return lock_; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void deliver(WORD id, LPARAM parameter);

  CMutexObj lock_;

 private:
  CSimpleEvent* findEvent(WORD id);
  // postWaiting under eventTableLock.
  BOOL postWaitingLocked();

  // Events the full queue refused, under eventTableLock.
  std::deque<std::pair<WORD, LPARAM>> waiting_;
  char name_[32] = {};
  std::vector<CSimpleEvent*> published_;
  std::vector<CSimpleEvent*> subscriptions_;
  int enabled_ = 1;
};

class CTask : public CEventContext {
 public:
  static constexpr UINT_PTR kTimerId = 1;
  explicit CTask(LPCSTR name);

  void flushEvents() override;
  virtual void reset() { state_ = 0; }
  WORD state() const { return state_; }
  void startTimer(UINT ms) { SetTimer(kTimerId, ms); }
  void stopTimer() { KillTimer(kTimerId); }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  WORD state_ = 0;
};
