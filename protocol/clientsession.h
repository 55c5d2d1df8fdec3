// The controller of one logged-on session: it owns the item store, is the
// outline source of the session's item tree (loading missing children and
// siblings from the server while the caller waits), knows who listens for
// its end and how many windows hold it, and runs every wait of the session
// with the not-responding question.
#pragma once

#include <functional>
#include <vector>

#include "items/itemsession.h"
#include "items/outlinesource.h"
#include "platform/mfc/collections.h"
#include "protocol/connection.h"
#include "protocol/responsewatch.h"
#include "shell/collator.h"
#include "shell/sessiontable.h"

class CClientSession;
class CSortedPtrArray;
class CJob;
class CMarkEntry;
class CPtrArray;
class CWnd;

// A window of the session that follows its item changes (the Dorvel
// window's views, the Track and Search lists). It registers itself with
// addWindow and leaves with removeWindow before it goes.
class CSessionWindow {
 public:
  virtual ~CSessionWindow() = default;
  virtual void onItemChanged(CItem* item, UINT flags) = 0;
  // A post the server accepted was filed among its parent's children (by
  // whichever window or program of the session made it): a window showing
  // those rows takes it in where it belongs, its focus and rows otherwise
  // left as they are.
  virtual void itemFiled(CItem* item) {}
  // The session is about to act as another user: the window lets go of
  // what it holds of the previous user's tree, which goes now.
  virtual void userLeaving() {}
  // The new user's tree and personal area are there to be shown.
  virtual void userSwitched() {}
  // The item the window shows when it is that window, else null.
  virtual CItem* itemShownIn(HWND window) { return nullptr; }
};

// Registered with a session to hear that it closes.
class CSessionListener {
 public:
  explicit CSessionListener(CClientSession* session);
  virtual ~CSessionListener();
  // The session is closing: forget it.
  virtual void detach() { session_ = nullptr; }
  // The same, told whether the connection was lost (non-zero) or the
  // session closed normally.
  virtual void sessionClosing(int lost) { detach(); }
  // Asked before the user's close of the session's last window ends it:
  // FALSE keeps the window (work of this listener would be lost).
  virtual BOOL agreesToClose() { return TRUE; }
  CClientSession* session() const { return session_; }

 protected:
  CClientSession* session_;
};

// The session's item store: an item the user opened keeps its opened mark
// when it is swept out and loaded again.
class CItemStore : public CItemPool {
 public:
  static constexpr int kBudget = 256000;
  CItemStore();
  // The item with that id shows as opened whenever it is loaded.
  void keepOpened(DWORD id);

 protected:
  void onNodeAdded(CItem* node) override;
  void onNodeRemoved(CItem* node) override;

 private:
  CMapPtrToPtr openedIds_{101};
};

class CClientSession : public COutlineSource,
                       public CSessionController,
                       public CItemSession,
                       public COpenSession {
 public:
  // Change bits the windows are told.
  enum : UINT {
    kChangeChildList = 2,
    kChangeState = 4,
    kChangeCounts = 6,
    kChangeRemoving = 16,
    kChangeRefreshed = 32,
    kChangeMoved = 64,
    kChangeListClosed = 128,
    kChangeReleased = 256,
    kChangeLeftTree = 512,
    kChangeReloadBegin = 1024,
    kChangeReloadEnd = 2048,
    kChangeNewBelow = 0x1100,
    kChangeNewOnly = 0x4000,
  };

  // Takes the collator (null: the program's own tables). The session enters
  // the session table; when all eight slots are taken it is refused: the
  // user is told unless the connection is quiet, and the session never takes
  // the connection over (the connection keeps it until it goes).
  CClientSession(CClientConnection* connection, Collator* collator);
  ~CClientSession() override;

  // --- lifecycle ---
  void addRef();
  // At 0 the listeners are told and the session is deleted: TRUE when it
  // was. Let go while a wait runs, it is deleted once the outermost handler
  // running a wait has returned.
  BOOL release();
  int useCount() const override { return useCount_; }
  // A use held by an automation client rather than a window of the user's:
  // it keeps the session for the client's calls, but a session the user
  // closes from its last window closes for the client too.
  void addClientUse() {
    ++clientUses_;
    addRef();
  }
  BOOL releaseClientUse() {
    if (clientUses_ > 0) --clientUses_;
    return release();
  }
  // The uses the user's own windows hold.
  int windowUseCount() const { return useCount_ - clientUses_; }
  // FALSE for a session refused because the table was full.
  BOOL inSessionTable() const { return inTable_; }
  void close(UINT messageId, int listenerArg) override;
  void notifyListenersClosing(int arg) override;
  // Every listener agrees that the session may close (each may ask the user).
  BOOL listenersAgreeToClose() override;
  BOOL isClosing() override { return closing_; }
  void beginBusy() override;
  void endBusy() override;
  void enterBusy() override { ++busyDepth_; }
  void leaveBusy() override { --busyDepth_; }
  int busyDepth() const { return busyDepth_; }
  int waitDepth() const { return waitDepth_; }
  BOOL timedOut(DWORD startTick, DWORD limitMs) override;
  BOOL callGivesUp(DWORD startTick, DWORD limitMs) override;
  DWORD msUntilTimeoutCheck(DWORD startTick, DWORD limitMs) override;
  void noteActivity(DWORD tick) override { watch_.noteActivity(tick); }
  void forgetConnection() override { connection_ = nullptr; }
  void addListener(CSessionListener* listener);
  void removeListener(CSessionListener* listener);
  const CResponseWatch& responseWatch() const { return watch_; }

  CClientConnection* connection() const { return connection_; }
  const Collator& collator() const { return *collator_; }
  BOOL hasCollator() const { return collator_ != nullptr; }
  BOOL newOnly() const { return newOnly_; }
  // A number no other session of this run has had: data that names items
  // of a session carries it, so another session never takes it for its own.
  DWORD serial() const { return serial_; }
  void setNewOnly(BOOL on) { newOnly_ = on; }
  BOOL isQuiet() const override { return connection_ ? connection_->isQuiet() : TRUE; }
  // No question when the server stops answering: a session opened without
  // user interface just closes.
  BOOL asksNoOne() const;
  // The logged-on user's name, fetching the user's record when needed.
  BOOL currentUserName(CString& name) override;
  BOOL currentUserNameAndAddress(CString& name, CString& address) override;

  // --- what the item model asks ---
  CItem* findCachedItem(DWORD id) override;
  void cacheItem(CItem* item) override;
  BOOL fetchUser(DWORD id) override;
  CUser* currentUser() override;
  void setCurrentUser(CUser* user) override;
  BOOL isUnreadId(DWORD id) override;
  BOOL subjectHasParticipants(DWORD parentId) override;
  CItemPool* itemStore() override { return pool_; }
  BOOL sendPendingFetch(CItem* requester, CFlat& body, int index) override;
  void cancelPendingFetch(CItem* requester) override;
  BOOL pumpMessage() override;
  DWORD requestTimeoutMs() override;
  void close() override { close(0, 1); }
  void invalidateWindows() override;
  // Item URLs and read marking go through the connection; items that change
  // state tell the session's windows.
  BOOL lookupUrlIds(DWORD itemId, DWORD& first, DWORD& second) override;
  void sendReadMark(CItem* item) override;
  void sendParentReadMark(CItem* item) override;
  void requestSubtreeRead(CItem* item) override;
  void queueSeenId(CItem* item) override;
  void markIdRead(DWORD itemId) override;
  int fetchItemRecord(DWORD itemId, int recordKind, CFlat& result, HWND window) override {
    return connection_ && !closing_ ? connection_->fetchRecord(itemId, recordKind, result, window) : 0;
  }
  int sendItemRecord(DWORD itemId, int recordKind, const CFlat& record, HWND window) override {
    return connection_ && !closing_ ? connection_->sendRecord(itemId, recordKind, record, window) : 0;
  }
  void notifyItemChanged(CItem* item, UINT bits) override { notifyWindows(item, bits); }
  COutlineSource* outlineSource() override { return this; }

  // --- windows ---
  // Told what the session's windows are told (tests watch with it).
  void setChangeObserver(std::function<void(CItem*, UINT)> observer) { observer_ = std::move(observer); }
  // Every registered window hears the change, in the order they came;
  // nothing while the session closes. A window may leave (or another
  // register) while it is told.
  void notifyWindows(CItem* item, UINT bits);
  // Every window of the session hears that the user changes (before the
  // reset) or has changed (after the reload).
  void notifyUserSwitch(BOOL done);
  void addWindow(CSessionWindow* window);
  void removeWindow(CSessionWindow* window);
  void addLoadingWindow(HWND window);
  void removeLoadingWindow(HWND window);
  int invalidations() const { return invalidations_; }
  // The item left the user's view (dropped, deleted or unmarked): its
  // Track entry goes too.
  void trackItemGone(DWORD itemId);
  // A mark entry made here is filed in the Track list: the sink takes its
  // own reference (tests and the Track list install one).
  void setTrackEntrySink(std::function<void(CItem*)> sink) { trackSink_ = std::move(sink); }
  void fileTrackEntry(CItem* entry) {
    if (trackSink_) trackSink_(entry);
  }
  // The item window of the Dorvel view, or none.
  HWND dorvelItemWindow() const { return dorvelItemWindow_; }
  void setDorvelItemWindow(HWND window) { dorvelItemWindow_ = window; }
  // The session's section map window, or none.
  CWnd* sectionMap() const { return sectionMap_; }
  void setSectionMap(CWnd* frame) { sectionMap_ = frame; }
  // The item a window of the session shows, or null.
  CItem* itemShownIn(HWND window);

  // --- the tree ---
  // The item's first child (loaded when needed) when it is a postbox.
  void findPostbox(CItemRef& out, CItem* item);
  // The item's first child (null: the first top-level item), past a
  // postbox found there.
  void firstChildPastPostbox(CItemRef& out, CItem* item);
  CItem* loadSiblings(CItem* node) override;
  CItem* loadChildren(CItem* node) override;
  // The same for a window's rows: its close ends the wait, cancels the
  // fetch and leaves the link to be asked for again.
  CItem* loadSiblings(CItem* node, HWND window);
  CItem* loadChildren(CItem* node, HWND window);
  void itemRemoved(CItem* node) override;
  // The tree's root link: an item, or a link code (3 while the logon's
  // records are on their way).
  CItem*& rootLink() { return rootLink_; }
  // Links the first root-level item.
  void linkRootItem(CItem* node);

  // --- fetches and waits ---
  // A window given to a wait below owns it: when the window goes, or its
  // modal loop is told to end, the wait ends at once, its request is
  // cancelled and it returns 0 (the caller then leaves the window alone).
  // Request 2 for the item into flat, with its CRcvLongJob; the caller sends.
  WORD buildItemRequest(CFlat& flat, CItem* item, int mode);
  // 1 when the item's content is present afterwards.
  int fetchItem(CItem* item, int mode, HWND window = nullptr);
  void refetchItem(CItem* item, int mode);
  // Request 38: the members of the access list of the object id, by whether
  // their mask holds the wanted mask; *ownFlag (0 first) whether the user's
  // own mask does. The wait's result.
  int requestMemberList(DWORD id, CSortedPtrArray* listWith, CSortedPtrArray* listWithout, int* ownFlag, WORD mask,
                        HWND window = nullptr);
  // The most ids one request 2 carries (a request travels in one packet).
  static constexpr int kIdsPerRequest = 8000;
  // The records of the items into list, the ids in requests of at most
  // kIdsPerRequest sent one after another; 1 when every one succeeded.
  int fetchItems(const CDWordArray& ids, CSortedPtrArray* list, BYTE mode, HWND window = nullptr);
  // The members of the server's group of mail gateways (id 23); 0 without a
  // second request when the group cannot be fetched.
  static constexpr DWORD kGatewayGroupId = 23;
  int fetchFixedGroupMembers(CSortedPtrArray* list, HWND window = nullptr);
  void refreshItem(CItem* item, int mode);
  // The fetch's job id; 0 when none went (one already runs for the link).
  // A window that asks ahead for its rows names itself: its end cancels
  // the fetch, and a window that has ended asks for nothing.
  WORD requestChildren(CItem* item, int mode, int batch = 0, HWND window = nullptr);
  WORD requestSiblings(CItem* item, int mode, HWND window = nullptr);
  // The server has been silent longer than the request time-out: asks the
  // user whether to close (once per back-off). TRUE when the session is to
  // be closed.
  BOOL onTimeout();
  // Request 31 for the item's changes since its last sync: the job's id, 0
  // when nothing went.
  WORD requestTreeSync(CItem* item);
  // Request 32: the tree sync with that id, when it still runs for the
  // item, sends the rest of its records.
  BOOL continueTreeSync(WORD jobId, CItem* item);
  // Waits while the link holds 3; returns the item or null. On a window's
  // behalf, its close ends the wait and cancels the fetch jobId (when given)
  // and leaves the link as it is.
  CItem* waitFor(CItem*& link, HWND window = nullptr, WORD jobId = 0);
  // Waits while *status holds 254 and the job is registered, and, with a
  // window, until that window ends its waits (shell/windowwaits.h); a wait
  // so ended cancels the job.
  void waitForJob(CJob* job, BYTE* status, HWND window = nullptr);
  void cancelJobIfPending(CJob* job, WORD jobId);
  // The running job of that id is cancelled when the window ends.
  void endWithWindow(WORD jobId, HWND window);
  CItem* findLoadedItem(DWORD id);

  // --- tree changes of the replies ---
  CItem* updateCountsUp(CItem* node, int delta, BOOL markNew);
  // The item leaves the tree and the store for good (held items stay
  // their holders', out of the tree); FALSE only for none.
  BOOL removeItemFromStore(CItem* item);
  void unlinkFromSiblings(CItem* item);
  void dropChildrenFrom(CItem* item);
  // The run from first on leaves the tree and the store; an item a client
  // still holds (or one above such an item) stays, out of the tree.
  void releaseRun(CItem* first);
  CItem* findDorvel(CItem* node);
  void fetchPendingChild(CItem* item, DWORD id);
  void fetchPendingAt(CItem* item, int index);

  // --- item operations (itemops.cpp) ---
  // Posts a new item under the parent (null: the top level). mode: the post
  // flags (bits 2-3 a mark level for the new thread). Users are taken. 1, or
  // with wait 1 when the server accepted it and 0 otherwise. The wait is the
  // window's, when one is given: its end, or its giving up
  // (endOwnWindowWaits), cancels the post and the call answers 0. With
  // wait, the post's status goes to watched too, when given, while the call
  // runs: kStatusPending until the post is answered, so that a question
  // asked meanwhile can see its reason go.
  int submitItem(CItem* parent, CItem* record, WORD mode, CPtrArray* users, BOOL wait, int extra,
                 HWND window = nullptr, BYTE* watched = nullptr);
  // What markItem, sendFyi, lockDocument and unlockDocument answer when
  // their item left the session's tree while they waited for the server
  // (deleted by another client or program, dropped by a refresh): nothing
  // was written to it, and the caller says it can no longer be found.
  static constexpr int kItemGone = -1;
  // Marks, re-marks or unmarks (level 0) the item. A target id (not
  // kNoTarget) files a local mark under that loaded section instead of
  // asking the server.
  static constexpr DWORD kNoTarget = 0xFFFFFFFF;
  int markItem(CItem* item, int level, DWORD targetId, BOOL wait);
  // The server refused a change of the item's mark: the item and its Track
  // entry show again the level the server keeps.
  void markRefused(DWORD itemId, int level);
  // A mark of the Track list gets a new level (0 removes it).
  void changeMark(CMarkEntry* entry, int level);
  // Sends an FYI about the item (null: a web page) to the users (not taken).
  int sendFyi(CItem* item, const CPtrArray& users, const CString& text, BOOL anonymous, BOOL wait);
  // Asks the server to delete (4) or drop the item and waits; only an
  // accepted request takes it out of the tree and lowers the counts. 1 when
  // it went.
  int deleteItem(CItem* item, int opcode = 4);
  // FALSE (and message 1036) for the only root-level section.
  BOOL canDeleteRoot(CItem* item);
  // Request 45 or 46, waited for: 1 when the server took the lock or let it
  // go, else 0 (or kItemGone).
  int lockDocument(CItem* document) { return changeLock(document, TRUE); }
  int unlockDocument(CItem* document) { return changeLock(document, FALSE); }
  void moveItem(CItem* item, CItem* newParent);
  // The server accepted this session's move of the item under newParent:
  // the item is filed there at once. When a sync reported its old place
  // empty first and took it out of the tree, the new parent's rows load
  // again from their open end, where the server lists it now.
  void moveAccepted(CItem* item, CItem* newParent);
  // The item's child list is to be loaded again from its open end.
  static void reloadChildListEnd(CItem* item);
  // Whether a node still stands in the session's tree: one the store finds
  // by its id, a postbox (known by no id) while its section does.
  BOOL standsInTree(CItem* node);
  // Places the item among the parent's children by kind, then id; an older
  // copy with the same id gives way to it. Without load only the loaded
  // children are walked (inside a reply's handler, where no wait may run).
  // FALSE, with the item linked nowhere, when the item or the parent left
  // the tree while the children were loaded.
  BOOL insertInOrder(CItem* item, CItem* parent, BOOL load = TRUE);
  void addItemInOrder(CItem* parent, CItem* item, BOOL load = TRUE);
  CItem* resolveDorvel(CItem* node);
  // An item the server accepted is filed under its parent in kind and id
  // order, whatever list replies came in between: it takes the place of a
  // copy a list brought first; while the list's end is being fetched it
  // waits for that fetch. Takes one reference of the item: FALSE when it is
  // not filed (the list's end is not loaded: the item comes with it), and
  // the reference stays the caller's.
  BOOL fileAcceptedItem(CItem* parent, CItem* item);
  // A fetch of a list has ended: the accepted items that waited for it are
  // filed now, or let go when the list's end is still not loaded.
  void fileWaitingItems();
  // The steps after an accepted item took its place (the store now holds
  // the reference it came with).
  void finishFiled(CItem* item);

  // --- switching the current user (userswitch.cpp) ---
  // Request 8 for the user, then the reload of what belongs to a user: 0 on
  // success, 255 when the server refused, -1 when the reset failed.
  int switchUser(CUser* user);
  // The same through request 16: the server's error byte when it found no
  // one, 0 also when the user's record could not be fetched.
  int switchUserByEmail(const CString& address);
  // Forgets what belonged to the previous user: the Track list, the read
  // list, the personal area and the loaded tree below the root (what clients
  // hold of it stays theirs, out of the tree). FALSE when no new Track list
  // could be made.
  BOOL resetForUser();
  // The personal area (unless known), then the read-list version check;
  // the first failure, or 0.
  BYTE reloadAfterSwitch(DWORD version);
  // The reload, then the windows are told of the new user.
  BYTE reloadAndTell(DWORD version);
  // A switch to no one: the reset and the reload alone; 0, or -1 when the
  // reset failed.
  int resetAndReloadOnly();

 private:
  int changeLock(CItem* document, BOOL lock);
  // After a wait: the item of that id the tree holds now (a newer copy may
  // have taken the held one's place), null when it has left the tree or the
  // session is closing. An item that was not in the tree before the wait
  // (a post the store did not file) is the caller's alone and stays.
  CItem* findAgain(DWORD id, CItem* item, BOOL inTree);
  // Tells each window; a window told may close others or itself, so each is
  // looked up again before it is told.
  void tellWindows(const std::function<void(CSessionWindow*)>& tell);
  // A wait of this session begins or has ended. While one runs, the store
  // is walked (CPoolWalk): whoever waited may still reach by its links what
  // a nested reply takes out of the tree, so nothing taken out is deleted
  // before the outermost wait returns.
  void enterWait();
  void leaveWait();
  static void deleteUnused(void* context);
  enum Placing { kPlaced, kPlaceLater, kNoPlace };
  // Links the item into its place among the parent's loaded children when
  // the list allows it now.
  Placing placeAccepted(CItem* parent, CItem* item);
  // Lets go of the items waiting to be filed (under parent, or all).
  void dropWaitingItems(CItem* parent);

  CClientConnection* connection_;
  Collator* collator_;
  CItem* rootLink_ = linkCode(kLinkRequested);
  BOOL closing_ = FALSE;
  BOOL newOnly_ = FALSE;
  DWORD serial_ = 0;
  int useCount_ = 0;
  int clientUses_ = 0;
  int waitDepth_ = 0;
  // The store's walk count, which the session's waits raise.
  std::shared_ptr<int> waitWalks_ = std::make_shared<int>(0);
  BOOL inTable_ = FALSE;
  int busyDepth_ = 0;
  std::vector<CSessionListener*> listeners_;
  std::vector<HWND> loadingWindows_;
  CResponseWatch watch_{*this};
  std::function<void(CItem*, UINT)> observer_;
  std::vector<CSessionWindow*> windows_;
  int invalidations_ = 0;
  HWND dorvelItemWindow_ = nullptr;
  std::function<void(CItem*)> trackSink_;
  CWnd* sectionMap_ = nullptr;
  struct WaitingItem {
    CItemRef parent;
    CItem* item;  // one reference held
  };
  std::vector<WaitingItem> waitingItems_;
};

// After a nested loop (a wait, a dialog, a message box): TRUE when the
// session is still open and not closing and still holds this item under
// its id. Only the pointer is compared, never read: take the id before the
// loop, since the item may have gone meanwhile (its section deleted by
// another user, the list purged, the session ended).
BOOL isLiveItem(CClientSession* session, DWORD id, const CItem* item);
