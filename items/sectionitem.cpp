/*
 * Reads a section from its flat record, writes it back, and derives from its fields and parent
 * chain what a row shows. The record's flags choose which groups of fields are read, so a call may
 * fill in only part of a section and leave the rest as it was.
 */
#include "items/sectionitem.h"

#include "items/itemtexts.h"
#include "items/textstyle.h"
#include "shell/flat.h"

DWORD CSectionItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  if (flags & kRecordSectionCount) {
    WORD count = flat.getShort();
    BYTE state = flat.getByte();
    setStateFromWire(count, state);
  } else {
    // A record without a count resets the section to childless; an earlier count does not survive.
    childCount = 0;
  }
  DWORD parentId = CContentItem::unflatten(flat, flags, session);
  if (flags & kRecordSummary) {
    iconNumber = flat.getShort();
    if (iconNumber >= kSectionIconCount) iconNumber = 0;
    flat.getString(name);
    if (name.GetLength() > kMaxName) name = name.Left(kMaxName);
    sectionFlags = flat.getShort();
    c = flat.getNumber();
    rights = flat.getShort();
    p = flat.getLong();
    q = flat.getLong();
    r = flat.getLong();
  }
  if (flags & kRecordDetails) {
    a = flat.getNumber();
    b = flat.getNumber();
    d = flat.getNumber();
    // When details come without a summary, the sectionFlags already held decide what is read here.
    if (sectionFlags & kFlagWeb) {
      flat.getShort();
      if (sectionFlags & kFlagWebText)
        flat.getString(webText);
      else
        webNumber = flat.getLong();
    }
  }
  if (!(flags & kRecordKeepNewBelow)) clearNewBelow();
  return parentId;
}

// The layout is not the one unflatten reads: a and b go before c, and rights is left out, so the
// two do not round-trip.
void CSectionItem::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.putShort(iconNumber);
  flat.putString(name);
  flat.putShort(sectionFlags);
  flat.putNumber(a);
  flat.putNumber(b);
  flat.putNumber(c);
  flat.putNumber(d);
  flat.putLong(p);
  flat.putLong(q);
  flat.putLong(r);
  if (sectionFlags & kFlagWeb) {
    if (sectionFlags & kFlagWebText)
      flat.putString(webText);
    else
      flat.putLong(webNumber);
  }
}

void CSectionItem::computeLevel() {
  CItem* parent = getParent();
  level_ = BYTE(isNode(parent) ? itemLevel(parent) + 1 : 0);
}

CString CSectionItem::getTitle() const {
  if (childCount == 0) return name;
  return name + " " + replyCountText(childCount);
}

CString CSectionItem::getDisplayTitle() const { return itemString(129, "Section ") + name; }

RowIconStrip CSectionItem::getIcon(int& width, int& x, CRowView*) {
  width = 12;
  x = 0;
  return kStripSection;
}

BOOL CSectionItem::isValidUnder(const CItem* parent) const { return parent && parent->getKind() == kKindSection; }

CTextStyle* CSectionItem::getTextStyle() const { return textStyle(kStyleSection); }

int CSectionItem::lineHeight() const { return getTextStyle()->lineHeight - 2; }

void CSectionItem::copyLabel(CString& out) const {
  out = name;
  // The loop ends at the node whose own parent is no node, which keeps the top item out: C under B
  // under A under the top item gives "A:B:C".
  for (CItem* up = getParent(); isNode(up) && isNode(up->getParent()); up = up->getParent())
    if (auto* section = dynamic_cast<CSectionItem*>(up)) out = section->name + ":" + out;
}
