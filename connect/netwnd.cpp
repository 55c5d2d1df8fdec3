/*
 * Runs the client's sessions over hidden windows to which the network manager's transports post
 * their events. windowProc finds the object behind a window, and onMessage routes packets and
 * hang-ups to the session with the matching connection id. A call places the line, lists the
 * session as kCalling and pumps messages until a version, a failure or the time limit comes; the
 * handlers meanwhile leave such a session alive and mark its state, because call() still uses it.
 * Once connected, data goes to the session as flats, and a hang-up removes the session before
 * telling it. Registration must come before calls.
 */
#include "connect/netwnd.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "connect/listofnetwnds.h"
#include "connect/netconnection.h"
#include "connect/nettrace.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "shell/flat.h"
#include "protocol/waitpump.h"
#include "shell/inifile.h"

namespace {

const char kClassName[] = "KXNetSessionWnd";
const char kTitle[] = "KXNetCSessionWnd";
int hiddenWindows = 0;
NetTraceProc installedTrace = nullptr;

// The u16 little-endian at p.
WORD wordAt(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }

void sendWord(CRemoteSession* session, WORD word) {
  // The low byte goes first: kNetKeepAlive, 0x0300, is sent as 00 03, which wordAt turns back into
  // 0x0300.
  BYTE bytes[2] = {BYTE(word), BYTE(word >> 8)};
  session->sendRaw(bytes, 2, 0);
}

// Ticks since start; GetTickCount wraps every 49.7 days, and the unsigned
// difference stays right across the wrap.
DWORD ticksSince(DWORD start) { return GetTickCount() - start; }

// The program's wait time for a server's answer, in milliseconds.
DWORD versionWaitLimit() {
  // The setting is in seconds, and the default of 38 gives 38000 ms. Negative values count as 0,
  // and the cap of 268435 seconds keeps the product at 268435000, well inside a DWORD.
  int seconds = CIniFile().getInt(nullptr, "Timeout", 38);
  if (seconds < 0) seconds = 0;
  return DWORD(std::min(seconds, 0x0FFFFFFF / 1000)) * 1000;
}

}  // namespace

const NetMessages& netMessages() {
  // RegisterWindowMessage gives the same number for the same string throughout a Windows session,
  // so the transports and these windows agree without fixed values. The static makes the
  // registration happen once.
  static const NetMessages messages = {
      RegisterWindowMessageA(WMU_PACKET_RECEIVED_NAME), RegisterWindowMessageA(WMU_CALL_RECEIVED_NAME),
      RegisterWindowMessageA(WMU_HANGUP_RECEIVED_NAME), RegisterWindowMessageA(WMU_PACKET_SENT_NAME),
      RegisterWindowMessageA(WMU_PACKET_PROCESSED_NAME)};
  return messages;
}

WORD netControlWord(const BYTE* packet, DWORD length) {
  // Both length and value must fit: the packet 00 05 reads as 0x0500 and is kNetWhatVersion, while
  // 7F 01 reads as 0x017F, matches no word and stays data.
  if (!packet || length != 2) return 0;
  WORD word = wordAt(packet);
  switch (word) {
    case kNetHangUp:
    case kNetServerFull:
    case kNetKeepAlive:
    case kNetAreYouAlive:
    case kNetWhatVersion:
      return word;
    default:
      return 0;
  }
}

// --- CSessionWnd ---------------------------------------------------------------------------------

CSessionWnd::CSessionWnd() { netMessages(); }

CSessionWnd::~CSessionWnd() { destroyHiddenWindow(); }

int CSessionWnd::windowCount() { return hiddenWindows; }

BOOL CSessionWnd::createHiddenWindow() {
  // A window left from an earlier registration is reused, since deregister() keeps it;
  // destroyHiddenWindow() is what takes it down.
  if (hwnd_ && IsWindow(hwnd_)) return TRUE;
  WNDCLASSA wc{};
  if (!GetClassInfoA(nullptr, kClassName, &wc)) {
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
  }
  hwnd_ = CreateWindowExA(0, kClassName, kTitle, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd_) return FALSE;
  // Messages sent while CreateWindowEx runs arrive before this pointer is set; windowProc then
  // finds 0 and gives them to DefWindowProc.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, LONG_PTR(this));
  created_ = TRUE;
  if (hiddenWindows++ == 0 || !installedTrace) installedTrace = netTraceCallback;
  return TRUE;
}

void CSessionWnd::destroyHiddenWindow() {
  if (!created_) return;
  created_ = FALSE;
  state_ = kUnregistered;
  if (hwnd_ && IsWindow(hwnd_)) {
    // The link is cut first: DestroyWindow sends messages at once, and the base destructor gets
    // here when the derived parts of the object are already gone.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  if (--hiddenWindows == 0) installedTrace = nullptr;
}

int CSessionWnd::registerWithManager(int mode, int typeIndex, LPCSTR name, LPCSTR service, WORD value) {
  mode_ = mode;
  // kAborted also fails this test, so an aborted window cannot register again until
  // destroyHiddenWindow() has reset the state.
  if (state_ != kUnregistered) return 0;
  value_ = value;
  service_ = service;
  // The window comes first because its handle goes into the registration, and because creating it
  // sets installedTrace, which is passed along too.
  if (!createHiddenWindow()) return 0;
  name_ = name;
  type_ = typeIndex;
  state_ = WNetRegister(mode, 0x10D, typeIndex, hwnd_, value, name, service, installedTrace, &handle_);
  netTrace(kNetTraceAlways, 0, "%s KXNet registration idx=%d %s", mode == kClientMode ? "Client" : "Server",
           handle_, state_ == kRegistered ? "OK" : "failed!");
  if (state_ != kRegistered) {
    MessageBeep(MB_ICONHAND);
    state_ = kUnregistered;
    handle_ = -1;
    service_.Empty();
    destroyHiddenWindow();
    return 0;
  }
  return 1;
}

void CSessionWnd::deregister() {
  if (state_ == kRegistered) {
    // Sessions go first, while the registration that WNetHangup is given for each live line still
    // exists. An unregistered or aborted window skips this block.
    removeAllSessions();
    WNetDeregister(handle_, installedTrace);
    state_ = kUnregistered;
    handle_ = -1;
  }
  service_.Empty();
}

LRESULT CSessionWnd::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

LRESULT CSessionWnd::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CSessionWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
  return self->onMessage(msg, wParam, lParam);
}

// --- CNetWnd -------------------------------------------------------------------------------------

CNetWnd::CNetWnd(int deliveryMode, BOOL versionCheck) : delivery_(deliveryMode), versionCheck_(versionCheck) {
  // section_ is held while a call is placed and listed, while keep-alives go out and while a
  // client handles a packet. Windows lets the owning thread enter it again, so nested handling on
  // one thread does not block itself.
  InitializeCriticalSection(&section_);
  InitializeCriticalSection(&spareSection_);
}

CNetWnd::~CNetWnd() {
  DeleteCriticalSection(&spareSection_);
  DeleteCriticalSection(&section_);
}

CRemoteSession* CNetWnd::getSess(DWORD connId) {
  // A session whose connection has been taken is passed over, so late packets for that id find no
  // session.
  for (CRemoteSession* s : sessions_)
    if (s->connection() && s->connection()->connectionId() == connId) return s;
  netTrace(kNetTraceDetail, connId, "getSess: sess not found for connID=0x%X", unsigned(connId & 0xFFFF));
  return nullptr;
}

int CNetWnd::addSession(CRemoteSession* session) {
  if (int(sessions_.size()) >= limit_) return -1;
  session->setLastActivity(GetTickCount());
  sessions_.push_back(session);
  return int(sessions_.size()) - 1;
}

void CNetWnd::removeSession(CRemoteSession* session) {
  auto it = std::find(sessions_.begin(), sessions_.end(), session);
  if (it != sessions_.end()) sessions_.erase(it);
}

void CNetWnd::hangup(CRemoteSession* session, int reason) {
  if (!session) {
    netTrace(kNetTraceDetail, 0, "hangup: ignored on no associated session!");
    return;
  }
  // Deleting the connection hangs up the line if it is still marked live. After the server-full
  // word the peer has gone, so the mark is cleared first and WNetHangup is not called.
  if (CNetConnection* c = session->takeConnection()) {
    if (reason == kPeerFull) c->setConnected(FALSE);
    netTrace(kNetTraceDetail, c->connectionId(), "hangup:Removing session,connID=0x%X",
             unsigned(c->connectionId() & 0xFFFF));
    delete c;
  }
  // A session whose call is still waiting is ended by that call, which
  // holds it on its stack.
  if (session->callState() == CRemoteSession::kCalling) {
    session->setCallState(CRemoteSession::kLineDown);
    return;
  }
  // It leaves the list before onHangup, because a client session deletes itself there and a listed
  // pointer would dangle.
  removeSession(session);
  // The server's hang-up word ends the session as closing the line would:
  // the user is told and the session's windows go, rather than staying on
  // a connection whose every request now fails.
  session->onHangup(reason == kPeerFull ? kEndNoServerSlot : reason == kPeerHangup ? kEndServerClosed : kEndOrderly);
}

void CNetWnd::removeAllSessions() {
  // hangup() changes sessions_, so the loop runs over a copy. Ending one session may take others
  // with it, so each pointer is looked up in the live list before it is used.
  std::vector<CRemoteSession*> all = sessions_;
  for (CRemoteSession* s : all)
    if (std::find(sessions_.begin(), sessions_.end(), s) != sessions_.end()) hangup(s, kLocalHangup);
}

void CNetWnd::abortAll() {
  for (CRemoteSession* s : sessions_) {
    if (CNetConnection* c = s->takeConnection()) {
      WNetAbort(handle_, c->connectionId(), 0);
      c->setConnected(FALSE);
      delete c;
    }
  }
  WNetAbort(handle_, 0, 1);
  state_ = kAborted;
}

int CNetWnd::enumServers(NetEnumProc callback) {
  if (state_ != kRegistered) return 0;
  return WNetEnumServers(handle_, callback);
}

LRESULT CNetWnd::OnPktRcvd(WPARAM wParam, LPARAM lParam) {
  auto* block = reinterpret_cast<lpPktRcvdParams>(lParam);
  DWORD connId = DWORD(wParam);
  bool client = mode_ == kClientMode;
  if (client) EnterCriticalSection(&section_);
  CRemoteSession* session = getSess(connId);
  DWORD length = 0;
  const BYTE* bytes = nullptr;
  if (block && block->packet) {
    std::memcpy(&length, block->packet, 4);
    bytes = block->packet + 4;
  }
  // What the packet asks for, taken from the transport's buffer before it
  // goes back.
  enum { kNone, kVersion, kControl, kData, kBadData } action = kNone;
  WORD word = 0;
  CFlat* flat = nullptr;
  BYTE version[5] = {};
  DWORD versionLength = 0;
  if (!session) {
    netTrace(kNetTraceDetail, connId, "OnPktRcvd:pSess not found for connID=0x%X !", unsigned(connId & 0xFFFF));
  } else if (!bytes) {
    action = kNone;
  } else if (versionCheck_ && session->connection() && !session->connection()->isValidated()) {
    // Until the version is known, each packet counts as the answer, control words included. Five
    // bytes are enough for it, and a shorter packet keeps its true length, so a two-byte
    // server-full word is still recognised.
    action = kVersion;
    versionLength = std::min<DWORD>(length, sizeof version);
    std::memcpy(version, bytes, versionLength);
  } else if ((word = netControlWord(bytes, length)) != 0) {
    action = kControl;
  } else if (length >= 1 && length <= std::min<DWORD>(kNetMaxData, WNET_PAYLOAD_MAX)) {
    action = kData;
    if (delivery_ == kFlats) {
      flat = new CFlat(length, bytes, 1024, 1024);
      netTrace(kNetTraceDetail, connId, "OnPktRcvd:%5ld bytes:connID=0x%X", long(length), unsigned(connId & 0xFFFF));
    } else {
      // The raw handler reads the transport's buffer, so it runs first.
      session->onRawPacket(bytes, length);
      action = kNone;
    }
  } else if (length == 0) {
    netTrace(kNetTraceDetail, connId, "OnPktRcvd: invalid length");
  } else {
    // More than a frame carries: no server sends that.
    netTrace(kNetTraceAlways, connId, "OnPktRcvd: invalid length %lu", (unsigned long)length);
    action = kBadData;
  }
  // The transport gets its buffer back at once; nothing below reads it.
  if (block && block->ackWnd) SendMessageA(block->ackWnd, netMessages().packetProcessed, 0, lParam);

  switch (action) {
    case kVersion:
      noteServerVersion(session, version, versionLength);
      break;
    case kControl:
      switch (word) {
        case kNetWhatVersion:
          // Only the calling side asks; a client has nothing to answer.
          netTrace(kNetTraceDetail, connId, "whatProtocolVersion Rcvd:response Sent");
          break;
        case kNetAreYouAlive:
          sendWord(session, kNetKeepAlive);
          netTrace(kNetTraceDetail, connId, "watchdogAreYouAliveRsp");
          netTrace(kNetTraceDetail, connId, "watchdogAreYouAlive Rcvd:response Sent");
          break;
        case kNetKeepAlive:
          session->setLastActivity(GetTickCount());
          netTrace(kNetTraceDetail, connId, "connID=0x%X keepAlive Rcvd", unsigned(connId & 0xFFFF));
          break;
        case kNetServerFull:
          hangup(session, kPeerFull);
          break;
        case kNetHangUp:
          hangup(session, kPeerHangup);
          break;
      }
      break;
    case kData:
      // The session may be gone when this returns.
      session->onReceive(flat);
      break;
    case kBadData:
      // The connection may still be live, and then the delete hangs it up. A calling session is
      // left for call() to finish, which returns kCallIncorrectData; a connected one is removed
      // and told directly.
      if (CNetConnection* c = session->takeConnection()) delete c;
      if (session->callState() == CRemoteSession::kCalling) {
        session->setCallFailure(kCallIncorrectData);
        session->setCallState(CRemoteSession::kLineDown);
      } else {
        removeSession(session);
        session->onHangup(kEndIncorrectData);
      }
      break;
    case kNone:
      break;
  }
  if (client) LeaveCriticalSection(&section_);
  return 1;
}

LRESULT CNetWnd::OnHangupRcvd(WPARAM wParam, LPARAM lParam) {
  DWORD connId = DWORD(wParam);
  CRemoteSession* session = getSess(connId);
  if (!session) {
    netTrace(kNetTraceDetail, connId, "OnHangupRcvd: ignored on no associated session!");
    return 1;
  }
  // The connection stays on a calling session: call() finds kLineDown in its wait, takes the
  // connection and clears its live mark. A failure noted earlier, such as kCallServerFull,
  // survives a hang-up that is not a bad frame; with none noted, call() returns kCallUnreachable.
  if (session->callState() == CRemoteSession::kCalling) {
    if (lParam && *reinterpret_cast<const DWORD*>(lParam) == WNET_HANGUP_BAD_FRAME)
      session->setCallFailure(kCallIncorrectData);
    session->setCallState(CRemoteSession::kLineDown);
    return 1;
  }
  if (CNetConnection* c = session->takeConnection()) {
    c->setConnected(FALSE);
    delete c;
  }
  netTrace(kNetTraceDetail, connId, "OnHangupRcvd:Removing session,connID=0x%X", unsigned(connId & 0xFFFF));
  removeSession(session);
  DWORD reason = lParam ? *reinterpret_cast<const DWORD*>(lParam) : WNET_HANGUP_LOST;
  int end;
  switch (reason) {
    case WNET_HANGUP_LOST: end = kEndLineLost; break;
    case WNET_HANGUP_NO_SEND_RESPONSE: end = kEndNoSendResponse; break;
    case WNET_HANGUP_CLOSED: end = kEndServerClosed; break;
    case WNET_HANGUP_DROPPED: end = kEndNoServerSlot; break;
    case WNET_HANGUP_BAD_FRAME: end = kEndIncorrectData; break;
    // The line is gone whatever the reason; a session left untold would
    // hold its connection's jobs for ever.
    default: end = kEndLineLost; break;
  }
  session->onHangup(end);
  return 1;
}

LRESULT CNetWnd::OnPktSent(WPARAM, LPARAM) {
  // The client sends with no context, so there is nothing to complete.
  return 1;
}

void CNetWnd::OnEndSession(BOOL ending) {
  if (ending) deregister();
}

LRESULT CNetWnd::onMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const NetMessages& m = netMessages();
  if (msg == m.packetReceived) return OnPktRcvd(wParam, lParam);
  if (msg == m.hangupReceived) return OnHangupRcvd(wParam, lParam);
  if (msg == m.packetSent) return OnPktSent(wParam, lParam);
  if (msg == WM_ENDSESSION) {
    OnEndSession(BOOL(wParam));
    return 0;
  }
  return CSessionWnd::onMessage(msg, wParam, lParam);
}

// --- CClientNetWnd -------------------------------------------------------------------------------

CClientNetWnd::CClientNetWnd() : CNetWnd(kFlats, TRUE) {
  if (listOfNetWnds && !listOfNetWnds->isCreated()) listOfNetWnds->create();
  netWndList().push_back(this);
}

CClientNetWnd::~CClientNetWnd() {
  auto& list = netWndList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // This must run here: the critical sections and the session list still exist, and in the base
  // destructor removeAllSessions() would be the empty version of CSessionWnd.
  deregister();
}

int CClientNetWnd::registerClient(LPCSTR name, LPCSTR service, int typeIndex, WORD value) {
  return registerWithManager(kClientMode, typeIndex, name, service, value);
}

int CClientNetWnd::call(CRemoteSession* session, LPCSTR server, int option) {
  // An IPX address is packed bytes, and a network number may begin with 0.
  const bool packed = type_ == WNET_TYPE_SPX && option != 0;
  if (!server || (!packed && !*server)) return kCallNoAddress;
  session->setWindow(this);
  if (sessionCount() >= limit_) return kCallNoLocalSlot;

  EnterCriticalSection(&section_);
  // The constructor places the call, so the reason is collected around exactly that; an id of 0
  // marks the call as failed.
  beginCallReason();
  auto* connection = new (std::nothrow) CNetOutgoingConnection(handle_, server, option);
  endCallReason(!connection || !connection->connectionId());
  if (!connection) {
    LeaveCriticalSection(&section_);
    return kCallUnreachable;
  }
  if (!connection->connectionId()) {
    LeaveCriticalSection(&section_);
    connection->setConnected(FALSE);
    delete connection;
    netTrace(kNetTraceDetail, 0, "call target not responding");
    return kCallUnreachable;
  }
  session->setConnection(connection);
  // Set before the session is listed, so that handlers running during the wait below leave it
  // alive for this call.
  session->setCallState(CRemoteSession::kCalling);
  int index = addSession(session);
  LeaveCriticalSection(&section_);

  BOOL ok = TRUE;
  if (versionCheck_) {
    // On NetBIOS the client asks for the version; on the other transports it just waits for the
    // packet.
    if (type_ == WNET_TYPE_NETBIOS) {
      sendWord(session, kNetWhatVersion);
      netTrace(kNetTraceDetail, connection->connectionId(), "whatProtocolVersion");
    }
    ok = waitForVersion(session);
  }
  if (!ok) {
    // Lost lines and timeouts keep this result unless a failure was noted, which replaces it. A
    // valid answer with another version, say 0x010A against 0x010B, gives kCallWrongVersion.
    // lineDown is read before the state goes back to kIdle.
    int result = kCallUnreachable;
    bool lineDown = session->callState() == CRemoteSession::kLineDown;
    session->setCallState(CRemoteSession::kIdle);
    removeSession(session);
    CNetConnection* c = session->takeConnection();
    if (lineDown && session->callFailure()) {
      result = session->callFailure();
      if (c) c->setConnected(FALSE);
    } else if (lineDown) {
      // The line is gone: nothing to hang up.
      if (c) c->setConnected(FALSE);
    } else if (session->callFailure()) {
      result = session->callFailure();
      netTrace(kNetTraceAlways, c ? c->connectionId() : 0, "call:the server's answer is no version");
    } else if (c && c->peerVersion() != 0) {
      result = kCallWrongVersion;
      netTrace(kNetTraceAlways, c->connectionId(), "call:wrong server protocol version!");
    } else {
      netTrace(kNetTraceAlways, c ? c->connectionId() : 0, "call:no server protocol version rsp!");
    }
    // Hangs up when the line still stands, as after a timeout or a wrong version. c is null when a
    // handler already took the connection, and deleting null does nothing.
    delete c;
    return result;
  }
  // From now on a hang-up ends the session through onHangup instead of only marking it.
  session->setCallState(CRemoteSession::kIdle);
  netTrace(kNetTraceDetail, connection->connectionId(), "call:Added sessIdx=%d,connID=0x%X", index,
           unsigned(connection->connectionId() & 0xFFFF));
  return kCallConnected;
}

BOOL CClientNetWnd::waitForVersion(CRemoteSession* session) {
  DWORD start = GetTickCount();
  DWORD limit = versionWaitLimit();
  for (;;) {
    // Fetched afresh each turn, because a handler run by the pump may have taken and deleted the
    // connection.
    CNetConnection* c = session->connection();
    if (!c || session->callState() != CRemoteSession::kCalling) return FALSE;
    if (session->callFailure()) return FALSE;
    // Another version is refused as soon as it arrives.
    if (c->isValidated()) return SHORT(c->peerVersion()) == SHORT(expectedVersion_);
    DWORD elapsed = ticksSince(start);
    if (elapsed > limit) return FALSE;
    // Sleeps on the queue instead of spinning; the transport's packets wake it.
    DWORD left = limit - elapsed + 1;
    // The 1 added to left keeps the wait from being 0 at the limit: after 37900 of 38000 ms it is
    // 101. Longer waits are cut to 250 ms, so the checks above are repeated even when nothing
    // arrives.
    if (pumpEndsWait(pumpWaitMessage(std::min<DWORD>(left, 250)))) return FALSE;
  }
}

void CClientNetWnd::noteServerVersion(CRemoteSession* session, const BYTE* packet, DWORD length) {
  CNetConnection* c = session->connection();
  if (!c) return;
  // The server-full word in place of the version: the server says why it
  // hangs up. Anything else that is no version packet is data the client
  // cannot read; the call fails with that rather than wait for its end.
  if (length == 2 && wordAt(packet) == kNetServerFull) {
    session->setCallFailure(kCallServerFull);
    return;
  }
  // A version packet begins with 7F and carries the version at offsets 3 and 4, so it needs five
  // bytes.
  if (length < 5 || packet[0] != 0x7F) {
    netTrace(kNetTraceAlways, c->connectionId(), "connID=0x%X no version packet (%lu bytes)",
             unsigned(c->connectionId() & 0xFFFF), (unsigned long)length);
    session->setCallFailure(kCallIncorrectData);
    return;
  }
  // With 0B 01 at those offsets this gives 0x010B, the version that waitForVersion() expects by
  // default.
  c->noteVersion(wordAt(packet + 3));
  netTrace(kNetTraceDetail, c->connectionId(), "connID=0x%X protocol version Rcvd ",
           unsigned(c->connectionId() & 0xFFFF));
}

void CClientNetWnd::sendKeepAlives(int minutes) {
  EnterCriticalSection(&section_);
  // Five minutes make 300000 ms, and a negative number counts as 0. A session idle for exactly the
  // limit is skipped.
  DWORD limit = DWORD(std::max(minutes, 0)) * 60000u;
  for (CRemoteSession* s : sessions_) {
    if (ticksSince(s->lastActivity()) <= limit) continue;
    if (CNetConnection* c = s->connection()) {
      sendWord(s, kNetKeepAlive);
      netTrace(kNetTraceDetail, c->connectionId(), "connID=0x%X keepAlive Sent", unsigned(c->connectionId() & 0xFFFF));
    }
    s->setLastActivity(GetTickCount());
  }
  LeaveCriticalSection(&section_);
}

// --- CClientNetWndSet ----------------------------------------------------------------------------

namespace {
CClientNetWndSet* theSet = nullptr;
}

CClientNetWndSet::CClientNetWndSet() = default;

CClientNetWndSet::~CClientNetWndSet() {
  // The NetBIOS windows are made with new and deleted here; the other windows are members and are
  // destroyed afterwards without help.
  for (CClientNetWnd*& w : netBios_) {
    delete w;
    w = nullptr;
  }
}

CClientNetWnd* CClientNetWndSet::windowFor(int typeIndex, int adapter) {
  switch (typeIndex) {
    case WNET_TYPE_SPX: return &spx_;
    case WNET_TYPE_TCPIP: return &tcp_;
    case WNET_TYPE_VINES: return &vines_;
    case WNET_TYPE_NETBIOS:
      if (adapter < 0 || adapter >= kAdapters) return nullptr;
      if (!netBios_[adapter]) netBios_[adapter] = new CClientNetWnd;
      return netBios_[adapter];
    default: return nullptr;
  }
}

void CClientNetWndSet::dropNetBios(int adapter) {
  if (adapter < 0 || adapter >= kAdapters) return;
  // Deleting the window hangs up its sessions and ends its registration; for an adapter not yet
  // used the pointer is null and nothing happens.
  delete netBios_[adapter];
  netBios_[adapter] = nullptr;
}

BOOL CClientNetWndSet::ensureRegistered(int typeIndex, int adapter, WORD value) {
  BOOL* flag = typeIndex == WNET_TYPE_SPX     ? &spxRegistered_
               : typeIndex == WNET_TYPE_TCPIP ? &tcpRegistered_
               : typeIndex == WNET_TYPE_VINES ? &vinesRegistered_
                                              : nullptr;
  if (typeIndex == WNET_TYPE_NETBIOS) {
    bool had = adapter >= 0 && adapter < kAdapters && netBios_[adapter];
    CClientNetWnd* w = windowFor(typeIndex, adapter);
    if (!w) return FALSE;
    // registerClient() returns 0 for a window already registered, so that case is answered here
    // first.
    if (had && w->registrationState() == CSessionWnd::kRegistered) return TRUE;
    if (w->registerClient(nullptr, "QWServer", typeIndex, value)) return TRUE;
    // The next attempt then starts with a new window.
    dropNetBios(adapter);
    return FALSE;
  }
  CClientNetWnd* w = windowFor(typeIndex, adapter);
  if (!w || !flag) return FALSE;
  // These windows are permanent members, so after a failure the same window is kept and
  // registering is tried again on the next call.
  if (*flag && w->registrationState() == CSessionWnd::kRegistered) return TRUE;
  *flag = w->registerClient(nullptr, "QWServer", typeIndex, value) ? TRUE : FALSE;
  return *flag;
}

CClientNetWndSet* clientNetWndSet() {
  if (!theSet) theSet = new CClientNetWndSet;
  return theSet;
}

void deleteClientNetWndSet() {
  delete theSet;
  theSet = nullptr;
}
