/*
 * Checks which trace calls reach an application's sink and in what form. RecordingApp replaces the
 * sink with one that stores each formatted text, and can open the level and category filters that
 * otherwise stay at 0. Status texts take a separate way, through a hook function, and the
 * protocol's traces pass through the application object that exists at that moment.
 */
#include "shell/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocol/trace.h"

namespace {

struct Seen {
  int kind;
  UINT level;
  UINT category;
  std::string text;
};

// Records what reaches the sink, with filters a test can open.
class RecordingApp : public CTraceApp {
 public:
  void open(BYTE level, BYTE mask) {
    levelFilter_ = level;
    maskFilter_ = mask;
  }
  // The text is formatted at once, since the argument list is valid only during the call.
  void traceSink(LPCSTR format, va_list args, int kind, UINT level, UINT category, CObject*) override {
    char text[kTraceBufferSize];
    formatTrace(text, format, args);
    seen.push_back({kind, level, category, text});
  }
  std::vector<Seen> seen;
};

// The hook is a plain function with no context, so the texts go to a global that the test clears
// first.
std::vector<std::string> statusTexts;
void recordStatus(LPCSTR text) { statusTexts.push_back(text); }

TEST(TraceApp, FiltersStayClosedSoConditionalTraceNeverReachesTheSink) {
  RecordingApp app;
  EXPECT_EQ(app.levelFilter(), 0);
  EXPECT_EQ(app.maskFilter(), 0);
  // With both filters 0, no level or category bit can match, not even 0xFF.
  for (UINT level : {1u, 2u, 4u, 0xFFu})
    for (UINT category : {2u, 4u, 16u, 128u}) app.traceIf(level, category, "x %d", 1);
  app.traceIfFor(4, 2, nullptr, "y");
  EXPECT_TRUE(app.seen.empty());
}

TEST(TraceApp, LevelAndCategoryBitsMustBothMeetTheirOwnFilter) {
  RecordingApp app;
  app.open(4, 2);
  app.traceIf(4, 2, "pass %s", "a");
  app.traceIf(2, 2, "wrong level");
  app.traceIf(4, 4, "wrong category");
  // Only the low byte counts: 0x104 becomes 4 and 0x102 becomes 2, so both match. In the next call
  // 0x100 becomes 0 and matches nothing.
  app.traceIf(0x104, 0x102, "high bits cut: pass");
  app.traceIf(0x100, 2, "only high bits: no");
  ASSERT_EQ(app.seen.size(), 2u);
  EXPECT_EQ(app.seen[0].text, "pass a");
  EXPECT_EQ(app.seen[0].kind, CTraceApp::kTraceFiltered);
  EXPECT_EQ(app.seen[0].level, 4u);
  EXPECT_EQ(app.seen[0].category, 2u);
  EXPECT_EQ(app.seen[1].text, "high bits cut: pass");
}

TEST(TraceApp, UnconditionalKindsAndAMissingString) {
  RecordingApp app;
  app.trace("n=%d", 7);
  // No string has this id, so the sink gets a text naming the id instead.
  app.traceMsgId(64999, 1);
  app.traceKind2("status %s", "up");
  ASSERT_EQ(app.seen.size(), 3u);
  EXPECT_EQ(app.seen[0].kind, CTraceApp::kTraceAlways);
  EXPECT_EQ(app.seen[0].text, "n=7");
  EXPECT_EQ(app.seen[1].kind, CTraceApp::kTraceAlways);
  EXPECT_EQ(app.seen[1].text, "Load string failed for msgID 64999");
  EXPECT_EQ(app.seen[2].kind, CTraceApp::kTraceStatus);
}

TEST(TraceApp, LongTextsAreCutToTheBuffer) {
  RecordingApp app;
  std::string longText(5000, 'q');
  app.trace("%s-end", longText.c_str());
  ASSERT_EQ(app.seen.size(), 1u);
  // One byte is kept for the terminating zero, and "-end" is lost with the rest of the 5000
  // letters.
  EXPECT_EQ(app.seen[0].text, std::string(CTraceApp::kTraceBufferSize - 1, 'q'));

  // The base sink formats into its own buffer too: it must not overrun.
  CTraceApp base;
  base.trace("%s%s", longText.c_str(), longText.c_str());
  base.traceKind2("%s", longText.c_str());
}

TEST(TraceApp, StatusTextsGoToTheHookCutAndAreDroppedWithoutOne) {
  statusTexts.clear();
  // showStatusText takes a va_list, so this wrapper turns ordinary arguments into one.
  auto show = [](LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    CTraceApp::showStatusText(format, args);
    va_end(args);
  };
  // The text is not kept for later either: only the two shown after the hook is set are counted.
  show("before %d", 1);  // no frame yet: dropped
  setStatusTextHook(recordStatus);
  show("Connecting to %s", "srv");
  show("%s", std::string(1000, 'z').c_str());
  setStatusTextHook(nullptr);
  ASSERT_EQ(statusTexts.size(), 2u);
  EXPECT_EQ(statusTexts[0], "Connecting to srv");
  EXPECT_EQ(statusTexts[1].size(), size_t(CTraceApp::kTraceBufferSize - 1));
}

TEST(TraceApp, ProtocolTraceGoesThroughTheApplicationFilter) {
  // Installed before any application exists, so the sink has to look for the application at each
  // call.
  installProtocolTrace();
  {
    RecordingApp app;
    // The filters are still closed, so this message with id 3 is dropped; only the one with id 5
    // is recorded.
    protocolTrace(4, kTraceProtocol, "Client received msg of id %d", 3);
    EXPECT_TRUE(app.seen.empty());
    app.open(4, 2);
    protocolTrace(4, kTraceProtocol, "Client received msg of id %d", 5);
    ASSERT_EQ(app.seen.size(), 1u);
    EXPECT_EQ(app.seen[0].text, "Client received msg of id 5");
  }
  // Without an application the protocol's trace goes nowhere.
  protocolTrace(4, kTraceProtocol, "after %d", 1);
  // Takes the sink out again so later tests do not trace through it.
  setProtocolTraceSink(nullptr);
}

}  // namespace
