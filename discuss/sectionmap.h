// Section > Map: a small floating window with the session's sections as an
// outline (no discussions). A double click takes the Dorvel window to the
// section; the map has its own Mark, Permissions, Clear Jewels and Delete.
// One map per session: opening it again shows the same window.
#pragma once

#include <memory>

#include "discuss/outlineview.h"
#include "platform/mfc/frame.h"
#include "protocol/clientsession.h"

class CMapFrame;

// The session's tree as sections only: the postbox that comes first under
// every section is passed over.
class CSectionMapSource : public COutlineSource {
 public:
  explicit CSectionMapSource(CClientSession* session);
  ~CSectionMapSource() override;

  void getFirstChild(CItemRef& out, CItem* node) override;
  void getPrevSibling(CItemRef& out, CItem* node) override;
  CItem* loadSiblings(CItem* node) override;
  CItem* loadChildren(CItem* node) override;
  BOOL hasChildren(CItem* node) override;
  BOOL mayDescend(CItem* node) override;
  BOOL mayAdvance(CItem* node) override;
  void setTop(CItem* top) { root_.assignPtr(top); }

 private:
  CClientSession* session_;
};

class CSectionMapList : public COutlineView, public CSessionWindow {
 public:
  static constexpr UINT kChildId = 0xE900;

  explicit CSectionMapList(CClientSession* session);
  ~CSectionMapList() override;

  BOOL hasChildren(CItem* item) override;
  // The expand mark sits left of the row, on its connector.
  void drawConnector(CItem* item, int depth, int x, int top, int bottom) override;
  int rowCount() override;
  // Double click: the Dorvel window goes to the section.
  void openLine(int x, int y, int line) override;
  void onItemChanged(CItem* item, UINT flags) override;
  // A section filed under an open row (made by any window or program of the
  // session) shows in its place among its siblings; a closed row gains its
  // expand mark.
  void itemFiled(CItem* item) override;
  // The rows go before a user switch; after it the map starts again at the
  // new user's top, with every section collapsed.
  void userLeaving() override;
  void userSwitched() override;
  CItemSession* itemSession() const override { return session_; }
  // The keys that open and close rows are the map's own, never the main
  // window's shortcuts.
  BOOL PreTranslateMessage(MSG* msg) override;
  CClientSession* session() const { return session_; }
  CSectionMapSource* mapSource() const { return source_.get(); }

  // The session closes: the rows and the source go.
  void detachSession();
  // The context menu of the current section, in its order.
  void buildMenu(CMenu& menu);
  // Where line i draws its expand mark, in client coordinates; empty when
  // the row has no subsections.
  CRect markRect(int i);
  // Opens or closes the row's subsections; FALSE when nothing changed.
  BOOL expandLine(int i, BOOL expand);

 protected:
  // Rows on their way: the map is repainted as they arrive, as a loading
  // window of its session, until its paint reaches the bottom.
  void paintStopped() override;
  void paintDone() override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnMark();
  afx_msg void OnUpdateMark(CCmdUI* ui);
  afx_msg void OnClearJewels();
  afx_msg void OnDelete();
  afx_msg void OnUpdateDelete(CCmdUI* ui);
  afx_msg void OnPermissions();
  afx_msg void OnUpdatePermissions(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // Forgets the rows, the focus, the expanded sections and where painting
  // starts: all of them items of the tree shown so far.
  void dropRows();
  // The mark's box left of a row that starts at x; its top follows the
  // connector.
  CRect markBox(int x, int top) const;
  void leaveLoadingWindows();

  CClientSession* session_;
  std::unique_ptr<CSectionMapSource> source_;
  HWND loadingWindow_ = nullptr;
};

class CMapFrame : public CMiniFrameWnd {
 public:
  static constexpr UINT kStrTitle = 11;

  CMapFrame() = default;
  ~CMapFrame() override;

  // Makes the window for the session, restores "MapPos" and shows it
  // without activating it.
  BOOL create(CClientSession* session);
  CSectionMapList* list() const { return list_; }
  CClientSession* session() const { return session_; }

  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

 protected:
  void PostNcDestroy() override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  class Listener : public CSessionListener {
   public:
    Listener(CClientSession* session, CMapFrame* frame) : CSessionListener(session), frame_(frame) {}
    void detach() override;

   private:
    CMapFrame* frame_;
  };

  CClientSession* session_ = nullptr;
  std::unique_ptr<Listener> listener_;
  CSectionMapList* list_ = nullptr;
};

// The Map command: shows the session's map, made on first use.
CMapFrame* showSectionMap(CClientSession* session);
