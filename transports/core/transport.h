// The engine the socket transports share: up to 12 registrants, each with
// its connection table, a send worker that writes queued frames and a
// receive worker that waits on the registrant's sockets, reassembles frames
// and posts each packet to the registrant's window. A network adds its
// addresses, calling, listening and accepting through NetOps.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/base/kernel.h"
#include "platform/linkmgr/netlib.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/winsock.h"

namespace tcore {

constexpr int kRegistrantSlots = 12;

// Internal results of the connection steps.
enum Status : WORD {
  kDone = 100,
  kPeerClosed = 101,
  kLocalHangup = 102,
  kError = 103,
  kNoMemory = 104,
  kWriteBlocked = 106,
  kSent = 107,
  kReadBlocked = 108,
  kBadFrame = 109,  // the peer sent what is no frame
};

struct NetOps {
  const char* tag;          // "[TCP/IP]": first word of every text
  const char* indexWord;    // "TCPIdx"
  const char* notifyClass;  // class and title of the notify window
  const char* notifyTitle;
  WNDPROC notifyProc;
  int serverCapacity;
  int clientCapacity;
  // Open the mode's socket of a started index (a server's listening socket,
  // a client's pulse socket); 0 or the negative code _WNetInit returns.
  int (*startServer)(int index, LPCSTR local);
  int (*startClient)(int index);
  // The listening socket of the index is readable; runs under the
  // connection lock; a status.
  int (*acceptCall)(int index);
  // The registrant of the index stops (or its start failed), before its
  // sockets close; may be null.
  void (*stopRegistrant)(int index);
  // The network keeps its own workers and connections (NetBIOS, Vines):
  // no socket workers, no Windows Sockets, no refusal of index 11.
  bool ownWorkers;
  // Connections are read by the UI thread in its waits, where the windows
  // that take the packets live: a packet then reaches its window without
  // waking another thread. Connections the UI thread cannot take are read
  // by the receive worker.
  bool readOnUiThread;
};

// Once, when the library is loaded.
void setup(const NetOps* ops);

// The exports' bodies.
int init(int registrant, LPCSTR local, LPCSTR options, WNetLogProc log);
int send(int registrant, DWORD connId, const void* payload, int length);
void hangup(int registrant, DWORD connId);
void abort(int registrant, DWORD connId);
int shutdown(int registrant);
LRESULT notifyWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// For the networks.
int findLower(int registrant);
int findUpper(int index);
void log(int index, DWORD connId, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A registrant's connection lock, and its socket lock (taken second).
void lockConnections(int index);
void unlockConnections(int index);
void lockSockets(int index);
void unlockSockets(int index);
// Under the connection lock: a new connection's CB; false when the table is full.
bool addConnection(int index, SOCKET s);
// Under the connection lock: the mode socket of an index joins its socket set.
void setModeSocket(int index, SOCKET s, bool listening);
SOCKET modeSocket(int index);
bool isListening(int index);
void setListening(int index, bool on);
void setPublished(int index);
// Under the connection lock: replaces the pulse socket in the set; returns the old one.
SOCKET swapModeSocket(int index, SOCKET fresh);
// Under the connection lock: closes a connection (or the listening socket)
// and tells the window unless the status is kLocalHangup. A hang-up or call
// notice the full queue refuses is posted once it has room, before any
// later packet of the library.
void closeConnection(int index, DWORD connId, int status);
// Tells the registrant's window of an accepted call.
void postCallReceived(int index, SOCKET s);
// Takes a waiting call on the registrant's listening socket (under the
// connection lock): tuned, entered in the table and told to the window.
// The log texts begin with the transport's prefix ("[TCP/IP]").
int acceptCall(int index, const char* logPrefix, void (*tune)(SOCKET));
// For networks with workers of their own: hands a packet buffer (malloc'd,
// u32 length then payload) to the registrant's window; false when it could
// not be posted (the buffer is then freed).
bool postPacket(int index, DWORD connId, uint8_t* packet);
void postHangup(int index, DWORD connId, const DWORD* reason);
void postCall(int index, DWORD connId, const void* callBlock);
// The library's notify window (its own messages go there), or null.
HWND notifyWindow();
// Sets the unframed receive of the library (every registrant).
void setRaw();
int capacity(int index);
int connectionCount(int index);
// Values under the library's settings key; false when absent or of another type.
bool readSettingDword(const char* name, DWORD* value);
bool readSettingString(const char* name, char* buffer, DWORD size);
void writeSettingDword(const char* name, DWORD value);
// Blocks handed to windows and not yet returned (for tests).
int outstandingBlocks();

}  // namespace tcore
