// The outline list of a Dorvel window: the discussions, folders and
// documents below the current section, with their replies and files as
// indented rows. It reads the session's tree through a list source of its
// own, syncs its root with the server a while after the root stops
// changing, numbers its rows for the scroll bar from the counts the server
// sends, and follows the session's item changes.
#pragma once

#include <memory>

#include "discuss/listsource.h"
#include "discuss/outlineview.h"
#include "discuss/outlinestatemap.h"
#include "items/itemwatch.h"
#include "platform/mfc/runtimeclass.h"
#include "protocol/clientsession.h"
#include "platform/ole/droptarget.h"
#include "shell/itemmenu.h"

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
  // Posted for a click on an author's name: the author's information.
  static constexpr UINT kCmdAuthorInfo = 218;

  CMessageList();
  // The string table's prompts of the item commands.
  static void addCommandPrompts();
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
  UINT rowMarks(CItem* item, int line) override;
  void beginPrint(CItemRef& start, int range, CDC* dc) override;
  void endPrint() override;
  void printPageLabel(CDC* dc, int page) override;

  // --- CRowView ---
  CItemSession* itemSession() const override;
  // The rows whose full text shows: those the full-text map marks.
  const CItemFilter* fullTextFilter() override;
  CItem* selectedAttachment() override { return selectedAttachment_.get(); }
  BOOL rowHitPoint(POINT& point) override {
    if (hitPoint_.x < 0) return FALSE;
    point = hitPoint_;
    return TRUE;
  }
  void setSelectedAttachment(CItem* file) override { selectedAttachment_.watch(file); }

  // --- what the hit lists override ---
  // Item > Close applies: the item lies inside a thread, shows its full
  // text, or is expanded.
  BOOL canClose(CItem* item) override;
  // The postbox below the root item, or null.
  virtual CItem* rootRecord();
  // The current section of the window holding the list.
  virtual CItem* rootItem() { return root_.get(); }
  // The item a row concerns (a hit list's row stands for another one).
  virtual CItem* targetOf(CItem* row) { return row ? row->getTarget() : nullptr; }
  CItem* itemShownIn(HWND window) override { return window && window == m_hWnd ? rootItem() : nullptr; }
  // The list shows a part of its session's tree (the participants pane
  // follows its focus only then).
  BOOL showsSessionTree();
  virtual UINT viewFileFlags() { return 0; }
  virtual BOOL showsEmptyText() { return TRUE; }
  BOOL canPost() override { return sectionRights() & 0x04; }
  // Item > Delete applies to the current item: any item with the right to
  // delete any, else the user's own item that has nothing below it; never
  // the current revision of a document or a revision after another.
  BOOL canDelete() override;
  virtual BOOL keepsTextState() { return TRUE; }
  virtual BOOL honoursNewOnly() { return TRUE; }
  // The session's New Only flag changed: the rows on screen that still
  // show stay, the rest are read again.
  virtual void reapplyNewOnly();

  // The rights word of the root record's section, 0 without one.
  WORD sectionRights() override;
  // The root item is the user's personal area.
  BOOL rootIsPersonal() override;
  // The root item is the session's root: the list of private discussions.
  BOOL rootIsSessionRoot();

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
  // An accepted post joined its parent's rows: it takes its place among the
  // lines, the focus, the first line and the scroll position staying.
  void itemFiled(CItem* item) override;

  // Item > New Only and Item > Next New.
  static constexpr UINT kCmdNewOnly = 61241, kCmdNextNew = 61240;
  static constexpr UINT kPriorNewText = 108;
  void OnNewOnly();
  void OnNextNew();
  BOOL nextNewRunning() const { return nextNewGuard_; }

  // --- commands on the current item ---
  static constexpr UINT kCmdSummary = 61232, kCmdFullText = 61234;
  static constexpr UINT kCmdMarkHigh = 32817, kCmdMarkNormal = 32819, kCmdMarkLow = 32821, kCmdMarkRemove = 32823,
                        kCmdMarkTrack = 32839;
  // The right button's menu: the item of the context line, else the
  // selected attachment, else the current item; the item it was built for.
  CItem* fillContextMenu(CItemMenu& menu);
  void deleteCurrent();
  void dropCurrent();
  void closeCurrent();
  // Full text on or off for the current item's loaded subtree.
  void showSummary(BOOL full);
  void markCurrent(UINT command);
  // The Delete key on the current item.
  void deleteKey();
  // The status bar's date pane: the selected attachment's time, else the
  // posted time of the item the current row concerns; empty for a time
  // never set or an item not loaded.
  CString datePaneText();
  // The size pane: the file of the selected attachment or current item in
  // kilobytes ("%luk", at least 1); FALSE for an item without a file.
  BOOL sizePaneText(CString& text);
  static constexpr UINT kDatePaneId = 59142, kSizePaneId = 59143;
  // Edit > Copy of the current message.
  void copyCurrent();
  // File > Save As of a message: the item, or its discussion when it is an
  // open subject, as text in the file. FALSE (and the user told) when the
  // file could not be written; an existing file then stays as it was.
  BOOL saveAsText(CItem* item, const CString& path);
  // File > Send As Mail: the item, or its open discussion, with its files
  // to the mail program once every file is in the cache. FALSE when no
  // mail went (a file missing, the wait cancelled, the session gone).
  BOOL sendAsMail(CItem* item);

  // --- the mouse and keys on rows ---
  BOOL clickLine(CDC* dc, int line, CPoint point, BOOL left) override;
  void openLine(int x, int y, int line) override;
  // After a row opened or closed: it becomes the focus row, brought into
  // view, and the rows from it down are laid out and painted anew.
  void repaintOpenedRow(CItem* item);
  // The summary gesture: a drag up or down over a message opens or closes
  // its full text. Timer 1 sets its cursor a little after it starts.
  static constexpr UINT_PTR kSummaryDragTimer = 1;
  static constexpr int kSummaryDragStep = 4, kSummaryDragGiveUp = -80;
  void trackSummaryDrag(int y);
  // The gesture's cursor for its direction.
  void setDragCursor();
  // The marker rectangle drawn (again) in XOR; hidden and forgotten.
  void toggleMarkerRect();
  void hideMarkerRect();
  const CRect& markerRect() const { return markerRect_; }
  BOOL summaryDragging() const { return dragStartY_ >= 0; }
  // The previous (-1) or next (+1) attachment of the focus row is selected;
  // FALSE at either end.
  BOOL stepAttachment(int step);
  // Backspace, Escape and the band's characters go to the section band.
  void passKeyToBand(UINT message, UINT ch, UINT repeat, UINT flags);

  // --- drag and drop ---
  // The height of the bands that scroll during a drop, and half the box
  // the mouse must leave before a drag starts.
  static constexpr int kDragSize = 16;
  DROPEFFECT onDragOver(COleDataObject* data, DWORD keyState, CPoint point);
  void onDragLeave();
  DROPEFFECT onDragScroll(DWORD keyState, CPoint point);
  BOOL onDrop(COleDataObject* data, DROPEFFECT effect, CPoint point);
  int dropLine() const { return dropLine_; }
  // Text dropped on a row: a reply window for a subject or reply, a new
  // discussion below a section's postbox for a section, else a new
  // discussion of the list's section in the row's folder or document.
  // TRUE when a compose window opened.
  BOOL dropText(CItem* target, const CString& text);
  // The CF_TEXT a data object offers, empty without one.
  static CString droppedText(COleDataObject* data);

  // --- Edit > Paste ---
  // The current item may be answered here.
  BOOL canReplyHere();
  // The text as a new discussion or a reply, asking which when both may
  // be; TRUE when a compose window opened.
  BOOL pasteText(const CString& text);
  // The folder or document a new discussion below the item goes into:
  // the first above it (or itself), none when a postbox comes first.
  static CItem* newSubjectContainer(CItem* item);
  // The list hears drags over it once it has its window and session.
  void registerDropTarget();
  // The data a drag of the item offers: the private format, and the text
  // for items other than sections. The caller releases it.
  COleDataSource* makeDragSource(CItem* item);

 protected:
  // The list's source over the session (the hit lists read trees of their
  // own).
  virtual CListSource* makeListSource(CClientSession* session);
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  // Item > Reply and Item > New Subject: the compose windows.
  afx_msg void OnReply();
  afx_msg void OnUpdateReply(CCmdUI* ui);
  afx_msg void OnNewSubject();
  afx_msg void OnUpdateNewSubject(CCmdUI* ui);
  // Item > FYI and the participants pane's Add Participants: the pickers.
  afx_msg void OnFyi();
  afx_msg void OnUpdateFyi(CCmdUI* ui);
  afx_msg void OnAddParticipants();
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg LRESULT OnFocusNotice(WPARAM wParam, LPARAM lParam);
  afx_msg void OnUpdateNextNew(CCmdUI* ui);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  // 61236 and 61238: the focus one row up or down.
  afx_msg void OnPreviousMessage();
  afx_msg void OnNextMessage();
  afx_msg void OnUpdateNextMessage(CCmdUI* ui);
  // 6026: the section's web page in place of the list.
  afx_msg void OnViewHypertext();
  afx_msg void OnUpdateViewHypertext(CCmdUI* ui);
  afx_msg void OnDeleteItem();
  afx_msg void OnUpdateDeleteItem(CCmdUI* ui);
  afx_msg void OnDropItem();
  afx_msg void OnUpdateDropItem(CCmdUI* ui);
  afx_msg void OnCloseItem();
  afx_msg void OnUpdateCloseItem(CCmdUI* ui);
  afx_msg void OnSummary();
  afx_msg void OnFullText();
  afx_msg void OnUpdateHasCurrent(CCmdUI* ui);
  afx_msg void OnMarkHigh();
  afx_msg void OnMarkNormal();
  afx_msg void OnMarkLow();
  afx_msg void OnMarkRemove();
  afx_msg void OnMarkTrack();
  afx_msg void OnUpdateMark(CCmdUI* ui);
  afx_msg void OnCopyUrl();
  afx_msg void OnCopy();
  afx_msg void OnSaveAs();
  afx_msg void OnUpdateSaveAs(CCmdUI* ui);
  afx_msg void OnSendAsMail();
  afx_msg void OnUpdateSendAsMail(CCmdUI* ui);
  // The File menu's commands on files and documents.
  CItem* fileTarget();
  // The file target when it carries a server file, else null.
  CItem* currentFileItem();
  afx_msg void OnFileOpen();
  afx_msg void OnFileView();
  afx_msg void OnPrintFile();
  void viewCurrentFile(LPARAM viewerArg);
  afx_msg void OnAuthorInfo();
  afx_msg void OnUpdateFileItem(CCmdUI* ui);
  afx_msg void OnAddToFolder();
  afx_msg void OnUpdateAddToFolder(CCmdUI* ui);
  afx_msg void OnLockFile();
  afx_msg void OnUpdateLockFile(CCmdUI* ui);
  afx_msg void OnUnlockFile();
  afx_msg void OnUpdateFileFile(CCmdUI* ui);
  afx_msg void OnUpdateFileCommand();
  afx_msg void OnUpdateUpdateFile(CCmdUI* ui);
  afx_msg void OnUpdateCopy(CCmdUI* ui);
  afx_msg void OnPaste();
  afx_msg void OnUpdateDatePane(CCmdUI* ui);
  afx_msg void OnUpdateSizePane(CCmdUI* ui);
  afx_msg void OnUpdatePaste(CCmdUI* ui);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

  // Next New's walk from cur: the next row to look at.
  CItem* nextNewCandidate(CItem* cur, CItemRef& out);
  // The found item shows: the threads above it open, the thread left
  // behind folds, the item shows its text and takes the focus.
  void showFoundNew(CItem* found, CItem* previous);
  void nextNewNotFound();

  void stopRootSyncTimer();
  void continuePendingSync();
  void resetFocus();
  // The depth-0 ancestor of the first line's item, or null.
  CItem* topRowOfFirstLine(CItemRef& out);
  void rebuildAround(CItem* item);
  void removeItemRows(CItem* item);
  void dropItemLines(CItem* item, CRect& rect);
  void firstRowRemoved(CItem* item);
  // The chosen file was taken out of its message.
  void attachmentGone();
  // The item is a row of the list: its parents up to the top level are
  // open rows, and New Only, when on, lets its top-level row show.
  BOOL showsAsRow(CItem* item);
  // The row just before the item from what is loaded, asking nothing of the
  // server; null when the item is the list's first row.
  CItem* loadedRowBefore(CItem* item);
  // A line for the item at index, the lines below moving down.
  void insertLine(CItem* item, int index);
  // The row's subtree count, FALSE when unknown.
  static BOOL subtreeCount(CItem* item, int& count);
  // The rows before the item; -1 when the list went during a wait.
  int countRowsBefore(CItem* item);
  // The session repaints its loading windows when rows arrive.
  void joinLoadingWindows();
  void leaveLoadingWindows();
  BOOL isFirstTopLevel(CItem* item) const;

  CClientSession* session_ = nullptr;
  CItemRef root_;
  // The file chosen among the focus row's attachments. Its message may let
  // go of it (read anew or deleted by another client): the choice then
  // goes, and the row and the status panes show the message again.
  CItemWatch selectedAttachment_{[this](CItem*) { attachmentGone(); }};
  // While a chosen file's menu is up, and its command runs: the file and its
  // message. The command acts on that file even when a re-read of the
  // message took the choice away meanwhile.
  CItemRef menuFile_;
  CItemRef menuFileHolder_;
  // The message a file target lives in, null for an item of its own.
  CItem* fileHolder(CItem* target);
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
  BOOL nextNewGuard_ = FALSE;
  std::unique_ptr<COleDropTarget> dropTarget_;
  POINT hitPoint_{-1, -1};
  int dragStartY_ = -1;
  BOOL dragOpens_ = FALSE;
  BOOL dragTimerRunning_ = FALSE;
  // The summary marker's focus rectangle while shown, else empty.
  CRect markerRect_;
  // The page header's font while printing.
  CFont printFont_;
  int dropLine_ = -1;
  DROPEFFECT dropAnswer_ = DROPEFFECT_NONE;
};
