#include "items/itemtexts.h"

#include "items/item.h"

namespace {
CString countText(int count, UINT oneId, LPCSTR one, UINT manyId, LPCSTR many) {
  if (count == 0) return CString();
  if (count == 1) return itemString(oneId, one);
  CString format = itemString(manyId, many);
  // The table's text takes one number; anything else in it is shown as is.
  CString filled;
  int at = format.Find("%d");
  if (at < 0) {
    filled = format;
  } else {
    CString n;
    n.Format("%d", count);
    filled = format.Left(at) + n + format.Mid(at + 2);
  }
  return "(" + filled;
}
}  // namespace

CString replyCountText(int count) { return countText(count, 135, "(1 reply)", 134, "%d replies)"); }
CString itemCountText(int count) { return countText(count, 152, "(1 item)", 151, "%d items)"); }
