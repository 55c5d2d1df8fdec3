// NetBIOS stand-in: Netbios(NCB*) with the commands the transports use,
// adapters 0 to 9, over loopback TCP within the network segment (see
// platform/winsock/segment.h): every name added is recorded there with the
// port that takes calls for it, and each process is an adapter address of
// its own. A file "nb-lana<N>-off" in the segment folder switches adapter N
// off: every command then answers NRC_BRIDGE. The file is looked for by the
// commands that set sessions up (reset, names, calls, listens, status); the
// sends, receives and hang-ups of sessions follow what the last of those found.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/ui/winuser.h"

#define NCBNAMSZ 16
#define MAX_LANA 9

#define NCBCALL 0x10
#define NCBLISTEN 0x11
#define NCBHANGUP 0x12
#define NCBSEND 0x14
#define NCBRECV 0x15
#define NCBRECVANY 0x16
#define NCBDGSEND 0x20
#define NCBADDNAME 0x30
#define NCBDELNAME 0x31
#define NCBRESET 0x32
#define NCBASTAT 0x33
#define NCBCANCEL 0x35
#define ASYNCH 0x80

#define NRC_GOODRET 0x00
#define NRC_BUFLEN 0x01
#define NRC_ILLCMD 0x03
#define NRC_CMDTMO 0x05
#define NRC_INCOMP 0x06
#define NRC_SNUMOUT 0x08
#define NRC_NORES 0x09
#define NRC_SCLOSED 0x0a
#define NRC_CMDCAN 0x0b
#define NRC_DUPNAME 0x0d
#define NRC_NAMTFUL 0x0e
#define NRC_ACTSES 0x0f
#define NRC_LOCTFUL 0x11
#define NRC_REMTFUL 0x12
#define NRC_ILLNN 0x13
#define NRC_NOCALL 0x14
#define NRC_NOWILD 0x15
#define NRC_INUSE 0x16
#define NRC_NAMERR 0x17
#define NRC_SABORT 0x18
#define NRC_NAMCONF 0x19
#define NRC_IFBUSY 0x21
#define NRC_TOOMANY 0x22
#define NRC_BRIDGE 0x23
#define NRC_CANOCCR 0x24
#define NRC_SYSTEM 0x40
#define NRC_PENDING 0xff

struct NCB;
typedef void (*NcbPostProc)(NCB* ncb);

struct NCB {
  UCHAR ncb_command;
  UCHAR ncb_retcode;
  UCHAR ncb_lsn;
  UCHAR ncb_num;
  UCHAR* ncb_buffer;
  WORD ncb_length;
  UCHAR ncb_callname[NCBNAMSZ];
  UCHAR ncb_name[NCBNAMSZ];
  UCHAR ncb_rto;
  UCHAR ncb_sto;
  NcbPostProc ncb_post;  // run on the interface's completion thread
  UCHAR ncb_lana_num;
  UCHAR ncb_cmd_cplt;
  UCHAR ncb_reserve[10];
  HANDLE ncb_event;  // set when the command completes
};
typedef NCB* PNCB;

// An asynchronous command (ASYNCH) answers NRC_GOODRET at once (NRC_BRIDGE
// for an adapter that is off or out of range, without completing); its
// block says NRC_PENDING until it completes, errors included, by its event
// or its routine. Any other command answers its result when done.
UCHAR Netbios(NCB* ncb);

// The stand-in's own, as WSAAsyncSelect is to a socket. On the thread that
// owns the windows: once the session has bytes, msg is posted to hwnd
// (wParam (lana << 8) | lsn); NetbiosReadNow on that thread reads them,
// completes the receives they fill and runs their completion routines
// there, so a message reaches its window without waking another thread;
// the next bytes are told again. The interface no longer reads the session
// itself. FALSE when the session is not there or this is another thread.
BOOL NetbiosReadInWaits(UCHAR lana, UCHAR lsn, HWND hwnd, UINT msg);
void NetbiosReadNow(UCHAR lana, UCHAR lsn);
