// A page that arrives in 16 KB blocks, as a load hands it to the Web pane:
// parsed, its view told after every block and laid out as the view decides,
// then once more at the end.
//
// BM_ArrivingPage: the time per megabyte must stay level from 1 to 10 MB
// (BigO is N): a growing page never makes each block dearer.
// BM_BlockAt: one more block laid out at 1, 10 and 39 MB into a page costs
// the same: only the new part is laid out.
// BM_StopAt: Stop Request on a page of 1, 10 and 39 MB that is still
// coming, until the view has its lines: it does not grow with the page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "internet/loadrequest.h"
#include "internet/protocolhandler.h"
#include "platform/mfc/frame.h"
#include "platform/mfc/winapp.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"

namespace {

class BenchApp : public CWinApp {};
BenchApp benchApp;

constexpr size_t kBlock = 16384;

std::string paragraph(int n) {
  return "<p>Paragraph " + std::to_string(n) + " with <b>some bold words</b>, a <a href=\"x" + std::to_string(n) +
         ".html\">link</a> and text enough to wrap over the width of the window more than once.\n";
}

std::string pageOf(size_t bytes) {
  std::string page = "<title>long</title><h1>A page that goes on</h1>";
  for (int n = 0; page.size() < bytes; ++n) page += paragraph(n);
  return page;
}

// A load that goes on until it is stopped.
class PendingLoad : public LoadRequest {
 public:
  explicit PendingLoad(LoadOwner* owner) : LoadRequest(owner) {}
  void completed(BOOL, DataSink*, BOOL) override {}
};

// A Web pane's document and view in a window 600 pixels wide, and the page
// coming into it.
class Pane {
 public:
  Pane() {
    setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; });
    frame_ = new CFrameWnd;
    frame_->Create(nullptr, "Bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500));
    doc_ = std::make_unique<InternetDoc>();
    doc_->m_bAutoDelete = FALSE;
    view_ = new HTMLView;
    doc_->AddView(view_);
    view_->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 600, 400), frame_, 0xE900);
    Link link;
    link.text = "http://host/long.html";
    parser_ = std::make_unique<HtmlParser>(link, FALSE, TRUE);
    pending_ = new PendingLoad(doc_.get());
  }
  ~Pane() {
    doc_->setPage(nullptr, nullptr, TRUE);
    frame_->DestroyWindow();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    doc_.reset();
    setProtocolHandlerFactory(nullptr);
  }
  // One block more, and the notice of it.
  void arrive(const char* bytes, size_t n) {
    parser_->write(reinterpret_cast<const BYTE*>(bytes), UINT(n));
    if (first_) doc_->setPage(parser_->resultResource(), FALSE, TRUE);
    first_ = false;
    doc_->updateIfLoaded(InternetDoc::hintData);
  }
  void arriveAll(const std::string& page) {
    for (size_t at = 0; at < page.size(); at += kBlock) arrive(page.data() + at, std::min(kBlock, page.size() - at));
  }
  void end() {
    parser_->end();
    pending_->detach();
    doc_->updateIfLoaded(InternetDoc::hintDone);
  }
  InternetDoc& doc() { return *doc_; }
  HTMLView& view() { return *view_; }
  HtmlDocument* page() { return parser_->document(); }

 private:
  CFrameWnd* frame_;
  std::unique_ptr<InternetDoc> doc_;
  HTMLView* view_;
  std::unique_ptr<HtmlParser> parser_;
  PendingLoad* pending_;
  bool first_ = true;
};

void BM_ArrivingPage(benchmark::State& state) {
  const std::string page = pageOf(size_t(state.range(0)) << 20);
  for (auto _ : state) {
    Pane pane;
    pane.arriveAll(page);
    pane.end();
    benchmark::DoNotOptimize(pane.view().lines());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ArrivingPage)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_BlockAt(benchmark::State& state) {
  Pane pane;
  pane.arriveAll(pageOf(size_t(state.range(0)) << 20));
  std::string more;
  for (int n = 0; more.size() < 64 * kBlock; ++n) more += paragraph(n);
  size_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (at + kBlock > more.size()) at = 0;
    state.ResumeTiming();
    // The block read and laid out at once, whatever the rhythm of the
    // view's own layouts.
    pane.arrive(more.data() + at, kBlock);
    pane.view().layout(nullptr);
    at += kBlock;
  }
  state.counters["lines"] = double(pane.view().lines()->size());
  state.counters["page bytes per byte"] = double(pane.page()->memoryUsed()) / double(pane.page()->byteCount);
}
BENCHMARK(BM_BlockAt)->Arg(1)->Arg(10)->Arg(39)->Iterations(64)->Unit(benchmark::kMillisecond);

void BM_StopAt(benchmark::State& state) {
  Pane pane;
  pane.arriveAll(pageOf(size_t(state.range(0)) << 20));
  for (auto _ : state) {
    pane.doc().stop();
    benchmark::DoNotOptimize(pane.view().lines());
  }
  state.counters["lines"] = double(pane.view().lines()->size());
}
BENCHMARK(BM_StopAt)->Arg(1)->Arg(10)->Arg(39)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
