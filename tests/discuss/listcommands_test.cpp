// The message list's commands on its current item: the item menus by kind,
// rights and lock holder, Mark and its level, Delete with its question and
// the Delete key of the private list, Close, and the summary commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "discuss/fileviewer.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/itemmenus.h"
#include "items/user.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/modalhook.h"
#include "protocol/filefetch.h"
#include "shell/datetext.h"
#include "tests/discuss/messagelistfixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

using namespace listtest;

namespace {

// Builds a small tree of subjects, replies, a bulletin and a document, drives the message list
// with menu, command, key and mouse messages, and compares the menu text, the requests that reach
// the scripted server, the questions asked and the rows left. The fixture's section and box must
// be set before focus or menuOf is used, since both reset the list to that section. A test sets
// answer and boxes.answers before it sends a command, because the list uses them while the command
// runs. It then calls pump, so that queued work is done before anything is checked.
constexpr DWORD kTop = 100, kSection = 200;

// A menu as text: its entries in order, "-" for a separator, "~" before a
// greyed entry, "*" before a checked one.
std::string entries(const CItemMenu& menu) {
  // State and text are looked up by command id, not by position, so the ids within one menu have
  // to differ for the result to be right. A greyed Delete followed by a checked Mark comes out as
  // "~Delete|*Mark", and an entry that is both gets "~*".
  std::string out;
  for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
    if (!out.empty()) out += "|";
    const UINT id = menu.GetMenuItemID(int(i));
    if (id == 0) {
      out += "-";
      continue;
    }
    const UINT state = menu.GetMenuState(id, MF_BYCOMMAND);
    if (state & MF_GRAYED) out += "~";
    if (state & MF_CHECKED) out += "*";
    CString text;
    menu.GetMenuString(id, text, MF_BYCOMMAND);
    out += LPCSTR(text);
  }
  return out;
}

// Holds two users, of whom me is the current one, so that a test can make an item the user's own
// or somebody else's by its author or lock holder. The section and box pointers stay null until a
// test fills them.
class ListCommandsTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    session->setNewOnly(FALSE);
    me = new CUser;
    me->setId(2000);
    conn->itemCache().insert(me);
    conn->setCurrentUser(me);
    other = new CUser;
    other->setId(2001);
    conn->itemCache().insert(other);
  }
  // Fills section and box as well as returning the section. The rights are given per test, and a
  // test may change section->rights later, since the following menu and command checks are made
  // against the changed value.
  CSectionItem* sectionWithRights(WORD rights) {
    CSectionItem* top = topSection(kTop);
    section = sectionAfter(top, kSection, rights);
    box = postbox(section);
    return section;
  }
  // The reset folds threads that were open, so the item has to be one that shows as a row right
  // after it. A reply inside a thread needs setRowExpanded and setFocusLine instead. A failed
  // assertion here leaves this helper only; the calling test goes on.
  void focus(CItem* item) {
    list->resetToRoot(section);
    pump();
    list->setFocusLine(item, list->lineOfItem(item), FALSE);
    ASSERT_EQ(list->getCurrentNode(), item);
  }
  // Checks in passing that the menu is built for the focused item, because fillContextMenu returns
  // the item it filled the menu for. A new CItemMenu is used each time, so entries of an earlier
  // call cannot add up.
  std::string menuOf(CItem* item) {
    focus(item);
    CItemMenu menu;
    EXPECT_EQ(list->fillContextMenu(menu), item);
    return entries(menu);
  }
  CUser* me = nullptr;
  CUser* other = nullptr;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
};

TEST_F(ListCommandsTest, ItemMenusFollowTheKindTheRightsAndTheLockHolder) {
  sectionWithRights(CSectionItem::kRightRead | CSectionItem::kRightPost);
  auto subs = subjects(box, {201});
  subs[0]->setAuthor(me);
  auto reps = replies(subs[0], 301, 1);
  reps[0]->setAuthor(other);
  // Bulletin and document after the subject.
  auto* bulletin = new CBulletinItem;
  bulletin->setId(202);
  // The siblings are chained by hand as 201, 202, 203. kLinkNone says that there are no children
  // and, on the document, that the chain ends there. The levels are computed after that, when the
  // links are in place.
  session->linkNextSibling(subs[0], bulletin);
  bulletin->setFirstChild(linkCode(kLinkNone));
  auto* doc = new CDocumentItem;
  doc->setId(203);
  session->linkNextSibling(bulletin, doc);
  doc->setFirstChild(linkCode(kLinkNone));
  doc->setNextSibling(linkCode(kLinkNone));
  bulletin->computeLevel();
  doc->computeLevel();

  // Close is grey because the thread is folded after the reset in focus. Delete is grey although
  // the current user wrote the subject, which has a reply by the other user.
  EXPECT_EQ(menuOf(subs[0]),
            "Reply...|New Subject...|New Folder...|~Delete|-|~Close|Mark|FYI...|Info...");
  // A reply deep in a thread shows the mark of its thread root.
  subs[0]->showMarkLevel(2);
  // The reply has no row until its root is expanded, so the focus is set by hand here; going
  // through menuOf would fold the thread again. With the thread open, Close is no longer grey.
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  list->setFocusLine(reps[0], list->lineOfItem(reps[0]), FALSE);
  {
    CItemMenu menu;
    list->fillContextMenu(menu);
    EXPECT_EQ(entries(menu), "Reply...|New Subject...|New Folder...|~Delete|-|Close|*Mark|FYI...|Info...");
  }
  subs[0]->showMarkLevel(0);
  list->setRowExpanded(subs[0], FALSE, TRUE);
  EXPECT_EQ(menuOf(bulletin), "New Subject...|New Folder...|~Delete|-|~Close|FYI...|Info...")
      << "no Reply and no Mark";

  // A document locked by another user: only the right to break locks unlocks.
  doc->setLockHolder(other);
  EXPECT_EQ(menuOf(doc),
            "View|Launch|Save As...|~Update...|~Lock|~Unlock...|-|New Subject in Document|~Delete|-|~Close|Mark|FYI..."
            "|Info...|Copy URL");
  // With this bit the lock of the other user can be undone, but Update and Lock stay grey:
  // breaking a lock does not give the right to change the document that is still locked.
  section->rights |= 0x80;
  EXPECT_EQ(menuOf(doc),
            "View|Launch|Save As...|~Update...|~Lock|Unlock...|-|New Subject in Document|~Delete|-|~Close|Mark|FYI..."
            "|Info...|Copy URL");
  doc->setLockHolder(me);
  // The operator ~ works on an int, so ~0x80 is 0xFFFFFF7F; the cast cuts it to 0xFF7F, which
  // clears this one bit and keeps the other rights.
  section->rights &= WORD(~0x80);
  EXPECT_EQ(menuOf(doc),
            "View|Launch|Save As...|Update...|~Lock|Unlock...|-|New Subject in Document|~Delete|-|~Close|Mark|FYI..."
            "|Info...|Copy URL");
  doc->setLockHolder(nullptr);

  // The File menu's Update and Unlock follow the same rules as the item menu.
  struct State : CCmdUI {
    // Starts at -1 so that a command whose state was never set matches neither 0 nor 1 in the
    // table.
    int enabled = -1;
    void Enable(BOOL on) override {
      enabled = on;
      // The override must set this flag as the base class does. If it stays unset, DoUpdate with
      // TRUE goes on to enable or disable by whether a command handler exists, and that would
      // overwrite the state the list has just chosen.
      m_bEnableChanged = TRUE;
    }
  };
  auto enabled = [&](UINT id) {
    State s;
    s.m_nID = id;
    s.DoUpdate(list, TRUE);
    return s.enabled;
  };
  // Update needs both the user's own lock and the right to post. Unlock needs either the manage
  // right or the user's own lock together with the right to post. So the fourth row, own lock but
  // read only, gives 0 and 0, and the fifth, with the manage right added, gives 0 and 1.
  const struct {
    CUser* holder;
    WORD rights;
    int update, unlock;
  } kFileMenu[] = {
      {other, CSectionItem::kRightRead | CSectionItem::kRightPost, 0, 0},
      {other, CSectionItem::kRightRead | CSectionItem::kRightPost | CSectionItem::kRightManage, 0, 1},
      {me, CSectionItem::kRightRead | CSectionItem::kRightPost, 1, 1},
      {me, CSectionItem::kRightRead, 0, 0},
      {me, CSectionItem::kRightRead | CSectionItem::kRightManage, 0, 1},
  };
  // Lock holder and rights are changed before focus resets the list, so each row of the table is
  // checked on a freshly focused document.
  for (const auto& c : kFileMenu) {
    doc->setLockHolder(c.holder);
    section->rights = c.rights;
    focus(doc);
    EXPECT_EQ(enabled(32804), c.update) << (c.holder == me) << " " << c.rights;
    EXPECT_EQ(enabled(61312), c.unlock) << (c.holder == me) << " " << c.rights;
  }
  doc->setLockHolder(nullptr);

  // Without posting rights the posting entries grey.
  section->rights = CSectionItem::kRightRead;
  EXPECT_EQ(menuOf(subs[0]), "~Reply...|~New Subject...|~New Folder...|~Delete|-|~Close|Mark|FYI...|Info...");

  // No item: the list's own menu.
  list->resetToRoot(section);
  pump();
  CItemMenu menu;
  // Null says that the menu belongs to no item, yet the menu is filled all the same. The section
  // is still read only from the step before, which is why both entries are grey.
  EXPECT_EQ(list->fillContextMenu(menu), nullptr);
  EXPECT_EQ(entries(menu), "~New Subject...|~New Folder...");
}

TEST_F(ListCommandsTest, MarkTogglesTheThreadRootAtLevelTwoAndRemoveMarkNeverMarks) {
  sectionWithRights(CSectionItem::kRightRead);
  auto subs = subjects(box, {201});
  subs[0]->setState(kStateNew);
  auto reps = replies(subs[0], 301, 1);
  // Opcode 3 is answered with an id and a time, 36 and 65 with a zero status byte. Other requests
  // get no answer, so a step that sent one of them would show up in the request count.
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 3) return {tmtest::reply(r.jobId, Out().l(900).t(kPosted).bytes())};
    if (r.opcode == 36 || r.opcode == 65) return {tmtest::reply(r.jobId, Out().b(0).bytes())};
    return {};
  };
  list->resetToRoot(section);
  pump();
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  list->setFocusLine(reps[0], list->lineOfItem(reps[0]), FALSE);
  ASSERT_EQ(list->getCurrentNode(), reps[0]);

  // The steps build on each other and their order matters: each starts from the mark the one
  // before has left. High, Low and Track all give level 2 on an unmarked thread, and Normal on a
  // marked one takes the mark off, with opcode 36, just as Remove does.
  struct Step {
    UINT command;
    int opcode;  // 0: no request
    int level;   // the thread root's mark level after it
  } steps[] = {
      {CMessageList::kCmdMarkRemove, 0, 0},  // nothing to remove: no mark made
      {CMessageList::kCmdMarkHigh, 3, 2},    {CMessageList::kCmdMarkNormal, 36, 0},
      {CMessageList::kCmdMarkLow, 3, 2},     {CMessageList::kCmdMarkRemove, 36, 0},
      {CMessageList::kCmdMarkTrack, 3, 2},
  };
  for (const Step& s : steps) {
    // Emptied before each step, so that the count of one request below belongs to this command
    // alone.
    server->requests.clear();
    list->SendMessage(WM_COMMAND, s.command, 0);
    pump();
    if (s.opcode) {
      ASSERT_EQ(server->requests.size(), 1u) << s.command;
      EXPECT_EQ(server->requests[0].opcode, s.opcode) << s.command;
    } else {
      EXPECT_TRUE(server->requests.empty()) << s.command;
    }
    EXPECT_EQ(subs[0]->markLevel(), s.level) << s.command;
    // The command is given on the reply, but the mark goes to the root of its thread; the reply's
    // own level must stay at 0 throughout.
    EXPECT_EQ(reps[0]->markLevel(), 0);
  }

  // A bulletin is never marked.
  auto* bulletin = new CBulletinItem;
  bulletin->setId(202);
  session->linkNextSibling(subs[0], bulletin);
  bulletin->setFirstChild(linkCode(kLinkNone));
  bulletin->setNextSibling(linkCode(kLinkNone));
  bulletin->computeLevel();
  focus(bulletin);
  server->requests.clear();
  list->SendMessage(WM_COMMAND, CMessageList::kCmdMarkNormal, 0);
  pump();
  EXPECT_TRUE(server->requests.empty());
}

TEST_F(ListCommandsTest, DeleteAsksAndOnlyAnAcceptedDeleteTakesTheRowAway) {
  sectionWithRights(CSectionItem::kRightRead | CSectionItem::kRightPost);
  auto subs = subjects(box, {201, 202});
  subs[0]->setAuthor(me);
  // The lambda below captures this by reference, so each case sets its own status without a new
  // answer function. The server's 0 accepts the delete and 5 refuses it.
  BYTE status = 5;
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 4) return {tmtest::reply(r.jobId, Out().b(status).bytes())};
    return {};
  };
  // The accepted delete has to come last: it takes 201 away, and each case begins by putting the
  // focus on that subject.
  struct Case {
    const char* what;
    int reply;
    BYTE status;
    bool request;
    std::vector<DWORD> rows;
  } cases[] = {
      {"No", IDNO, 0, false, {201, 202}},
      {"Cancel", IDCANCEL, 0, false, {201, 202}},
      {"Yes, refused", IDYES, 5, true, {201, 202}},
      {"Yes, accepted", IDYES, 0, true, {202}},
  };
  for (const Case& c : cases) {
    focus(subs[0]);
    server->requests.clear();
    boxes.texts.clear();
    boxes.answers = {c.reply};
    status = c.status;
    list->SendMessage(WM_COMMAND, 61228, 0);
    pump();
    // Only the first box is compared with the question, so a further message after a refused
    // delete does not disturb the check.
    ASSERT_FALSE(boxes.texts.empty()) << c.what;
    EXPECT_EQ(boxes.texts[0], "Are you sure you want to delete this message?") << c.what;
    EXPECT_EQ(requestsOf(4).size(), c.request ? 1u : 0u) << c.what;
    // The rows are read after a forced repaint, so what counts is the list as it settles, not a
    // state in between.
    list->Invalidate(TRUE);
    pump();
    EXPECT_EQ(lineIds(), c.rows) << c.what;
  }
}

TEST_F(ListCommandsTest, TheDeleteKeyOfThePrivateListAsksDeleteOrDrop) {
  // The private discussions hang below the session's root itself.
  CSectionItem* top = topSection(kTop);
  // With section set to the top item, focus shows the list of the root itself rather than that of
  // a section below it, which is what makes the Delete key ask its different question.
  section = top;
  box = postbox(top);
  auto subs = subjects(box, {201, 202, 203});
  for (CSubjectItem* s : subs) s->setAuthor(me);
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 4 || r.opcode == 51) return {tmtest::reply(r.jobId, Out().b(0).bytes())};
    return {};
  };
  // The first answer picks between dropping out and deleting. Only deleting leads to the usual
  // Delete question, so that case alone queues a second answer.
  struct Case {
    const char* what;
    int choice;  // the dialog's answer
    int yes;     // then the Delete question's, 0 none
    int opcode;  // the request sent, 0 none
  } cases[] = {
      {"cancel", IDCANCEL, 0, 0},
      {"drop", 2133, 0, 51},
      {"delete", 3, IDYES, 4},
  };
  for (const Case& c : cases) {
    // The position of the case in the array picks its message: cancel works on 201, drop on 202
    // and delete on 203. Each needs its own, as drop and delete take their row away. The loop
    // variable must stay a reference, since a copy would not lie within the array.
    CItem* first = session->findLoadedItem(DWORD(201 + (&c - cases)));
    ASSERT_NE(first, nullptr);
    focus(first);
    server->requests.clear();
    boxes.texts.clear();
    boxes.answers = {c.choice};
    if (c.yes) boxes.answers.push_back(c.yes);
    list->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
    pump();
    ASSERT_GE(boxes.texts.size(), 1u) << c.what;
    EXPECT_EQ(boxes.texts[0], "Do you want to delete this message or remove yourself from the discussion?");
    if (c.opcode) {
      // Exactly one request may go out: dropping out must not delete the message as well, nor
      // deleting also drop the user.
      ASSERT_EQ(server->requests.size(), 1u) << c.what;
      EXPECT_EQ(server->requests[0].opcode, c.opcode) << c.what;
      list->Invalidate(TRUE);
      pump();
      const std::vector<DWORD> rows = lineIds();
      EXPECT_EQ(std::count(rows.begin(), rows.end(), DWORD(201 + (&c - cases))), 0) << c.what;
    } else {
      EXPECT_TRUE(server->requests.empty()) << c.what;
    }
  }
}

TEST_F(ListCommandsTest, CloseFoldsTheThreadAndTheSummaryCommandsSwitchTheFullText) {
  sectionWithRights(CSectionItem::kRightRead);
  auto subs = subjects(box, {201, 202});
  auto reps = replies(subs[0], 301, 2);
  // A braced list in a range for needs one element type, so the subject and the replies are cast
  // to their common base.
  for (CItem* i : {static_cast<CItem*>(subs[0]), static_cast<CItem*>(reps[0]), static_cast<CItem*>(reps[1])})
    i->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();

  // Full text: the thread opens and every message of it shows its text.
  list->setFocusLine(subs[0], 0, FALSE);
  // The thread is still folded here, so this one command has to open it and also switch the text
  // on for the root and its replies.
  list->SendMessage(WM_COMMAND, CMessageList::kCmdFullText, 0);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 301, 302, 202}));
  EXPECT_TRUE(list->showsFullText(subs[0]));
  EXPECT_TRUE(list->showsFullText(reps[1]));
  list->SendMessage(WM_COMMAND, CMessageList::kCmdSummary, 0);
  pump();
  EXPECT_FALSE(list->showsFullText(reps[1]));
  EXPECT_TRUE(list->isExpanded(subs[0])) << "the summary keeps the thread open";

  // Close from a reply folds its thread and moves the focus to the root.
  list->setFocusLine(reps[1], list->lineOfItem(reps[1]), FALSE);
  // The summary command has just turned this reply's full text off. It is turned on again so that
  // Close has something to undo.
  list->setFullText(reps[1], TRUE);
  list->SendMessage(WM_COMMAND, 61242, 0);
  pump();
  EXPECT_EQ(list->getCurrentNode(), subs[0]);
  EXPECT_FALSE(list->isExpanded(subs[0]));
  EXPECT_FALSE(list->showsFullText(reps[1]));
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202}));
}

}  // namespace

namespace {

TEST_F(ListCommandsTest, TheStatusPanesShowTheDateAndTheFileSizeOfTheCurrentItem) {
  sectionWithRights(CSectionItem::kRightRead | CSectionItem::kRightPost);
  auto subs = subjects(box, {201, 202});
  // Only the first subject gets a time; the second is left without one for the empty pane further
  // down.
  subs[0]->setPostedTime(CTime(kPosted));
  focus(subs[0]);
  EXPECT_EQ(std::string(list->datePaneText()), std::string(formatDateTime(CTime(kPosted), kDateText, kTimeNoSeconds, ' ')));
  CString size = "stale";
  EXPECT_FALSE(list->sizePaneText(size)) << "a message has no file";
  // A time never set shows nothing.
  focus(subs[1]);
  EXPECT_EQ(std::string(list->datePaneText()), "");

  // The selected attachment's own time and size, in kilobytes, at least 1.
  auto* file = new CFileItem;
  file->setId(900);
  // One day after the message's time, so the date shown below can only be the attachment's and not
  // that of a message.
  file->fileTime = CTime(kPosted + 86400);
  // The test keeps a reference of its own while the list has the file selected. At the end the
  // selection is cleared first and the reference released after it, so the list is not left
  // pointing at a freed item.
  CItem::addRef(file);
  // Whole kilobytes, rounded down but never below 1: 100 bytes give 0 and show as 1k, 3000 / 1024
  // is 2.9 and shows as 2k, and 5 MB stay 5120k instead of changing the unit.
  struct Case {
    DWORD bytes;
    const char* shown;
  } cases[] = {{0, "1k"}, {100, "1k"}, {1024, "1k"}, {3000, "2k"}, {5 * 1024 * 1024, "5120k"}};
  for (const Case& c : cases) {
    file->fileSize = c.bytes;
    list->setSelectedAttachment(file);
    ASSERT_TRUE(list->sizePaneText(size));
    EXPECT_EQ(std::string(size), c.shown) << c.bytes;
  }
  EXPECT_EQ(std::string(list->datePaneText()),
            std::string(formatDateTime(CTime(kPosted + 86400), kDateText, kTimeNoSeconds, ' ')));
  list->setSelectedAttachment(nullptr);
  CItem::release(file);
}

// Records the dialogs that come up and cancels them.
struct Opened {
  std::vector<int> templates;
  // Static because the hook takes a plain function and a context pointer; the object comes back
  // through ctx. Returning IDCANCEL closes the dialog at once, so the test does not wait for a
  // user.
  static int handle(const PlatformModalRequest& r, void* ctx) {
    static_cast<Opened*>(ctx)->templates.push_back(r.templateId);
    return IDCANCEL;
  }
};

TEST_F(ListCommandsTest, FyiAndAddParticipantsOpenTheirPickers) {
  sectionWithRights(CSectionItem::kRightRead | CSectionItem::kRightPost);
  auto subs = subjects(box, {201});
  list->resetToRoot(section);
  pump();
  Opened opened;
  PlatformModalHandler old = platformSetModalHandler(Opened::handle, &opened);
  // Without a current item neither runs.
  list->SendMessage(WM_COMMAND, 61226);
  list->SendMessage(WM_COMMAND, 1105);
  EXPECT_TRUE(opened.templates.empty());
  focus(subs[0]);
  list->SendMessage(WM_COMMAND, 61226);
  list->SendMessage(WM_COMMAND, 1105);
  // The earlier handler is put back before the results are compared, so nothing can call into the
  // local opened after the test ends.
  platformSetModalHandler(old, nullptr);
  EXPECT_EQ(opened.templates, (std::vector<int>{10005, 1105}));
}

// The right button's menu is for the row it was opened on: rows that come,
// open or go above that row while the menu is up leave Delete for its
// item, and when the item itself goes the command goes with it.
TEST_F(ListCommandsTest, TheMenusCommandIsForTheRowItWasOpenedOnWhateverMovesMeanwhile) {
  const HWND helper = inLoopWindow();
  // The id the server gives to a newly posted subject. The case that posts sets it just before
  // submitting, and the answer function reads it when the request arrives.
  DWORD posted = 0;
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 3) return {tmtest::reply(r.jobId, Out().l(posted).t(kPosted).bytes())};
    if (r.opcode == 4) return {tmtest::reply(r.jobId, Out().b(0).bytes())};
    return {};
  };
  struct Case {
    const char* what;
    std::function<void(const std::vector<CSubjectItem*>&)> change;
    bool gone;
  } cases[] = {
      {"a subject posted elsewhere comes above it",
       [&](const std::vector<CSubjectItem*>& subs) {
         auto* s = new CSubjectItem;
         s->subject = "New";
         s->text = "Posted elsewhere.";
         s->setSlots(kSlotContent);
         // Five above the second subject's id, so in the first round, with subjects 310 to 350,
         // the new one is 325. It lies before the target 340 and pushes its row down.
         posted = subs[1]->getId() + 5;
         EXPECT_EQ(session->submitItem(box, s, 0, nullptr, TRUE, 0), 1);
       },
       false},
      {"the thread above it opens",
       [&](const std::vector<CSubjectItem*>& subs) { list->setRowExpanded(subs[1], TRUE, TRUE); }, false},
      {"a subject above it goes", [&](const std::vector<CSubjectItem*>& subs) {
         // The windows are told while the item still exists, so that they can let go of it; only
         // then is it taken from the store.
         session->notifyWindows(subs[1], CClientSession::kChangeRemoving);
         session->removeItemFromStore(subs[1]);
       },
       false},
      {"its own subject goes", [&](const std::vector<CSubjectItem*>& subs) {
         session->notifyWindows(subs[3], CClientSession::kChangeRemoving);
         session->removeItemFromStore(subs[3]);
       },
       true},
  };
  CItem* prev = topSection(kTop);
  DWORD id = 300;
  for (const Case& c : cases) {
    // Each case gets a fresh section with ids of its own, as the changes spoil the rows for the
    // next one. The right to delete any item is needed because these subjects are not given the
    // current user as author.
    section = sectionAfter(prev, id, CSectionItem::kRightRead | CSectionItem::kRightPost | CSectionItem::kRightDeleteAny);
    prev = section;
    box = postbox(section);
    auto subs = subjects(box, {id + 10, id + 20, id + 30, id + 40, id + 50});
    replies(subs[1], id + 60, 3);
    focus(subs[0]);
    // Read now, since in the last case the subject itself is gone by the time the request is
    // checked.
    const DWORD target = subs[3]->getId();
    const int line = list->lineOfItem(subs[3]);
    const CRect row = list->lineRect(line);
    int lineUnderMenu = line;
    server->requests.clear();
    boxes.texts.clear();
    boxes.answers = {IDYES};
    // While the menu is up the rows change and show so; then Delete, the
    // menu's fourth entry, is picked.
    inLoop = [&] {
      c.change(subs);
      // Paints at once, inside the menu's loop, so the list has taken in the change before the
      // line is read again and the keys are queued.
      list->UpdateWindow();
      lineUnderMenu = list->lineOfItem(subs[3]);
      for (int i = 0; i < 4; ++i) PostMessageA(list->m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageA(list->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    };
    // Posted, not sent, and before the click: the message waits in the queue until the loop of the
    // open menu fetches it, and so the change runs while the menu is up.
    PostMessageA(helper, WM_USER, 0, 0);
    list->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(row.left + 20, row.top + 5));
    pump();
    EXPECT_FALSE(inLoop) << c.what << ": the change did not run under the menu";
    EXPECT_NE(lineUnderMenu, line) << c.what << ": the row did not move";
    const std::vector<Request> deletes = requestsOf(4);
    if (c.gone) {
      EXPECT_TRUE(deletes.empty()) << c.what;
      EXPECT_TRUE(boxes.texts.empty()) << c.what << ": asked about an item that is gone";
    } else {
      ASSERT_EQ(deletes.size(), 1u) << c.what;
      // The item's id is the last four bytes of the request. It is compared with what Out writes
      // for the same number, so the test need not know the byte order.
      const Bytes& body = deletes[0].body;
      ASSERT_GE(body.size(), 4u);
      EXPECT_EQ(Bytes(body.end() - 4, body.end()), Out().l(target).bytes()) << c.what;
    }
    // The remembered row must be cleared however the menu ended, or a later command could be taken
    // for that old row.
    EXPECT_FALSE(list->hasContextRow()) << c.what;
    id += 100;
  }
  DestroyWindow(helper);
}

// A list closed while its menu is up (its window gone with the session) is
// not touched once the menu has gone.
TEST_F(ListCommandsTest, AListClosedUnderItsMenuIsLeftAlone) {
  const HWND helper = inLoopWindow();
  sectionWithRights(CSectionItem::kRightRead);
  auto subs = subjects(box, {201, 202, 203});
  focus(subs[0]);
  // Worked out beforehand, because there is no list left to ask once the menu has run.
  const CRect row = list->lineRect(list->lineOfItem(subs[2]));
  inLoop = [&] {
    delete list;
    list = nullptr;
  };
  PostMessageA(helper, WM_USER, 0, 0);
  // The list is deleted and the member set to null while this call is still running. What is
  // tested is that the code after the menu, and the pump that follows, do not use the deleted
  // object.
  CMessageList* target = list;
  target->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(row.left + 20, row.top + 5));
  pump();
  EXPECT_EQ(list, nullptr);
  DestroyWindow(helper);
}

// Print on a file's menu shows the file in the viewer, and the viewer asks
// for the printer as its own File > Print does.
TEST_F(ListCommandsTest, PrintOnAFileHasTheViewerPrintIt) {
  // Declared first and so destroyed last: the directory outlives the cache that is removed at the
  // end of the test.
  tmtest::TempHome home;
  CWinApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
  app.m_pMainWnd = main;
  ASSERT_TRUE(createFileCache());
  const std::string text = "Minutes of the meeting\n";
  const std::string cached = std::string(fileCache->cacheDirectory()) + "minutes.txt";
  tmtest::writeFile(cached, std::vector<unsigned char>(text.begin(), text.end()));
  // The entry has the same id, name and size as the file item below and is marked complete, so the
  // viewer can be given the local copy and no server answer is needed.
  fileCache->add(cached.c_str(), "minutes.txt", 900, DWORD(text.size()));
  fileCache->setStateByPath(cached.c_str(), CFileCache::kComplete);
  FileFetchHooks hooks;
  hooks.openInViewer = openFetchedFile;
  setFileFetchHooks(hooks);

  sectionWithRights(CSectionItem::kRightRead);
  auto subs = subjects(box, {201});
  focus(subs[0]);
  auto* file = new CFileItem;
  file->setId(900);
  file->fileName = "minutes.txt";
  file->fileSize = DWORD(text.size());
  CItem::addRef(file);
  list->setSelectedAttachment(file);
  std::vector<std::string> asked;
  // A lambda without captures converts to the plain function the hook wants, so the list of names
  // travels through the context pointer. The dialog is cancelled, which keeps the test from
  // printing.
  PlatformModalHandler old = platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(r.name ? r.name : "");
        return int(IDCANCEL);
      },
      &asked);
  list->SendMessage(WM_COMMAND, kCmdPrintItem);
  platformSetModalHandler(old, nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{"Print"});
  CFrameWnd* viewer = main->MDIGetActive();
  ASSERT_NE(viewer, nullptr);
  CString title;
  viewer->GetWindowText(title);
  EXPECT_EQ(std::string(title), "View minutes.txt (Text) ");

  // The selection is cleared before the last reference is released, and the main window goes
  // before the application's pointer to it is reset and the cache is deleted.
  list->setSelectedAttachment(nullptr);
  CItem::release(file);
  setFileFetchHooks(FileFetchHooks{});
  main->DestroyWindow();
  app.m_pMainWnd = nullptr;
  deleteFileCache();
}

}  // namespace
