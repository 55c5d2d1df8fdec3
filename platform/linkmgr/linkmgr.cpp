#include "platform/linkmgr/linkmgr.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/linkmgr/netlib.h"
#include "platform/linkmgr/registry.h"
#include "platform/netbios/netbios.h"
#include "platform/vines/vnsapi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/winsock.h"  // last: it takes over a few C library names

namespace {

struct Library {
  void* handle = nullptr;
  WNetInitFn init = nullptr;
  WNetCallFn call = nullptr;
  WNetListenFn listen = nullptr;
  WNetSendFn send = nullptr;
  WNetSendDatagramFn sendDatagram = nullptr;
  WNetHangupFn hangup = nullptr;
  WNetAbortFn abort = nullptr;
  WNetShutdownFn shutdown = nullptr;
  WNetServerQueryFn serverQuery = nullptr;
};

struct Registration {
  int mode = WNET_MODE_CLIENT;
  int type = 0;
  HWND hwnd = nullptr;
  WORD value = 0;
  NetTraceProc trace = nullptr;
  Library* lib = nullptr;
  std::vector<BYTE> srcAddr;
  std::string srcName;
};

// The registrations are read by the libraries' worker threads; nothing
// calls into a library while this lock is held.
std::mutex gMu;
std::map<int, Registration> gRegs;
int gNextId = 1;

std::mutex gLoadMu;
std::map<int, std::unique_ptr<Library>> gLibs;
// Libraries of an earlier folder: registrations may still use them.
std::vector<std::unique_ptr<Library>> gRetired;
std::string gFolder;
bool gFolderSet = false;

std::atomic<int> gLastErr{0};

// Server queries under way, one per registration: they wait for answers
// for seconds, so they run on a thread of their own, never the window's.
struct Enumeration {
  std::thread thread;
  std::shared_ptr<std::atomic<NetEnumProc>> callback;
};
std::mutex gEnumMu;
std::map<int, Enumeration> gEnums;

void endEnumeration(int handle) {
  Enumeration e;
  {
    std::lock_guard<std::mutex> lock(gEnumMu);
    auto it = gEnums.find(handle);
    if (it == gEnums.end()) return;
    e = std::move(it->second);
    gEnums.erase(it);
  }
  e.callback->store(nullptr);
  if (e.thread.joinable()) e.thread.join();
}

const char* libraryName(int type) {
  switch (type) {
    case WNET_TYPE_SPX: return "spxlink";
    case WNET_TYPE_NETBIOS: return "nblink";
    case WNET_TYPE_TCPIP: return "tcplink";
    case WNET_TYPE_VINES: return "vineslink";
    default: return nullptr;
  }
}

std::string programFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  *slash = '\0';
  return path;
}

void trace(NetTraceProc proc, const char* text) {
  if (proc) proc(0, 0, text);
}

// Only a library of a known type, by its fixed name, from the program's own
// folder: nothing a caller passes can make another file load.
Library* load(int type, NetTraceProc tr) {
  const char* name = libraryName(type);
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(gLoadMu);
  auto it = gLibs.find(type);
  if (it != gLibs.end()) return it->second.get();
  std::string path = (gFolderSet ? gFolder : programFolder()) + "/" + name + ".so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  char text[1200];
  if (!h) {
    const char* why = dlerror();
    std::snprintf(text, sizeof text, "KXNet: cannot load %s: %s", path.c_str(), why ? why : "");
    trace(tr, text);
    return nullptr;
  }
  auto lib = std::make_unique<Library>();
  lib->handle = h;
  lib->init = reinterpret_cast<WNetInitFn>(dlsym(h, "_WNetInit"));
  lib->call = reinterpret_cast<WNetCallFn>(dlsym(h, "_WNetCall"));
  lib->listen = reinterpret_cast<WNetListenFn>(dlsym(h, "_WNetListen"));
  lib->send = reinterpret_cast<WNetSendFn>(dlsym(h, "_WNetSend"));
  lib->sendDatagram = reinterpret_cast<WNetSendDatagramFn>(dlsym(h, "_WNetSendDatagram"));
  lib->hangup = reinterpret_cast<WNetHangupFn>(dlsym(h, "_WNetHangup"));
  lib->abort = reinterpret_cast<WNetAbortFn>(dlsym(h, "_WNetAbort"));
  lib->shutdown = reinterpret_cast<WNetShutdownFn>(dlsym(h, "_WNetShutdown"));
  lib->serverQuery = reinterpret_cast<WNetServerQueryFn>(dlsym(h, "_WNetServerQuery"));
  if (!lib->init || !lib->call || !lib->send || !lib->hangup || !lib->abort || !lib->shutdown) {
    std::snprintf(text, sizeof text, "KXNet: %s lacks the transport interface", path.c_str());
    trace(tr, text);
    dlclose(h);
    return nullptr;
  }
  // Libraries stay loaded: blocks they handed out may still be on their way back.
  Library* kept = lib.get();
  gLibs[type] = std::move(lib);
  return kept;
}

bool find(int handle, Registration* out) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(handle);
  if (it == gRegs.end()) return false;
  *out = it->second;
  return true;
}

// The library of a registration, without a copy of the rest: a send looks
// it up for every packet. Libraries stay loaded, so the pointer stays good.
Library* libraryOf(int handle) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(handle);
  return it == gRegs.end() ? nullptr : it->second.lib;
}

void forget(int handle) {
  std::lock_guard<std::mutex> lock(gMu);
  gRegs.erase(handle);
}

}  // namespace

// --- for the program ---------------------------------------------------------------------------

int WNetRegister(int mode, int version, int typeIndex, HWND hwnd, WORD value, LPCSTR name,
                 LPCSTR service, NetTraceProc tr, int* handle) {
  (void)version;
  (void)service;
  if (!handle || (mode != WNET_MODE_SERVER && mode != WNET_MODE_CLIENT)) return 0;
  Library* lib = load(typeIndex, tr);
  if (!lib) {
    gLastErr = 2;
    return 0;
  }
  int id;
  {
    std::lock_guard<std::mutex> lock(gMu);
    do {
      id = gNextId++;
      if (gNextId <= 0) gNextId = 1;
    } while (gRegs.count(id));
    Registration& r = gRegs[id];
    r.mode = mode;
    r.type = typeIndex;
    r.hwnd = hwnd;
    r.value = value;
    r.trace = tr;
    r.lib = lib;
  }
  int rc = lib->init(id, name, "", tr);
  if (rc != WNET_STARTED) {
    char text[96];
    std::snprintf(text, sizeof text, "KXNet: transport start failed, rc=%d", rc);
    trace(tr, text);
    forget(id);
    return 0;
  }
  *handle = id;
  return 1;
}

int WNetDeregister(int handle, NetTraceProc) {
  Registration r;
  if (!find(handle, &r)) return 0;
  r.lib->shutdown(handle);
  endEnumeration(handle);
  forget(handle);
  return 1;
}

DWORD WNetCall(int handle, int option, LPCSTR server) {
  Registration r;
  if (!find(handle, &r) || r.mode != WNET_MODE_CLIENT) return 0;
  return r.lib->call(handle, option, server);
}

int WNetSend(int handle, DWORD connId, const void* data, int length, DWORD context) {
  Library* lib = libraryOf(handle);
  return lib ? lib->send(handle, connId, data, length, context) : 0;
}

int WNetHangup(int handle, DWORD connId) {
  Registration r;
  if (!find(handle, &r)) return 0;
  r.lib->hangup(handle, connId);
  return 1;
}

int WNetAbort(int handle, DWORD connId, int all) {
  Registration r;
  if (!find(handle, &r)) return 0;
  if (all) {
    r.lib->shutdown(handle);
    endEnumeration(handle);
    forget(handle);
  } else {
    r.lib->abort(handle, connId);
  }
  return 1;
}

int WNetEnumServers(int handle, NetEnumProc callback) {
  Registration r;
  // Only a network that advertises servers keeps a list.
  if (!find(handle, &r) || !r.lib->serverQuery) return 0;
  std::lock_guard<std::mutex> lock(gEnumMu);
  auto it = gEnums.find(handle);
  if (!callback) {
    // Stopping: a query under way reports nothing more.
    if (it != gEnums.end()) it->second.callback->store(nullptr);
    return 1;
  }
  if (it != gEnums.end()) {
    if (it->second.callback->load()) return 1;  // one is under way
    Enumeration old = std::move(it->second);
    gEnums.erase(it);
    if (old.thread.joinable()) old.thread.detach();  // it reports to nobody now
  }
  Enumeration& e = gEnums[handle];
  e.callback = std::make_shared<std::atomic<NetEnumProc>>(callback);
  auto target = e.callback;
  WNetServerQueryFn query = r.lib->serverQuery;
  e.thread = std::thread([handle, query, target] {
    platformSetThreadName("net-enum");
    int found = query(handle, 1);
    NetEnumProc proc = target->load();
    if (found && proc) proc((DWORD)found);
  });
  return 1;
}

int WNetGetLastErr() { return gLastErr.load(); }

void linkmgrSetLibraryFolder(LPCSTR folder) {
  std::lock_guard<std::mutex> lock(gLoadMu);
  std::string next = folder ? folder : "";
  if (gFolderSet != (folder != nullptr) || gFolder != next) {
    // Another folder: each network's library is looked for there afresh.
    for (auto& [type, lib] : gLibs) gRetired.push_back(std::move(lib));
    gLibs.clear();
  }
  gFolderSet = folder != nullptr;
  gFolder = next;
}

// --- for the libraries -------------------------------------------------------------------------

extern "C" {

HWND WNetGetWinHandle(int registrant) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(registrant);
  return it == gRegs.end() ? nullptr : it->second.hwnd;
}

int WNetGetAppType(int registrant) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(registrant);
  return it == gRegs.end() ? WNET_MODE_CLIENT : it->second.mode;
}

WORD WNetGetWordParam(int registrant) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(registrant);
  return it == gRegs.end() ? 0 : it->second.value;
}

int WNetGetRscString(int id, LPSTR buffer, int size) {
  const char* text = nullptr;
  switch (id) {
    case 18: text = "Another server already advertises the name %s."; break;
    case 24: text = "The TCP/IP host %s could not be found (error %d)."; break;
    case 34: text = "NetBIOS error %d."; break;
    case 36: text = "NetBIOS adapter %d could not be reset."; break;
    case 40: text = "Looking for the server %s."; break;
    case 41: text = "Servers found."; break;
    case 42: text = "The server %s could not be found."; break;
    default: break;
  }
  if (!text || !buffer || size <= 0) return 0;
  std::snprintf(buffer, (size_t)size, "%s", text);
  return (int)std::strlen(buffer);
}

void WNetSetLastErr(int error) { gLastErr = error; }

int WNetAddSrcToList(int registrant, int addrLen, const void* addr, int nameLen, LPCSTR name) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(registrant);
  if (it == gRegs.end() || addrLen < 0 || nameLen < 0) return 0;
  const BYTE* a = static_cast<const BYTE*>(addr);
  it->second.srcAddr.assign(a, a + (addr ? addrLen : 0));
  // The name as given: a NetBIOS name block may hold any byte.
  it->second.srcName.assign(name ? name : "", name ? (size_t)nameLen : 0);
  return 1;
}

HWND WNetGetStatusBarCtrlHandle(int) { return nullptr; }
// What the registrant gave WNetAddSrcToList, kept while it is registered.
LPCSTR WNetGetSrcAddr(int registrant) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(registrant);
  if (it == gRegs.end() || it->second.srcAddr.empty()) return nullptr;
  return reinterpret_cast<LPCSTR>(it->second.srcAddr.data());
}

LPCSTR WNetGetSrcName(int registrant) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gRegs.find(registrant);
  if (it == gRegs.end() || it->second.srcName.empty()) return nullptr;
  return it->second.srcName.c_str();
}
void* AllocPageLockedBuffer(size_t size) { return std::calloc(1, size ? size : 1); }
void FreePageLockedBuffer(void* buffer) { std::free(buffer); }

}  // extern "C"

// --- what the libraries take from the program --------------------------------------------------
// A transport library is linked against nothing of the platform: it finds
// these in the program, so library and program share one message queue,
// one socket table and one set of windows. Naming them here keeps them
// linked into every program that uses the network manager.

namespace {
typedef void (*AnyFn)();
template <typename F>
AnyFn fn(F f) {
  return reinterpret_cast<AnyFn>(f);
}
}  // namespace

__attribute__((used)) extern const AnyFn linkmgrLibraryImports[] = {
    // kernel
    fn(&CloseHandle), fn(&CreateThread), fn(&ResumeThread), fn(&SetThreadPriority),
    fn(&CreateSemaphoreA), fn(&ReleaseSemaphore), fn(&WaitForSingleObject), fn(&GetLastError),
    fn(&SetLastError), fn(&GetTickCount), fn(&Sleep), fn(&OutputDebugStringA),
    fn(&InitializeCriticalSection), fn(&EnterCriticalSection), fn(&LeaveCriticalSection),
    fn(&DeleteCriticalSection), fn(&CreateEventA), fn(&SetEvent), fn(&ResetEvent),
    fn(&GlobalAlloc), fn(&GlobalLock), fn(&GlobalUnlock), fn(&GlobalFree), fn(&GlobalReAlloc),
    fn(&platformSetThreadName), fn(&GetCurrentThreadId),
    // windows and messages
    fn(&RegisterWindowMessageA), fn(&RegisterClassA), fn(&GetClassInfoA), fn(&CreateWindowExA),
    fn(&DestroyWindow), fn(&IsWindow), fn(&DefWindowProcA), fn(&PostMessageA), fn(&SendMessageA),
    fn(&MessageBeep), fn(&SetCapture), fn(&ReleaseCapture), fn(&SetTimer), fn(&KillTimer),
    fn(&SetCursor), fn(&LoadCursorA), fn(&GetCapture), fn(&PeekMessageA), fn(&DispatchMessageA),
    fn(&MsgWaitForMultipleObjects), fn(&MessageBoxA), fn(&SetWindowTextA), fn(&platformUiThreadId),
    // registry
    fn(&RegOpenKeyExA), fn(&RegCreateKeyExA), fn(&RegQueryValueExA), fn(&RegSetValueExA),
    fn(&RegCloseKey),
    // sockets
    fn(&WSAStartup), fn(&WSACleanup), fn(&WSAGetLastError), fn(&WSASetLastError), fn(&socket),
    fn(&closesocket), fn(&bind), fn(&listen), fn(&accept), fn(&connect), fn(&send), fn(&recv),
    fn(&sendto), fn(&recvfrom), fn(&WSASend),
    fn(&shutdown), fn(&ioctlsocket), fn(&setsockopt), fn(&getsockopt), fn(&getsockname),
    fn(&getpeername), fn(&select), fn(&__WSAFDIsSet), fn(&gethostbyname), fn(&getservbyname),
    fn(&getprotobyname), fn(&inet_addr), fn(&inet_ntoa), fn(&WSAAsyncSelect),
    // the other networks
    fn(&Netbios), fn(&VnsOpenSocket), fn(&VnsSetSppPort), fn(&VnsGetSppPort), fn(&VnsSocketSend),
    fn(&VnsSocketReceive), fn(&VnsSocketWait), fn(&VnsCloseSocket), fn(&VnsDone),
};
