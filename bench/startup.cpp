// Start-up to a shown main frame and back out, as a whole process: the
// driver is run five times in a fresh home folder and the median time is
// reported, with the costly work of a run (settings files parsed, fonts
// made, bitmaps loaded) and whether any of it was done twice.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the driver; its output lands in out.
double runOnce(const char* driver, const std::string& home, std::string& out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("TESMARIN_HOME", home.c_str(), 1);
    if (!getenv("DISPLAY")) setenv("TESMARIN_NO_DISPLAY", "1", 1);
    execl(driver, driver, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  out.clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* driver = argc > 1 ? argv[1] : STARTUP_DRIVER;
  char pattern[] = "/tmp/tesmarin-startup-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (!home) return 1;
  std::vector<double> times;
  std::string out;
  for (int i = 0; i < 5; ++i) {
    double ms = runOnce(driver, home, out);
    if (ms < 0) {
      fprintf(stderr, "run %d of the driver failed\n%s", i + 1, out.c_str());
      return 1;
    }
    times.push_back(ms);
    printf("run %d: %.1f ms\n", i + 1, ms);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  printf("start-up to a shown main frame and back out: median %.1f ms of 5 runs (%.1f .. %.1f)\n", sorted[2],
         sorted.front(), sorted.back());
  int once = 0, repeated = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (line.rfind("ONCE ", 0) == 0) ++once;
    if (line.rfind("REPEATED ", 0) == 0) {
      ++repeated;
      printf("%s\n", line.c_str());
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  printf("costly work in a run: %d pieces done once, %d done more than once\n", once, repeated);
  std::string cleanup = std::string("rm -rf '") + home + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  return 0;
}
