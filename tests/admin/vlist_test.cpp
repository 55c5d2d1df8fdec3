// The virtual list control against a scripted parent: the row requests it
// sends for initialising, scrolling, keys, the thumb, resizing and
// refreshing, and what it does when the parent refuses, delays or ends early.
#include "admin/vlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/hooks.h"

namespace {

struct Sent {
  UINT msg;
  int key;
  int rowsWanted;
  bool operator==(const Sent& o) const { return msg == o.msg && key == o.key && rowsWanted == o.rowsWanted; }
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.msg << "," << s.key << "," << s.rowsWanted << "}";
}

// The parent: rows 0..count-1 keyed by their index, texts "row N".
struct Model {
  int count = 100;
  bool countKnown = true;
  // Requests answered "not now" (-1) while set.
  std::vector<UINT> refused;
  std::vector<Sent> log;
  // The selection the control reported at each selection-change notice.
  std::vector<int> selChanges;
  std::string text;
  // Rows from laterFrom on (asked with Next) and up to laterTo (asked with
  // Prev) come only later, as a directory's names from a slow server: asked
  // for, they are answered "not now", and the first such answer notes the
  // rows then wanted, which the parent pulls later with one line scroll each.
  int laterFrom = 1 << 30, laterTo = -1, wantedLater = 0;
  // When not negative, the rows there are: a count may say more (a
  // directory counts on a scale of its own), and the mapper its scale.
  int rows = -1;
  VListRequest::PositionMapper mapper = nullptr;
  bool refuses(UINT m) const {
    for (UINT r : refused)
      if (r == m) return true;
    return false;
  }
};
Model model;

void deliver(VListRequest* r, int key) {
  if (key < 0 || key >= model.count || (model.rows >= 0 && key >= model.rows)) {
    r->status = VListRequest::kEnd;
    return;
  }
  r->status = 0;
  r->key = key;
  r->position = key;
  model.text = "row " + std::to_string(key);
  r->text = model.text.c_str();
}

LRESULT CALLBACK parentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<VListRequest*>(lParam);
  if (msg >= vlist::kAskFind1 && msg <= vlist::kAskPosition) {
    model.log.push_back({msg, r->key, r->rowsWanted});
    if (model.refuses(msg)) {
      r->status = VListRequest::kNotNow;
      return 0;
    }
  }
  switch (msg) {
    case vlist::kRowLeft:
    case vlist::kAllRowsLeft: model.log.push_back({msg, int(lParam), 0}); return 0;
    case vlist::kAskFirst: deliver(r, 0); return 0;
    case vlist::kAskLast: deliver(r, model.count - 1); return 0;
    case vlist::kAskNext:
      if (r->key + 1 >= model.laterFrom && r->key + 1 < model.count) {
        r->status = VListRequest::kNotNow;
        if (!model.wantedLater) model.wantedLater = r->rowsWanted;
        return 0;
      }
      deliver(r, r->key + 1);
      return 0;
    // An empty page asks for the row before -1: the last row.
    case vlist::kAskPrev:
      if (r->key >= 0 && r->key - 1 <= model.laterTo && r->key > 0) {
        r->status = VListRequest::kNotNow;
        if (!model.wantedLater) model.wantedLater = r->rowsWanted;
        return 0;
      }
      deliver(r, r->key < 0 ? model.count - 1 : r->key - 1);
      return 0;
    case vlist::kAskLocate: deliver(r, r->key < model.count ? r->key : model.count - 1); return 0;
    case vlist::kAskPosition: deliver(r, r->key * model.count / 100); return 0;
    case vlist::kAskText: deliver(r, r->key); return 0;
    case vlist::kAskCount:
      if (!model.countKnown) return 0;
      r->status = 0;
      r->position = model.count;
      r->positionMapper = model.mapper;
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == vlist::kDirectoryListId && HIWORD(wParam) == LBN_SELCHANGE)
        model.selChanges.push_back(int(SendMessageA(HWND(lParam), vlist::kGetSelection, 0, 0)));
      return 0;
    default: return DefWindowProcA(h, msg, wParam, lParam);
  }
}

class VListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    model = Model{};
    ASSERT_TRUE(registerVListClass(nullptr));
    ASSERT_TRUE(registerVListClass(nullptr));  // a second call is harmless
    WNDCLASSA wc{};
    wc.lpfnWndProc = parentProc;
    wc.lpszClassName = "vlistParent";
    RegisterClassA(&wc);
    parent = CreateWindowExA(0, "vlistParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 400, 400, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override { platformResetUi(); }

  HWND make(DWORD extraStyle = vlist::kStyleKeyed | LBS_DISABLENOSCROLL, int height = 200) {
    DWORD style = WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | extraStyle;
    list = CreateWindowExA(0, vlist::kClassName, "", style, 10, 10, 200, height, parent,
                           reinterpret_cast<HMENU>(INT_PTR(vlist::kDirectoryListId)), nullptr, nullptr);
    inner = GetDlgItem(list, vlist::kInnerListId);
    page = int(SendMessageA(list, vlist::kPageRows, 0, 0));
    return list;
  }
  int shown() { return int(SendMessageA(inner, LB_GETCOUNT, 0, 0)); }
  int keyAt(int row) { return int(SendMessageA(inner, LB_GETITEMDATA, WPARAM(row), 0)); }
  std::string textAt(int row) {
    char buf[64] = {0};
    SendMessageA(inner, LB_GETTEXT, WPARAM(row), LPARAM(buf));
    return buf;
  }
  int thumb() { return GetScrollPos(inner, SB_VERT); }
  std::vector<Sent> requestsOnly() {
    std::vector<Sent> out;
    for (const Sent& s : model.log)
      if (s.msg < vlist::kRowLeft) out.push_back(s);
    return out;
  }

  HWND parent = nullptr, list = nullptr, inner = nullptr;
  int page = 0;
};

TEST_F(VListTest, InitialiseAsksTheCountThenFillsOnePageRowByRow) {
  make();
  ASSERT_GT(page, 3);
  SendMessageA(list, vlist::kInit, 0, 0);
  std::vector<Sent> want = {{vlist::kAskCount, 0, page}, {vlist::kAskFirst, 0, page}};
  for (int k = 0; k < page - 1; ++k) want.push_back({vlist::kAskNext, k, page - 1 - k});
  EXPECT_EQ(requestsOnly(), want);
  ASSERT_EQ(shown(), page);
  EXPECT_EQ(textAt(0), "row 0");
  EXPECT_EQ(keyAt(page - 1), page - 1);
  EXPECT_EQ(SendMessageA(list, vlist::kGetCount, 0, 0), 100);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), -1);
  EXPECT_EQ(thumb(), 0);
}

TEST_F(VListTest, LinesAndPagesAskOneRowAtATimeAndAnnounceRowsLeaving) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  model.log.clear();
  SendMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
  std::vector<Sent> want = {{vlist::kAskNext, page - 1, 1}, {vlist::kRowLeft, 0, 0}};
  EXPECT_EQ(model.log, want);
  EXPECT_EQ(SendMessageA(list, vlist::kFirstVisibleKey, 0, 0), 1);
  model.log.clear();
  SendMessageA(list, WM_VSCROLL, SB_LINEUP, 0);
  want = {{vlist::kAskPrev, 1, 1}, {vlist::kRowLeft, page, 0}};
  EXPECT_EQ(model.log, want);
  // At the top a line up meets the end: nothing moves, the thumb shows the start.
  model.log.clear();
  EXPECT_EQ(SendMessageA(list, WM_VSCROLL, SB_LINEUP, 0), -1);
  EXPECT_EQ(keyAt(0), 0);
  model.log.clear();
  SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(requestsOnly().size(), size_t(page));
  EXPECT_EQ(keyAt(0), page);
  EXPECT_EQ(shown(), page);
}

TEST_F(VListTest, ThumbAtTheEndsLoadsFirstAndLastPagesAndOtherwiseAsksAPosition) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  SendMessageA(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
  EXPECT_EQ(keyAt(shown() - 1), 99);
  EXPECT_EQ(keyAt(0), 100 - page);
  EXPECT_EQ(thumb(), 100);
  SendMessageA(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
  EXPECT_EQ(keyAt(0), 0);
  EXPECT_EQ(thumb(), 0);
  model.log.clear();
  SendMessageA(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), 0);
  ASSERT_FALSE(model.log.empty());
  EXPECT_EQ(model.log[0], (Sent{vlist::kAskPosition, 40, page}));
  EXPECT_EQ(keyAt(0), 40);
  // Tracking and the end of a scroll are ignored.
  model.log.clear();
  SendMessageA(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 70), 0);
  SendMessageA(list, WM_VSCROLL, SB_ENDSCROLL, 0);
  EXPECT_TRUE(model.log.empty());
}

TEST_F(VListTest, AParentThatCannotCountGetsAKeyedListWithTheThumbInTheMiddle) {
  model.countKnown = false;
  make(LBS_DISABLENOSCROLL);
  SendMessageA(list, vlist::kInit, 0, 0);
  EXPECT_EQ(SendMessageA(list, vlist::kGetCount, 0, 0), -1);
  EXPECT_EQ(shown(), page);
  EXPECT_EQ(thumb(), 50);
  SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(thumb(), 50);
  EXPECT_EQ(SendMessageA(list, vlist::kFirstVisibleKey, 0, 0), page);
}

TEST_F(VListTest, EmptyCountsLoadNothingAndARefusedLastRowLeavesTheListEmpty) {
  make();
  model.count = 0;
  SendMessageA(list, vlist::kReset, 0, 0);
  for (const Sent& s : model.log) EXPECT_NE(s.msg, UINT(vlist::kAskFirst));
  EXPECT_EQ(shown(), 0);

  model.count = 50;
  SendMessageA(list, vlist::kReset, 0, 0);
  EXPECT_EQ(shown(), page);
  model.count = 0;
  model.log.clear();
  EXPECT_EQ(SendMessageA(list, vlist::kRefresh, 0, 0), 1);
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(model.log.back(), (Sent{vlist::kAllRowsLeft, 0, 0}));

  model.count = 50;
  SendMessageA(list, vlist::kReset, 0, 0);
  model.refused = {vlist::kAskLast};
  SendMessageA(list, WM_VKEYTOITEM, MAKEWPARAM(VK_END, 0), LPARAM(inner));
  EXPECT_EQ(shown(), 0);
}

// A Find that leaves two names of a directory counted by letters: the rows
// run out on the first page, so there is nothing to scroll and no thumb,
// not one standing where the letter lies on the count's scale; also when
// the names come later (their slot not fetched yet) and the parent pulls
// them in one line scroll each, the last meeting the end.
TEST_F(VListTest, RowsThatAllShowLeaveNoThumbWhateverTheCountSaid) {
  make(vlist::kStyleKeyed);
  for (int later : {1 << 30, 1}) {
    SCOPED_TRACE(later == 1 ? "the second row comes later" : "both rows at once");
    model.count = 100;
    model.rows = 2;
    model.laterFrom = later;
    model.mapper = [](int key) { return key + 95; };
    SendMessageA(list, vlist::kReset, 0, 0);
    if (later == 1) {
      ASSERT_EQ(shown(), 1);
      model.laterFrom = 1 << 30;
      for (int i = 0; i < 2; ++i) PostMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    ASSERT_EQ(shown(), 2);
    EXPECT_EQ(keyAt(0), 0);
    EXPECT_FALSE(GetWindowLong(inner, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(thumb(), 0);

    // Rows enough again: the bar comes back, its thumb for the first row.
    model.rows = -1;
    model.mapper = nullptr;
    SendMessageA(list, vlist::kReset, 0, 0);
    EXPECT_EQ(shown(), page);
    EXPECT_TRUE(GetWindowLong(inner, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(thumb(), 0);
  }
}

TEST_F(VListTest, ResizingDropsRowsFromTheBottomOneNoticeEachAndGrowingReloads) {
  make(vlist::kStyleKeyed, 300);
  SendMessageA(list, vlist::kInit, 0, 0);
  int before = page;
  model.log.clear();
  SetWindowPos(list, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  int after = int(SendMessageA(list, vlist::kPageRows, 0, 0));
  ASSERT_LT(after, before);
  std::vector<Sent> want;
  for (int k = before - 1; k >= after; --k) want.push_back({vlist::kRowLeft, k, 0});
  EXPECT_EQ(model.log, want);
  EXPECT_EQ(shown(), after);
  SetWindowPos(list, nullptr, 0, 0, 200, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(keyAt(0), 0);
}

TEST_F(VListTest, KeysMoveTheSelectionAndScrollAtThePageEdges) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  auto key = [&](UINT vk) { return SendMessageA(list, WM_VKEYTOITEM, MAKEWPARAM(vk, 0), LPARAM(inner)); };
  // Without a selection the moving keys do nothing.
  EXPECT_EQ(key(VK_DOWN), -2);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), -1);
  EXPECT_EQ(SendMessageA(list, vlist::kSelect, vlist::kAskLocate, page - 1), 0);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), page - 1);
  // Down on the last row scrolls one row and keeps the selection on the new last row.
  key(VK_DOWN);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), page);
  EXPECT_EQ(SendMessageA(inner, LB_GETCURSEL, 0, 0), page - 1);
  EXPECT_EQ(keyAt(0), 1);
  key(VK_HOME);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), 0);
  key(VK_END);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), 99);
  key(VK_UP);
  EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), 98);
  // A key the control does not move with goes back to the list box.
  EXPECT_EQ(key('A'), -1);
}

// Keys pressed in the inner list box: the owner is told of each move with
// the row it selected, also when the row comes from the parent only later,
// pulled in by the line scrolls the parent posts once it has the row.
TEST_F(VListTest, KeyMovesTellTheOwnerTheRowSelectedEvenWhenTheRowComesLater) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  auto press = [&](UINT vk) { SendMessageA(inner, WM_KEYDOWN, vk, 0); };
  auto pull = [&](UINT code, int rows) {
    model.refused.clear();
    for (int i = 0; i < rows; ++i) PostMessageA(list, WM_VSCROLL, code, 0);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  };
  auto selected = [&] { return int(SendMessageA(list, vlist::kGetSelection, 0, 0)); };
  auto highlighted = [&] {
    int row = int(SendMessageA(inner, LB_GETCURSEL, 0, 0));
    return row < 0 ? -1 : keyAt(row);
  };

  press(VK_HOME);
  press(VK_DOWN);
  EXPECT_EQ(model.selChanges, (std::vector<int>{0, 1}));

  // End while the parent cannot give the last rows yet: nothing stays
  // selected meanwhile, and once the rows come the last one is.
  model.selChanges.clear();
  model.refused = {vlist::kAskLast};
  press(VK_END);
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(selected(), -1);
  pull(SB_LINEUP, page);
  EXPECT_EQ(shown(), page);
  EXPECT_EQ(keyAt(page - 1), 99);
  EXPECT_EQ(selected(), 99);
  EXPECT_EQ(highlighted(), 99);
  ASSERT_FALSE(model.selChanges.empty());
  EXPECT_EQ(model.selChanges.back(), 99);

  // Up on the first row and Down on the last, each row given later.
  const int firstKey = keyAt(0);
  press(VK_HOME);
  press(VK_END);
  for (int i = 0; i < page - 1; ++i) press(VK_UP);
  ASSERT_EQ(selected(), firstKey);
  model.selChanges.clear();
  model.refused = {vlist::kAskPrev};
  press(VK_UP);
  EXPECT_EQ(selected(), firstKey);
  pull(SB_LINEUP, 1);
  EXPECT_EQ(selected(), firstKey - 1);
  EXPECT_EQ(highlighted(), firstKey - 1);
  EXPECT_EQ(model.selChanges.back(), firstKey - 1);

  press(VK_HOME);
  for (int i = 0; i < page - 1; ++i) press(VK_DOWN);
  ASSERT_EQ(selected(), page - 1);
  model.refused = {vlist::kAskNext};
  press(VK_DOWN);
  pull(SB_LINEDOWN, 1);
  EXPECT_EQ(selected(), page);
  EXPECT_EQ(highlighted(), page);
  EXPECT_EQ(model.selChanges.back(), page);
}

// Page Up and Page Down over rows that come later: once they came, the
// key has moved a whole page, and the owner is told of the row it ends on.
TEST_F(VListTest, PageKeysMoveAWholePageOverRowsThatComeLater) {
  make();
  const int p = page;
  struct Case {
    const char* what;
    int count;
    UINT vk;
    int top, selected;  // the page's first row and the row selected before the key
    int laterFrom, laterTo;
    int selectedAfter, topAfter;
  } cases[] = {
      {"Page Down on the last row", 100, VK_NEXT, 0, p - 1, p + 3, -1, 2 * p - 2, p - 1},
      {"Page Down on a middle row", 100, VK_NEXT, 0, 2, 4, -1, p + 1, 2},
      {"Page Up on the first row", 100, VK_PRIOR, 2 * p, 2 * p, 1 << 30, 2 * p - 4, p + 1, p + 1},
      {"Page Down meeting the end", p + 5, VK_NEXT, 0, p - 1, p + 2, -1, p + 4, 5},
  };
  for (const Case& c : cases) {
    model = Model{};
    model.count = c.count;
    SendMessageA(list, vlist::kReset, 0, 0);
    SendMessageA(list, vlist::kScrollToKey, 0, c.top);
    ASSERT_EQ(SendMessageA(list, vlist::kSelect, vlist::kAskLocate, c.selected), 0) << c.what;
    ASSERT_EQ(keyAt(0), c.top) << c.what;
    model.selChanges.clear();
    model.laterFrom = c.laterFrom;
    model.laterTo = c.laterTo;
    SendMessageA(inner, WM_KEYDOWN, c.vk, 0);
    ASSERT_GT(model.wantedLater, 0) << c.what << ": the rows were to come later";
    // The rows come: the parent pulls as many as were wanted.
    model.laterFrom = 1 << 30;
    model.laterTo = -1;
    for (int i = 0; i < model.wantedLater; ++i)
      PostMessageA(list, WM_VSCROLL, c.vk == VK_NEXT ? SB_LINEDOWN : SB_LINEUP, 0);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(keyAt(0), c.topAfter) << c.what;
    EXPECT_EQ(SendMessageA(list, vlist::kGetSelection, 0, 0), c.selectedAfter) << c.what;
    const int row = int(SendMessageA(inner, LB_GETCURSEL, 0, 0));
    EXPECT_EQ(row, c.vk == VK_NEXT ? shown() - 1 : 0) << c.what;
    // Told once, of the row the key ends on: an owner that fills a form from
    // the row reads the right one.
    EXPECT_EQ(model.selChanges, std::vector<int>{c.selectedAfter}) << c.what;
  }
}

TEST_F(VListTest, RowsAParentDelaysArePulledByLineScrollsLater) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  model.refused = {vlist::kAskNext};
  EXPECT_EQ(SendMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0), -1);
  EXPECT_EQ(keyAt(0), 0);
  // The fetch ended: the parent posts one line scroll per row wanted.
  model.refused.clear();
  for (int i = 0; i < 3; ++i) PostMessageA(list, WM_VSCROLL, SB_LINEDOWN, 0);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(keyAt(0), 3);
  // A parent that ends early: the page keeps what it had.
  model.count = page + 4;
  SendMessageA(list, vlist::kRefresh, 0, 0);
  SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(keyAt(shown() - 1), page + 3);
  EXPECT_EQ(shown(), page);
}

TEST_F(VListTest, TextOfARowOffThePageIsAskedOfTheParentAndListBoxMessagesPassThrough) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  char buf[32] = {0};
  VListRequest r;
  r.key = 77;
  r.text = buf;
  EXPECT_EQ(SendMessageA(list, vlist::kGetText, 0, LPARAM(&r)), 6);
  EXPECT_STREQ(buf, "row 77");
  r.key = 2;
  EXPECT_EQ(SendMessageA(list, vlist::kGetText, 0, LPARAM(&r)), 5);
  EXPECT_STREQ(buf, "row 2");
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), page);
  EXPECT_EQ(SendMessageA(list, vlist::kScrollToKey, 0, 30), 1);
  EXPECT_EQ(keyAt(0), 30);
}

TEST_F(VListTest, ADestroyedControlAnswersNothing) {
  make();
  SendMessageA(list, vlist::kInit, 0, 0);
  DestroyWindow(list);
  EXPECT_EQ(SendMessageA(list, vlist::kGetCount, 0, 0), 0);
}

}  // namespace
