// A page that arrives in 16 KB blocks, as a load hands it to the Web pane:
// parsed, its view told after every block and laid out again as the view
// decides, then once more at the end. The time per megabyte must stay
// level from 1 to 10 MB (BigO is N): a growing page never makes each block
// dearer.
#include <benchmark/benchmark.h>

#include <string>

#include "internet/protocolhandler.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"

namespace {

std::string pageOf(size_t bytes) {
  std::string page = "<title>long</title><h1>A page that goes on</h1>";
  for (int n = 0; page.size() < bytes; ++n)
    page += "<p>Paragraph " + std::to_string(n) +
            " with <b>some bold words</b>, a <a href=\"x" + std::to_string(n) +
            ".html\">link</a> and text enough to wrap over the width of the window more than once.\n";
  return page;
}

void BM_ArrivingPage(benchmark::State& state) {
  setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; });
  const std::string page = pageOf(size_t(state.range(0)) << 20);
  for (auto _ : state) {
    InternetDoc doc;
    doc.m_bAutoDelete = FALSE;
    auto* view = new HTMLView;
    doc.AddView(view);
    Link link;
    link.text = "http://host/long.html";
    {
      HtmlParser parser(link, FALSE, TRUE);
      bool first = true;
      for (size_t at = 0; at < page.size(); at += 16384) {
        const size_t n = std::min<size_t>(16384, page.size() - at);
        parser.write(reinterpret_cast<const BYTE*>(page.data() + at), UINT(n));
        DataSink* resource = parser.resultResource();
        if (first) doc.setPage(resource, nullptr, TRUE);
        first = false;
        if (resource->isLoaded()) doc.updateIfLoaded(InternetDoc::hintData);
      }
      parser.end();
      doc.updateIfLoaded(InternetDoc::hintDone);
      benchmark::DoNotOptimize(view->lines());
      doc.RemoveView(view);
      delete view;
      doc.setPage(nullptr, nullptr, TRUE);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.SetComplexityN(state.range(0));
  setProtocolHandlerFactory(nullptr);
}
BENCHMARK(BM_ArrivingPage)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
