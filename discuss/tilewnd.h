// The client of a Dorvel window: across the top a cascade of tiles, one for
// each section from the Dorvel's top section down to the current one, with
// the Personal tile at the right end; below it a grid of tiles for the
// subsections of the current section; below the grid the message list of
// the current section. Clicking a tile moves to its section.
#pragma once

#include <memory>
#include <vector>

#include "discuss/participantwnd.h"
#include "items/itemref.h"
#include "platform/mfc/afxgdi.h"
#include "platform/mfc/geometry.h"
#include "platform/ole/droptarget.h"
#include "protocol/clientsession.h"

class CItemMenu;
class CMessageList;
class CTileWnd;

// One tile: a section (or, later, a web page) with its icon and title.
class CTile {
 public:
  CTile(CTileWnd* owner, CItem* item, int icon, const CString& text);
  virtual ~CTile() = default;
  CTile(const CTile&) = delete;
  CTile& operator=(const CTile&) = delete;

  virtual BOOL isPathTile() const { return FALSE; }
  // Draws the tile; pressed shifts its face one pixel and inverts its frame.
  virtual void draw(CDC* dc, BOOL pressed);
  // The item's name, else the text.
  CString title() const;

  int icon;
  CString text;
  // Characters shown before "..."; 0 shows the whole title.
  int cut = 0;
  CItemRef item;
  CRect rect;
  CTileWnd* owner;
};

// A tile of the path along the top of the band.
class CPathTile : public CTile {
 public:
  using CTile::CTile;
  BOOL isPathTile() const override { return TRUE; }
  void draw(CDC* dc, BOOL pressed) override;
};

class CTileWnd : public CParticipantWnd, public CSessionWindow {
 public:
  // Geometry of the band.
  static constexpr int kTileHeight = 28;
  static constexpr int kBandBottom = 68;
  static constexpr int kGridTop = 74;
  static constexpr int kGridGap = 4;
  static constexpr int kPathStart = 6;
  static constexpr int kInitialListTop = 140;
  static constexpr int kNoSubsectionsTop = 69;
  // Icons of the shared strip.
  static constexpr int kPersonalIcon = 54;
  static constexpr int kPathTileExtra = 58, kPersonalTileExtra = 53;

  CTileWnd();
  ~CTileWnd() override;

  // Keeps the session (one use count), hears its item changes, hands it to
  // the list and makes the Personal tile.
  void attachSession(CClientSession* session);
  CClientSession* session() const { return session_; }
  CMessageList* list() const { return list_; }

  // Makes the section current and builds the path down to it.
  void reload(CItem* section);
  // Makes the section current without touching the path.
  void setCurrent(CItem* section);
  // Lays the band out for the client area and repaints it.
  void relayout();
  // Lets go of the path and subsection tiles (a section they show is about
  // to leave the store); reload builds them again.
  void clearTiles();
  CItem* currentItem() const { return current_.get(); }

  // Placement of the main child: client width, client height, list top.
  virtual void placeMainChild(int width, int height, int listTop) = 0;

  // Sections repaint or reload their tiles; other items are the list's.
  void onItemChanged(CItem* item, UINT flags) override;
  // A subsection filed under the current section (made by any window or
  // program of the session) gets its tile in the grid; a tile whose section
  // gained one is drawn again.
  void itemFiled(CItem* item) override;
  // The band and the list let go of the previous user's items, then start
  // again at the new user's Dorvel, with the new user's personal area (or
  // none).
  void userLeaving() override;
  void userSwitched() override;
  // After a section's properties changed: its subsection tile takes the
  // section's icon again.
  void updateTileOf(CItem* section);
  // A section's record changed (a name among what may have): the window
  // around the band follows. Nothing here.
  virtual void sectionsChanged() {}

  // --- the web pane (it reports every navigation and the page's title) ---
  // 1: the pane shows a page of no section (Personal mode gives way and the
  // pane shows); 0: the page belongs to a section.
  void setPaneState(int state) override;
  // Names the page in the last path tile (a tile of its own after a section
  // tile), cut to fit.
  void setTitle(const CString& text) override;
  // A page title as the band shows it: control characters dropped, and from
  // 31 characters on cut at a blank between 20 and 33, else after 29, with
  // "...".
  static CString cutTitle(const CString& text);
  // The Web pane's tool bar stands on the band.
  BOOL hasToolBarBand() const override { return TRUE; }

  // --- the section commands (sectioncommands.cpp) ---
  // The section a command acts on: the right-clicked tile's while its menu
  // is answered, else the current one.
  CItem* targetSection() const;
  CTile* menuTile() const { return menuTile_; }
  // The right-click menu for the tile's section, in its order, enabled and
  // checked by the section's rights and mark.
  void buildSectionMenu(CItemMenu& menu, CTile* tile);
  // Right-click: the tile under the point (else the last path tile) is the
  // menu tile until the posted kMsgMenuDone.
  void openSectionMenu(CPoint point);
  static constexpr UINT kMsgMenuDone = WM_USER + 2;
  // The grid is laid out again, after the reply that filed a subsection.
  static constexpr UINT kMsgRelayoutGrid = WM_USER + 3;
  static constexpr int kWebTileIcon = 76;

  // Once, after the window is gone: lets go of the tiles, the list and the
  // session, then deletes the band.
  void destroy();

  // --- drags and drops (tiledrag.cpp) ---
  // What dragging a tile carries: its section in the private item format
  // alone; null for a tile of no section (a web page).
  COleDataSource* makeTileDragSource(CTile* tile);
  // The drop target's operations, in client coordinates. An item of this
  // session may move onto a tile's section by the move rules; text starts a
  // new subject there; anything else, or an item of another session, is
  // refused. The tile that takes the drop is framed in cyan.
  DROPEFFECT onTileDragOver(COleDataObject* data, DWORD keyState, CPoint point);
  void onTileDragLeave();
  BOOL onTileDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
  CTile* dropTile() const { return dropTile_; }
  static constexpr COLORREF kDropFrameColour = RGB(0, 0xFF, 0xFF);

  // --- layout (also for tests) ---
  // Places the path tiles for the width; TRUE when the step or the
  // overflow changed.
  BOOL layoutPath(int width);
  // Builds the subsection grid; the list top.
  int layoutGrid(int cx, int cy);
  int listTop() const { return listTop_; }
  int pathStep() const { return pathStep_; }
  BOOL isPersonalMode() const;
  const std::vector<std::unique_ptr<CTile>>& pathTiles() const { return path_; }
  const std::vector<std::unique_ptr<CTile>>& subsectionTiles() const { return subsections_; }
  CTile* rightEndTile() const { return rightEnd_; }
  CTile* personalTile() const { return personal_.get(); }
  CTile* tileAt(CPoint point, CTile** above = nullptr);

  CFont* tileFont();
  // Display flag bit 0: tiles show whether their section has items below.
  BOOL displayFlagsBelowMarker() const;
  int textWidth(const CString& text);

 protected:
  int paneTop() const override { return kBandBottom; }
  // Paints the band and the grid into dc (the subclass's WM_PAINT).
  void paintBand(CDC* dc);
  BOOL isClosing() const;

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  // The moving keys, as the list passes them on.
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysColorChange();
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg LRESULT OnMenuDone(WPARAM, LPARAM);
  afx_msg LRESULT OnRelayoutGrid(WPARAM, LPARAM);
  afx_msg void OnNewSubsection();
  afx_msg void OnUpdateNewSubsection(CCmdUI* ui);
  afx_msg void OnManage();
  afx_msg void OnUpdateManage(CCmdUI* ui);
  afx_msg void OnPermissions();
  afx_msg void OnUpdatePermissions(CCmdUI* ui);
  afx_msg void OnDeleteSection();
  afx_msg void OnUpdateDeleteSection(CCmdUI* ui);
  afx_msg void OnMap();
  afx_msg void OnUpdateMap(CCmdUI* ui);
  afx_msg void OnClearJewels();
  afx_msg void OnGoToMark();
  afx_msg void OnUpdateGoToMark(CCmdUI* ui);
  afx_msg BOOL OnMark(UINT id);
  afx_msg void OnUpdateMark(CCmdUI* ui);
  afx_msg void OnCopyUrl();
  afx_msg void OnWebHistory();
  afx_msg void OnNewFolder();
  afx_msg void OnUpdateNewFolder(CCmdUI* ui);
  afx_msg void OnItemInfo();
  afx_msg void OnUpdateItemInfo(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // Hears the session close: the frame closes too.
  class CloseListener : public CSessionListener {
   public:
    CloseListener(CClientSession* session, CTileWnd* band) : CSessionListener(session), band_(band) {}
    void detach() override;

   private:
    CTileWnd* band_;
  };

  void deleteSubsectionTiles();
  void deletePathTiles();
  // The Personal tile at the band's right end, when the user has a personal area.
  void showPersonalArea();
  void appendPathTile(CItem* item, const CString& text);
  void descendInto(CTile* tile);
  void goBackTo(size_t index);
  void enterPersonalMode();
  void leavePersonalMode(BOOL restorePath);
  void repaintBand();
  void drawTile(CTile* tile, BOOL pressed);
  void beginBusy() { ++busy_; }
  void endBusy();
  BOOL isPersonalSection(CItem* item) const;
  void closeSessionBadly();
  // A tile goes: nothing may point at it any more.
  void forgetTile(CTile* tile);
  void registerDropTarget();
  void frameDropTile(BOOL on);
  // The press left its rectangle: the tile's section is dragged.
  void dragPressedTile();

  CClientSession* session_ = nullptr;
  std::unique_ptr<CloseListener> listener_;
  CMessageList* list_;
  DWORD displayFlags_ = 7;
  int minTextWidth_ = 0;
  CItemRef current_;
  std::vector<std::unique_ptr<CTile>> subsections_;
  std::vector<std::unique_ptr<CTile>> path_;
  BOOL closing_ = FALSE;
  int listTop_ = kInitialListTop;
  int pathStep_ = 0;
  int pathOverflow_ = 0;
  int busy_ = 0;
  CTile* pressed_ = nullptr;
  CTile* above_ = nullptr;
  BOOL pressedLook_ = FALSE;
  CRect pressRect_;
  std::unique_ptr<CTile> personal_;
  CTile* rightEnd_ = nullptr;
  // The public path's last tile while Personal mode shows it at the right end.
  std::unique_ptr<CTile> parkedEnd_;
  std::vector<std::unique_ptr<CTile>> parked_;
  CTile* menuTile_ = nullptr;
  CItemRef menuItem_;
  std::unique_ptr<COleDropTarget> dropTarget_;
  CTile* dropTile_ = nullptr;
  DROPEFFECT dropEffect_ = DROPEFFECT_NONE;
};
