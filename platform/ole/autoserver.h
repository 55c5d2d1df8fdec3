// The automation server's end of the local socket: a Unix socket in
// $XDG_RUNTIME_DIR/tesmarin/ (else <home>/run/), the folder 0700 and the
// socket 0600, watched by the window thread's message wait, so every call
// runs on the window thread. Each call runs on a stack of its own (a fiber,
// platformRunFiber): its waits sleep while the program runs (the user's
// input, replies, timers, other calls), and it is answered when its own
// work ends. Calls of one connection are taken in the order their frames
// came; calls of different connections run side by side. A client that
// goes, or shuts its sending side and then goes, has its running call's
// waits ended and its calls not yet begun dropped. Only peers of the
// program's own user are served; each connection's handles die with it.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

std::string autoSocketDir();
std::string autoSocketPath();

// Opens the socket (a stale one left by a dead program is replaced; a
// live program's is not: this copy then runs without serving and
// autoServerRunning() stays FALSE). FALSE with *error when it cannot.
BOOL autoServerStart(std::string* error);
// Closes the socket and every connection (their handles are released).
void autoServerStop();
BOOL autoServerRunning();
int autoServerConnections();
