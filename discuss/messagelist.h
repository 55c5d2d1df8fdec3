// The outline list of a Dorvel window: the discussions, folders and
// documents below the current section, with their replies and files as
// indented rows. It reads the session's tree through a list source of its
// own, syncs its root with the server a while after the root stops
// changing, numbers its rows for the scroll bar from the counts the server
// sends, and follows the session's item changes.
#pragma once

#include "discuss/listsource.h"
#include "discuss/outlineview.h"
#include "discuss/outlinestatemap.h"
#include "platform/mfc/runtimeclass.h"
#include "protocol/clientsession.h"

// What the window holding a list offers beside it (the participants and
// web panes). A list whose parent does not offer it leaves the panes alone.
class CListPanes {
 public:
  virtual ~CListPanes() = default;
  // The web pane shows a web section.
  virtual void openItemInWebView(CItem* section) = 0;
  // The alternative panes give way to the list.
  virtual void hidePanes() = 0;
  // The participants pane lists the participants of a section whose
  // content is present.
  virtual void setParticipants(CItem* section) = 0;
  // The participants pane follows the current item (null: none).
  virtual void setParticipantItem(CItem* item) = 0;
};

class CMessageList : public COutlineView, public CSessionWindow {
  DECLARE_DYNCREATE(CMessageList)

 public:
  // Timers: the delayed tree sync of the root, and a reload of the root's
  // rows once a change being told is over.
  static constexpr UINT_PTR kRootSyncTimer = 2;
  static constexpr UINT_PTR kReloadTimer = 5;
  static constexpr UINT kRootSyncDelay = 7000;
  // Posted by the focus hooks: wParam 1 after, 0 before a focus change.
  static constexpr UINT kMsgFocusNotice = WM_USER + 11;
  // Empty-section texts.
  static constexpr UINT kNoPermissionText = 57, kNoNewItemsText = 58, kNoItemsText = 59;
  static constexpr COLORREF kEmptyTextColour = RGB(0, 0, 128);
  // The child id the Dorvel window gives its list.
  static constexpr UINT kChildId = 10;
  // Item > Reply (Ctrl+R) and Item > New Subject (Ctrl+N).
  static constexpr UINT kCmdReply = 61216, kCmdNewSubject = 61218;

  CMessageList();
  ~CMessageList() override;

  // The window got its Dorvel session: the list source is made over it and
  // the list registers with the session to hear its item changes (the
  // window holding the list need not pass them on). Once per list.
  void setSession(CClientSession* session);
  CClientSession* session() const { return session_; }
  CListSource* listSource() const { return listSource_; }

  // --- COutlineView ---
  BOOL isExpanded(CItem* item) override;
  BOOL paintRows() override;
  void drawConnector(CItem* item, int depth, int x, int top, int bottom) override;
  void drawConnectorsToBottom(CItem* item, int bottom) override;
  BOOL hasChildren(CItem* item) override;
  void focusChanging() override;
  void focusChanged() override;
  int rowCount() override;
  int rowOfItem(CItem* item) override;
  CItem* itemAtRow(int n, CItemRef& out) override;
  BOOL acceptItem(CItem* item, UINT paintFlags, BOOL printing) override;
  void paintStopped() override;
  void paintDone() override;
  void pageDownWaiting() override;
  void pageDownEnded() override;
  BOOL onWaitTimer() override;
  void expansionChanged() override;

  // --- CRowView ---
  CItemSession* itemSession() const override;
  // The rows whose full text shows: those the full-text map marks.
  const CItemFilter* fullTextFilter() override;
  CItem* selectedAttachment() override { return selectedAttachment_.get(); }
  void setSelectedAttachment(CItem* file) override { selectedAttachment_.assignPtr(file); }

  // --- what the hit lists override ---
  // Item > Close applies: the item lies inside a thread, shows its full
  // text, or is expanded.
  virtual BOOL canClose(CItem* item);
  // The postbox below the root item, or null.
  virtual CItem* rootRecord();
  // The current section of the window holding the list.
  virtual CItem* rootItem() { return root_.get(); }
  virtual UINT viewFileFlags() { return 0; }
  virtual BOOL showsEmptyText() { return TRUE; }
  virtual BOOL canPost() { return sectionRights() & 0x04; }
  // Item > Delete applies to the current item: any item with the right to
  // delete any, else the user's own item that has nothing below it; never
  // the current revision of a document or a revision after another.
  virtual BOOL canDelete();
  virtual BOOL keepsTextState() { return TRUE; }
  virtual BOOL honoursNewOnly() { return TRUE; }
  // The session's New Only flag changed. New Only itself is still to come:
  // the rows are read again from the root.
  virtual void reapplyNewOnly();

  // The rights word of the root record's section, 0 without one.
  WORD sectionRights();

  // --- the root ---
  // A new root: timer 2 restarts, a pending sync of the old root goes on,
  // and a root the server announced new content for is synced at once.
  void setRoot(CItem* item);
  // Sends request 31 for the root when timer 2 runs (it is stopped).
  void requestRootSync();
  // The id of the tree-sync job of the root, 0 none.
  WORD pendingSyncJob() const { return syncJob_; }
  BOOL rootSyncTimerRunning() const { return syncTimer_ != 0; }

  // --- rows ---
  // The focus dropped, every line deleted, the source detached.
  void refresh();
  void detachSource();
  BOOL attachSource();
  // The item's children become the rows.
  void expandItem(CItem* item);
  void reloadRoot();
  void showContentPane(CItem* item);
  // setRoot, then the rows of the item's postbox.
  void resetToRoot(CItem* item);
  void setRowExpanded(CItem* item, BOOL expand, BOOL redraw);
  // The row shows the item's full text or its summary; the line index, or
  // a negative number when the row is not on screen.
  int setFullText(CItem* item, BOOL on);
  BOOL showsFullText(CItem* item) const { return textState_.isExpanded(item); }
  COutlineStateMap& textStateMap() { return textState_; }
  CItem* threadRootOf(CItem* item, CItemRef& out);
  // Reveals the item for a Go To: the threads above it open, its top-level
  // row loaded, its full text shown when it lies inside a thread or is
  // unread, and the item made the focus and the first row.
  void showItem(CItem* item);
  // Walks the top level from the first row, loading as it goes, until the
  // row is reached. FALSE when the rows ran out, the session closed or the
  // row left the session's store on the way.
  BOOL loadTopLevelUntil(CItem* top);
  // The panes beside the list, when its parent offers them.
  CListPanes* panes();
  void invalidateItem(CItem* item);

  // The session's item-change notice.
  void onItemChanged(CItem* item, UINT flags) override;

 protected:
  // Item > Reply and Item > New Subject: the compose windows.
  afx_msg void OnReply();
  afx_msg void OnUpdateReply(CCmdUI* ui);
  afx_msg void OnNewSubject();
  afx_msg void OnUpdateNewSubject(CCmdUI* ui);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg LRESULT OnFocusNotice(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  void stopRootSyncTimer();
  void continuePendingSync();
  void resetFocus();
  // The depth-0 ancestor of the first line's item, or null.
  CItem* topRowOfFirstLine(CItemRef& out);
  void rebuildAround(CItem* item);
  void removeItemRows(CItem* item);
  void dropItemLines(CItem* item, CRect& rect);
  void firstRowRemoved(CItem* item);
  // The row's subtree count, FALSE when unknown.
  static BOOL subtreeCount(CItem* item, int& count);
  int countRowsBefore(CItem* item);
  // The session repaints its loading windows when rows arrive.
  void joinLoadingWindows();
  void leaveLoadingWindows();
  BOOL isFirstTopLevel(CItem* item) const;

  CClientSession* session_ = nullptr;
  CItemRef root_;
  CItemRef selectedAttachment_;
  BOOL emptyTextShown_ = FALSE;
  CListSource* listSource_ = nullptr;
  WORD syncJob_ = 0;
  CItemRef syncItem_;
  UINT_PTR syncTimer_ = 0;
  DWORD cachedRowId_ = DWORD(-1);
  int cachedRow_ = 0;
  COutlineStateMap textState_;
  CItemFilter textFilter_;
  // The window registered as waiting for rows, null when not.
  HWND loadingWindow_ = nullptr;
  // The paint of this round stopped at a row whose data is on its way.
  BOOL paintWaiting_ = FALSE;
  int syncExpandCount_ = 0;
  CItemRef syncExpandItem_;
  BOOL rowGuard_ = FALSE;
};
