// A full check of a 30 000-character message through the spelling engine
// stand-in (conversion, verify, the list of misspelled words), beside
// hunspell's own spell over the same words in one run: the goal is at most
// 1.3 times. The recheck after one blank typed in the middle of the text is
// to cost at most 5% of the full check.
#include <benchmark/benchmark.h>

#include <hunspell.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "discuss/spellcheck.h"
#include "discuss/spellsession.h"
#include "shell/messagebox.h"

namespace {

const char kAff[] = "/usr/share/hunspell/en_US.aff";
const char kDic[] = "/usr/share/hunspell/en_US.dic";

// Everyday words with a misspelling now and then, 30 000 characters.
std::string makeMessage() {
  const char* words[] = {"the",     "meeting", "will",  "receive", "budget", "report", "section", "people",
                         "morning", "review",  "plans", "recieve", "teh",    "tomorrow", "with",  "because"};
  std::mt19937 rng(11);
  std::string text;
  while (text.size() < 30000) {
    text += words[rng() % 16];
    text += (rng() % 12 == 0) ? "\r\n" : " ";
  }
  text.resize(30000);
  return text;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && CSpellCheck::isSeparator(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !CSpellCheck::isSeparator(text[j])) ++j;
    if (j > i) out.emplace_back(text, i, j - i);
    i = j;
  }
  return out;
}

bool ready() {
  static bool started = [] {
    if (access(kDic, R_OK) != 0) return false;
    setMessageBoxHandler([](const MessageBoxRequest&, void*) { return 1; }, nullptr);
    startSpelling();
    return spellingReady != 0;
  }();
  return started;
}

void BM_HunspellSpell(benchmark::State& state) {
  if (access(kDic, R_OK) != 0) {
    state.SkipWithError("hunspell-en-us is not installed");
    return;
  }
  Hunhandle* h = Hunspell_create(kAff, kDic);
  const std::vector<std::string> words = wordsOf(makeMessage());
  for (auto _ : state) {
    int wrong = 0;
    for (const std::string& w : words) wrong += Hunspell_spell(h, w.c_str()) ? 0 : 1;
    benchmark::DoNotOptimize(wrong);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
  Hunspell_destroy(h);
}
BENCHMARK(BM_HunspellSpell)->Unit(benchmark::kMillisecond);

void BM_FullCheck(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the spelling engine did not start");
    return;
  }
  const CString text = makeMessage().c_str();
  CSpellCheck check;
  for (auto _ : state) {
    check.checkAll(text, 0);
    benchmark::DoNotOptimize(check.entries().size());
  }
}
BENCHMARK(BM_FullCheck)->Unit(benchmark::kMillisecond);

void BM_RecheckAfterABlank(benchmark::State& state) {
  if (!ready()) {
    state.SkipWithError("the spelling engine did not start");
    return;
  }
  const std::string base = makeMessage();
  // A blank typed inside a word in the middle, and taken out again.
  size_t mid = base.size() / 2;
  while (mid < base.size() && CSpellCheck::isSeparator(base[mid])) ++mid;
  const std::string typed = base.substr(0, mid + 1) + " " + base.substr(mid + 1);
  const CString a = base.c_str(), b = typed.c_str();
  CSpellCheck check;
  check.checkAll(a, 0);
  bool flip = false;
  for (auto _ : state) {
    check.recheck(flip ? a : b, 0);
    flip = !flip;
  }
}
BENCHMARK(BM_RecheckAfterABlank)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
