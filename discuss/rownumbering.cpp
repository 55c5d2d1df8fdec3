// Row numbers of the message list for its scroll bar: estimates from the
// subtree counts the server sends, without loading the rows between.
// Collapsed subtrees count as if they were open.
#include "discuss/messagelist.h"
#include "items/sectionitem.h"

BOOL CMessageList::subtreeCount(CItem* item, int& count) {
  WORD c = 0;
  if (!item || !item->getChildCount2(c)) return FALSE;
  count = c;
  return TRUE;
}

int CMessageList::rowCount() {
  CItem* root = rootItem();
  if (!root) return 0;
  auto* section = dynamic_cast<CSectionItem*>(root);
  if (section && listSource_ && listSource_->newOnlyMode()) return section->newTotal;
  WORD all = 0;
  if (!root->getChildCount(all)) return 0;
  return all;
}

int CMessageList::rowOfItem(CItem* item) {
  if (!item || rowGuard_ || !source()) return 0;
  // Each step back may wait for rows the server still has: -1 once the
  // list went meanwhile, and nothing of it touched.
  const HWND self = m_hWnd;
  CItemRef hold(item);
  BOOL notLoaded = FALSE;
  if (cachedRowId_ != DWORD(-1)) {
    if (item->getId() == cachedRowId_) return cachedRow_;
    // One row from the last answer: no walk.
    CItemRef prev;
    prevRowLoaded(item, prev, notLoaded);
    if (windowWent(self)) return -1;
    if (!prev.isNull() && prev->getId() == cachedRowId_) {
      int n = cachedRow_ + 1;
      int k = 0;
      if (item->getPrevSibling() == prev.get() && subtreeCount(prev.get(), k)) n += k;
      cachedRowId_ = item->getId();
      return cachedRow_ = n;
    }
    CItemRef next;
    nextRowLoaded(item, next, notLoaded);
    if (!next.isNull() && next->getId() == cachedRowId_) {
      int n = cachedRow_ - 1;
      int k = 0;
      if (!isExpanded(item) && subtreeCount(item, k)) n -= k;
      cachedRowId_ = item->getId();
      return cachedRow_ = n;
    }
  }
  rowGuard_ = TRUE;
  const int n = countRowsBefore(item);
  if (n < 0) return -1;
  rowGuard_ = FALSE;
  cachedRowId_ = item->getId();
  cachedRow_ = n;
  return n;
}

int CMessageList::countRowsBefore(CItem* item) {
  const HWND self = m_hWnd;
  int count = 0;
  CItemRef cur(item);
  CItemRef anchor;
  int k = 0;
  // Back row by row to the nearest row whose subtree count is known.
  for (;;) {
    CItemRef prev;
    BOOL notLoaded = FALSE;
    prevRowLoaded(cur.get(), prev, notLoaded);
    if (windowWent(self)) return -1;
    if (notLoaded) {
      // Rows not here: the nearest counted row around takes their place.
      count += 2;
      for (CItemRef a = cur; !a.isNull();) {
        if (subtreeCount(a.get(), k)) {
          anchor = a;
          k = 0;  // its subtree holds cur
          break;
        }
        CItemRef parent;
        listSource_->getParent(parent, a.get());
        a = parent;
      }
      break;
    }
    if (prev.isNull()) break;
    if (subtreeCount(prev.get(), k)) {
      anchor = prev;
      if (cur->getParent() == prev.get()) k = 0;
      break;
    }
    ++count;
    cur = prev;
  }
  // On from the anchor: each earlier sibling with its subtree, each parent
  // as one row.
  for (CItemRef a = anchor; !a.isNull();) {
    count += k + 1;
    CItemRef prev;
    listSource_->getPrevSibling(prev, a.get());
    if (windowWent(self)) return -1;
    if (!prev.isNull()) {
      k = 0;
      subtreeCount(prev.get(), k);
      a = prev;
      continue;
    }
    k = 0;
    CItemRef parent;
    listSource_->getParent(parent, a.get());
    a = parent;
  }
  return count;
}

CItem* CMessageList::itemAtRow(int n, CItemRef& out) {
  out.release();
  if (rowGuard_ || !source() || !listSource_) return nullptr;
  rowGuard_ = TRUE;
  // Each step on may wait for rows: none once the list went meanwhile.
  const HWND self = m_hWnd;
  CItemRef cur;
  listSource_->getFirstChild(cur, nullptr);
  if (windowWent(self)) return nullptr;
  CItemRef last;
  int count = 0;
  while (!cur.isNull()) {
    int k = 0;
    const BOOL known = subtreeCount(cur.get(), k);
    const int g = count + k + 1;
    if (g < n) {
      // The row lies past this one and its subtree.
      last = cur;
      count = g;
      CItemRef next;
      if (known)
        listSource_->getNextSibling(next, cur.get());
      else
        nextRow(cur.get(), FALSE, next);
      if (windowWent(self)) return nullptr;
      cur = next;
      continue;
    }
    CItemRef next;
    nextRow(cur.get(), FALSE, next);
    if (windowWent(self)) return nullptr;
    if (next.isNull()) {
      out = cur;
      break;
    }
    if (next->getParent() != cur.get() || cur->getFirstChild() != next.get()) {
      // Collapsed, or nothing below: the nearer of the two rows.
      out = (k / 2 < g - n) ? cur : next;
      break;
    }
    if (n <= count) {
      // The row of cur itself.
      out = cur;
      break;
    }
    if (k == 0 && n == g) {
      out = next;
      break;
    }
    ++count;
    last = cur;
    cur = next;
  }
  if (out.isNull() && cur.isNull()) out = last;
  rowGuard_ = FALSE;
  return out.get();
}
