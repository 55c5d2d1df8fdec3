// The Track list of a session: the marks and FYIs the server keeps as the
// children of the user's record, filed under their marks, linked as a tree
// for the list window that shows them, and the activity level they raise
// (the main window's icon, the Track button, a beep).
#pragma once

#include <vector>

#include "items/fyiitem.h"
#include "items/markentry.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"

class CTrackJob;

// The list window that shows the Track list.
class CTrackListWindow {
 public:
  virtual ~CTrackListWindow() = default;
  // Forgets its rows (they are linked anew).
  virtual void refresh() = 0;
  virtual void invalidate() = 0;
  virtual void expandRoot(CItem* root) = 0;
  virtual void onItemChanged(CItem* item, UINT flags) = 0;
  // Visible and showing a current item.
  virtual BOOL showsCurrentItem() = 0;
  // The list goes (its session ended): the window drops its rows.
  virtual void listGone() {}
  // The session made a new list (another user logged on): the window
  // shows that one from now on.
  virtual void listReplaced() {}
};

// What the main window shows of the activity level; installed by the
// program (a null member: that part is not there).
struct TrackUiHooks {
  // The Track button's image and the main window's class icon.
  void (*showActivity)(int image, int iconId) = nullptr;
  // The main window is minimized: it flashes.
  BOOL (*mainWindowIconic)() = nullptr;
  void (*flashMainWindow)() = nullptr;
  // Text for the first pane of the status bar.
  void (*statusText)(const CString& text) = nullptr;
};
void setTrackUiHooks(const TrackUiHooks& hooks);

class CTrackList : public CSessionListener {
 public:
  enum { kGroupBySection = 0, kGroupByDate = 1 };
  static constexpr int kQuietLevel = 4;

  explicit CTrackList(CClientSession* session);
  ~CTrackList() override;
  void detach() override;

  // The session's Track list, made on first use; it goes with the session.
  static CTrackList* of(CClientSession* session);
  // The session's list when it has one.
  static CTrackList* find(CClientSession* session);

  // Request 9 for the entries below the user's record; with wait the
  // outcome of the request, else TRUE.
  BOOL requestList(BOOL wait);
  // The stored web marks are in the list (a request filed them); until
  // then a new mark waits for that request.
  BOOL webMarksFiled() const { return webMarksFiled_; }
  // Request 2 for the entries the server named by id only.
  BOOL requestEntries(BOOL wait);
  void fetchEntry(DWORD entryId);
  void fetchEntryQuietly(DWORD entryId);

  void setWindow(CTrackListWindow* window) { window_ = window; }
  CTrackListWindow* window() const { return window_; }
  void setFilter(int mask, BOOL newOnly, int grouping);
  int filterMask() const { return mask_; }
  BOOL filterNewOnly() const { return newOnly_; }
  int grouping() const { return grouping_; }

  // Files an entry (the list takes it).
  void addEntry(CTrackEntry* entry);
  void onNodeChanged(CTrackEntry* entry);
  // A stored web-mark text: time, title and URL separated by commas.
  void addWebMark(const CString& text, BOOL show);
  void onActivityForId(DWORD entryId);
  void onItemRead(CItem* item);
  // Sets a mark's level; level 0 removes the entry.
  void updateItem(CTrackEntry* entry, int level);
  void updateItemById(DWORD targetId, int level);
  // The server dropped the entry with that id (its own id, not its
  // target's): only that entry leaves.
  void removeEntryById(DWORD entryId);
  CTrackEntry* findByTarget(DWORD targetId, CMarkEntry** holder);

  int getActivityLevel() const { return activity_; }
  void setActivityLevel(int level);
  void recomputeActivityLevel();

  int getIdCount() const { return int(byTime_.size()); }
  CTrackEntry* getIdAt(int i) const { return byTime_[size_t(i)]; }
  void rebuild();

  // The tree's root (the user's record) and what the last rebuild linked.
  CItem* root() const { return root_; }
  int rowCount() const { return rows_; }
  const std::vector<CMarkEntry*>& marks() const { return marks_; }
  const std::vector<DWORD>& pendingIds() const { return pending_; }
  int busyCount() const { return busy_; }

  // --- the reply side (CTrackJob) ---
  void takePendingIds(CFlat& flat, int count);
  void onRequestDone();
  void showActivityText(CTrackEntry* entry);
  void noteJob(CTrackJob* job) { jobs_.push_back(job); }
  void forgetJob(CTrackJob* job);

 private:
  BOOL sendEntryRequest(const std::vector<DWORD>& ids, int notify, BOOL wait);
  void beginRequest();
  CMarkEntry* findMarkByTarget(DWORD targetId);
  void insertMark(CMarkEntry* mark);
  void fileUnderMark(CTrackEntry* entry);
  BOOL passes(CTrackEntry* entry);
  void linkChild(CItem* parent, CItem*& last, CItem* child, int depth);
  int linkVisibleChildren(CMarkEntry* mark, int depth);
  void unlinkRow(CTrackEntry* entry, CMarkEntry* holder);
  void eraseByTime(CTrackEntry* entry);
  void status(UINT id, LPCSTR fallback, const CString& fill);

  CItem* root_ = nullptr;
  CTrackListWindow* window_ = nullptr;
  std::vector<CMarkEntry*> marks_;        // owning, by name, kind, target
  std::vector<CTrackEntry*> byTime_;      // newest first
  std::vector<DWORD> pending_;
  std::vector<CTrackStubEntry*> stubs_;   // owning
  std::vector<CTrackJob*> jobs_;
  DWORD ownUserId_ = 0xFFFFFFFF;
  int rows_ = 0;
  BOOL quiet_ = FALSE;
  BOOL announced_ = FALSE;
  BOOL webMarksFiled_ = FALSE;  // the stored web marks are in the list
  int mask_ = 31;
  BOOL newOnly_ = TRUE;
  int grouping_ = kGroupBySection;
  int activity_ = 5;
  int busy_ = 0;
};

// Carries the replies of request 9 and of the entry fetches (request 2).
class CTrackJob : public CWaitJob {
 public:
  CTrackJob(CClientConnection* connection, int opcode, CTrackList* list, int notify);
  ~CTrackJob() override;
  int processFlat(CFlat* flat) override;
  // However the job ends (the last reply, a job error, a cancel, the
  // session's end) the list hears once that its request is over.
  void done(CFlat* flat) override;
  // The list goes: a job nobody waits for is cancelled (or, without a
  // connection, deleted); a waited-for one is left to its waiter.
  void abandon();
  void setWaitedFor() { waitedFor_ = TRUE; }

 private:
  CClientConnection* client_;
  CTrackList* list_;
  int notify_;
  BOOL finished_ = FALSE;
  BOOL waitedFor_ = FALSE;
};
