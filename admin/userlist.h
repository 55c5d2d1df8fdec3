// The row source behind the directory list (VList 2042) of every dialog
// that lists the server's users: names cached per two-letter slot in the
// connection, fetched with request 34 when a row of a slot is first needed,
// limited by the Find field (2040) and, with the directory combo (2041), to
// the members of one group. The host routes the list's row requests here.
#pragma once

#include <vector>

#include "admin/vlist.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/wnd.h"
#include "protocol/userdirectory.h"

class CClientSession;
class CUser;
class CGroupItem;
class Collator;
class CDirectoryRowPainter;

namespace userlist {
constexpr int kFindEditId = 2040;
constexpr int kDirectoryComboId = 2041;
constexpr int kFindMaxChars = 39;
// Posted to the host when a reply stopped half way: the user is told, once
// the row request that waited has returned.
constexpr UINT kListCutShort = 1790;
// The host's timer that watches a fetch no wait runs for (one started by
// scrolling or finding): a reply that stops is given up after the wait time.
constexpr UINT_PTR kFetchWatchTimer = 1791;
constexpr UINT kFetchWatchMs = 500;
// Posted to the host when a Find typed while names were on their way can
// be taken: the Find field's change is handed to the dialog again.
constexpr UINT kFindAgain = 1792;
// A row key: the slot in the low 10 bits, the index within the slot above.
inline int makeKey(int slot, int index) { return slot | (index << 10); }
inline int slotOfKey(int key) { return key & 1023; }
inline int indexOfKey(int key) { return key >> 10; }
}  // namespace userlist

// Upper-cases the text and keeps only name characters and commas; the new length.
int normaliseNameList(const Collator& collator, CString& text);

class UserList : public CJobListener {
 public:
  UserList();
  ~UserList() override;
  UserList(const UserList&) = delete;
  UserList& operator=(const UserList&) = delete;

  // In the host's constructor, before its window exists.
  void attach(CWnd* host, CClientSession* session, BOOL hasDirectoryCombo);
  // A fetch running is cancelled; nothing is asked any more.
  void close();
  // The host's window is going (WM_DESTROY).
  void detach();
  // While set (a host asked to close during a fetch) no count is answered.
  void setClosePending(BOOL pending) { closePending_ = pending; }

  // The host's message map: TRUE when the message was the list's.
  BOOL routeMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The user of the selected row, or null.
  CUser* getSelected();
  // The selected row's key, or -1; selectKey(-1) clears the selection.
  int selectedKey() const;
  void selectKey(int key);
  void clearSelection();
  void selectFirst();
  // A user was added, renamed or deleted: the slot is fetched again.
  void refreshSlotOfName(LPCSTR lastName);
  void refreshSlotOfUser(CUser* user);

  // The row handlers (the VListRequest is answered in place).
  void onFirst(VListRequest* r);
  void onLast(VListRequest* r);
  void onNext(VListRequest* r);
  void onPrev(VListRequest* r);
  void onFindItem(VListRequest* r);
  void onFindPos(VListRequest* r);
  void onCount(VListRequest* r);
  void onGetText(VListRequest* r);
  BOOL onMeasureItem(MEASUREITEMSTRUCT* mis);
  BOOL onDrawItem(DRAWITEMSTRUCT* dis);
  void applyFilter();
  // The filter from the Find field, then the first row that matches it
  // selected, so that Add takes it (with an empty filter only when asked);
  // FALSE when no row was selected.
  BOOL filterAndSelectFirst(BOOL evenUnfiltered = TRUE);
  void onDirectoryChange();

  void jobDone(CJob* job) override;

  // What tests and hosts look at.
  BOOL isBusy() const { return busy_; }
  // The word on a stopped list is on the screen, waiting for the user.
  BOOL cutBoxUp() const { return cutBoxUp_; }
  int firstSlot() const { return firstSlot_; }
  int lastSlot() const { return lastSlot_; }
  DWORD directoryId() const { return directoryId_; }
  const CString& filterText() const { return filterText_; }
  HWND listWindow() const { return vlist_; }
  CUserSlots* activeSlots() const { return slots_; }
  // The user a key names, or null.
  CUser* userOfKey(int key) const;
  // The row text: a digit (1 forwards to e-mail, 2 replicated, 0 else) and
  // the name, last name first. One shared buffer, overwritten by the next call.
  static const char* rowText(const CUser* user);
  // 0 when the user's name matches the Find text, negative when it sorts
  // before it, positive after.
  int filterMatch(const CUser* user) const;
  // With the list's window known (tests bind it without a measure request).
  void bindList(HWND vlist);

 private:
  enum { kDone = 0, kStarted = 1 };
  int ensureFetched(int slot, int direction, int rowsWanted);
  int scan(int key, int rowsWanted, int direction);
  void answer(VListRequest* r, int key);
  // A reply stopped half way: what came is shown, the user is told, and the
  // slot it fell in is asked for again once the list goes.
  void cutShort(int slot);
  // The page a fetch no wait runs for is no longer wanted: the request is
  // cancelled (FALSE when a wait runs for it).
  BOOL cancelPage();
  // The watch of a fetch no wait runs for: begun with it, ended with it.
  void startWatch();
  void stopWatch();
  void watchFetch();
  // No fetch runs any more: a Find typed meanwhile is taken now.
  void fetchEnded();
  BOOL fillDirectoryCombo();
  const Collator& collator() const;
  CClientConnection* connection() const;
  CUserDirectory* shared() const;
  HWND hostWindow() const;
  void resetList();

  CClientSession* session_ = nullptr;
  CWnd* host_ = nullptr;
  BOOL hasDirectoryCombo_ = FALSE;
  CUserSlots* slots_ = nullptr;
  CUserSlots ownSlots_;
  int firstSlot_ = 0;
  int lastSlot_ = CUserSlots::kSlots - 1;
  CString filterText_;
  DWORD directoryId_ = CUserDirectory::kEveryone;
  BOOL busy_ = FALSE;
  BOOL synchronous_ = FALSE;
  BOOL filterPending_ = FALSE;
  BOOL needsGroupList_ = TRUE;
  BOOL closing_ = FALSE;
  BOOL closePending_ = FALSE;
  CGetUsersJob* fetchJob_ = nullptr;
  // The slot the last fetch was for, and the way the list was going.
  int fetchSlot_ = -1;
  int fetchDirection_ = CGetUsersJob::kForward;
  // The fetch running was started for End's page (asked while End scans).
  BOOL fetchForEnd_ = FALSE;
  BOOL askingLast_ = FALSE;
  // A slot a backward fetch could not reach: asked for forwards next time.
  int backwardStalled_ = -1;
  HWND vlist_ = nullptr;
  CDirectoryRowPainter* rowPainter_ = nullptr;
  std::vector<int> cutSlots_;
  BOOL cutTold_ = FALSE;
  BOOL namesCut_ = FALSE;
  BOOL cutShown_ = FALSE;
  BOOL watching_ = FALSE;
  // A Find came while names were on their way; its replay is posted.
  BOOL findAgain_ = FALSE;
  BOOL findAgainPosted_ = FALSE;
  // The word on a stopped list is on the screen.
  BOOL cutBoxUp_ = FALSE;
};
