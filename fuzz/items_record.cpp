// Listed item records over any bytes: records are read, linked one after
// the other into a small pool that purges as it goes, written back and
// asked for their texts. Nothing may read past the data, crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "items/itempool.h"
#include "items/itemsession.h"
#include "items/nodefactory.h"
#include "items/outlinesource.h"
#include "items/pendingfetch.h"
#include "items/user.h"
#include "shell/flat.h"
#include "items/itemcache.h"

namespace {

class FuzzSource : public COutlineSource {
 public:
  FuzzSource() : COutlineSource(2000, 0) {}
  CItem* loadChildren(CItem*) override { return nullptr; }
  CItem* loadSiblings(CItem*) override { return nullptr; }
};

class FuzzSession : public CItemSession {
 public:
  CItemCache cache;
  CItemPool* pool = nullptr;
  CUser* me = nullptr;
  bool closing = false;
  CItem* findCachedItem(DWORD id) override { return cache.find(id); }
  void cacheItem(CItem* item) override { cache.insert(item); }
  BOOL fetchUser(DWORD) override { return TRUE; }
  CUser* currentUser() override { return me; }
  void setCurrentUser(CUser* user) override { me = user; }
  BOOL isClosing() override { return closing; }
  CItemPool* itemStore() override { return pool; }
  BOOL sendPendingFetch(CItem*, CFlat&, int) override { return TRUE; }
  BOOL pumpMessage() override { return FALSE; }
  BOOL timedOut(DWORD, DWORD) override { return TRUE; }
  void close() override { closing = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  FuzzSession session;
  {
    FuzzSource source;
    session.pool = source.getPool();
    auto* root = new CDirEntry;
    root->setId(1);
    source.linkFirstChild(nullptr, root);
    CFlat flat(DWORD(size), data);
    CItemRef last(root);
    CFlat out;
    while (flat.bytesLeft() > 0 && !session.closing) {
      DWORD before = flat.getReadPos();
      BOOL done = applyChildRecord(last, flat, &session);
      CItem* item = last.get();
      out.reset();
      item->flatten(out);
      int width = 0, x = 0;
      item->getIcon(width, x, nullptr);
      (void)item->getTitle();
      (void)item->getDisplayTitle();
      if (done || flat.getReadPos() == before) break;
    }
  }
  return 0;
}
