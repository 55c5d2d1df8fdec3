// What the discussion server sends on the routed-socket channel: replies and
// notifications for sockets and lookups under way, read by the routed layer.
// The input is a run of flats, each a u16 length and its bytes after the
// job id; the first byte says which actions have a caller waiting.
#include <cstddef>
#include <cstdint>

#include "internet/winsockrpc.h"
#include "tests/protocol/loopserver.h"

namespace {

LRESULT CALLBACK quietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return msg >= WM_USER ? 0 : DefWindowProcA(hwnd, msg, wParam, lParam);
}

struct World {
  World() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = quietProc;
    wc.lpszClassName = "routedfuzz";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "routedfuzz", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    server.connection = conn;
  }
  tmtest::LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  HWND window = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  static char lookupBuffers[3][MAXGETHOSTSTRUCT];
  {
    WinsockRPC rpc;
    new WinsockRPCClientJob(world.conn, 0x9001, &rpc);
    rpc.mRPCInitStatus = 1;
    // Sockets 1 to 3 asynchronous (the third hears only of closes), 4 blocking.
    for (int i = 0; i < 4; ++i) {
      SOCKET s = rpc.socket(AF_INET, SOCK_STREAM, 0);
      if (i < 3) rpc.WSAAsyncSelect(s, world.window, WM_USER + 1, i == 2 ? FD_CLOSE : FD_READ | FD_CONNECT | FD_CLOSE);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    rpc.connect(1, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Lookups 1 to 3; the second cancelled.
    for (int i = 0; i < 3; ++i)
      rpc.WSAAsyncGetHostByName(world.window, WM_USER + 2, i ? "b.example" : "a.example", lookupBuffers[i],
                                i == 2 ? 20 : MAXGETHOSTSTRUCT);
    rpc.WSACancelAsyncRequest((HANDLE)(uintptr_t)2);

    const uint8_t waiting = data[0];
    size_t at = 1;
    while (at + 2 <= size && rpc.job) {
      size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
      at += 2;
      if (n > size - at) n = size - at;
      for (int a = 0; a < kRpcActions; ++a) rpc.job->actionState[a] = (waiting >> (a % 8)) & 1;
      CFlat flat(DWORD(n), data + at);
      rpc.processFlat(flat);
      at += n;
      char buffer[64];
      for (SOCKET s = 1; s <= 3; ++s) rpc.recv(s, buffer, sizeof buffer, (at & 1) ? MSG_PEEK : 0);
    }
    if (rpc.job) rpc.job->done(nullptr);
  }
  world.server.drain();
  world.server.requests.clear();
  return 0;
}
