// A window with an outline view over a tree of test rows that a test builds
// by ids. Rows load from the tree at once unless the test holds back their
// children or the siblings after them, as a server that has not answered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "discuss/outlineview.h"
#include "items/rowpaint.h"
#include "platform/ui/hooks.h"

namespace outlinetest {

constexpr int kRowHeight = 18;
constexpr int kStep = 18;

// A row of fixed height: a coloured block at its x, and what it was last
// painted with.
class Row : public CItem {
 public:
  explicit Row(DWORD id, int height = kRowHeight, BOOL purgeable = TRUE)
      : height(height), purgeable_(purgeable) {
    setId(id);
  }
  DWORD poolKey() const override { return getId(); }
  BOOL isPurgeable() const override { return purgeable_; }
  int sizeInBytes() const override { return 100; }

  COutlineLine* paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line) override {
    if (!line) line = new COutlineLine(this);
    if (!(flags & kPaintMeasure)) {
      lastFlags = flags;
      ++paints;
      if (onPaint) onPaint();
      if (CDC* dc = view->rowDC()) dc->FillSolidRect(x, y + 2, 40, height - 4, colour);
    }
    line->right = x + 60;
    y += height;
    return line;
  }
  // Rows step by kStep pixels while some of them is left to move.
  int rowHeight(int d, int h, COutlineLine*) override {
    const int left = h + d;
    return left <= 0 ? 0 : std::min(kStep, left);
  }
  int minRowHeight(int d, int h, COutlineLine*) override { return d >= 0 ? 0 : std::min(kStep, -d); }

  int height;
  UINT lastFlags = 0;
  int paints = 0;
  std::function<void()> onPaint;
  COLORREF colour = RGB(0, 0, 200);

 private:
  BOOL purgeable_;
};

class TreeSource : public COutlineSource {
 public:
  std::map<DWORD, std::vector<DWORD>> children;  // 0: the top level
  std::map<DWORD, DWORD> parentOf;
  std::map<DWORD, int> heights;
  // Held back: the children of these ids, the siblings after these ids.
  std::set<DWORD> heldChildren, heldAfter;
  int requests = 0;

  explicit TreeSource(int budget = 1000000) : COutlineSource(budget, 0) {}
  void add(DWORD parent, std::vector<DWORD> ids) {
    children[parent] = ids;
    for (DWORD id : ids) parentOf[id] = parent;
  }
  Row* make(DWORD id) {
    auto h = heights.find(id);
    return new Row(id, h == heights.end() ? kRowHeight : h->second);
  }
  CItem* loadChildren(CItem* node) override {
    auto& kids = children[node ? node->getId() : 0];
    return kids.empty() ? nullptr : make(kids[0]);
  }
  CItem* loadSiblings(CItem* node) override {
    auto& kids = children[parentOf[node->getId()]];
    for (size_t i = 0; i + 1 < kids.size(); ++i)
      if (kids[i] == node->getId()) return make(kids[i + 1]);
    return nullptr;
  }
  // May-descend and may-advance: a held link is asked for and refused.
  BOOL mayDescend(CItem* node) override {
    if (!node || !needsLoad(node->getFirstChild()) || !heldChildren.count(node->getId())) return TRUE;
    ++requests;
    return FALSE;
  }
  BOOL mayAdvance(CItem* node) override {
    if (!needsLoad(node->getNextSibling()) || !heldAfter.count(node->getId())) return TRUE;
    ++requests;
    return FALSE;
  }
  Row* row(DWORD id) { return static_cast<Row*>(getPool()->findById(id)); }
};

class TestView : public COutlineView {
 public:
  TestView() : COutlineView(6, 3, 8) {}
  int rows = 0;
  int stopped = 0, done = 0, changing = 0, changed = 0, opened = 0;
  int rowCount() override { return rows; }
  // The rows the scroll bar's thumb asked for.
  std::vector<int> rowsAsked;
  CItem* itemAtRow(int n, CItemRef& out) override {
    rowsAsked.push_back(n);
    return COutlineView::itemAtRow(n, out);
  }
  // As the lists do: known children or not, without asking the server.
  BOOL hasChildren(CItem* item) override { return item && linkValue(item->getFirstChild()) != kLinkNone; }
  void paintStopped() override {
    ++stopped;
    COutlineView::paintStopped();
  }
  void paintDone() override {
    ++done;
    COutlineView::paintDone();
  }
  void focusChanging() override { ++changing; }
  void focusChanged() override { ++changed; }
  // As a list does when its contents change wholesale: every line goes and
  // the rows paint again from the given row (null: the first).
  void restartFrom(CItem* item) {
    lines_.deleteAll();
    paintStart_.assignPtr(item);
    Invalidate(TRUE);
  }
  using COutlineView::connectorAt;
  using COutlineView::isDrawing;
};

class OutlineTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 700, kHeight = 200;

  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kWidth + 50, 800,
                              nullptr, nullptr));
  }
  void TearDown() override {
    if (view) {
      view->setSource(nullptr, TRUE);
      view->stateMap().detach();
      view->DestroyWindow();
      view.reset();
    }
    source.reset();
    host.DestroyWindow();
    platformResetUi();
  }

  // The view over the source, sized kWidth x height, painted once.
  void open(int height = kHeight) {
    view = std::make_unique<TestView>();
    CRect r(0, 0, kWidth, height);
    ASSERT_TRUE(view->Create("ignored", "outline", WS_CHILD | WS_VISIBLE, r, &host, 1));
    ASSERT_TRUE(view->setSource(source.get(), FALSE));
    view->Invalidate(TRUE);
    pump();
  }
  int pump() {
    MSG m;
    int n = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && n < 10000) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
      ++n;
    }
    return n;
  }
  // The ids of the lines on screen, top to bottom.
  std::vector<DWORD> lineIds() const {
    std::vector<DWORD> ids;
    for (int i = 0; i < view->lines().count(); ++i) ids.push_back(view->lines().at(i)->item->getId());
    return ids;
  }
  std::vector<int> lineTops() const {
    std::vector<int> tops;
    for (int i = 0; i < view->lines().count(); ++i) tops.push_back(view->lines().at(i)->top);
    return tops;
  }
  COLORREF pixel(int x, int y) { return platformWindowPixel(view->m_hWnd, x, y); }
  void key(UINT vk) { view->SendMessage(WM_KEYDOWN, vk, 0); }
  void expand(DWORD id) { view->setExpanded(source->row(id), TRUE, FALSE); }
  // Ids 1..n at the top level.
  void flat(DWORD n) {
    std::vector<DWORD> ids;
    for (DWORD i = 1; i <= n; ++i) ids.push_back(i);
    source->add(0, ids);
  }

  CWnd host;
  std::unique_ptr<TreeSource> source = std::make_unique<TreeSource>();
  std::unique_ptr<TestView> view;
};

}  // namespace outlinetest
