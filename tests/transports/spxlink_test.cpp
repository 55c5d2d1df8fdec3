// spxlink client and server registrants over the IPX emulation, with a SAP
// agent of the test's own on socket 0x0452 that keeps what servers
// advertise and answers queries (and, where a test asks, says more).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linkmgr/netlib.h"
#include "platform/linkmgr/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/support/temp_home.h"
#include "tests/transports/netfixture.h"
#include "platform/winsock/winsock.h"
#include "platform/winsock/wsipx.h"

using namespace nettest;

namespace {

constexpr USHORT kSap = 0x0452;
constexpr char kNetworkKey[] = "Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network";

void putBe16(std::string& s, size_t at, USHORT v) {
  s[at] = (char)(v >> 8);
  s[at + 1] = (char)v;
}

struct Addr {
  BYTE net[4];
  BYTE node[6];
};

Addr ourNode() {
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  Addr out;
  std::memcpy(out.net, a.sa_netnum, 4);
  std::memcpy(out.node, a.sa_nodenum, 6);
  return out;
}

// Calls this machine's node by its address (mode 1: network and node).
DWORD callOurNode(int client) {
  Addr me = ourNode();
  BYTE packed[10];
  std::memcpy(packed, me.net, 4);
  std::memcpy(packed + 4, me.node, 6);
  return WNetCall(client, 1, reinterpret_cast<LPCSTR>(packed));
}

Addr otherNode(BYTE last) {
  Addr a{{0, 0, 0, 1}, {0x02, 0x99, 0, 0, 0, last}};
  return a;
}

// One 64-byte SAP entry; name is copied as given (up to 48 bytes, no NUL added).
std::string entry(const std::string& name, const Addr& a, USHORT hops = 1, USHORT type = 0x0575) {
  std::string e(64, '\0');
  putBe16(e, 0, type);
  std::memcpy(&e[2], name.data(), name.size() < 48 ? name.size() : 48);
  std::memcpy(&e[50], a.net, 4);
  std::memcpy(&e[54], a.node, 6);
  putBe16(e, 60, 0x864F);
  putBe16(e, 62, hops);
  return e;
}

std::string answer(const std::vector<std::string>& entries, USHORT type = 2) {
  std::string a(2, '\0');
  putBe16(a, 0, type);
  for (auto& e : entries) a += e;
  return a;
}

void setRegistry(const char* name, const char* text) {
  HKEY key;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kNetworkKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)std::strlen(text) + 1);
  RegCloseKey(key);
}

void setRegistryDword(const char* name, DWORD v) {
  HKEY key;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kNetworkKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
}

// The segment's SAP agent: keeps advertisements (a server going down leaves)
// and answers every query with them, then with whatever a test adds.
class SapAgent {
 public:
  explicit SapAgent(USHORT number = kSap) {
    s_ = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    SOCKADDR_IPX a{};
    a.sa_family = AF_IPX;
    a.sa_socket = htons(number);
    bound_ = bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    thread_ = std::thread([this] { run(); });
  }
  ~SapAgent() {
    stop_ = true;
    thread_.join();
    closesocket(s_);
  }
  bool bound() const { return bound_; }
  void addExtra(const std::string& datagram) {
    std::lock_guard<std::mutex> lock(mu_);
    extra_.push_back(datagram);
  }
  std::vector<std::string> advertised() {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }
  // Sends a datagram to whoever queried last, from this agent's socket.
  void sendToQuerier(const std::string& datagram) {
    SOCKADDR_IPX to;
    {
      std::lock_guard<std::mutex> lock(mu_);
      to = querier_;
    }
    sendto(s_, datagram.data(), (int)datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  SOCKADDR_IPX querier() {
    std::lock_guard<std::mutex> lock(mu_);
    return querier_;
  }
  std::atomic<int> queries{0}, advertisements{0};

 private:
  void run() {
    char buf[600];
    while (!stop_) {
      fd_set set;
      set.fd_count = 1;
      set.fd_array[0] = s_;
      timeval tv{0, 20000};
      if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
      SOCKADDR_IPX from{};
      int len = sizeof from;
      int n = recvfrom(s_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n == 4 && (buf[1] == 1 || buf[1] == 3)) {
        queries++;
        std::vector<std::string> out;
        {
          std::lock_guard<std::mutex> lock(mu_);
          querier_ = from;
          if (!entries_.empty()) out.push_back(answer(entries_, buf[1] == 1 ? 2 : 4));
          for (auto& x : extra_) out.push_back(x);
        }
        for (auto& d : out) sendto(s_, d.data(), (int)d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      } else if (n == 66 && buf[1] == 2) {
        advertisements++;
        std::string e(buf + 2, 64);
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
          if (it->compare(0, 62, e, 0, 62) == 0) {
            entries_.erase(it);
            break;
          }
        if ((BYTE)e[63] != 16) entries_.push_back(e);
      }
    }
  }
  SOCKET s_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> entries_, extra_;
  SOCKADDR_IPX querier_{};
};

int boxes = 0;
std::string lastBox;
int answerBox(const PlatformModalRequest& r, void*) {
  boxes++;
  lastBox = std::string(r.caption ? r.caption : "") + ": " + (r.text ? r.text : "");
  return IDOK;
}

class SpxlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    segment_ = tmtest::makeTempDir("spx-segment");
    setenv("TESMARIN_NET_SEGMENT", segment_.c_str(), 1);
    setUpUi();
    WSADATA d;
    WSAStartup(0x0101, &d);
    setRegistryDword("SAPWait", 1500);
    boxes = 0;
    platformSetModalHandler(answerBox, nullptr);
  }
  void TearDown() override {
    destroyEndpoints();
    platformSetModalHandler(nullptr, nullptr);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNetworkKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, "useSAP");
      RegDeleteValueA(key, "SAPWait");
      RegCloseKey(key);
    }
    WSACleanup();
    platformResetUi();
    tmtest::removeTree(segment_);
  }

  Endpoint* startServer(const char* name) {
    Endpoint* e = makeEndpoint();
    EXPECT_TRUE(registerOn(e, WNET_TYPE_SPX, WNET_MODE_SERVER, 0x864F, name));
    return e;
  }
  Endpoint* startClient() {
    Endpoint* e = makeEndpoint();
    EXPECT_TRUE(registerOn(e, WNET_TYPE_SPX, WNET_MODE_CLIENT, 0x864F));
    return e;
  }

  std::string segment_;
};

TEST_F(SpxlinkTest, CallsByNameAndByAddressCarryPacketsBothWays) {
  SapAgent agent;
  ASSERT_TRUE(agent.bound());
  Endpoint* server = startServer("TESMARIN");
  ASSERT_TRUE(pumpUntil([&] { return agent.advertised().size() == 1; }));
  Endpoint* client = startClient();

  DWORD byName = WNetCall(client->handle, 0, "TESMARIN");
  ASSERT_NE(byName, 0u);
  EXPECT_TRUE(TraceLog::contains("[NWLINK] connected to TESMARIN"));
  DWORD byAddress = callOurNode(client->handle);
  ASSERT_NE(byAddress, 0u);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 2; }));

  // Sizes around the first read buffer and up to the largest frame.
  const size_t sizes[] = {0, 3, 8187, 8192, 9000, WNET_PAYLOAD_MAX};
  for (size_t n : sizes) {
    std::string p(n, (char)('a' + n % 26));
    ASSERT_EQ(WNetSend(client->handle, byName, p.data(), (int)n, 0), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == std::size(sizes); }));
  for (size_t i = 0; i < std::size(sizes); i++)
    EXPECT_EQ(server->packets[i].bytes, std::string(sizes[i], (char)('a' + sizes[i] % 26)));
  for (int i = 0; i < 200; i++) {
    std::string p = "reply " + std::to_string(i);
    ASSERT_EQ(WNetSend(server->handle, server->calls[0], p.data(), (int)p.size(), 0), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return client->packets.size() == 200; }));
  EXPECT_EQ(client->packets[199].bytes, "reply 199");
  EXPECT_EQ(client->packets[0].conn, byName);

  // The server's stop tells the agents it is gone.
  WNetDeregister(server->handle, nullptr);
  server->handle = 0;
  ASSERT_TRUE(pumpUntil([&] { return agent.advertised().empty(); }));
  ASSERT_TRUE(pumpUntil([&] { return client->hangups.size() == 2; }));
  EXPECT_EQ(client->hangups[0].second, (DWORD)WNET_HANGUP_CLOSED);
}

TEST_F(SpxlinkTest, APacketTheFullQueueRefusesEndsTheConnectionAndBothEndsHearItOnce) {
  Endpoint* server = startServer("TESMARIN");
  Endpoint* client = startClient();
  DWORD cc = callOurNode(client->handle);
  ASSERT_NE(cc, 0u);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 1; }));
  expectARefusedPacketToEndTheConnectionOnce(client, cc, server, server->calls[0], {"close, msgLen", "abort, msgLen", "WRITE Err:"},
                                             true);
}

TEST_F(SpxlinkTest, APacketThatCameWhileTheQueueWasFullArrivesOnceThereIsRoom) {
  Endpoint* server = startServer("TESMARIN");
  Endpoint* client = startClient();
  DWORD cc = callOurNode(client->handle);
  ASSERT_NE(cc, 0u);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 1; }));
  expectAReadyNoticeTheQueueRefusedToComeLater(client, server, server->calls[0]);
}

TEST_F(SpxlinkTest, AnswersAreReadWithinTheirBytesAndBadOnesDroppedAlone) {
  SapAgent agent;
  Endpoint* client = startClient();
  std::string unterminated(48, 'N');
  // Each answer stands alone: whatever is wrong with one leaves the others.
  agent.addExtra(answer({entry("FIRST", otherNode(1)), entry("OTHER", otherNode(2), 1, 0x0004),
                         entry("SECOND", otherNode(3))}));
  agent.addExtra(answer({entry("DOWN", otherNode(4), 16)}));
  agent.addExtra(answer({entry(unterminated, otherNode(5))}));
  agent.addExtra(answer({entry(std::string("BAD\x01NAME"), otherNode(6))}));
  agent.addExtra(answer({entry("WRONGTYPE", otherNode(7))}, 7));
  // Claims eight entries but holds one and a half: only the whole one counts.
  std::string cut = answer({entry("WHOLE", otherNode(8)), entry("HALF", otherNode(9))});
  agent.addExtra(cut.substr(0, 2 + 64 + 30));
  // More than seven entries: the eighth is not read.
  std::vector<std::string> eight;
  for (int i = 0; i < 8; i++) eight.push_back(entry("MANY" + std::to_string(i), otherNode((BYTE)(20 + i))));
  agent.addExtra(answer(eight));

  EXPECT_EQ(WNetCall(client->handle, 0, "NOBODY"), 0u);
  EXPECT_EQ(WNetGetLastErr(), 59);
  EXPECT_TRUE(TraceLog::contains("The server NOBODY could not be found."));
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {{"FIRST", true},   {"SECOND", true},  {"OTHER", false}, {"DOWN", false},
               {"BAD\x01NAME", false}, {"WRONGTYPE", false}, {"WHOLE", true},  {"HALF", false},
               {"MANY6", true},   {"MANY7", false}};
  auto listed = [](const std::string& name) { return TraceLog::contains("SAP name " + name + " @"); };
  // The call gives up after its SAP wait, which on a loaded machine may end
  // before the agent's answers came; they are read as they arrive.
  EXPECT_TRUE(pumpUntil(
      [&] {
        for (const Case& c : cases)
          if (c.listed && !listed(c.name)) return false;
        return listed(unterminated);
      },
      30000));

  // Answers from any socket but the agents' are not taken.
  SOCKET forger = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  bind(forger, reinterpret_cast<sockaddr*>(&a), sizeof a);
  SOCKADDR_IPX to = agent.querier();
  std::string forged = answer({entry("FORGED", otherNode(40))});
  sendto(forger, forged.data(), (int)forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // A datagram too short to be an answer, then a good one: the good one still counts.
  agent.sendToQuerier(std::string("\x00", 1));
  agent.sendToQuerier(answer({entry("LATE", otherNode(41))}));
  ASSERT_TRUE(pumpUntil([] { return TraceLog::contains("SAP name LATE @"); }, 30000));
  EXPECT_TRUE(pumpUntil([] { return TraceLog::contains("SAP answer from socket"); }, 30000));
  // Everything sent before LATE has been read by now: what is not listed
  // was dropped.
  EXPECT_FALSE(listed("FORGED"));
  for (const Case& c : cases) EXPECT_EQ(listed(c.name), c.listed) << c.name;
  closesocket(forger);
}

TEST_F(SpxlinkTest, ANewerAdvertisementOfANameReplacesTheOlder) {
  SapAgent agent;
  Endpoint* server = startServer("MOVED");
  ASSERT_TRUE(pumpUntil([&] { return agent.advertised().size() == 1; }));
  Endpoint* client = startClient();
  ASSERT_NE(WNetCall(client->handle, 0, "MOVED"), 0u);
  // The server is said to have moved: the client's entry follows at once.
  agent.sendToQuerier(answer({entry("MOVED", otherNode(1))}));
  ASSERT_TRUE(pumpUntil([] { return TraceLog::contains("SAP name MOVED @ 00000001:029900000001 found"); }));
  // And back here, as a server restarting on a new node does: the call goes
  // to the newest address, not into a conflict of two, nor to the stale one
  // until it ages out.
  EXPECT_NE(WNetCall(client->handle, 0, "MOVED"), 0u);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 2; }));
}

TEST_F(SpxlinkTest, ANameAnotherServerHoldsIsAConflict) {
  SapAgent agent;
  agent.addExtra(answer({entry("TWICE", otherNode(1)), entry("TWICE", otherNode(2))}));

  // A server whose name another live server holds does not start, and says why.
  Endpoint* e = makeEndpoint();
  EXPECT_FALSE(registerOn(e, WNET_TYPE_SPX, WNET_MODE_SERVER, 0x864F, "TWICE"));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(lastBox, "WNet Error: Another server already advertises the name TWICE.");

  // Its own earlier advertisement (a restart at the same address) is no conflict.
  Endpoint* server = startServer("AGAIN");
  ASSERT_TRUE(pumpUntil([&] { return agent.advertised().size() == 1; }));
  agent.addExtra(answer({agent.advertised().at(0)}));
  WNetDeregister(server->handle, nullptr);
  server->handle = 0;
  EXPECT_TRUE(registerOn(server, WNET_TYPE_SPX, WNET_MODE_SERVER, 0x864F, "AGAIN"));
  EXPECT_EQ(boxes, 1);
}

TEST_F(SpxlinkTest, UseSapZeroNeitherQueriesNorAdvertises) {
  setRegistry("useSAP", "0");
  SapAgent agent;
  Endpoint* server = startServer("QUIET");
  pumpFor(200);
  EXPECT_EQ(agent.queries.load(), 0);
  EXPECT_EQ(agent.advertisements.load(), 0);
  // Still reachable by address.
  Endpoint* client = startClient();
  EXPECT_NE(callOurNode(client->handle), 0u);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 1; }));
}

TEST_F(SpxlinkTest, OneRegistrantStoppingLeavesTheOthersTheirServerList) {
  SapAgent agent;
  startServer("TESMARIN");
  Endpoint* first = startClient();
  Endpoint* second = startClient();
  ASSERT_NE(WNetCall(first->handle, 0, "TESMARIN"), 0u);
  WNetDeregister(first->handle, nullptr);
  first->handle = 0;
  DWORD conn = WNetCall(second->handle, 0, "TESMARIN");
  ASSERT_NE(conn, 0u);
  EXPECT_EQ(WNetSend(second->handle, conn, "still", 5, 0), 1);
}

std::atomic<int> enumCalls{0};
std::atomic<DWORD> enumThread{0};
void serverFound(DWORD value) {
  enumThread = GetCurrentThreadId();
  enumCalls += (int)value;
}

TEST_F(SpxlinkTest, DatagramsAndTheServerList) {
  SapAgent agent;
  Endpoint* client = startClient();
  void* lib = dlopen(TCPLINK_DIR "/spxlink.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto sendDatagram = reinterpret_cast<WNetSendDatagramFn>(dlsym(lib, "_WNetSendDatagram"));
  std::string big(547, 'x');
  EXPECT_EQ(sendDatagram(client->handle, "_SAP_", big.data(), 547), 0);
  EXPECT_EQ(WNetGetLastErr(), 50);
  EXPECT_EQ(sendDatagram(client->handle, "_SAP_", big.data(), 546), 1);
  dlclose(lib);

  // The query waits for answers on a thread of its own; the window's
  // thread goes on at once.
  startServer("TESMARIN");
  enumCalls = 0;
  DWORD start = GetTickCount();
  EXPECT_EQ(WNetEnumServers(client->handle, serverFound), 1);
  EXPECT_LT(GetTickCount() - start, 300u);
  ASSERT_TRUE(pumpUntil([] { return enumCalls.load() == 1; }));
  EXPECT_NE(enumThread.load(), GetCurrentThreadId());
  EXPECT_EQ(WNetEnumServers(client->handle, nullptr), 1);
}

TEST_F(SpxlinkTest, APeerGoneMidFrameEndsItsConnectionOnly) {
  SapAgent agent;
  Endpoint* server = startServer("TESMARIN");
  Endpoint* client = startClient();
  DWORD keep = WNetCall(client->handle, 0, "TESMARIN");
  ASSERT_NE(keep, 0u);
  // A raw SPX peer sends half a frame and goes.
  SOCKET raw = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  Addr me = ourNode();
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  std::memcpy(a.sa_netnum, me.net, 4);
  std::memcpy(a.sa_nodenum, me.node, 6);
  a.sa_socket = htons(0x864F);
  ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 2; }));
  const char half[] = {20, 0, 0, 0, 'a', 'b'};
  send(raw, half, sizeof half, 0);
  closesocket(raw);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(server->calls[1], (DWORD)WNET_HANGUP_CLOSED));
  EXPECT_TRUE(server->packets.empty());
  EXPECT_EQ(WNetSend(client->handle, keep, "ok", 2, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 1; }));
  // Every block came back: once all stop, the notify window goes.
  destroyEndpoints();
  EXPECT_EQ(FindWindowA("NWLinkNotify", nullptr), nullptr);
}

int paints = 0;
LRESULT paintProbe(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    paints++;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(SpxlinkTest, WindowsGoOnPaintingWhileTheCallWaitsForAnswers) {
  setRegistryDword("SAPWait", 600);
  WNDCLASSA wc{};
  wc.lpfnWndProc = paintProbe;
  wc.lpszClassName = "SapPaintProbe";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "SapPaintProbe", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 60, 40, nullptr, nullptr,
                           nullptr, nullptr);
  Endpoint* client = startClient();
  pumpFor(50);
  paints = 0;
  InvalidateRect(w, nullptr, TRUE);
  // Nobody answers: the wait runs its whole (shortened) time.
  EXPECT_EQ(WNetCall(client->handle, 0, "ABSENT"), 0u);
  EXPECT_GT(paints, 0);
  DestroyWindow(w);
}

}  // namespace
