/*
 * Works out how deep each discussion row is indented, and gives rows their height and marked
 * background. computeLevel derives a level from the parent and siblings, and shiftLevel carries a
 * correction down the subtree so that replies keep their distance.
 */
#include "items/contentitem.h"

#include "items/sectionitem.h"
#include "items/textstyle.h"
#include "shell/flat.h"

int itemLevel(const CItem* item) {
  auto* content = dynamic_cast<const CContentItem*>(item);
  return content ? content->getLevel() : 0;
}

void CContentItem::shiftLevel(int delta) {
  level_ = BYTE(level_ + delta);
  for (CItem* c = getFirstChild(); isNode(c); c = c->getNextSibling())
    if (auto* content = dynamic_cast<CContentItem*>(c)) content->shiftLevel(delta);
}

void CContentItem::computeLevel() {
  CItem* parent = getParent();
  if (!isNode(parent) || parent->isContainer()) {
    level_ = 0;
    return;
  }
  const int parentLevel = itemLevel(parent);
  CItem* prev = getPrevSibling();
  if (isNode(prev)) {
    level_ = BYTE(parentLevel + 1);
    auto* prevContent = dynamic_cast<CContentItem*>(prev);
    // The earlier sibling may have been levelled as a lone reply. Under a parent at level 2 it sat
    // at 2; now that a second reply arrives at 3, it and its subtree move in by one.
    if (prevContent && prevContent->level_ != level_) prevContent->shiftLevel(level_ - prevContent->level_);
    return;
  }
  // A lone reply to a reply continues its parent's line without indenting.
  if (linkValue(getNextSibling()) == kLinkNone && !parent->isThreadRoot()) {
    level_ = BYTE(parentLevel);
    return;
  }
  const int wanted = parentLevel + 1;
  if (level_ != wanted) shiftLevel(wanted - level_);
}

DWORD CContentItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CItem::unflatten(flat, flags, session);
  takeMarkBits(flags);
  return parentId;
}

int CContentItem::rowHeight(int, int, COutlineLine*) { return getTextStyle()->lineHeight; }
int CContentItem::minRowHeight(int, int, COutlineLine*) { return getTextStyle()->lineHeight; }

int CContentItem::lineHeight() const { return getTextStyle()->lineHeight - 2; }

COLORREF CContentItem::getRowBrush(BOOL& has) const {
  // Callers must test has, because the 0 returned for unmarked rows is also the colour black.
  has = markLevel() != 0;
  return has ? rowColours().mark : 0;
}
