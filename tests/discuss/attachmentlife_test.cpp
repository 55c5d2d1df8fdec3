// A message's attached file while the list, Save As, View or a download
// holds it and another client edits, deletes or moves the message: the file
// outlives its message's list for as long as it is held, the list's choice
// goes with it, and the command that was waiting says the file is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/outlineline.h"
#include "platform/ui/modalhook.h"
#include "protocol/filecommands.h"
#include "protocol/filefetch.h"
#include "tests/discuss/messagelistfixture.h"
#include "tests/support/temp_home.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200, kOther = 210, kSubject = 250, kFile = 301;
constexpr UINT kCmdSaveAs = 61266, kCmdView = 61220;
// "The server could not locate and open the file."
constexpr WPARAM kFileGoneText = 1072;

enum Change { kEdit, kDelete, kMoveAway };
enum Holder { kChosen, kSaveAsBox, kViewBox, kTransfer };

// Run by the Save As dialog and by the message boxes while they are up.
std::function<void()> duringBox;
std::string copyPath;
BOOL saveCopyDialog(HWND, const CString&, CString& path) {
  if (duringBox) std::exchange(duringBox, nullptr)();
  path = copyPath.c_str();
  return TRUE;
}

// A list over a session with a file cache; Save As of a file writes under
// the name copyPath holds.
class FileListTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    session->setNewOnly(FALSE);
    copyPath = home.file("copy.txt");
    ASSERT_TRUE(createFileCache());
    FileCommandDialogs dialogs;
    dialogs.saveCopy = saveCopyDialog;
    setFileCommandDialogs(dialogs);
  }
  void TearDown() override {
    duringBox = nullptr;
    setFileCommandDialogs(FileCommandDialogs{});
    MessageListTest::TearDown();
    deleteFileCache();
  }
  // The file request (12) the server was asked.
  size_t fileRequests() const { return requestsOf(kFileRequest).size(); }
  bool toldGone() const {
    for (auto& s : spy.shown)
      if (s.first == kFileGoneText) return true;
    return false;
  }

  tmtest::TempHome home;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
  CSubjectItem* message = nullptr;
};

class AttachmentLifeTest : public FileListTest, public ::testing::WithParamInterface<std::tuple<Holder, Change>> {
 protected:
  void SetUp() override {
    FileListTest::SetUp();
    boxTexts.clear();
    // A download for Save As ends at once (the server cannot read the
    // file); one for View gets no answer and runs on.
    answer = [this](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == kFileRequest && std::get<0>(GetParam()) == kSaveAsBox) return {Out().n(18).n(r.jobId).n(8).bytes()};
      return {};
    };
    setMessageBoxHandler(
        [](const MessageBoxRequest& r, void* ctx) {
          static_cast<AttachmentLifeTest*>(ctx)->boxTexts.push_back(r.text ? r.text : "");
          if (duringBox) std::exchange(duringBox, nullptr)();
          return int(IDOK);
        },
        this);
    CSectionItem* top = topSection(kTop, CSectionItem::kRightRead | CSectionItem::kRightPost);
    section = sectionAfter(top, kSection, CSectionItem::kRightRead | CSectionItem::kRightPost);
    box = postbox(section);
    otherBox = postbox(sectionAfter(section, kOther));
    message = subjects(box, {kSubject})[0];
    message->text = "The plan";
    auto* file = new CFileItem;
    file->setId(kFile);
    file->fileName = "plan.txt";
    file->fileSize = 5000;
    message->addAttachment(file);
    message->setSlots(kSlotContent);
    list->resetToRoot(section);
    pump();
    list->setFocusLine(message, list->lineOfItem(message), FALSE);
    // The chip is chosen as the Right key chooses it.
    list->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
  }
  // What another client does to the message, as the session hears it.
  void change(Change c) {
    switch (c) {
      case kEdit: {
        // The message read anew: its summary again, the file counted but
        // not sent.
        Bytes rec = Out().w(0).b(0).l(kSubject).l(box->getId()).t(kPosted).l(1).b(0).b(1).s("Subject").s("The plan, edited").bytes();
        CFlat flat(DWORD(rec.size()), rec.data());
        message->unflatten(flat, kRecordSummary, session);
        session->notifyWindows(message, CClientSession::kChangeState);
        break;
      }
      case kDelete:
        session->notifyWindows(message, CClientSession::kChangeRemoving);
        session->removeItemFromStore(message);
        break;
      case kMoveAway:
        session->moveItem(message, otherBox);
        break;
    }
  }
  CDirEntry* otherBox = nullptr;
  std::vector<std::string> boxTexts;
};

TEST_P(AttachmentLifeTest, TheHolderOutlivesTheMessagesFileAndSaysItIsGone) {
  const auto [holder, c] = GetParam();
  ASSERT_NE(list->selectedAttachment(), nullptr);
  ASSERT_EQ(list->selectedAttachment()->getId(), kFile);
  CString size;
  ASSERT_TRUE(list->sizePaneText(size));
  EXPECT_EQ(std::string(size), "4k");
  const bool gone = c != kMoveAway;
  switch (holder) {
    case kChosen:
      change(c);
      break;
    case kSaveAsBox:
      duringBox = [&] { change(c); };
      list->SendMessage(WM_COMMAND, kCmdSaveAs);
      // Only a file still there is fetched.
      EXPECT_EQ(fileRequests(), gone ? 0u : 1u);
      break;
    case kViewBox: {
      // A download of the file is under way: View says so in a box.
      const std::string path = std::string(fileCache->cacheDirectory()) + "plan.txt";
      FILE* partial = fopen(path.c_str(), "wb");
      ASSERT_NE(partial, nullptr);
      fputs("The first part", partial);
      fclose(partial);
      fileCache->add(path.c_str(), "plan.txt", kFile, 5000);
      fileCache->setStateByPath(path.c_str(), CFileCache::kInTransfer);
      duringBox = [&] { change(c); };
      list->SendMessage(WM_COMMAND, kCmdView);
      ASSERT_EQ(boxTexts.size(), 1u);
      EXPECT_EQ(boxTexts[0], "File is already being transferred, please wait.");
      EXPECT_EQ(fileRequests(), 0u);
      break;
    }
    case kTransfer:
      // The server sends nothing yet: the download runs on.
      list->SendMessage(WM_COMMAND, kCmdView);
      ASSERT_EQ(fileRequests(), 1u);
      change(c);
      break;
  }
  pump();
  // A command that was waiting on the file says it is gone.
  EXPECT_EQ(toldGone(), gone && (holder == kSaveAsBox || holder == kViewBox));
  // The list's choice went with the file (a moved message's row left the
  // list, and may have taken the choice along).
  if (gone) {
    EXPECT_EQ(list->selectedAttachment(), nullptr);
  }
  if (CItem* still = list->selectedAttachment()) {
    EXPECT_FALSE(still->hasState(kStateDiscarded));
  }
  // The size pane shows the message's, which has no file of its own.
  EXPECT_EQ(list->sizePaneText(size), list->selectedAttachment() != nullptr);
  // The row paints without the file that went.
  list->RedrawWindow();
  pump();
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Holder, Change>>& info) {
  static const char* const holders[] = {"Chosen", "SaveAsBox", "ViewBox", "Transfer"};
  static const char* const changes[] = {"Edit", "Delete", "MoveAway"};
  return std::string(holders[std::get<0>(info.param)]) + changes[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(HoldersAndChanges, AttachmentLifeTest,
                         ::testing::Combine(::testing::Values(kChosen, kSaveAsBox, kViewBox, kTransfer),
                                            ::testing::Values(kEdit, kDelete, kMoveAway)),
                         caseName);

// Another client edits the message; the session's sync says so (op 10) and
// the list reads the message again as it shows it. The new text is what
// the row shows, collapsed or in full, short or past the summary's 128
// bytes. A file the edit left as it was stays chosen, and Save As saves it.
class EditedMessageTest : public FileListTest {
 protected:
  void SetUp() override {
    FileListTest::SetUp();
    // A text file's Save dialog is noted and cancelled.
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void* ctx) {
          static_cast<EditedMessageTest*>(ctx)->dialogs.push_back(r.name ? r.name : "");
          return int(IDCANCEL);
        },
        this);
    answer = [this](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == 31)
        return {tmtest::reply(r.jobId, Out().b(0).b(10).l(messageId).bytes()), tmtest::reply(r.jobId, Out().b(255).bytes())};
      if (r.opcode == 2) return {tmtest::reply(r.jobId, record(r.body.at(0)))};
      // The server cannot read the file: a download ends at once.
      if (r.opcode == kFileRequest) return {Out().n(18).n(r.jobId).n(8).bytes()};
      return {};
    };
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    FileListTest::TearDown();
  }

  // A section of its own with the message and its file, in the list.
  void showMessage(DWORD sectionId, const std::string& before) {
    CItem* prev = section ? static_cast<CItem*>(section) : topSection(kTop);
    section = sectionAfter(prev, sectionId, CSectionItem::kRightRead | CSectionItem::kRightPost);
    box = postbox(section);
    messageId = sectionId + 5;
    message = subjects(box, {messageId})[0];
    message->subject = "Menu";
    message->text = before.c_str();
    auto* file = new CFileItem;
    Bytes rec = fileRecord(5000);
    CFlat flat(DWORD(rec.size()), rec.data());
    file->unflatten(flat, kRecordSummary | kRecordDetails, session);
    message->addAttachment(file);
    message->setSlots(kSlotContent);
    list->resetToRoot(section);
    pump();
    list->setFocusLine(message, list->lineOfItem(message), FALSE);
  }
  // The message as the server holds it now, under a read's flags: the
  // summary holds the text's first 128 bytes unless the details come too,
  // the details alone bring the rest, and the files follow the details.
  Bytes record(BYTE flags) {
    Out o;
    o.w(flags).b(19).w(0).b(0).l(messageId).l(box->getId()).t(kPosted).l(1);
    if (flags & kRecordSummary)
      o.b(0).b(fileSize ? 1 : 0).s("Menu").s((flags & kRecordDetails) ? text.c_str() : text.substr(0, 128).c_str());
    else
      o.s(text.size() > 128 ? text.substr(128).c_str() : "");
    if ((flags & kRecordDetails) && fileSize) o.w(flags).b(kKindFile).raw(fileRecord(fileSize));
    return o.bytes();
  }
  Bytes fileRecord(DWORD size) const {
    return Out().l(kFile).l(messageId).t(kPosted).l(1).l(size).t(kPosted).w(0).s("menu.txt").bytes();
  }
  // Another client edits the message; the sync tells the session.
  void edit(const std::string& after) {
    text = after;
    conn->requestTreeSync(section);
  }
  std::vector<BYTE> readModes() const {
    std::vector<BYTE> modes;
    for (const Request& r : requestsOf(2)) modes.push_back(r.body.at(0));
    return modes;
  }

  // The message in full with its chip, which is chosen; where the chip lies.
  CPoint showWithChip(DWORD sectionId) {
    showMessage(sectionId, "Bon appetit: 5.");
    list->setFullText(message, TRUE);
    list->RedrawWindow();
    pump();
    return chipPoint();
  }
  // A click: the button comes up again while the press waits to see a drag.
  void click(CPoint at) {
    PostMessageA(list->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    pump();
  }
  // Where the message's chip lies: the first point from the bottom of its
  // row whose click chooses the file.
  CPoint chipPoint() {
    const CRect row = list->lineRect(list->lineOfItem(message));
    for (int y = row.bottom - 3; y > row.top; y -= 3)
      for (int x = row.left + 4; x < row.right; x += 8) {
        click(CPoint(x, y));
        if (list->selectedAttachment()) return CPoint(x, y);
      }
    return CPoint(-1, -1);
  }
  // The right button on the point; under its menu, what runs, and then
  // Save As, the menu's third entry, is picked.
  void saveAsFromMenuAt(CPoint at, std::function<void()> underMenu = nullptr) {
    const HWND helper = inLoopWindow();
    inLoop = [&] {
      if (underMenu) underMenu();
      for (int i = 0; i < 3; ++i) PostMessageA(list->m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageA(list->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    };
    PostMessageA(helper, WM_USER, 0, 0);
    list->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    pump();
    EXPECT_FALSE(inLoop) << "the menu did not come";
    inLoop = nullptr;
    DestroyWindow(helper);
  }
  bool copyWritten() const {
    FILE* f = fopen(copyPath.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
  }

  DWORD messageId = 0;
  DWORD fileSize = 5000;
  std::string text;
  std::vector<std::string> dialogs;
};

TEST_F(EditedMessageTest, TheRowShowsTheNewTextWhole) {
  const std::string longBefore = "Welcome to the Dorvel.\r\nSay hello. " + std::string(100, 'o') + "\r\nOLD TAIL";
  const std::string longAfter = "Welcome, EDITED.\r\nSay hello. 0123456789 x9 " + std::string(100, 'n') +
                                "\r\nTAIL LINE AFTER 128 BYTES - edited";
  struct {
    const char* what;
    std::string before, after;
    bool full;
  } cases[] = {
      {"short, collapsed", "Bon appetit: 5.", "Bon appetit: 7 (changed again).", false},
      {"short, in full", "Bon appetit: 5.", "Bon appetit: 7 (changed again).", true},
      {"past 128 bytes, collapsed", longBefore, longAfter, false},
      {"past 128 bytes, in full", longBefore, longAfter, true},
  };
  DWORD id = 300;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    showMessage(id += 10, c.before);
    if (c.full) list->setFullText(message, TRUE);
    list->RedrawWindow();
    pump();
    server->requests.clear();
    edit(c.after);
    pump();
    EXPECT_EQ(readModes(), (std::vector<BYTE>{3})) << "the row read the whole record again";
    EXPECT_EQ(std::string(LPCSTR(message->text)), c.after);
    EXPECT_EQ(std::string(LPCSTR(message->getTitle())), c.after.substr(0, c.after.find('\r')));
    const int line = list->lineOfItem(message);
    ASSERT_GE(line, 0);
    if (c.full) {
      auto* post = dynamic_cast<CPostLine*>(list->lines().at(line));
      ASSERT_NE(post, nullptr);
      EXPECT_EQ(post->fullTextLength, int(c.after.size())) << "the row wrapped the new text";
    }
  }
}

TEST_F(EditedMessageTest, AFileTheEditLeftAsItWasStaysChosenAndIsSaved) {
  showMessage(400, "Bon appetit: 5.");
  // The chips show with the full text; the first is chosen.
  list->setFullText(message, TRUE);
  list->RedrawWindow();
  pump();
  list->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
  CItem* file = list->selectedAttachment();
  ASSERT_NE(file, nullptr);
  server->requests.clear();
  edit("Bon appetit: 7 (changed again).");
  pump();
  list->RedrawWindow();
  pump();
  EXPECT_EQ(std::string(LPCSTR(message->text)), "Bon appetit: 7 (changed again).");
  EXPECT_EQ(message->getAttachment(0), file);
  EXPECT_EQ(list->selectedAttachment(), file) << "the file stays chosen";
  list->SendMessage(WM_COMMAND, kCmdSaveAs);
  EXPECT_TRUE(dialogs.empty()) << "the message's text was offered to be saved";
  EXPECT_EQ(fileRequests(), 1u) << "the file is fetched to be saved";
  EXPECT_FALSE(toldGone());
}

// The chip's own menu is up when the edit comes: its commands are for the
// file it was opened on. A file the edit changed or took away is no longer
// there to save: the user hears so, and nothing is fetched or written under
// the name typed. One the edit left as it was is saved.
TEST_F(EditedMessageTest, SaveAsFromTheChipsMenuSavesItsFileOrSaysItIsGone) {
  struct {
    const char* what;
    DWORD sizeAfter;
    bool kept;
  } cases[] = {
      {"the file changed", 7000, false},
      {"the file removed", 0, false},
      {"the file left as it was", 5000, true},
  };
  DWORD id = 500;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fileSize = 5000;
    const CPoint chip = showWithChip(id += 10);
    ASSERT_GE(chip.x, 0) << "no chip to click";
    CItem* file = list->selectedAttachment();
    ASSERT_NE(file, nullptr);
    server->requests.clear();
    spy.shown.clear();
    dialogs.clear();
    saveAsFromMenuAt(chip, [&] {
      fileSize = c.sizeAfter;
      edit("Bon appetit: 7 (changed again).");
      pump();
      EXPECT_EQ(std::string(LPCSTR(message->text)), "Bon appetit: 7 (changed again).");
      EXPECT_EQ(message->getAttachment(0) == file, c.kept);
    });
    EXPECT_TRUE(dialogs.empty()) << "the message's text was offered to be saved";
    EXPECT_EQ(fileRequests(), c.kept ? 1u : 0u);
    EXPECT_EQ(toldGone(), !c.kept);
    EXPECT_FALSE(copyWritten());
  }
}

// With the edit's sync done, the chip is chosen by the first click on it,
// and the right button on it, clicked first or after, brings the chip's
// menu, not the message's.
TEST_F(EditedMessageTest, AfterTheSyncTheChipIsChosenAndItsMenuComes) {
  DWORD id = 600;
  for (const bool clickFirst : {true, false}) {
    SCOPED_TRACE(clickFirst ? "clicked, then the right button" : "the right button alone");
    const CPoint chip = showWithChip(id += 10);
    ASSERT_GE(chip.x, 0) << "no chip to click";
    // The focus back on the row alone, as the sync leaves it.
    list->setSelectedAttachment(nullptr);
    edit("Bon appetit: 7 (changed again).");
    pump();
    list->RedrawWindow();
    pump();
    ASSERT_EQ(std::string(LPCSTR(message->text)), "Bon appetit: 7 (changed again).");
    if (clickFirst) {
      click(chip);
      ASSERT_NE(list->selectedAttachment(), nullptr) << "the first click chose nothing";
      EXPECT_EQ(list->selectedAttachment(), message->getAttachment(0));
    }
    server->requests.clear();
    dialogs.clear();
    saveAsFromMenuAt(chip);
    EXPECT_TRUE(dialogs.empty()) << "the message's menu came";
    EXPECT_EQ(fileRequests(), 1u) << "the chip's Save As fetches its file";
  }
}

}  // namespace
