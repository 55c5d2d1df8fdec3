// The protocol's view of one server session: it owns the two envelopes over
// the transport session, hands out job ids, keeps the table of jobs that wait
// for replies, sends requests, records the first error and aborts every job
// when the transport fails. CClientConnection adds what the client keeps per
// server and routes incoming flats to their jobs.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "items/readlist.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "protocol/filefetch.h"
#include "items/itemcache.h"
#include "shell/bitvector.h"

class CFlat;
class CJob;
class CItem;
class CSession;
class CClientEnvelope;
class CNamedLock;
class CSessionController;
class CItemSession;
class CClientSession;
class CUser;
class CRecordUpdateJob;
class CTreeSyncJob;
class CStatusJob;
class CBlockSendJob;
class CPostJob;
class CPtrArray;
class CUserDirectory;

// The lock around job-table insertion and walks, sending and the first
// error ("Connection"), and the one the job destructor takes ("Job").
CNamedLock& connectionLock();
CNamedLock& jobLock();

class CConnection : public CObject {
 public:
  // The error value while none has been recorded.
  static constexpr int kNoError = -2;
  // The error of a connection whose server sent what the client cannot
  // read (the end reason of incorrect data).
  static constexpr int kIncorrectDataError = 4;
  // More registered jobs than this are traced.
  static constexpr int kManyJobs = 5;

  // A connection without a transport (the envelopes' own tests use one).
  CConnection() : CConnection(nullptr) {}
  explicit CConnection(CSession* session);
  ~CConnection() override;

  // A flat arrived for this connection; it stays the caller's.
  virtual void onFlat(CFlat* flat);
  // The number of registered jobs changed by delta.
  virtual void jobCountChanged(int delta) {}
  // The session under the connection failed or ended. Only the first value
  // counts: the session is forgotten, both envelopes detached and every job
  // aborted.
  virtual void setError(int value);

  // Job ids run 0xFFFF down to 0x8000 and wrap, skipping ids in use; 0 when
  // every one of them is taken.
  WORD newJobId();
  // Resets the flat and writes the opcode and a new job id; returns the id
  // (0 when none was free).
  WORD startRequest(int opcode, CFlat& flat);

  // Whether the session can carry the flat in one packet (and it is whole
  // and not empty). A flat it cannot carry is refused where it is handed over (result 0, last error
  // ERROR_BUFFER_OVERFLOW) instead of vanishing further down.
  BOOL canCarry(const CFlat& flat) const;
  // How many flats were refused so far because they could not be carried:
  // a caller that sees it grow over an operation knows its arguments made a
  // request too large to build, not that the server failed it.
  DWORD oversizeRefusals() const { return oversizeRefusals_; }
  // Finishes the flat and hands it to the sending envelope at once (with
  // anything queued) or queued for the next flush. Non-zero when it went.
  int sendRequest(CFlat& flat);
  int queueRequest(CFlat& flat);
  // Messages without an opcode header (answers, cancels, job errors). After
  // an error nothing is sent; a transport refusal hangs the session up.
  int send(CFlat& flat, LPARAM context);
  int queueSend(CFlat& flat);

  int addJob(CJob* job);
  CJob* findJobLocked(WORD jobId);
  // The first registered job the test accepts, or null.
  CJob* findJobWhere(bool (*test)(CJob* job, void* context), void* context);
  // The first job made for the request number, or null.
  CJob* findJob(int requestNumber);
  BOOL hasJob(int requestNumber) { return findJob(requestNumber) != nullptr; }
  void notifyJobsItemRemoved(CItem* item);
  // Ends every registered job with kEndConnectionGone (CJob::abort): plain
  // jobs go, waits on the others return kWaitConnectionGone.
  void abortAllJobs();
  int jobCount();

  int error() const { return error_; }
  CSession* session() const { return session_; }
  CClientEnvelope* sendingEnvelope() const { return sending_; }
  CClientEnvelope* receivingEnvelope() const { return receiving_; }
  DWORD bytesSent() const { return bytesSent_; }
  DWORD bytesReceived() const { return bytesReceived_; }

 protected:
  friend void removeJobFromTable(CConnection* connection, WORD jobId);
  int sendThrough(CFlat& flat, LPARAM context, BOOL flushNow);
  int requestThrough(CFlat& flat, BOOL flushNow);

  CMapWordToPtr jobs_;
  CSession* session_;
  CClientEnvelope* receiving_ = nullptr;
  CClientEnvelope* sending_ = nullptr;
  WORD counter_ = 0;
  DWORD bytesReceived_ = 0;
  DWORD bytesSent_ = 0;
  DWORD oversizeRefusals_ = 0;
  int error_ = kNoError;
};

// The job destructor's step: the id leaves the connection's table.
void removeJobFromTable(CConnection* connection, WORD jobId);

// What the connection, its jobs and their waits use of the session
// controller of a logged-on connection. The controller implements it.
class CSessionController {
 public:
  virtual ~CSessionController() = default;
  // The session has begun to close: waits end, notifications stop.
  virtual BOOL isClosing() = 0;
  // A wait of this session begins or ends (wait depth and wait cursor).
  virtual void beginBusy() = 0;
  virtual void endBusy() = 0;
  // TRUE when a wait that began at startTick and may last limitMs is over
  // and the session is to be closed (after the not-responding question).
  virtual BOOL timedOut(DWORD startTick, DWORD limitMs) = 0;
  // An automation call's wait gives up at the wait time with its status,
  // asks nobody and leaves the session open (a session the calls opened
  // closes as before, through timedOut).
  virtual BOOL callGivesUp(DWORD startTick, DWORD limitMs) { return FALSE; }
  // How long a wait may sleep before timedOut can answer differently.
  virtual DWORD msUntilTimeoutCheck(DWORD startTick, DWORD limitMs) = 0;
  // A flat arrived from the server at tick.
  virtual void noteActivity(DWORD tick) = 0;
  virtual void close(UINT messageId, int listenerArg) = 0;
  // The connection is going away or the controller is no longer its.
  virtual void forgetConnection() {}
};

class CClientConnection : public CConnection {
 public:
  // The incorrect-data message, and the message id range the server uses.
  static constexpr UINT kBadDataMessage = 1086;
  static constexpr int kLastServerMessage = 58;
  static constexpr int kJobErrorMessage = 18;
  static constexpr int kSessionKeySize = 16;

  CClientConnection(CSession* session, const CString& serverName);
  // Every job still registered is ended first, so that none outlives the
  // connection (a logon still waiting for its challenge, say).
  ~CClientConnection() override;

  // Replies go to their job by id; job errors (message 18) to the job's
  // done; other server messages to onServerMessage.
  void onFlat(CFlat* flat) override;
  // A message the server sent on its own (id 0 to 58, read position after
  // the id).
  virtual void onServerMessage(int id, CFlat* flat);
  // The server sent what the client cannot read: the session closes with
  // the incorrect-data message (before the logon made one, the line goes).
  void reportIncorrectData();
  // The job's last reply came (its stream's end, its one answer): the
  // server has nothing more to send under that id. A reply under it later
  // is dropped like any other under an id no job holds; the trace tells it
  // apart as a late one.
  void noteFinishedByServer(WORD jobId);

  // Forgets the session, detaches the sending envelope and closes the
  // session controller without a message.
  void detachSession();

  CSessionController* sessionController() const { return controller_; }
  void setSessionController(CSessionController* controller) { controller_ = controller; }
  // A session controller refused when it was made (the session table was
  // full): kept, never used, and deleted with the connection.
  void holdRefusedSession(CSessionController* refused);
  BOOL isQuiet() const { return quiet_ || quietCalls_ > 0; }
  void setQuiet(BOOL quiet) { quiet_ = quiet ? 1 : 0; }
  // An automation call on a session of the user's own windows: it reports
  // nothing while it runs, yet a silent server is still asked about.
  void beginQuietCall() { ++quietCalls_; }
  void endQuietCall() {
    if (quietCalls_ > 0) --quietCalls_;
  }
  // Opened without user interface: no one to ask when the server is silent.
  BOOL opensWithoutUi() const { return quiet_; }
  // Why a session of the user's own windows ended is told even while an
  // automation call keeps it quiet: the user sees the window close, whoever
  // was working on it.
  BOOL tellsUserOfEnd() const { return !quiet_; }
  const CString& serverName() const { return serverName_; }

  // Values of the logon reply.
  DWORD serverId = 0;
  DWORD userId = 0;
  WORD serverWord = 0;
  WORD bulletinWord = 0;
  // The logon's session key; wiped when replaced and when the connection goes.
  void setSessionKey(const BYTE* key);
  const BYTE* sessionKey() const { return sessionKey_; }

  // Value of the logon reply: the server's time-zone shift in seconds east,
  // applied while this connection's session is the one logged on last.
  long timeZoneShift = 0;

  // --- the logged-on user and item records ---
  // The session controller as the item model sees it, or null.
  CItemSession* itemSession() const;
  CClientSession* clientSession() const;
  CUser* currentUser() const { return currentUser_; }
  // Counts the new user and lets go of the previous one.
  void setCurrentUser(CUser* user);
  // Reads one item record (kind byte first) under the record flags: the new
  // item, or null when a user record went into the cache, or when the record
  // was of a forbidden kind or cut short; then the session is closed with
  // the invalid-data message. parentId receives the record's outline parent.
  CItem* createNodeFromFlat(CFlat& flat, DWORD* parentId, WORD flags);
  // The highest item id any record has brought.
  DWORD highestSeenId = 0;
  // The record the server marks as the user's personal section, owned here
  // with the postbox made for it; anyone else holds them only by reference
  // and lets go when the user leaves. A replaced one that is still held is
  // kept, out of use, until the connection ends, never deleted under its
  // holder.
  CItem* specialRecord() const { return special_; }
  void setSpecialRecord(CItem* item);
  // The postbox made for the special record: it goes with the record.
  void keepSpecialPostbox(CItem* box) { specialBox_ = box; }
  // The tree sync that belongs to the special record, owned here.
  CTreeSyncJob* recursiveSync() const { return recursiveSync_; }
  void setRecursiveSync(CTreeSyncJob* job);

  // --- request builders: each starts the request, registers its reply job
  // and sends it; the waiting ones return the outcome. ---
  WORD getChildren(CItem* item, int count, int mode);
  WORD getSiblings(CItem* item, int count, int mode);
  WORD getChildrenRecursive(CItem* item, int count, int mode);
  WORD requestTreeSync(CItem* item);
  // Asks a running tree sync for more (request 32 under its id).
  BOOL continueTreeSync(CTreeSyncJob* job);
  // Request 4, or the opcode given; status as the status byte protocol.
  WORD dropItem(DWORD itemId, int opcode, BYTE* status);
  // Request 5, or 71 for a user record (two steps: nonce, then the record
  // with the key-change block).
  int updateRecord(CItem* record, BOOL wait);
  // The job of that request, built and not sent yet: a caller that waits
  // for the server's answer keeps and sends it itself.
  CRecordUpdateJob* newRecordUpdate(CItem* record, BYTE* status);
  // These wait for their reply; a window given owns the wait (its going
  // ends it, and the call fails).
  int requestItemValue(CUser* user, int on, DWORD gatewayId, HWND window = nullptr);
  int fetchRecord(DWORD itemId, int recordKind, CFlat& result, HWND window = nullptr);
  int sendRecord(DWORD itemId, int recordKind, const CFlat& record, HWND window = nullptr);
  int lookupPair(DWORD a, DWORD b, DWORD& itemId, HWND window = nullptr);
  int lookupItemIds(DWORD itemId, DWORD& value1, DWORD& value2);
  // The mark requests carry the level shown before them: a refusal puts it
  // back (-1: nothing is put back).
  int removeMark(DWORD itemId, BOOL wait, int shownLevel = -1);
  // Request 37 with the body; a wait for its status is the window's.
  int sendFlatRequest(const CFlat& body, BOOL wait, HWND window = nullptr);
  CStatusJob* lockDocument(CItem* document, BYTE* status);
  CStatusJob* unlockDocument(CItem* document, BYTE* status);
  WORD setMark(DWORD itemId, BYTE a, BYTE b, int shownLevel = -1);

  // --- posting (posting.cpp): request 3, or 70 for a user record; the job
  // files the accepted item after or under position (a link code 1 to 4
  // files nothing) and starts the upload of its files. Participants and
  // users are taken (released); null when the request could not go out. ---
  CPostJob* postItem(CItem* item, DWORD parentId, CItem* position, CItem* replyTo, WORD postFlags,
                     CPtrArray* participants, BYTE* status, int uploadOptions, DWORD markTarget);
  CPostJob* postRecord(CItem* record, DWORD parentId, CItem* position, WORD postFlags, CPtrArray* users,
                       BYTE* status, int uploadOptions);
  // Takes the item and every sibling after it out of the session's store,
  // with what is loaded below them; the run is fetched again on demand.
  // FALSE when something still held stayed.
  BOOL dropSubtree(CItem* item);
  // Request 7 with the criteria; the replies go to the session's Search
  // window (search.cpp). The job id, 0 when no window or nothing went.
  WORD search(const CFlat& criteria);
  // Request 22 with the socket layer's job (routedsocket.cpp); the job id, or 0.
  WORD openWinsockChannel();

  // --- file fetch (filefetch.cpp) ---
  // The file of a file-carrying item (a document's current revision): from
  // the local cache when it holds it, then shown, copied to the target,
  // launched or handed to the callback as the flags say; otherwise asked
  // of the server (request 12) into a new cache file, or straight into the
  // target path when one is given. With wait the call returns once the
  // download ended. 0 when done or started; 1 when nothing was done (no
  // file, already in transfer, no cache, a failed wait); otherwise the file
  // exception's cause that stopped it (reported unless there is a callback).
  int fetchFile(CItem* item, DWORD flags, LPCSTR targetPath, LPARAM viewerArg, FetchCallback callback,
                void* callbackArg, BOOL wait);

  // --- read marking (readmarking.cpp) ---
  // The read list marks the id unread.
  BOOL isUnreadId(DWORD id) const;
  // Clears the id in the read list.
  void markIdRead(DWORD id);
  // Clears the item's id and adds it to the seen-id batch (request 60).
  void queueSeenId(CItem* item);
  // [61, id, new] and [63, id], sent at once without a job.
  BOOL sendReadMark(CItem* item);
  BOOL sendParentReadMark(CItem* item);
  // Request 59: the server answers the ids below the item it now counts as
  // read; they are cleared here and on the loaded items.
  WORD requestSubtreeRead(CItem* item);
  // At the end of the session: the seen ids go out, and the read list is
  // saved for the logged-on user unless a request 59 is still running.
  void saveReadList();
  // The read-list version check after logon and user switch: the client's
  // newer list goes to the server (66), an older or missing one is fetched
  // (62) while the caller waits. 0 when it passed; *closedMeanwhile is set
  // when the session closed during the wait. The window that the check is
  // for (null: none) ends the wait when it goes or ends (status 1).
  virtual BYTE syncServerList(DWORD version, BOOL* closedMeanwhile, HWND window = nullptr);

  // File transfers of this connection alive now.
  int transferCount() const { return transfers_; }
  void transferCountChanged(int delta) { transfers_ += delta; }
  // An upload of this connection ended with files still queued: its
  // session tells the user when it ends (once, and only that session).
  void noteUploadsCutShort() { uploadsCutShort_ = TRUE; }
  BOOL takeUploadsCutShort() {
    const BOOL cut = uploadsCutShort_;
    uploadsCutShort_ = FALSE;
    return cut;
  }

  CItemCache& itemCache() { return itemCache_; }
  // The directory's names, groups and slot table that every directory
  // dialog of this connection shares (userdirectory.cpp).
  CUserDirectory& userDirectory();
  // The read list: unread item ids by row and bit (CRecordRows::rowOf/bitOf).
  CReadList& readList() { return *readList_; }
  CRecordRows& readBits() { return *readList_; }

  // The first client connection made in the process, while it lives.
  static CClientConnection* firstConnection();

 private:
  void wipeSessionKey();
  // The end of a request 62: a complete stream replaces the read list.
  static void readListArrived(CBlockSendJob* job, BYTE status, void* context);
  // Request 62 and its wait.
  BYTE fetchReadList(DWORD serverVersion, BOOL* closedMeanwhile, HWND window);
  // A personal area goes, with its own postbox (or null).
  static void deletePersonalArea(CItem* record, CItem* box);

  CSessionController* controller_ = nullptr;
  CSessionController* refused_ = nullptr;
  // The ids of the jobs the server finished last (0: none), newest at next.
  WORD finished_[8] = {};
  size_t nextFinished_ = 0;
  CItemCache itemCache_;
  CUser* currentUser_ = nullptr;
  CItem* special_ = nullptr;
  CItem* specialBox_ = nullptr;
  // Replaced personal areas still held when they went (each with its own
  // postbox, or null).
  std::vector<std::pair<CItem*, CItem*>> retiredSpecial_;
  CTreeSyncJob* recursiveSync_ = nullptr;
  std::unique_ptr<CReadList> readList_ = std::make_unique<CReadList>();
  // The read list's folder is the file cache's: no saving once it is gone.
  BOOL readListInCache_ = FALSE;
  // The rows a running request 62 fills; they replace the read list only
  // when the whole stream arrived.
  std::unique_ptr<CReadList> arrivingList_;
  DWORD arrivingVersion_ = 0;
  DWORD quiet_ = 0;
  int quietCalls_ = 0;
  int transfers_ = 0;
  BOOL uploadsCutShort_ = FALSE;
  BYTE* sessionKey_ = nullptr;
  CSession* transport_ = nullptr;  // the session the receiving envelope was given to
  CString serverName_;
  std::unique_ptr<CUserDirectory> directory_;
};

// A received flat on its way to the main frame's queue: the handler calls
// the connection with the flat and deletes the holder, which deletes the flat.
class CPostedFlat : public CObject {
 public:
  CPostedFlat(CFlat* flat, CConnection* connection) : flat_(flat), connection_(connection) {}
  ~CPostedFlat() override;
  CFlat* flat() const { return flat_; }
  CConnection* connection() const { return connection_; }
  // Hands the flat to its connection.
  void deliver();

 private:
  CFlat* flat_;
  CConnection* connection_;
};

// Posts a holder to the main frame ("QWMsgRcvd"); TRUE when it was queued,
// after which the holder belongs to the message's handler. The shell installs
// the poster once its main frame exists.
typedef BOOL (*PostedFlatPoster)(CPostedFlat* holder);
void setPostedFlatPoster(PostedFlatPoster poster);
BOOL postFlatToMainFrame(CPostedFlat* holder);
