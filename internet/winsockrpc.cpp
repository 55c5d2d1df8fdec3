/*
 * Carries Winsock calls over the connection to the server. Each request is a flat with the job id,
 * an action byte and the arguments, and replies come back through the job to processFlat. A
 * blocking call waits in the job until the state of its action changes; the reply handler has by
 * then put the result into a member such as recvCount or connectResult. Asynchronous lookups and
 * sockets return at once and learn the outcome by posted window messages. The channel must be open
 * before a request is built, and when its job ends, the lookups and sockets still in use are
 * failed with WSAENETDOWN.
 */
#include "internet/winsockrpc.h"

#include <algorithm>
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/mfc/dialog.h"
#include "platform/winsock/asynchost.h"
#include "protocol/connection.h"
#include "protocol/routedsocket.h"
#include "protocol/trace.h"
#include "protocol/waitpump.h"

namespace {

constexpr int kTraceLevel = 4;
constexpr int kTraceCategory = 4;
// Socket ids and lookup handles run from 1 to this limit; 0 stands for none.
constexpr WORD kIdLimit = 0x7FFF;

char ftpName[] = "FTP";
char tcpName[] = "TCP";
char* noAliases[] = {nullptr};
servent ftpService{ftpName, noAliases, SHORT(0x1500), tcpName};  // port 21, network order
protoent tcpProtocol{tcpName, noAliases, 6};

// Makes the job when the channel is opened. The job's constructor reports it to the layer, which
// is why init can expect job to be set after openWinsockChannel.
CJob* makeJob(CClientConnection* connection, WORD jobId) {
  return new WinsockRPCClientJob(connection, jobId, &routedWinsock());
}

bool isTcp(const char* text) { return text && (!std::strcmp(text, "tcp") || !std::strcmp(text, "TCP")); }

// A counted text of which at most keep bytes are kept, with a terminator.
void readKept(CFlat& flat, char* into, size_t keep) {
  // The target must hold keep + 1 bytes. The read position moves past the whole text, not just the
  // kept part, so the next field is read from its right place: of 300 bytes with keep at 256, 256
  // are copied and 300 skipped.
  const WORD n = flat.getNumber();
  std::memset(into, 0, keep + 1);
  if (flat.isExhausted()) return;
  if (n > flat.bytesLeft()) {
    flat.setReadPos(flat.getSize());
    flat.getByte();  // marks the flat exhausted
    return;
  }
  std::memcpy(into, flat.getBuffer() + flat.getReadPos(), std::min<size_t>(n, keep));
  flat.setReadPos(flat.getReadPos() + n);
}

// A reply's result field read as the signed number it is.
int signedNumber(CFlat& flat) { return SHORT(flat.getNumber()); }

}  // namespace

// --- receive buffer -------------------------------------------------------------------------

bool WinsockRPCClientSocket::putBuf(CFlat& flat, int n) {
  if (n <= 0) return true;
  // All or nothing: a piece longer than the rest of the message, or one that would bring the
  // unread bytes above kMaxBuffered, changes nothing, and the caller then fails the socket.
  if ((DWORD)n > flat.bytesLeft() || available + (size_t)n > kMaxBuffered) return false;
  // Unread bytes lie between readOffset and end, and available is their number. After 100 bytes
  // put and 60 read the offsets are 60 and 100; 10 more go in at 100, leaving 50 unread.
  if (storage.size() < end + (size_t)n) storage.resize(end + (size_t)n);
  flat.getBytes(storage.data() + end, (DWORD)n);
  end += (size_t)n;
  available += (size_t)n;
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPCClientSocket:putBuf:put=%d avail=%d>>>", n, int(available));
  return true;
}

int WinsockRPCClientSocket::getBuf(char* buffer, int length, int flags) {
  // -1 says only that there is nothing to hand out; recv decides whether that means an error, the
  // end of the stream or a later try.
  if (available == 0 || length <= 0) return -1;
  const size_t count = std::min(available, (size_t)length);
  std::memcpy(buffer, storage.data() + readOffset, count);
  if (!(flags & MSG_PEEK)) {
    readOffset += count;
    available -= count;
    if (available == 0) end = readOffset = 0;
  }
  return (int)count;
}

// --- the job ----------------------------------------------------------------------------------

WinsockRPCClientJob::WinsockRPCClientJob(CClientConnection* connection, WORD jobId, WinsockRPC* rpc)
    : CWaitJob(connection, jobId, 0), rpc_(rpc) {
  if (rpc_) rpc_->jobStarted(this);
}

WinsockRPCClientJob::~WinsockRPCClientJob() {
  // done clears rpc_ before it deletes the job, so the end is reported a single time.
  if (rpc_) rpc_->jobEnded(this);
}

int WinsockRPCClientJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (!rpc_ || !flat) return 0;
  rpc_->processFlat(*flat);
  return 0;
}

void WinsockRPCClientJob::done(CFlat*) {
  WinsockRPC* rpc = rpc_;
  rpc_ = nullptr;
  retire();
  if (rpc) rpc->jobEnded(this);
  // A wait further up the stack still uses this object. It sees ended_, returns kRpcJobGone, and
  // the outermost one deletes the job.
  if (waits_ > 0) {
    ended_ = true;
    return;
  }
  delete this;
}

int WinsockRPCClientJob::wait(int action) {
  if (action < 0 || action >= kRpcActions) return kRpcJobGone;
  ++waits_;
  auto* client = dynamic_cast<CClientConnection*>(connection());
  CSessionController* controller = client ? client->sessionController() : nullptr;
  if (controller) controller->beginBusy();
  const DWORD start = GetTickCount();
  // The mask holds the limit to 268435455 ms, about three days, so adding 1 to it below cannot
  // wrap.
  const DWORD limit = requestTimeoutMs & 0x0FFFFFFF;
  // States of an action: 0 idle, 1 waiting, 2 answered, 3 failed with its code in actionError. A
  // failure noted already is kept and returned at once; an old answer is overwritten, so it cannot
  // pass for the new one.
  if (actionState[action] != 3) actionState[action] = 1;
  int result = 0;
  while (!result) {
    // The answer is looked at before the ends of job, session and time, so one that has arrived
    // counts even if the limit has passed meanwhile.
    if (actionState[action] == 2) {
      actionState[action] = 0;
      result = action;
    } else if (actionState[action] == 3) {
      actionState[action] = 0;
      if (rpc_) rpc_->lastError = WORD(actionError[action]);
      result = kRpcError;
    } else if (ended_ || !connection()) {
      result = kRpcJobGone;
    } else if (controller && controller->isClosing()) {
      result = kRpcClosing;
    } else if (controller ? controller->timedOut(start, limit) : GetTickCount() - start > limit) {
      result = kRpcTimedOut;
      if (controller) controller->close(0, 1);
    } else {
      // The hook may handle one message; otherwise the wait sleeps on the
      // queue until something arrives, so waiting costs no processor.
      FARPROC_BLOCKINGHOOK hook = rpc_ ? rpc_->hook() : nullptr;
      if (!(hook && hook())) {
        // Without a controller the sleep is the time left plus 1 ms, because the test above needs
        // more than the limit: 400 ms into 1000 it sleeps 601 and wakes at 1001.
        DWORD sleep = controller ? controller->msUntilTimeoutCheck(start, limit) : limit - (GetTickCount() - start) + 1;
        if (pumpEndsWait(pumpWaitMessage(sleep))) result = kRpcClosing;
      }
    }
  }
  // Given up: back to idle, so an answer that comes late finds no waiting state and is dropped.
  if (result != action && result != kRpcError && actionState[action] == 1) actionState[action] = 0;
  if (controller) controller->endBusy();
  protocolTrace(kTraceLevel, kTraceCategory, result == action ? "WinsockRPCClientJob:wait:action %d done!"
                                                              : "WinsockRPCClientJob:wait:error done! (%d)",
                result == action ? action : result);
  // The object may be gone after this, so only the local result is used.
  if (--waits_ == 0 && ended_) {
    delete this;
  }
  return result;
}

// --- the layer ----------------------------------------------------------------------------------

WinsockRPC::~WinsockRPC() {
  // At exit the connection may be gone already: the job is only let go.
  if (job) job->forgetLayer();
  for (auto& [id, s] : sockets) delete s;
  for (auto& [h, l] : lookups) delete l;
  sockets.clear();
  lookups.clear();
}

void WinsockRPC::jobEnded(WinsockRPCClientJob* j) {
  // A job that is no longer the layer's current one must not tear down the state of its successor.
  if (job != j) return;
  job = nullptr;
  mRPCInitStatus = 0;
  pendingLookups.clear();
  pendingConnects.clear();
  // Nothing will answer what is under way: lookups and sockets that wait
  // for the server learn it now instead of at their time-out.
  std::vector<WinsockRPCLookup*> gone;
  // The records leave the table before they are freed, so findLookup cannot return a dead one. A
  // cancelled lookup is freed without a message.
  for (auto& [h, l] : lookups) gone.push_back(l);
  lookups.clear();
  for (WinsockRPCLookup* l : gone) {
    if (!l->cancelled && l->window) PostMessageA(l->window, l->message, l->handle, WSAMAKEASYNCREPLY(0, WSAENETDOWN));
    delete l;
  }
  // Sockets that are closing, ended or failed are not told again; the others hear of it through
  // failSocket. The records themselves stay, so that the owner can still read buffered data and
  // close them.
  for (auto& [id, s] : sockets)
    if (!s->closing && !s->peerClosed && !s->error) failSocket(s, WSAENETDOWN);
}

WinsockRPCClientSocket* WinsockRPC::findSocket(WORD id) {
  auto it = sockets.find(id);
  return it == sockets.end() ? nullptr : it->second;
}

WinsockRPCLookup* WinsockRPC::findLookup(WORD handle) {
  auto it = lookups.find(handle);
  return it == lookups.end() ? nullptr : it->second;
}

const ULONG* WinsockRPC::cachedAddress(const std::string& name) const {
  auto it = HostNameCache.find(name);
  return it == HostNameCache.end() ? nullptr : &it->second;
}

// emplace keeps an existing entry, so a later answer for the same name does not replace the first.
void WinsockRPC::cache(const std::string& name, ULONG address) { HostNameCache.emplace(name, address); }

WORD WinsockRPC::takeSocketId() {
  // Counting on instead of taking the lowest free id keeps a just released one unused until the
  // counter comes round: after 5 comes 6 even if 5 is free again, and after 32767 comes 1. Server
  // messages still under way for an old socket thus do not soon hit a new one. 0 means that all
  // are taken.
  for (int tries = 0; tries < kIdLimit; ++tries) {
    if (socketCounter >= kIdLimit) socketCounter = 0;
    ++socketCounter;
    if (!sockets.count(socketCounter)) return socketCounter;
  }
  return 0;
}

WORD WinsockRPC::takeLookupHandle() {
  // Handles are given out like socket ids. 0 is kept free because a null HANDLE tells the caller
  // that the lookup did not start.
  for (int tries = 0; tries < kIdLimit; ++tries) {
    if (lookupCounter >= kIdLimit) lookupCounter = 0;
    ++lookupCounter;
    if (!lookups.count(lookupCounter)) return lookupCounter;
  }
  return 0;
}

bool WinsockRPC::channel() {
  if (job && job->connection()) return true;
  lastError = WSAENETDOWN;
  return false;
}

void WinsockRPC::begin(CFlat& flat, int action) {
  // job is used without a test, so callers make sure of it first, mostly through channel.
  flat.reset();
  flat.putNumber(job->jobId());
  flat.putByte(BYTE(action));
}

bool WinsockRPC::post(CFlat& flat) {
  if (job && job->connection() && job->connection()->sendRequest(flat)) return true;
  lastError = WSAENETDOWN;
  return false;
}

bool WinsockRPC::finish(int action) {
  if (!job) {
    lastError = WSAENETDOWN;
    return false;
  }
  // The job may be deleted when wait returns, so only its result is read. For kRpcError wait has
  // already set lastError from the server's code; time-out, closing and a lost job all become
  // WSAEBADF.
  const int result = job->wait(action);
  if (result == action) return true;
  if (result != kRpcError) lastError = WSAEBADF;
  return false;
}

WinsockRPCClientSocket* WinsockRPC::namedSocket(SOCKET s) {
  // The range is tested before the cast to WORD, or 0x10005 would pass for socket 5. A failed
  // socket answers the calls that come through here with its stored error.
  WinsockRPCClientSocket* socket = s <= kIdLimit ? findSocket(WORD(s)) : nullptr;
  if (!socket || socket->closing) {
    lastError = WSAEBADF;
    return nullptr;
  }
  if (socket->error) {
    lastError = WORD(socket->error);
    return nullptr;
  }
  return socket;
}

void WinsockRPC::eraseSocket(WORD id) {
  auto it = sockets.find(id);
  if (it == sockets.end()) return;
  delete it->second;
  sockets.erase(it);
}

void WinsockRPC::postSocket(WinsockRPCClientSocket* socket, long lParam) {
  // The low word of lParam is the event bit. A window gets just the events it asked for in
  // WSAAsyncSelect, and a closing socket none.
  if (!socket->window || socket->closing || !(socket->eventMask & LOWORD(lParam))) return;
  PostMessageA(socket->window, socket->message, socket->localId, (LPARAM)(DWORD)lParam);
}

void WinsockRPC::failSocket(WinsockRPCClientSocket* socket, int error) {
  // The error field doubles as the mark of a failed socket, so it must not be zero.
  if (!error) error = WSAEBADF;
  socket->error = error;
  // A connection still starting hears of it as a failed connect, one under
  // way as a close with the error.
  postSocket(socket, WSAMAKESELECTREPLY(socket->connected ? FD_CLOSE : FD_CONNECT, error));
}

void WinsockRPC::replyError(CFlat& flat, int action) {
  const int code = flat.getNumber();
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPCClientJob:processFlat:rpcError=%d", code);
  // Only state 1 is touched here and in replyDone: a reply for a wait that has given up, or for a
  // request sent without waiting, is read and has no effect.
  if (job && job->actionState[action] == 1) {
    job->actionError[action] = code ? code : WSAEBADF;
    job->actionState[action] = 3;
  }
}

void WinsockRPC::replyDone(int action) {
  if (job && job->actionState[action] == 1) job->actionState[action] = 2;
}

bool WinsockRPC::readHostRecord(CFlat& flat, ULONG* first, ULONG* last) {
  // Names, aliases and the address type are read only to reach the addresses. The result is the
  // first and the last address, as the bytes stand in the message; with one address both are
  // equal.
  CString text;
  flat.getString(text);
  const int aliases = flat.getNumber();
  for (int i = 0; i < aliases && !flat.isExhausted(); ++i) flat.getString(text);
  flat.getNumber();  // address type
  const int length = flat.getNumber();
  const int count = flat.getNumber();
  if (flat.isExhausted() || count < 1 || (DWORD)count * (DWORD)length > flat.bytesLeft()) return false;
  // Only IPv4 addresses fit what callers read; other lengths are refused.
  if (length != 4) {
    flat.setReadPos(flat.getReadPos() + DWORD(count * length));
    return false;
  }
  for (int i = 0; i < count; ++i) {
    ULONG a = 0;
    flat.getBytes(&a, 4);
    if (i == 0) *first = a;
    *last = a;
  }
  return !flat.isExhausted();
}

void WinsockRPC::readSockaddr(CFlat& flat, sockaddr* into, int length) {
  // Sixteen bytes in all: the family as a number, then 14 bytes copied as they are. If the message
  // is too short the caller's buffer stays untouched.
  BYTE raw[16] = {};
  WORD family = flat.getShort();
  std::memcpy(raw, &family, 2);
  if (!flat.getBytes(raw + 2, 14)) return;
  // Never more than the caller's buffer holds.
  if (into && length > 0) std::memcpy(into, raw, (size_t)std::min(length, 16));
}

// --- calls ------------------------------------------------------------------------------------

bool WinsockRPC::init() {
  if (job) return false;
  CClientConnection* connection = CClientConnection::firstConnection();
  if (!connection) return false;
  mRPCInitStatus = 0;
  if (!connection->openWinsockChannel() || !job) return false;
  // The server answers the opening with a status: 1 admits the user, 125 and 99 are refusals with
  // a message of their own.
  const int result = job->wait(kRpcChannelStatus);
  protocolTrace(kTraceLevel, kTraceCategory, "got mRPCInitStatus=%d", int(mRPCInitStatus));
  if (result == kRpcChannelStatus && mRPCInitStatus == 1) return true;
  if (result == kRpcChannelStatus) {
    if (mRPCInitStatus == 125)
      AfxMessageBox("All users disabled from using TCP/IP routing via this server!");
    else if (mRPCInitStatus == 99)
      AfxMessageBox("User is not authorized to use TCP/IP routing via this server!");
  }
  // The job may have ended during the wait, hence the new test. done makes jobEnded clear job, so
  // that a later call can try init again.
  if (job) job->done(nullptr);
  mRPCInitStatus = 0;
  return false;
}

int WinsockRPC::WSAStartup(WORD version, WSADATA* data) {
  startupResult = WSAEBADF;
  if (!job || !job->connection()) return startupResult;
  // The reply handler fills the caller's record through this pointer, and only while the wait
  // below is running.
  startupData = data;
  CFlat flat(64, 64);
  begin(flat, kRpcStartup);
  flat.putShort(version);
  if (!post(flat)) return startupResult;
  if (finish(kRpcStartup)) startupResult = 0;
  else if (lastError) startupResult = lastError;
  startupData = nullptr;
  return startupResult;
}

int WinsockRPC::WSACleanup() {
  if (!channel()) return SOCKET_ERROR;
  CFlat flat(16, 16);
  begin(flat, kRpcCleanup);
  return post(flat) && finish(kRpcCleanup) ? 0 : SOCKET_ERROR;
}

int WinsockRPC::WSACancelAsyncRequest(HANDLE request) {
  const uintptr_t h = (uintptr_t)request;
  WinsockRPCLookup* lookup = h <= kIdLimit ? findLookup(WORD(h)) : nullptr;
  if (!lookup) {
    lastError = WSAEBADF;
    return SOCKET_ERROR;
  }
  // The record stays until the server answers, so its handle is not given out again meanwhile; the
  // answer then frees it without telling the window.
  lookup->cancelled = true;
  if (!channel()) {
    // No server will ever answer it: it ends here.
    lookups.erase(lookup->handle);
    delete lookup;
    return 0;
  }
  CFlat flat(16, 16);
  begin(flat, kRpcCancelAsync);
  flat.putShort(WORD(h));
  post(flat);
  return 0;
}

HANDLE WinsockRPC::WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
  if (!job && !init()) return nullptr;
  const std::string host = name ? name : "";
  const WORD handle = takeLookupHandle();
  if (!handle) {
    lastError = WSAEBADF;
    return nullptr;
  }
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPC:WSAAsyncGetHostByName %s (handle=%x) cache cnt=%d",
                host.c_str(), unsigned(handle), int(HostNameCache.size()));
  if (const ULONG* cached = cachedAddress(host)) {
    // Answered at once; a buffer too small for the entry hears so.
    const int used = packHostEntry(host.c_str(), cached, 1, buf, buflen);
    // Posted, not sent, so the caller has the handle before the message is handled. packHostEntry
    // returns a negative size when the buffer is too small: -40 becomes 40 in the low word, beside
    // WSAENOBUFS.
    PostMessageA(hwnd, msg, handle, used < 0 ? WSAMAKEASYNCREPLY(-used, WSAENOBUFS) : WSAMAKEASYNCREPLY(1024, 0));
    return (HANDLE)(uintptr_t)handle;
  }
  if (!channel()) return nullptr;
  auto* lookup = new WinsockRPCLookup;
  lookup->handle = handle;
  lookup->window = hwnd;
  lookup->message = WORD(msg);
  lookup->buffer = buf;
  lookup->length = buflen;
  lookup->name = host;
  lookups[handle] = lookup;
  CFlat flat(64, 64);
  begin(flat, kRpcAsyncGetHostByName);
  flat.putString(CString(host.c_str()));
  flat.putShort(handle);
  if (!post(flat)) {
    lookups.erase(handle);
    delete lookup;
    return nullptr;
  }
  // The server's first reply names no handle, so replies are matched to requests by the order of
  // sending.
  pendingLookups.push_back(handle);
  protocolTrace(kTraceLevel, kTraceCategory, "resolving via server:return %x", unsigned(handle));
  return (HANDLE)(uintptr_t)handle;
}

int WinsockRPC::WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  if (!channel()) return SOCKET_ERROR;
  WinsockRPCClientSocket* socket = namedSocket(s);
  if (!socket) return SOCKET_ERROR;
  socket->window = hwnd;
  socket->message = WORD(msg);
  socket->eventMask = events;
  CFlat flat(32, 32);
  begin(flat, kRpcAsyncSelect);
  flat.putShort(socket->localId);
  flat.putLong(DWORD(events));
  return post(flat) ? 0 : SOCKET_ERROR;
}

int WinsockRPC::shutdown(SOCKET s, int how) {
  if (!channel()) return SOCKET_ERROR;
  WinsockRPCClientSocket* socket = namedSocket(s);
  if (!socket) return SOCKET_ERROR;
  CFlat flat(32, 32);
  begin(flat, kRpcShutdown);
  flat.putShort(socket->localId);
  flat.putNumber(how);
  if (!post(flat)) return SOCKET_ERROR;
  if (socket->isAsync()) return 0;
  return finish(kRpcShutdown) ? 0 : SOCKET_ERROR;
}

int WinsockRPC::closesocket(SOCKET s) {
  WinsockRPCClientSocket* socket = s <= kIdLimit ? findSocket(WORD(s)) : nullptr;
  // namedSocket is not used here, because it refuses a failed socket and such a one must still be
  // closable.
  if (!socket || socket->closing) {
    lastError = WSAEBADF;
    return SOCKET_ERROR;
  }
  if (!channel()) {
    // The server has forgotten it with the channel: the record goes now.
    eraseSocket(socket->localId);
    return SOCKET_ERROR;
  }
  // Nothing reaches the owner any more; the record goes with the reply.
  socket->closing = true;
  const bool async = socket->isAsync();
  CFlat flat(32, 32);
  begin(flat, kRpcCloseSocket);
  flat.putShort(socket->localId);
  if (!post(flat)) {
    eraseSocket(WORD(s));
    return SOCKET_ERROR;
  }
  if (async) return 0;
  return finish(kRpcCloseSocket) ? 0 : SOCKET_ERROR;
}

int WinsockRPC::connect(SOCKET s, const sockaddr* name, int length) {
  if (!channel()) return SOCKET_ERROR;
  WinsockRPCClientSocket* socket = namedSocket(s);
  if (!socket) return SOCKET_ERROR;
  // A sockaddr is 16 bytes: a family of 2 and 14 of data, which are sent unchanged.
  if (!name || length < 16) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPC:connect async=%d", int(socket->isAsync()));
  CFlat flat(48, 48);
  begin(flat, kRpcConnect);
  flat.putShort(socket->localId);
  flat.putShort(WORD(name->sa_family));
  flat.putBytes(name->sa_data, 14);
  flat.putNumber(length);
  if (!post(flat)) return SOCKET_ERROR;
  if (socket->isAsync()) {
    // The reply names no socket either; it is matched by the order of sending, and a success is
    // reported later as an event.
    pendingConnects.push_back(socket->localId);
    return 0;
  }
  connectResult = 0;
  if (!finish(kRpcConnect)) return SOCKET_ERROR;
  // Remembered so that a later failure is posted as FD_CLOSE, not as FD_CONNECT.
  if (connectResult == 0) socket->connected = true;
  return connectResult;
}

int WinsockRPC::bind(SOCKET s, const sockaddr* name, int length) {
  if (!channel()) return SOCKET_ERROR;
  if (!name || length < 16) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  CFlat flat(48, 48);
  begin(flat, kRpcBind);
  flat.putShort(WORD(s));
  flat.putShort(WORD(name->sa_family));
  flat.putBytes(name->sa_data, 14);
  flat.putNumber(length);
  return post(flat) && finish(kRpcBind) ? 0 : SOCKET_ERROR;
}

hostent* WinsockRPC::gethostbyname(const char* name) {
  if (!job && !init()) return nullptr;
  // The reply handler stores the address in the cache under this name, and the code below picks it
  // up from there; it has no other way back.
  resolving = name ? name : "";
  const ULONG* address = cachedAddress(resolving);
  if (!address) {
    if (!channel()) return nullptr;
    CFlat flat(64, 64);
    begin(flat, kRpcGetHostByName);
    flat.putString(CString(resolving.c_str()));
    if (!post(flat) || !finish(kRpcGetHostByName)) return nullptr;
    address = cachedAddress(resolving);
    if (!address) {
      lastError = WSANO_DATA;
      return nullptr;
    }
  }
  // The entry returned points into the cache and is one shared record, so the next call overwrites
  // it. h_name and h_aliases are null and must not be read.
  hostAddressList[0] = const_cast<char*>(reinterpret_cast<const char*>(address));
  hostAddressList[1] = nullptr;
  hostEntry.h_name = nullptr;
  hostEntry.h_aliases = nullptr;
  hostEntry.h_addrtype = AF_INET;
  hostEntry.h_length = 4;
  hostEntry.h_addr_list = hostAddressList;
  return &hostEntry;
}

SOCKET WinsockRPC::socket(int family, int type, int protocol) {
  if (!job && !init()) return INVALID_SOCKET;
  if (!channel()) return INVALID_SOCKET;
  const WORD id = takeSocketId();
  if (!id) {
    lastError = WSAEBADF;
    return INVALID_SOCKET;
  }
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPC:socket sock=%d", int(id));
  // The id is chosen on this side, so the call returns without waiting. The server's own number
  // arrives later; a refusal marks the socket failed, and the next call on it reports the error.
  auto* socket = new WinsockRPCClientSocket(id);
  sockets[id] = socket;
  CFlat flat(32, 32);
  begin(flat, kRpcSocket);
  flat.putNumber(family);
  flat.putNumber(type);
  flat.putNumber(protocol);
  flat.putShort(id);
  if (!post(flat)) {
    eraseSocket(id);
    return INVALID_SOCKET;
  }
  return id;
}

int WinsockRPC::recv(SOCKET s, char* buf, int length, int flags) {
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPC:recv sock=%d", int(s));
  WinsockRPCClientSocket* socket = s <= kIdLimit ? findSocket(WORD(s)) : nullptr;
  // No channel is needed for this, so what was buffered can be read even after the connection is
  // lost.
  if (socket && socket->isAsync() && !socket->closing) {
    // Served from what the server pushed; data already here is read even
    // when the socket failed since.
    int n = socket->getBuf(buf, length, flags);
    if (n >= 0) return n;
    if (socket->error) {
      lastError = WORD(socket->error);
      return SOCKET_ERROR;
    }
    if (socket->peerClosed) return 0;
    lastError = WSAEWOULDBLOCK;
    return SOCKET_ERROR;
  }
  if (!channel()) return SOCKET_ERROR;
  socket = namedSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (!buf || length <= 0) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  const int asked = std::min(length, kMaxChunk);
  CFlat flat(32, 32);
  begin(flat, kRpcRecv);
  flat.putShort(socket->localId);
  flat.putNumber(asked);
  flat.putNumber(flags);
  if (!post(flat)) return SOCKET_ERROR;
  // Lent to the reply handler for the wait and taken back afterwards, so a late reply cannot write
  // into memory the caller has moved on from.
  recvBuffer = buf;
  recvLength = asked;
  recvCount = 0;
  const bool ok = finish(kRpcRecv);
  recvBuffer = nullptr;
  recvLength = 0;
  return ok ? recvCount : SOCKET_ERROR;
}

int WinsockRPC::send(SOCKET s, const char* buf, int length, int flags) {
  if (!channel()) return SOCKET_ERROR;
  WinsockRPCClientSocket* socket = namedSocket(s);
  if (!socket) return SOCKET_ERROR;
  if (!buf || length < 0) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  // One message carries one chunk; the caller sends the rest again.
  const int count = std::min(length, kMaxChunk);
  // The 32 extra bytes leave room for the job id, the action and the three fields before the data.
  CFlat flat(WORD(count + 32), 1024);
  begin(flat, kRpcSend);
  flat.putShort(socket->localId);
  flat.putNumber(count);
  flat.putNumber(flags);
  flat.putBytes(buf, DWORD(count));
  if (!post(flat)) return SOCKET_ERROR;
  // For an asynchronous socket a posted chunk counts as sent; a blocking one returns the number
  // the server reports.
  if (socket->isAsync()) return count;
  sendCount = 0;
  return finish(kRpcSend) ? sendCount : SOCKET_ERROR;
}

int WinsockRPC::setsockopt(SOCKET s, int, int option, const char* value, int length) {
  if (!channel()) return SOCKET_ERROR;
  if (!value || length < 1 || (option == SO_LINGER && length < (int)sizeof(linger))) {
    lastError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  CFlat flat(32, 32);
  begin(flat, kRpcSetSockOpt);
  flat.putShort(WORD(s));
  flat.putNumber(option);
  // The level is not sent. SO_LINGER goes as its two numbers; of other options only the first byte
  // goes, so a flag of 1 arrives as 1.
  if (option == SO_LINGER) {
    linger l;
    std::memcpy(&l, value, sizeof l);
    flat.putShort(l.l_onoff);
    flat.putShort(l.l_linger);
  } else {
    flat.putNumber(BYTE(value[0]));
  }
  return post(flat) && finish(kRpcSetSockOpt) ? 0 : SOCKET_ERROR;
}

int WinsockRPC::listen(SOCKET s, int backlog) {
  if (!channel()) return SOCKET_ERROR;
  CFlat flat(32, 32);
  begin(flat, kRpcListen);
  flat.putShort(WORD(s));
  flat.putNumber(backlog);
  return post(flat) && finish(kRpcListen) ? 0 : SOCKET_ERROR;
}

BOOL WinsockRPC::WSAIsBlocking() { return job && job->isWaiting() ? TRUE : FALSE; }

int WinsockRPC::WSAUnhookBlockingHook() {
  if (!channel()) return SOCKET_ERROR;
  CFlat flat(16, 16);
  begin(flat, kRpcUnhookBlockingHook);
  return post(flat) && finish(kRpcUnhookBlockingHook) ? 0 : SOCKET_ERROR;
}

FARPROC_BLOCKINGHOOK WinsockRPC::WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook) {
  blockingHook = hook;
  return hook;
}

int WinsockRPC::WSACancelBlockingCall() {
  if (!channel()) return SOCKET_ERROR;
  CFlat flat(16, 16);
  begin(flat, kRpcCancelBlockingCall);
  post(flat);
  // The waits in progress end now, with an interrupted call.
  if (job)
    for (int a = 0; a < kRpcActions; ++a)
      if (job->actionState[a] == 1) {
        // The job's wait takes this for a failure, so the interrupted calls return with WSAEINTR
        // in lastError.
        job->actionState[a] = 3;
        job->actionError[a] = WSAEINTR;
      }
  return 0;
}

SOCKET WinsockRPC::accept(SOCKET s, sockaddr* addr, int* length) {
  if (!channel()) return INVALID_SOCKET;
  WinsockRPCClientSocket* listener = namedSocket(s);
  if (!listener) return INVALID_SOCKET;
  const WORD id = takeSocketId();
  if (!id) {
    lastError = WSAEBADF;
    return INVALID_SOCKET;
  }
  // The record comes before the request, since its id travels with it for the connection to be
  // accepted. If the call fails the record is removed again.
  auto* socket = new WinsockRPCClientSocket(id);
  sockets[id] = socket;
  addrBuffer = addr;
  addrLength = addr && length ? *length : 0;
  CFlat flat(32, 32);
  begin(flat, kRpcAccept);
  flat.putShort(listener->localId);
  flat.putShort(id);
  acceptedServerSocket = 0;
  const bool ok = post(flat) && finish(kRpcAccept);
  addrBuffer = nullptr;
  addrLength = 0;
  if (!ok) {
    eraseSocket(id);
    return INVALID_SOCKET;
  }
  socket->m_serverSocket = acceptedServerSocket;
  socket->connected = true;
  return id;
}

servent* WinsockRPC::getservbyname(const char* name, const char* proto) {
  if (!job && !init()) return nullptr;
  if (name && (!std::strcmp(name, "ftp") || !std::strcmp(name, "FTP")) && isTcp(proto)) return &ftpService;
  return nullptr;
}

protoent* WinsockRPC::getprotobyname(const char* name) {
  if (!job && !init()) return nullptr;
  return isTcp(name) ? &tcpProtocol : nullptr;
}

int WinsockRPC::getsockname(SOCKET s, sockaddr* name, int* length) {
  if (!channel()) return SOCKET_ERROR;
  CFlat flat(16, 16);
  begin(flat, kRpcGetSockName);
  flat.putShort(WORD(s));
  addrBuffer = name;
  addrLength = name && length ? *length : 0;
  const bool ok = post(flat) && finish(kRpcGetSockName);
  addrBuffer = nullptr;
  addrLength = 0;
  return ok ? 0 : SOCKET_ERROR;
}

// --- what the server sends ----------------------------------------------------------------------

void WinsockRPC::processFlat(CFlat& flat) {
  // Two kinds of message arrive: replies to requests, which settle a wait or a pending entry, and
  // events the server sends on its own account, which are turned into window messages.
  const int action = flat.getByte();
  if (flat.isExhausted()) return;
  protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPCClientJob:processFlat action %d", action);
  switch (action) {
    case kRpcCleanup:
    case kRpcCancelAsync:
    case kRpcShutdown:
    case kRpcBind:
    case kRpcSetSockOpt:
    case kRpcListen:
    case kRpcUnhookBlockingHook:
    case kRpcCancelBlockingCall:
    case kRpcAsyncSelect: {
      if (signedNumber(flat) == -1)
        replyError(flat, action);
      else
        replyDone(action);
      return;
    }
    case kRpcStartup: {
      const int result = signedNumber(flat);
      // -1 is followed by the error code; any other value is the code itself.
      if (result != 0) {
        if (job && job->actionState[action] == 1) {
          job->actionError[action] = result == -1 ? flat.getNumber() : result;
          job->actionState[action] = 3;
        }
        return;
      }
      WSADATA data{};
      data.wVersion = flat.getShort();
      data.wHighVersion = flat.getShort();
      readKept(flat, data.szDescription, WSADESCRIPTION_LEN);
      readKept(flat, data.szSystemStatus, WSASYS_STATUS_LEN);
      data.iMaxSockets = flat.getShort();
      data.iMaxUdpDg = flat.getShort();
      CString vendor;
      flat.getString(vendor);
      if (job && job->actionState[action] == 1 && startupData) *startupData = data;
      replyDone(action);
      return;
    }
    case kRpcAsyncGetHostByName: {
      const DWORD number = flat.getLong();
      const WORD handle = pendingLookups.empty() ? 0 : pendingLookups.front();
      // Taken off whether the server accepted or refused, so the queue stays in step with the
      // replies. On acceptance the number is not zero and the result comes later as kRpcLookupDone
      // or kRpcLookupFailed.
      if (!pendingLookups.empty()) pendingLookups.pop_front();
      if (number != 0 || flat.isExhausted()) return;
      const int code = flat.getNumber();
      protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPCClientJob:processFlat:rpcError=%d", code);
      // The lookup that the server refused at once fails as it would later.
      if (WinsockRPCLookup* lookup = findLookup(handle)) {
        if (!lookup->cancelled && lookup->window)
          PostMessageA(lookup->window, lookup->message, handle, WSAMAKEASYNCREPLY(0, code ? code : WSAHOST_NOT_FOUND));
        lookups.erase(handle);
        delete lookup;
      }
      return;
    }
    case kRpcCloseSocket: {
      const int result = signedNumber(flat);
      // After a failure the code stands before the socket id, so it has to be read first. The
      // record goes in either case.
      if (result == -1) replyError(flat, action);
      const WORD id = flat.getShort();
      if (flat.isExhausted()) return;
      if (findSocket(id))
        eraseSocket(id);
      else
        protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPC:closesocket reply for unknown sock=%d", int(id));
      if (result != -1) replyDone(action);
      return;
    }
    case kRpcConnect: {
      const int result = signedNumber(flat);
      if (!pendingConnects.empty()) {
        // The answer to an asynchronous connect: its outcome comes as an
        // event, a refusal at once as a failed connect.
        const WORD id = pendingConnects.front();
        pendingConnects.pop_front();
        if (result == -1) {
          const int code = flat.getNumber();
          if (WinsockRPCClientSocket* socket = findSocket(id)) failSocket(socket, code);
        }
        return;
      }
      if (result == -1) {
        replyError(flat, action);
        return;
      }
      connectResult = result;
      replyDone(action);
      return;
    }
    case kRpcGetHostByName: {
      const SHORT found = SHORT(flat.getShort());
      if (found == 0) {
        replyError(flat, action);
        return;
      }
      ULONG first = 0, last = 0;
      if (!readHostRecord(flat, &first, &last)) {
        if (job && job->actionState[action] == 1) {
          job->actionError[action] = WSANO_DATA;
          job->actionState[action] = 3;
        }
        return;
      }
      // Stored only during the wait, when resolving holds the name that was asked for.
      if (job && job->actionState[action] == 1) cache(resolving, first);
      replyDone(action);
      return;
    }
    case kRpcSocket: {
      const WORD id = flat.getShort();
      const LONG server = LONG(flat.getLong());
      if (flat.isExhausted()) return;
      WinsockRPCClientSocket* socket = findSocket(id);
      if (server == -1) {
        const int code = flat.getNumber();
        if (socket) failSocket(socket, code);
        return;
      }
      if (socket) socket->m_serverSocket = server;
      return;
    }
    case kRpcRecv: {
      const int count = signedNumber(flat);
      if (count == -1) {
        replyError(flat, action);
        return;
      }
      if (count < 0 || (DWORD)count > flat.bytesLeft()) return;
      // Only a caller still waiting has a buffer to fill.
      if (job && job->actionState[action] == 1 && recvBuffer) {
        // Never more than was lent: 500 bytes for a buffer of 400 fill 400, and the rest is
        // dropped with the message.
        const int n = std::min(count, recvLength);
        flat.getBytes(recvBuffer, DWORD(n));
        recvCount = n;
        replyDone(action);
      }
      return;
    }
    case kRpcSend: {
      const int count = signedNumber(flat);
      if (count == -1) {
        replyError(flat, action);
        return;
      }
      sendCount = count;
      replyDone(action);
      return;
    }
    case kRpcBlockingFlag:
      blockingFlag = flat.getShort();
      return;
    case kRpcAccept: {
      const LONG server = LONG(flat.getLong());
      if (server == -1) {
        replyError(flat, action);
        return;
      }
      if (!job || job->actionState[action] != 1) return;
      if (addrLength >= 1) readSockaddr(flat, addrBuffer, addrLength);
      if (flat.isExhausted()) return;
      acceptedServerSocket = server;
      replyDone(action);
      return;
    }
    case kRpcGetSockName: {
      const int result = signedNumber(flat);
      if (result == -1) {
        replyError(flat, action);
        return;
      }
      if (!job || job->actionState[action] != 1) return;
      if (addrLength >= 1) readSockaddr(flat, addrBuffer, addrLength);
      if (flat.isExhausted()) return;
      replyDone(action);
      return;
    }
    case kRpcServent:
    case kRpcProtoent:
      // Never asked for: the built-in entries serve.
      return;
    case kRpcChannelStatus:
      mRPCInitStatus = flat.getNumber();
      replyDone(action);
      return;
    case kRpcLookupDone:
    case kRpcLookupFailed: {
      const WORD handle = flat.getShort();
      const DWORD lParam = flat.getLong();
      if (flat.isExhausted()) return;
      WinsockRPCLookup* lookup = findLookup(handle);
      if (!lookup) return;
      lookups.erase(handle);
      DWORD reply = lParam;
      // The high word is the error, so 0 there is a success and a host record follows.
      if (action == kRpcLookupDone && HIWORD(lParam) == 0) {
        ULONG first = 0, last = 0;
        if (!readHostRecord(flat, &first, &last)) {
          reply = WSAMAKEASYNCREPLY(0, WSANO_DATA);
        } else {
          cache(lookup->name, first);
          const int used = packHostEntry(lookup->name.c_str(), &last, 1, lookup->buffer, lookup->length);
          if (used < 0) reply = WSAMAKEASYNCREPLY(-used, WSAENOBUFS);
        }
      } else if (HIWORD(reply) == 0) {
        // A failure without its reason must not read as success.
        reply = WSAMAKEASYNCREPLY(0, WSAHOST_NOT_FOUND);
      }
      if (!lookup->cancelled && lookup->window) PostMessageA(lookup->window, lookup->message, handle, (LPARAM)reply);
      delete lookup;
      return;
    }
    case kRpcSocketEvent:
    case kRpcConnectFailed: {
      const WORD id = flat.getShort();
      const DWORD lParam = flat.getLong();
      if (flat.isExhausted()) return;
      WinsockRPCClientSocket* socket = findSocket(id);
      const int event = LOWORD(lParam), error = HIWORD(lParam);
      // A read event brings its data along, so recv does not have to ask the server on an
      // asynchronous socket.
      if (action == kRpcSocketEvent && event == FD_READ && !error) {
        const int n = signedNumber(flat);
        if (n <= 0) {
          flat.getNumber();
          return;
        }
        if (!socket) return;
        socket->connected = true;  // data comes only over a connection
        // A refused piece would leave a gap in the stream, so the socket fails; what was buffered
        // before can still be read.
        if (!socket->putBuf(flat, n)) {
          if (!socket->error) failSocket(socket, WSAENOBUFS);
          return;
        }
        if (!socket->error) postSocket(socket, (long)lParam);
        return;
      }
      if (!socket) return;
      if (action == kRpcConnectFailed) {
        socket->error = error ? error : WSAECONNREFUSED;
        postSocket(socket, WSAMAKESELECTREPLY(FD_CONNECT, socket->error));
        return;
      }
      // A read event with an error carries no data; the window hears of it as a close.
      if (event == FD_READ) {
        socket->error = error;
        postSocket(socket, WSAMAKESELECTREPLY(FD_CLOSE, error));
      } else if (event == FD_CONNECT) {
        if (error)
          socket->error = error;
        else
          socket->connected = true;
        postSocket(socket, (long)lParam);
      } else if (event == FD_CLOSE) {
        // Bytes still buffered are read first; after them recv returns 0 unless an error came with
        // the close.
        socket->peerClosed = true;
        if (error) socket->error = error;
        postSocket(socket, (long)lParam);
      } else if (event == FD_ACCEPT || event == FD_WRITE) {
        postSocket(socket, (long)lParam);
      }
      return;
    }
    default:
      protocolTrace(kTraceLevel, kTraceCategory, "WinsockRPCClientJob:processFlat:action unknown");
      return;
  }
}

// --- installation -------------------------------------------------------------------------------

WinsockRPC& routedWinsock() {
  static WinsockRPC rpc;
  return rpc;
}

void installWinsockRPC() {
  // No channel is opened here; that is left to init.
  setRoutedSocketJobMaker(makeJob);
  setRoutedWinsock(&routedWinsock());
}
