// HTTP fetching from a local nginx: a 20 MB file through the load request,
// the HTTP client and the file sink, and 1000 pages of 2 KB parsed into
// documents with 1 and 5 connections at once; each beside curl fetching the
// same with HTTP/1.0, one connection per file. Counters: bytes_per_second
// for the file, items_per_second (pages) for the pages.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "internet/internetconfig.h"
#include "internet/linkloadrequest.h"
#include "internet/loadrequest.h"
#include "internet/localfile.h"
#include "internet/tempfiles.h"
#include "platform/base/kernel.h"
#include "platform/ui/winuser.h"
#include "webdoc/websinks.h"

// Times the program's own loads and curl against one nginx that site() builds and starts on first
// use. Each benchmark first checks site().ok and gives up with an error when the server never
// answered. The program's side starts LinkLoadRequest objects on an Owner, which counts removals
// while pumpUntil dispatches messages; the curl side spawns child processes through run. main
// installs the sinks before the benchmarks run and stops the server after the last one, since they
// all share it.
extern char** environ;

namespace {

const size_t kBigSize = 20 * 1024 * 1024;
const int kPages = 1000;

// The defaults describe a site that failed: setup can return early, and stopSite reads nginx and
// dir to see what there is to undo.
struct Site {
  std::string dir;
  unsigned short port = 0;
  pid_t nginx = -1;
  bool ok = false;
};

// Waits for the child and gives its exit code, or -1 when it could not be spawned or was ended by
// a signal. argv points into the strings of args, so args must stay unchanged until the spawn.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the kernel pick a free port; python's exit closes the socket again,
// leaving the number for nginx. Gives 0 when python prints no number.
unsigned short freePortFromPython() {
  FILE* p = popen("python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); "
                  "print(s.getsockname()[1])'",
                  "r");
  unsigned port = 0;
  if (p) {
    if (fscanf(p, "%u", &port) != 1) port = 0;
    pclose(p);
  }
  return (unsigned short)port;
}

Site& site() {
  static Site s = [] {
    Site x;
    char pattern[] = "/tmp/tesmarin-webfetch-XXXXXX";
    if (!mkdtemp(pattern)) return x;
    x.dir = pattern;
    mkdir((x.dir + "/www").c_str(), 0755);
    mkdir((x.dir + "/www/pages").c_str(), 0755);
    mkdir((x.dir + "/logs").c_str(), 0755);
    {
      std::ofstream big(x.dir + "/www/big.bin", std::ios::binary);
      std::string block(1 << 16, '\0');
      // The product is shifted and cut to its low byte: for i = 1, 2654435761 >> 13 is 324027,
      // which leaves 187.
      for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
      // 320 blocks of 64 KB make exactly kBigSize, the figure the throughput is computed from.
      for (size_t n = 0; n < kBigSize; n += block.size()) big << block;
    }
    // The opening is 44 bytes and each paragraph 60, so the loop stops after 33 paragraphs at
    // 2024; the closing tags bring the page to 2038.
    std::string page = "<html><head><title>page</title></head><body>";
    while (page.size() < 2000) page += "<p>Some <b>text</b> of a page, <a href=\"x.html\">a link</a>.\n";
    page += "</body></html>";
    for (int i = 0; i < kPages; ++i) std::ofstream(x.dir + "/www/pages/p" + std::to_string(i) + ".html") << page;
    x.port = freePortFromPython();
    const std::string p = std::to_string(x.port);
    // With both the daemon and the master process off, the spawned process is itself the server,
    // so the pid kept in x.nginx is the one to signal and wait for. The temporary stream closes at
    // the end of the statement, before nginx reads the file.
    std::ofstream(x.dir + "/nginx.conf")
        << "master_process off;\ndaemon off;\npid " << x.dir << "/nginx.pid;\nerror_log " << x.dir
        << "/logs/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  client_body_temp_path "
        << x.dir << ";\n  types { text/html html; application/octet-stream bin; }\n  sendfile on;\n"
        << "  server { listen 127.0.0.1:" << p << "; root " << x.dir << "/www; }\n}\n";
    // Spawned here and not through run, which would wait for the server to exit.
    std::vector<std::string> args = {"nginx", "-p", x.dir, "-c", x.dir + "/nginx.conf"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&x.nginx, "nginx", nullptr, nullptr, argv.data(), environ) != 0) return x;
    // Up to 250 tries with 20 ms before each, so about 5 seconds plus curl's own time, before ok
    // stays false.
    for (int i = 0; i < 250 && !x.ok; ++i) {
      usleep(20000);
      x.ok = run({"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" + p + "/pages/p0.html"}) == 0;
    }
    return x;
  }();
  return s;
}

void stopSite() {
  Site& s = site();
  if (s.nginx > 0) {
    kill(s.nginx, SIGTERM);
    waitpid(s.nginx, nullptr, 0);
  }
  // The server has exited by now, so nothing writes into the folder while it is removed. dir is
  // empty when mkdtemp failed.
  if (!s.dir.empty()) run({"rm", "-rf", s.dir});
}

class Owner : public LoadOwner {
 public:
  void addRequest(LoadRequest*) override {}
  void removeRequest(LoadRequest*) override { ended++; }
  void updateIfLoaded(int) override {}
  int ended = 0;
};

// Sleeps at most 50 ms on an empty queue, then looks at the count again. There is no overall
// limit: it returns only once count requests have been removed.
void pumpUntil(const Owner& owner, int count) {
  MSG m;
  while (owner.ended < count) {
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

std::string base() { return "http://127.0.0.1:" + std::to_string(site().port); }

void BM_TesmarinFile20MB(benchmark::State& state) {
  if (!site().ok) return state.SkipWithError("nginx did not start");
  static TempFileList temps;
  static std::string lastPath;
  // Takes the place of opening a viewer and only notes where the file was put. lastPath is static
  // so that the lambda can reach it without a capture.
  setDocumentViewerOpen([](const char* path, const char*) -> BOOL {
    lastPath = path;
    return TRUE;
  });
  for (auto _ : state) {
    Owner owner;
    auto* r = new LinkLoadRequest(&owner, (base() + "/big.bin").c_str());
    r->start();
    pumpUntil(owner, 1);
    // Deleting the file stays off the clock, and no 20 MB copies pile up between iterations.
    state.PauseTiming();
    unlink(lastPath.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigSize));
}

void BM_CurlFile20MB(benchmark::State& state) {
  if (!site().ok) return state.SkipWithError("nginx did not start");
  const std::string out = site().dir + "/curl.bin";
  for (auto _ : state) run({"curl", "--http1.0", "-s", "-o", out, base() + "/big.bin"});
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigSize));
}

void BM_TesmarinPages(benchmark::State& state) {
  if (!site().ok) return state.SkipWithError("nginx did not start");
  internetConfig.maxHttpSessions = int(state.range(0));
  for (auto _ : state) {
    Owner owner;
    // All 1000 loads are started before the first message is pumped here; the two runs differ only
    // in maxHttpSessions.
    for (int i = 0; i < kPages; ++i) {
      auto* r = new LinkLoadRequest(&owner, (base() + "/pages/p" + std::to_string(i) + ".html").c_str());
      r->start();
    }
    pumpUntil(owner, kPages);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPages);
}

void BM_CurlPages(benchmark::State& state) {
  if (!site().ok) return state.SkipWithError("nginx did not start");
  const std::string config = site().dir + "/curl-pages.cfg";
  {
    // The inner block closes the file, so that curl finds it complete.
    std::ofstream cfg(config);
    for (int i = 0; i < kPages; ++i)
      cfg << "url = \"" << base() << "/pages/p" << i << ".html\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl", "--http1.0", "-s", "-K", config};
  // For 5 this adds --parallel --parallel-max 5; for 1 curl keeps to its default of one transfer
  // after another.
  if (state.range(0) > 1) args.insert(args.end(), {"--parallel", "--parallel-max", std::to_string(state.range(0))});
  for (auto _ : state) run(args);
  state.SetItemsProcessed(int64_t(state.iterations()) * kPages);
}

// Real time, because the work of nginx and curl happens in other processes and would not show in
// this one's processor time.
BENCHMARK(BM_TesmarinFile20MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlFile20MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TesmarinPages)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlPages)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  installWebContentSinks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopSite();
  return 0;
}
