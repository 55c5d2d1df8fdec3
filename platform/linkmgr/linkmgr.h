// The network manager: the program registers a hidden window per network,
// calls servers and sends packets through it; the manager loads the
// transport library of the network from the program's own library folder and
// the library posts what arrives straight to the registered window.
#pragma once

#include "platform/base/wintypes.h"

// Registered window messages shared by the program and the transports.
#define WMU_PACKET_RECEIVED_NAME "WMU_PACKET_RECEIVED"
#define WMU_CALL_RECEIVED_NAME "WMU_CALL_RECEIVED"
#define WMU_HANGUP_RECEIVED_NAME "WMU_HANGUP_RECEIVED"
#define WMU_PACKET_SENT_NAME "WMU_PACKET_SENT"
#define WMU_PACKET_PROCESSED_NAME "WMU_PACKET_PROCESSED"

// Posted with WMU_PACKET_RECEIVED (wParam the connection id). The block and
// its packet belong to the transport until the window sends
// WMU_PACKET_PROCESSED with the block as lParam to ackWnd.
struct PktRcvdParams {
  DWORD_PTR registrant;
  HWND ackWnd;
  BYTE* packet;  // u32 little-endian payload length, then the payload
};
typedef PktRcvdParams* lpPktRcvdParams;

// Sent with WMU_PACKET_SENT after a send that carried a context.
struct PktSentParams {
  DWORD_PTR registrant;
  DWORD_PTR context;
};
typedef PktSentParams* lpPktSentParams;

// Reasons behind the pointer of WMU_HANGUP_RECEIVED.
#define WNET_HANGUP_LOST 0
#define WNET_HANGUP_NO_SEND_RESPONSE 1
#define WNET_HANGUP_CLOSED 3
#define WNET_HANGUP_DROPPED 4
// The peer sent bytes that are no frame of the transport.
#define WNET_HANGUP_BAD_FRAME 5

// Transport type index of a registration.
#define WNET_TYPE_SPX 0
#define WNET_TYPE_NETBIOS 1
#define WNET_TYPE_TCPIP 2
#define WNET_TYPE_VINES 6

#define WNET_MODE_SERVER 0
#define WNET_MODE_CLIENT 1

// (connection id or 0, kind: 0 unconditional trace, 1 conditional trace,
// 2 status text, text)
typedef void (*NetTraceProc)(DWORD connId, int kind, LPCSTR text);
typedef void (*NetEnumProc)(DWORD value);

// 1 when registered; *handle then names the registration in later calls.
// name is the local name or address a server listens on (may be NULL).
int WNetRegister(int mode, int version, int typeIndex, HWND hwnd, WORD value, LPCSTR name,
                 LPCSTR service, NetTraceProc trace, int* handle);
int WNetDeregister(int handle, NetTraceProc trace);
// option 0: server is a name; 1: an address. The new connection id, 0 when
// the server could not be reached.
DWORD WNetCall(int handle, int option, LPCSTR server);
// 1 when queued, 0 otherwise (unknown registration or connection, a packet
// larger than a frame carries).
int WNetSend(int handle, DWORD connId, const void* data, int length, DWORD context);
int WNetHangup(int handle, DWORD connId);
// all 0: abort the one connection; all 1: end the whole registration.
int WNetAbort(int handle, DWORD connId, int all);
// Calls back once per server the network knows; 0 when the network keeps no list.
int WNetEnumServers(int handle, NetEnumProc callback);
// The manager's last error (set by the transports).
int WNetGetLastErr();

// Where transport libraries are loaded from: the folder of the program's
// own file unless a test sets another (NULL restores the default). A new
// folder is searched afresh; libraries already loaded stay loaded.
void linkmgrSetLibraryFolder(LPCSTR folder);
