/*
 * Checks how a server result code or a string id becomes a message for the user: posted to the
 * main frame by id, or shown in a box. The fixture creates a real frame window and a handler that
 * records each box and answers IDOK, so nothing waits for a click. Tests then compare what sits in
 * the frame's message queue with what the handler recorded. The frame and the handler are shared
 * settings, so they are set before each test and cleared after it.
 */
#include "protocol/results.h"
#include "protocol/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/hooks.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

namespace {

struct Shown {
  std::vector<MessageBoxRequest> kinds;
  std::vector<std::string> texts, captions;
  // The request carries its text and caption by pointer, so both are copied into strings here; the
  // copies in kinds serve for owner, kind and type.
  static int take(const MessageBoxRequest& r, void* context) {
    auto* self = static_cast<Shown*>(context);
    self->kinds.push_back(r);
    self->texts.push_back(r.text);
    self->captions.push_back(r.caption);
    return IDOK;
  }
};

class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    addProtocolStrings();  // as start-up does, whichever test runs first
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "resultstest";
    RegisterClassA(&wc);
    frame = CreateWindowExA(0, "resultstest", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr);
    setMainFrameWindow(frame);
    setMessageBoxHandler(Shown::take, &shown);
  }
  void TearDown() override {
    // The handler holds the address of shown, a member of this fixture, so it has to go before the
    // fixture does.
    setMessageBoxHandler(nullptr, nullptr);
    setMainFrameWindow(nullptr);
    platformResetUi();
  }
  // String ids posted to the main frame so far.
  std::vector<WPARAM> posted() {
    std::vector<WPARAM> ids;
    MSG msg;
    // Reading empties the queue, so each call returns only ids posted since the last one, and
    // messages of other kinds for the frame are dropped.
    while (PeekMessageA(&msg, frame, 0, 0, PM_REMOVE))
      if (msg.message == kShowMessage) {
        EXPECT_EQ(msg.lParam, 0);
        ids.push_back(msg.wParam);
      }
    return ids;
  }

  HWND frame = nullptr;
  Shown shown;
};

TEST_F(ResultsTest, KnownCodesArePostedToTheMainFrameByStringId) {
  const std::pair<BYTE, UINT> table[] = {
      {2, 1072},   {3, 1072},   {5, 1072},   {14, 1072},  {8, 1076},   {13, 1075},  {112, 1075},
      {99, 1063},  {102, 1041}, {103, 1040}, {104, 1025}, {106, 1059}, {107, 1042}, {108, 1064},
      {109, 1074}, {111, 1043}, {117, 1143}, {118, 1105}, {119, 1106}, {253, 1050},
  };
  for (auto [code, id] : table) {
    reportServerResult(code, nullptr);
    // Exactly one message per code: code 2 must give {1072}, and a second post would fail the
    // comparison.
    EXPECT_EQ(posted(), std::vector<WPARAM>{id}) << int(code);
  }
  EXPECT_TRUE(shown.texts.empty()) << "nothing is shown by the caller";

  // No main frame to post to: shown at once instead of lost.
  setMainFrameWindow(nullptr);
  reportServerResult(104, frame);
  ASSERT_EQ(shown.texts.size(), 1u);
  EXPECT_EQ(shown.texts[0], "Password is incorrect.  Reenter password and press OK. ");
  EXPECT_EQ(shown.kinds[0].owner, frame);
}

TEST_F(ResultsTest, OtherCodesShowTheGenericErrorBoxAnd113ShowsNothing) {
  reportServerResult(113, nullptr);
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(shown.texts.empty());

  // The order matters below: code 4 gives texts[0] and code 255 gives texts[3].
  for (BYTE code : {BYTE(4), BYTE(0), BYTE(254), BYTE(255)}) {
    reportServerResult(code, frame);
    EXPECT_TRUE(posted().empty());
  }
  ASSERT_EQ(shown.texts.size(), 4u);
  EXPECT_EQ(shown.texts[0], "Server returned error code 4.");
  EXPECT_EQ(shown.texts[3], "Server returned error code 255.");
  EXPECT_EQ(shown.captions[0], "Tesmarin");
  EXPECT_EQ(shown.kinds[0].kind, kSystemBox);
  EXPECT_EQ(shown.kinds[0].owner, frame);
  EXPECT_EQ(shown.kinds[0].type, UINT(MB_ICONHAND));
}

TEST_F(ResultsTest, AnErrorBoxWithoutParentIsOwnedByTheFramedWindowAboveTheFocus) {
  HWND child = CreateWindowExA(0, "resultstest", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame, nullptr,
                               nullptr, nullptr);
  // A child window has the focus and no parent is passed, so the owner has to be found by going up
  // from the child to the frame.
  SetFocus(child);
  showMessageById(1062, 0, nullptr);
  ASSERT_EQ(shown.kinds.size(), 1u);
  EXPECT_EQ(shown.kinds[0].owner, frame);
  EXPECT_EQ(shown.captions[0], "Tesmarin") << "caption 0: the application's name";
}

TEST_F(ResultsTest, TheOwnBoxResolvesIdsAndSendsSystemModalStopBoxesToTheSystem) {
  EXPECT_EQ(ownMessageBox(nullptr, MAKEINTRESOURCE(1098), MAKEINTRESOURCE(28), MB_YESNO | MB_ICONQUESTION,
                          nullptr, nullptr, 0, nullptr),
            IDOK);
  EXPECT_EQ(ownMessageBox(nullptr, "down", "", MB_SYSTEMMODAL | MB_ICONHAND, nullptr, nullptr, 0, nullptr), IDOK);
  // This call returns IDCANCEL without reaching the handler, which is why only two boxes are
  // counted for three calls.
  EXPECT_EQ(ownMessageBox(nullptr, "", "x", MB_OK, nullptr, nullptr, 0, nullptr), IDCANCEL)
      << "an empty text never shows";
  ASSERT_EQ(shown.kinds.size(), 2u);
  EXPECT_EQ(shown.kinds[0].kind, kOwnBox);
  EXPECT_EQ(shown.texts[0], "Server is not responding.  Would you like to close the connection?");
  EXPECT_EQ(shown.kinds[1].kind, kSystemBox);
  EXPECT_EQ(shown.kinds[1].type, UINT(MB_SYSTEMMODAL | MB_ICONHAND));
}

}  // namespace
