// A window registered with the network manager that records what the
// transport tells it, and the loop that lets the messages arrive.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"

namespace nettest {

struct Packet {
  DWORD conn;
  std::string bytes;  // the payload
};

struct Endpoint {
  HWND hwnd = nullptr;
  int handle = 0;
  bool holdBlocks = false;  // keep blocks instead of handing them back at once
  std::vector<Packet> packets;
  std::vector<DWORD> calls;
  std::vector<std::pair<DWORD, DWORD>> hangups;  // connection, reason
  std::vector<lpPktRcvdParams> held;
  std::vector<DWORD> sentCookies;  // WMU_PACKET_SENT
  std::string heard;  // what came, in order: 'p' packet, 'c' call, 'h' hang-up
  bool lengthMismatch = false;

  void returnHeld();
};

// Texts the transports logged, from any thread.
struct TraceLog {
  static void proc(DWORD conn, int kind, LPCSTR text);
  static bool contains(const std::string& part);
  static int count(const std::string& part);
  static void clear();
};

void setUpUi();
Endpoint* makeEndpoint();
void destroyEndpoints();
// Registers the endpoint in the mode, port in value; true when registered.
bool registerEndpoint(Endpoint* e, int mode, WORD port, const char* name = nullptr);
// The same on the network of the type index (WNET_TYPE_*), value as given.
bool registerOn(Endpoint* e, int type, int mode, WORD value, const char* name = nullptr);

// Pumps messages until done() or the time is up.
template <typename P>
bool pumpUntil(P done, DWORD ms = 5000) {
  DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if ((DWORD)(GetTickCount() - start) > ms) return false;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}
void pumpFor(DWORD ms);

// Sends in a quick row, which the network's engine writes after the sender
// went on, then a hang-up: the server must hear every packet, in order,
// before the hang-up (a test's failures are recorded).
// The queue is nearly full while the client sends the server a row of
// packets: the server hears the first ones in order, then, once the queue
// has room again, that the connection ended: once, and after them; the
// client hears the end once too. clientEndTraces: the texts the client's
// network logs, one of them, when the server ended the connection.
// readInWaits: the network's connections are read by the program's waits.
void expectARefusedPacketToEndTheConnectionOnce(Endpoint* client, DWORD clientConn, Endpoint* server,
                                                DWORD serverConn, std::initializer_list<const char*> clientEndTraces,
                                                bool readInWaits = false);

// The client reads its connections in the program's waits. The queue is
// full when a packet comes to it: the packet arrives once the queue has
// room, and the connection is read on after it.
void expectAReadyNoticeTheQueueRefusedToComeLater(Endpoint* client, Endpoint* server, DWORD serverConn);

void expectHangupAfterAStreamOfSends(Endpoint* client, DWORD clientConn, Endpoint* server, DWORD serverConn);

}  // namespace nettest
