// How session ends and failed calls are reported.
#include "connect/sessionend.h"

#include <gtest/gtest.h>

#include <string>

#include "connect/strings.h"
#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "shell/mainwnd.h"
#include "tests/connect/connectfixture.h"
#include "tests/protocol/protocol_doubles.h"

using namespace conntest;

namespace {

// What the frame double received, as two parallel lists: each message adds one entry to both, so a
// test sees how many arrived as well as which.
struct Shown {
  std::vector<WPARAM> ids;
  std::vector<std::string> texts;
};
// A window procedure has no fixture pointer, so the current test's record is reached through this
// global. It is null outside SetUp and TearDown, and frameProc then leaves the message to the
// default handling.
Shown* shown = nullptr;

// Stands in for the main frame. A nonzero wParam is a string id and its text is recorded as empty;
// with wParam 0, lParam points to the formatted text, which is copied here.
LRESULT frameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kShowMessage && shown) {
    shown->ids.push_back(w);
    shown->texts.push_back(w ? "" : reinterpret_cast<const char*>(l));
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// Gives each test a fresh UI, a frame window that records posted messages, and a box recorder for
// what is shown directly.
class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    addConnectStrings();
    WNDCLASSA wc{};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = "FrameDouble";
    RegisterClassA(&wc);
    setMainFrameWindow(CreateWindowExA(0, "FrameDouble", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    // The global points at a member of this fixture, so TearDown has to clear it before the
    // fixture goes.
    shown = &posted;
    boxes.install();
  }
  void TearDown() override {
    setMainFrameWindow(nullptr);
    shown = nullptr;
    boxes.remove();
    platformResetUi();
  }

  Shown posted;
  Boxes boxes;
};

// The report finds the connection through the session's receiver, so one call must produce the
// message, the stored error and the end of the connection's work.
TEST_F(SessionEndTest, EachReasonPostsItsMessageRecordsTheErrorAndClosesTheController) {
  const struct {
    int reason;
    WPARAM id;          // 0: a formatted text
    const char* text;   // of the formatted ones
  } cases[] = {
      {kEndLineLost, 1031, ""},       {kEndServerClosed, 1032, ""},   {kEndNoSendResponse, 1044, ""},
      {kEndNoServerSlot, 1039, ""},   {kEndIncorrectData, 1086, ""},
      {7, 0, "Network error 7 has occurred."},
  };
  for (auto& c : cases) {
    // Emptied in place: the global still points at this object.
    posted = {};
    tmtest::TestSession session;
    tmtest::TestController controller;
    CClientConnection connection(&session, "server");
    connection.setSessionController(&controller);
    tmtest::JobLog log;
    (new tmtest::RecordingJob(&connection, log, 0, 5))->registerJob(FALSE);
    reportSessionEnd(c.reason, session.receiver());
    // The message is posted, not sent, so it reaches frameProc only when the queue is pumped.
    pumpFor(10);
    EXPECT_EQ(posted.ids, std::vector<WPARAM>{c.id}) << c.reason;
    EXPECT_EQ(posted.texts, std::vector<std::string>{c.text}) << c.reason;
    EXPECT_EQ(connection.error(), c.reason);
    EXPECT_EQ(connection.session(), nullptr);
    // The job still registered on the connection was finished exactly once, with 0.
    EXPECT_EQ(log.dones, std::vector<int>{0}) << c.reason;
    EXPECT_EQ(controller.closes, (std::vector<std::pair<UINT, int>>{{0u, 1}})) << c.reason;
  }
}

// Nothing is pumped until all three reports are made, so the single id 1031 at the end also proves
// that the orderly end and the quiet connection posted nothing.
TEST_F(SessionEndTest, OrderlyEndAndQuietConnectionsShowNothing) {
  tmtest::TestSession session;
  tmtest::TestController controller;
  CClientConnection connection(&session, "server");
  connection.setSessionController(&controller);
  reportSessionEnd(kEndOrderly, session.receiver());
  EXPECT_EQ(connection.error(), kEndOrderly);
  EXPECT_TRUE(controller.closes.empty());

  tmtest::TestSession quietSession;
  CClientConnection quiet(&quietSession, "server");
  quiet.setQuiet(TRUE);
  reportSessionEnd(kEndServerClosed, quietSession.receiver());
  EXPECT_EQ(quiet.error(), kEndServerClosed);  // recorded all the same

  // No receiver: the message alone.
  reportSessionEnd(kEndLineLost, nullptr);
  pumpFor(10);
  EXPECT_EQ(posted.ids, std::vector<WPARAM>{1031});
}

// With no frame to post to, the text goes straight to a message box, so no pumping is needed
// before the check.
TEST_F(SessionEndTest, WithoutAMainFrameTheMessageIsShownAtOnce) {
  setMainFrameWindow(nullptr);
  reportSessionEnd(kEndNoSendResponse, nullptr);
  reportSessionEnd(-5, nullptr);
  EXPECT_EQ(boxes.texts,
            (std::vector<std::string>{"Connection to server was lost (no response to send).",
                                      "Network error -5 has occurred."}));
}

TEST_F(SessionEndTest, CallResultsShowTheirMessages) {
  // Codes 300 and 511 are shown less 256, as 44 and 255; 512 is past that range and gets the
  // general text with its full number.
  const struct {
    int code;
    std::string text;
  } cases[] = {
      {kCallUnreachable, platformFindString(1057)},
      {kCallNoLocalSlot, platformFindString(1058)},
      {kCallWrongVersion, "Transport DLL version not the same as Tesmarin client.  Check the product's installation."},
      {kCallNoAddress, "Network error 4 has occurred."},
      {kCallServerFull, "No more server connection slots available."},
      {kCallIncorrectData, "The server has sent the client incorrect data.  Contact the system administrator if problem "
                           "persists.  [diagnostic: bad request]"},
      {300, "NETBIOS error 44 have occurred."},
      {511, "NETBIOS error 255 have occurred."},
      {512, "Network error 512 has occurred."},
  };
  for (auto& c : cases) {
    boxes.texts.clear();
    reportTransportError(c.code);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{c.text}) << c.code;
  }
  // What the network library said of the failed call follows its message.
  boxes.texts.clear();
  // The detail is appended to the same box after a blank line, so there is still one text.
  reportTransportError(kCallUnreachable, "The server TESMARIN could not be found.");
  EXPECT_EQ(boxes.texts, std::vector<std::string>{std::string(platformFindString(1057)) +
                                                  "\n\nThe server TESMARIN could not be found."});
}

}  // namespace
