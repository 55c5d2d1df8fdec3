#include "internet/socketchoice.h"

#include "internet/winsockiface.h"
#include "shell/appearance.h"

namespace {
WinsockImplementation chosen = kLocalWinsock;
}

void selectWinsockImplementation() {
  chosen = appearancePrefs.tunnel != 0 ? kWinsockRPC : kLocalWinsock;
  socketLayer = chosen == kWinsockRPC ? winsockRPC : localWinsock;
}

WinsockImplementation chosenWinsockImplementation() { return chosen; }
