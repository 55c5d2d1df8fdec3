// Jobs: the client's record of one request that expects replies. A job owns
// its request's id; the connection routes every reply with that id to the
// job's processFlat. CWaitJob adds what a caller needs to wait for the reply
// in a nested message loop, bounded by the common wait time.
//
// How jobs, waits and their owners end. A wait is a nested message loop:
// while it runs, a reply, a job error, the user, a timer or another
// automation client may end the job, close the window that started the
// wait, drop the line or end the session. Every job and every wait keeps
// these rules:
//
// 1. A job ends once. Its end (done, whoever calls it) takes it out of the
//    connection's table at once and records why it ended (endReason). The
//    table therefore only ever holds jobs that are still running: a reply,
//    a job error or an abort can reach a job only while it runs, so no job
//    is ended twice from outside. Code of the job itself does not call done
//    again once ended() says so.
// 2. A job is deleted only when no one runs code of it. Whoever calls into
//    a job in a way that may reach a nested loop or its own end holds it
//    with a CJobHold for that time: the connection while it hands the job a
//    reply, a job error or its abort, and every wait while it waits. An end
//    while a hold stands only marks the job; the last hold to go deletes
//    it. A kept job (setKeep) is deleted by its keeper instead.
// 3. A connection that goes ends each of its jobs with kEndConnectionGone.
//    A wait then returns kWaitConnectionGone (or kWaitSessionClosed when
//    the session is closing, kWaitTimedOut when the user gave up on a
//    silent server). Its caller returns at once and touches nothing that
//    the session or the connection owned, except through a check that it
//    is still there (isOpenSession, a CJobHold's job()).
// 4. Nothing after a nested loop touches an object the loop may have ended
//    unless a check says it is alive: a job through the CJobHold taken
//    before the loop, a session through the session table, a window
//    through IsWindow. Deleting a job outright (its keeper's delete) is
//    seen by every hold on it: job() turns null.
// 5. A window that closes ends the waits it started. A wait on a window's
//    behalf names the window: waitForWindowJob (protocol/windowjob.h) for
//    a job of its own, the window argument of the session's and the
//    connection's waiting calls (fetchItem, fetchItems, requestMemberList,
//    fetchRecord, ...), an item's wait for its pending rows (the window
//    argument of fetchPendingChildren/Siblings), a hit list's search for a
//    hit's place, and the logon listener's window for the server-list
//    check. The window ends them (shell/windowwaits.h) when it is destroyed
//    (a dialog's WM_DESTROY, for itself and every window inside it), when a
//    Dorvel, Track, Search or map frame is closed (endWindow, before it
//    goes) and, for a modal dialog, as soon as it is told to end (its
//    Cancel, its close box, the session's end), before its loop regains
//    control; the ended dialog is hidden at once and its owner enabled
//    again. Ownership is a chain: the windows a window owns (a dialog
//    opened from a dialog, a box) end with it, with their waits. The
//    wait's request is cancelled, the call fails, and the code after it
//    leaves the window alone (windowGone(), CDialog3D::ended(), IsWindow);
//    a wait begun for a window that has ended is over at once, so that no
//    "not responding" is asked for a window that is gone. The dialog object itself stays until the message it handles
//    returns (m_hWnd null once it was destroyed). A window may also give up
//    its own waits and stay (endOwnWindowWaits): a post its user no longer
//    waits for is cancelled, and the window keeps what it holds.
// 6. A wait shows the busy cursor over its window without capturing the
//    mouse (CBusyCursor): the window's close box, its Cancel and Escape
//    still reach it, which is how the user ends the window's waits.
// 7. The program's quit (kWaitQuit; WM_QUIT stays queued for the main loop)
//    ends every wait running, and the going of the automation client a call
//    serves (kWaitCallerGone) ends the waits of that call; either way the
//    wait's request is then cancelled as on giving up. Once the program has
//    begun to close (programClosing) nothing new starts: automation calls
//    are refused and no session opens, and a look at the queue for some
//    messages only (a session's end) serves no automation call.
// 8. A dialog is on the screen before it waits: a wait that begins while a
//    modal dialog is being set up (in its OnInitDialog) shows it first,
//    with its owner disabled (AfxShowDialogsBeingSetUp, run by the wait
//    pump; a dialog made by Create, such as a property sheet, is set up
//    under a CDialogSetUp for it), so that Escape, its close box and Alt+F4
//    reach it. A dialog does its first wait in its set-up, not before it.
//    Its end (EndDialog) gives the owner back at once. A window that ended, or lies
//    in a dialog told to end, begins no wait and sends no request for one
//    (windowEnded); a wait named by it ends at once. An outline's loads wait
//    on its view's behalf (COutlineSource::setWindow), a stored page's on
//    its pane's, which the web Stop ends (BlockingLoadScope).
// 9. A save of several steps (a user and his groups, a section and its
//    rights, a forwarding and its address) holds its dialog with a
//    CDialogSaving (shell/dialog3d.h): the dialog stays on the screen saying
//    it saves, takes no input, and a close the user asks for meanwhile is
//    carried out once the last step is stored; its waits are the dialog's,
//    so that only the dialog's end by others (the session's, its owner's,
//    the quit) stops the save, between steps. Nothing is written after the
//    dialog is gone.
// 10. A window asked to go while any handler runs a nested loop (a window
//    procedure of any window, a timer's procedure, a descriptor's callback,
//    the start-up, the pre-translation of a message), whatever that loop is
//    (a wait's pump, a message box such as a wait's "not responding"
//    question, a modal dialog, a menu), goes at once: its waits end, its
//    handle and its children's handles are gone (IsWindow, m_hWnd null).
//    Its object and what it owns are deleted only once the outermost
//    handler running such a loop has returned (platformAfterHandlers,
//    platform/ui/hooks.h, kept for every window by the class library's
//    PostNcDestroy; an automation call's fiber keeps its own handlers'
//    deletions while it sleeps). A command routed from the main frame to a
//    pane, or a box a timer opened, may therefore read the objects of any
//    window after its loop, but finds m_hWnd null and leaves the window
//    alone. This is the platform's, for every window: no window class
//    counts waits, holds itself or defers its own end; a frame that closes
//    ends its waits and goes at once. A session, with its connection, its
//    store and its cache, lives like an item (rule 11) while something
//    uses it (its windows, an automation client's objects): the line's
//    loss marks it closed at once (isClosing) and ends its waits; once the
//    last use has gone it is deleted, and its line and its slot go, at
//    once, or while a wait runs once the outermost handler running a wait
//    has returned (platformAfterWaits). A wait of the session is a nested
//    loop from its start to its end, between its looks at the queue too
//    (platformBeginWait). Code back from a loop finds its session closed,
//    writes and sends nothing, and where it had something to do says once
//    that the connection was lost, never a false reason.
// 11. An item of any kind lives while something holds it. Code that keeps
//    an item across a loop holds it (CItemRef); its owner only lets go of
//    its own hold. A message read anew or deleted lets go of its files, and
//    the store of a node the server deleted: the item is taken out
//    (takeItemOut, items/itemwatch.h), marked gone (isGone), and its
//    watches (CItemWatch) are told at once; a holder, back from its loop,
//    finds it gone and tells the user the file or item is no longer there.
//    The last hold of a file its message let go of deletes it. While a wait
//    of the session or a load of an outline runs (a walk, CPoolWalk), the
//    store deletes nothing the server deleted, so that a caller up the
//    stack still walking by its own links reaches no freed node; it goes
//    with a filing after the walks are over, once nothing holds it. Code
//    that links an item after a wait first checks that neither it nor its
//    new parent is gone.
// 12. Waits leave the user's input alone, and no automation call waits for
//    another, for a person, or under a person's box, dialog or menu. A loop
//    nested in another returns before it, so nothing started inside a wait
//    may outlast what the wait is for. Each automation call therefore runs
//    on a stack of its own (a fiber, platformRunFiber in
//    platform/ui/hooks.h; platform/ole/autoserver.h): its waits nest no
//    loop but sleep, while the loops of the thread's own stack run (the
//    main loop, a person's box, dialog or menu), and resume when something
//    ran there, their sleep ran out or their client went. Calls of
//    different clients run side by side, each answered when its own work
//    ends. Rules 2 to 4 and 11 hold at every resume point as after a loop:
//    what the call holds it finds through its holds and checks. A call's
//    wait gives up at the wait time with its status (callGivesUp: the
//    request is cancelled, nobody is asked, the user's session stays open),
//    and nothing on a call's stack shows a box or dialog: it answers as
//    nobody answers. A call never takes the user's input. When its client
//    goes (rule 7), the program quits or the fibers wind up (at the main
//    loop's end, the automation server's stop), the call is resumed with
//    its wait ended and unwinds its own stack before what it holds is
//    freed; no stack is dropped while it sleeps. On the thread's own stack
//    the user's keys and clicks are never taken by a loop that cannot
//    deliver them: a loop that handles them itself (a box's dialog manager,
//    a menu, a drag) keeps them queued while loops nested in what it runs
//    look at the queue, and gets them once they have returned
//    (PlatformInputLoop, platform/ui/hooks.h). A wait delivers input through
//    the application's pre-translation, as the main loop and a
//    class-library dialog do.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/mfc/ctime.h"
#include "shell/flat.h"

class CConnection;
class CItem;
class CWindowWait;

// The common wait time in milliseconds ("Timeout" seconds times 1000, read
// at start-up; 38 seconds until then).
extern DWORD requestTimeoutMs;

class CJobHold;

class CJob : public CObject {
 public:
  // The opcode of a job error, and so of a cancel [18, id, 0].
  static constexpr int kJobError = 18;

  // Why a job ended.
  enum EndReason {
    kRunning = 0,
    kEndDone,            // its replies ended it (success or not is its own)
    kEndServerError,     // the server sent a job error for it
    kEndRefused,         // its request could not go out
    kEndConnectionGone,  // its connection failed or went
  };

  // With jobId 0 and an opcode the job starts its own request (opcode and a
  // new id in its request flat); with an id it registers under it at once.
  // Id 0 and opcode 0: never registered.
  CJob(CConnection* connection, WORD jobId, int opcode);
  ~CJob() override;

  // A reply arrived, read position after the job id. Subclasses call this
  // first, then read their reply.
  virtual int processFlat(CFlat* flat);
  // The job is over: replies are complete, the server reported an error for
  // it (the flat of message 18, read position after the id) or every job is
  // being aborted (null). A plain job leaves the table and is deleted once
  // no hold stands; a second call is ignored.
  virtual void done(CFlat* flat);
  virtual int query() { return 0; }
  // 0: this job cannot be waited for.
  virtual int waitFor() { return 0; }
  // An item left the session's store; jobs holding it let go.
  virtual void itemRemoved(CItem* item) {}

  void registerJob(BOOL sendNow);
  // Sends the request flat. FALSE when it could not go out: the job has
  // left the table and been ended through requestRefused, which is
  // done(null) as for a refusal by the server. The caller then leaves the
  // job alone, unless it set keep before sending: a kept job stays for its
  // keeper to delete, and its wait returns 0 at once.
  BOOL send();
  // Sends [18, id, 0]; when it went, done(null). TRUE when the job has
  // ended (the refused send's hang-up may have ended it too); FALSE when
  // nothing went and it still runs.
  BOOL sendCancel();
  // TRUE when nothing was sent or received for longer than seconds; then,
  // with cancelIfSo, the job is cancelled.
  BOOL isIdleLongerThan(BOOL cancelIfSo, long seconds);

  // The connection is going: the job ends with kEndConnectionGone (done(null)).
  void abort();
  // The request is the window's though no wait of it runs (rows a window
  // asks for ahead of its paint): the window's end, or the end of one it
  // lies in or that owns it, cancels it (rule 5). A window that has ended
  // already cancels it at once.
  void endWithWindow(HWND window);
  BOOL ended() const { return reason_ != kRunning; }
  EndReason endReason() const { return reason_; }

  WORD jobId() const { return jobId_; }
  int opcode() const { return opcode_; }
  CConnection* connection() const { return connection_; }
  CFlat& requestFlat() { return request_; }
  const CTime& lastActivity() const { return lastActivity_; }

 protected:
  // The request could not be handed over.
  virtual void requestRefused() { done(nullptr); }
  // Leaves the connection's table now, for a destructor that tells others
  // of its end: what they run must not find this job there any more.
  void retire();
  // The end itself: out of the table, the reason kept (the first one
  // counts), and the job deleted unless a hold stands or deleteWhenEnded
  // says no.
  void endJob(EndReason reason);
  // FALSE for a job its keeper deletes.
  virtual BOOL deleteWhenEnded() const { return TRUE; }
  // The job has just ended and still has its connection: what it counts
  // there, it takes back here, since a held job may outlive its connection.
  virtual void onEnd() {}

 private:
  friend class CConnection;
  friend class CJobHold;
  // The connection is going away while the job is still registered.
  void forgetConnection() { connection_ = nullptr; }
  // Leaves the connection's table, if this job is the one registered.
  void leaveTable();

  int opcode_;
  WORD jobId_;
  CConnection* connection_;
  CTime lastActivity_;
  CFlat request_{1024, 1024};
  EndReason reason_ = kRunning;
  // The reason an end in progress is for (the abort sets it before done).
  EndReason pendingReason_ = kRunning;
  CJobHold* holds_ = nullptr;
  // The window whose end cancels the request, while the job runs.
  CWindowWait* owner_ = nullptr;
};

// A claim on a job by code that runs it or waits on it (rule 2 above):
// while any claim stands, the job's end does not delete it, and the last
// claim to go deletes a job that ended. job() is null once the job was
// deleted outright, or when none was given.
class CJobHold {
 public:
  explicit CJobHold(CJob* job);
  ~CJobHold();
  CJobHold(const CJobHold&) = delete;
  CJobHold& operator=(const CJobHold&) = delete;

  CJob* job() const { return job_; }
  // The job still runs: it is alive and has not ended.
  BOOL running() const { return job_ && !job_->ended(); }

 private:
  friend class CJob;
  CJob* job_;
  CJobHold* next_ = nullptr;
  CJobHold* prev_ = nullptr;
};

// How a wait ended.
enum WaitResult {
  kWaitSucceeded = 1,
  kWaitFailed = 0,            // the job ended without success (endReason says how)
  kWaitConnectionGone = -1,   // the connection failed or went
  kWaitSessionClosed = -2,    // the session is closing
  kWaitTimedOut = -3,         // the wait time passed (and the session closes)
  kWaitQuit = -4,             // the program is quitting
  kWaitCallerGone = -5,       // the automation client it waited for has gone
};

class CWaitJob : public CJob {
 public:
  CWaitJob(CConnection* connection, WORD jobId, int opcode);
  ~CWaitJob() override;

  // Sets the done flag and ends the job; a kept job waits for its keeper,
  // one that a wait holds for that wait to end.
  void done(CFlat* flat) override;
  // Waits in a nested message loop until the reply succeeds (1), or the job
  // ends without success, leaves the table, the session closes, the wait
  // time passes or the program quits (0).
  int waitFor() override { return wait() == kWaitSucceeded ? 1 : 0; }
  // The same, saying why a failed wait ended. The job is held while the
  // wait runs; when the wait returns anything but kWaitSucceeded the job
  // may be gone (unless it is kept or the caller holds it).
  WaitResult wait();

  // A reply handler calls it for a good reply, then done(null).
  void setSucceeded() { succeeded_ = TRUE; }
  // The caller deletes the job after the wait.
  void setKeep() { keep_ = TRUE; }
  BOOL succeeded() const { return succeeded_; }
  BOOL isWaiting() const { return waiting_ > 0; }
  // A list whose reply began and then stopped: with this set, once nothing
  // more came for the wait time after a part the caller keeps, the wait
  // ends the job (cancelled) instead of asking whether the server is not
  // responding, so that the caller shows what came and says the rest is
  // missing. stoppedHalfWay() then says so.
  void setGivesUpHalfWay() { givesUpHalfWay_ = TRUE; }
  BOOL stoppedHalfWay() const { return stoppedHalfWay_; }
  // The tick of the last part the caller kept, or, before any came, of the
  // job's start: a reply that no wait watches is given up from there.
  DWORD quietSince() const { return replyKept_ ? lastKeptTick_ : startTick_; }
  // Gives up a reply that stopped (or never began): the request is
  // cancelled, the job ends and stoppedHalfWay() says so. The job may be
  // gone on return unless it is kept or held.
  void giveUpStopped();

 protected:
  // send() for a job that sends from its own constructor, which can not
  // end there: a refusal leaves the job kept, and its maker deletes it.
  BOOL sendFromConstructor();
  BOOL deleteWhenEnded() const override { return !keep_; }
  // A reply the caller keeps (a record of a list) has just been read.
  void noteReplyKept();

 private:
  // Waits running on this job (waits may nest on one job).
  int waiting_ = 0;
  BOOL succeeded_ = FALSE;
  BOOL done_ = FALSE;
  BOOL keep_ = FALSE;
  BOOL givesUpHalfWay_ = FALSE;
  BOOL stoppedHalfWay_ = FALSE;
  BOOL replyKept_ = FALSE;
  DWORD lastKeptTick_ = 0;
  DWORD startTick_ = 0;
};
