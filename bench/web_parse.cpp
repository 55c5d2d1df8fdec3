// HTML reading throughput on real pages (the HTML documentation under
// /usr/share/doc), beside gumbo parsing the same bytes. Counters: MB/s as
// bytes_per_second, the memory a parsed page keeps per byte of page, and the
// most memory in use at any moment while it is parsed, per byte of page.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/html_corpus.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"

#ifdef TM_BENCH_GUMBO
#include <gumbo.h>
#endif

namespace {

// Every allocation through new is counted, with the heap's word of
// bookkeeping, so that the peak in the middle of a parse shows, not only
// what is left at the end.
size_t liveBytes = 0;
size_t peakBytes = 0;

void* countedNew(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  liveBytes += malloc_usable_size(p) + sizeof(size_t);
  peakBytes = std::max(peakBytes, liveBytes);
  return p;
}

void countedDelete(void* p) {
  if (!p) return;
  liveBytes -= malloc_usable_size(p) + sizeof(size_t);
  free(p);
}

}  // namespace

void* operator new(size_t size) { return countedNew(size); }
void* operator new[](size_t size) { return countedNew(size); }
void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete(void* p, size_t) noexcept { countedDelete(p); }
void operator delete[](void* p, size_t) noexcept { countedDelete(p); }

namespace {

void BM_TesmarinParse(benchmark::State& state) {
  const size_t block = (size_t)state.range(0);
  Link link;
  link.text = "http://host/doc/page.html";
  size_t kept = 0;
  double keptPerByte = 0;
  double peakPerByte = 0;
  double largestKept = 0;
  double largestPeak = 0;
  size_t largest = 0;
  for (const auto& page : corpus()) largest = std::max(largest, page.size());
  for (auto _ : state) {
    for (const auto& page : corpus()) {
      size_t before = mallinfo2().uordblks;
      size_t liveBefore = liveBytes;
      peakBytes = liveBytes;
      HtmlParser parser(link, FALSE, TRUE);
      for (size_t pos = 0; pos < page.size(); pos += block) {
        size_t n = std::min(block, page.size() - pos);
        if (!parser.write(reinterpret_cast<const BYTE*>(page.data() + pos), (UINT)n)) break;
      }
      parser.end();
      std::unique_ptr<HtmlDocument> doc(parser.document());
      size_t now = mallinfo2().uordblks - before;
      kept = std::max(kept, now);
      if (page.size() > 65536) {
        keptPerByte = std::max(keptPerByte, (double)now / (double)page.size());
        peakPerByte = std::max(peakPerByte, (double)(peakBytes - liveBefore) / (double)page.size());
      }
      if (page.size() == largest) {
        largestKept = (double)now / (double)page.size();
        largestPeak = (double)(peakBytes - liveBefore) / (double)page.size();
      }
      benchmark::DoNotOptimize(doc->lines.size());
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["pages"] = (double)corpus().size();
  state.counters["max_kept_bytes"] = (double)kept;
  // Largest ratio of kept memory to page size over pages above 64 KB.
  state.counters["kept_per_page_byte"] = keptPerByte;
  // Largest ratio of the peak during the parse to page size, same pages.
  state.counters["peak_per_page_byte"] = peakPerByte;
  // The same two ratios for the largest page alone.
  state.counters["largest_kept_per_byte"] = largestKept;
  state.counters["largest_peak_per_byte"] = largestPeak;
}
BENCHMARK(BM_TesmarinParse)->Arg(1460)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

#ifdef TM_BENCH_GUMBO
void BM_GumboParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& page : corpus()) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(out->root);
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
