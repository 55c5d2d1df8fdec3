/*
 * Resolves host names in the background and reports each result as a window message. A request is
 * recorded in a shared table under a mutex, and a detached thread does the blocking lookup, packs
 * the answer into the caller's buffer and posts the message. Whichever of resolver and cancel
 * removes the entry first decides whether an answer is delivered.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ui/winuser.h"
#include "platform/winsock/sysnet.h"
#include "platform/winsock/asynchost.h"

namespace {

struct Lookup {
  HWND hwnd;
  UINT msg;
  std::string name;
  char* buf;
  int buflen;
};

std::mutex gLookupMu;
// Requests not yet answered; a cancel removes its entry, and the resolver
// writes and posts only while its entry is still here.
std::unordered_map<uintptr_t, Lookup> gLookups;
uintptr_t gNextLookup = 1;

void resolve(uintptr_t id, std::string name) {
  sysnet::HostInfo info;
  int rc = sysnet::resolveHost(name.c_str(), &info);
  // Taken only after the slow lookup, then held through packing and posting, so once a cancel has
  // succeeded the caller's buffer is no longer written.
  std::lock_guard<std::mutex> lock(gLookupMu);
  auto it = gLookups.find(id);
  if (it == gLookups.end()) return;
  Lookup l = it->second;
  gLookups.erase(it);
  int error = 0, length = 0;
  if (rc < 0) {
    error = -rc;
  } else {
    std::vector<ULONG> addrs(info.addrs.begin(), info.addrs.end());
    int used = packHostEntry(info.name.c_str(), addrs.data(), (int)addrs.size(), l.buf, l.buflen);
    if (used < 0) {
      error = WSAENOBUFS;
      length = -used;
    } else {
      length = used;
    }
  }
  // The reply carries the length in its low 16 bits, hence the cap at 0xffff.
  PostMessageA(l.hwnd, l.msg, (WPARAM)id, (LPARAM)WSAMAKEASYNCREPLY(length > 0xffff ? 0xffff : length, error));
}

}  // namespace

int packHostEntry(const char* name, const ULONG* addrs, int count, char* buf, int buflen) {
  const size_t nameLen = std::strlen(name) + 1;
  const size_t ptr = sizeof(char*);
  // hostent, one null alias pointer, count+1 address pointers, the addresses, the name
  auto need = [&](int n) { return sizeof(hostent) + ptr + (size_t(n) + 1) * ptr + size_t(n) * 4 + nameLen; };
  // Fails only if not even one address fits, returning the negated size for all of them. With
  // 4-byte pointers, a 16-byte hostent, two addresses and the name "host", need(2) is 45 and
  // need(1) is 37: a buflen of 40 keeps one address, 30 returns -45.
  if (count < 1 || buflen < 0 || need(1) > size_t(buflen)) return -(int)need(count < 1 ? 1 : count);
  // Keep as many addresses as fit.
  int n = count;
  while (n > 1 && need(n) > size_t(buflen)) --n;
  std::memset(buf, 0, need(n));
  hostent* h = reinterpret_cast<hostent*>(buf);
  char** aliases = reinterpret_cast<char**>(buf + sizeof(hostent));
  char** list = aliases + 1;
  char* data = reinterpret_cast<char*>(list + n + 1);
  // Pointers refer into buf itself, so the block must not be moved or copied elsewhere.
  for (int i = 0; i < n; ++i) {
    std::memcpy(data + 4 * i, &addrs[i], 4);
    list[i] = data + 4 * i;
  }
  list[n] = nullptr;
  aliases[0] = nullptr;
  char* nameAt = data + 4 * n;
  std::memcpy(nameAt, name, nameLen);
  h->h_name = nameAt;
  h->h_aliases = aliases;
  h->h_addrtype = AF_INET;
  h->h_length = 4;
  h->h_addr_list = list;
  return (int)need(n);
}

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
  if (!name || !buf || buflen <= 0 || !hwnd) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  uintptr_t id;
  {
    std::lock_guard<std::mutex> lock(gLookupMu);
    id = gNextLookup++;
    // Restarts at 1, since a zero id would look like the null failure handle.
    if (gNextLookup > 0x7fffffff) gNextLookup = 1;
    gLookups[id] = Lookup{hwnd, msg, name, buf, buflen};
  }
  try {
    std::thread(resolve, id, std::string(name)).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(gLookupMu);
    // No resolver will run to remove this entry.
    gLookups.erase(id);
    WSASetLastError(WSAENOBUFS);
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(id);
}

int WSACancelAsyncRequest(HANDLE request) {
  std::lock_guard<std::mutex> lock(gLookupMu);
  // Nothing erased means the request was already answered, cancelled or never existed.
  if (gLookups.erase(reinterpret_cast<uintptr_t>(request)) == 0) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  return 0;
}
