#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "connect/serial/eventcontext.h"
#include "platform/ui/hooks.h"
#include "tests/connect/serial/serialfixture.h"

namespace {

class CRecorder : public CTask {
 public:
  explicit CRecorder(LPCSTR name = "recorder") : CTask(name) {}
  void onEvent(WORD id, LPARAM p) override {
    got.emplace_back(id, p);
    freeEventParameter(id, p);
  }
  void onDiscardedEvent(WORD id, LPARAM p) override { discarded.emplace_back(id, p); }
  std::vector<std::pair<WORD, LPARAM>> got, discarded;
};

class CSource : public CEventContext {
 public:
  CSource() : CEventContext("source") {
    publishEvent(500, CSimpleEvent::kStanding);
    publishEvent(501, CSimpleEvent::kOneShot);
    publishEvent(kEvMessagePacket, CSimpleEvent::kStanding);
  }
};

TEST(EventContext, DeliveryRules) {
  CSource source;
  CRecorder a("a"), b("b");
  // Nobody subscribed: nothing arrives and the carried objects are freed
  // (the sanitizer's leak check catches a lost one).
  source.raiseEvent(500, 1);
  source.raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(new CAsyncDataPacket));
  source.raiseStatusText("no one listens %d", 1);
  // Round robin between two subscribers; one-shot reaches one raise only.
  source.subscribe(500, &a);
  source.subscribe(500, &a);  // once only
  source.subscribe(500, &b);
  source.subscribe(501, &a);
  for (LPARAM i = 1; i <= 4; ++i) source.raiseEvent(500, i);
  source.raiseEvent(501, 7);
  source.raiseEvent(501, 8);
  pumpFor(50);
  EXPECT_EQ(a.got, (std::vector<std::pair<WORD, LPARAM>>{{500, 1}, {500, 3}, {501, 7}}));
  EXPECT_EQ(b.got, (std::vector<std::pair<WORD, LPARAM>>{{500, 2}, {500, 4}}));
  EXPECT_FALSE(source.hasSubscribers(501));
}

TEST(EventContext, DeletedSubscriberIsForgotten) {
  CSource source;
  auto* gone = new CRecorder("gone");
  source.subscribe(500, gone);
  delete gone;
  EXPECT_FALSE(source.hasSubscribers(500));
  source.raiseEvent(500, 1);
  pumpFor(20);
  // And a source deleted before its subscriber leaves it nothing dangling.
  CRecorder r;
  {
    CSource shortLived;
    shortLived.subscribe(500, &r);
  }
  pumpFor(20);
  EXPECT_TRUE(r.got.empty());
}

TEST(EventContext, DisabledAndFlushedEventsFreeTheirObjects) {
  CSource source;
  CRecorder r;
  source.subscribe(kEvMessagePacket, &r);
  r.disableEvents();
  source.raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(new CAsyncDataPacket));
  pumpFor(30);
  EXPECT_TRUE(r.got.empty());
  ASSERT_EQ(r.discarded.size(), 1u);
  r.enableEvents();
  source.raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(new CAsyncDataPacket));
  r.flushEvents();
  EXPECT_EQ(r.discarded.size(), 2u);
  pumpFor(30);
  EXPECT_TRUE(r.got.empty());
}

TEST(EventContext, TaskTimerFiresOnceAndFlushes) {
  CRecorder r;
  r.startTimer(10);
  EXPECT_TRUE(pumpUntil([&] { return !r.got.empty(); }, 2000));
  pumpFor(60);
  EXPECT_EQ(r.got, (std::vector<std::pair<WORD, LPARAM>>{{kEvTimer, 1}}));

  r.startTimer(1);
  Sleep(20);
  r.flushEvents();
  EXPECT_EQ(r.discarded, (std::vector<std::pair<WORD, LPARAM>>{{kEvTimer, 1}}));
}

TEST(EventContext, PumpOneEventTakesOnlyThatContext) {
  CSource source;
  CRecorder a("a"), b("b");
  source.subscribe(500, &a);
  source.raiseEvent(500, 1);
  source.raiseEvent(500, 2);
  EXPECT_FALSE(b.pumpOneEvent());
  EXPECT_TRUE(a.pumpOneEvent());
  EXPECT_EQ(a.got.size(), 1u);
  EXPECT_TRUE(a.pumpOneEvent());
  EXPECT_FALSE(a.pumpOneEvent());
}

// A full queue makes events wait instead of losing them: a packet's event
// lost would keep the receiver waiting for good, a line failure lost would
// leave the session looking alive.
TEST(EventContext, EventsTheFullQueueRefusesWaitAndArriveOnceInOrder) {
  struct LimitGuard {
    ~LimitGuard() { platformSetPostLimit(10000); }
  } restore;
  CSource source;
  CRecorder r;
  source.subscribe(500, &r);
  pumpFor(20);  // the queue is empty
  platformSetPostLimit(2);
  for (LPARAM i = 1; i <= 5; ++i) source.raiseEvent(500, i);
  platformSetPostLimit(10000);
  ASSERT_TRUE(pumpUntil([&] { return r.got.size() == 5; }, 2000));
  pumpFor(40);
  EXPECT_EQ(r.got, (std::vector<std::pair<WORD, LPARAM>>{{500, 1}, {500, 2}, {500, 3}, {500, 4}, {500, 5}}));

  // The one that waits is also the next one pumpOneEvent takes; flushing or
  // deleting the context frees the objects of those that still wait.
  r.got.clear();
  source.subscribe(kEvMessagePacket, &r);
  platformSetPostLimit(1);
  source.raiseEvent(500, 6);
  source.raiseEvent(500, 7);
  source.raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(new CAsyncDataPacket));
  EXPECT_TRUE(r.pumpOneEvent());
  EXPECT_TRUE(r.pumpOneEvent());
  EXPECT_EQ(r.got, (std::vector<std::pair<WORD, LPARAM>>{{500, 6}, {500, 7}}));
  r.flushEvents();
  ASSERT_EQ(r.discarded.size(), 1u);
  EXPECT_EQ(r.discarded[0].first, kEvMessagePacket);
  auto* gone = new CRecorder("gone");
  source.subscribe(kEvMessagePacket, gone);
  source.unsubscribe(kEvMessagePacket, &r);
  source.raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(new CAsyncDataPacket));
  source.raiseEvent(kEvMessagePacket, reinterpret_cast<LPARAM>(new CAsyncDataPacket));
  delete gone;  // the sanitizer's leak check sees a packet it did not free
  platformSetPostLimit(10000);
  pumpFor(40);
  EXPECT_EQ(r.got.size(), 2u);
}

}  // namespace
