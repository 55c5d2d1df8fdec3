#include "items/socketchoice.h"

#include "items/appearance.h"

namespace {
WinsockImplementation chosen = kLocalWinsock;
}

void selectWinsockImplementation() { chosen = appearancePrefs.tunnel != 0 ? kWinsockRPC : kLocalWinsock; }

WinsockImplementation chosenWinsockImplementation() { return chosen; }
