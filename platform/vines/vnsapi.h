// Vines socket stand-in: the vnsapi32 calls the Vines transport makes, over
// loopback TCP within the network segment (platform/winsock/segment.h).
// A process's first socket answers at port address (3, its number, 1,
// 0x00FB); a StreetTalk service name ("item@group@organisation") bound to
// a socket is recorded in the segment, and resolving it gives the port
// address (3, 7F000001, 0, the loopback port). Data events carry one piece
// each, as sent.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/ui/winuser.h"

#define VNS_EVENT_DATA 1
#define VNS_EVENT_CONNECT 2
#define VNS_EVENT_DISCONNECT 3

#define VNS_ERR_UNKNOWN_NAME 0x401
#define VNS_ERR_NOT_AUTHORIZED 0x409
#define VNS_ERR_WRONG_PORT 0x70A
#define VNS_ERR_CLOSED 0x7FF

#pragma pack(push, 1)
struct VNS_PORT {
  BYTE family[2];
  BYTE net[4];
  BYTE subnet[2];
  BYTE port[2];
};
#pragma pack(pop)

// The interface's part of an event block.
struct VNS_EVENT {
  int received;  // bytes in data
  int error;
  int socket;
  BYTE* data;
  int size;
  int flags;
  int reserved;  // -1
  DWORD connId;
  int type;      // VNS_EVENT_*
  VNS_PORT port;  // of a connect
};

extern "C" {
int VnsOpenSocket(int* socket, int kind, int mode, int reserved, VNS_PORT* port, int options);
// Binds service to port (null unbinds it); 0 when done, else *status says why.
int VnsSetSppPort(LPCSTR service, const VNS_PORT* port, int* status);
int VnsGetSppPort(LPCSTR name, VNS_PORT* port, int* status);
// A connect (the new connection id in the block), a piece of data or a
// disconnect; done when it returns 0 with the block's error 0.
int VnsSocketSend(VNS_EVENT* event);
// Posts the block for the next event of the socket.
int VnsSocketReceive(VNS_EVENT* event);
// The next completed block (wait 1: until there is one or the socket
// closes; 0: non-zero at once when none is left). Blocks still posted when
// the socket closed come back with error VNS_ERR_CLOSED.
int VnsSocketWait(VNS_EVENT** event, int wait);
int VnsCloseSocket(int socket);
int VnsDone();

// The stand-in's own, as WSAAsyncSelect is to a socket, on the thread that
// owns the windows. msg is posted to hwnd once events have completed (null
// hwnd: no more); that thread then takes them with VnsSocketWait(..., 0)
// until none is left, and the next is told again.
void VnsSocketNotify(HWND hwnd, UINT msg);
// Once the connection has bytes, msg is posted to hwnd (wParam the
// connection id); VnsReadNow on that thread reads them and completes the
// receives they fill, so a piece reaches its window without waking another
// thread; the next bytes are told again. The interface no longer reads the
// connection itself. FALSE when it is not there or this is another thread.
BOOL VnsReadInWaits(DWORD connId, HWND hwnd, UINT msg);
void VnsReadNow(DWORD connId);
}
