// The boundary between the network manager and a transport library: the
// functions every library exports, and the manager's functions the
// libraries import by name.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/linkmgr/linkmgr.h"

#define WNET_EXPORT extern "C" __attribute__((visibility("default")))

// The library's log: (connection id or 0, level 0 or 1, text).
typedef void (*WNetLogProc)(DWORD connId, int level, LPCSTR text);

// Exports, by these names.
typedef int (*WNetInitFn)(int registrant, LPCSTR local, LPCSTR options, WNetLogProc log);
typedef DWORD (*WNetCallFn)(int registrant, int addressForm, LPCSTR remote);
typedef int (*WNetListenFn)(int registrant);
typedef int (*WNetSendFn)(int registrant, DWORD connId, const void* payload, int length,
                          DWORD cookie);
typedef int (*WNetSendDatagramFn)(int registrant, LPCSTR destination, const void* data,
                                  int length);
typedef void (*WNetHangupFn)(int registrant, DWORD connId);
typedef void (*WNetAbortFn)(int registrant, DWORD connId);
typedef int (*WNetShutdownFn)(int registrant);
typedef int (*WNetVerFn)();
// IPX/SPX only: asks the network for its servers (kind 1 general, else
// nearest); 1 when any are known.
typedef int (*WNetServerQueryFn)(int registrant, int kind);

// Return of _WNetInit for a started registrant, and of _WNetRemoteVer.
#define WNET_STARTED 267
// The largest payload a frame carries.
#define WNET_PAYLOAD_MAX 32762

// Template numbers of WNetGetRscString.
#define WNET_RSC_HOST_UNKNOWN 24

// The manager's side, imported by the libraries.
extern "C" {
HWND WNetGetWinHandle(int registrant);
int WNetGetAppType(int registrant);
WORD WNetGetWordParam(int registrant);
// Copies template id into buffer (size bytes, NUL included); 0 when unknown.
int WNetGetRscString(int id, LPSTR buffer, int size);
void WNetSetLastErr(int error);
int WNetAddSrcToList(int registrant, int addrLen, const void* addr, int nameLen, LPCSTR name);
HWND WNetGetStatusBarCtrlHandle(int registrant);
LPCSTR WNetGetSrcAddr(int registrant);
LPCSTR WNetGetSrcName(int registrant);
void* AllocPageLockedBuffer(size_t size);
void FreePageLockedBuffer(void* buffer);
}
