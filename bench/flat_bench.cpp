// Flats, envelopes and settings reads: the cost per field beside a plain
// memcpy of the same bytes, the heap calls per field (they must be none),
// and settings reads that do not reparse an unchanged file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/base/profile.h"
#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "protocol/session.h"
#include "shell/inifile.h"

// Counts the calls that reach the two wrappers below. The benchmarks read it before and after
// their loops and report the difference, so only growth matters, not the absolute value.
static size_t heapCalls = 0;
extern "C" void* __real_malloc(size_t);
extern "C" void* __real_realloc(void*, size_t);
// Relies on the linker's --wrap option for malloc, which sends calls here and binds __real_malloc
// to the library's own function. Calls made inside a shared library are not redirected and so are
// not counted.
extern "C" void* __wrap_malloc(size_t n) {
  ++heapCalls;
  return __real_malloc(n);
}
extern "C" void* __wrap_realloc(void* p, size_t n) {
  ++heapCalls;
  return __real_realloc(p, n);
}

namespace {

// Must match what writeRequest puts in, because the per-field counters divide by it.
const int kFields = 15;  // a dozen numbers, two strings, a time

// The numbers run from -5 (i = 0) to 402 (i = 11), so one of them is negative. BM_DecodeRequest
// reads the fields back in this order, so a change here needs the same change there.
void writeRequest(CFlat& f, const CString& a, const CString& b) {
  for (int i = 0; i < 12; ++i) f.putNumber(i * 37 - 5);
  f.putString(a).putString(b).putTime(CTime(0x40000000));
}

void BM_EncodeRequest(benchmark::State& state) {
  CFlat f(1024, 1024);
  CString a("Subject of the posted item"), b("Some body text that travels along");
  // Taken after the flat and both strings exist, so that the allocations of the setup stay out of
  // the count.
  size_t before = heapCalls;
  for (auto _ : state) {
    f.reset();
    writeRequest(f, a, b);
    f.finish();
    benchmark::DoNotOptimize(f.getBuffer());
  }
  // kIsRate divides the fields by the elapsed time and kInvert turns that into seconds per field:
  // 1,000,000 passes in 0.3 s are 15,000,000 fields, or 20 ns each.
  state.counters["ns_per_field"] =
      benchmark::Counter(double(state.iterations()) * kFields, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // A single heap call per pass would show here as 1/15, about 0.067.
  state.counters["heap_calls_per_field"] = double(heapCalls - before) / (double(state.iterations()) * kFields);
}
BENCHMARK(BM_EncodeRequest);

void BM_DecodeRequest(benchmark::State& state) {
  CFlat f(1024, 1024);
  writeRequest(f, "Subject of the posted item", "Some body text that travels along");
  f.finish();
  // The strings of 26 and 33 characters fit with room to spare, and reading into caller buffers
  // needs no string object.
  char s1[64], s2[64];
  CTime t;
  size_t before = heapCalls;
  for (auto _ : state) {
    f.rewind();
    unsigned sum = 0;
    for (int i = 0; i < 12; ++i) sum += f.getNumber();
    f.getFixedString(s1, sizeof s1);
    f.getFixedString(s2, sizeof s2);
    f.getTime(t);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_field"] =
      benchmark::Counter(double(state.iterations()) * kFields, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_calls_per_field"] = double(heapCalls - before) / (double(state.iterations()) * kFields);
}
BENCHMARK(BM_DecodeRequest);

void BM_MemcpySameBytes(benchmark::State& state) {
  CFlat f(1024, 1024);
  writeRequest(f, "Subject of the posted item", "Some body text that travels along");
  // Must be at least as large as the written flat, since memcpy checks nothing.
  char out[1024];
  for (auto _ : state) {
    memcpy(out, f.getBuffer(), f.getSize());
    benchmark::DoNotOptimize(out);
    // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_field"] =
      benchmark::Counter(double(state.iterations()) * kFields, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MemcpySameBytes);

// Takes each flat without any network behind it, so the envelope benchmark times the batching and
// not a transport.
class NullSession : public CSession {
 public:
  int call() override { return 0; }
  BOOL send(CFlat* f, LPARAM) override {
    benchmark::DoNotOptimize(f->getBuffer());
    return TRUE;
  }
  void onHangup(int) override {}
  void hangup() override {}
  int sendsSingly() override { return 0; }
  void setOption(DWORD) override {}
};

class CountingConnection : public CConnection {
 public:
  size_t bytes = 0;
  void onFlat(CFlat* f) override { bytes += f->getSize(); }
  void setError(int) override {}
};

// Fills an envelope with 80 flats of 100 bytes (8000 bytes) and sends it,
// then splits the packet as a receiver would.
void BM_EnvelopeFillAndSplit(benchmark::State& state) {
  NullSession session;
  CountingConnection connection;
  CClientEnvelope sender(&session, &connection);
  CClientEnvelope receiver(&session, &connection);
  CFlat item(128, 128);
  for (int i = 0; i < 100; ++i) item.putByte(BYTE(i));
  item.finish();
  CFlat packet(1024, 1024);
  for (int i = 0; i < 80; ++i) packet.putFlat(item);
  CFlat whole(1024, 1024);
  // Builds by hand the packet the receiver splits. The short must equal the number of items put
  // into packet above, here 80.
  whole.putByte(0x7F).putShort(80).appendFlat(packet);
  whole.finish();
  for (auto _ : state) {
    for (int i = 0; i < 80; ++i) sender.add(&item);
    sender.sendBatch(0);
    receiver.onPacket(&whole);
  }
  // 80 items of 100 bytes, counted once for sending and once for splitting; the leading byte and
  // short are left out.
  state.SetBytesProcessed(int64_t(state.iterations()) * 8000 * 2);
}
BENCHMARK(BM_EnvelopeFillAndSplit);

void makeIni() {
  // The library may run a benchmark function several times, and two of them call this, so the flag
  // keeps it to one folder and file per process.
  static bool made = false;
  if (made) return;
  made = true;
  // A writable array, because mkdtemp replaces the X's in place; the file path below uses the
  // resulting name.
  char dir[] = "/tmp/tesmarin-bench-XXXXXX";
  setenv("TESMARIN_HOME", mkdtemp(dir), 1);
  std::string text = "[Tesmarin]\n";
  for (int i = 0; i < 200; ++i) text += "Key" + std::to_string(i) + "=value number " + std::to_string(i) + "\n";
  FILE* f = fopen((std::string(dir) + "/tesmarin.ini").c_str(), "w");
  fputs(text.c_str(), f);
  fclose(f);
}

// 1000 reads of one key of a 200-key file, unchanged between reads.
void BM_SettingsRead1000(benchmark::State& state) {
  makeIni();
  CIniFile ini;
  // One iteration is 1000 reads, so a time in microseconds reads directly as nanoseconds per read.
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(ini.getInt(nullptr, "Key150", 0));
}
BENCHMARK(BM_SettingsRead1000);

// The same, parsing the file anew for every read: what the cache saves.
void BM_SettingsRead1000Reparsed(benchmark::State& state) {
  makeIni();
  CIniFile ini;
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) {
      platformForgetProfiles();
      benchmark::DoNotOptimize(ini.getInt(nullptr, "Key150", 0));
    }
}
BENCHMARK(BM_SettingsRead1000Reparsed);

}  // namespace

BENCHMARK_MAIN();
