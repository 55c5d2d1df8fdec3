/*
 * Keeps the current socket layer in one file-wide variable and passes each selection to a single
 * listener.
 */
#include "items/socketchoice.h"

#include "items/appearance.h"

namespace {
WinsockImplementation chosen = kLocalWinsock;
WinsockChoiceListener listener = nullptr;
}  // namespace

void selectWinsockImplementation() {
  const WinsockImplementation before = chosen;
  chosen = appearancePrefs.tunnel != 0 ? kWinsockRPC : kLocalWinsock;
  // Called even if the choice is unchanged, with chosen already updated.
  if (listener) listener(chosen, before);
}

WinsockImplementation chosenWinsockImplementation() { return chosen; }

void setWinsockChoiceListener(WinsockChoiceListener l) { listener = l; }
