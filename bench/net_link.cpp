// The whole path of a network exchange: the network manager, a link as a
// client, the network, the same link as a server and back, with every
// packet posted to a window and its block handed back, all on the message
// loop. tcplink runs beside plain TCP (x_plain_tcp: round trip time over
// plain TCP's; of_plain_tcp: throughput as a share of plain TCP's), the
// yardstick right after what it measures, so that the load of a shared
// machine moves the ratios far less than the times themselves; every
// network's link runs beside tcplink (x_tcpip, of_tcpip) in rounds taken in
// turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net_plain.h"

#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/linkmgr/netlib.h"
#include "platform/linkmgr/registry.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/winsock.h"
#include "platform/winsock/wsipx.h"

namespace {

UINT msgReceived, msgProcessed, msgCall;
HWND serverWnd, clientWnd;
DWORD serverConn = 0;
int serverHandle = 0, clientHandle = 0;
bool echo = true;
uint64_t clientPackets = 0, serverPackets = 0;

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == msgReceived) {
    lpPktRcvdParams block = reinterpret_cast<lpPktRcvdParams>(l);
    uint32_t len;
    std::memcpy(&len, block->packet, 4);
    if (h == serverWnd) {
      serverPackets++;
      if (echo) WNetSend(serverHandle, (DWORD)w, block->packet + 4, (int)len, 0);
    } else {
      clientPackets++;
    }
    SendMessageA(block->ackWnd, msgProcessed, 0, l);
    return 0;
  }
  if (m == msgCall) {
    serverConn = (DWORD)w;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// Pumps until the count reaches the target.
void pumpTo(const uint64_t& count, uint64_t target) {
  MSG msg;
  while (count < target) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

// The networks measured: how each registers its server and calls it.
struct Net {
  const char* name;
  int type;
  WORD value;             // port, IPX socket or 0
  const char* server;     // the server registration's name
  bool callByAddress;     // SPX: the server's IPX address, no SAP needed
};
const Net kTcp{"TCP/IP", WNET_TYPE_TCPIP, 0, "127.0.0.1", false};
const Net kNets[] = {
    kTcp,
    {"IPX/SPX", WNET_TYPE_SPX, 0x864F, "TESMARIN", true},
    {"NetBIOS", WNET_TYPE_NETBIOS, 0, "TESMARIN", false},
    {"Vines", WNET_TYPE_VINES, 0, "Tesmarin@Servers@Org", false},
};

// A folder of the run's own: the emulated networks' segment and the
// program's home, whose settings turn SAP off (SPX calls by address, so a
// server need not wait to hear whether its name is taken).
std::string runFolder;
void useRunFolder() {
  if (!runFolder.empty()) return;
  char path[] = "/tmp/net-bench-XXXXXX";
  if (!mkdtemp(path)) return;
  runFolder = path;
  setenv("TESMARIN_NET_SEGMENT", (runFolder + "/segment").c_str(), 1);
  std::filesystem::create_directory(runFolder + "/segment");
  setenv("TESMARIN_HOME", (runFolder + "/home").c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(runFolder); });
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(key, "useSAP", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
    RegCloseKey(key);
  }
}

// This machine's IPX address, packed as a call by address takes it.
void ownIpxAddress(BYTE packed[10]) {
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  std::memcpy(packed, a.sa_netnum, 4);
  std::memcpy(packed + 4, a.sa_nodenum, 6);
}

// A server and a client registration on the network with one connection
// between them; 0 when it could not be made.
DWORD open(const Net& net = kTcp) {
  platformResetUi();
  useRunFolder();
  WSADATA d;
  WSAStartup(0x0101, &d);
  msgReceived = RegisterWindowMessageA(WMU_PACKET_RECEIVED_NAME);
  msgProcessed = RegisterWindowMessageA(WMU_PACKET_PROCESSED_NAME);
  msgCall = RegisterWindowMessageA(WMU_CALL_RECEIVED_NAME);
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = "NetBench";
  RegisterClassA(&wc);
  serverWnd = CreateWindowExA(0, "NetBench", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  clientWnd = CreateWindowExA(0, "NetBench", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  const WORD value = net.type == WNET_TYPE_TCPIP ? freePort() : net.value;
  serverConn = 0;
  if (!WNetRegister(WNET_MODE_SERVER, 0x10D, net.type, serverWnd, value, net.server, "QWServer", nullptr,
                    &serverHandle) ||
      !WNetRegister(WNET_MODE_CLIENT, 0x10D, net.type, clientWnd, value, nullptr, "QWServer", nullptr,
                    &clientHandle))
    return 0;
  DWORD conn = 0;
  if (net.callByAddress) {
    BYTE packed[10];
    ownIpxAddress(packed);
    conn = WNetCall(clientHandle, 1, reinterpret_cast<LPCSTR>(packed));
  } else {
    conn = WNetCall(clientHandle, 0, net.server);
  }
  MSG msg;
  while (conn && !serverConn && GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  return conn;
}

void close() {
  WNetDeregister(clientHandle, nullptr);
  WNetDeregister(serverHandle, nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  WSACleanup();
  platformResetUi();
}

// Round trips of `size` bytes echoed by the server: nanoseconds each, or
// 0 when no connection came. Runs `rounds` of them, or the benchmark's loop.
double roundTrips(const Net& net, size_t size, benchmark::State* state, int rounds) {
  DWORD conn = open(net);
  if (!conn) {
    close();
    return 0;
  }
  echo = true;
  std::string payload(size, 'r');
  clientPackets = serverPackets = 0;
  int done = 0;
  const auto start = std::chrono::steady_clock::now();
  auto one = [&] {
    WNetSend(clientHandle, conn, payload.data(), (int)payload.size(), 0);
    pumpTo(clientPackets, clientPackets + 1);
    done++;
  };
  if (state)
    for (auto _ : *state) one();
  else
    while (done < rounds) one();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    std::max(1, done);
  close();
  return ns;
}

// Packets of `size` bytes to a server that only takes them, at most 64 in
// flight as a sender that waits for its queue would: bytes a second.
double throughput(const Net& net, size_t size, benchmark::State* state, int sends) {
  DWORD conn = open(net);
  if (!conn) {
    close();
    return 0;
  }
  echo = false;
  std::string payload(size, 't');
  clientPackets = serverPackets = 0;
  uint64_t sent = 0;
  const uint64_t window = 64;
  const auto start = std::chrono::steady_clock::now();
  auto one = [&] {
    WNetSend(clientHandle, conn, payload.data(), (int)payload.size(), 0);
    sent++;
    if (sent - serverPackets >= window) pumpTo(serverPackets, sent - window / 2);
  };
  if (state)
    for (auto _ : *state) one();
  else
    while ((int)sent < sends) one();
  pumpTo(serverPackets, sent);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close();
  return seconds > 0 ? (double)sent * (double)size / seconds : 0;
}

void BM_TcplinkRoundTrip(benchmark::State& state) {
  const double linkNs = roundTrips(kTcp, (size_t)state.range(0), &state, 0);
  if (linkNs == 0) {
    state.SkipWithError("no connection");
    return;
  }
  // Plain TCP right after, as many rounds: the load of the machine is the same.
  const double plainNs = plainTcpRoundTripNs((size_t)state.range(0), (size_t)state.range(0), (int)state.iterations());
  state.counters["plain_tcp_us"] = plainNs / 1000;
  state.counters["x_plain_tcp"] = plainNs > 0 ? linkNs / plainNs : 0;
}
BENCHMARK(BM_TcplinkRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();

void BM_TcplinkThroughput(benchmark::State& state) {
  const double link = throughput(kTcp, 8000, &state, 0);
  if (link == 0) {
    state.SkipWithError("no connection");
    return;
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 8000);
  // Plain TCP right after, as many bytes: the load of the machine is the same.
  const double plain = plainTcpBytesPerSecond(8000, (int)state.iterations());
  state.counters["plain_tcp_MBps"] = plain / 1e6;
  state.counters["of_plain_tcp"] = plain > 0 ? link / plain : 0;
}
BENCHMARK(BM_TcplinkThroughput)->UseRealTime();

// A single run's speed moves by half either way with where the threads of
// its connection happen to be placed and with what else the machine runs,
// so each network is compared with TCP/IP over rounds taken in turns: the
// median of the network's rounds over the median of TCP/IP's.
constexpr int kRounds = 7;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The medians of kRounds of measure(net) and of measure(TCP/IP), in turns.
template <class Measure>
std::pair<double, double> medians(const Net& net, Measure measure) {
  std::vector<double> mine, tcp;
  for (int i = 0; i < kRounds; i++) {
    mine.push_back(measure(net));
    tcp.push_back(measure(kTcp));
  }
  return {median(mine), median(tcp)};
}

// Each network's link beside TCP/IP's: 64-byte round trips (x_tcpip: time
// over TCP/IP's) and the largest payloads one way (of_tcpip: rate as a
// share of TCP/IP's).
void BM_NetRoundTrip(benchmark::State& state) {
  const Net& net = kNets[state.range(0)];
  state.SetLabel(net.name);
  if (roundTrips(net, 64, &state, 0) == 0) {
    state.SkipWithError("no connection");
    return;
  }
  const auto [ns, tcpNs] = medians(net, [](const Net& n) { return roundTrips(n, 64, nullptr, 3000); });
  state.counters["tcpip_us"] = tcpNs / 1000;
  state.counters["x_tcpip"] = tcpNs > 0 ? ns / tcpNs : 0;
}
// One run each: the rounds that make the ratios are measured once.
BENCHMARK(BM_NetRoundTrip)->DenseRange(0, 3)->Iterations(10000)->UseRealTime();

void BM_NetThroughput(benchmark::State& state) {
  const Net& net = kNets[state.range(0)];
  state.SetLabel(net.name);
  if (throughput(net, WNET_PAYLOAD_MAX, &state, 0) == 0) {
    state.SkipWithError("no connection");
    return;
  }
  state.SetBytesProcessed((int64_t)state.iterations() * WNET_PAYLOAD_MAX);
  const auto [rate, tcp] =
      medians(net, [](const Net& n) { return throughput(n, WNET_PAYLOAD_MAX, nullptr, 10000); });
  state.counters["tcpip_MBps"] = tcp / 1e6;
  state.counters["of_tcpip"] = tcp > 0 ? rate / tcp : 0;
}
BENCHMARK(BM_NetThroughput)->DenseRange(0, 3)->Iterations(30000)->UseRealTime();

// Plain TCP doing the same, in the same run.
void BM_PlainTcpRoundTrip(benchmark::State& state) {
  plainTcpPingPong(state, (size_t)state.range(0), (size_t)state.range(0));
}
BENCHMARK(BM_PlainTcpRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();

void BM_PlainTcpThroughput(benchmark::State& state) { plainTcpThroughput(state, 8000); }
BENCHMARK(BM_PlainTcpThroughput)->UseRealTime();

}  // namespace
