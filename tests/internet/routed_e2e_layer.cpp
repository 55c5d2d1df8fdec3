// What the routed end-to-end test needs of the socket layer, in a file of
// its own: the socket stand-in's headers and the system's cannot meet.
#include <memory>
#include <string>

#include "internet/tcp.h"
#include "internet/winsockrpc.h"
#include "platform/base/kernel.h"

void installRoutedLayer() {
  installSocketLayerChoice();
  installWinsockRPC();
}
void setSilence(DWORD ms) { setTcpSilenceLimit(ms); }
DWORD silence() { return tcpSilenceLimit(); }
size_t routedHoldLimit() { return WinsockRPCClientSocket::kMaxBuffered; }

namespace {

// Asks a web server for a path and counts what comes; its first full
// buffers take longer to hand on than a turn of reading.
class SlowReader : public TcpAsyncConnection {
 public:
  SlowReader(int port, const std::string& path) : TcpAsyncConnection("127.0.0.1", port), path_(path) {}
  void onConnected() override {
    const std::string request = "GET " + path_ + " HTTP/1.0\r\n\r\n";
    send(request.data(), int(request.size()));
  }
  void onData(const char*, int length) override {
    bytes += size_t(length);
    if (slowTurns > 0 && length >= 16384) {
      --slowTurns;
      Sleep(80);
    }
  }
  void onError(int code) override { error = code; }
  void onClosed() override { closed = true; }

  size_t bytes = 0;
  int error = 0;
  bool closed = false;
  int slowTurns = 3;

 private:
  std::string path_;
};

std::unique_ptr<SlowReader> reader;

}  // namespace

void startSlowRead(int port, const char* path) {
  reader = std::make_unique<SlowReader>(port, path);
  reader->start();
}
size_t slowReadBytes() { return reader ? reader->bytes : 0; }
int slowReadError() { return reader ? reader->error : 0; }
void endSlowRead() { reader.reset(); }
