// The Web pane's full path on real pages (the HTML documentation under
// /usr/share/doc, as the parse benchmark reads it): pages per second parsed
// only, and parsed, laid out at 800 pixels and painted once at 800 x 600,
// with gumbo's parse beside. Counters: layout_per_page_byte, the largest
// ratio of memory the laid-out lines keep to the page's size over pages above
// 64 KB, and layout_per_corpus_byte over all pages together.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/html_corpus.h"
#include "internet/protocolhandler.h"
#include "platform/mfc/afxgdi.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"

#ifdef TM_BENCH_GUMBO
#include <gumbo.h>
#endif

namespace {

HtmlDocument* parse(const std::string& page) {
  Link link;
  link.text = "http://host/doc/page.html";
  HtmlParser parser(link, FALSE, TRUE);
  parser.write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  parser.end();
  return parser.document();
}

// Pictures named by the pages are never fetched.
struct NoLoads {
  NoLoads() { setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; }); }
  ~NoLoads() { setProtocolHandlerFactory(nullptr); }
};

void BM_ParseOnly(benchmark::State& state) {
  NoLoads noLoads;
  corpus();  // read from disk before the clock runs
  for (auto _ : state) {
    for (const auto& page : corpus()) {
      std::unique_ptr<HtmlDocument> doc(parse(page));
      benchmark::DoNotOptimize(doc->lines.size());
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["pages/s"] = benchmark::Counter((double)corpus().size() * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_ParseLayoutPaint(benchmark::State& state) {
  NoLoads noLoads;
  corpus();
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap surface;
  CClientDC screen(nullptr);
  surface.Attach(CreateCompatibleBitmap(screen.m_hDC, 800, 600));
  CBitmap* old = dc.SelectObject(&surface);
  InternetDoc doc;
  doc.m_bAutoDelete = FALSE;
  auto* view = new HTMLView;
  double layoutPerByte = 0;
  size_t layoutTotal = 0, pageTotal = 0;
  for (auto _ : state) {
    for (const auto& page : corpus()) {
      HtmlDocument* html = parse(page);
      view->setPageComplete(TRUE);
      size_t before = mallinfo2().uordblks;
      view->buildLines(&dc, html, 800);
      size_t kept = mallinfo2().uordblks - before;
      if (page.size() > 65536) layoutPerByte = std::max(layoutPerByte, (double)kept / (double)page.size());
      layoutTotal += kept;
      pageTotal += page.size();
      // The first screen: lines down to 600 pixels.
      ::IntersectClipRect(dc.m_hDC, 0, 0, 800, 600);
      view->OnDraw(&dc);
      view->formFields().reset();
      delete view;
      view = new HTMLView;
      delete html;
    }
  }
  delete view;
  dc.SelectObject(old);
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["pages/s"] = benchmark::Counter((double)corpus().size() * (double)state.iterations(), benchmark::Counter::kIsRate);
  // The largest ratio over pages above 64 KB, and over the whole corpus.
  state.counters["layout_per_page_byte"] = layoutPerByte;
  state.counters["layout_per_corpus_byte"] = pageTotal ? (double)layoutTotal / (double)pageTotal : 0;
}
BENCHMARK(BM_ParseLayoutPaint)->Unit(benchmark::kMillisecond);

#ifdef TM_BENCH_GUMBO
void BM_GumboParse(benchmark::State& state) {
  corpus();
  for (auto _ : state) {
    for (const auto& page : corpus()) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(out->root);
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["pages/s"] = benchmark::Counter((double)corpus().size() * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
