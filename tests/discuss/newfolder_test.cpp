// New Folder over the loop-back server (the dialog waits for the server's
// answer), the session dialog base, and Item Info.
#include "discuss/newfolderdlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "discuss/pasteasdlg.h"
#include "items/direntry.h"
#include "items/folderitem.h"
#include "items/iteminfodlg.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/help/winhelp.h"
#include "platform/ui/modalhook.h"
#include "protocol/clientsession.h"
#include "shell/datetext.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

constexpr time_t kPosted = 0x31000000;

CString windowText(HWND w) {
  // The zero fill gives an empty string when nothing is read. The size passed leaves room for the
  // terminator, so at most 254 characters come back.
  char text[256] = {};
  ::GetWindowTextA(w, text, sizeof text - 1);
  return text;
}

// The dialog's turns: each gets the dialog window and answers a control id.
struct Turns {
  // One entry is used up per call of the handler, not per dialog: a dialog that stays open after a
  // button asks again and takes the next step.
  std::vector<std::function<int(HWND)>> steps;
  size_t next = 0;
  // Static, so that it can be passed as a plain function pointer; the Turns object comes back
  // through the context.
  static int handle(const PlatformModalRequest& request, void* context) {
    auto* self = static_cast<Turns*>(context);
    // Any other kind of modal request, or one turn more than the script has, fails the test. It is
    // still answered with Cancel, so the test ends instead of waiting for input.
    if (request.kind != kModalDialog || self->next >= self->steps.size()) {
      ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?");
      return IDCANCEL;
    }
    // The index moves on before the step runs, so a dialog opened from inside a step would take
    // the following one.
    return self->steps[self->next++](request.window);
  }
};

// Section 100 at the top, its postbox 101 holding folder 300 "Plans".
class NewFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    platformSetModalHandler(Turns::handle, &turns);
    auto* me = new CUser;
    me->setId(1000);
    conn->setCurrentUser(me);
    section = new CSectionItem;
    section->setId(100);
    section->name = "Top";
    session->linkRootItem(section);
    // Marks the link as known to be empty. The links set below do the same for the ends of the
    // tree.
    section->setNextSibling(linkCode(kLinkNone));
    box = new CDirEntry;
    box->setId(101);
    session->linkFirstChild(section, box);
    box->setNextSibling(linkCode(kLinkNone));
    folder = new CFolderItem;
    folder->setId(300);
    folder->subject = "Plans";
    session->linkFirstChild(box, folder);
    folder->setFirstChild(linkCode(kLinkNone));
    folder->setNextSibling(linkCode(kLinkNone));
    // The table is read when a request arrives, so a test can fill it after this setup. An opcode
    // without an entry gets no reply at all; otherwise the stored body goes out under the job id
    // of the request it answers.
    server.respond = [this](const Request& r) -> std::vector<Bytes> {
      auto it = answers.find(r.opcode);
      if (it == answers.end()) return {};
      return {reply(r.jobId, it->second)};
    };
  }
  void TearDown() override {
    // Both handlers hold pointers to members of this fixture, so they are taken out before those
    // members go. The session is deleted while the server member still exists.
    platformSetModalHandler(nullptr, nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }
  int posts() const {
    int n = 0;
    for (const Request& r : server.requests) n += r.opcode == 3;
    return n;
  }
  // Makes a step that fills in both fields and then presses a button, OK by default. The lambda
  // copies only the pointers, so the texts must outlive the step; string literals do.
  static std::function<int(HWND)> type(LPCSTR name, LPCSTR description, int press = IDOK) {
    return [=](HWND w) {
      ::SetWindowTextA(::GetDlgItem(w, kNewFolderNameId), name);
      ::SetWindowTextA(::GetDlgItem(w, kNewFolderDescriptionId), description);
      return press;
    };
  }

  // The order of these three members matters: the connection is built from the server's session
  // and the client session from the connection, and initializers run in order of declaration.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  Turns turns;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
  CFolderItem* folder = nullptr;
  // Reply bodies by request opcode, without the job id.
  std::map<int, Bytes> answers;
};

TEST_F(NewFolder, TheTitleNamesAParentFolder) {
  struct Case {
    CItem* container;
    CString title;
  } cases[] = {{folder, "New Folder in Folder \"Plans\""}, {box, "New Folder"}};
  for (const Case& c : cases) {
    CString seen;
    turns.steps = {[&](HWND w) {
      seen = windowText(w);
      return IDCANCEL;
    }};
    // The turns outlive each dialog, so the index goes back to the start for every case; otherwise
    // the second dialog would find no step left.
    turns.next = 0;
    CNewFolderDlg dlg(nullptr, session);
    dlg.setParentContainer(c.container);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, c.title);
  }
  EXPECT_EQ(posts(), 0);
  // The container of a list's item: the item's nearest postbox or folder.
  auto* inside = new CSubjectItem;
  inside->setId(301);
  session->linkFirstChild(folder, inside);
  inside->setNextSibling(linkCode(kLinkNone));
  // A subject gives the folder above it, a folder gives itself, and no item gives no container.
  EXPECT_EQ(newFolderContainer(nullptr, inside), folder);
  EXPECT_EQ(newFolderContainer(nullptr, folder), folder);
  EXPECT_EQ(newFolderContainer(nullptr, nullptr), nullptr);
}

// Help leaves the dialog open on the dialog's own topic. The button the
// user sees is pressed, whatever its id: the command a Help button sends
// is what must reach the handler.
TEST_F(NewFolder, HelpOfNewFolderAndPasteAsOpensTheirTopics) {
  auto help = [](HWND dialog) {
    int id = 0;
    // Looks through the dialog's direct children by caption and returns the id found, which the
    // handler then reports as the button pressed.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      if (windowText(child) == "&Help") id = ::GetDlgCtrlID(child);
    EXPECT_NE(id, 0) << "no Help button";
    return id;
  };
  auto cancel = [](HWND) { return int(IDCANCEL); };
  platformClearHelpCalls();
  // Two steps for one dialog: Help must leave it open for the second step to be asked for, and
  // Cancel then ends it.
  turns.steps = {help, cancel};
  CNewFolderDlg dlg(nullptr, session);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  turns.steps = {help, cancel};
  turns.next = 0;
  EXPECT_EQ(CPasteAsDlg::ask(TRUE, nullptr), UINT(IDCANCEL));
  ASSERT_EQ(platformHelpCalls().size(), 2u);
  EXPECT_EQ(platformHelpCalls()[0].data, kNewFolderTemplateId);
  EXPECT_EQ(platformHelpCalls()[1].data, CPasteAsDlg::kTemplateId);
  EXPECT_EQ(platformHelpCalls()[1].command, UINT(HELP_CONTEXT));
}

TEST_F(NewFolder, AnEmptyNameIsRefusedABlankOneTakenAndTheDescriptionTrimmed) {
  // The server accepts the post, giving the new folder id 500.
  answers[3] = Out().l(500).t(kPosted).bytes();
  WORD before = 0;
  folder->getChildCount(before);
  CString stillThere;
  // The first OK has an empty name and is refused before anything is sent, so one post is expected
  // from two presses. The second step reads the description before overwriting it, to see what the
  // refusal left there.
  turns.steps = {type("", "about"), [&](HWND w) {
                   stillThere = windowText(::GetDlgItem(w, kNewFolderDescriptionId));
                   return type("   ", "  \r\n about plans \r\n")(w);
                 }};
  CNewFolderDlg dlg(nullptr, session);
  dlg.setParentContainer(folder);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Please enter a title for the folder.");
  EXPECT_EQ(stillThere, "about") << "the refused dialog kept its text";
  ASSERT_EQ(posts(), 1);
  auto* made = dynamic_cast<CFolderItem*>(folder->getFirstChild());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getId(), 500u);
  // The three blanks are kept as the name, while the description loses the blanks and line breaks
  // at both ends.
  EXPECT_EQ(made->subject, "   ");
  EXPECT_EQ(made->text, "about plans");
  EXPECT_EQ(made->attributes, 4);
  WORD after = 0;
  folder->getChildCount(after);
  EXPECT_EQ(after, before + 1);
}

TEST_F(NewFolder, ARefusalKeepsTheDialogItsTextAndTheCount) {
  answers[3] = Out().l(0).b(0).bytes();  // refused
  WORD before = 0;
  box->getChildCount(before);
  CString name, description;
  BOOL okEnabled = FALSE;
  // The second step runs only if the refusal left the dialog open. It notes the fields and the OK
  // button as the user would find them for another try, then cancels.
  turns.steps = {type("Budget", "numbers"), [&](HWND w) {
                   name = windowText(::GetDlgItem(w, kNewFolderNameId));
                   description = windowText(::GetDlgItem(w, kNewFolderDescriptionId));
                   okEnabled = ::IsWindowEnabled(::GetDlgItem(w, IDOK));
                   return IDCANCEL;
                 }};
  CNewFolderDlg dlg(nullptr, session);
  dlg.setParentContainer(box);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(turns.next, 2u) << "the dialog stayed open after the refusal";
  EXPECT_EQ(name, "Budget");
  EXPECT_EQ(description, "numbers");
  EXPECT_TRUE(okEnabled);
  WORD after = 0;
  box->getChildCount(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(box->getFirstChild(), folder) << "nothing filed";
  // Passes when either a message box or the main frame spy got something, so the test does not fix
  // which of them carries the report.
  EXPECT_FALSE(boxes.texts.empty() && spy.shown.empty()) << "the server's refusal is reported";
}

TEST_F(NewFolder, TheSessionsCloseEndsTheDialogAsCancelled) {
  turns.steps = {[&](HWND) {
    // The session closes while the dialog is up, and the step returns no button id, so the Cancel
    // result has to come from the close itself. The session object stays allocated until TearDown.
    session->close(0, 1);
    return kModalRunLoop;
  }};
  CNewFolderDlg dlg(nullptr, session);
  dlg.setParentContainer(box);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.session(), nullptr);
  EXPECT_EQ(posts(), 0);
}

TEST_F(NewFolder, ItemInfoNamesTheAuthorAndTheDate) {
  auto* user = new CUser;
  user->name.first = "Ann";
  user->name.last = "Smith";
  // The user and the subject are not linked into the session's tree, so the test holds its own
  // reference to each and releases it at the end.
  CItem::addRef(user);
  auto* subject = new CSubjectItem;
  CItem::addRef(subject);
  subject->setPostedTime(CTime(kPosted));
  struct Case {
    CUser* author;
    // The expected text comes from the same formatter the items use, so this checks the choice of
    // name format, not its spelling. The date below is checked in the same way.
    CString shown;
  } cases[] = {{nullptr, "n/a"}, {user, user->name.format(8)}};
  for (const Case& c : cases) {
    subject->setAuthor(c.author);
    CString author, posted;
    turns.steps = {[&](HWND w) {
      author = windowText(::GetDlgItem(w, kItemInfoAuthorId));
      posted = windowText(::GetDlgItem(w, kItemInfoPostedId));
      return IDOK;
    }};
    turns.next = 0;
    CItemInfoDlg dlg(nullptr, subject);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(author, c.shown);
    EXPECT_EQ(posted, formatTimeText(CTime(kPosted), 3));
  }
  // The author is detached first, so the subject no longer refers to the user when the references
  // are dropped.
  subject->setAuthor(nullptr);
  CItem::release(subject);
  CItem::release(user);
}

}  // namespace
