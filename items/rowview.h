// What an item asks of the outline window it paints its row in.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

class CDC;
class CItem;
class CItemFilter;
class CItemSession;
class COutlineSource;

class CRowView {
 public:
  virtual ~CRowView() = default;
  // The posting icons in their alternative form.
  virtual BOOL altPostingIcons() const { return FALSE; }
  // The session whose user the rows are painted for.
  virtual CItemSession* itemSession() const { return nullptr; }

  // --- what rows draw with ---
  // The context bound for drawing; rows paint nothing without one.
  virtual CDC* rowDC() { return nullptr; }
  // A memory context compatible with it for the strips; null lets the row
  // make its own.
  virtual CDC* rowMemoryDC() { return nullptr; }
  // The width rows lay out in: the client width, the page width while
  // printing.
  virtual int rowAreaWidth() { return 0; }
  // The tree the rows come from (connectors ask it about neighbours).
  virtual COutlineSource* rowSource() { return nullptr; }
  // The rows whose full text shows; null: none.
  virtual const CItemFilter* fullTextFilter() { return nullptr; }
  // (offset, length) pairs of a row's text to highlight.
  virtual void findHighlights(const CString& text, CWordArray& ranges) {}
  // Header column starts of a hit list (n = 1, 2); 0 when there are none.
  virtual int columnEdge(int n) { return 0; }

  // --- attachments inside message rows ---
  virtual CItem* selectedAttachment() { return nullptr; }
  virtual void setSelectedAttachment(CItem* file) {}
  // While a click is measured: the point relative to the row's top.
  virtual BOOL rowHitPoint(POINT& point) { return FALSE; }

  // The focus row of an active window is read as it is painted: opened
  // through the view's session (the bits alone when it has none).
  virtual void openItem(CItem* item);

  // --- what an item's context menu asks of the window ---
  virtual BOOL canPost() { return FALSE; }
  // Item > Delete for the current item.
  virtual BOOL canDelete() { return FALSE; }
  // Item > Close for the item.
  virtual BOOL canClose(CItem* item) { return FALSE; }
  // The rights word of the window's section (0x04 post, 0x80 break a lock).
  virtual WORD sectionRights() { return 0; }
  // The window shows the user's personal area.
  virtual BOOL rootIsPersonal() { return FALSE; }
};
