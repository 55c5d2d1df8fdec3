/*
 * Records which rows are open and carries that through the pool's purging and reloading.
 * setExpanded writes the bits and, for a subtree change, stamps the row with a new sequence
 * number. onNodeDropped saves a row's flags with the current number, and onNodeFiled compares that
 * number with the stamps above to choose between the saved state and a later subtree change. A row
 * with nothing saved inherits from above. attach has to succeed first, as the bit masks are zero
 * until then.
 */
#include "discuss/outlinestatemap.h"

#include <algorithm>

#include "shell/messagebox.h"

namespace {

constexpr DWORD kNoKey = 0xFFFFFFFFu;

// Links can hold markers such as "not loaded" instead of a node; isNode filters them out, so
// callers get a usable pointer or null.
CItem* parentOf(const CItem* node) {
  CItem* p = node->getParent();
  return isNode(p) ? p : nullptr;
}

// The next loaded node below root in outline order, after node; null at
// the end. Iterative, so deep threads cannot exhaust the stack.
CItem* nextLoadedBelow(CItem* root, CItem* node) {
  if (isNode(node->getFirstChild())) return node->getFirstChild();
  // Climbs until an ancestor has a next sibling. The test against root comes before its sibling is
  // looked at, so the walk never leaves the subtree.
  for (CItem* n = node; n && n != root; n = parentOf(n))
    if (isNode(n->getNextSibling())) return n->getNextSibling();
  return nullptr;
}

}  // namespace

COutlineStateMap::~COutlineStateMap() {
  if (pool_) detach();
  releaseHeld();
}

BOOL COutlineStateMap::attach(CItemPool* pool, HWND owner) {
  if (!pool) return FALSE;
  if (pool == pool_) return TRUE;
  // The old pool is given up before the new one is asked: if that fails, the map is attached to
  // neither.
  if (pool_) detach();
  const int bit = pool->allocSlots(this, 3, 0);
  if (bit < 0) {
    CString text = itemString(1027,
                              "Tesmarin cannot open another window on the specified Dorvel.  Close one or more "
                              "windows and then retry your operation.");
    showMessageBox(text, 1027, kProductNameId, owner);
    return FALSE;
  }
  pool_ = pool;
  firstBit_ = bit;
  // With bit 3 the masks are 8, 16 and 32, and all_ is 56.
  expanded_ = 1u << bit;
  stamp_ = 2u << bit;
  known_ = 4u << bit;
  all_ = expanded_ | stamp_ | known_;
  return TRUE;
}

void COutlineStateMap::detach() {
  if (!pool_) return;
  empty();
  releaseHeld();
  // The bits go back clean: another window that claims them must not find
  // this one's rows expanded.
  if (CItem* head = pool_->head()) {
    CItem* n = head;
    do {
      n->clearSlots(all_);
      n = n->ringOlder();
    } while (n && n != head);
  }
  pool_->freeSlots(this, 3, firstBit_);
  pool_ = nullptr;
  firstBit_ = -1;
  expanded_ = stamp_ = known_ = all_ = 0;
}

void COutlineStateMap::empty() {
  stamps_.clear();
  saved_.clear();
}

void COutlineStateMap::apply(CItem* node, BOOL expanded, BOOL stamped, BOOL known) const {
  node->clearSlots(all_);
  DWORD bits = 0;
  if (expanded) bits |= expanded_;
  if (stamped) bits |= stamp_;
  if (known) bits |= known_;
  node->setSlots(bits);
}

BOOL COutlineStateMap::inherited(CItem* start, BOOL& found) const {
  // A row that is known but not stamped was set on its own and says nothing about rows below it,
  // so it is passed over. Under a collapsed row of that kind inside a subtree stamped expanded, a
  // new row comes out expanded.
  for (CItem* a = start; a; a = parentOf(a)) {
    const DWORD s = a->getSlots();
    if (!(s & known_) || (s & stamp_)) {
      found = TRUE;
      return (s & expanded_) != 0;
    }
  }
  found = FALSE;
  return FALSE;
}

BOOL COutlineStateMap::setExpanded(CItem* item, BOOL expand, BOOL subtree) {
  if (!pool_ || !item) return FALSE;
  // Reduced to 0 or 1, as it is compared with a truth value below.
  expand = expand ? TRUE : FALSE;
  BOOL changed = ((item->getSlots() & expanded_) != 0) != expand;
  apply(item, expand, FALSE, TRUE);
  if (subtree) {
    item->setSlots(stamp_);
    counter_ = (counter_ + 1) & kSequenceMask;
    const DWORD key = item->poolKey();
    if (key != kNoKey && key != 0) stamps_[key] = counter_;
    for (CItem* n = nextLoadedBelow(item, item); n; n = nextLoadedBelow(item, n)) {
      if (((n->getSlots() & expanded_) != 0) != expand) changed = TRUE;
      // Not known: these rows merely follow the stamp, so onNodeDropped saves nothing for them.
      apply(n, expand, FALSE, FALSE);
    }
  }
  holdIfKeyless(item);
  return changed;
}

void COutlineStateMap::onNodeFiled(CItem* node) {
  if (!pool_ || !node) return;
  const DWORD key = node->poolKey();
  auto it = key ? saved_.find(key) : saved_.end();
  if (it != saved_.end()) {
    const DWORD value = it->second;
    saved_.erase(it);
    const DWORD sequence = value & kSequenceMask;
    CItem* stamped = nullptr;
    // A row saved at sequence 5 yields to a stamp numbered 6 above it, but keeps its own state
    // under one numbered 5.
    for (CItem* a = parentOf(node); a; a = parentOf(a)) {
      if (!(a->getSlots() & stamp_)) continue;
      auto s = stamps_.find(a->poolKey());
      if (s != stamps_.end() && s->second > sequence) {
        stamped = a;
        break;
      }
    }
    if (!stamped) {
      apply(node, (value & kSavedExpanded) != 0, (value & kSavedStamped) != 0, TRUE);
      return;
    }
    // A subtree change above, made after the row was saved, wins.
    BOOL found = FALSE;
    const BOOL expand = inherited(stamped, found);
    if (found) apply(node, expand, FALSE, FALSE);
    return;
  }
  BOOL found = FALSE;
  const BOOL expand = inherited(parentOf(node), found);
  if (found) apply(node, expand, FALSE, FALSE);
}

void COutlineStateMap::onNodeDropped(CItem* node) {
  if (!pool_ || !node) return;
  const DWORD s = node->getSlots();
  // Rows without an id are held instead (holdIfKeyless): id 0 is shared.
  if (!(s & known_) || node->poolKey() == 0) return;
  // Flags and sequence share one word: an expanded, unstamped row saved at sequence 5 becomes
  // 0x40000005.
  DWORD value = counter_ & kSequenceMask;
  if (s & expanded_) value |= kSavedExpanded;
  if (s & stamp_) value |= kSavedStamped;
  saved_[node->poolKey()] = value;
}

void COutlineStateMap::holdIfKeyless(CItem* item) {
  const DWORD key = item->poolKey();
  if (key != 0 && key != kNoKey) return;
  auto it = std::find_if(held_.begin(), held_.end(), [item](const CItemRef& r) { return r.get() == item; });
  // Collapsed and unstamped is what a row without bits shows anyway, so such a row need not be
  // held.
  const BOOL matters = (item->getSlots() & (expanded_ | stamp_)) != 0;
  if (matters && it == held_.end())
    held_.emplace_back(item);
  else if (!matters && it != held_.end())
    held_.erase(it);
}

void COutlineStateMap::releaseHeld() { held_.clear(); }
