// The band's tiles as drag sources and drop targets: a tile drags its
// section (move only); a tile takes items that may move onto its section and
// text, which starts a new subject there.
#include <cstring>

#include "discuss/composewnd.h"
#include "discuss/itemtransfer.h"
#include "discuss/messagelist.h"
#include "discuss/tilewnd.h"
#include "items/sectionitem.h"

namespace {

// Hands the operations of OLE to the band.
class CTileDropTarget : public COleDropTarget {
 public:
  explicit CTileDropTarget(CTileWnd* band) : band_(band) {}
  DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) override {
    return band_->onTileDragOver(data, keyState, point);
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) override {
    return band_->onTileDragOver(data, keyState, point);
  }
  void OnDragLeave(CWnd*) override { band_->onTileDragLeave(); }
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override {
    return band_->onTileDrop(data, effect, point);
  }
  // The band does not scroll.
  DROPEFFECT OnDragScroll(CWnd*, DWORD, CPoint) override { return DROPEFFECT_NONE; }

 private:
  CTileWnd* band_;
};

BOOL inside(const CTile* tile, CPoint p) {
  return tile && p.x >= tile->rect.left && p.x <= tile->rect.right && p.y >= tile->rect.top &&
         p.y <= tile->rect.bottom;
}

// The dropped text, read no further than its block: a block without its
// terminating zero ends where the block ends.
CString droppedText(COleDataObject* data) {
  HGLOBAL block = data->GetGlobalData(CF_TEXT);
  if (!block) return CString();
  CString text;
  if (const auto* p = static_cast<const char*>(::GlobalLock(block))) {
    const size_t size = ::GlobalSize(block);
    const void* end = std::memchr(p, 0, size);
    text = CString(p, int(end ? static_cast<const char*>(end) - p : ptrdiff_t(size)));
    ::GlobalUnlock(block);
  }
  ::GlobalFree(block);
  return text;
}

}  // namespace

void CTileWnd::registerDropTarget() {
  if (dropTarget_ || !m_hWnd) return;
  dropTarget_ = std::make_unique<CTileDropTarget>(this);
  if (!dropTarget_->Register(this)) dropTarget_.reset();
}

COleDataSource* CTileWnd::makeTileDragSource(CTile* tile) {
  if (!tile || !tile->item.get() || !session_ || isClosing()) return nullptr;
  HGLOBAL data = makeItemDragData(session_, tile->item.get());
  if (!data) return nullptr;
  auto* source = new COleDataSource;
  source->CacheGlobalData(getItemClipboardFormat(), data);
  return source;
}

void CTileWnd::dragPressedTile() {
  CTile* tile = pressed_;
  if (!tile) return;
  if (pressedLook_) {
    pressedLook_ = FALSE;
    drawTile(tile, FALSE);
  }
  pressed_ = nullptr;
  above_ = nullptr;
  if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  // The drop may rebuild the tiles (a section moved): only the section is
  // held across the drag.
  CItemRef section(tile->item);
  COleDataSource* source = makeTileDragSource(tile);
  if (!source) return;
  source->DoDragDrop(DROPEFFECT_MOVE, nullptr);
  forgetDropAnswers();
  source->InternalRelease();
}

void CTileWnd::frameDropTile(BOOL on) {
  if (!dropTile_ || !m_hWnd) return;
  CRect frame = dropTile_->rect;
  frame.InflateRect(2, 2, 3, 3);
  if (on) {
    // At once, while the mouse is held: the paint draws it again.
    CClientDC dc(this);
    CBrush cyan;
    cyan.CreateSolidBrush(kDropFrameColour);
    CRect r = dropTile_->rect;
    r.InflateRect(1, 1, 2, 2);
    dc.FrameRect(&r, &cyan);
  } else {
    InvalidateRect(&frame);
  }
}

DROPEFFECT CTileWnd::onTileDragOver(COleDataObject* data, DWORD keyState, CPoint point) {
  CTile* above = nullptr;
  if (dropTile_ && inside(dropTile_, point)) {
    tileAt(point, &above);
    if (!inside(above, point)) return dropEffect_;
  }
  onTileDragLeave();
  if (!data || !session_ || isClosing()) return DROPEFFECT_NONE;
  CTile* tile = tileAt(point);
  if (!tile) return DROPEFFECT_NONE;
  dropTile_ = tile;
  CItem* target = tile->item.get();
  if (!target) return DROPEFFECT_NONE;
  CItemRef hold(target);
  if (data->IsDataAvailable(getItemClipboardFormat())) {
    // An item of another session (or data that names none) is refused,
    // whatever text comes with it.
    if (CItem* dragged = readItemFromData(data, session_)) {
      CItemRef draggedHold(dragged);
      dropEffect_ = canDropItemOn(session_, dragged, target, keyState);
    }
  } else if (data->IsDataAvailable(CF_TEXT)) {
    dropEffect_ = canPasteItem(session_, target) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  if (dropEffect_) frameDropTile(TRUE);
  return dropEffect_;
}

void CTileWnd::onTileDragLeave() {
  if (dropTile_ && dropEffect_) frameDropTile(FALSE);
  dropTile_ = nullptr;
  dropEffect_ = DROPEFFECT_NONE;
}

BOOL CTileWnd::onTileDrop(COleDataObject* data, DROPEFFECT, CPoint point) {
  CTile* tile = dropTile_ ? dropTile_ : tileAt(point);
  CItemRef target(tile ? tile->item.get() : nullptr);
  onTileDragLeave();
  if (target.isNull() || !data || !session_ || isClosing()) return FALSE;
  if (data->IsDataAvailable(getItemClipboardFormat())) {
    CItem* dragged = readItemFromData(data, session_);
    if (!dragged) return FALSE;
    CItemRef hold(dragged);
    if (!canDropItemOn(session_, dragged, target.get(), 0)) return FALSE;
    return pasteItems(session_, dragged, target.get(), this);
  }
  if (!data->IsDataAvailable(CF_TEXT) || !canPasteItem(session_, target.get())) return FALSE;
  const CString text = droppedText(data);
  CItemRef postbox;
  session_->findPostbox(postbox, target.get());
  if (!postbox.get() || !list_) return FALSE;
  return openNewSubjectWindow(list_, session_, postbox.get(), nullptr, text) != nullptr;
}
