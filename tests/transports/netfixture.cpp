/*
 * Gives transport tests windows that record the network manager's messages, plus checks shared
 * between transports. setUpUi must come first, because it registers the message ids and window
 * class that makeEndpoint and endpointProc rely on. A registration ties an endpoint's window to
 * the manager; messages dispatched by the pump then reach endpointProc, which finds the Endpoint
 * through byWindow and appends to its vectors. Tests wait on those vectors with pumpUntil, while
 * transport log texts collect separately in a locked list. destroyEndpoints ends the cycle and
 * empties both the map and the owning list.
 */
#include "tests/transports/netfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/linkmgr/netlib.h"
#include "platform/winsock/winsock.h"

namespace nettest {

namespace {
// Guards only traces, which any thread may append to; the window map and endpoint list have no
// lock.
std::mutex traceMu;
std::vector<std::string> traces;
std::map<HWND, Endpoint*> byWindow;
// Owns the endpoints. Each is allocated separately, so the raw pointers in byWindow and in the
// tests stay valid when the vector grows.
std::vector<std::unique_ptr<Endpoint>> endpoints;
UINT msgReceived, msgProcessed, msgCall, msgHangup, msgSent;

LRESULT endpointProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto it = byWindow.find(h);
  // Messages sent while CreateWindowExA is still running arrive before makeEndpoint has stored the
  // window, so they take the default path.
  if (it == byWindow.end()) return DefWindowProcA(h, m, w, l);
  Endpoint* e = it->second;
  if (m == msgReceived) {
    lpPktRcvdParams block = reinterpret_cast<lpPktRcvdParams>(l);
    // The block's packet begins with a 4-byte payload length that doesn't count itself: for "abc"
    // it is 3 and the text starts at offset 4.
    uint32_t len;
    std::memcpy(&len, block->packet, 4);
    e->heard += 'p';
    // The payload is copied before the block can go back, since a returned block may be reused for
    // a later packet.
    e->packets.push_back(Packet{(DWORD)w, std::string(reinterpret_cast<char*>(block->packet) + 4, len)});
    if (e->holdBlocks)
      e->held.push_back(block);
    else
      SendMessageA(block->ackWnd, msgProcessed, 0, l);
    return 0;
  }
  if (m == msgSent) {
    e->sentCookies.push_back((DWORD)reinterpret_cast<lpPktSentParams>(l)->context);
    return 0;
  }
  if (m == msgCall) {
    e->heard += 'c';
    e->calls.push_back((DWORD)w);
    return 0;
  }
  if (m == msgHangup) {
    e->heard += 'h';
    // Here l is a pointer to the reason, not the reason itself, so it is read while the message is
    // being handled.
    e->hangups.push_back({(DWORD)w, *reinterpret_cast<const DWORD*>(l)});
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}
}  // namespace

void Endpoint::returnHeld() {
  for (auto b : held) SendMessageA(b->ackWnd, msgProcessed, 0, (LPARAM)b);
  // Forgetting the blocks keeps a second call, such as the one in destroyEndpoints, from returning
  // them twice.
  held.clear();
}

void TraceLog::proc(DWORD, int, LPCSTR text) {
  std::lock_guard<std::mutex> lock(traceMu);
  traces.push_back(text);
}

bool TraceLog::contains(const std::string& part) {
  std::lock_guard<std::mutex> lock(traceMu);
  for (auto& t : traces)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Counts log entries holding the part, not occurrences: an entry that has it twice adds one.
int TraceLog::count(const std::string& part) {
  std::lock_guard<std::mutex> lock(traceMu);
  int n = 0;
  for (auto& t : traces)
    if (t.find(part) != std::string::npos) n++;
  return n;
}

void TraceLog::clear() {
  std::lock_guard<std::mutex> lock(traceMu);
  traces.clear();
}

void setUpUi() {
  platformResetUi();
  msgReceived = RegisterWindowMessageA(WMU_PACKET_RECEIVED_NAME);
  msgProcessed = RegisterWindowMessageA(WMU_PACKET_PROCESSED_NAME);
  msgCall = RegisterWindowMessageA(WMU_CALL_RECEIVED_NAME);
  msgHangup = RegisterWindowMessageA(WMU_HANGUP_RECEIVED_NAME);
  msgSent = RegisterWindowMessageA(WMU_PACKET_SENT_NAME);
  WNDCLASSA wc{};
  wc.lpfnWndProc = endpointProc;
  wc.lpszClassName = "NetEndpoint";
  RegisterClassA(&wc);
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  TraceLog::clear();
}

Endpoint* makeEndpoint() {
  endpoints.push_back(std::make_unique<Endpoint>());
  Endpoint* e = endpoints.back().get();
  e->hwnd = CreateWindowExA(0, "NetEndpoint", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  byWindow[e->hwnd] = e;
  return e;
}

void destroyEndpoints() {
  for (auto& e : endpoints) {
    // A test that deregistered an endpoint itself sets handle to 0, which skips it here. The
    // windows must outlive this loop and the pump below, because queued packets still need
    // endpointProc to return their blocks.
    if (e->handle) WNetDeregister(e->handle, nullptr);
    e->returnHeld();
  }
  pumpFor(20);  // blocks still queued go back
  for (auto& e : endpoints) {
    DestroyWindow(e->hwnd);
    byWindow.erase(e->hwnd);
  }
  endpoints.clear();
}

bool registerEndpoint(Endpoint* e, int mode, WORD port, const char* name) {
  return registerOn(e, WNET_TYPE_TCPIP, mode, port, name);
}

bool registerOn(Endpoint* e, int type, int mode, WORD value, const char* name) {
  return WNetRegister(mode, 0x10D, type, e->hwnd, value, name, "QWServer", TraceLog::proc, &e->handle) == 1;
}

void pumpFor(DWORD ms) {
  // The condition is never true, so the pump runs until the time is up.
  pumpUntil([] { return false; }, ms);
}

void expectHangupAfterAStreamOfSends(Endpoint* client, DWORD clientConn, Endpoint* server, DWORD serverConn) {
  constexpr int kCount = 40;
  // Length and letter both depend on i, so a lost or swapped packet shows: 0 and 26 are both 'a',
  // but differ by 26 bytes.
  auto payload = [](int i) { return std::string(WNET_PAYLOAD_MAX - i, (char)('a' + i % 26)); };
  for (int i = 0; i < kCount; i++) {
    std::string p = payload(i);
    ASSERT_EQ(WNetSend(client->handle, clientConn, p.data(), (int)p.size(), 0), 1);
  }
  WNetHangup(client->handle, clientConn);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(serverConn, (DWORD)WNET_HANGUP_CLOSED));
  // Checked without pumping further: a packet arriving after the hang-up would be missing here.
  ASSERT_EQ(server->packets.size(), (size_t)kCount);
  for (int i = 0; i < kCount; i++) EXPECT_EQ(server->packets[i].bytes, payload(i)) << "packet " << i;
}

void expectARefusedPacketToEndTheConnectionOnce(Endpoint* client, DWORD clientConn, Endpoint* server,
                                                DWORD serverConn, std::initializer_list<const char*> clientEndTraces,
                                                bool readInWaits) {
  const size_t heardBefore = server->heard.size();
  platformSetPostLimit(3);
  constexpr int kCount = 10;
  // The sends after the refusal may find the connection ended already.
  for (int i = 0; i < kCount; i++) {
    std::string p = "p" + std::to_string(i);
    if (WNetSend(client->handle, clientConn, p.data(), (int)p.size(), 0) != 1) break;
  }
  // Until a packet was refused and the server ended the connection, which
  // the client learnt after the server told its window, nothing is taken
  // from the queue but what the program's waits read from: the network's
  // own threads read and post, or the waits read the connections (the
  // whole row at once, as it came before the first wait).
  auto clientEnded = [&] {
    for (const char* t : clientEndTraces)
      if (TraceLog::contains(t)) return true;
    return false;
  };
  if (readInWaits) {
    pumpUntil(clientEnded);
  } else {
    // This branch sleeps without pumping, so the queue stays full. The unsigned tick difference
    // stays right when the counter wraps.
    DWORD start = GetTickCount();
    while (!clientEnded() && GetTickCount() - start < 5000) Sleep(2);
  }
  ASSERT_TRUE(TraceLog::contains("could not be posted"));
  ASSERT_TRUE(clientEnded());
  platformSetPostLimit(10000);
  ASSERT_TRUE(pumpUntil([&] { return !server->hangups.empty() && !client->hangups.empty(); }));
  // Gives a duplicate hang-up time to arrive before the counts are checked.
  pumpFor(50);  // nothing more comes
  ASSERT_EQ(server->hangups.size(), 1u);
  EXPECT_EQ(server->hangups[0], std::make_pair(serverConn, (DWORD)WNET_HANGUP_CLOSED));
  ASSERT_EQ(client->hangups.size(), 1u);
  EXPECT_EQ(client->hangups[0].first, clientConn);
  // Some packets went in before the queue was full, none after the refusal.
  const size_t got = server->packets.size();
  EXPECT_LT(got, (size_t)kCount);
  for (size_t i = 0; i < got; i++) EXPECT_EQ(server->packets[i].bytes, "p" + std::to_string(i));
  // With three packets delivered this expects "ppph": the hang-up comes once and last.
  EXPECT_EQ(server->heard.substr(heardBefore), std::string(got, 'p') + "h");
}

void expectAReadyNoticeTheQueueRefusedToComeLater(Endpoint* client, Endpoint* server, DWORD serverConn) {
  pumpFor(50);
  const size_t before = client->packets.size();
  platformSetPostLimit(1);
  ASSERT_TRUE(PostMessageA(server->hwnd, WM_NULL, 0, 0));  // the queue is full
  ASSERT_EQ(WNetSend(server->handle, serverConn, "late", 4, 0), 1);
  // Waits for the client's window alone look at the sockets while the
  // queue is full: the notice that the packet is there cannot go in.
  MSG m;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 300) {
    // The filter and PM_NOREMOVE leave the server window's WM_NULL in place, so the queue stays
    // full throughout.
    PeekMessageA(&m, client->hwnd, 0, 0, PM_NOREMOVE);
    Sleep(5);
  }
  EXPECT_EQ(client->packets.size(), before);
  platformSetPostLimit(10000);
  ASSERT_TRUE(pumpUntil([&] { return client->packets.size() == before + 1; }));
  EXPECT_EQ(client->packets[before].bytes, "late");
  // The connection is read on.
  ASSERT_EQ(WNetSend(server->handle, serverConn, "again", 5, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return client->packets.size() == before + 2; }));
  EXPECT_EQ(client->packets[before + 1].bytes, "again");
  EXPECT_TRUE(client->hangups.empty());
}

}  // namespace nettest
