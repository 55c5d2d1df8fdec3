// Address parsing in ns per address, beside curl's URL API on the same texts.
#include <benchmark/benchmark.h>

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

void BM_TesmarinUrl(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& a : addresses()) {
      Url url(a.data(), a.size());
      benchmark::DoNotOptimize(url.number);
      CString host = urlHost(url);
      benchmark::DoNotOptimize(host.GetLength());
    }
  }
  state.SetItemsProcessed((int64_t)(state.iterations() * addresses().size()));
}
BENCHMARK(BM_TesmarinUrl);

#ifdef TM_BENCH_CURL
void BM_CurlUrl(benchmark::State& state) {
  CURLU* h = curl_url();
  for (auto _ : state) {
    for (const auto& a : addresses()) {
      curl_url_set(h, CURLUPART_URL, a.c_str(), 0);
      char* host = nullptr;
      curl_url_get(h, CURLUPART_HOST, &host, 0);
      benchmark::DoNotOptimize(host);
      curl_free(host);
    }
  }
  curl_url_cleanup(h);
  state.SetItemsProcessed((int64_t)(state.iterations() * addresses().size()));
}
BENCHMARK(BM_CurlUrl);
#endif

}  // namespace

BENCHMARK_MAIN();
