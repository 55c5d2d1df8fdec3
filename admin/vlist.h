// The virtual list control "VList": a list box that holds one page of rows
// and asks its parent window for every other row, one message at a time.
// The directory dialogs answer from the user directory's slots.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/ui/winuser.h"

// The record passed by address with every row request (lParam). The parent
// reads and writes it during the message.
struct VListRequest {
  // Maps a row key to a position on the scale of the count.
  typedef int (*PositionMapper)(int key);

  int controlId = 0;
  // 0 a row was delivered; kEnd no such row; anything else: no row now.
  int status = 0;
  // Rows the control still needs after this one.
  int rowsWanted = 0;
  // In: the reference key; out: the delivered row's key.
  int key = 0;
  // In: the reference ordinal (positional mode), -1 keyed; out of the
  // count request: the number of rows.
  int position = 0;
  PositionMapper positionMapper = nullptr;
  // Out: the delivered row's text, kept alive by the parent until its next answer.
  const char* text = nullptr;
  int findFlag = 0;

  static constexpr int kEnd = -2;
  static constexpr int kNotNow = -1;
};

namespace vlist {
// The control's class name and the id of the dialogs' directory lists.
constexpr const char* kClassName = "VList";
constexpr int kDirectoryListId = 2042;
constexpr int kInnerListId = 100;

// Control messages sent to a VList.
enum : UINT {
  kReset = 1524,
  kSelect = 1525,
  kGetSelection = 1526,
  kGetText = 1527,
  kGetTextLength = 1528,
  kGetCount = 1529,
  kFindAndShow = 1530,
  kFind = 1531,
  kItemRect = 1532,
  kItemData = 1533,
  kSetItemData = 1534,
  kSetRowHeight = 1535,
  kGetRowHeight = 1536,
  kFindNoSelect = 1537,
  kInit = 1538,
  kFirstVisibleKey = 1540,
  kScrollToKey = 1541,
  kGetHExtent = 1542,
  kSetHExtent = 1543,
  kRefresh = 1544,
  kPageRows = 1545,
  kScrollDown = 1546,
  kScrollUp = 1547,
};

// Row requests sent to the parent (wParam 0, lParam the VListRequest).
enum : UINT {
  kAskFind1 = 1624,
  kAskFind2 = 1625,
  kAskItemData = 1627,
  kAskText = 1628,
  kAskTextLength = 1629,
  kAskFirst = 1630,
  kAskPrev = 1631,
  kAskNext = 1632,
  kAskLast = 1633,
  kAskLocate = 1634,
  kAskCount = 1635,
  kAskPosition = 1636,
};

// Notifications to the parent: a row left the page (lParam its key); every
// row left the page.
enum : UINT { kRowLeft = 1724, kAllRowsLeft = 1725 };

// The control's own style bits.
enum : DWORD { kStyleFrame3D = 0x4000, kStyleKeyed = 0x8000 };
// The style of the dialogs' directory lists.
constexpr DWORD kDialogStyle = 0x50a1d151;
}  // namespace vlist

// Registers the window class once per process; FALSE when it failed.
BOOL registerVListClass(HINSTANCE instance);
