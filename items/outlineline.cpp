/*
 * Tells which part of an outline row lies under a point, trying the author's name first, and
 * whether an item's slots meet a filter's mask.
 */
#include "items/outlineline.h"

#include "items/item.h"

int CAuthorLine::hitTest(int x, int y, BOOL& handled) const {
  handled = FALSE;
  if (authorRect.PtInRect(CPoint(x, y))) {
    handled = TRUE;
    return kHitAuthor;
  }
  return kHitNothing;
}

int CPostLine::hitTest(int x, int y, BOOL& handled) const {
  if (CAuthorLine::hitTest(x, y, handled) == kHitAuthor) return kHitAuthor;
  if (hasSummaryMarker() && x >= marker.x && x <= marker.x + 7 && y <= marker.y) {
    handled = TRUE;
    return kHitSummaryMarker;
  }
  if ((fileFlags & kFileRectValid) && fileRect.PtInRect(CPoint(x, y))) {
    // With kFileClickTaken set, the file part is still reported but handled stays FALSE.
    handled = (fileFlags & kFileClickTaken) == 0;
    return kHitFilePart;
  }
  handled = FALSE;
  return kHitNothing;
}

BOOL CItemFilter::matches(const CItem* item) const { return item && (item->getSlots() & mask_) != 0; }
