// Messages the full posted-message queue refused must not be lost: an
// unheard "data ready" leaves a socket unread for good, an unheard hang-up
// leaves a session waiting on a dead line. A sender keeps what was refused,
// in order, in a backlog of its own, and one helper thread shared by every
// backlog posts it once the queue has room.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/ui/winuser.h"

class PostBacklog {
 public:
  PostBacklog();
  PostBacklog(const PostBacklog&) = delete;
  PostBacklog& operator=(const PostBacklog&) = delete;

  // Posts what waits, oldest first; false while the queue still refuses.
  // The helper calls it on its own thread.
  virtual bool postWaiting() = 0;

 protected:
  ~PostBacklog();
  // The helper calls postWaiting until it returns true. Safe under any lock.
  void retryLater();
  // Called by the derived class's destructor, before its members go and
  // not under the lock its postWaiting takes: once it returns the helper
  // no longer calls this backlog.
  void leave();

 private:
  friend struct PostBacklogHelper;
  std::atomic<bool> wanted_{false};
  bool member_ = false;
};

// A backlog of plain messages: each is posted at once while none waits,
// else kept behind those that do. Each carries a key its sender may drop
// the waiting ones by (a socket closed, a session ended).
class MessageBacklog final : public PostBacklog {
 public:
  ~MessageBacklog() { leave(); }
  void post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t key);
  void drop(uint64_t key);
  bool postWaiting() override;

 private:
  struct Item {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    uint64_t key;
  };
  // False while the queue refuses; a window gone takes nothing more.
  static bool postOne(const Item& n);
  std::mutex mu_;
  std::deque<Item> waiting_;
};

