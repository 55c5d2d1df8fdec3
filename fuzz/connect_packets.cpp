// The session layer of a client network window fed packets of any bytes, in
// any pieces: the first packet of a connection as its version, control
// words, batches of flats for a client connection with a job waiting, and
// packets too long for a frame. Nothing may crash, read past a packet or
// keep the transport's buffer; a session that ends is replaced.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "connect/netconnection.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "platform/ui/hooks.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "shell/messagebox.h"

namespace {

class Controller : public CSessionController {
 public:
  BOOL closing = FALSE;
  BOOL isClosing() override { return closing; }
  void beginBusy() override {}
  void endBusy() override {}
  BOOL timedOut(DWORD, DWORD) override { return FALSE; }
  DWORD msUntilTimeoutCheck(DWORD, DWORD) override { return 0; }
  void noteActivity(DWORD) override {}
  void close(UINT, int) override { closing = TRUE; }
};

int answer(const MessageBoxRequest&, void*) { return IDOK; }

int acks = 0;
UINT processed = 0;
LRESULT ackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == processed) {
    ++acks;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

constexpr DWORD kConn = 5;

struct Line {
  Controller controller;
  CClientRemoteSession* session = nullptr;
  std::unique_ptr<CClientConnection> connection;

  void close() {
    // Jobs left in a connection's table outlive it: end them first.
    if (connection) connection->abortAllJobs();
    connection.reset();
  }
  void open(CClientNetWnd& wnd, bool validated) {
    close();
    controller = Controller();
    session = new CClientRemoteSession(&wnd);
    auto* c = new CNetConnection(-1, kConn, FALSE);
    if (validated) c->noteVersion(kNetProtocolVersion);
    session->setConnection(c);
    wnd.addSession(session);
    connection = std::make_unique<CClientConnection>(session, "fuzz");
    connection->setSessionController(&controller);
    (new CJob(connection.get(), 0, 2))->registerJob(FALSE);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    platformResetUi();
    setMessageBoxHandler(answer, nullptr);
    processed = netMessages().packetProcessed;
    WNDCLASSA wc{};
    wc.lpfnWndProc = ackProc;
    wc.lpszClassName = "FuzzAck";
    RegisterClassA(&wc);
    return true;
  }();
  (void)once;
  static HWND ackWnd = CreateWindowExA(0, "FuzzAck", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (size < 1) return 0;
  CClientNetWnd wnd;
  Line line;
  line.open(wnd, data[0] & 1);
  acks = 0;
  int packets = 0;
  // Pieces: a u16 length (bit 15 stretches it past a frame), then the bytes.
  size_t pos = 1;
  while (pos + 2 <= size) {
    DWORD n = DWORD(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    if (n & 0x8000) n = 0x7FFF + (n & 0xFF);
    size_t have = size - pos < n ? size - pos : n;
    std::vector<BYTE> buffer(4 + n, 0x7F);
    std::memcpy(buffer.data(), &n, 4);
    std::memcpy(buffer.data() + 4, data + pos, have);
    pos += have;
    PktRcvdParams block{0, ackWnd, buffer.data()};
    wnd.OnPktRcvd(kConn, LPARAM(&block));
    ++packets;
    if (acks != packets) __builtin_trap();  // a buffer the transport never gets back
    if (wnd.sessionCount() == 0) line.open(wnd, data[0] & 2);
  }
  line.close();
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // A server notice stays up for the user to read after its session ended;
  // here nobody reads it, so it is closed as OK would, or every input would
  // leave a window and its picture behind.
  std::vector<HWND> shown;
  EnumWindows(
      [](HWND h, LPARAM l) {
        if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
      },
      LPARAM(&shown));
  for (HWND h : shown) DestroyWindow(h);
  return 0;
}
