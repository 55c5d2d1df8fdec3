/*
 * Walks one list's share of the session's item tree for the outline and loads rows as the walk
 * reaches them. The get methods may wait for the server, while mayDescend and mayAdvance start the
 * same kind of load without waiting and answer FALSE until it is done. In New Only mode both ways
 * meet in nextNewSibling, whose async flag chooses between them. The list's root is not stored but
 * read as the parent of root_, so it is known only while there is a first row. A wait can end with
 * this source destroyed, so the alive flag is taken before it and tested before a member is
 * touched again.
 */
#include "discuss/listsource.h"

#include "items/contentitem.h"
#include "protocol/clientsession.h"

CListSource::CListSource(CClientSession* session, BOOL honoursNewOnly)
    : COutlineSource(session ? session->getPool() : nullptr, FALSE),
      session_(session),
      honoursNewOnly_(honoursNewOnly) {}

CListSource::~CListSource() { root_.release(); }

BOOL CListSource::newOnlyMode() const { return honoursNewOnly_ && session_ && session_->newOnly(); }

CItem* CListSource::rootOfList() const {
  CItem* first = root_.get();
  if (!first) return nullptr;
  CItem* parent = first->getParent();
  return isNode(parent) ? parent : nullptr;
}

void CListSource::getNextSibling(CItemRef& out, CItem* node) {
  if (newOnlyMode()) {
    BOOL loading = FALSE;
    nextNewSibling(node, FALSE, loading, out);
    return;
  }
  const auto alive = aliveFlag();
  if (node && session_) node->fetchPendingSiblings(session_, TRUE, -1, window());
  if (!*alive) {
    out.release();
    return;
  }
  COutlineSource::getNextSibling(out, node);
}

// A null result has two meanings: with loading set the next row is not known yet, without it the
// walk ended or gave up.
CItem* CListSource::nextNewSibling(CItem* start, BOOL async, BOOL& loading, CItemRef& out) {
  loading = FALSE;
  out.release();
  if (!start) return nullptr;
  const BOOL top = depth(start) == 0;
  CItemRef cur(start);
  const auto alive = aliveFlag();
  // A chain longer than this is no chain of a section but a loop in the tree.
  for (long guard = 0; guard < 0x1000000; ++guard) {
    CItemRef next;
    if (async) {
      CItem* link = cur->getNextSibling();
      if (needsLoad(link)) {
        if (session_) session_->requestSiblings(cur.get(), 1, window());
        loading = TRUE;
        return nullptr;
      }
      if (session_ && !cur->fetchPendingSiblings(session_, FALSE, -1)) {
        loading = TRUE;
        return nullptr;
      }
      // Read again because the fetch may have put items between cur and the link seen before.
      link = cur->getNextSibling();
      if (isNode(link)) next = CItemRef::fromStore(pool_, link);
    } else {
      if (session_) cur->fetchPendingSiblings(session_, TRUE, -1, window());
      if (!*alive) return nullptr;
      COutlineSource::getNextSibling(next, cur.get());
      if (!*alive) return nullptr;
    }
    // The end of the chain leaves here too, with out empty. At the top level, states 0x01 and then
    // 0x10 after the start skip the first row (0x01 & 0x16 is 0) and return the second (0x10 &
    // 0x16 is 0x10).
    if (next.isNull() || !top || countsAsNew(next.get())) {
      out = next;
      return out.get();
    }
    cur = next;
  }
  return nullptr;
}

CItem* CListSource::firstNewTopLevel(BOOL async, BOOL& loading, CItemRef& out) {
  loading = FALSE;
  out.release();
  CItem* first = root_.get();
  if (!first) return nullptr;
  // The first row needs its own test, since nextNewSibling looks only past its start.
  if (countsAsNew(first)) {
    out = CItemRef::fromStore(pool_, first);
    return out.get();
  }
  return nextNewSibling(first, async, loading, out);
}

void CListSource::getPrevSibling(CItemRef& out, CItem* node) {
  out.release();
  if (!node) return;
  if (newOnlyMode() && depth(node) == 0) {
    for (CItem* prev = node->getPrevSibling(); isNode(prev); prev = prev->getPrevSibling()) {
      if (countsAsNew(prev)) {
        out = CItemRef::fromStore(pool_, prev);
        return;
      }
    }
    return;
  }
  // A previous sibling that still holds pending ids has items between it
  // and the node: those come first.
  const auto alive = aliveFlag();
  // Fetched items may bring pending ids of their own, so the new previous sibling is examined
  // again each round.
  for (int guard = 0; guard < 0x10000; ++guard) {
    CItem* prev = node->getPrevSibling();
    if (!isNode(prev) || !prev->getPendingList() || !prev->getPendingList()->GetSize() || !session_) break;
    CItemRef hold(prev);
    const BOOL fetched = prev->fetchPendingSiblings(session_, TRUE, -1, window());
    if (!*alive) return;
    // Without progress the next round would only repeat the same request.
    if (!fetched || node->getPrevSibling() == prev) break;
  }
  COutlineSource::getPrevSibling(out, node);
}

void CListSource::getFirstChild(CItemRef& out, CItem* node) {
  out.release();
  if (!node && newOnlyMode()) {
    BOOL loading = FALSE;
    firstNewTopLevel(FALSE, loading, out);
    return;
  }
  const auto alive = aliveFlag();
  if (!loadPendingChildren(node, TRUE) || !*alive) return;
  COutlineSource::getFirstChild(out, node);
}

void CListSource::getParent(CItemRef& out, CItem* node) {
  out.release();
  if (!node) return;
  CItem* parent = node->getParent();
  // The rows never climb above the level under the postbox.
  if (!isNode(parent) || parent->isContainer()) return;
  out = CItemRef::fromStore(pool_, parent);
}

CItem* CListSource::loadSiblings(CItem* node) { return session_ ? session_->loadSiblings(node, window()) : nullptr; }

CItem* CListSource::loadChildren(CItem* node) {
  // The list's top level is known only through its first row: never the
  // session's own root.
  if (!node || !session_) return nullptr;
  return session_->loadChildren(node, window());
}

int CListSource::depth(CItem* node) { return node ? itemLevel(node) : 0; }

BOOL CListSource::mayDescend(CItem* node) {
  // The top level: pending rows of the list's root are asked for without
  // waiting, as below any other row, so that a paint never waits.
  if (!node) {
    if (!newOnlyMode()) return loadPendingChildren(nullptr, FALSE);
    BOOL loading = FALSE;
    CItemRef first;
    firstNewTopLevel(TRUE, loading, first);
    return !loading;
  }
  if (needsLoad(node->getFirstChild())) {
    if (session_) session_->requestChildren(node, 1, 0, window());
    return FALSE;
  }
  if (newOnlyMode()) return TRUE;
  return loadPendingChildren(node, FALSE);
}

BOOL CListSource::mayAdvance(CItem* node) {
  if (!node) return TRUE;
  if (newOnlyMode()) {
    BOOL loading = FALSE;
    CItemRef next;
    // The row found is dropped: only loading counts, so TRUE can also mean that no row follows.
    nextNewSibling(node, TRUE, loading, next);
    return !loading;
  }
  if (needsLoad(node->getNextSibling())) {
    if (session_) session_->requestSiblings(node, 1, window());
    return FALSE;
  }
  return session_ ? node->fetchPendingSiblings(session_, FALSE, -1) : TRUE;
}

// TRUE also covers having no session or no known root, where there is nothing to fetch.
BOOL CListSource::loadPendingChildren(CItem* item, BOOL wait) {
  if (!session_) return TRUE;
  if (item) return item->fetchPendingChildren(session_, wait, -1, window());
  CItem* root = rootOfList();
  if (!root) return TRUE;
  CItemRef hold(root);
  const auto alive = aliveFlag();
  if (!root->fetchPendingChildren(session_, wait, -1, window()) || !*alive) return FALSE;
  // Pending children fetched ahead of the first row become the first row.
  CItem* first = root->getFirstChild();
  // A link that is neither an item nor kLinkNone is still undecided, so root_ keeps its row;
  // clearing it would lose the way to the list's root.
  if (isNode(first))
    root_.assignPtr(first);
  else if (linkValue(first) == kLinkNone)
    root_.release();
  return TRUE;
}
