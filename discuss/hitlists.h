// Hit lists: message lists whose rows refer to items anywhere on the
// server (the Track window's marks and FYIs, the search results). A
// selected row is resolved (from the item store, or by asking the server
// for its path) and shown in its discussion in the context pane below.
#pragma once

#include <memory>
#include <vector>

#include "discuss/hitmatcher.h"
#include "discuss/messagelist.h"
#include "items/direntry.h"
#include "items/itemlink.h"
#include "protocol/search.h"
#include "protocol/tracklist.h"

class CHitsFrame;
class CHitContext;
class CSearchJob;
class CTrackList;
class CUser;

// A search hit: the item the server found, and the id of its parent as the
// reply gave it (a file's holder).
class CHitItem : public CItemLink {
 public:
  // Takes a reference to found; lets it go when it goes.
  CHitItem(CItem* found, DWORD parentId);
  ~CHitItem() override;

  COutlineLine* paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line = nullptr) override;
  void getReference(DWORD& targetId, BYTE& targetKind, DWORD& extra) const override;

  DWORD hitParentId;
};

// A user's Personal Information, modally over the owner; the dialog lives
// in a higher library, which installs it at start-up (without it a user
// row's double click does nothing).
using HitUserInfoProc = void (*)(CWnd* owner, CClientSession* session, CUser* user);
void setHitUserInfoProc(HitUserInfoProc proc);
// Fetches the user's record and shows it that way: nothing for an outside
// user, message 1096 for the anonymous author and user 13.
void showUserInformation(CWnd* owner, CClientSession* session, DWORD userId);

class CHits : public CMessageList {
 public:
  static constexpr UINT kCmdGoTo = 61280, kCmdClearJewels = 32842, kCmdInfo = 61224;
  // Posted to the list: the resolved path of a referenced item is ready.
  static constexpr UINT kMsgResolved = WM_USER + 5;

  CHits() = default;
  ~CHits() override;

  void setFrame(CHitsFrame* frame) { frame_ = frame; }
  CHitsFrame* frame() const { return frame_; }
  CHitContext* contextPane() const;
  virtual BOOL hasContextPane() { return TRUE; }
  // Shows a resolved reference: in the context pane, else in the Dorvel
  // window.
  virtual void showInContext(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra);

  // Resolves and shows the entry's reference (null: the current row's);
  // with an entry the call waits for the server.
  void showReferenced(CItemLink* entry);
  void showReferencedId(DWORD id);
  void openInDorvelWindow(CItem* item);
  // Clears the context pane and has it paint the string (0: none).
  virtual void clearContext(UINT messageId);
  void goTo();
  // Clear Jewels on a row: a new web mark, or a new mark of a section.
  static BOOL takesClearJewels(CItem* row);
  void clearJewels();
  // A user row's double click: that user's Personal Information.
  void showUserInfo(DWORD userId);

  // --- what the resolve job tells the list ---
  void setResolveJob(CJob* job);
  CJob* resolveJob() const { return resolveJob_; }
  void resolveJobEnded(CJob* job);
  // The path of a reference came (ids from the top down, the target last).
  void pathArrived(const std::vector<DWORD>& path, DWORD extra, BYTE kind, BOOL wait);
  BOOL destroying() const { return destroying_; }

  // Before a user switch: a path still being resolved is the previous
  // user's, and so is the thread below.
  void userLeaving() override;

  // --- CMessageList ---
  BOOL clickLine(CDC* dc, int line, CPoint point, BOOL left) override;
  BOOL keepsRowState() override { return FALSE; }
  BOOL keepsTextState() override { return FALSE; }
  // The rows are local links: nothing of theirs is fetched for a paint.
  BOOL acceptItem(CItem*, UINT, BOOL) override { return TRUE; }
  BOOL hasChildren(CItem* item) override { return item && isNode(item->getFirstChild()); }
  BOOL isExpanded(CItem* item) override { return hasChildren(item); }
  // A double click opens or closes a row with rows below it; a row's
  // referenced item is not fetched here.
  void openLine(int x, int y, int line) override;
  // The right button's menu of the list's rows.
  virtual void fillHitMenu(CItemMenu& menu, CItem* row);
  // The loaded item a row refers to, or null.
  CItem* referencedItem(CItem* row);
  // A search hit's found item, a Track entry's loaded target; never the
  // row itself (a mark's own time is not its target's).
  CItem* targetOf(CItem* row) override;
  void focusChanging() override;
  CItem* rootItem() override { return nullptr; }
  BOOL showsEmptyText() override { return FALSE; }
  BOOL honoursNewOnly() override { return FALSE; }
  int columnEdge(int n) override;

 protected:
  afx_msg void OnDestroy();
  // A click selects; the rows are references and are not dragged.
  afx_msg void OnLButtonDown(UINT flags, CPoint point) { COutlineView::OnLButtonDown(flags, point); }
  afx_msg void OnGoTo();
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnInfo();
  afx_msg void OnUpdateInfo(CCmdUI* ui) { ui->Enable(getCurrentNode() != nullptr); }
  afx_msg void OnNothing() {}
  afx_msg void OnDisable(CCmdUI* ui) { ui->Enable(FALSE); }
  afx_msg void OnClearJewels() { clearJewels(); }
  afx_msg void OnUpdateClearJewels(CCmdUI* ui);
  afx_msg LRESULT OnResolved(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  void resolveLoaded(CItem* target, BYTE kind, DWORD extra, BOOL current, BOOL fetchAlways);

  CHitsFrame* frame_ = nullptr;
  CJob* resolveJob_ = nullptr;
  BOOL destroying_ = FALSE;
  // A path waiting to be walked (the reply handler may not wait).
  std::vector<DWORD> pendingPath_;
  DWORD pendingExtra_ = 0;
  BYTE pendingKind_ = 0;
};

// The Track window's list: the session's Track list.
class CInBox : public CHits, public CTrackListWindow {
 public:
  static constexpr UINT kMsgAttach = WM_USER + 1, kMsgApplyBar = WM_USER + 3;
  static constexpr COLORREF kWaitColour = RGB(0, 0, 128);

  CInBox() = default;
  ~CInBox() override;

  CTrackList* trackList() const { return track_; }
  void attachTrackList();
  // The Track bar's Show index as a filter mask.
  static int maskForShow(int index);

  CItem* rootRecord() override;
  int rowCount() override;
  BOOL canDelete() override { return TRUE; }
  BOOL honoursNewOnly() override { return TRUE; }
  BOOL paintRows() override;
  void drawConnector(CItem*, int, int, int, int) override {}
  void drawConnectorsToBottom(CItem*, int) override {}
  void reapplyNewOnly() override { applyTrackBar(); }
  void applyTrackBar();
  void deleteCurrentEntry();

  // --- CTrackListWindow ---
  void refresh() override { CMessageList::refresh(); }
  void invalidate() override {
    if (m_hWnd) Invalidate(TRUE);
  }
  void expandRoot(CItem* root) override;
  void onItemChanged(CItem* item, UINT flags) override { CMessageList::onItemChanged(item, flags); }
  BOOL showsCurrentItem() override { return m_hWnd && ::IsWindowVisible(m_hWnd) && getCurrentNode(); }
  void listGone() override;
  void listReplaced() override { attachTrackList(); }
  void fillHitMenu(CItemMenu& menu, CItem* row) override;

 protected:
  CListSource* makeListSource(CClientSession* session) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnAttach(WPARAM, LPARAM);
  afx_msg LRESULT OnApplyBar(WPARAM, LPARAM);
  afx_msg void OnDelete() { deleteCurrentEntry(); }
  afx_msg void OnUpdateDelete(CCmdUI* ui) { ui->Enable(getCurrentNode() != nullptr); }
  DECLARE_MESSAGE_MAP()

 private:
  CTrackList* track_ = nullptr;
  // The filter a list is attached with: everything at first; after a list
  // gave way to another user's, the one the Track bar had set on it.
  int attachMask_ = 31;
  int attachGrouping_ = CTrackList::kGroupBySection;
};

// The search results: the hits of the running search below a root of
// their own.
class CSearchHits : public CHits {
 public:
  static constexpr WORD kMoreReplies = kSearchMoreReplies, kNoResult = kSearchNoResult,
                        kSectionExtra = kSearchSectionExtra;

  CSearchHits();
  ~CSearchHits() override;

  CItem* rootRecord() override { return &root_; }
  int rowCount() override { return hitCount_; }
  BOOL paintRows() override;
  void drawConnector(CItem* item, int depth, int x, int top, int bottom) override {
    COutlineView::drawConnector(item, depth, x, top, bottom);
  }
  void fillHitMenu(CItemMenu& menu, CItem* row) override;
  // The previous user's search ends and its hits go: the new user has
  // searched for nothing yet.
  void userLeaving() override;

  // One reply of the search: TRUE when it takes no more.
  BOOL addReply(CFlat& flat);
  void clear();
  void onSearchStarted();
  void stopSearch();
  BOOL isSearching() const { return job_ != nullptr; }
  void setSearchJob(CSearchJob* job) { job_ = job; }
  CSearchJob* searchJob() const { return job_; }
  int hitCount() const { return hitCount_; }
  BOOL noResult() const { return noResult_; }
  CHitItem* firstHit() const;

 protected:
  CListSource* makeListSource(CClientSession* session) override;
  afx_msg void OnDestroy();
  afx_msg void OnUpdateDelete(CCmdUI* ui) { ui->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()

 private:
  // The running search is cancelled, and its replies no longer come here.
  void dropSearchJob();
  CHitItem* addHit(WORD flags, CFlat& flat);
  void attachFirst();
  void endSearch();
  void showServerText(CFlat& flat, WORD flags);

  CDirEntry root_;
  CSearchJob* job_ = nullptr;
  int hitCount_ = 0;
  int state_ = 0;
  BOOL noResult_ = FALSE;
  CHitItem* tail_ = nullptr;
};

// A list without a window that resolves an item to its place in its
// discussion (the automation's Parent and GetByID).
class CResolveList : public CHits {
 public:
  explicit CResolveList(CClientSession* session);
  ~CResolveList() override;
  BOOL hasContextPane() override { return FALSE; }
  void showInContext(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra) override;
  CItem* rootRecord() override { return nullptr; }
  CItem* resolved() const { return result_.get(); }
  // The entry's target, or the item with the id, loaded with its path
  // through the session (waiting for the server when it must be fetched);
  // null when it could not be resolved.
  CItem* resolveItem(CItemLink* entry);
  CItem* resolveItemId(DWORD id);

 private:
  CItemRef result_;
};

// The context pane of the Track window: the thread around the selected
// hit.
class CHitContext : public CMessageList {
 public:
  static constexpr COLORREF kMessageColour = RGB(0, 0, 128);

  CHitContext() = default;
  ~CHitContext() override;

  void setFrame(CHitsFrame* frame) { frame_ = frame; }
  void showHit(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra, CItem* markRow);
  // The pane paints the string (0: none) from its next paint on.
  void setMessage(UINT id);
  UINT message() const { return message_; }
  // Forgets the rows and the root record.
  void reset();
  // Before a user switch: the thread, its participants and a page shown in
  // its place are the previous user's.
  void userLeaving() override;
  void goTo();

  CItem* rootRecord() override { return rootRecord_.get(); }
  CItem* rootItem() override;
  UINT viewFileFlags() override { return 1; }
  BOOL showsEmptyText() override { return FALSE; }
  BOOL honoursNewOnly() override { return !singleRoot_; }
  void reapplyNewOnly() override { refresh(); }
  int rowCount() override;
  BOOL paintRows() override;
  virtual BOOL fullTextOnlyWhenUnread() { return TRUE; }
  virtual BOOL honoursNewOnlyInContext() { return TRUE; }
  BOOL singleRoot() const { return singleRoot_; }

 protected:
  CListSource* makeListSource(CClientSession* session) override;
  afx_msg void OnGoTo() { goTo(); }
  DECLARE_MESSAGE_MAP()

  CHitsFrame* frame_ = nullptr;
  CItemRef rootRecord_;
  CItemRef markRow_;
  UINT message_ = 0;
  BOOL singleRoot_ = TRUE;
};

// The context pane of the Search window: it highlights the searched words.
class CSearchContext : public CHitContext {
 public:
  CSearchContext() = default;
  ~CSearchContext() override;
  void setQuery(const Collator* collator, LPCSTR text);
  BOOL hasQuery() const { return matcher_ != nullptr; }
  BOOL fullTextOnlyWhenUnread() override { return FALSE; }
  BOOL honoursNewOnlyInContext() override { return FALSE; }
  void findHighlights(const CString& text, CWordArray& ranges) override;

 private:
  std::unique_ptr<CHitMatcher> matcher_;
};

// The Dorvel window of the session shows the section (its tile band moves
// there) and comes up; the section's list, or null without a Dorvel window.
CMessageList* dorvelListOf(CClientSession* session);
// The session's Dorvel window comes up.
void showDorvelWindow(CClientSession* session);
// A resolve job the list no longer waits for is cancelled.
void detachResolveJob(CJob* job);
