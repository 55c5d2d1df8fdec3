/*
 * Keeps and draws a band of section tiles: the path from the top section down to the current one
 * as an overlapping staircase, one tile at the right end, and below them a sorted grid of the
 * current section's children. A click goes by tileAt and the kind of tile to descendInto, goBackTo
 * or one of the Personal mode pair, which change path_, lay it out and pass the section to
 * setCurrent; that rebuilds the grid, places the list under it and gives the list its new root.
 * rightEnd_, pressed_, above_, menuTile_ and dropTile_ are plain pointers to tiles owned elsewhere
 * in the band, so they need care whenever tiles are destroyed. Layout between size messages relies
 * on width_, which OnSize stores. The normal end is destroy(), which releases everything and
 * deletes the object.
 */
#include "discuss/tilewnd.h"

#include <algorithm>

#include "discuss/dorvelresources.h"
#include "discuss/messagelist.h"
#include "discuss/sectioncommands.h"
#include "items/sectionitem.h"
#include "items/appearance.h"
#include "shell/iconstrip.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"

namespace {

constexpr COLORREF kGrey = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kBlue = RGB(0, 0, 0xFF);
constexpr int kMarkerSize = 5;
constexpr int kPressSlop = 16;

// Null for a null item and for any other kind, so callers use it both as the test and as the cast.
CSectionItem* asSection(CItem* item) {
  return isNode(item) && item->getKind() == kKindSection ? static_cast<CSectionItem*>(item) : nullptr;
}

// The rights word lacks the read bit and holds nothing but the bits that
// say so: the section shows, greyed.
BOOL isGreyedRights(WORD rights) { return rights != 0 && (rights & ~WORD(0x0301)) == 0; }

void fillMarker(CDC* dc, int x, int y, COLORREF colour) {
  CBrush brush;
  brush.CreateSolidBrush(colour);
  CRect r(x, y, x + kMarkerSize, y + kMarkerSize);
  dc->FillRect(&r, &brush);
}

}  // namespace

// --- tiles -------------------------------------------------------------------------------------

CTile::CTile(CTileWnd* owner, CItem* item, int icon, const CString& text)
    : icon(icon), text(text), item(item), owner(owner) {}

// Read from the item each time, so a renamed section shows its new name at the next paint; text
// serves only a tile without an item.
CString CTile::title() const {
  if (CSectionItem* s = asSection(item.get())) return s->name;
  if (CItem* i = item.get()) return i->getTitle();
  return text;
}

void CTile::draw(CDC* dc, BOOL pressed) {
  // The outline is drawn on rect.right and rect.bottom themselves, which a Windows rectangle
  // leaves out; hence the extra pixel here and wherever a tile is invalidated.
  CRect visible = rect;
  visible.InflateRect(1, 1);
  if (!dc->RectVisible(&visible)) return;
  // The shared pens, or pens of the same system colours before they exist.
  CUiResources* res = currentUiResources;
  CPen* light = res ? res->buttonHighlightPen() : nullptr;
  CPen* dark = res ? res->buttonShadowPen() : nullptr;
  CPen ownLight, ownDark;
  if (!light || !light->GetSafeHandle()) {
    ownLight.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    light = &ownLight;
  }
  if (!dark || !dark->GetSafeHandle()) {
    ownDark.CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    dark = &ownDark;
  }
  // Swapping the two pens turns the raised edge into a sunken one; together with the shift of one
  // pixel below it makes the pressed look.
  if (pressed) std::swap(light, dark);
  CPen* old = dc->SelectObject(light);
  // LineTo leaves out its end pixel, and each following line starts on it; the last one ends at
  // the corner where the first began, so the frame closes.
  dc->MoveTo(rect.left, rect.bottom);
  dc->LineTo(rect.left, rect.top);
  dc->LineTo(rect.right, rect.top);
  dc->SelectObject(dark);
  dc->LineTo(rect.right, rect.bottom);
  dc->LineTo(rect.left, rect.bottom);
  if (old) dc->SelectObject(old);

  const int shift = pressed ? 1 : 0;
  CRect face(rect.left + shift, rect.top + shift, rect.right + shift, rect.bottom + shift);
  CSectionItem* section = asSection(item.get());
  // An item that is no section counts as rights 0, which isGreyedRights rejects, so its text keeps
  // the normal colour.
  const WORD rights = section ? section->rights : 0;
  if (section && (rights & CSectionItem::kRightRead) && section->isNew())
    fillMarker(dc, face.right - 7, face.top + 3, kBlue);
  if (section && (owner->displayFlagsBelowMarker()) && section->hasSecondChild())
    fillMarker(dc, face.right - 7, face.bottom - 7, section->hasNewBelow() ? kBlue : kGrey);
  iconStrip.drawIcon(dc, face.left + 3, face.top + 3, icon, 0);

  CString shown = title();
  // cut is the number of letters kept, set by layoutGrid when columns are narrow; 0 means the
  // whole name. A cut that is not shorter than the present name is ignored.
  if (cut > 0 && cut < shown.GetLength()) shown = shown.Left(cut) + "...";
  CRect textRect(face.left + 32, face.top + 3, face.right - 3, face.bottom - 3);
  // The mark's background is fitted to the text, centred by hand because DT_VCENTER below centres
  // the text in the same way.
  if (item.get() && item->markLevel() != 0) {
    CSize extent = dc->GetTextExtent(shown);
    int top = textRect.top + (textRect.Height() - extent.cy) / 2;
    CRect mark(textRect.left - 1, top, textRect.left + extent.cx + 1, top + extent.cy);
    dc->FillRect(&mark, markBrush());
  }
  dc->SetTextColor(isGreyedRights(rights) ? kGrey : ::GetSysColor(COLOR_BTNTEXT));
  dc->DrawText(shown, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX);
}

// Path tiles overlap, and CTile::draw leaves the inside of the frame unpainted, so the face is
// filled first to cover the tile underneath.
void CPathTile::draw(CDC* dc, BOOL pressed) {
  CRect face(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  if (dc->RectVisible(&face)) {
    CBrush brush;
    brush.CreateSysColorBrush(COLOR_BTNFACE);
    dc->FillRect(&face, &brush);
  }
  CTile::draw(dc, pressed);
}

// --- the band ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTileWnd, CParticipantWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_SETCURSOR()
  ON_WM_CHAR()
  ON_WM_KEYDOWN()
  ON_WM_SYSCOLORCHANGE()
  ON_WM_RBUTTONDOWN()
  ON_MESSAGE(CTileWnd::kMsgMenuDone, OnMenuDone)
  ON_MESSAGE(CTileWnd::kMsgRelayoutGrid, OnRelayoutGrid)
  ON_COMMAND(kCmdNewSubsection, OnNewSubsection)
  ON_UPDATE_COMMAND_UI(kCmdNewSubsection, OnUpdateNewSubsection)
  ON_COMMAND(kCmdManageSection, OnManage)
  ON_UPDATE_COMMAND_UI(kCmdManageSection, OnUpdateManage)
  ON_COMMAND(kCmdSectionPermissions, OnPermissions)
  ON_UPDATE_COMMAND_UI(kCmdSectionPermissions, OnUpdatePermissions)
  ON_COMMAND(kCmdDeleteSection, OnDeleteSection)
  ON_UPDATE_COMMAND_UI(kCmdDeleteSection, OnUpdateDeleteSection)
  ON_COMMAND(kCmdSectionMap, OnMap)
  ON_UPDATE_COMMAND_UI(kCmdSectionMap, OnUpdateMap)
  ON_COMMAND(kCmdClearJewels, OnClearJewels)
  ON_COMMAND(kCmdGoToMark, OnGoToMark)
  ON_UPDATE_COMMAND_UI(kCmdGoToMark, OnUpdateGoToMark)
  ON_COMMAND_EX(kCmdMarkHigh, OnMark)
  ON_COMMAND_EX(kCmdMarkSection, OnMark)
  ON_COMMAND_EX(kCmdMarkLow, OnMark)
  ON_COMMAND_EX(kCmdUnmark, OnMark)
  ON_UPDATE_COMMAND_UI(kCmdMarkHigh, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(kCmdMarkSection, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(kCmdMarkLow, OnUpdateMark)
  ON_UPDATE_COMMAND_UI(kCmdUnmark, OnUpdateMark)
  ON_COMMAND(kCmdCopySectionUrl, OnCopyUrl)
  ON_COMMAND(kCmdWebPrevious, OnWebHistory)
  ON_COMMAND(kCmdWebNext, OnWebHistory)
  ON_COMMAND(kCmdNewFolder, OnNewFolder)
  ON_UPDATE_COMMAND_UI(kCmdNewFolder, OnUpdateNewFolder)
  ON_COMMAND(kCmdItemInfo, OnItemInfo)
  ON_UPDATE_COMMAND_UI(kCmdItemInfo, OnUpdateItemInfo)
END_MESSAGE_MAP()

void CTileWnd::CloseListener::detach() {
  CSessionListener::detach();
  // The session ends below the window: its frame closes the usual way.
  if (band_->m_hWnd) {
    // Posted, not sent: the frame closes from the message loop, after the session's call to detach
    // has returned.
    if (CWnd* frame = band_->GetParent()) frame->PostMessage(WM_CLOSE);
  }
}

// The list is made here and belongs to the band; destroy() or the destructor deletes it.
CTileWnd::CTileWnd() : list_(new CMessageList) { mainChild_ = list_; }

CTileWnd::~CTileWnd() {
  // destroy() is the normal way out; a band that never got there still
  // lets go of what it holds.
  if (!closing_) {
    closing_ = TRUE;
    if (session_) session_->removeWindow(this);
    delete list_;
    list_ = nullptr;
    listener_.reset();
    if (session_) session_->release();
  }
}

BOOL CTileWnd::displayFlagsBelowMarker() const { return (displayFlags_ & 1) != 0; }

// Takes a reference that destroy() or the destructor gives back. Attach before the window is
// created: OnCreate loads the first section only when a session is there, and this method itself
// loads none.
void CTileWnd::attachSession(CClientSession* session) {
  session_ = session;
  session->addRef();
  session->addWindow(this);
  listener_ = std::make_unique<CloseListener>(session, this);
  list_->setSession(session);
  if (!personal_) showPersonalArea();
}

void CTileWnd::showPersonalArea() {
  CClientConnection* connection = session_ ? session_->connection() : nullptr;
  CItem* personal = connection ? connection->specialRecord() : nullptr;
  if (!personal) return;
  CString label;
  label.LoadString(kStrPersonal);
  auto tile = std::make_unique<CTile>(this, personal, kPersonalIcon, label);
  int w = textWidth(label) + kPersonalTileExtra;
  // Only width and height count here; layoutPath moves the tile to the right edge and keeps its
  // width.
  tile->rect = CRect(0, 5, w, 5 + kTileHeight - 1);
  personal_ = std::move(tile);
  rightEnd_ = personal_.get();
}

// Called while the window stays open for another user; userSwitched fills the band again
// afterwards.
void CTileWnd::userLeaving() {
  if (closing_) return;
  stopPane();
  setPaneState(0);
  hidePanes();
  // Before the tiles are cleared, because isPersonalMode reads the mode from path_.
  if (isPersonalMode()) leavePersonalMode(FALSE);
  // Nothing of the previous user's stays: not the path into its tree, not
  // its personal area, not the list of its postings.
  parked_.clear();
  parkedEnd_.reset();
  // It pointed into parkedEnd_ or personal_, both of which go here.
  rightEnd_ = nullptr;
  if (personal_) forgetTile(personal_.get());
  personal_.reset();
  clearTiles();
  current_.release();
  if (list_ && list_->m_hWnd) list_->resetToRoot(nullptr);
  if (m_hWnd) Invalidate();
}

void CTileWnd::userSwitched() {
  if (isClosing()) return;
  showPersonalArea();
  CItemRef top;
  session_->firstChildPastPostbox(top, nullptr);
  if (top.get()) {
    reload(top.get());
  } else {
    // Without a section no reload runs, but the personal tile was just made at x = 0 and needs
    // layoutPath to reach its place at the right.
    layoutPath(width_);
    if (m_hWnd) Invalidate();
  }
}

CFont* CTileWnd::tileFont() { return currentUiResources ? currentUiResources->dialogFont() : nullptr; }

int CTileWnd::textWidth(const CString& text) {
  // Text is also measured before the window exists, as when attachSession makes the personal tile;
  // a null window then gives the screen's device context.
  CClientDC dc(m_hWnd ? this : nullptr);
  CFont* font = tileFont();
  CFont* old = font && font->GetSafeHandle() ? dc.SelectObject(font) : nullptr;
  int w = dc.GetTextExtent(text).cx;
  if (old) dc.SelectObject(old);
  return w;
}

// A band without a session counts as closing, so after this test session_ may be used without
// another check.
BOOL CTileWnd::isClosing() const { return closing_ || !session_ || session_->isClosing(); }

BOOL CTileWnd::isPersonalSection(CItem* item) const {
  return item && personal_ && personal_->item.get() == item;
}

// There is no flag for the mode: it is on when the path is exactly the first tile and the personal
// one. Code that changes path_ must ask before the change if it needs the old answer.
BOOL CTileWnd::isPersonalMode() const {
  return path_.size() == 2 && personal_ && isPersonalSection(path_[1]->item.get());
}

int CTileWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CParticipantWnd::OnCreate(cs) == -1) return -1;
  // Before reload, since layoutGrid takes this as the least width for a name.
  minTextWidth_ = textWidth("Minimum Width");
  registerDropTarget();
  if (session_) {
    CItemRef top;
    session_->firstChildPastPostbox(top, nullptr);
    if (top.get()) reload(top.get());
  }
  return 0;
}

// --- layout ------------------------------------------------------------------------------------

BOOL CTileWnd::layoutPath(int width) {
  // Room for the path: the whole width less the right-end tile and 14 pixels. The tiles are placed
  // freely first and pushed together afterwards if they run past it.
  int available = width;
  if (rightEnd_) available -= rightEnd_->rect.Width() + 14;
  const int n = int(path_.size());
  int step = 14;
  // Up to three tiles step down by 14 pixels each. From four on the step shrinks so that the whole
  // staircase drops no more than 28: four tiles step by 28 / 3 = 9, five by 28 / 4 = 7.
  if ((n + 1) * 14 > 56) step = 28 / (n - 1);
  int x = kPathStart, y = kPathStart;
  for (int i = 0; i < n; ++i) {
    CRect& r = path_[size_t(i)]->rect;
    // As wide as the title is now: a section renamed meanwhile, by this
    // window or another, keeps its name inside its tile.
    const int w = textWidth(path_[size_t(i)]->title()) + kPathTileExtra;
    if (i > 0) {
      // Each tile begins 14 pixels before the right edge of the previous one and so covers its
      // end.
      x = path_[size_t(i - 1)]->rect.right - 14;
      y = path_[size_t(i - 1)]->rect.top + step;
    }
    r = CRect(x, y, x + w, y + kTileHeight - 1);
  }
  int overflow = 0;
  if (n > 0) {
    overflow = path_.back()->rect.right - (available - 7);
    const int last = path_.back()->rect.left;
    // The last tile moves left by the overflow, the first stays, and those between move in
    // proportion to their distance from the left, keeping their widths. With the last at 300 and
    // an overflow of 60, a tile at 150 goes to 150 * 240 / 300 = 120.
    if (overflow > 0 && n >= 2 && last > 0) {
      for (int i = 1; i < n - 1; ++i) {
        CRect& r = path_[size_t(i)]->rect;
        const int w = r.Width();
        r.left = int(long(r.left) * (last - overflow) / last);
        r.right = r.left + w;
      }
      path_.back()->rect.OffsetRect(-overflow, 0);
    } else {
      // Cleared when nothing was moved, so that pathOverflow_ records only a shift that took
      // place.
      overflow = 0;
    }
  }
  if (rightEnd_) {
    const int w = rightEnd_->rect.Width();
    rightEnd_->rect.left = width - w - 7;
    rightEnd_->rect.right = rightEnd_->rect.left + w;
  }
  // TRUE tells the caller that tiles already on the path have moved, so that redrawing a single
  // tile is not enough.
  const BOOL changed = step != pathStep_ || overflow != pathOverflow_;
  pathStep_ = step;
  pathOverflow_ = overflow;
  return changed;
}

void CTileWnd::closeSessionBadly() {
  if (closing_ || !session_) return;
  session_->close(kStrBadSubsection, 1);
}

// Builds the grid anew from the children of current_ and returns the y at which the list begins.
// Every earlier subsection tile is destroyed, so no caller may use a pointer to one afterwards.
int CTileWnd::layoutGrid(int cx, int cy) {
  if (cx == 0) return 0;
  deleteSubsectionTiles();
  // Held by reference, because fetching the next sibling may wait for the server and the tiles are
  // made only after the walk.
  std::vector<CItemRef> sections;
  int widest = 0;
  if (session_ && current_.get()) {
    CItemRef child;
    session_->firstChildPastPostbox(child, current_.get());
    while (child.get()) {
      // The children past the postbox must all be sections; another kind closes the session and
      // ends the walk.
      if (child->getKind() != kKindSection) {
        closeSessionBadly();
        break;
      }
      sections.push_back(child);
      widest = std::max(widest, textWidth(asSection(child.get())->name) + 5);
      CItemRef next;
      session_->getNextSibling(next, child.get());
      child = next;
    }
  }
  widest = std::max(widest, minTextWidth_);
  // A client narrower than a tile still gets one column of what room there is.
  const int room = std::max(cx - 8, 1);
  int tileWidth = std::min(widest + 40, cx - 12);
  // As many columns as fit at the width of the longest name, then the room is shared out evenly.
  // With cx = 600 and 150 for tile and gap, 592 / 150 gives 3 columns, each 592 / 3 = 197 less the
  // gap.
  int columns = std::max(room / std::max(tileWidth + kGridGap, 1), 1);
  int columnWidth = room / columns - kGridGap;
  const int count = int(sections.size());
  const int h = kTileHeight;
  BOOL compact = FALSE;
  // Rounded up: 7 sections in 3 columns need (2 + 7) / 3 = 3 rows.
  int rows = (columns - 1 + count) / columns;
  // If fewer than 60 pixels would be left under the grid, it changes to narrower columns whose
  // names may be cut. For 12 sections in a client 600 by 234 with 40 pixels a row: c = 592 / 44 =
  // 13, so one row is the minimum; 234 - 134 = 100 allows 100 / 40 = 2 rows, hence 6 columns.
  if (count > 0 && cy - kGridTop - (h + kGridGap) * rows < 60) {
    compact = TRUE;
    const int c = std::max(1, room / 44);
    const int space = std::max(cy - 134, ((c - 1 + count) / c) * (h + kGridGap));
    rows = std::max(1, space / (h + kGridGap));
    columns = std::max(1, (rows - 1 + count) / rows);
    columnWidth = std::max(80, (cx - (columns * kGridGap + 4)) / columns);
  }
  // Stable: two names swap only when the first sorts after the second.
  std::stable_sort(sections.begin(), sections.end(), [](const CItemRef& a, const CItemRef& b) {
    return asSection(a.get())->name.CompareNoCase(asSection(b.get())->name) < 0;
  });
  int x = kPathStart, y = kGridTop, column = 0;
  const CString dots = "...";
  for (const CItemRef& s : sections) {
    CSectionItem* section = asSection(s.get());
    auto tile = std::make_unique<CTile>(this, section, section->iconNumber, CString());
    tile->rect = CRect(x, y, x + columnWidth, y + h - 1);
    if (compact) {
      const CString& name = section->name;
      // The 40 pixels are for the icon at the left and the margins, which draw leaves free of
      // text.
      const int fit = columnWidth - 40;
      if (textWidth(name) > fit) {
        const int dotsWidth = textWidth(dots);
        int n = name.GetLength();
        while (n > 2 && textWidth(name.Left(n)) + dotsWidth > fit) --n;
        // The longest beginning that fits together with the dots, but at least one letter. With 40
        // pixels to fill, letters of 6 and dots of 9, five letters fit (39) and cut becomes 5.
        tile->cut = n >= 2 && textWidth(name.Left(n)) + dotsWidth <= fit ? n : 1;
      }
    }
    subsections_.push_back(std::move(tile));
    if (++column == columns) {
      column = 0;
      x = kPathStart;
      y += h + kGridGap;
    } else {
      x += columnWidth + kGridGap;
    }
  }
  if (!subsections_.empty()) {
    const int top = subsections_.back()->rect.bottom + 6;
    // The normal grid never lifts the list above kInitialListTop, so a few subsections do not make
    // it jump; the compact grid gives the list all that is left.
    return compact ? top : std::max(top, kInitialListTop);
  }
  if (isPersonalSection(current_.get())) return participantsBottom(kBandBottom);
  return kNoSubsectionsTop;
}

// Runs the size handler with the present client size, which rebuilds the grid from the session and
// places the list again.
void CTileWnd::relayout() {
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  OnSize(SIZE_RESTORED, client.Width(), client.Height());
  Invalidate();
  sectionsChanged();
}

void CTileWnd::OnSize(UINT type, int cx, int cy) {
  if ((type == SIZE_RESTORED || type == SIZE_MAXIMIZED) && !closing_ && cx != 0) {
    // The grid comes first because its result places the list further down.
    listTop_ = layoutGrid(cx, cy);
    if (session_ && !session_->isClosing()) {
      if (layoutPath(cx)) {
        CRect below(0, kPathStart, cx, cy);
        InvalidateRect(&below);
      } else {
        // Only the right-end tile moves with the width here, so the strip reaches from the further
        // left of two positions to the edge. 30000 keeps a missing tile out of the minimum.
        const int endLeft = rightEnd_ ? int(rightEnd_->rect.left) : 30000;
        const int endWidth = rightEnd_ ? rightEnd_->rect.Width() : 0;
        CRect strip(std::min(cx - 10 - endWidth, endLeft), 2, cx, 67);
        InvalidateRect(&strip);
        CRect grid(0, kGridTop, cx, cy);
        InvalidateRect(&grid);
      }
    }
    if (participantsPane().isShown()) participantsPane().show(cx);
    placeMainChild(cx, cy, listTop_);
  }
  // Stored for the layouts that run between size messages, such as those of reload, descendInto
  // and setCurrent.
  width_ = cx;
  Default();
}

// --- navigation --------------------------------------------------------------------------------

void CTileWnd::endBusy() {
  // Busy stretches nest: OnLButtonUp opens one and setCurrent another inside it, so the arrow
  // comes back only when the outermost ends.
  if (--busy_ == 0 && m_hWnd) setCursorIfInside(m_hWnd, ::LoadCursor(nullptr, IDC_ARROW));
}

// The last step of moving to a section: the path must already be right, as only the grid and the
// list are brought into line here.
void CTileWnd::setCurrent(CItem* section) {
  beginBusy();
  // Compared before current_ changes. A reload of the same section thus rebuilds the grid but
  // leaves the list's contents and root alone.
  const BOOL changed = section != current_.get();
  current_.assignPtr(section);
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  if (m_hWnd) {
    CRect below(0, 56, client.right, client.bottom);
    InvalidateRect(&below);
  }
  const int top = layoutGrid(width_, client.Height());
  if (top != listTop_) {
    listTop_ = top;
    if (m_hWnd) placeMainChild(client.Width(), client.Height(), top);
  }
  // Checked after layoutGrid, which talks to the session and may even close it; tiles made
  // meanwhile must not stay.
  if (closing_) {
    current_.release();
    deleteSubsectionTiles();
    deletePathTiles();
  } else {
    if (m_hWnd) {
      CRect grid(0, kGridTop, client.right, client.bottom);
      InvalidateRect(&grid);
    }
    if (changed && list_ && list_->m_hWnd) list_->resetToRoot(section);
  }
  endBusy();
}

void CTileWnd::appendPathTile(CItem* item, const CString& text) {
  auto tile = std::make_unique<CPathTile>(this, item, 0, text);
  tile->icon = asSection(item) ? asSection(item)->iconNumber : 0;
  tile->rect = CRect(0, 0, textWidth(tile->title()) + kPathTileExtra, kTileHeight - 1);
  path_.push_back(std::move(tile));
}

// Shows a section by rebuilding the path from its parents. The section must stay alive through the
// call even when the path tiles, which may be its holders, are deleted.
void CTileWnd::reload(CItem* section) {
  if (!section) return;
  // Entering the personal section from elsewhere goes through enterPersonalMode, so that the
  // present path is parked and can come back.
  if (!isPersonalMode() && isPersonalSection(section)) {
    enterPersonalMode();
    return;
  }
  if (isPersonalMode()) {
    if (isPersonalSection(section)) {
      setCurrent(section);
      return;
    }
    // No restoring: the path is replaced just below anyway.
    leavePersonalMode(FALSE);
  }
  deletePathTiles();
  std::vector<CItem*> chain;
  // Collected from the section upwards to the first parent that is no section, then appended in
  // reverse so that the top section comes first.
  for (CItem* node = section; asSection(node); node = node->getParent()) chain.push_back(node);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) appendPathTile(*it, CString());
  layoutPath(width_);
  setCurrent(section);
  if (m_hWnd) Invalidate();
}

// Goes one level down by putting a copy of the tile at the end of the path; the tile given may
// come from the grid, personal_ or a parked path.
void CTileWnd::descendInto(CTile* tile) {
  stopPane();
  // Copied with its rectangle at once: setCurrent rebuilds the grid and destroys the tile if it
  // came from there.
  CItemRef item = tile->item;
  const CRect from = tile->rect;
  appendPathTile(item.get(), tile->text);
  BOOL changed = layoutPath(width_);
  if (getPaneState() != 0) {
    setPaneState(0);
    changed = TRUE;
  }
  if (m_hWnd) {
    CClientDC dc(this);
    drawDragRect(dc.m_hDC, from, path_.back()->rect.TopLeft());
  }
  // The new tile alone is drawn when the others kept their places.
  if (changed)
    repaintBand();
  else
    drawTile(path_.back().get(), FALSE);
  setCurrent(item.get());
  if (item.get() && item->hasNewBelow() && session_) item->updateNewBelow(session_);
}

// Cuts the path after the given tile: index 1 of four tiles leaves two. The last tile is already
// the current one and does nothing.
void CTileWnd::goBackTo(size_t index) {
  if (index + 1 >= path_.size()) return;
  // Must be asked before the erase, which takes away the second tile that defines the mode.
  const BOOL wasPersonal = isPersonalMode();
  path_.erase(path_.begin() + std::ptrdiff_t(index) + 1, path_.end());
  stopPane();
  CSectionItem* section = asSection(path_[index]->item.get());
  // A web section keeps its pane; any other closes it.
  if (!section || !(section->sectionFlags & CSectionItem::kFlagWeb)) {
    setPaneState(0);
    hidePanes();
  }
  if (wasPersonal) leavePersonalMode(FALSE);
  layoutPath(width_);
  repaintBand();
  setCurrent(path_[index]->item.get());
}

// Sets the path aside and puts the personal section behind its first tile. From A B C D, D goes to
// the right end as the way back, B and C are parked, and the path becomes A and the personal tile.
void CTileWnd::enterPersonalMode() {
  if (!personal_) return;
  stopPane();
  setPaneState(0);
  if (path_.size() > 1) {
    parkedEnd_ = std::move(path_.back());
    path_.pop_back();
    // The top goes to 5, the height at which the personal tile stood; layoutPath sets the
    // horizontal place.
    parkedEnd_->rect.OffsetRect(0, 5 - parkedEnd_->rect.top);
    for (size_t i = 1; i < path_.size(); ++i) parked_.push_back(std::move(path_[i]));
    // Drops the entries left empty by the moves before anything paints or searches path_.
    path_.resize(1);
    rightEnd_ = parkedEnd_.get();
  } else {
    // With one tile or none there is no path to return to, so the right end stays empty; Backspace
    // looks for this.
    rightEnd_ = nullptr;
  }
  repaintBand();
  participantsPane().show(width_);
  descendInto(personal_.get());
}

// FALSE forgets the parked path and leaves path_ to the caller; TRUE puts the parked path back and
// goes into its last section again.
void CTileWnd::leavePersonalMode(BOOL restorePath) {
  if (!restorePath) {
    parked_.clear();
    parkedEnd_.reset();
    rightEnd_ = personal_.get();
    repaintBand();
    participantsPane().hide();
    return;
  }
  if (!parkedEnd_) return;
  // Stored only: the pane's own report would leave Personal mode again.
  const BOOL webPage = parkedEnd_->item.get() == nullptr;
  CParticipantWnd::setPaneState(webPage ? 1 : 0);
  if (!personal_) return;
  stopPane();
  // The personal tile is the second; the parked ones take its place behind the first.
  if (path_.size() > 1) path_.erase(path_.begin() + 1);
  for (auto& t : parked_) path_.push_back(std::move(t));
  parked_.clear();
  repaintBand();
  participantsPane().hide();
  // descendInto appends a copy, so the tile itself must live on in this local until the call has
  // returned.
  std::unique_ptr<CTile> end = std::move(parkedEnd_);
  rightEnd_ = personal_.get();
  descendInto(end.get());
  if (webPage) showPane(nullptr);
}

// --- tiles -------------------------------------------------------------------------------------

void CTileWnd::forgetTile(CTile* tile) {
  if (pressed_ == tile) {
    pressed_ = nullptr;
    if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
  }
  if (above_ == tile) above_ = nullptr;
  if (menuTile_ == tile) menuTile_ = nullptr;
  if (dropTile_ == tile) {
    dropTile_ = nullptr;
    dropEffect_ = DROPEFFECT_NONE;
  }
}

void CTileWnd::deleteSubsectionTiles() {
  for (auto& t : subsections_) forgetTile(t.get());
  subsections_.clear();
}

void CTileWnd::clearTiles() {
  deleteSubsectionTiles();
  deletePathTiles();
}

void CTileWnd::deletePathTiles() {
  for (auto& t : path_) forgetTile(t.get());
  path_.clear();
}

// Edges count as inside, matching the outline drawn on them. above receives the next path tile,
// the one that covers part of the tile found.
CTile* CTileWnd::tileAt(CPoint point, CTile** above) {
  if (above) *above = nullptr;
  auto inside = [&](const CTile* t) {
    return point.x >= t->rect.left && point.x <= t->rect.right && point.y >= t->rect.top &&
           point.y <= t->rect.bottom;
  };
  for (auto& t : subsections_)
    if (inside(t.get())) return t.get();
  // From the end, because later path tiles are painted over earlier ones: a point in the overlap
  // belongs to the upper tile.
  for (size_t i = path_.size(); i-- > 0;) {
    if (inside(path_[i].get())) {
      if (above && i + 1 < path_.size()) *above = path_[i + 1].get();
      return path_[i].get();
    }
  }
  if (rightEnd_ && inside(rightEnd_)) return rightEnd_;
  return nullptr;
}

void CTileWnd::repaintBand() {
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  CRect band(0, 0, client.right, kBandBottom + 1);
  InvalidateRect(&band);
}

// Draws at once instead of waiting for a paint, so that a press shows while the button is held.
void CTileWnd::drawTile(CTile* tile, BOOL pressed) {
  if (!m_hWnd || !tile || isClosing()) return;
  CClientDC dc(this);
  CFont* font = tileFont();
  if (font && font->GetSafeHandle()) dc.SelectObject(font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
  tile->draw(&dc, pressed);
}

void CTileWnd::paintBand(CDC* dc) {
  if (isClosing()) return;
  CRect client;
  GetClientRect(&client);
  CRect band(0, 0, client.right, kBandBottom);
  CBrush* pattern = currentUiResources ? currentUiResources->patternBrush() : nullptr;
  if (pattern && pattern->GetSafeHandle() && dc->RectVisible(&band)) dc->FillRect(&band, pattern);
  CFont* font = tileFont();
  CFont* old = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  dc->SetBkMode(TRANSPARENT);
  dc->SetBkColor(RGB(0xC0, 0xC0, 0xC0));
  // In path order, so that each tile covers the end of the one before; tileAt searches in the
  // opposite order.
  for (auto& t : path_) t->draw(dc, t.get() == pressed_ && pressedLook_);
  if (rightEnd_) rightEnd_->draw(dc, rightEnd_ == pressed_ && pressedLook_);
  for (auto& t : subsections_) t->draw(dc, t.get() == pressed_ && pressedLook_);
  if (dropTile_ && dropEffect_) {
    CBrush cyan;
    cyan.CreateSolidBrush(kDropFrameColour);
    CRect frame = dropTile_->rect;
    frame.InflateRect(1, 1, 2, 2);
    dc->FrameRect(&frame, &cyan);
  }
  if (old) dc->SelectObject(old);
  paintParticipants(dc);
}

// --- mouse -------------------------------------------------------------------------------------

void CTileWnd::OnLButtonDown(UINT, CPoint point) {
  if (pressed_) return;
  CTile* above = nullptr;
  CTile* tile = tileAt(point, &above);
  if (!tile) return;
  pressed_ = tile;
  above_ = above;
  pressedLook_ = TRUE;
  drawTile(tile, TRUE);
  SetCapture();
  // Leaving this square starts a drag: a press at (100, 50) allows x from 84 to 116 and y from 34
  // to 66.
  pressRect_ = CRect(point.x - kPressSlop, point.y - kPressSlop, point.x + kPressSlop, point.y + kPressSlop);
}

void CTileWnd::OnMouseMove(UINT, CPoint point) {
  if (!pressed_) return;
  auto within = [&](const CRect& r) {
    return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
  };
  // The tile looks pressed only over its visible part; the area covered by the next path tile does
  // not count.
  const BOOL look = within(pressRect_) && within(pressed_->rect) && !(above_ && within(above_->rect));
  if (look != pressedLook_) {
    pressedLook_ = look;
    drawTile(pressed_, look);
  }
  if (!within(pressRect_)) dragPressedTile();
}

void CTileWnd::OnLButtonUp(UINT, CPoint) {
  if (!pressed_) return;
  CTile* tile = pressed_;
  pressed_ = nullptr;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  // Released away from the tile: the click is dropped.
  if (!pressedLook_) return;
  pressedLook_ = FALSE;
  drawTile(tile, FALSE);
  beginBusy();
  // The right end holds either the personal tile or the parked end of the path, so the same place
  // leads into Personal mode and back.
  if (tile == rightEnd_) {
    if (tile == personal_.get())
      enterPersonalMode();
    else
      leavePersonalMode(TRUE);
  } else if (tile->isPathTile()) {
    for (size_t i = 0; i < path_.size(); ++i) {
      if (path_[i].get() == tile) {
        goBackTo(i);
        // goBackTo has shortened path_, so the loop must not go on.
        break;
      }
    }
  } else {
    descendInto(tile);
  }
  endBusy();
}

BOOL CTileWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // The wait cursor holds as long as the session is busy; TRUE keeps the default handling from
  // setting another one.
  if (session_ && session_->busyDepth() > 0) {
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    return TRUE;
  }
  return CParticipantWnd::OnSetCursor(wnd, hitTest, message);
}

void CTileWnd::OnSysColorChange() { Invalidate(); }

// --- keys ------------------------------------------------------------------------------------

void CTileWnd::OnChar(UINT ch, UINT, UINT) {
  if (pressed_ || !session_ || !current_.get()) return;
  CItemRef to;
  switch (ch) {
    case ',':
    case '<':
      session_->getPrevSibling(to, current_.get());
      // At the first sibling, or beside an item of another kind, the cast gives null and the key
      // does nothing.
      if (asSection(to.get())) reload(to.get());
      break;
    case '.':
    case '>':
      session_->getNextSibling(to, current_.get());
      if (asSection(to.get())) reload(to.get());
      break;
    case '=':
      session_->firstChildPastPostbox(to, current_.get());
      if (asSection(to.get())) reload(to.get());
      break;
    case '/':
      // Already there: nothing to park again.
      if (!isPersonalMode()) enterPersonalMode();
      break;
    case '\\':
      if (isPersonalMode()) leavePersonalMode(FALSE);
      // The temporary reference keeps the section alive until reload returns, as reload deletes
      // the path tile that held it.
      if (!path_.empty()) reload(CItemRef(path_.front()->item).get());
      break;
    default:
      break;
  }
}

void CTileWnd::OnKeyDown(UINT key, UINT, UINT) {
  if (pressed_ || !session_ || !current_.get()) return;
  if (key == VK_BACK) {
    // The right end tells the state: a parked end is restored, an empty one leads to the first
    // tile of the path, and the personal tile there means Backspace has nothing to do.
    if (rightEnd_ && rightEnd_ == parkedEnd_.get())
      leavePersonalMode(TRUE);
    else if (!rightEnd_ && !path_.empty())
      reload(CItemRef(path_.front()->item).get());
  } else if (key == VK_ESCAPE) {
    CItem* parent = current_->getParent();
    if (asSection(parent)) reload(parent);
  }
}

// --- changes -----------------------------------------------------------------------------------

void CTileWnd::onItemChanged(CItem* item, UINT flags) {
  // Every other item is the list's: it hears the session itself.
  if (!asSection(item) || closing_) return;
  if (flags & CClientSession::kChangeRemoving) {
    // A removed section on the path sends the band to its parent. reload rebuilds path_, so the
    // loop has to end there.
    for (auto& t : path_) {
      if (t->item.get() == item) {
        CItem* parent = item->getParent();
        if (isNode(parent)) reload(parent);
        break;
      }
    }
    const size_t before = subsections_.size();
    // After the reload, which may have made a tile for the section again. The remaining tiles keep
    // their places until the next layout.
    std::erase_if(subsections_, [&](const std::unique_ptr<CTile>& t) {
      if (t->item.get() != item) return false;
      forgetTile(t.get());
      return true;
    });
    if (subsections_.size() != before && m_hWnd) Invalidate();
    return;
  }
  // Compared for equality: only when nothing but the child list changed is a redraw of the
  // section's tile enough. Any further flag takes the full reload below.
  if (flags == CClientSession::kChangeChildList) {
    CTile* found = nullptr;
    for (auto& t : path_)
      if (!found && t->item.get() == item) found = t.get();
    for (auto& t : subsections_)
      if (!found && t->item.get() == item) found = t.get();
    if (!found && personal_ && personal_->item.get() == item) found = personal_.get();
    if (found && found != pressed_ && m_hWnd) {
      CRect r = found->rect;
      r.InflateRect(1, 1);
      InvalidateRect(&r);
    }
    return;
  }
  reload(current_.get());
  sectionsChanged();
}

void CTileWnd::itemFiled(CItem* item) {
  if (!asSection(item) || closing_ || !m_hWnd) return;
  CItem* parent = item->getParent();
  if (isNode(parent) && parent == current_.get()) {
    // Not now: the grid reads the section's children, which may wait for
    // the server, and this is told while a reply is being handled.
    PostMessage(kMsgRelayoutGrid);
    return;
  }
  // A tile whose section has one more below it may show that.
  auto redraw = [&](CTile* t) {
    if (t && t->item.get() == parent && t != pressed_) {
      CRect r = t->rect;
      r.InflateRect(1, 1);
      InvalidateRect(&r);
    }
  };
  for (auto& t : path_) redraw(t.get());
  for (auto& t : subsections_) redraw(t.get());
  redraw(personal_.get());
}

LRESULT CTileWnd::OnRelayoutGrid(WPARAM, LPARAM) {
  // The message was posted, so the session may have begun to close before it arrived.
  if (!closing_ && session_ && !session_->isClosing()) relayout();
  return 0;
}

void CTileWnd::destroy() {
  if (closing_) return;
  // Set first, so that calls coming back during the teardown, a second destroy() among them,
  // return at once.
  closing_ = TRUE;
  if (session_) session_->removeWindow(this);
  delete list_;
  list_ = nullptr;
  mainChild_ = nullptr;
  pressed_ = above_ = nullptr;
  dropTile_ = nullptr;
  dropTarget_.reset();
  current_.release();
  subsections_.clear();
  path_.clear();
  parked_.clear();
  parkedEnd_.reset();
  personal_.reset();
  rightEnd_ = nullptr;
  listener_.reset();
  if (session_) {
    session_->setDorvelItemWindow(nullptr);
    // session_ is cleared before the release, so nothing reached from it can use the session
    // through this band.
    CClientSession* session = session_;
    session_ = nullptr;
    session->release();
  }
  // The object is gone after this; a caller must not touch it again.
  delete this;
}
