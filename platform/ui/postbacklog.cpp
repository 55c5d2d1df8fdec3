#include "platform/ui/postbacklog.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/kernel.h"

struct PostBacklogHelper {
  // Held while the helper calls a backlog, so that one leaving waits.
  std::mutex mu;
  std::vector<PostBacklog*> members;
  std::atomic<unsigned> asked{0};  // bumped by every retryLater
  std::atomic<bool> running{false};

  void run() {
    platformSetThreadName("post-backlog");
    for (;;) {
      unsigned seen = asked.load();
      bool refused = false;
      {
        std::lock_guard<std::mutex> lock(mu);
        for (PostBacklog* b : members)
          if (b->wanted_.exchange(false) && !b->postWaiting()) {
            b->wanted_ = true;
            refused = true;
          }
      }
      // Nothing says when the user-interface thread takes a message: look
      // again soon. Otherwise sleep until a backlog asks.
      if (refused)
        Sleep(10);
      else
        asked.wait(seen);
    }
  }
};

namespace {

// Never destroyed: the helper waits on it until the process ends.
PostBacklogHelper& helper() {
  static auto* h = new PostBacklogHelper;
  return *h;
}

}  // namespace

PostBacklog::PostBacklog() {
  PostBacklogHelper& h = helper();
  std::lock_guard<std::mutex> lock(h.mu);
  h.members.push_back(this);
  member_ = true;
}

PostBacklog::~PostBacklog() { leave(); }

void PostBacklog::leave() {
  if (!member_) return;
  PostBacklogHelper& h = helper();
  std::lock_guard<std::mutex> lock(h.mu);
  std::erase(h.members, this);
  member_ = false;
}

void PostBacklog::retryLater() {
  PostBacklogHelper& h = helper();
  wanted_ = true;
  h.asked.fetch_add(1);
  h.asked.notify_one();
  if (h.running.exchange(true)) return;
  try {
    std::thread([&h] { h.run(); }).detach();
  } catch (const std::system_error&) {
    // The next backlog that asks tries again.
    h.running = false;
  }
}

void MessageBacklog::post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t key) {
  Item n{hwnd, msg, wParam, lParam, key};
  std::lock_guard<std::mutex> lock(mu_);
  if (waiting_.empty() && postOne(n)) return;
  waiting_.push_back(n);
  retryLater();
}

void MessageBacklog::drop(uint64_t key) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(waiting_, [&](const Item& n) { return n.key == key; });
}

bool MessageBacklog::postWaiting() {
  std::lock_guard<std::mutex> lock(mu_);
  while (!waiting_.empty()) {
    if (!postOne(waiting_.front())) return false;
    waiting_.pop_front();
  }
  return true;
}

bool MessageBacklog::postOne(const Item& n) {
  return PostMessageA(n.hwnd, n.msg, n.wParam, n.lParam) || !IsWindow(n.hwnd);
}
