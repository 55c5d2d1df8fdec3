// The item pool under a stream of items: 100 000 postings (1000 threads of
// 99 replies) walked in outline order through the session's 256000-byte
// budget. Reports the peak bytes the pool kept and the cost of one purge.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "items/outlinesource.h"
#include "items/replyitem.h"

namespace {

constexpr int kBudget = 256000;
constexpr DWORD kThreads = 1000;
constexpr DWORD kReplies = 99;

// Ids: thread t is 1 + t * 100, its replies follow it.
class StreamSource : public COutlineSource {
 public:
  int peak = 0;
  explicit StreamSource(int budget) : COutlineSource(budget, 0) {}

  CItem* make(DWORD id, bool subject) {
    CReplyItem* item = subject ? new CSubjectItem : new CReplyItem;
    item->setId(id);
    item->text = "A reply of an ordinary length, one line of text.";
    return item;
  }
  CItem* loadChildren(CItem* node) override {
    track();
    if (!node) return make(1, true);
    DWORD id = node->getId();
    if ((id - 1) % 100 == 0) return make(id + 1, false);  // a thread's first reply
    return nullptr;
  }
  CItem* loadSiblings(CItem* node) override {
    track();
    DWORD id = node->getId();
    DWORD thread = (id - 1) / 100;
    if ((id - 1) % 100 == 0) return thread + 1 < kThreads ? make(id + 100, true) : nullptr;
    return (id - 1) % 100 < kReplies ? make(id + 1, false) : nullptr;
  }
  void track() { peak = std::max(peak, pool_->usedBytes()); }

  // Walks every thread and its replies; returns the rows seen.
  long walk() {
    long rows = 0;
    CItemRef thread;
    getFirstChild(thread, nullptr);
    while (!thread.isNull()) {
      ++rows;
      CItemRef reply;
      getFirstChild(reply, thread.get());
      while (!reply.isNull()) {
        ++rows;
        CItemRef next;
        getNextSibling(next, reply.get());
        reply = next;
      }
      CItemRef next;
      getNextSibling(next, thread.get());
      thread = next;
    }
    track();
    return rows;
  }
};

void BM_PoolStream(benchmark::State& state) {
  long rows = 0;
  int peak = 0;
  for (auto _ : state) {
    StreamSource src(kBudget);
    rows = src.walk();
    peak = src.peak;
  }
  state.counters["rows"] = double(rows);
  state.counters["peak_bytes"] = double(peak);
  state.counters["budget"] = kBudget;
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PoolStream)->Unit(benchmark::kMillisecond);

// One purge of a full pool: finished threads are eaten from their ends down
// to the low-water mark.
void BM_PoolPurge(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* pool = new CItemPool(kBudget);
    CItem* prev = nullptr;
    DWORD id = 1;
    // Threads of ten replies, the last reply of each ending its chain.
    while (pool->usedBytes() <= kBudget) {
      auto* subject = new CSubjectItem;
      subject->setId(id++);
      if (prev) {
        prev->setNextSibling(subject);
        subject->setPrevSibling(prev);
      }
      pool->add(subject);
      CItem* last = subject;
      for (int r = 0; r < 10; ++r) {
        auto* reply = new CReplyItem;
        reply->setId(id++);
        reply->setParent(subject);
        if (last == subject)
          subject->setFirstChild(reply);
        else {
          last->setNextSibling(reply);
          reply->setPrevSibling(last);
        }
        pool->add(reply);
        last = reply;
      }
      prev = subject;
    }
    int before = pool->usedBytes();
    state.ResumeTiming();
    pool->purge();
    state.PauseTiming();
    state.counters["bytes_before"] = before;
    state.counters["bytes_after"] = pool->usedBytes();
    delete pool;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PoolPurge)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
