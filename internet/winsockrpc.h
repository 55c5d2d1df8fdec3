// Sockets routed through the discussion server, for users without TCP/IP of
// their own: every socket call becomes a message of one long-lived job of
// the logged-on session (request 22), and the server performs the call on
// its network and answers. Include after the standard headers.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "internet/winsockiface.h"
#include "protocol/job.h"

class CClientConnection;
class WinsockRPC;

// Message actions; the replies and notifications use the same numbers.
enum WinsockRPCAction {
  kRpcCleanup = 0,
  kRpcStartup = 1,
  kRpcCancelAsync = 3,
  kRpcAsyncGetHostByName = 4,
  kRpcAsyncSelect = 5,
  kRpcShutdown = 6,
  kRpcCloseSocket = 7,
  kRpcConnect = 8,
  kRpcBind = 9,
  kRpcGetHostByName = 10,
  kRpcSocket = 11,
  kRpcRecv = 12,
  kRpcSend = 13,
  kRpcSetSockOpt = 14,
  kRpcListen = 15,
  kRpcBlockingFlag = 16,
  kRpcUnhookBlockingHook = 17,
  kRpcCancelBlockingCall = 19,
  kRpcAccept = 20,
  kRpcServent = 21,
  kRpcGetSockName = 22,
  kRpcProtoent = 23,
  kRpcError = 24,
  kRpcChannelStatus = 25,
  kRpcActions = 26,
  kRpcLookupDone = 27,
  kRpcSocketEvent = 28,
  kRpcLookupFailed = 29,
  kRpcConnectFailed = 30,
  // Ends of a wait without a reply.
  kRpcClosing = 31,
  kRpcJobGone = 32,
  kRpcTimedOut = 33,
};

class WinsockRPCSocket : public CObject {
 public:
  explicit WinsockRPCSocket(WORD id) : localId(id) {}
  virtual void notified() {}
  // Asynchronous once WSAAsyncSelect gave it events: calls return at once.
  bool isAsync() const { return eventMask != 0; }

  WORD localId;
  LONG m_serverSocket = 0;
  HWND window = nullptr;
  WORD message = 0;
  long eventMask = 0;
  // The server's error for this socket that no caller waited for; later
  // calls naming the socket fail with it.
  int error = 0;
  bool connected = false;
  bool peerClosed = false;
  bool closing = false;
};

class WinsockRPCClientSocket : public WinsockRPCSocket {
 public:
  // Most bytes a socket holds unread; past it the socket fails with
  // WSAENOBUFS rather than grow without end.
  static constexpr size_t kMaxBuffered = 8u << 20;

  using WinsockRPCSocket::WinsockRPCSocket;
  // Appends n bytes read from the flat; false when they are not all there
  // or would pass the limit (nothing is kept then).
  bool putBuf(CFlat& flat, int n);
  // Up to length bytes; with MSG_PEEK nothing is consumed. -1 when nothing
  // is held or length is 0.
  int getBuf(char* buffer, int length, int flags);

  std::vector<char> storage;
  size_t end = 0;
  size_t readOffset = 0;
  size_t available = 0;
};

class WinsockRPCLookup : public CObject {
 public:
  WORD handle = 0;
  HWND window = nullptr;
  WORD message = 0;
  char* buffer = nullptr;
  int length = 0;
  bool cancelled = false;
  std::string name;
};

class WinsockRPCClientJob : public CWaitJob {
 public:
  // Registers under the id and with the routed layer.
  WinsockRPCClientJob(CClientConnection* connection, WORD jobId, WinsockRPC* rpc);
  ~WinsockRPCClientJob() override;

  int processFlat(CFlat* flat) override;
  // The connection ends the job: the routed layer forgets it at once; a
  // wait still running ends, and the job goes with the last wait.
  void done(CFlat* flat) override;

  // Waits for the reply to the action: the action on success, kRpcError
  // (lastError holds the code) or 31/32/33 when the wait ended without it.
  int wait(int action);
  bool isWaiting() const { return waits_ > 0; }
  void forgetLayer() { rpc_ = nullptr; }

  // 0 idle, 1 a caller waits, 2 the reply arrived, 3 an error reply arrived.
  BYTE actionState[kRpcActions] = {};
  int actionError[kRpcActions] = {};

 private:
  WinsockRPC* rpc_;
  int waits_ = 0;
  bool ended_ = false;
};

class WinsockRPC : public WinsockInterface {
 public:
  // The most data bytes one send or receive message carries: what a frame
  // of the session holds with room to spare.
  static constexpr int kMaxChunk = 16384;

  WinsockRPC() = default;
  // Frees sockets, lookups and cached addresses; nothing is sent.
  ~WinsockRPC() override;

  bool init() override;
  bool isReady() override { return mRPCInitStatus == 1; }
  int WSACleanup() override;
  int WSAStartup(WORD version, WSADATA* data) override;
  int WSAGetLastError() override { return lastError; }
  int WSACancelAsyncRequest(HANDLE request) override;
  HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) override;
  int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) override;
  int shutdown(SOCKET s, int how) override;
  int closesocket(SOCKET s) override;
  int connect(SOCKET s, const sockaddr* name, int length) override;
  int bind(SOCKET s, const sockaddr* name, int length) override;
  hostent* gethostbyname(const char* name) override;
  SOCKET socket(int family, int type, int protocol) override;
  int recv(SOCKET s, char* buf, int length, int flags) override;
  int send(SOCKET s, const char* buf, int length, int flags) override;
  int setsockopt(SOCKET s, int level, int option, const char* value, int length) override;
  int listen(SOCKET s, int backlog) override;
  BOOL WSAIsBlocking() override;
  int WSAUnhookBlockingHook() override;
  FARPROC_BLOCKINGHOOK WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook) override;
  int WSACancelBlockingCall() override;
  SOCKET accept(SOCKET s, sockaddr* addr, int* length) override;
  servent* getservbyname(const char* name, const char* proto) override;
  int getsockname(SOCKET s, sockaddr* name, int* length) override;
  protoent* getprotobyname(const char* name) override;
  bool takesArrivalsUnread() const override { return true; }

  // A flat of the channel, read position after the job id.
  void processFlat(CFlat& flat);
  // The job registers and leaves.
  void jobStarted(WinsockRPCClientJob* j) { job = j; }
  void jobEnded(WinsockRPCClientJob* j);

  FARPROC_BLOCKINGHOOK hook() const { return blockingHook; }
  WinsockRPCClientSocket* findSocket(WORD id);
  WinsockRPCLookup* findLookup(WORD handle);
  size_t socketCount() const { return sockets.size(); }
  size_t lookupCount() const { return lookups.size(); }
  // The cached address of the name (network order), or null.
  const ULONG* cachedAddress(const std::string& name) const;
  // Ids run 1 to 32767 and wrap, skipping those in use; 0 when none is free.
  WORD takeSocketId();
  WORD takeLookupHandle();

  WinsockRPCClientJob* job = nullptr;
  WORD mRPCInitStatus = 0;
  WORD lastError = 0;
  WORD startupResult = 0;
  WORD blockingFlag = 0;

 private:
  // The job and its connection, or lastError 10050.
  bool channel();
  // A new message of the channel with the job id and the action.
  void begin(CFlat& flat, int action);
  bool post(CFlat& flat);
  // Waits; true on success, else lastError is set.
  bool finish(int action);
  // The socket named, or lastError 10009 (or the socket's own error).
  WinsockRPCClientSocket* namedSocket(SOCKET s);
  void eraseSocket(WORD id);
  // Tells the socket's window of an event, when it selected it.
  void postSocket(WinsockRPCClientSocket* socket, long lParam);
  // The server failed the socket while nobody waited.
  void failSocket(WinsockRPCClientSocket* socket, int error);
  // The reply's error code, and the action's state for its caller.
  void replyError(CFlat& flat, int action);
  void replyDone(int action);
  // A hostent record: its first and last address when it holds one IPv4
  // address at least. The record is read whole either way.
  bool readHostRecord(CFlat& flat, ULONG* first, ULONG* last);
  void readSockaddr(CFlat& flat, sockaddr* into, int length);
  void cache(const std::string& name, ULONG address);

  std::map<WORD, WinsockRPCClientSocket*> sockets;
  std::map<WORD, WinsockRPCLookup*> lookups;
  std::unordered_map<std::string, ULONG> HostNameCache;
  // Asynchronous calls whose replies carry no id: answered in order.
  std::deque<WORD> pendingLookups;
  std::deque<WORD> pendingConnects;
  WORD socketCounter = 0;
  WORD lookupCounter = 0;

  hostent hostEntry{};
  char* hostAddressList[2] = {nullptr, nullptr};
  FARPROC_BLOCKINGHOOK blockingHook = nullptr;

  // The blocking call in progress.
  WSADATA* startupData = nullptr;
  std::string resolving;
  char* recvBuffer = nullptr;
  int recvLength = 0;
  sockaddr* addrBuffer = nullptr;
  int addrLength = 0;
  int connectResult = 0;
  int recvCount = 0;
  int sendCount = 0;
  LONG acceptedServerSocket = 0;
  bool hostFound = false;
};

// The routed layer of the process, with the maker of its job installed for
// the connection's request 22.
void installWinsockRPC();
WinsockRPC& routedWinsock();
