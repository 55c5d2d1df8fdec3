#include "internet/socketchoice.h"

#include "shell/appearance.h"

namespace {
WinsockImplementation chosen = kLocalWinsock;
}

void selectWinsockImplementation() { chosen = appearancePrefs.tunnel != 0 ? kWinsockRPC : kLocalWinsock; }

WinsockImplementation chosenWinsockImplementation() { return chosen; }
