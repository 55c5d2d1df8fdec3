#include "items/outlinesource.h"

COutlineSource::COutlineSource(CItemPool* pool, BOOL ownsPool) : pool_(pool), ownsPool_(ownsPool) {
  if (pool_ && !pool_->getOwner()) pool_->setOwner(this);
}

COutlineSource::COutlineSource(int budget, LPARAM context)
    : pool_(new CItemPool(budget, context)), ownsPool_(TRUE) {
  pool_->setOwner(this);
}

COutlineSource::~COutlineSource() {
  *alive_ = false;
  if (pool_ && pool_->getOwner() == this) pool_->setOwner(nullptr);
  if (ownsPool_) {
    root_.release();
    delete pool_;
  }
}

void COutlineSource::linkNextSibling(CItem* node, CItem* newNode) {
  if (!node) return;
  node->setNextSibling(newNode ? newNode : linkCode(kLinkNone));
  if (!newNode) return;
  newNode->setParent(node->getParent());
  newNode->setPrevSibling(node);
  newNode->setNextSibling(linkCode(kLinkNotLoaded));
  newNode->setFirstChild(linkCode(kLinkNotLoaded));
  pool_->add(newNode);
}

void COutlineSource::linkFirstChild(CItem* node, CItem* newNode) {
  if (node) {
    node->setFirstChild(newNode ? newNode : linkCode(kLinkNone));
    if (!newNode) return;
    newNode->setParent(node);
    newNode->setPrevSibling(linkCode(kLinkNone));
    newNode->setNextSibling(linkCode(kLinkNotLoaded));
    newNode->setFirstChild(linkCode(kLinkNotLoaded));
    pool_->add(newNode);
    return;
  }
  if (!newNode) return;
  newNode->setParent(linkCode(kLinkNone));
  newNode->setPrevSibling(linkCode(kLinkNone));
  newNode->setNextSibling(linkCode(kLinkNotLoaded));
  newNode->setFirstChild(linkCode(kLinkNotLoaded));
  pool_->addFirst(newNode);
  root_.assignPtr(newNode);
}

namespace {
// A fetch that failed leaves its link not loaded: what was there stays, and
// the next use asks again. So does one still running that the wait gave up
// on when its window closed.
bool failedFetch(CItem* link, CItem* loaded) {
  return !loaded && (linkValue(link) == kLinkReleased || linkValue(link) == kLinkRequested);
}

// The node a load is for, held while the load waits. A source that went
// meanwhile with a pool of its own took the node along.
class LoadHold {
 public:
  LoadHold(CItem* node, std::shared_ptr<const bool> alive, BOOL ownsPool)
      : node_(node), alive_(std::move(alive)), ownsPool_(ownsPool) {
    node_->takeRef();
  }
  ~LoadHold() {
    if (*alive_ || !ownsPool_) node_->dropRef();
  }
  LoadHold(const LoadHold&) = delete;
  LoadHold& operator=(const LoadHold&) = delete;

 private:
  CItem* node_;
  std::shared_ptr<const bool> alive_;
  BOOL ownsPool_;
};

// A node a loader brought for a place that went meanwhile: one it did not
// file itself has no other owner.
void dropUnfiled(CItem* loaded) {
  if (loaded && loaded->isDetached() && !loaded->getPool() && loaded->refCount() <= 0 && !loaded->isCached())
    delete loaded;
}
}  // namespace

void COutlineSource::getNextSibling(CItemRef& out, CItem* node) {
  if (!node) {
    out.release();
    return;
  }
  CItem* link = node->getNextSibling();
  if (needsLoad(link)) {
    const auto alive = aliveFlag();
    // The load waits: the node is held, and the pool deletes nothing the
    // walk may still reach, until it returns.
    LoadHold hold(node, alive, ownsPool_);
    CItem* loaded;
    {
      CPoolWalk walk(pool_);
      loaded = loadSiblings(node);
    }
    if (!*alive || node->isGone()) {
      if (*alive) dropUnfiled(loaded);
      out.release();
      return;
    }
    if (needsLoad(node->getNextSibling()) && !failedFetch(node->getNextSibling(), loaded))
      linkNextSibling(node, loaded);
  }
  link = node->getNextSibling();
  out = CItemRef::fromStore(pool_, isNode(link) ? link : nullptr);
}

void COutlineSource::getFirstChild(CItemRef& out, CItem* node) {
  if (!node) {
    if (root_.isNull()) {
      const auto alive = aliveFlag();
      CItem* loaded;
      {
        CPoolWalk walk(pool_);
        loaded = loadChildren(nullptr);
      }
      if (!*alive) {
        out.release();
        return;
      }
      if (root_.isNull() && loaded) linkFirstChild(nullptr, loaded);
    }
    out = CItemRef::fromStore(pool_, root_.get());
    return;
  }
  if (needsLoad(node->getFirstChild())) {
    const auto alive = aliveFlag();
    LoadHold hold(node, alive, ownsPool_);
    CItem* loaded;
    {
      CPoolWalk walk(pool_);
      loaded = loadChildren(node);
    }
    if (!*alive || node->isGone()) {
      if (*alive) dropUnfiled(loaded);
      out.release();
      return;
    }
    if (needsLoad(node->getFirstChild()) && !failedFetch(node->getFirstChild(), loaded))
      linkFirstChild(node, loaded);
  }
  CItem* link = node->getFirstChild();
  out = CItemRef::fromStore(pool_, isNode(link) ? link : nullptr);
}

void COutlineSource::getPrevSibling(CItemRef& out, CItem* node) {
  CItem* link = node ? node->getPrevSibling() : nullptr;
  out = CItemRef::fromStore(pool_, isNode(link) ? link : nullptr);
}

void COutlineSource::getParent(CItemRef& out, CItem* node) {
  CItem* link = node ? node->getParent() : nullptr;
  out = CItemRef::fromStore(pool_, isNode(link) ? link : nullptr);
}

int COutlineSource::depth(CItem* node) {
  int d = 0;
  CItemRef cur(node);
  for (;;) {
    CItemRef parent;
    getParent(parent, cur.get());
    if (parent.isNull()) return d;
    ++d;
    cur = parent;
  }
}

BOOL COutlineSource::hasChildren(CItem* node) {
  if (!node) return FALSE;
  uintptr_t v = linkValue(node->getFirstChild());
  if (v == kLinkNone) return FALSE;
  if (v == kLinkNotLoaded) {
    CItemRef child;
    getFirstChild(child, node);
    return !child.isNull();
  }
  return TRUE;
}

BOOL hasNeighbour(COutlineSource* source, CItem* node) {
  if (!node) return FALSE;
  if (isNode(node->getPrevSibling())) return TRUE;
  uintptr_t v = linkValue(node->getNextSibling());
  if (v == kLinkNone) return FALSE;
  if (v == kLinkNotLoaded && source) {
    CItemRef next;
    source->getNextSibling(next, node);
    return !next.isNull();
  }
  return TRUE;
}
