// The program's connection over the whole network path: its network
// session, the network manager and tcplink over loopback to tcplink as a
// server, whose window (the bench's own) answers. Shared by the benches
// that measure that path beside plain TCP.
#pragma once

#include <memory>

#include "net_plain.h"

#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/connection.h"

namespace bench {

struct TcplinkPath {
  std::unique_ptr<CClientNetWnd> wnd;
  std::unique_ptr<CClientConnection> connection;

  // The server side's window (of the class named, run by serverProc) and
  // handle go to *serverWnd and *serverHandle, where serverProc finds them.
  bool open(WNDPROC serverProc, const char* className, HWND* serverWnd, int* serverHandle) {
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    WNDCLASSA wc{};
    wc.lpfnWndProc = serverProc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    *serverWnd = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const WORD port = freePort();
    if (WNetRegister(WNET_MODE_SERVER, 0x10D, WNET_TYPE_TCPIP, *serverWnd, port, "127.0.0.1", "QWServer", nullptr,
                     serverHandle) != 1)
      return false;
    server_ = *serverHandle;
    wnd = std::make_unique<CClientNetWnd>();
    if (!wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, port)) return false;
    auto* session = new CClientRemoteSession(wnd.get());
    if (wnd->call(session, "127.0.0.1", 0) != 0) {
      delete session;
      return false;
    }
    connection = std::make_unique<CClientConnection>(session, "bench");
    return true;
  }
  void close() {
    connection.reset();
    wnd.reset();
    WNetDeregister(server_, nullptr);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }

 private:
  int server_ = 0;
};

}  // namespace bench
