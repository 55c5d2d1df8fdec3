// A session for item tests: a map of cached items, a read list, and a
// record of the requests the items send.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "items/itemsession.h"
#include "items/user.h"
#include "shell/flat.h"
#include "items/itemcache.h"

class FakeSession : public CItemSession {
 public:
  CItemCache cache;
  std::set<DWORD> unread;
  CUser* me = nullptr;
  bool closing = false;
  // Called by fetchUser: may add the user to the cache, close the session.
  std::function<void(DWORD)> onFetchUser;
  std::vector<DWORD> fetchedUsers;
  struct Sent {
    CItem* requester;
    std::vector<BYTE> body;
    int index;
  };
  std::vector<Sent> sent;
  // Run by pumpMessage; answers whether a message was handled.
  std::function<bool()> onPump;
  int pumps = 0;
  bool timeout = false;
  int cancels = 0, closes = 0, toolbarUpdates = 0;

  CItem* findCachedItem(DWORD id) override { return cache.find(id); }
  void cacheItem(CItem* item) override { cache.insert(item); }
  BOOL fetchUser(DWORD id) override {
    fetchedUsers.push_back(id);
    if (onFetchUser) onFetchUser(id);
    return !closing;
  }
  CUser* currentUser() override { return me; }
  void setCurrentUser(CUser* user) override { me = user; }
  BOOL isClosing() override { return closing; }
  BOOL isUnreadId(DWORD id) override { return unread.count(id) != 0; }
  BOOL sendPendingFetch(CItem* requester, CFlat& body, int index) override {
    const BYTE* p = body.getBuffer();
    sent.push_back({requester, std::vector<BYTE>(p, p + body.getSize()), index});
    return TRUE;
  }
  void cancelPendingFetch(CItem*) override { ++cancels; }
  BOOL pumpMessage() override {
    ++pumps;
    return onPump ? onPump() : FALSE;
  }
  BOOL timedOut(DWORD, DWORD) override { return timeout; }
  void close() override {
    ++closes;
    closing = true;
  }
  void updateToolbar() override { ++toolbarUpdates; }

  // A user record in the cache.
  CUser* addUser(DWORD id, LPCSTR first, LPCSTR last) {
    auto* u = new CUser;
    u->setId(id);
    u->name.first = first;
    u->name.last = last;
    cache.insert(u);
    return u;
  }
};
