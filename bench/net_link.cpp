// The whole path of a network exchange: the network manager, tcplink as a
// client, loopback, tcplink as a server and back, with every packet posted
// to a window and its block handed back, all on the message loop. Each
// also runs plain TCP right after itself and reports the ratio
// (x_plain_tcp: round trip time over plain TCP's; of_plain_tcp: throughput
// as a share of plain TCP's), which the load of a shared machine moves far
// less than the times themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net_plain.h"

#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/winsock.h"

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

WORD freePort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

// A server and a client registration with one connection between them.
DWORD open() {
  platformResetUi();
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
  WORD port = freePort();
  serverConn = 0;
  if (!WNetRegister(WNET_MODE_SERVER, 0x10D, WNET_TYPE_TCPIP, serverWnd, port, "127.0.0.1", "QWServer",
                    nullptr, &serverHandle) ||
      !WNetRegister(WNET_MODE_CLIENT, 0x10D, WNET_TYPE_TCPIP, clientWnd, port, nullptr, "QWServer", nullptr,
                    &clientHandle))
    return 0;
  DWORD conn = WNetCall(clientHandle, 0, "127.0.0.1");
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

void BM_TcplinkRoundTrip(benchmark::State& state) {
  DWORD conn = open();
  if (!conn) {
    state.SkipWithError("no connection");
    return;
  }
  echo = true;
  std::string payload((size_t)state.range(0), 'r');
  clientPackets = serverPackets = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    WNetSend(clientHandle, conn, payload.data(), (int)payload.size(), 0);
    pumpTo(clientPackets, clientPackets + 1);
  }
  const double linkNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      (double)std::max<benchmark::IterationCount>(1, state.iterations());
  close();
  // Plain TCP right after, as many rounds: the load of the machine is the same.
  const double plainNs = plainTcpRoundTripNs(payload.size(), payload.size(), (int)state.iterations());
  state.counters["plain_tcp_us"] = plainNs / 1000;
  state.counters["x_plain_tcp"] = plainNs > 0 ? linkNs / plainNs : 0;
}
BENCHMARK(BM_TcplinkRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();

void BM_TcplinkThroughput(benchmark::State& state) {
  DWORD conn = open();
  if (!conn) {
    state.SkipWithError("no connection");
    return;
  }
  echo = false;
  std::string payload(8000, 't');
  clientPackets = serverPackets = 0;
  uint64_t sent = 0;
  const uint64_t window = 64;  // in flight at most, as a sender that waits for its queue would
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    WNetSend(clientHandle, conn, payload.data(), (int)payload.size(), 0);
    sent++;
    if (sent - serverPackets >= window) pumpTo(serverPackets, sent - window / 2);
  }
  pumpTo(serverPackets, sent);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed((int64_t)state.iterations() * 8000);
  close();
  // Plain TCP right after, as many bytes: the load of the machine is the same.
  const double plain = plainTcpBytesPerSecond(payload.size(), (int)state.iterations());
  const double link = seconds > 0 ? (double)sent * 8000 / seconds : 0;
  state.counters["plain_tcp_MBps"] = plain / 1e6;
  state.counters["of_plain_tcp"] = plain > 0 ? link / plain : 0;
}
BENCHMARK(BM_TcplinkThroughput)->UseRealTime();

// Plain TCP doing the same, in the same run.
void BM_PlainTcpRoundTrip(benchmark::State& state) {
  plainTcpPingPong(state, (size_t)state.range(0), (size_t)state.range(0));
}
BENCHMARK(BM_PlainTcpRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();

void BM_PlainTcpThroughput(benchmark::State& state) { plainTcpThroughput(state, 8000); }
BENCHMARK(BM_PlainTcpThroughput)->UseRealTime();

}  // namespace
