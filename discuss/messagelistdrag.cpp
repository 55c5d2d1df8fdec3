// The message list as a drag source and a drop target of items, and its
// Edit > Copy.
#include "discuss/itemtransfer.h"
#include "discuss/messagelist.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"
#include "platform/ui/hooks.h"

namespace {

BOOL isMessageItem(const CItem* item) {
  const BYTE k = item ? item->getKind() : 0;
  return k == kKindSubject || k == kKindReply || k == kKindBulletin;
}

// Whether the mouse leaves the start rectangle (screen coordinates) while
// its button is held: only then is there a drag to build. A plain click or
// double click ends here and asks the server for nothing, where building
// the drag's text may fetch a whole thread.
bool dragBegins(HWND wnd, const CRect& start) {
  ::SetCapture(wnd);
  bool begins = false;
  PlatformInputLoop takesInput(TRUE);
  for (;;) {
    MSG msg;
    if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (::GetCapture() != wnd) break;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(int(msg.wParam));
      break;
    }
    if (msg.message == WM_LBUTTONUP) break;
    if (msg.message == WM_MOUSEMOVE) {
      POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
      ::ClientToScreen(msg.hwnd, &pt);
      if (!start.PtInRect(pt)) {
        begins = true;
        break;
      }
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  if (::GetCapture() == wnd) ::ReleaseCapture();
  return begins && ::GetKeyState(VK_LBUTTON) < 0;
}

// Hands the operations of OLE to the list.
class CListDropTarget : public COleDropTarget {
 public:
  explicit CListDropTarget(CMessageList* list) : list_(list) {}
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override {
    return list_->onDragOver(data, keyState, point);
  }
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override {
    return list_->onDragOver(data, keyState, point);
  }
  void OnDragLeave(CWnd* wnd) override { list_->onDragLeave(); }
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override {
    return list_->onDrop(data, effect, point);
  }
  DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, CPoint point) override {
    return list_->onDragScroll(keyState, point);
  }

 private:
  CMessageList* list_;
};

}  // namespace

void CMessageList::registerDropTarget() {
  if (dropTarget_ || !m_hWnd) return;
  dropTarget_ = std::make_unique<CListDropTarget>(this);
  if (!dropTarget_->Register(this)) dropTarget_.reset();
}

// --- Copy ------------------------------------------------------------------------------

void CMessageList::OnUpdateCopy(CCmdUI* ui) { ui->Enable(isMessageItem(getCurrentNode())); }

void CMessageList::OnCopy() { copyCurrent(); }

void CMessageList::copyCurrent() {
  CItem* item = getCurrentNode();
  if (!isMessageItem(item) || !session_) return;
  copyItem(item, isExpanded(item), session_, this);
}

// --- the drag source ---------------------------------------------------------------------

COleDataSource* CMessageList::makeDragSource(CItem* item) {
  if (!item || !session_) return nullptr;
  CItemRef hold(item);
  auto* source = new COleDataSource;
  if (HGLOBAL data = makeItemDragData(session_, item)) source->CacheGlobalData(getItemClipboardFormat(), data);
  if (item->getKind() != kKindSection) {
    const int mode = item->getKind() == kKindSubject && isExpanded(item) ? 1 : 0;
    if (mode == 1) session_->refreshItem(item, 3);
    CString text;
    // Text that cannot be made leaves the drag with the private format only.
    if (!session_->isClosing() && formatItemAsText(item, session_, 0, mode, text, TRUE, nullptr) >= 0)
      if (HGLOBAL data = globalAllocCopy(LPCSTR(text), size_t(text.GetLength()) + 1))
        source->CacheGlobalData(CF_TEXT, data);
  }
  return source;
}

void CMessageList::OnLButtonDown(UINT flags, CPoint point) {
  COutlineView::OnLButtonDown(flags, point);
  CItem* item = getCurrentNode();
  if (!item || !session_ || isDrawing()) return;
  if (item->getKind() != kKindSection && !hitsExpander(item, point.x)) return;
  CItemRef hold(item);
  CRect start(point.x - kDragSize, point.y - kDragSize, point.x + kDragSize, point.y + kDragSize);
  ClientToScreen(&start);
  if (!dragBegins(m_hWnd, start) || !session_ || session_->isClosing()) return;
  COleDataSource* source = makeDragSource(item);
  if (!source) return;
  source->DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr);
  // The answers belonged to this drag.
  forgetDropAnswers();
  source->InternalRelease();
}

// --- the drop target ---------------------------------------------------------------------

DROPEFFECT CMessageList::onDragOver(COleDataObject* data, DWORD keyState, CPoint point) {
  const int line = lineFromPoint(point);
  if (line >= 0 && line == dropLine_) return dropAnswer_;
  onDragLeave();
  dropLine_ = line;
  dropAnswer_ = DROPEFFECT_NONE;
  COutlineLine* l = lines_.at(line);
  if (!l || !session_ || !data) return DROPEFFECT_NONE;
  // Only items of this session move; text alone is no move.
  if (CItem* dragged = readItemFromData(data, session_)) {
    CItemRef hold(dragged);
    dropAnswer_ = canDropItemOn(session_, dragged, l->item.get(), keyState);
  }
  // Text, also of an item of another session, may open a compose window.
  if (!dropAnswer_ && data->IsDataAvailable(CF_TEXT) && canPasteItem(session_, l->item.get()))
    dropAnswer_ = DROPEFFECT_COPY;
  if (dropAnswer_) redrawLine(0x100, line);
  return dropAnswer_;
}

void CMessageList::onDragLeave() {
  // Forgotten first: the row is drawn without its mark.
  const int line = dropLine_;
  dropLine_ = -1;
  dropAnswer_ = DROPEFFECT_NONE;
  if (line >= 0 && lines_.at(line)) {
    UINT flags = 0;
    if (line == focusLine_) flags = ::GetFocus() == m_hWnd ? 8 : 4;
    redrawLine(flags, line);
  }
}

UINT CMessageList::rowMarks(CItem* item, int line) {
  const UINT marks = COutlineView::rowMarks(item, line);
  return dropAnswer_ && line >= 0 && line == dropLine_ ? marks | kPaintContext : marks;
}

DROPEFFECT CMessageList::onDragScroll(DWORD keyState, CPoint point) {
  CRect client;
  rowClientRect(client);
  if (point.y >= client.top && point.y < client.top + kDragSize) {
    onDragLeave();
    SendMessage(WM_VSCROLL, SB_LINEUP, 0);
  } else if (point.y < client.bottom && point.y >= client.bottom - kDragSize) {
    onDragLeave();
    SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  }
  return DROPEFFECT_NONE;
}

BOOL CMessageList::onDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) {
  int line = dropLine_;
  if (line < 0) line = lineFromPoint(point);
  COutlineLine* l = lines_.at(line);
  CItemRef target(l ? l->item.get() : nullptr);
  onDragLeave();
  if (target.isNull() || !session_ || !data) return FALSE;
  if (CItem* dragged = readItemFromData(data, session_)) {
    CItemRef hold(dragged);
    if (canDropItemOn(session_, dragged, target.get(), MK_LBUTTON))
      return pasteItems(session_, dragged, target.get(), this);
  }
  if (!canPasteItem(session_, target.get())) return FALSE;
  return dropText(target.get(), droppedText(data));
}
