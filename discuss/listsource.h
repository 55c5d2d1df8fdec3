// The outline source of one message list: it reads the session's item tree
// below the list's root, sharing the session's pool. Its rows never climb
// above the level under the postbox, and its non-blocking tests start the
// loads a paint needs without waiting for them.
#pragma once

#include "items/outlinesource.h"

class CClientSession;

class CListSource : public COutlineSource {
 public:
  // honoursNewOnly: the list's own answer, copied once.
  CListSource(CClientSession* session, BOOL honoursNewOnly);
  ~CListSource() override;

  void getNextSibling(CItemRef& out, CItem* node) override;
  void getPrevSibling(CItemRef& out, CItem* node) override;
  void getFirstChild(CItemRef& out, CItem* node) override;
  void getParent(CItemRef& out, CItem* node) override;
  CItem* loadSiblings(CItem* node) override;
  CItem* loadChildren(CItem* node) override;
  int depth(CItem* node) override;
  // May a paint go below / past the node without waiting? When not, the
  // load it needs has been asked for.
  BOOL mayDescend(CItem* node) override;
  BOOL mayAdvance(CItem* node) override;

  // The first top-level row (the first child of the list's root).
  CItem* firstTopLevel() const { return root_.get(); }
  void setFirstTopLevel(CItem* item) { root_.assignPtr(item); }
  // The list's root: the parent of the first top-level row.
  CItem* rootOfList() const;
  // Fetches the pending children of the item (null: the list's root) and,
  // for the root, takes its first child as the first top-level row.
  BOOL loadPendingChildren(CItem* item, BOOL wait);

  // The next sibling that New Only shows: below the top level any sibling,
  // at the top level the next one with a new-state bit (none at the end).
  // With async a link not loaded yet is asked for without waiting, and the
  // walk stops there with loading set.
  CItem* nextNewSibling(CItem* start, BOOL async, BOOL& loading, CItemRef& out);
  // The first top-level row New Only shows, or none.
  CItem* firstNewTopLevel(BOOL async, BOOL& loading, CItemRef& out);
  // Any of these state bits makes a top-level row count as new.
  static constexpr BYTE kNewStateMask = 0x16;
  static BOOL countsAsNew(CItem* item) { return item && (item->getState() & kNewStateMask); }

  CClientSession* session() const { return session_; }
  BOOL honoursNewOnly() const { return honoursNewOnly_; }
  // New Only mode: the list honours it and the session's flag is set.
  BOOL newOnlyMode() const;

 private:
  CClientSession* session_;
  BOOL honoursNewOnly_;
};
