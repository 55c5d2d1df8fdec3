// Address parsing in ns per address, beside curl's URL API on the same texts.
// BM_UrlBesideCurl runs both in turn and prints the ratio of their times
// (x_curl, above 1 when ours is faster).
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "internet/url.h"

#ifdef TM_BENCH_CURL
#include <curl/curl.h>
#endif

namespace {

const std::vector<std::string>& addresses() {
  static const std::vector<std::string> list = {
      "http://www.example.org/index.html",
      "http://host.example.com:8080/dir/sub/page.html?query=a%20b&x=1#frag",
      "ftp://files.example.net/pub/archive/file-1.2.3.tar.gz",
      "http://h/a/b/c/../../d/e.html",
      "gopher://gopher.example.edu:70/1/menu",
      "file:///usr/share/doc/readme.html",
      "http://user:pw@example.com/%7Euser/home.html",
      "http://www.example.org/a/very/long/path/with/many/segments/and/a/file.name.html?with=a&long=query",
  };
  return list;
}

// One pass over the list: parse each address and read its host back.
void parseAll() {
  for (const auto& a : addresses()) {
    Url url(a.data(), a.size());
    benchmark::DoNotOptimize(url.number);
    CString host = urlHost(url);
    benchmark::DoNotOptimize(host.GetLength());
  }
}

void BM_TesmarinUrl(benchmark::State& state) {
  for (auto _ : state) parseAll();
  state.SetItemsProcessed((int64_t)(state.iterations() * addresses().size()));
}
BENCHMARK(BM_TesmarinUrl);

#ifdef TM_BENCH_CURL
// The same pass through curl's handle.
void curlAll(CURLU* h) {
  for (const auto& a : addresses()) {
    curl_url_set(h, CURLUPART_URL, a.c_str(), 0);
    char* host = nullptr;
    curl_url_get(h, CURLUPART_HOST, &host, 0);
    benchmark::DoNotOptimize(host);
    curl_free(host);
  }
}

void BM_CurlUrl(benchmark::State& state) {
  CURLU* h = curl_url();
  for (auto _ : state) curlAll(h);
  curl_url_cleanup(h);
  state.SetItemsProcessed((int64_t)(state.iterations() * addresses().size()));
}
BENCHMARK(BM_CurlUrl);

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Rounds of each in turn, timed by this thread's processor time, so that
// load from other programs weighs on both alike.
void BM_UrlBesideCurl(benchmark::State& state) {
  const int rounds = 500;
  CURLU* h = curl_url();
  double ours = 0;
  double curl = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    for (int r = 0; r < rounds; ++r) parseAll();
    double middle = threadSeconds();
    for (int r = 0; r < rounds; ++r) curlAll(h);
    double stop = threadSeconds();
    ours += middle - start;
    curl += stop - middle;
  }
  curl_url_cleanup(h);
  const double items = (double)state.iterations() * rounds * (double)addresses().size();
  state.counters["ours_ns"] = ours / items * 1e9;
  state.counters["curl_ns"] = curl / items * 1e9;
  state.counters["x_curl"] = ours > 0 ? curl / ours : 0;
}
BENCHMARK(BM_UrlBesideCurl)->Iterations(200)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
