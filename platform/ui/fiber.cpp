// Work on a stack of its own: an automation call runs on a fiber of the UI
// thread. Its waits give the thread back to the loop that runs on the
// thread's own stack, which resumes the fiber from its looks at the queue
// once something ran there or the fiber's sleep ran out. So no call waits
// under another, under a person's box or dialog, or under a menu.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <boost/context/detail/fcontext.hpp>
#include <vector>

#include "platform/ui/hooks.h"
#include "platform/ui/ui_impl.h"

#if defined(__SANITIZE_ADDRESS__)
#define TM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TM_FIBER_ASAN 1
#endif
#endif
#ifdef TM_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace bc = boost::context::detail;

namespace tmui {
namespace {

// Room enough for a call's deepest path under the sanitizers; only the
// pages touched are ever backed.
constexpr size_t kStackSize = 8u << 20;

struct Fiber {
  void (*fn)(void*) = nullptr;
  void* context = nullptr;
  PlatformCaller* caller = nullptr;
  char* mapping = nullptr;
  size_t mapped = 0;
  bc::fcontext_t where = nullptr;  // where it goes on when resumed
  bool finished = false;
  bool running = false;
  // What it sleeps for: any handler run after seen, or the deadline.
  uint64_t seen = 0;
  uint64_t deadline = 0;
  // The stack-shaped state of the UI thread that is the fiber's own: its
  // window procedures, its input loops and its depths, taken off while the
  // thread's own stack runs.
  std::vector<Ui::Call> calls;  // depths counted from where it was entered
  // Deletions waiting for its own handlers, by index among its calls.
  std::vector<Ui::AfterHandlers> afterHandlers;
  std::vector<InputLoop> inputLoops;
  int loopDepth = 0;
  int handlerDepth = 0;
  void* fakeStack = nullptr;
};

std::vector<Fiber*> fibers;
Fiber* current = nullptr;
bc::fcontext_t mainWhere = nullptr;
// Handlers run on the thread's own stack: what a sleeping fiber waits for.
uint64_t activity = 0;
// Every fiber's wait is over: the program ends or its fibers are wound up.
bool windingUp = false;
#ifdef TM_FIBER_ASAN
const void* mainBottom = nullptr;
size_t mainSize = 0;
#endif

// The state the thread's own stack had when a fiber was entered.
struct Outer {
  size_t calls;
  size_t inputLoops;
  int loopDepth;
  int handlerDepth;
  PlatformCaller* caller;
};

void enterState(Fiber* f, Outer* o) {
  Ui& u = ui();
  *o = Outer{u.calls.size(), u.inputLoops.size(), u.loopDepth, u.handlerDepth, u.caller};
  for (Ui::Call c : f->calls) u.calls.push_back(Ui::Call{c.hwnd, c.depth + o->loopDepth, c.waits});
  for (Ui::AfterHandlers a : f->afterHandlers) {
    a.index += o->calls;
    u.afterHandlers.push_back(a);
  }
  u.inputLoops.insert(u.inputLoops.end(), f->inputLoops.begin(), f->inputLoops.end());
  f->calls.clear();
  f->afterHandlers.clear();
  f->inputLoops.clear();
  u.loopDepth += f->loopDepth;
  u.handlerDepth += f->handlerDepth;
  u.caller = f->caller;
}

void leaveState(Fiber* f, const Outer& o) {
  Ui& u = ui();
  if (u.calls.size() > o.calls) {
    for (size_t i = o.calls; i < u.calls.size(); ++i)
      f->calls.push_back(Ui::Call{u.calls[i].hwnd, u.calls[i].depth - o.loopDepth, u.calls[i].waits});
    u.calls.resize(o.calls);
  }
  // What waits for the fiber's own handlers waits while it sleeps.
  auto mine = std::stable_partition(u.afterHandlers.begin(), u.afterHandlers.end(),
                                    [&](const Ui::AfterHandlers& a) { return a.index < o.calls; });
  for (auto it = mine; it != u.afterHandlers.end(); ++it)
    f->afterHandlers.push_back(Ui::AfterHandlers{it->index - o.calls, it->fn, it->context});
  u.afterHandlers.erase(mine, u.afterHandlers.end());
  if (u.inputLoops.size() > o.inputLoops) {
    f->inputLoops.assign(u.inputLoops.begin() + long(o.inputLoops), u.inputLoops.end());
    u.inputLoops.resize(o.inputLoops);
  }
  f->loopDepth = u.loopDepth - o.loopDepth;
  f->handlerDepth = u.handlerDepth - o.handlerDepth;
  u.loopDepth = o.loopDepth;
  u.handlerDepth = o.handlerDepth;
  f->caller = u.caller;
  u.caller = o.caller;
}

// From the fiber back to the thread's own stack.
void toMain(Fiber* f) {
#ifdef TM_FIBER_ASAN
  __sanitizer_start_switch_fiber(f->finished ? nullptr : &f->fakeStack, mainBottom, mainSize);
#endif
  bc::transfer_t t = bc::jump_fcontext(mainWhere, f);
  // Resumed: t.fctx is where the thread's own stack goes on later.
  mainWhere = t.fctx;
#ifdef TM_FIBER_ASAN
  __sanitizer_finish_switch_fiber(f->fakeStack, &mainBottom, &mainSize);
#endif
}

void entry(bc::transfer_t t) {
  mainWhere = t.fctx;
  auto* f = static_cast<Fiber*>(t.data);
#ifdef TM_FIBER_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &mainBottom, &mainSize);
#endif
  {
    // Its work is a handler of its own: its waits and what they hold are
    // its own, and what they put off runs once its work is done.
    HandlerCall work(nullptr);
    f->fn(f->context);
  }
  f->finished = true;
  toMain(f);
  // A finished fiber is never resumed.
  abort();
}

void freeFiber(Fiber* f) {
#ifdef TM_FIBER_ASAN
  // The frames a finished stack never returned from leave their marks;
  // the next mapping at this place must not inherit them.
  __asan_unpoison_memory_region(f->mapping + (f->mapped - kStackSize), kStackSize);
#endif
  munmap(f->mapping, f->mapped);
  delete f;
}

// From the thread's own stack into the fiber, until it sleeps or returns.
void resume(Fiber* f) {
  Outer outer;
  enterState(f, &outer);
  Fiber* before = current;
  current = f;
  f->running = true;
#ifdef TM_FIBER_ASAN
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, f->mapping, f->mapped);
#endif
  bc::transfer_t t = bc::jump_fcontext(f->where, f);
#ifdef TM_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  f->where = t.fctx;
  f->running = false;
  current = before;
  leaveState(f, outer);
  if (f->finished) {
    fibers.erase(std::find(fibers.begin(), fibers.end(), f));
    freeFiber(f);
  }
}

bool ready(const Fiber* f) {
  return !f->running && (windingUp || f->seen != activity || (f->caller && f->caller->gone) ||
                         nowMs() >= f->deadline);
}

}  // namespace

// Work a fiber does counts too: it may end what another fiber waits for.
// A fiber that only looks at its condition and sleeps again runs no
// handler, so sleeping fibers do not wake each other in turn.
void noteHandlerRan() { ++activity; }

void resumeReadyFibers() {
  if (current || fibers.empty()) return;
  // One round: fibers that sleep again wait for the next look.
  std::vector<Fiber*> round;
  for (Fiber* f : fibers)
    if (ready(f)) round.push_back(f);
  for (Fiber* f : round)
    if (std::find(fibers.begin(), fibers.end(), f) != fibers.end() && ready(f)) resume(f);
}

int64_t msToNextFiber() {
  if (current) return -1;
  int64_t best = -1;
  const uint64_t now = nowMs();
  for (const Fiber* f : fibers) {
    if (f->running) continue;
    if (ready(f)) return 0;
    const int64_t left = int64_t(f->deadline - now);
    if (best < 0 || left < best) best = left;
  }
  return best;
}

}  // namespace tmui

using namespace tmui;

BOOL platformRunFiber(void (*fn)(void*), void* context, PlatformCaller* caller) {
  if (!fn || current) return FALSE;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* mapping = mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return FALSE;
  // A page at the bottom that faults instead of a stack running over.
  mprotect(mapping, page, PROT_NONE);
  auto* f = new Fiber;
  f->fn = fn;
  f->context = context;
  f->caller = caller;
  f->mapping = static_cast<char*>(mapping);
  f->mapped = kStackSize + page;
  f->where = bc::make_fcontext(f->mapping + f->mapped, kStackSize, entry);
  fibers.push_back(f);
  resume(f);
  return TRUE;
}

BOOL platformOnFiber() { return current != nullptr; }

namespace tmui {
void forgetFibersAfterHandlers(void* context) {
  for (Fiber* f : fibers)
    std::erase_if(f->afterHandlers, [&](const Ui::AfterHandlers& a) { return a.context == context; });
}
}  // namespace tmui

void platformFiberSleep(DWORD ms) {
  Fiber* f = current;
  if (!f || windingUp) return;
  f->seen = activity;
  f->deadline = nowMs() + (ms == INFINITE ? 0x7FFFFFFFu : ms);
  toMain(f);
}

void platformWindUpFibers() {
  if (current) return;
  windingUp = true;
  while (!fibers.empty()) resume(fibers.front());
  windingUp = false;
}

BOOL platformFibersWindingUp() { return windingUp; }
