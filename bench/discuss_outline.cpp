// The outline view over a flat outline of 100 000 subjects loaded from a
// local source as the view asks for them: one full repaint of a 40-row
// window, and a page-down as the scroll bar gives it (the rows below are
// measured, the window repaints from the new top). Reported beside the
// time: rows loaded so far, which grow by one screen per page and not with
// the outline's size.
#include <benchmark/benchmark.h>

#include <memory>

#include "discuss/outlineview.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"
#include "items/textstyle.h"
#include "platform/ui/hooks.h"

namespace {

constexpr DWORD kSubjects = 100000;

class FlatSource : public COutlineSource {
 public:
  FlatSource() : COutlineSource(kSubjects * 200, 0) {}
  int loaded = 0;
  CItem* make(DWORD id) {
    ++loaded;
    auto* s = new CSubjectItem;
    s->setId(id);
    s->subject.Format("Subject %u", id);
    s->text = "The first line of the message";
    s->setSlots(kSlotContent);
    return s;
  }
  CItem* loadChildren(CItem* node) override { return node ? nullptr : make(1); }
  CItem* loadSiblings(CItem* node) override { return node->getId() < kSubjects ? make(node->getId() + 1) : nullptr; }
};

struct Window {
  Window() {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    LOGFONT lf;
    readFontPreference(lf, "Message", "MS Sans Serif", 10, FW_NORMAL);
    initPostTextStyle(lf);
    host.CreateEx(0, nullptr, "host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 820, 900, nullptr, nullptr);
    view = std::make_unique<COutlineView>(15, 7, 8);
    view->Create(nullptr, "outline", WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 40 * 20), &host, 1);
    view->setSource(&source, FALSE);
  }
  ~Window() {
    view->setSource(nullptr, TRUE);
    view->stateMap().detach();
    view->DestroyWindow();
    view.reset();
    host.DestroyWindow();
    releaseRowPainting();
    platformResetUi();
  }
  void paint() {
    view->Invalidate(TRUE);
    view->UpdateWindow();
  }
  FlatSource source;
  CWnd host;
  std::unique_ptr<COutlineView> view;
};

void BM_RepaintScreen(benchmark::State& state) {
  Window w;
  w.paint();
  for (auto _ : state) w.paint();
  state.counters["rows_on_screen"] = w.view->lines().count();
  state.counters["rows_loaded"] = w.source.loaded;
}
BENCHMARK(BM_RepaintScreen)->Unit(benchmark::kMicrosecond);

void BM_PageDown(benchmark::State& state) {
  Window w;
  w.paint();
  int pages = 0;
  for (auto _ : state) {
    w.view->SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    w.view->UpdateWindow();
    ++pages;
  }
  state.counters["rows_loaded_per_page"] = double(w.source.loaded) / (pages + 1);
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
