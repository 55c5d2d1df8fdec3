// The band's tiles in drags: what a tile drag carries, which drops a tile
// takes (the move rules, text, another session's data), the cyan drop tile,
// and what a drop does: a move through request 43, or a new subject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discuss/composewnd.h"
#include "discuss/dorvelwindow.h"
#include "discuss/itemtransfer.h"
#include "discuss/messagelist.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/messagebox.h"
#include "tests/discuss/treesession.h"
#include "tests/protocol/loopserver.h"

namespace {

// Drags sections and text over the band's tiles, drops them, and checks the effect offered, the
// framed tile and the result. The fixture opens a viewer window on a small section tree over a
// recording transport, and each test sets the rights that decide the drop. dropOn plays a whole
// drag: it asks onTileDragOver, then either drops with that effect or leaves. A move shows up as a
// request in tree.transport.sent, dropped text as a new subject window. Answers to earlier drags
// are kept, so forgetDropAnswers has to come between drags whose rights differ.
class TestApp : public CWinApp {};

// Every question is answered Yes.
struct Boxes {
  std::vector<std::string> texts;
  static int answer(const MessageBoxRequest& r, void* context) {
    // The context is the fixture's boxes, handed over with the handler. A null text is kept as an
    // empty one, since std::string can't be built from null.
    static_cast<Boxes*>(context)->texts.push_back(r.text ? r.text : "");
    return IDYES;
  }
};

// The callback captures nothing, so the list travels through the LPARAM. A handle without a
// permanent CWnd gives null, which dynamic_cast passes on, so windows of other kinds are skipped.
std::vector<CNewSubjectWnd*> newSubjectWindows() {
  std::vector<CNewSubjectWnd*> found;
  ::EnumWindows(
      [](HWND h, LPARAM out) -> BOOL {
        if (auto* w = dynamic_cast<CNewSubjectWnd*>(CWnd::FromHandlePermanent(h)))
          reinterpret_cast<std::vector<CNewSubjectWnd*>*>(out)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class TileDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    setMessageBoxHandler(Boxes::answer, &boxes);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    // Kept answers outlive the fixture, so they are dropped at both ends of a test.
    forgetDropAnswers();
    // Dorvel > A (> C), B
    subs = tree.addSections(tree.top, {"A", "B"}, 110);
    // Each section uses two ids, its own and its postbox's: A and B take 110 to 113 and C takes
    // 120 and 121, clear of 100 and 101 at the top.
    inner = tree.addSections(subs[0], {"C"}, 120)[0];
    frame = openViewerWindow(tree.connection);
    ASSERT_NE(frame, nullptr);
    band = frame->view();
    // Only the direct subsections get tiles here; C lies one level deeper.
    ASSERT_EQ(band->subsectionTiles().size(), 2u);
  }
  void TearDown() override {
    // The list is complete before the first window is destroyed, so the enumeration is not
    // disturbed.
    for (CNewSubjectWnd* w : newSubjectWindows()) w->DestroyWindow();
    if (frame) frame->DestroyWindow();
    // Lets the messages posted by the closing windows run while the main window still exists.
    pump();
    forgetDropAnswers();
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // Finds subsections and the sections of the path alike; null means the section has no tile.
  CTile* tileOf(CItem* section) {
    for (auto& t : band->subsectionTiles())
      if (t->item.get() == section) return t.get();
    for (auto& t : band->pathTiles())
      if (t->item.get() == section) return t.get();
    return nullptr;
  }
  static CPoint middle(const CTile* t) { return t->rect.CenterPoint(); }
  static COleDataSource* itemSource(CClientSession* session, CItem* item) {
    auto* src = new COleDataSource;
    src->CacheGlobalData(getItemClipboardFormat(), makeItemDragData(session, item));
    return src;
  }
  // The size is given separately so that a test can pass a block without a closing zero.
  static COleDataSource* textSource(const char* text, size_t bytes) {
    auto* src = new COleDataSource;
    src->CacheGlobalData(CF_TEXT, globalAllocCopy(text, bytes));
    return src;
  }
  // Over the tile, then dropped when the band answered: the answer and
  // whether the drop did something.
  std::pair<DROPEFFECT, BOOL> dropOn(COleDataSource* src, CTile* tile) {
    COleDataObject data;
    data.Attach(src);
    // Gives up the reference that came with new; from here on data keeps the source alive.
    src->InternalRelease();
    const CPoint p = middle(tile);
    const DROPEFFECT over = band->onTileDragOver(&data, MK_LBUTTON, p);
    // The drop gets the effect the band itself offered. A refused drag ends with a leave instead,
    // so no frame stays behind.
    const BOOL dropped = over ? band->onTileDrop(&data, over, p) : FALSE;
    if (!over) band->onTileDragLeave();
    pump();
    return {over, dropped};
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
  Boxes boxes;
  TreeSession tree;
  std::vector<CSectionItem*> subs;
  CSectionItem* inner = nullptr;
  CPalvoraViewer* frame = nullptr;
  CDorvelView* band = nullptr;
};

TEST_F(TileDrag, ATileDragsItsSectionAloneAndAWebTileNothing) {
  COleDataSource* src = band->makeTileDragSource(tileOf(subs[1]));
  ASSERT_NE(src, nullptr);
  COleDataObject data;
  data.Attach(src);
  src->InternalRelease();
  EXPECT_EQ(readItemFromData(&data, tree.session), subs[1]);
  EXPECT_FALSE(data.IsDataAvailable(CF_TEXT)) << "a section has no text form";
  // Adds a path tile with no item behind it, so there is nothing to drag.
  band->setTitle("A page");
  ASSERT_EQ(band->pathTiles().back()->item.get(), nullptr);
  EXPECT_EQ(band->makeTileDragSource(band->pathTiles().back().get()), nullptr);
}

TEST_F(TileDrag, TheDropRulesOfTiles) {
  constexpr WORD kRead = CSectionItem::kRightRead, kPost = CSectionItem::kRightPost,
                 kManage = CSectionItem::kRightManage;
  // Its top section has id 100, as in the fixture's tree, so the id alone can't tell the two
  // sessions apart.
  TreeSession other;
  struct Case {
    const char* what;
    CSectionItem* dragged;  // null: text
    CSectionItem* onto;
    WORD draggedRights, targetRights;
    DROPEFFECT expected;
  } cases[] = {
      {"a section moves where both sections allow managing", subs[0], subs[1], kManage, kManage, DROPEFFECT_MOVE},
      {"a section without 0x80 stays", subs[0], subs[1], kRead, kManage, DROPEFFECT_NONE},
      {"the target section must allow it too", subs[0], subs[1], kManage, kRead | kPost, DROPEFFECT_NONE},
      {"never onto itself", subs[0], subs[0], kManage, kManage, DROPEFFECT_NONE},
      {"never onto its present parent", subs[0], tree.top, kManage, kManage, DROPEFFECT_NONE},
      {"text where posting is allowed", nullptr, subs[1], 0, kRead | kPost, DROPEFFECT_COPY},
      {"text where it is not", nullptr, subs[1], 0, kRead, DROPEFFECT_NONE},
  };
  for (const Case& c : cases) {
    // The first three cases drag A onto B with different rights; an answer kept from one would
    // decide the next.
    forgetDropAnswers();
    // Everything goes back to reading only before the case's own rights are set, so none are left
    // over from the case before.
    for (CSectionItem* s : {subs[0], subs[1], tree.top}) s->rights = kRead;
    if (c.dragged) c.dragged->rights = c.draggedRights;
    c.onto->rights = c.targetRights;
    CTile* tile = tileOf(c.onto);
    ASSERT_NE(tile, nullptr) << c.what;
    COleDataSource* src = c.dragged ? itemSource(tree.session, c.dragged) : textSource("Hello", 6);
    COleDataObject data;
    data.Attach(src);
    src->InternalRelease();
    EXPECT_EQ(band->onTileDragOver(&data, MK_LBUTTON, middle(tile)), c.expected) << c.what;
    // The tile that takes the drop is the framed one.
    EXPECT_EQ(band->dropTile(), tile) << c.what;
    // The frame is there in the refused cases too, and leaving must remove it.
    band->onTileDragLeave();
    EXPECT_EQ(band->dropTile(), nullptr);
  }
  // A section moved within this session where everything would allow it:
  // the same drag from another session is refused, text and all.
  for (CSectionItem* s : {subs[0], subs[1]}) s->rights = kManage | kPost | kRead;
  forgetDropAnswers();
  COleDataSource* foreign = itemSource(other.session, other.top);
  CString text = "Some text";
  // With posting allowed on B, this text alone would be taken as a copy. The foreign section
  // beside it must rule that out.
  foreign->CacheGlobalData(CF_TEXT, globalAllocCopy(LPCSTR(text), size_t(text.GetLength()) + 1));
  auto r = dropOn(foreign, tileOf(subs[1]));
  EXPECT_EQ(r.first, DROPEFFECT_NONE);
  EXPECT_FALSE(r.second);
  EXPECT_TRUE(newSubjectWindows().empty());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(TileDrag, ADroppedSectionIsMovedThroughRequest43) {
  for (CSectionItem* s : {subs[0], subs[1]}) s->rights = CSectionItem::kRightRead | CSectionItem::kRightManage;
  // Opening the window may have sent requests already, so only the growth is checked.
  const size_t before = tree.transport.sent.size();
  auto r = dropOn(itemSource(tree.session, subs[0]), tileOf(subs[1]));
  EXPECT_EQ(r.first, DROPEFFECT_MOVE);
  EXPECT_TRUE(r.second);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Are you sure you want to move this item?");
  ASSERT_EQ(tree.transport.sent.size(), before + 1);
  // The item, its present parent, the new parent (a section itself, not its
  // postbox) and no new name.
  const tmtest::Bytes tail = tmtest::Out().l(subs[0]->getId()).l(tree.top->getId()).l(subs[1]->getId()).s("").bytes();
  const tmtest::Bytes& sent = tree.transport.sent.back();
  ASSERT_GE(sent.size(), tail.size());
  // Compared from the end, because the request starts with bytes this test does not check. The ids
  // expected are 110, 100 and 112.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sent.end() - std::ptrdiff_t(tail.size())));
  EXPECT_EQ(band->dropTile(), nullptr) << "the frame goes with the drop";
}

TEST_F(TileDrag, DroppedTextStartsANewSubjectInTheTilesSection) {
  subs[1]->rights = CSectionItem::kRightRead | CSectionItem::kRightPost;
  // A block without its closing zero ends where the block ends.
  const char raw[] = {'L', 'u', 'n', 'c', 'h', '\r', '\n', 'A', 't', ' ', 'n', 'o', 'o', 'n'};
  // The 14 bytes split at the line break: the first line becomes the subject and the rest the
  // message, with the break in neither.
  auto r = dropOn(textSource(raw, sizeof raw), tileOf(subs[1]));
  EXPECT_EQ(r.first, DROPEFFECT_COPY);
  EXPECT_TRUE(r.second);
  auto windows = newSubjectWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->getSection(), subs[1]);
  CString subject;
  windows[0]->subjectEdit().GetWindowText(subject);
  EXPECT_EQ(std::string(subject), "Lunch");
  CString message;
  windows[0]->messageEdit().GetWindowText(message);
  EXPECT_EQ(std::string(message), "At noon");
}

}  // namespace
