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

class AttachmentLifeTest : public MessageListTest, public ::testing::WithParamInterface<std::tuple<Holder, Change>> {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    session->setNewOnly(FALSE);
    boxTexts.clear();
    copyPath = home.file("copy.txt");
    // A download for Save As ends at once (the server cannot read the
    // file); one for View gets no answer and runs on.
    answer = [this](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == kFileRequest && std::get<0>(GetParam()) == kSaveAsBox) return {Out().n(18).n(r.jobId).n(8).bytes()};
      return {};
    };
    ASSERT_TRUE(createFileCache());
    FileCommandDialogs dialogs;
    dialogs.saveCopy = saveCopyDialog;
    setFileCommandDialogs(dialogs);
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
  void TearDown() override {
    duringBox = nullptr;
    setFileCommandDialogs(FileCommandDialogs{});
    MessageListTest::TearDown();
    deleteFileCache();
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
  CDirEntry* otherBox = nullptr;
  CSubjectItem* message = nullptr;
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

}  // namespace
