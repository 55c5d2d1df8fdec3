// The compose windows over the loop-back server: what Post sends, what it
// refuses before sending, and that nothing the user wrote is lost when the
// server refuses the post or the connection goes.
#include "discuss/composewnd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "discuss/composeresources.h"
#include "discuss/dorvelwindow.h"
#include "discuss/itemtransfer.h"
#include "discuss/pasteasdlg.h"
#include "discuss/pickerdlg.h"
#include "discuss/spellsession.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/user.h"
#include "platform/spell/spellengine.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/modalhook.h"
#include "protocol/uploadjob.h"
#include "shell/inifile.h"
#include "tests/discuss/messagelistfixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

using namespace listtest;
using tmtest::reply;

// The value of IDYES in the Windows message box API. Where a test pushes a bare 7 into
// boxes.answers, that is IDNO.
constexpr int kIdYes = 6;

// Searches the raw bytes, so zero bytes in a request body do not end the search as they would with
// a C string function. An empty text counts as found in a non-empty body, so pass something that
// can really be absent.
bool contains(const Bytes& b, const std::string& text) {
  return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

// The id the server gives a posted file.
constexpr DWORD kFileId = 9000;

// The fixture holds the window under test twice, as the object in compose and as the handle in
// composeWindow. The handle is what tells whether the window is still there, because a successful
// post destroys it and leaves compose pointing at an object that must not be used again. Tests
// that end with the window gone therefore ask open() first or set compose to nullptr.
class ComposeTest : public MessageListTest {
 protected:
  // The base class comes first, since the section, the session and the server that the rest builds
  // on are its work. The resources are added before a test can open a compose window. Tests change
  // the section or the subject afterwards but before opening, so that the window sees the changed
  // values.
  void SetUp() override {
    MessageListTest::SetUp();
    addComposeResources();
    section = topSection(100);
    // The limit counts units of 1000 bytes, so 50 admits a file of exactly 50000 bytes and refuses
    // one of 50001.
    section->c = 50;  // files up to 50 000 bytes
    box = postbox(section);
    subject = subjects(box, {400})[0];
    subject->text = "Welcome to the section";
    subject->setSlots(kSlotContent);
    accept = true;
    // Stands for the server's answer to a post, which is opcode 3; for other opcodes it adds no
    // reply. It captures the fixture, so accept and nextId are read when a request arrives and a
    // test can change them between two posts. A refusal is a zero id followed by a zero byte.
    // Several tests replace this function to keep the server silent or to act while the post
    // waits.
    answer = [this](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != 3) return {};
      if (!accept) return {reply(r.jobId, Out().l(0).b(0).bytes())};
      // A file's id and time follow, for a post that has one: a reply
      // without them is incorrect data.
      return {reply(r.jobId, Out().l(nextId++).t(kPosted).l(kFileId).t(kPosted).bytes())};
    };
  }
  // The compose window has to go before the base class takes down the session and list it was
  // opened with. The IsWindow check comes before compose is used, because a test whose post closed
  // the window may leave the pointer set. The pump lets messages still queued for the window run
  // out first.
  void TearDown() override {
    if (compose && IsWindow(composeWindow)) compose->DestroyWindow();
    pump();
    MessageListTest::TearDown();
  }
  // A failed ASSERT in a helper returns from the helper alone and the calling test goes on, so a
  // failure here is usually followed by others in the test that are only its consequence.
  void openReply() {
    compose = openReplyWindow(list, session, subject, CString());
    ASSERT_NE(compose, nullptr);
    composeWindow = compose->m_hWnd;
  }
  // With no folder the subject goes into the section's postbox; with one it is posted under that
  // item. The text is split into subject and message by splitInitialText, so "Stalled\nNobody
  // answers" fills both edits.
  void openNewSubject(const CString& text = CString(), CItem* folder = nullptr) {
    compose = openNewSubjectWindow(list, session, box, folder, text);
    ASSERT_NE(compose, nullptr);
    composeWindow = compose->m_hWnd;
  }
  // An unchecked cast: call it only after openNewSubject, as the window openReply makes is not a
  // CNewSubjectWnd.
  CNewSubjectWnd* newSubject() { return static_cast<CNewSubjectWnd*>(compose); }
  void type(const char* text) { compose->messageEdit().SetWindowText(text); }
  CString typed() {
    CString s;
    compose->messageEdit().GetWindowText(s);
    return s;
  }
  // Asks the handle and not the object, so it may be called after the window has destroyed itself.
  bool open() const { return IsWindow(composeWindow) != 0; }
  // Post, pressed as the user does: a handler of the window, under which
  // the window may go while the post waits.
  void post() {
    ::SendMessageA(composeWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(composeWindow, IDOK)));
    // SendMessage returns once the handler is done; what the handler posted to the queue still has
    // to run before a test looks at the result.
    pump();
  }
  // Makes a file of the given size filled with 'x'. The stream is a temporary that is closed at
  // the end of its statement, so the whole file is on disk before the path is returned.
  std::string tempFile(const std::string& name, size_t bytes) {
    const std::string path = home.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path;
  }

  tmtest::TempHome home;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
  CSubjectItem* subject = nullptr;
  CComposeWnd* compose = nullptr;
  HWND composeWindow = nullptr;
  // Read by answer on arrival of a post: false makes the server refuse it.
  bool accept = true;
  // The id for the next accepted post. It goes up with each one, so the first is 500 and the
  // second 501, clear of the subject's id 400.
  DWORD nextId = 500;
};

// These functions need no window, so the test uses plain TEST without the fixture; it must add the
// resources itself, which SetUp does for the others.
TEST(ComposeTexts, LabelsTrimmingAndTheSplitOfAnInitialText) {
  addComposeResources();
  // With no files the label has no number and two blanks on either side; one file takes the
  // singular. The same padded text reappears in the tab titles the later tests compare.
  EXPECT_EQ("  Attachments  ", std::string(CComposeWnd::attachmentLabel(0)));
  EXPECT_EQ("1 Attachment", std::string(CComposeWnd::attachmentLabel(1)));
  EXPECT_EQ("3 Attachments", std::string(CComposeWnd::attachmentLabel(3)));

  // Trimming treats the two ends differently. At the end blanks, tabs and line breaks all go; at
  // the start only whole empty lines go, so the two blanks that indent "a b" survive. A text of
  // nothing but blanks becomes empty, which is what makes Post refuse it.
  EXPECT_EQ("", std::string(CComposeWnd::trimMessageText(" \t\r\n \t")));
  EXPECT_EQ("  a b", std::string(CComposeWnd::trimMessageText("\r\n\r\n  a b \t\r\n")));

  // One line longer than the 60 characters a subject takes and one shorter. The 70 letters are cut
  // after the 60th and the other 10 open the message; the 40 stay whole and leave the message
  // empty.
  const std::string line70(70, 'l'), line40(40, 'm');
  // The split falls at the first line feed, and a CR directly before it belongs to the break and
  // is dropped. A CR elsewhere stays in the subject, as in "\rab\ncd", where the line feed alone
  // splits. A line feed in first place gives an empty subject and puts everything after it into
  // the message.
  struct Case {
    std::string text, subject, message;
  } cases[] = {
      {"First\r\nSecond line", "First", "Second line"},
      {line70, line70.substr(0, 60), line70.substr(60)},
      {line40, line40, ""},
      {"a\rb\rc", "a\rb\rc", ""},              // a CR alone never splits
      {"\rab\ncd", "\rab", "cd"},              // nor a CR at the start
      {"\nTemplate text", "", "Template text"},  // the template form
  };
  for (const Case& c : cases) {
    CString s, m;
    CNewSubjectWnd::splitInitialText(c.text.c_str(), s, m);
    EXPECT_EQ(c.subject, std::string(s)) << c.text;
    EXPECT_EQ(c.message, std::string(m)) << c.text;
  }
}

// Follows a reply from the window to the wire: the title and tabs, the mark bits, the trimmed
// text, and the window's close once the server has accepted.
TEST_F(ComposeTest, AReplyIsPostedUnderItsTargetAndTheWindowCloses) {
  openReply();
  char title[64];
  ::GetWindowTextA(composeWindow, title, sizeof title);
  EXPECT_STREQ("Reply", title);
  // Every title ends with a bar, the last one too. The Original Message tab belongs to a reply; a
  // new subject's titles end at Options.
  EXPECT_EQ("  Attachments  |Spelling|FYI|Options|Original Message|", std::string(compose->getTitles()));
  // Not yet marked: the Mark Discussion box starts unchecked; checked, the
  // post carries level 2 in bits 2-3 and the thread shows it.
  HWND mark = ::GetDlgItem(composeWindow, kIdMarkBox);
  EXPECT_EQ(::SendMessageA(mark, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  ::SendMessageA(mark, BM_SETCHECK, BST_CHECKED, 0);
  // The two line breaks at the end are there to be trimmed: the body must hold the words but no
  // "it" followed by CR LF.
  type("We will receive it\r\n\r\n");
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  const Bytes body = requestsOf(3)[0].body;
  // The body opens with a byte 1, the parent's id 400 in four bytes and a flags word, seven bytes
  // in all. The word is the mark level shifted left by two: 2 << 2 is 0x0008.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 7), Out().b(1).l(400).w(0x0008).bytes());
  EXPECT_TRUE(contains(body, "We will receive it"));
  EXPECT_FALSE(contains(body, "it\r\n"));
  EXPECT_FALSE(open());
  // The local item takes the new level from the accepted post itself; the fake server sends no
  // update of the subject.
  EXPECT_EQ(subject->markLevel(), 2);
}

// openReply is not used here because the target is the reply 450 and the window starts with a
// text. The label must name the subject at the top of the thread and not the reply answered.
TEST_F(ComposeTest, AReplyToAReplyShowsTheThreadsSubjectAndTabTypesATab) {
  CReplyItem* r = replies(subject, 450, 1)[0];
  r->setSlots(kSlotContent);
  compose = openReplyWindow(list, session, r, "Quoted");
  ASSERT_NE(compose, nullptr);
  composeWindow = compose->m_hWnd;
  char label[64] = "";
  ::GetDlgItemTextA(composeWindow, kIdSubjectLabel, label, sizeof label);
  EXPECT_STREQ("Subject 400", label);
  EXPECT_EQ("Quoted", std::string(typed()));
  // Puts the caret behind the sixth letter of "Quoted", so that the tab is appended. A true result
  // from handleTabKey means it took the key and typed a tab character.
  compose->messageEdit().SetSel(6, 6);
  EXPECT_TRUE(compose->handleTabKey(compose->messageEdit().m_hWnd));
  EXPECT_EQ("Quoted\t", std::string(typed()));
}

// The check runs on the trimmed text and before anything is sent: one box, no request with opcode
// 3, and the window still open.
TEST_F(ComposeTest, BlankTextIsRefusedAndTheWindowStays) {
  openReply();
  type(" \t\r\n ");
  post();
  EXPECT_TRUE(requestsOf(3).empty());
  EXPECT_TRUE(open());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ("Posting must contain a text message.", boxes.texts[0]);
}

// The level is set before the window opens, since the window disables its mark box for a subject
// that already has one.
TEST_F(ComposeTest, AnAlreadyMarkedDiscussionSendsNoMarkBits) {
  subject->showMarkLevel(3);
  openReply();
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(composeWindow, kIdMarkBox)));
  type("text");
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  const Bytes body = requestsOf(3)[0].body;
  // Bytes 5 and 6 are the flags word, after the leading byte and the four-byte parent id. Zero
  // there means the post asks for no mark, and the subject keeps its level 3.
  EXPECT_EQ(Bytes(body.begin() + 5, body.begin() + 7), Out().w(0).bytes());
  EXPECT_EQ(subject->markLevel(), 3);
}

// After a refusal the text, the attached file and an enabled Post button must all still be there,
// since the user's only way on is to press Post again. The second half does that with the same
// window and checks that the file's name is sent along again.
TEST_F(ComposeTest, ARefusedPostKeepsEverythingAndASecondPostGoesThrough) {
  openReply();
  // The tests show a tab's panel before they use its page; panel 0 is Attachments in a window
  // without participants.
  compose->showPanel(0);
  const std::string file = tempFile("notes.txt", 10);
  ASSERT_EQ(compose->attachments().addFile("notes.txt", home.path().c_str(), "notes.txt"), CAttachPage::kAdded);
  type("Keep me");
  accept = false;
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  EXPECT_TRUE(open());
  EXPECT_EQ("Keep me", std::string(typed()));
  EXPECT_EQ(compose->attachments().fileCount(), 1);
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(composeWindow, IDOK)));
  ASSERT_FALSE(spy.shown.empty());
  EXPECT_EQ(spy.shown.back().first, 1066u) << "the server's refusal is shown";

  // Switching the flag is enough, as answer reads it anew for the second post.
  accept = true;
  post();
  ASSERT_EQ(requestsOf(3).size(), 2u);
  EXPECT_TRUE(contains(requestsOf(3)[1].body, "notes.txt"));
  EXPECT_FALSE(open());
}

// A lost connection closes the window, but with text in it the user is first offered a copy on the
// clipboard. The test answers Yes and reads the clipboard back.
TEST_F(ComposeTest, ALostConnectionOffersTheTextOnTheClipboard) {
  openReply();
  type("Do not lose this\r\n");
  // Queued before the close, because the question may come up while close or pump is still
  // running.
  boxes.answers.push_back(kIdYes);
  session->close(0, 1);
  pump();
  // The main frame passes the notice on.
  if (open()) compose->onConnectionLost();
  EXPECT_FALSE(open());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Connection to server has been lost"), std::string::npos);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The handle stays the clipboard's property: it is locked for reading and unlocked, but must not
  // be freed here.
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  // The text arrives trimmed as for a post, without the CR LF that was typed at its end.
  EXPECT_STREQ("Do not lose this", static_cast<const char*>(GlobalLock(data)));
  GlobalUnlock(data);
  CloseClipboard();
  compose = nullptr;
}

// The same steps as for the lost connection, but nothing was typed, so there is nothing to rescue
// and no box may appear.
TEST_F(ComposeTest, ANormalCloseOrALossWithoutTextClosesSilently) {
  openReply();
  session->close(0, 1);
  pump();
  if (open()) compose->onConnectionLost();
  EXPECT_FALSE(open());
  EXPECT_TRUE(boxes.texts.empty());
  compose = nullptr;
}

// Runs Cancel over four mixtures of text and subject. Blanks and line breaks alone do not count as
// written, while a subject without a message does, so only the last two cases ask.
TEST_F(ComposeTest, CancelAsksOnlyWhenSomethingWasWritten) {
  struct Case {
    const char* text;
    const char* subject;
    bool asks;
  } cases[] = {{"", "", false}, {" \r\n", "", false}, {"words", "", true}, {"", "A subject", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + c.subject);
    boxes.texts.clear();
    openNewSubject();
    type(c.text);
    newSubject()->subjectEdit().SetWindowText(c.subject);
    // Queued in all four cases, also in those where no question is due. There the unused answer
    // stays behind and is cleared at the end of the round, or the next case would take it.
    boxes.answers.push_back(7);  // No
    compose->OnCancel();
    // After No, the window must be open exactly when a question was asked. Without a question,
    // Cancel closes it straight away.
    EXPECT_EQ(c.asks, open());
    EXPECT_EQ(c.asks ? 1u : 0u, boxes.texts.size());
    if (open()) {
      // The list is emptied so that Yes is certain to be the next answer taken.
      boxes.answers.clear();
      boxes.answers.push_back(kIdYes);
      compose->OnCancel();
      EXPECT_FALSE(open());
    }
    boxes.answers.clear();
    compose = nullptr;
  }
}

// Closing the session's last window asks before a compose window's unsent
// text is lost: No keeps the session, the window and its text; Yes lets
// them go.
TEST_F(ComposeTest, ClosingTheSessionsLastWindowAsksBeforeUnsentTextIsLost) {
  // Two questions by two routes meet here: the session's own goes through the modal handler and is
  // answered OK, while the compose window's comes as a message box and takes its answer from
  // boxes.
  openReply();
  type("Not sent yet");
  // The session's own question, OK.
  platformSetModalHandler([](const PlatformModalRequest&, void*) { return int(IDOK); }, nullptr);
  boxes.answers.push_back(7);  // No
  // A No to the compose window's box makes the whole confirmation return FALSE, although the
  // session's own question was agreed to.
  EXPECT_FALSE(confirmSessionClose(session, &host, TRUE));
  EXPECT_TRUE(open());
  EXPECT_EQ(std::string(typed()), "Not sent yet");
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Are you sure you want to cancel? Any text entered will be lost."}));
  boxes.answers.push_back(kIdYes);
  EXPECT_TRUE(confirmSessionClose(session, &host, TRUE));
  EXPECT_EQ(boxes.texts.size(), 2u);
  // The handler is set for the whole process, so it is taken out again before another test opens a
  // dialog.
  platformSetModalHandler(nullptr, nullptr);
}

// What runs inside a wait: a timer's one call.
std::function<void()> duringWait;
// The timer is killed before the function runs, since the function may pump messages itself and
// the timer would then fire a second time inside it. The function is moved out of the global
// before it is called, and an empty one is simply skipped.
void runDuringWait(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  if (auto f = std::move(duringWait)) f();
}

// A post the server never answers can be given up by the window's close:
// the question comes at once, the request is cancelled, and the window
// keeps what the user wrote, with Post enabled again.
TEST_F(ComposeTest, APostTheServerNeverAnswersIsGivenUpByTheWindowsClose) {
  const DWORD savedTimeout = requestTimeoutMs;
  // Four seconds lie well above the one second allowed further down. A close that was only handled
  // after the wait had timed out would take the four seconds and fail that check.
  requestTimeoutMs = 4000;
  // The close comes by two routes, as the Cancel command and as the system menu's close, and in
  // both kinds of window. Either must reach the window although its Post handler has not returned
  // yet.
  struct Case {
    const char* how;
    bool newSubject;
    UINT message;
    WPARAM wParam;
  } cases[] = {{"Cancel of a reply", false, WM_COMMAND, IDCANCEL},
               {"close box of a new subject", true, WM_SYSCOMMAND, SC_CLOSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    boxes.texts.clear();
    boxes.answers.clear();
    server->requests.clear();
    if (c.newSubject) {
      // The line feed splits this into the subject "Stalled" and the message "Nobody answers", so
      // both cases can expect the same typed text at the end.
      openNewSubject("Stalled\nNobody answers");
    } else {
      openReply();
      type("Nobody answers");
    }
    // Puts the close into the queue at the moment the post reaches the server and sends no reply.
    // It must be posted and not sent: the message is then found by the loop that runs while the
    // post waits, as a user's click would be.
    answer = [&](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == 3) ::PostMessageA(composeWindow, c.message, c.wParam, 0);
      return {};
    };
    boxes.answers.push_back(kIdYes);
    const auto started = std::chrono::steady_clock::now();
    post();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(1)) << "the close was answered only once the wait ended";
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Stop waiting for it?"), std::string::npos) << boxes.texts[0];
    ASSERT_EQ(requestsOf(3).size(), 1u);
    // CJob::kJobError is the opcode under which the cancel reaches the server. It carries the job
    // id of the post it cancels, which the next check compares.
    const std::vector<Request> cancels = requestsOf(CJob::kJobError);
    ASSERT_EQ(cancels.size(), 1u) << "the post's request is cancelled";
    EXPECT_EQ(cancels[0].jobId, requestsOf(3)[0].jobId);
    ASSERT_TRUE(open());
    EXPECT_EQ(std::string(typed()), "Nobody answers");
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(composeWindow, IDOK)));
    // Giving up the post concerns this window alone; even the close box must not start closing the
    // session.
    EXPECT_FALSE(session->isClosing());
    // The window has rightly stayed open, so it is removed by hand before the next case opens its
    // own.
    compose->DestroyWindow();
    pump();
    compose = nullptr;
  }
  requestTimeoutMs = savedTimeout;
}

// The server answers while the user is asked whether to stop waiting: the
// question goes by itself (it has no reason left), nothing is cancelled,
// and the window does what the answer says: refused, it stays with its
// text and Post; accepted, it closes.
std::function<void()> questionNotWithdrawn;
// A modal handler that answers message-like requests with OK at once but lets a dialog run its own
// loop. Two timers are set first, and both fire inside that loop: after 50 ms the server's answer
// is delivered, and after 3 seconds a question that is still up is ended, so that the test cannot
// hang.
int runQuestionForReal(const PlatformModalRequest& r, void*) {
  if (r.kind != kModalDialog) return IDOK;
  ::SetTimer(nullptr, 0, 50, runDuringWait);
  // Still up after this: the test answers No and sees it.
  ::SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (auto f = std::move(questionNotWithdrawn)) f();
  });
  // Tells the platform to run the dialog's message loop for real instead of taking a ready answer.
  return kModalRunLoop;
}

TEST_F(ComposeTest, TheQuestionWhetherToStopWaitingGoesWhenTheServerAnswers) {
  const DWORD savedTimeout = requestTimeoutMs;
  // Longer than the 3 seconds of the fallback timer, so the post's own time-out cannot be what
  // takes the question away.
  requestTimeoutMs = 20000;
  for (const bool accepted : {false, true}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    server->requests.clear();
    spy.shown.clear();
    openReply();
    type("Answered under the question");
    // The post's job id is kept because the reply is made later, from a timer, and has to name the
    // job it answers.
    SHORT jobId = 0;
    answer = [&](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != 3) return {};
      jobId = r.jobId;
      ::PostMessageA(composeWindow, WM_COMMAND, IDCANCEL, 0);
      return {};
    };
    // The question runs for real; the server answers while it is up.
    setMessageBoxHandler(nullptr, nullptr);
    platformSetModalHandler(runQuestionForReal, nullptr);
    int questions = 0;
    bool stayed = false;
    // Runs from the 50 ms timer while the question is up. The accepting reply ends after the
    // post's id and time, as there is no file; the refusal is the zero id and zero byte used by
    // the fixture.
    duringWait = [&] {
      ++questions;
      server->deliver(accepted ? reply(jobId, Out().l(nextId++).t(kPosted).bytes()) : reply(jobId, Out().l(0).b(0).bytes()));
    };
    // Reached only if the question outlived the server's answer. It notes the failure and answers
    // No, so that the post can finish and the test can report.
    questionNotWithdrawn = [&] {
      stayed = true;
      if (HWND box = platformInnermostModal())
        if (auto* own = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(box))) own->EndDialog(IDNO);
    };
    post();
    platformSetModalHandler(nullptr, nullptr);
    // Message boxes were taken off the fixture's handler so that the question would open as a real
    // dialog. This gives them back to boxes for the next round and for later tests.
    setMessageBoxHandler(tmtest::Boxes::answer, &boxes);
    // The 3 second timer may still be pending after the post has returned. With the function
    // emptied it finds nothing to call, and the locals captured by reference are not touched once
    // they are gone.
    questionNotWithdrawn = nullptr;
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(stayed) << "the question stayed after the server answered";
    // The user had pressed Cancel, but the answer came before the question was decided, so no
    // cancel may have been sent.
    EXPECT_TRUE(requestsOf(CJob::kJobError).empty()) << "an answered post was cancelled";
    if (accepted) {
      EXPECT_FALSE(open());
    } else {
      ASSERT_TRUE(open());
      EXPECT_EQ(std::string(typed()), "Answered under the question");
      EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(composeWindow, IDOK)));
      ASSERT_FALSE(spy.shown.empty());
      EXPECT_EQ(spy.shown.back().first, 1066u);
      compose->DestroyWindow();
      pump();
    }
    compose = nullptr;
  }
  requestTimeoutMs = savedTimeout;
}

// A post given up on that the server stored all the same: once its copy
// shows among its parent's items (a later sync brought it), the user is told
// and sends the files that never went to the copy's records, or drops the
// draft; either way the window closes, so that a second Post makes no
// double. A copy with other text is not taken for it.
TEST_F(ComposeTest, APostGivenUpAndStoredAfterAllIsSettledNotPostedTwice) {
  const DWORD savedTimeout = requestTimeoutMs;
  requestTimeoutMs = 20000;
  const std::string path = tempFile("plan.txt", 10);
  // The first two cases bring back a copy with the same subject and text and differ in the user's
  // answer about the file. The third changes only the text, which must be enough for the copy not
  // to be taken for this post.
  const struct Case {
    const char* how;
    const char* storedText;
    int answer;  // to the question about the files
    bool closes, uploads;
  } cases[] = {{"files sent", "Nobody answers", kIdYes, true, true},
               {"draft dropped", "Nobody answers", 7, true, false},
               {"another text", "Something else", kIdYes, false, false}};
  // Raised before use, so the copies get 701, 702 and 703 and their file records 751, 752 and 753,
  // all clear of the ids used by the fixture.
  DWORD copyId = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    boxes.texts.clear();
    boxes.answers.clear();
    server->requests.clear();
    openNewSubject("Stalled\nNobody answers");
    compose->showPanel(0);
    ASSERT_EQ(compose->attachments().addFile("plan.txt", home.path().c_str(), "plan.txt"), CAttachPage::kAdded);
    // Gives the post up as in the tests above: Cancel is queued when the request arrives and no
    // reply is sent, so the window is left with a draft whose fate on the server is unknown.
    answer = [&](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == 3) ::PostMessageA(composeWindow, WM_COMMAND, IDCANCEL, 0);
      return {};
    };
    boxes.answers.push_back(kIdYes);  // stop waiting
    post();
    ASSERT_TRUE(open());
    ASSERT_EQ(requestsOf(CJob::kJobError).size(), 1u);

    // The next sync shows the post stored: its copy under the postbox, with
    // its file's record and no file behind it.
    auto* copy = new CSubjectItem;
    copy->setId(++copyId);
    copy->subject = "Stalled";
    copy->text = c.storedText;
    auto* record = new CFileItem;
    record->setId(copyId + 50);
    record->fileName = "plan.txt";
    copy->addAttachment(record);
    copy->setSlots(kSlotContent);
    // Hangs the copy in the same list as the subject 400, where the window looks for it. The copy
    // is complete by now, with its text and file record, and its level is computed after it has
    // its place.
    session->linkNextSibling(subject, copy);
    copy->setNextSibling(linkCode(kLinkNone));
    copy->computeLevel();
    // The second answer is queued only now, after the question about waiting has used up the
    // first.
    boxes.answers.push_back(c.answer);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(c.closes ? 10 : 3);
    while (open() == c.closes && std::chrono::steady_clock::now() < until) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      pump();
    }
    EXPECT_EQ(open(), !c.closes);
    // Counted over the whole case: the only post is the one given up, and settling the draft must
    // not send another.
    EXPECT_EQ(requestsOf(3).size(), 1u) << "posted twice";
    if (c.closes) {
      // The first box asked whether to stop waiting; the second tells of the stored copy and names
      // the file that never went.
      ASSERT_EQ(boxes.texts.size(), 2u);
      EXPECT_NE(boxes.texts[1].find("stored after all"), std::string::npos) << boxes.texts[1];
      EXPECT_NE(boxes.texts[1].find("plan.txt"), std::string::npos) << boxes.texts[1];
    } else {
      EXPECT_EQ(boxes.texts.size(), 1u);
      compose->DestroyWindow();
      pump();
    }
    const std::vector<Request> uploads = requestsOf(kUploadRequest);
    ASSERT_EQ(uploads.size(), c.uploads ? 1u : 0u);
    if (c.uploads) {
      // The upload names the file record of the stored copy in its first four bytes: 751 for the
      // only case that uploads, whose copy is 701.
      EXPECT_EQ(Bytes(uploads[0].body.begin(), uploads[0].body.begin() + 4), Out().l(copyId + 50).bytes());
    }
    compose = nullptr;
    // Takes the copy out of the list again and marks the subject as its end, so that the next case
    // does not start with a matching item already in place.
    session->linkNextSibling(subject, nullptr);
    subject->setNextSibling(linkCode(kLinkNone));
  }
  requestTimeoutMs = savedTimeout;
}

// The session's close while a post waits for the server says that the post
// may not be stored, over the window: No keeps the session and the window;
// Yes lets the session go, and the window with it.
TEST_F(ComposeTest, ClosingTheSessionWhileAPostWaitsSaysItMayNotBeStored) {
  const DWORD savedTimeout = requestTimeoutMs;
  requestTimeoutMs = 4000;
  // The window has both a subject and a message, so Post passes its checks and goes on to wait for
  // the server.
  openNewSubject("Posting\nStill on its way");
  // The session's own question, OK.
  platformSetModalHandler([](const PlatformModalRequest&, void*) { return int(IDOK); }, nullptr);
  // Collects what confirmSessionClose returned, first after No and then after Yes. It is compared
  // once the post is over.
  std::vector<BOOL> agreed;
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 3) return {};
    // Runs from a timer of 1 ms inside the wait, with the call of post() still on the stack. The
    // session's close is thus asked for while the window's handler is waiting, and after Yes the
    // window has to go from under it.
    duringWait = [&] {
      boxes.answers.push_back(7);  // No
      agreed.push_back(confirmSessionClose(session, &host, TRUE));
      boxes.answers.push_back(kIdYes);
      agreed.push_back(confirmSessionClose(session, &host, TRUE));
      // The Dorvel window goes on as the user agreed.
      if (agreed.back()) session->close(0, 0);
    };
    ::SetTimer(nullptr, 0, 1, runDuringWait);
    return {};
  };
  post();
  EXPECT_EQ(agreed, (std::vector<BOOL>{FALSE, TRUE}));
  ASSERT_EQ(boxes.texts.size(), 2u);
  for (const std::string& text : boxes.texts)
    EXPECT_NE(text.find("may not be stored"), std::string::npos) << text;
  for (HWND owner : boxes.owners) EXPECT_EQ(owner, composeWindow) << "the question shows over its window";
  EXPECT_FALSE(open());
  compose = nullptr;
  platformSetModalHandler(nullptr, nullptr);
  requestTimeoutMs = savedTimeout;
}

// Walks through the refusals in the order a user meets them: Post from the subject edit, then no
// message, then no subject, and at last a post that goes through.
TEST_F(ComposeTest, ANewSubjectNeedsTextAndASubject) {
  openNewSubject();
  char title[64];
  ::GetWindowTextA(composeWindow, title, sizeof title);
  EXPECT_STREQ("New Subject", title);
  EXPECT_EQ("  Attachments  |Spelling|FYI|Options|", std::string(compose->getTitles()));
  newSubject()->subjectEdit().SetWindowText("Plans");
  // Enter in the subject edit moves on to the message without a box.
  post();
  // The first press found the focus in the subject edit, so it counted as Enter there: it moved
  // the focus and checked nothing. The second press, from the message, is the one that complains.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(::GetFocus(), compose->messageEdit().m_hWnd);
  post();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Posting must contain a text message."});
  type("Our plans");
  // Blanks alone are no subject. The message is filled by now, so the box that comes is the one
  // about the subject.
  newSubject()->subjectEdit().SetWindowText("  ");
  post();
  EXPECT_EQ(boxes.texts.back(), "Please enter a subject for the message.");
  EXPECT_TRUE(requestsOf(3).empty());

  newSubject()->subjectEdit().SetWindowText("Plans");
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  const Bytes body = requestsOf(3)[0].body;
  // Eight bytes: the leading 1, the postbox's id, the flags word and the kind. The word is 0x0008,
  // since the mark box starts checked in a new subject and gives level 2. The kind is 19 here,
  // where a bulletin has 5 and an FYI 7.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), Out().b(1).l(box->getId()).w(0x0008).b(19).bytes());
  EXPECT_TRUE(contains(body, "Plans"));
  EXPECT_FALSE(open());
}

// New Subject chosen on a folder or a document row: the caption names it,
// and the subject is posted under it rather than into the postbox.
TEST_F(ComposeTest, ANewSubjectInAFolderOrADocumentNamesItAndIsPostedUnderIt) {
  // The folder and the document are made by hand and hung behind the subject, giving the order
  // 400, 410, 411. Neither has children, and the document ends the list.
  auto* folder = new CFolderItem;
  folder->setId(410);
  folder->subject = "Plans";
  auto* doc = new CDocumentItem;
  doc->setId(411);
  doc->fileName = "plan.txt";
  doc->description = "the draft";
  session->linkNextSibling(subject, folder);
  session->linkNextSibling(folder, doc);
  // The type has to be written out: the two pointers are of different classes, so a plain braced
  // list would not compile here.
  for (CItem* item : std::initializer_list<CItem*>{folder, doc}) {
    item->setFirstChild(linkCode(kLinkNone));
    item->computeLevel();
  }
  doc->setNextSibling(linkCode(kLinkNone));
  const struct {
    CItem* under;
    const char* caption;
  } cases[] = {
      {folder, "New Subject in Folder \"Plans\""},
      {doc, "New Subject in Document \"plan.txt\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    // The server's list of requests grows over both cases, so the new post is recognised by the
    // count going up by one.
    const size_t before = requestsOf(3).size();
    openNewSubject(CString(), c.under);
    char title[80];
    ::GetWindowTextA(composeWindow, title, sizeof title);
    EXPECT_STREQ(c.caption, title);
    newSubject()->subjectEdit().SetWindowText("Lunch");
    type("At noon");
    post();
    ASSERT_EQ(requestsOf(3).size(), before + 1);
    const Bytes body = requestsOf(3).back().body;
    // Bytes 1 to 4 are the parent's id, 410 or 411 here, where a subject in the postbox would
    // carry the postbox's.
    EXPECT_EQ(Bytes(body.begin() + 1, body.begin() + 5), Out().l(c.under->getId()).bytes());
    EXPECT_FALSE(open());
  }
}

// A bulletin carries no discussion mark, so the two boxes depend on each other. Checking Post as
// Bulletin unchecks and disables the mark box; taking it back restores the check and enables it.
TEST_F(ComposeTest, PostAsBulletinLocksMarkDiscussionUntilItIsUnchecked) {
  // Set before the window opens, and the bulletin box is then expected to be enabled.
  section->sectionFlags = 0x0002;  // bulletins allowed
  openNewSubject();
  compose->showPanel(3);
  HWND mark = ::GetDlgItem(composeWindow, kIdMarkBox);
  HWND bulletin = ::GetDlgItem(compose->options().m_hWnd, kIdBulletin);
  ASSERT_TRUE(::IsWindowEnabled(bulletin));
  EXPECT_EQ(::SendMessageA(mark, BM_GETCHECK, 0, 0), BST_CHECKED);
  ::SendMessageA(bulletin, BM_SETCHECK, BST_CHECKED, 0);
  // BM_SETCHECK changes the box without sending a click to the parent, so the handler is called by
  // hand after each change.
  compose->options().OnBulletinClicked();
  EXPECT_EQ(::SendMessageA(mark, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_FALSE(::IsWindowEnabled(mark));
  ::SendMessageA(bulletin, BM_SETCHECK, BST_UNCHECKED, 0);
  compose->options().OnBulletinClicked();
  EXPECT_EQ(::SendMessageA(mark, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(::IsWindowEnabled(mark));

  ::SendMessageA(bulletin, BM_SETCHECK, BST_CHECKED, 0);
  compose->options().OnBulletinClicked();
  newSubject()->subjectEdit().SetWindowText("Notice");
  type("Closed on Friday");
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  const Bytes body = requestsOf(3)[0].body;
  // Compared with a plain new subject, the flags word is 0, as the mark box was cleared, and the
  // kind byte is 5 instead of 19.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 8), Out().b(1).l(box->getId()).w(0).b(5).bytes());
}

TEST_F(ComposeTest, ATemplateBulletinFillsTheMessageOfANewSubject) {
  auto* templ = new CBulletinItem;
  templ->setId(390);
  templ->subject = "<template> for new subjects";
  templ->text = "Name:\nDate:";
  templ->setSlots(kSlotContent);
  // The list's old head is kept so that it can be hung behind the template. linkFirstChild is
  // given the template alone, and the links between the two neighbours are set in both directions
  // below.
  CItem* first = box->getFirstChild();
  session->linkFirstChild(box, templ);
  templ->setFirstChild(linkCode(kLinkNone));
  templ->setNextSibling(first);
  first->setPrevSibling(templ);
  openNewSubject();
  CString subjectText;
  newSubject()->subjectEdit().GetWindowText(subjectText);
  // The bulletin's own subject, with its "<template>" mark, must not get into the edit: only its
  // text is used, and that goes to the message.
  EXPECT_EQ("", std::string(subjectText));
  // The lines it shows, ended as the edit ends every line.
  EXPECT_EQ("Name:\r\nDate:", std::string(typed()));
  compose->DestroyWindow();
  // Opened with a text of its own, the template is not used.
  openNewSubject("Own subject");
  // "Own subject" has no line break and fits in 60 characters, so it goes whole into the subject
  // and leaves the message empty.
  EXPECT_EQ("", std::string(typed()));
}

TEST_F(ComposeTest, FilesAreCheckedAgainstTheSectionsLimitInUnitsOf1000Bytes) {
  openReply();
  compose->showPanel(0);
  CAttachPage& page = compose->attachments();
  // The two sizes lie on either side of 50 * 1000. Were the unit 1024 bytes, the limit would be
  // 51200 and the second file would pass as well.
  tempFile("exact.bin", 50000);
  tempFile("over.bin", 50001);
  const CString dir = home.path().c_str();
  EXPECT_EQ(page.addFile("exact.bin", dir, "exact.bin"), CAttachPage::kAdded);
  EXPECT_EQ(page.addFile("over.bin", dir, "over.bin"), CAttachPage::kTooLarge);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ("File " + home.path() + "/over.bin is too big for this section.", boxes.texts[0]);
  // With bit 0x40 in the section's rights the same file is taken in spite of the limit.
  section->rights |= 0x40;
  EXPECT_EQ(page.addFile("over.bin", dir, "over.bin"), CAttachPage::kAdded);
  // The bit is cleared again, so that the next file passes through the section's value alone.
  section->rights &= ~0x40;
  section->c = 0xFFFF;
  EXPECT_EQ(page.addFile("over.bin", dir, "over.bin"), CAttachPage::kAdded);
  EXPECT_EQ(page.addFile("missing.bin", dir, "missing.bin"), CAttachPage::kNotOpened);
  EXPECT_EQ(boxes.texts.size(), 2u) << "the missing file says why";
  // One exact.bin and over.bin twice. The same path added again makes a second entry, and neither
  // the refused nor the missing file leaves one.
  EXPECT_EQ(page.fileCount(), 3);
  compose->rebuildTabText();
  EXPECT_EQ("3 Attachments|Spelling|FYI|Options|Original Message|", std::string(compose->getTitles()));
}

// Feeds the page the kind of list a file dialog returns: names separated by zero characters and
// ended by two. Blanks are therefore part of a name, and a single entry is a full path rather than
// a folder.
TEST_F(ComposeTest, TheDialogsListKeepsBlanksAndTrailingDotsInPaths) {
  openReply();
  compose->showPanel(0);
  CAttachPage& page = compose->attachments();
  const std::string folder = home.path() + "/My Files";
  mkdir(folder.c_str(), 0755);
  // The three files have different lengths, 1, 3 and 13 bytes, so that the size tells later which
  // one was opened.
  std::ofstream(folder + "/Report Final.DOC") << "r";
  std::ofstream(folder + "/a.") << "dot";
  std::ofstream(folder + "/a") << "plain, longer";
  // One file: the whole path is one name.
  const std::string one = folder + "/Report Final.DOC";
  std::vector<char> single(one.begin(), one.end());
  // Adds both closing zeros, as the vector was filled from the characters of the string alone.
  single.insert(single.end(), {'\0', '\0'});
  EXPECT_EQ(page.addDialogResult(single.data(), single.size()), 1);
  // Several: the folder, then the names.
  std::string several = folder + '\0' + "a." + '\0' + "Report Final.DOC" + '\0' + '\0';
  EXPECT_EQ(page.addDialogResult(several.data(), several.size()), 2);
  ASSERT_EQ(page.fileCount(), 3);
  EXPECT_EQ("report final.doc", std::string(page.displayName(0)));
  EXPECT_EQ(one, std::string(page.paths()[0]));
  // The shown name loses its trailing dot, but the path must keep it, because "a" exists as well
  // and is another file.
  EXPECT_EQ("a", std::string(page.displayName(1)));
  EXPECT_EQ(folder + "/a.", std::string(page.paths()[1])) << "the file with the dot, not \"a\"";
  CReplyItem posting;
  page.attachFilesTo(&posting);
  ASSERT_EQ(posting.attachmentCount(), 3);
  // Three bytes is the length of "dot", so the file read was "a." and not the 13 bytes of "a".
  EXPECT_EQ(static_cast<CFileItem*>(posting.getAttachment(1))->fileSize, 3u);

  // A name of more than 40 characters is painted as its first 19, three dots and its last 18,
  // which makes 40 again. The 52 letters here lose their middle, and the name of exactly 40 below
  // stays as it is.
  EXPECT_EQ("abcdefghijklmnopqrs...ijklmnopqrstuvwxyz",
            std::string(CAttachPage::paintedName("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz")));
  EXPECT_EQ(std::string(40, 'n'), std::string(CAttachPage::paintedName(std::string(40, 'n').c_str())));
}

// A file named in UTF-8 on disk is offered by the Attach dialog in 1252 and
// goes out under that name, lower-cased as every attached name is.
TEST_F(ComposeTest, AFileNamedInUtf8IsAttachedUnderIts1252Name) {
  openReply();
  compose->showPanel(0);
  const std::string folder = home.path() + "/docs";
  mkdir(folder.c_str(), 0700);
  // Each é takes two bytes in the name on disk, C3 A9, and must come out as the single byte E9 in
  // the dialog and in the post.
  std::ofstream(folder + "/R\xc3\xa9sum\xc3\xa9 draft 2.txt") << "draft";
  // Tells the Attach dialog which folder to start in, so the handler finds this one file in its
  // list.
  CIniFile().writeString("FileLocs", "AttachDir", folder.c_str());
  // Plays the user in the Attach dialog: it notes the names listed, selects the first and presses
  // OK. Setting the selection by message does not notify the dialog, so the handler sends
  // LBN_SELCHANGE itself.
  struct Pick {
    std::vector<std::string> offered;
    static int handle(const PlatformModalRequest& r, void* ctx) {
      auto* self = static_cast<Pick*>(ctx);
      HWND list = ::GetDlgItem(r.window, lst1);
      const int n = int(::SendMessageA(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        char name[256];
        ::SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name));
        self->offered.push_back(name);
      }
      ::SendMessageA(list, LB_SETSEL, TRUE, 0);
      ::SendMessageA(r.window, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), LPARAM(list));
      return IDOK;
    }
  } pick;
  PlatformModalHandler old = platformSetModalHandler(Pick::handle, &pick);
  compose->attachments().OnAttach();
  platformSetModalHandler(old, nullptr);
  EXPECT_EQ(pick.offered, std::vector<std::string>{"R\xe9sum\xe9 draft 2.txt"});
  ASSERT_EQ(compose->attachments().fileCount(), 1);
  type("The draft");
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  const Bytes body = requestsOf(3)[0].body;
  // Built from the two ends of the body, so zero bytes before the name do not cut the string
  // short.
  const std::string sent(body.begin(), body.end());
  EXPECT_NE(sent.find("r\xe9sum\xe9 draft 2.txt"), std::string::npos);
}

TEST_F(ComposeTest, APostTooLongForOneFrameIsRefusedBeforeItIsSent) {
  openReply();
  compose->showPanel(0);
  // The name has 44 characters. Attached 120 times it makes 5280 bytes, and with the 30000 of the
  // text the post holds at least 35280 before anything else is counted.
  const std::string name = std::string(40, 'f') + ".txt";
  tempFile(name, 1);
  for (int i = 0; i < 120; ++i)
    compose->attachments().addFile(name.c_str(), home.path().c_str(), name.c_str());
  type(std::string(30000, 'w').c_str());
  post();
  EXPECT_TRUE(requestsOf(3).empty());
  EXPECT_TRUE(open());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("too long"), std::string::npos);
  // The refusal must not shorten or clear the text, which the user now has to divide.
  EXPECT_EQ(typed().GetLength(), 30000);
}

// Needs the installed dictionary and is skipped without it. Spelling is started before the window
// opens and stopped at the end, as it is shared by the process and not part of the window.
TEST_F(ComposeTest, TheSpellingTabListsAndCorrectsWhatWasTyped) {
  if (!tmtest::exists("/usr/share/hunspell/en_US.dic")) GTEST_SKIP() << "hunspell-en-us is not installed";
  startSpelling();
  ASSERT_TRUE(spellingReady);
  openReply();
  type("We will recieve it");
  compose->showPanel(1);
  SpellDlg& page = compose->spelling();
  ASSERT_EQ(page.check().entries().size(), 1u);
  // The focus is still in the message: nothing was selected for the user.
  HWND misspelled = ::GetDlgItem(page.m_hWnd, kIdMisspelled);
  // The list box returns -1, LB_ERR, when no row is selected.
  EXPECT_EQ(::SendMessageA(misspelled, LB_GETCURSEL, 0, 0), -1);
  ::SendMessageA(misspelled, LB_SETCURSEL, 0, 0);
  // LB_SETCURSEL does not notify the parent, so the tests call the page's handlers themselves
  // after selecting a row, here and for the suggestions.
  page.OnSelectMisspelled();
  HWND suggestions = ::GetDlgItem(page.m_hWnd, kIdSuggestions);
  ASSERT_GT(::SendMessageA(suggestions, LB_GETCOUNT, 0, 0), 0);
  char first[64] = "";
  ::SendMessageA(suggestions, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_STREQ("receive", first);
  ::SendMessageA(suggestions, LB_SETCURSEL, 0, 0);
  page.onSelectSuggestion();
  page.OnCorrect();
  EXPECT_EQ("We will receive it", std::string(typed()));
  // Correcting a word also removes it from the list, which leaves nothing here.
  EXPECT_TRUE(page.check().entries().empty());
  stopSpelling();
}

TEST_F(ComposeTest, TheSpellingTabTakesAWordWithoutThePunctuationAroundIt) {
  if (!tmtest::exists("/usr/share/hunspell/de_DE.dic")) GTEST_SKIP() << "hunspell-de-de is not installed";
  // Written before startSpelling, so that the setting is there when the dictionary is chosen.
  CIniFile().writeString("Spelling", "Language", "German");
  startSpelling();
  ASSERT_TRUE(spellingReady);
  openReply();
  // In code page 1252 the bytes 84 and 93 are the German opening and closing quotation marks.
  // Together with the comma and the full stop they touch both misspelled words, and none of them
  // may show up in the list.
  type("Ich habe es geschriben, nicht \x84gelessen\x93.");
  compose->showPanel(1);
  SpellDlg& page = compose->spelling();
  ::SetFocus(::GetDlgItem(page.m_hWnd, kIdMisspelled));
  HWND misspelled = ::GetDlgItem(page.m_hWnd, kIdMisspelled);
  ASSERT_EQ(::SendMessageA(misspelled, LB_GETCOUNT, 0, 0), 2);
  char row[64] = "";
  ::SendMessageA(misspelled, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  EXPECT_STREQ("geschriben", row);
  ::SendMessageA(misspelled, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row));
  EXPECT_STREQ("gelessen", row);
  ::SendMessageA(misspelled, LB_SETCURSEL, 0, 0);
  page.OnSelectMisspelled();
  // The word alone is selected in the message.
  DWORD from = 0, to = 0;
  ::SendMessageA(compose->messageEdit().m_hWnd, EM_GETSEL, WPARAM(&from), LPARAM(&to));
  // "Ich habe es " is 12 characters and "geschriben" 10, so the selection runs from 12 to 22 and
  // leaves the comma out.
  EXPECT_EQ(12u, from);
  EXPECT_EQ(22u, to);
  HWND suggestions = ::GetDlgItem(page.m_hWnd, kIdSuggestions);
  const int count = int(::SendMessageA(suggestions, LB_GETCOUNT, 0, 0));
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    ::SendMessageA(suggestions, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(row));
    EXPECT_EQ(nullptr, std::strpbrk(row, ",.\x84\x93")) << row;
  }
  // The search runs over the whole list, with -1 as the start, and disregards case. The wanted
  // word need not be the first suggestion.
  const int at = int(::SendMessageA(suggestions, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("geschrieben")));
  ASSERT_GE(at, 0);
  ::SendMessageA(suggestions, LB_SETCURSEL, WPARAM(at), 0);
  page.onSelectSuggestion();
  page.OnCorrect();
  EXPECT_EQ("Ich habe es geschrieben, nicht \x84gelessen\x93.", std::string(typed()));
  // The corrected word has left the list, and the other one is still there after the text in front
  // of it grew by a letter.
  ASSERT_EQ(page.check().entries().size(), 1u);
  EXPECT_EQ("gelessen", std::string(page.check().entries()[0].word));
  stopSpelling();
}

// In the user's personal area a new subject becomes a private discussion: the window gains a
// Participants tab in first place, loses FYI, and sends the participants with the post.
TEST_F(ComposeTest, APrivateDiscussionStartsWithTheUserWhoCannotBeRemoved) {
  auto* me = new CUser;
  me->setId(1001);
  me->name.first = "Bob";
  me->name.last = "Jones";
  session->setCurrentUser(me);
  // The postbox lies in the user's personal area.
  auto* personal = new CSectionItem;
  // A separate item with the section's id: the personal area is recognised by the id and not by
  // being the same object.
  personal->setId(section->getId());
  conn->setSpecialRecord(personal);
  openNewSubject();
  ASSERT_TRUE(newSubject()->participantMode());
  EXPECT_EQ("Participants|  Attachments  |Spelling|Options|", std::string(compose->getTitles()));
  CPickerPage* picker = compose->picker();
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker->chosenCount(), 1);
  EXPECT_EQ(picker->chosenAt(0)->getId(), 1001u);
  // The refusal is tested on the only participant, who is the current user and was put in when the
  // window opened.
  EXPECT_FALSE(picker->removeChosen(0));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ("You may not remove yourself from the participant list.", boxes.texts[0]);
  // Nor as a bulletin.
  compose->showPanel(3);
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(compose->options().m_hWnd, kIdBulletin)));

  newSubject()->subjectEdit().SetWindowText("Just us");
  type("Between the two of us");
  post();
  ASSERT_EQ(requestsOf(3).size(), 1u);
  const Bytes body = requestsOf(3)[0].body;
  EXPECT_EQ(body[7], 19);
  // The participants follow the record: their count and ids.
  const Bytes tail = Out().w(1).l(1001).bytes();
  // Compares backwards from the end, so the count 1 and the id 1001 must be the last six bytes,
  // whatever the length of the record before them.
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), body.rbegin()));
  EXPECT_FALSE(open());
}

TEST_F(ComposeTest, TheSpellingTabChecksTheSubjectTooAndSelectsInTheRightEdit) {
  if (!tmtest::exists("/usr/share/hunspell/en_US.dic")) GTEST_SKIP() << "hunspell-en-us is not installed";
  startSpelling();
  ASSERT_TRUE(spellingReady);
  openNewSubject();
  newSubject()->subjectEdit().SetWindowText("Teh plan");
  type("We will recieve it");
  compose->showPanel(1);
  SpellDlg& page = compose->spelling();
  ::SetFocus(::GetDlgItem(page.m_hWnd, kIdMisspelled));
  // "Teh" from the subject and "recieve" from the message share one list, with the subject's word
  // first.
  ASSERT_EQ(page.check().entries().size(), 2u);
  HWND misspelled = ::GetDlgItem(page.m_hWnd, kIdMisspelled);
  ::SendMessageA(misspelled, LB_SETCURSEL, 0, 0);
  page.OnSelectMisspelled();
  DWORD from = 0, to = 0;
  ::SendMessageA(newSubject()->subjectEdit().m_hWnd, EM_GETSEL, WPARAM(&from), LPARAM(&to));
  EXPECT_EQ(0u, from);
  EXPECT_EQ(3u, to);
  ::SendMessageA(misspelled, LB_SETCURSEL, 1, 0);
  page.OnSelectMisspelled();
  ::SendMessageA(compose->messageEdit().m_hWnd, EM_GETSEL, WPARAM(&from), LPARAM(&to));
  // Positions count within the edit itself: "We will " is 8 characters and "recieve" 7, which
  // gives 8 to 15.
  EXPECT_EQ(8u, from);
  EXPECT_EQ(15u, to);
  // A correction in the subject keeps the message's word where it is.
  ::SendMessageA(misspelled, LB_SETCURSEL, 0, 0);
  page.OnSelectMisspelled();
  HWND suggestions = ::GetDlgItem(page.m_hWnd, kIdSuggestions);
  const int at = int(::SendMessageA(suggestions, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("The")));
  ASSERT_GE(at, 0);
  ::SendMessageA(suggestions, LB_SETCURSEL, WPARAM(at), 0);
  page.onSelectSuggestion();
  page.OnCorrect();
  CString subjectText;
  newSubject()->subjectEdit().GetWindowText(subjectText);
  EXPECT_EQ("The plan", std::string(subjectText));
  EXPECT_EQ("We will recieve it", std::string(typed()));
  ASSERT_EQ(page.check().entries().size(), 1u);
  // Entries are placed over both texts together. "The plan" takes 8 characters, one position
  // separates it from the message, and the word stands 8 further on: 8 + 1 + 8 is 17. The
  // correction did not change the subject's length, so the place is the same as before.
  EXPECT_EQ(17, page.check().entries()[0].offset);

  // Add takes the word out everywhere.
  ::SendMessageA(misspelled, LB_SETCURSEL, 0, 0);
  page.OnSelectMisspelled();
  page.OnAdd();
  EXPECT_EQ(::SendMessageA(misspelled, LB_GETCOUNT, 0, 0), 0);
  stopSpelling();
}

// The row "< none >" is only a notice. Selecting it must not enable Correct, and a double click,
// which otherwise corrects at once, must leave the text as typed.
TEST_F(ComposeTest, AWordWithoutSuggestionsListsNoneAndCannotBeCorrected) {
  if (!tmtest::exists("/usr/share/hunspell/en_US.dic")) GTEST_SKIP() << "hunspell-en-us is not installed";
  startSpelling();
  ASSERT_TRUE(spellingReady);
  openReply();
  type("qqqqxzzzjjj");
  compose->showPanel(1);
  SpellDlg& page = compose->spelling();
  HWND misspelled = ::GetDlgItem(page.m_hWnd, kIdMisspelled);
  ::SendMessageA(misspelled, LB_SETCURSEL, 0, 0);
  page.OnSelectMisspelled();
  HWND suggestions = ::GetDlgItem(page.m_hWnd, kIdSuggestions);
  ASSERT_EQ(::SendMessageA(suggestions, LB_GETCOUNT, 0, 0), 1);
  char text[32] = "";
  ::SendMessageA(suggestions, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ("< none >", text);
  ::SendMessageA(suggestions, LB_SETCURSEL, 0, 0);
  page.onSelectSuggestion();
  page.OnSuggestionDoubleClick();
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page.m_hWnd, kIdCorrect)));
  EXPECT_EQ("qqqqxzzzjjj", std::string(typed()));
  stopSpelling();
}

// The comment is built without a dialog, from the item, the typed text and the page's address and
// title.
TEST(FyiComment, TheTitleStandsInForAnEmptyCommentAndAWebPageKeepsItsFieldsApart) {
  CSubjectItem item;
  // A first line of 100 letters with a second behind it: the title taken for the comment is cut to
  // 80 and stops before the line break. The typed comment given first is only blanks and so counts
  // as empty.
  item.text = CString('t', 100) + "\r\nsecond line";
  EXPECT_EQ(std::string(80, 't'), std::string(CPickerDlg::fyiComment(&item, "\r\n \t", "", "")));
  EXPECT_EQ("Look", std::string(CPickerDlg::fyiComment(&item, "Look\r\n", "", "")));
  // Line feeds separate the address, the title and the comment, so breaks within a field are
  // turned into blanks. The CR and the LF in the title become one each, which explains the two
  // blanks in "The  title".
  EXPECT_EQ("<web>http://h/a b\nThe  title\nSee this",
            std::string(CPickerDlg::fyiComment(nullptr, "See this", "http://h/a\nb", "The\r\ntitle")));
}

// Runs the FYI dialog: the chooser picks the users, then OK is pressed;
// a dialog OK leaves open is cancelled.
struct FyiRun {
  std::vector<CItem*> users;
  int asked = 0;
  int height = 0;
  bool noteShown = false;
  static int handle(const PlatformModalRequest& r, void* ctx) {
    auto* self = static_cast<FyiRun*>(ctx);
    // A second request for the same run means that OK was refused and the dialog stayed, so it is
    // cancelled to let DoModal return.
    if (self->asked++ > 0) return IDCANCEL;
    // Looks up the object that belongs to the dialog's handle; a dialog of another class gives
    // nullptr here and is cancelled.
    auto* dlg = dynamic_cast<CPickerDlg*>(CWnd::FromHandlePermanent(r.window));
    if (!dlg) return IDCANCEL;
    CRect box;
    // Measured while the dialog exists, for the comparison of its height with and without the
    // note.
    dlg->GetWindowRect(&box);
    self->height = box.Height();
    CWnd* note = dlg->GetDlgItem(2125);
    self->noteShown = note && note->IsWindowVisible();
    for (CItem* u : self->users) dlg->addChosen(u);
    return IDOK;
  }
};

TEST_F(ComposeTest, TheFyiDialogSendsToTheChosenAndRefusesWhatItMust) {
  auto* ann = new CUser;
  ann->setId(1000);
  auto* replicated = new CUser;
  replicated->setId(1003);
  replicated->flagsWord = CUser::kReplicated;
  // The test keeps a reference of its own to both users, as several dialogs take them in turn, and
  // gives them back at the end.
  CItem::addRef(ann);
  CItem::addRef(replicated);
  struct Case {
    CItem* item;
    std::vector<CItem*> users;
    // The number of posts so far and not in this case alone, since the requests are not cleared
    // between the cases: 0, then 1, then 2. In the second case the repeated user brings a box, but
    // the FYI still goes to her once.
    size_t posts;
    const char* box;
  } cases[] = {
      {subject, {}, 0, "Please select one or more users to FYI."},
      {subject, {ann, ann}, 1, "Name already added"},
      {subject, {ann, replicated}, 2, nullptr},  // no participants here
  };
  int shortHeight = 0;
  for (const Case& c : cases) {
    boxes.texts.clear();
    FyiRun run{c.users};
    PlatformModalHandler old = platformSetModalHandler(FyiRun::handle, &run);
    CPickerDlg dlg(CPickerDlg::kFyiTemplateId, &host, session, c.item);
    dlg.DoModal();
    platformSetModalHandler(old, nullptr);
    EXPECT_FALSE(run.noteShown) << "no private discussion: no note";
    shortHeight = run.height;
    pump();
    EXPECT_EQ(c.posts, requestsOf(3).size());
    if (c.box) {
      ASSERT_FALSE(boxes.texts.empty());
      EXPECT_EQ(c.box, boxes.texts[0]);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
  }
  // The FYI: kind 7 about the subject, its title as the comment, and the
  // recipients' ids.
  const Bytes body = requestsOf(3).back().body;
  EXPECT_EQ(body[7], 7);
  EXPECT_TRUE(contains(body, "Welcome to the section"));
  // The ids stand at the very end of the body in the order the users were chosen. The replicated
  // user is accepted here, where recipients do not become participants.
  const Bytes ids = Out().l(1000).l(1003).bytes();
  EXPECT_TRUE(std::equal(ids.rbegin(), ids.rend(), body.rbegin()));

  // About a web page: no item, the page in the comment.
  {
    FyiRun run{{ann}};
    PlatformModalHandler old = platformSetModalHandler(FyiRun::handle, &run);
    CPickerDlg dlg(CPickerDlg::kFyiTemplateId, &host, session, nullptr);
    dlg.pageAddress = "http://example.org/";
    dlg.pageTitle = "Example\r\nPage";
    dlg.DoModal();
    platformSetModalHandler(old, nullptr);
  }
  ASSERT_EQ(requestsOf(3).size(), 3u);
  // No comment was typed, so the text ends with the line feed after the title. The CR LF within
  // the title has become two blanks.
  EXPECT_TRUE(contains(requestsOf(3).back().body, "<web>http://example.org/\nExample  Page\n"));

  // Where users become participants a replicated one is refused.
  auto* privateTalk = new CParticipantSubjectItem;
  privateTalk->setId(410);
  privateTalk->subject = "Us";
  session->linkNextSibling(subject, privateTalk);
  privateTalk->setFirstChild(linkCode(kLinkNone));
  privateTalk->setNextSibling(linkCode(kLinkNone));
  boxes.texts.clear();
  {
    FyiRun run{{replicated}};
    PlatformModalHandler old = platformSetModalHandler(FyiRun::handle, &run);
    CPickerDlg dlg(CPickerDlg::kAddParticipantsTemplateId, &host, session, privateTalk);
    EXPECT_TRUE(dlg.addsParticipants());
    dlg.DoModal();
    platformSetModalHandler(old, nullptr);
    // The note shows, and the dialog keeps its full height for it: 13
    // dialog units of an 8-point font (about 21 pixels) more.
    EXPECT_TRUE(run.noteShown);
    EXPECT_GE(run.height - shortHeight, 18);
    EXPECT_LE(run.height - shortHeight, 26);
  }
  ASSERT_GE(boxes.texts.size(), 1u);
  EXPECT_EQ("Cannot add replicated user as a participant in the conversation.", boxes.texts[0]);

  // An item that left the session: the FYI cannot be sent.
  CSubjectItem gone;
  // This item has an id but was not linked into the session, so looking it up there fails just as
  // it does for one deleted while the dialog was open.
  gone.setId(4711);
  boxes.texts.clear();
  const size_t before = requestsOf(3).size();
  {
    FyiRun run{{ann}};
    PlatformModalHandler old = platformSetModalHandler(FyiRun::handle, &run);
    CPickerDlg dlg(CPickerDlg::kFyiTemplateId, &host, session, &gone);
    dlg.DoModal();
    platformSetModalHandler(old, nullptr);
  }
  // The box is shown in place of a post, so the count of requests must not have moved.
  EXPECT_EQ(before, requestsOf(3).size());
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_NE(boxes.texts[0].find("has just been deleted"), std::string::npos);
  CItem::release(ann);
  CItem::release(replicated);
}

}  // namespace

namespace {

// The compose windows open now, newest last.
std::vector<CComposeWnd*> composeWindows() {
  std::vector<CComposeWnd*> found;
  // The lambda captures nothing, as it has to convert to a plain callback, so the vector travels
  // through the LPARAM. Windows without a compose object behind them fail the cast and are passed
  // over; returning TRUE keeps the enumeration going.
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        if (auto* c = dynamic_cast<CComposeWnd*>(CWnd::FromHandlePermanent(w)))
          reinterpret_cast<std::vector<CComposeWnd*>*>(p)->push_back(c);
        return TRUE;
      },
      LPARAM(&found));
  return found;
}

// Answers the Paste As dialog with a choice (IDCANCEL cancels).
struct PasteAsAnswer {
  int choice;
  int asked = 0;
  static int handle(const PlatformModalRequest& r, void* ctx) {
    auto* self = static_cast<PasteAsAnswer*>(ctx);
    // Other dialogs are cancelled without being counted, so asked tells only of Paste As.
    if (r.templateId != int(CPasteAsDlg::kTemplateId)) return IDCANCEL;
    // The counter is raised before the choice is looked at, so a cancelled dialog also counts as
    // one that came up. If the dialog is still there after its first answer, it is cancelled.
    if (self->asked++ > 0 || self->choice == IDCANCEL) return IDCANCEL;
    CheckRadioButton(r.window, CPasteAsDlg::kNewSubject, CPasteAsDlg::kReply, self->choice);
    return IDOK;
  }
};

TEST_F(ComposeTest, PastedTextOpensAReplyOrANewSubjectAsTheUserChooses) {
  struct Case {
    int choice;               // the Paste As answer
    bool current;             // the subject is the current item
    bool asked;               // Paste As came up
    const char* opened;       // "reply", "subject" or "" for none
  } cases[] = {
      {CPasteAsDlg::kReply, true, true, "reply"},
      {CPasteAsDlg::kNewSubject, true, true, "subject"},
      {IDCANCEL, true, true, ""},
      // Nothing to reply to: a new subject without asking.
      {CPasteAsDlg::kReply, false, false, "subject"},
  };
  for (const Case& c : cases) {
    // Takes the list back to a state without a current item, from which each case sets its own.
    list->resetToRoot(section);
    pump();
    // The current item decides whether there is something to reply to. With one, Paste As asks;
    // without one, a new subject opens directly.
    if (c.current) list->setFocusLine(subject, list->lineOfItem(subject), FALSE);
    ASSERT_EQ(list->getCurrentNode() != nullptr, c.current);
    PasteAsAnswer run{c.choice};
    PlatformModalHandler old = platformSetModalHandler(PasteAsAnswer::handle, &run);
    list->pasteText("Lunch plans\r\nat noon");
    platformSetModalHandler(old, nullptr);
    pump();
    EXPECT_EQ(run.asked > 0, c.asked) << c.opened;
    auto open = composeWindows();
    if (!*c.opened) {
      EXPECT_TRUE(open.empty());
      continue;
    }
    ASSERT_EQ(open.size(), 1u) << c.opened;
    compose = open[0];
    composeWindow = compose->m_hWnd;
    // Both kinds of window are CComposeWnd, so the cast tells them apart: nullptr means a reply.
    auto* s = dynamic_cast<CNewSubjectWnd*>(compose);
    if (std::string(c.opened) == "reply") {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(compose->target(), subject);
      EXPECT_EQ(std::string(typed()), "Lunch plans\r\nat noon");
    } else {
      ASSERT_NE(s, nullptr);
      CString title;
      s->subjectEdit().GetWindowText(title);
      // Only a new subject splits the text at its first line break; the reply above keeps both
      // lines in its message.
      EXPECT_EQ(std::string(title), "Lunch plans");
      EXPECT_EQ(std::string(typed()), "at noon");
    }
    compose->DestroyWindow();
    pump();
    compose = nullptr;
  }
}

TEST_F(ComposeTest, TextDroppedOnARowOpensAComposeWindowAndForeignItemDataMovesNothing) {
  list->resetToRoot(section);
  pump();
  ASSERT_GE(list->lineOfItem(subject), 0);
  // The drop point lies two pixels inside the subject's own row, so the subject is the item that
  // is hit.
  const CRect row = list->lineRect(list->lineOfItem(subject));
  const CPoint at(row.left + 2, row.top + 2);
  // An item of another session with its text, as a second user's window
  // would offer it.
  CItemDragData foreign{session->serial() + 9, subject->getId()};
  auto* src = new COleDataSource;
  src->CacheGlobalData(getItemClipboardFormat(), globalAllocCopy(&foreign, sizeof foreign));
  const char text[] = "Dropped words";
  src->CacheGlobalData(CF_TEXT, globalAllocCopy(text, sizeof text));
  COleDataObject data;
  data.Attach(src);
  src->InternalRelease();
  // The text makes the drop acceptable, and it is offered as a copy.
  EXPECT_EQ(list->onDragOver(&data, MK_LBUTTON, at), DROPEFFECT_COPY);
  EXPECT_TRUE(list->onDrop(&data, DROPEFFECT_COPY, at));
  pump();
  // No request 43 may go out: the foreign item data is passed over and only the text is used.
  EXPECT_TRUE(requestsOf(43).empty());
  auto open = composeWindows();
  ASSERT_EQ(open.size(), 1u);
  compose = open[0];
  composeWindow = compose->m_hWnd;
  EXPECT_EQ(compose->target(), subject);
  EXPECT_EQ(std::string(typed()), "Dropped words");
  compose->DestroyWindow();
  pump();

  // On the section itself: a new discussion below its postbox.
  EXPECT_TRUE(list->dropText(section, "Title\r\nBody"));
  pump();
  open = composeWindows();
  ASSERT_EQ(open.size(), 1u);
  compose = open[0];
  composeWindow = compose->m_hWnd;
  // Dropped on the section there is no item to reply to, so the first line becomes the subject of
  // a new discussion and the rest its message.
  EXPECT_NE(dynamic_cast<CNewSubjectWnd*>(compose), nullptr);
  EXPECT_EQ(std::string(typed()), "Body");
}

}  // namespace
