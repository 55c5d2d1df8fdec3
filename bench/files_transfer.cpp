// A 50 MB file down and up through the program's whole path: the fetch's
// download job (request 12) or the post's upload job (request 13), the
// connection's envelopes, the network session, the network manager and
// tcplink over loopback to tcplink as a server, whose window is a small
// responder that streams or takes the file in 4096-byte chunks, each
// acknowledged before the next. Right after each transfer plain TCP moves
// the same packets in the same pattern (a chunk, its acknowledgement) and,
// for scale, the same bytes in bulk. of_plain_tcp is the path's rate as a
// share of the chunked plain TCP's (goal: at least 0.8 each way).
//
// The same packets also go through the network manager and tcplink alone
// (two windows of the bench's own, the server's answering at once):
// tcplink_us is that round trip, of_tcplink the path's rate as a share of
// it. What the path takes beyond it is the program's own work per chunk;
// the rest of the distance to plain TCP lies under the path. us_per_chunk
// and plain_tcp_us are the times of one chunk and its acknowledgement.
//
// On a shared machine the wake-ups between threads move these times a
// lot; run pinned to one processor (taskset -c N) the times are the work
// done, which compares runs far better.
//
// BM_FileTransferHeap moves 5 MB and then 50 MB each way and reports the
// peak of the heap during each (goal: the 50 MB peak within 1 MB of the
// 5 MB one: nothing grows with the size of the file).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "net_plain.h"
#include "tcplink_path.h"

#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "items/fileitems.h"
#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "protocol/uploadjob.h"
#include "shell/flat.h"
#include "shell/messagebox.h"

// --- the heap: live bytes of operator new and its peak ------------------------------------------

namespace {
std::atomic<long long> heapLive{0}, heapPeak{0};

void* counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const long long now = heapLive += (long long)malloc_usable_size(p);
  long long peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  heapLive -= (long long)malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

constexpr WORD kChunk = 4096;
constexpr DWORD kMB = 1024 * 1024;
constexpr DWORD kFileId = 4711;

std::string folder;

// --- the responder: tcplink in server mode and a window that streams files -----------------------

int serverHandle = 0;
HWND serverWnd = nullptr;
DWORD serverConn = 0;

// The responder stands in for a server: it keeps its per-chunk work to
// writing a few header bytes, so that the time measured is the program's.
struct Responder {
  DWORD downloadSize = 0;   // bytes request 12 streams
  DWORD downloadSent = 0;
  WORD downloadChunks = 0;
  bool downloadEnded = false;
  SHORT downloadJob = 0;
  SHORT uploadJob = 0;
  WORD uploadChunks = 0;
  DWORD uploadReceived = 0;
  bool uploadEnded = false;
  std::vector<BYTE> packet;  // the packet being sent, its storage kept
} responder;

// A chunk's bytes: byte i of the file is BYTE(i). A chunk of 4096 bytes
// starts at a multiple of 256, so every chunk starts the same way.
const std::vector<BYTE>& chunkPattern() {
  static const std::vector<BYTE> bytes = [] {
    std::vector<BYTE> b(kChunk);
    for (DWORD i = 0; i < kChunk; ++i) b[i] = BYTE(i);
    return b;
  }();
  return bytes;
}

// One flat in a batch of one: [7F, u16 1, number length, flat], the flat
// being [number job id, tail]: a u16 length and the chunk's bytes, or the
// acknowledgement's number.
void sendPacket(SHORT job, const BYTE* tail, DWORD tailLength) {
  std::vector<BYTE>& p = responder.packet;
  const DWORD flat = (job >= 0 && job < 0xFF ? 1 : 3) + tailLength;
  p.resize(9 + tailLength);
  BYTE* at = p.data();
  *at++ = 0x7F;
  *at++ = 1;
  *at++ = 0;
  auto compact = [&at](int v) {
    if (v >= 0 && v < 0xFF) {
      *at++ = BYTE(v);
    } else {
      *at++ = 0xFF;
      *at++ = BYTE(v);
      *at++ = BYTE(v >> 8);
    }
  };
  compact(int(flat));
  compact(job);
  std::memcpy(at, tail, tailLength);
  at += tailLength;
  WNetSend(serverHandle, serverConn, p.data(), int(at - p.data()), 0);
}

void sendDownloadChunk() {
  const DWORD n = std::min<DWORD>(kChunk, responder.downloadSize - responder.downloadSent);
  // The u16 length and the bytes: the pattern is laid out once, after
  // room for the length.
  static std::vector<BYTE> tail;
  if (tail.empty()) {
    tail.resize(2 + kChunk);
    std::memcpy(tail.data() + 2, chunkPattern().data(), kChunk);
  }
  tail[0] = BYTE(n);
  tail[1] = BYTE(n >> 8);
  responder.downloadSent += n;
  if (n)
    ++responder.downloadChunks;
  else
    responder.downloadEnded = true;
  sendPacket(responder.downloadJob, tail.data(), 2 + n);
}

void sendUploadAck(int k) {
  const BYTE one[1] = {BYTE(k)};
  const BYTE three[3] = {0xFF, BYTE(k), BYTE(k >> 8)};
  if (k >= 0 && k < 0xFF)
    sendPacket(responder.uploadJob, one, 1);
  else
    sendPacket(responder.uploadJob, three, 3);
}

// One flat from the client: a request (opcode, job id, body) or an answer
// within a job (a negative job id: its compact number starts with FF).
// Only the head is read: a chunk's bytes are counted, not copied.
void take(const BYTE* p, DWORD n) {
  if (n == 0) return;
  CFlat flat(std::min<DWORD>(n, 16), p);
  if (p[0] != 0xFF) {
    const int opcode = flat.getNumber();
    const SHORT job = SHORT(flat.getNumber());
    if (opcode == kFileRequest) {
      flat.getLong();
      flat.getShort();
      responder.downloadJob = job;
      responder.downloadSent = 0;
      responder.downloadChunks = 0;
      responder.downloadEnded = false;
      sendDownloadChunk();
    } else if (opcode == kUploadRequest) {
      responder.uploadJob = job;
      responder.uploadChunks = 0;
      responder.uploadReceived = 0;
      responder.uploadEnded = false;
    }
    return;
  }
  const SHORT job = SHORT(flat.getNumber());
  if (job == responder.downloadJob && !responder.downloadEnded) {
    flat.getNumber();  // the chunks so far
    sendDownloadChunk();
  } else if (job == responder.uploadJob && !responder.uploadEnded) {
    const WORD size = flat.getShort();
    if (flat.isExhausted() || flat.getReadPos() + size != n) return;
    responder.uploadReceived += size;
    if (size == 0) {
      responder.uploadEnded = true;
      sendUploadAck(0);
    } else {
      sendUploadAck(++responder.uploadChunks);
    }
  }
}

void takePacket(const BYTE* p, DWORD n) {
  if (n == 0) return;
  if (p[0] != 0x7F) return take(p, n);
  if (n < 3) return;
  const DWORD count = DWORD(p[1] | (p[2] << 8));
  DWORD pos = 3;
  for (DWORD i = 0; i < count && pos < n; ++i) {
    DWORD len = p[pos++];
    if (len == 0xFF) {
      if (pos + 2 > n) return;
      len = DWORD(p[pos] | (p[pos + 1] << 8));
      pos += 2;
    }
    if (pos + len > n) return;
    take(p + pos, len);
    pos += len;
  }
}

LRESULT serverProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const NetMessages& msgs = netMessages();
  if (m == msgs.callReceived) {
    serverConn = DWORD(w);
    WNetSend(serverHandle, serverConn, "\x7F\x00\x00\x0B\x01", 5, 0);
    return 0;
  }
  if (m == msgs.packetReceived) {
    auto* block = reinterpret_cast<lpPktRcvdParams>(l);
    DWORD n;
    std::memcpy(&n, block->packet, 4);
    takePacket(block->packet + 4, n);
    SendMessageA(block->ackWnd, msgs.packetProcessed, 0, l);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// --- the client side: the program's connection over tcplink ---------------------------------------

int answerBox(const MessageBoxRequest&, void*) { return IDOK; }

struct Path : bench::TcplinkPath {
  bool open() {
    platformResetUi();
    setMessageBoxHandler(answerBox, nullptr);
    return TcplinkPath::open(serverProc, "FileBenchServer", &serverWnd, &serverHandle);
  }
  void close() {
    TcplinkPath::close();
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }
};

// Runs the message loop until the test passes or a minute went by.
template <typename Test>
bool pumpUntil(Test done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  MSG m;
  while (!done()) {
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&m);
      continue;
    }
    // The clock is read when the queue is empty, not for every message.
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  return true;
}

struct Fetched {
  bool done = false;
  BYTE result = kFetchFailed;
};
void onFetched(BYTE result, LPCSTR, void* arg) {
  auto* f = static_cast<Fetched*>(arg);
  f->result = result;
  f->done = true;
}

// One download of `size` bytes into a local file: seconds, or 0 on failure.
double download(Path& path, DWORD size) {
  CFileItem item;
  item.setId(kFileId);
  item.fileName = "bench.bin";
  item.fileSize = size;
  responder.downloadSize = size;
  const std::string target = folder + "/downloaded.bin";
  unlink(target.c_str());
  Fetched fetched;
  const auto start = std::chrono::steady_clock::now();
  if (path.connection->fetchFile(&item, kFetchCopy, target.c_str(), 0, onFetched, &fetched, FALSE) != 0) return 0;
  if (!pumpUntil([&] { return fetched.done; }) || fetched.result != 0) return 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || DWORD(st.st_size) != size) return 0;
  unlink(target.c_str());
  return s;
}

// A local file of `size` bytes to upload.
std::string sourceFile(DWORD size) {
  const std::string name = folder + "/source-" + std::to_string(size) + ".bin";
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && DWORD(st.st_size) == size) return name;
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return {};
  std::vector<BYTE> block(kMB);
  for (DWORD i = 0; i < kMB; ++i) block[i] = BYTE(i * 7);
  for (DWORD left = size; left > 0;) {
    const DWORD n = std::min(left, kMB);
    std::fwrite(block.data(), 1, n, f);
    left -= n;
  }
  return std::fclose(f) == 0 ? name : std::string();
}

// One upload of `size` bytes from a local file: seconds, or 0 on failure.
double upload(Path& path, DWORD size) {
  const std::string source = sourceFile(size);
  if (source.empty()) return 0;
  CFileItem item;
  item.setId(kFileId + 1);
  item.fileName = "bench.bin";
  item.fileSize = size;
  item.localPath = source.c_str();
  // The job sets the byte to 0 as it ends, at the server's last acknowledgement.
  static BYTE status;
  status = 0xEE;
  responder.uploadEnded = false;
  const auto start = std::chrono::steady_clock::now();
  if (!startPostUploads(path.connection.get(), {&item}, &status, 0, CUploadJob::kAfterNothing)) return 0;
  if (!pumpUntil([&] { return status == 0; })) return 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return responder.uploadReceived == size ? s : 0;
}

// --- the same exchange through the network manager and tcplink alone -------------------------------
//
// A client and a server registration with windows of the bench's own, the
// server answering each packet at once: the round trip the path stands on,
// without the session, the envelopes or a job. What the path takes beyond
// it is the program's own work per chunk.

HWND bareServerWnd = nullptr, bareClientWnd = nullptr;
int bareServerHandle = 0, bareClientHandle = 0;
DWORD bareServerConn = 0;
std::vector<BYTE> bareAnswer;
long bareAnswers = 0;

LRESULT bareProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const NetMessages& msgs = netMessages();
  if (m == msgs.callReceived) {
    bareServerConn = DWORD(w);
    return 0;
  }
  if (m == msgs.packetReceived) {
    auto* block = reinterpret_cast<lpPktRcvdParams>(l);
    if (h == bareServerWnd)
      WNetSend(bareServerHandle, DWORD(w), bareAnswer.data(), int(bareAnswer.size()), 0);
    else
      ++bareAnswers;
    SendMessageA(block->ackWnd, msgs.packetProcessed, 0, l);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// Nanoseconds a round trip of `out` bytes answered by `back`, or 0.
double tcplinkRoundTripNs(size_t out, size_t back, int rounds) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = bareProc;
  wc.lpszClassName = "FileBenchBare";
  RegisterClassA(&wc);
  bareServerWnd = CreateWindowExA(0, "FileBenchBare", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  bareClientWnd = CreateWindowExA(0, "FileBenchBare", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  bareAnswer.assign(back, 0x5A);
  bareServerConn = 0;
  bareAnswers = 0;
  const WORD port = freePort();
  double ns = 0;
  if (WNetRegister(WNET_MODE_SERVER, 0x10D, WNET_TYPE_TCPIP, bareServerWnd, port, "127.0.0.1", "QWServer",
                   nullptr, &bareServerHandle) == 1 &&
      WNetRegister(WNET_MODE_CLIENT, 0x10D, WNET_TYPE_TCPIP, bareClientWnd, port, nullptr, "QWServer", nullptr,
                   &bareClientHandle) == 1) {
    const DWORD conn = WNetCall(bareClientHandle, 0, "127.0.0.1");
    if (conn && pumpUntil([] { return bareServerConn != 0; })) {
      const std::vector<BYTE> request(out, 0xA5);
      bool ok = true;
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; ok && i < rounds; ++i) {
        const long want = bareAnswers + 1;
        WNetSend(bareClientHandle, conn, request.data(), int(request.size()), 0);
        ok = pumpUntil([want] { return bareAnswers >= want; });
      }
      if (ok)
        ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
    }
  }
  WNetDeregister(bareClientHandle, nullptr);
  WNetDeregister(bareServerHandle, nullptr);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  DestroyWindow(bareClientWnd);
  DestroyWindow(bareServerWnd);
  return ns;
}

// The packets of the chunked exchange: a chunk flat [job, u16 n, n bytes]
// in a batch of one, and an acknowledgement [job, number k] in one.
constexpr size_t kChunkPacket = 3 + 3 + 3 + 2 + kChunk;
constexpr size_t kAckPacket = 3 + 1 + 3 + 3;

void report(benchmark::State& state, DWORD size, double seconds, bool up) {
  const double rate = seconds > 0 ? size / seconds : 0;
  const int chunks = int((size + kChunk - 1) / kChunk);
  // The same pattern over plain TCP: each chunk out, its acknowledgement back.
  const double ns = up ? plainTcpRoundTripNs(kChunkPacket, kAckPacket, chunks)
                       : plainTcpRoundTripNs(kAckPacket, kChunkPacket, chunks);
  const double plain = ns > 0 ? kChunk / (ns / 1e9) : 0;
  const double bulk = plainTcpBytesPerSecond(kChunk, chunks);
  // The same packets through tcplink alone: the round trip under the path.
  const double linkNs = up ? tcplinkRoundTripNs(kChunkPacket, kAckPacket, chunks)
                           : tcplinkRoundTripNs(kAckPacket, kChunkPacket, chunks);
  const double link = linkNs > 0 ? kChunk / (linkNs / 1e9) : 0;
  state.counters["MBps"] = rate / 1e6;
  state.counters["us_per_chunk"] = rate > 0 ? kChunk / rate * 1e6 : 0;
  state.counters["tcplink_us"] = linkNs / 1000;
  state.counters["plain_tcp_us"] = ns / 1000;
  state.counters["of_tcplink"] = link > 0 ? rate / link : 0;
  state.counters["plain_tcp_MBps"] = plain / 1e6;
  state.counters["bulk_plain_tcp_MBps"] = bulk / 1e6;
  state.counters["of_plain_tcp"] = plain > 0 ? rate / plain : 0;
}

void BM_FileDownload50MB(benchmark::State& state) {
  const DWORD size = 50 * kMB;
  Path path;
  if (!path.open()) {
    path.close();
    state.SkipWithError("no session");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds = download(path, size);
    if (seconds == 0) break;
  }
  path.close();
  if (seconds == 0) {
    state.SkipWithError("the download failed");
    return;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  report(state, size, seconds, false);
}
BENCHMARK(BM_FileDownload50MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileUpload50MB(benchmark::State& state) {
  const DWORD size = 50 * kMB;
  if (sourceFile(size).empty()) {
    state.SkipWithError("no source file");
    return;
  }
  Path path;
  if (!path.open()) {
    path.close();
    state.SkipWithError("no session");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds = upload(path, size);
    if (seconds == 0) break;
  }
  path.close();
  if (seconds == 0) {
    state.SkipWithError("the upload failed");
    return;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  report(state, size, seconds, true);
}
BENCHMARK(BM_FileUpload50MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heap's peak while a file of `size` moves down and up, in kB over the
// live bytes before.
double peakKb(Path& path, DWORD size, bool& ok) {
  const long long before = heapLive.load();
  heapPeak = before;
  ok = download(path, size) > 0 && upload(path, size) > 0;
  return double(heapPeak.load() - before) / 1024;
}

void BM_FileTransferHeap(benchmark::State& state) {
  if (sourceFile(5 * kMB).empty() || sourceFile(50 * kMB).empty()) {
    state.SkipWithError("no source file");
    return;
  }
  Path path;
  if (!path.open()) {
    path.close();
    state.SkipWithError("no session");
    return;
  }
  bool ok = true;
  double small = 0, large = 0;
  for (auto _ : state) {
    small = peakKb(path, 5 * kMB, ok);
    if (ok) large = peakKb(path, 50 * kMB, ok);
    if (!ok) break;
  }
  path.close();
  if (!ok) {
    state.SkipWithError("a transfer failed");
    return;
  }
  state.counters["peak_5MB_kB"] = small;
  state.counters["peak_50MB_kB"] = large;
  state.counters["growth_kB"] = large - small;
}
BENCHMARK(BM_FileTransferHeap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The program's settings, and the files moved, in a folder of the run's own.
  char home[] = "/tmp/tesmarin-files-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  folder = home;
  setenv("TESMARIN_HOME", home, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string clean = "rm -rf '" + folder + "'";
  return std::system(clean.c_str()) == 0 ? 0 : 1;
}
