// What a drag carries: a data source made by the dragging window, offering
// global-memory blocks by clipboard format, and the data object through
// which a drop target (or a paste) looks at it.
//
// Drags happen inside this program only, so a data object sees either a
// source made here or the clipboard; the clipboard brings only text from
// other programs. Data of the program's registered formats is therefore
// always its own, made in this process.
#pragma once

#include <vector>

#include "platform/mfc/msgmap.h"
#include "platform/ui/clipboard.h"

typedef WORD CLIPFORMAT;
typedef DWORD DROPEFFECT;
#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#define DROPEFFECT_MOVE 2u
#define DROPEFFECT_LINK 4u
#define DROPEFFECT_SCROLL 0x80000000u

class COleDataSource : public CCmdTarget {
 public:
  COleDataSource();
  ~COleDataSource() override;

  // The source takes the block (and frees it); a format given again
  // replaces the earlier block. Formats are offered in the order given.
  void CacheGlobalData(CLIPFORMAT format, HGLOBAL data);
  void Empty();
  // Runs the drag until the button is released or Escape is pressed: the
  // drop targets under the mouse are asked in turn. With a start rectangle
  // (screen coordinates) the drag begins only once the mouse leaves it.
  // Returns the effect of the drop, DROPEFFECT_NONE when nothing was
  // dropped.
  DROPEFFECT DoDragDrop(DWORD effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                        const RECT* startRect = nullptr);
  // Lets go of the caller's reference: the source deletes itself with the
  // last one (a drag in progress holds one).
  DWORD InternalAddRef();
  DWORD InternalRelease();

  BOOL hasFormat(CLIPFORMAT format) const;
  HGLOBAL dataOf(CLIPFORMAT format) const;
  const std::vector<CLIPFORMAT>& formats() const { return order_; }

 private:
  DROPEFFECT runDrag(HWND track, DWORD effects, const RECT* startRect, UINT upMsg);

  struct Item {
    CLIPFORMAT format;
    HGLOBAL data;
  };
  std::vector<Item> items_;
  std::vector<CLIPFORMAT> order_;
  DWORD refs_ = 1;
};

class COleDataObject {
 public:
  COleDataObject() = default;
  ~COleDataObject();
  COleDataObject(const COleDataObject&) = delete;
  COleDataObject& operator=(const COleDataObject&) = delete;

  // Looks at a data source (kept alive while attached).
  void Attach(COleDataSource* source, BOOL autoRelease = TRUE);
  // Hands the source (and the reference held on it) to the caller.
  COleDataSource* Detach();
  void Release();
  // Looks at the clipboard instead; opened only while data is read.
  BOOL AttachClipboard();

  BOOL IsDataAvailable(CLIPFORMAT format) const;
  // A copy the caller owns and frees, or null.
  HGLOBAL GetGlobalData(CLIPFORMAT format) const;

 private:
  COleDataSource* source_ = nullptr;
  BOOL autoRelease_ = FALSE;
  BOOL clipboard_ = FALSE;
};
