// What the routed end-to-end test needs of the socket layer, in a file of
// its own: the socket stand-in's headers and the system's cannot meet.
#include "internet/tcp.h"
#include "internet/winsockrpc.h"

void installRoutedLayer() {
  installSocketLayerChoice();
  installWinsockRPC();
}
void setSilence(DWORD ms) { setTcpSilenceLimit(ms); }
DWORD silence() { return tcpSilenceLimit(); }
