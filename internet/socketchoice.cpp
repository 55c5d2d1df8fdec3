#include "internet/socketchoice.h"

#include "internet/ftpclient.h"
#include "internet/winsockiface.h"
#include "shell/appearance.h"

namespace {
WinsockImplementation chosen = kLocalWinsock;
}

void selectWinsockImplementation() {
  const WinsockImplementation before = chosen;
  chosen = appearancePrefs.tunnel != 0 ? kWinsockRPC : kLocalWinsock;
  // The FTP session's sockets belong to the layer that opened them.
  if (chosen != before) delete ftpConnection;
  socketLayer = chosen == kWinsockRPC ? winsockRPC : localWinsock;
}

WinsockImplementation chosenWinsockImplementation() { return chosen; }
