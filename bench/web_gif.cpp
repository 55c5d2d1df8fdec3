// GIF decoding throughput beside giflib on the same bytes: the GIF files
// the system installs under /usr/share, and a generated set (ImageMagick's
// plasma pictures of several sizes, made once into a temporary folder).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "webdoc/gifdecoder.h"

#ifdef TM_BENCH_GIFLIB
#include <gif_lib.h>
#endif

namespace {

// Gathers GIF files into memory and times GifDecoder over them, and giflib too when it is built
// in. collect walks a folder tree for paths and readAll turns paths into byte strings; systemSet
// and generatedSet each do this once and keep the result. Both decoders are therefore given the
// same strings, and no disk reading falls inside the timed loops. An empty set ends a benchmark
// with an error.
void collect(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so a link is neither entered nor read: a link back to
    // a parent cannot make the walk endless.
    if (lstat(path.c_str(), &st) != 0) continue;
    // The ending is compared by case, and a file named just ".gif" is left out by the length test.
    if (S_ISDIR(st.st_mode)) collect(path, out);
    else if (S_ISREG(st.st_mode) && name.size() > 4 && name.substr(name.size() - 4) == ".gif") out.push_back(path);
  }
  closedir(d);
}

// Gives one string per path, in the same order; a file that cannot be opened gives an empty one.
std::vector<std::string> readAll(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    out.push_back(b.str());
  }
  return out;
}

const std::vector<std::string>& systemSet() {
  static std::vector<std::string> set = [] {
    std::vector<std::string> files;
    collect("/usr/share", files);
    return readAll(files);
  }();
  return set;
}

// Four sizes, each plain and interlaced, make at most eight files. A picture whose command fails
// is left out, so without ImageMagick the set is empty. The process id in the folder's name keeps
// two runs at once apart.
const std::vector<std::string>& generatedSet() {
  static std::vector<std::string> set = [] {
    std::string dir = (std::filesystem::temp_directory_path() / ("tm_gifbench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    std::vector<std::string> files;
    int i = 0;
    for (const char* size : {"64x64", "320x240", "640x480", "1024x768"}) {
      for (const char* extra : {"", " -interlace GIF"}) {
        std::string path = dir + "/g" + std::to_string(i++) + ".gif";
        std::string cmd = std::string("convert -seed 5 -size ") + size + " plasma:fractal -colors 256" + extra + " " +
                          path + " 2>/dev/null";
        if (std::system(cmd.c_str()) == 0) files.push_back(path);
      }
    }
    // The bytes must be read before the folder is removed.
    auto out = readAll(files);
    std::filesystem::remove_all(dir);
    return out;
  }();
  return set;
}

size_t bytesOf(const std::vector<std::string>& set) {
  size_t n = 0;
  for (const auto& s : set) n += s.size();
  return n;
}

void decodeOurs(benchmark::State& state, const std::vector<std::string>& set) {
  if (set.empty()) {
    state.SkipWithError("no GIF files");
    return;
  }
  for (auto _ : state) {
    for (const auto& file : set) {
      // A decoder serves one file: it gets all the bytes in a single write, then end.
      GifDecoder d("http://bench/x.gif", FALSE);
      d.write(reinterpret_cast<const BYTE*>(file.data()), (UINT)file.size());
      d.end();
      benchmark::DoNotOptimize(d.loader()->size());
    }
  }
  // Throughput counts the compressed bytes of the files, not the pixels; decodeGiflib counts the
  // same way.
  state.SetBytesProcessed((int64_t)(state.iterations() * bytesOf(set)));
  state.counters["files"] = (double)set.size();
}

void BM_OurGifSystem(benchmark::State& state) { decodeOurs(state, systemSet()); }
void BM_OurGifGenerated(benchmark::State& state) { decodeOurs(state, generatedSet()); }
BENCHMARK(BM_OurGifSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurGifGenerated)->Unit(benchmark::kMillisecond);

#ifdef TM_BENCH_GIFLIB
// A read position in a string it does not own. pos never passes the string's size, so the
// subtraction in readMemory cannot wrap.
struct Reader {
  const std::string* data;
  size_t pos;
};
// Gives what is left when giflib asks for more: with 10 bytes left and 256 wanted it copies 10 and
// returns 10, and the next call returns 0.
int readMemory(GifFileType* g, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(g->UserData);
  size_t k = std::min((size_t)n, r->data->size() - r->pos);
  memcpy(out, r->data->data() + r->pos, k);
  r->pos += k;
  return (int)k;
}

void decodeGiflib(benchmark::State& state, const std::vector<std::string>& set) {
  if (set.empty()) {
    state.SkipWithError("no GIF files");
    return;
  }
  for (auto _ : state) {
    for (const auto& file : set) {
      Reader r{&file, 0};
      int error = 0;
      // giflib keeps the address of r in UserData and hands it back through readMemory, so r must
      // outlive g.
      GifFileType* g = DGifOpen(&r, readMemory, &error);
      if (!g) continue;
      DGifSlurp(g);
      benchmark::DoNotOptimize(g->ImageCount);
      DGifCloseFile(g, &error);
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * bytesOf(set)));
}
void BM_GiflibSystem(benchmark::State& state) { decodeGiflib(state, systemSet()); }
void BM_GiflibGenerated(benchmark::State& state) { decodeGiflib(state, generatedSet()); }
BENCHMARK(BM_GiflibSystem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibGenerated)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
