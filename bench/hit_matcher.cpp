// The hit matcher on a five-word query (a wildcard and an operator among
// them) over a 60 000-character item, beside what a plain search costs:
// a Boyer-Moore-Horspool searcher per word over an upper-cased copy, and
// RE2 with one case-insensitive pattern. The "dense" runs put ten times as
// many matches into the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "discuss/hitmatcher.h"
#include "shell/collator.h"

#ifdef TM_BENCH_RE2
#include <re2/re2.h>
#endif

namespace {

const char* const kQuery = "meeting near 3 budg* plan review";
const char* const kWords[] = {"MEETING", "BUDG", "PLAN", "REVIEW"};

// Filler words with the query's words sprinkled in: every `every`-th word a hit.
std::string makeText(int every) {
  const char* filler[] = {"the", "of", "and", "to", "section", "report", "with", "for", "minutes", "team"};
  const char* hits[] = {"Meeting", "budget", "Plan", "review", "budgetary"};
  std::mt19937 rng(7);
  std::string text;
  int n = 0;
  while (text.size() < 60000) {
    if (++n % every == 0) text += hits[rng() % 5];
    else text += filler[rng() % 10];
    text += ' ';
  }
  text.resize(60000);
  return text;
}

int everyFor(const benchmark::State& state) { return state.range(0) ? 20 : 200; }

void BM_HitMatcher(benchmark::State& state) {
  std::string text = makeText(everyFor(state));
  Collator collator;
  CHitMatcher matcher(collator, kQuery);
  size_t matches = 0;
  for (auto _ : state) {
    matcher.parseQuery(text.c_str());
    CString m;
    int gap;
    matches = 0;
    while (matcher.nextMatch(m, gap)) ++matches;
  }
  state.counters["matches"] = double(matches);
}

void BM_PlainSearcherPerWord(benchmark::State& state) {
  std::string text = makeText(everyFor(state));
  size_t matches = 0;
  for (auto _ : state) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(toupper(c)); });
    std::vector<std::pair<size_t, size_t>> found;
    for (const char* w : kWords) {
      std::string_view word(w);
      std::boyer_moore_horspool_searcher searcher(word.begin(), word.end());
      for (auto it = upper.begin();;) {
        auto hit = std::search(it, upper.end(), searcher);
        if (hit == upper.end()) break;
        found.emplace_back(size_t(hit - upper.begin()), word.size());
        it = hit + 1;
      }
    }
    std::sort(found.begin(), found.end());
    matches = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["matches"] = double(matches);
}

#ifdef TM_BENCH_RE2
void BM_Re2OnePattern(benchmark::State& state) {
  std::string text = makeText(everyFor(state));
  RE2 pattern("(?i)\\b(meeting|budg\\w*|plan|review)");
  size_t matches = 0;
  for (auto _ : state) {
    re2::StringPiece input(text);
    re2::StringPiece hit;
    matches = 0;
    while (RE2::FindAndConsume(&input, pattern, &hit)) ++matches;
  }
  state.counters["matches"] = double(matches);
}
BENCHMARK(BM_Re2OnePattern)->Arg(0)->Arg(1);
#endif

BENCHMARK(BM_HitMatcher)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainSearcherPerWord)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
