// HTML reading throughput on real pages (the HTML documentation under
// /usr/share/doc), beside gumbo parsing the same bytes. Counters: MB/s as
// bytes_per_second, the memory a parsed page keeps per byte of page, and the
// most memory in use at any moment while it is parsed, per byte of page.
// BM_ParseBesideGumbo reads the corpus with both in turn and prints the
// ratio of their times (x_gumbo, above 1 when ours is faster).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/html_corpus.h"
#include "internet/protocolhandler.h"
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

// Pictures are asked for but never answer, as on a slow network: the page
// holds its pictures as it does while they load, and the figures count the
// reading, not name lookups and connections to a host that is not there.
ProtocolHandler* silentHandler(const Link&) { return new ProtocolHandler; }

void prepare() {
  setProtocolHandlerFactory(silentHandler);
  corpus();
}

// The page read in pieces of block bytes, as they would arrive.
std::unique_ptr<HtmlDocument> parsePage(const std::string& page, size_t block) {
  Link link;
  link.text = "http://host/doc/page.html";
  HtmlParser parser(link, FALSE, TRUE);
  for (size_t pos = 0; pos < page.size(); pos += block) {
    size_t n = std::min(block, page.size() - pos);
    if (!parser.write(reinterpret_cast<const BYTE*>(page.data() + pos), (UINT)n)) break;
  }
  parser.end();
  return std::unique_ptr<HtmlDocument>(parser.document());
}

void BM_TesmarinParse(benchmark::State& state) {
  const size_t block = (size_t)state.range(0);
  prepare();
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
      std::unique_ptr<HtmlDocument> doc = parsePage(page, block);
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
  corpus();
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

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// One reading of every page by each: ours in pieces of block bytes, gumbo
// whole. Returns the seconds of this thread's processor time each took.
std::pair<double, double> readCorpus(size_t block) {
  double start = threadSeconds();
  for (const auto& page : corpus()) {
    std::unique_ptr<HtmlDocument> doc = parsePage(page, block);
    benchmark::DoNotOptimize(doc->lines.size());
  }
  double middle = threadSeconds();
  for (const auto& page : corpus()) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    benchmark::DoNotOptimize(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  return {middle - start, threadSeconds() - middle};
}

// Both readers over the whole corpus in turn, each timed by this thread's
// processor time; three turns, so that load from other programs weighs on
// both alike, after one untimed turn, so that neither meets a cold heap.
void BM_ParseBesideGumbo(benchmark::State& state) {
  const size_t block = (size_t)state.range(0);
  prepare();
  readCorpus(block);
  double ours = 0;
  double gumbo = 0;
  for (auto _ : state) {
    auto [oursTurn, gumboTurn] = readCorpus(block);
    ours += oursTurn;
    gumbo += gumboTurn;
  }
  const double bytes = (double)state.iterations() * (double)corpusBytes();
  state.counters["ours_MBps"] = ours > 0 ? bytes / ours / 1e6 : 0;
  state.counters["gumbo_MBps"] = gumbo > 0 ? bytes / gumbo / 1e6 : 0;
  state.counters["x_gumbo"] = ours > 0 ? gumbo / ours : 0;
}
BENCHMARK(BM_ParseBesideGumbo)->Arg(1460)->Arg(1 << 20)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
