#include "admin/userlist.h"

#include <cstring>
#include <string>

#include "admin/adminstrings.h"
#include "admin/grouplistjob.h"
#include "items/groupitem.h"
#include "items/user.h"
#include "platform/base/kernel.h"
#include "platform/res/listpictures.h"
#include "platform/ui/controls.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/windowjob.h"
#include "shell/bmplistbox.h"
#include "shell/collator.h"
#include "shell/messagebox.h"
#include "shell/windowwaits.h"

using namespace userlist;

namespace {

constexpr int kForward = CGetUsersJob::kForward;
constexpr int kBackward = CGetUsersJob::kBackward;
constexpr int kLastSlot = CUserSlots::kSlots - 1;
constexpr int kNameStyle = 7;
// A key that names no row, and one whose row is not here yet.
constexpr int kNoRow = -1;
constexpr int kNotYet = -2;

// The filter state all lists share (one directory dialog filters at a time).
int filterLetters = 0;
int countSlot = -1;
int matchCount = 0;
int matchesBefore = 0;

int positionOfKey(int key) {
  const int slot = slotOfKey(key);
  if (filterLetters == 0) return slot;
  if (filterLetters == 1) return key == kLastSlot ? kLastSlot : (slot % 26) * 26;
  if (key == 0) return 0;
  if (slot == countSlot) return indexOfKey(key) - matchesBefore;
  return matchCount;
}

bool isNameChar(const Collator& c, BYTE ch) {
  return (c.charClass(ch) & (Collator::kUpper | Collator::kLower | Collator::kDigit)) != 0;
}

CString upper(const Collator& c, const CString& text) {
  std::string s = static_cast<LPCSTR>(text);
  for (char& ch : s) {
    BYTE b = BYTE(ch);
    if ((c.charClass(b) & Collator::kLower) && c.caseMap(b)) ch = char(c.caseMap(b));
  }
  return CString(s.c_str());
}

}  // namespace

// Paints the rows of the inner list box: a picture by the text's digit, then the name.
class CDirectoryRowPainter : public CBmpItemPainter {
 public:
  explicit CDirectoryRowPainter(HWND listBox) : CBmpItemPainter(kDirectoryRowsBitmapId), listBox_(listBox) {}
  void setItemHeight(int index, int height) override {
    ::SendMessage(listBox_, LB_SETITEMHEIGHT, WPARAM(index), LPARAM(height));
  }
  int getText(int index, CString& text) override {
    int n = int(::SendMessage(listBox_, LB_GETTEXTLEN, WPARAM(index), 0));
    if (n < 0) return -1;
    std::string buf(size_t(n) + 1, '\0');
    ::SendMessage(listBox_, LB_GETTEXT, WPARAM(index), LPARAM(buf.data()));
    text = buf.c_str();
    return text.GetLength();
  }
  void setColumnWidth(int width) override { ::SendMessage(listBox_, LB_SETCOLUMNWIDTH, WPARAM(width), 0); }

 private:
  HWND listBox_;
};

int normaliseNameList(const Collator& collator, CString& text) {
  CString up = upper(collator, text);
  std::string out;
  for (const char* p = up; *p; ++p)
    if (isNameChar(collator, BYTE(*p)) || *p == ',') out += *p;
  text = out.c_str();
  return text.GetLength();
}

UserList::UserList() {
  filterLetters = 0;
  slots_ = &ownSlots_;
}

UserList::~UserList() {
  close();
  if (fetchJob_) fetchJob_->forgetListener();
  if (CUserDirectory* d = shared()) d->directoryId = directoryId_;
  delete rowPainter_;
}

const Collator& UserList::collator() const {
  static const Collator own;
  return session_ ? session_->collator() : own;
}

HWND UserList::hostWindow() const { return host_ ? host_->GetSafeHwnd() : nullptr; }

CClientConnection* UserList::connection() const { return session_ ? session_->connection() : nullptr; }

CUserDirectory* UserList::shared() const {
  CClientConnection* c = connection();
  return c ? &c->userDirectory() : nullptr;
}

void UserList::attach(CWnd* host, CClientSession* session, BOOL hasDirectoryCombo) {
  host_ = host;
  session_ = session;
  hasDirectoryCombo_ = hasDirectoryCombo;
  if (CUserDirectory* d = shared()) {
    d->useDirectory(directoryId_);
    slots_ = &d->slots;
  }
}

void UserList::close() {
  closing_ = TRUE;
  if (fetchJob_ && !fetchJob_->isWaiting()) {
    CGetUsersJob* job = fetchJob_;
    job->forgetListener();
    fetchJob_ = nullptr;
    busy_ = FALSE;
    job->sendCancel();
  }
}

void UserList::detach() {
  close();
  stopWatch();
  // A slot that only part of came is not kept as the whole of it.
  for (int slot : cutSlots_)
    if (slots_ && CUserSlots::inRange(slot)) slots_->forget(slot);
  cutSlots_.clear();
  delete rowPainter_;
  rowPainter_ = nullptr;
  vlist_ = nullptr;
}

void UserList::bindList(HWND vlist) { vlist_ = vlist; }

void UserList::resetList() {
  if (!vlist_) return;
  ::SendMessage(vlist_, vlist::kSelect, 0, -1);
  ::SendMessage(vlist_, vlist::kReset, 0, 0);
}

// --- rows ------------------------------------------------------------------------------------

CUser* UserList::userOfKey(int key) const {
  if (key < 0 || !slots_) return nullptr;
  const int slot = slotOfKey(key);
  const int index = indexOfKey(key);
  if (!slots_->isFetched(slot)) return nullptr;
  const std::vector<CUser*>& users = slots_->users(slot);
  return index < int(users.size()) ? users[size_t(index)] : nullptr;
}

const char* UserList::rowText(const CUser* user) {
  static std::string text;
  if (!user) return nullptr;
  const char digit = (user->flagsWord & CUser::kForwardsMail) ? '1' : user->isReplicated() ? '2' : '0';
  text = digit;
  text += LPCSTR(user->displayName(kNameStyle));
  return text.c_str();
}

int UserList::filterMatch(const CUser* user) const {
  if (!user || filterText_.IsEmpty()) return 0;
  const Collator& c = collator();
  CString plain = user->displayName(kNameStyle);
  normaliseNameList(c, plain);
  std::string folded = static_cast<LPCSTR>(plain);
  c.foldToBuckets(folded.data());
  const char* filter = filterText_;
  const char* comma = std::strchr(filter, ',');
  const DWORD length = comma ? DWORD(comma - filter) : DWORD(filterText_.GetLength());
  int result = c.compareNames(folded.c_str(), filter, length);
  if (result != 0 && folded != static_cast<LPCSTR>(plain)) {
    // A folded name sorts before a filter that begins with an accented
    // letter, so the plain name is tried whichever side the folded one fell on.
    const int plainResult = c.compareNames(plain, filter, length);
    if (result > 0 || plainResult == 0) result = plainResult;
  }
  if (!comma || result != 0) return result;
  if (std::strstr(folded.c_str(), comma) || std::strstr(LPCSTR(plain), comma)) return 0;
  return -1;
}

void UserList::answer(VListRequest* r, int key) {
  if (key == kNoRow) {
    r->status = VListRequest::kEnd;
    return;
  }
  if (key == kNotYet) {
    r->status = VListRequest::kNotNow;
    return;
  }
  r->status = 0;
  r->key = key;
  r->text = rowText(userOfKey(key));
}

int UserList::ensureFetched(int slot, int direction, int rowsWanted) {
  if (busy_) return kStarted;
  // A reply stopped half way: the list ends with what came, rather than
  // waiting on that server again for each slot still wanted.
  if (namesCut_) return kDone;
  const int step = direction == kForward ? 1 : -1;
  int s = slot;
  while (s >= firstSlot_ && s <= lastSlot_ && slots_->isFetched(s) && rowsWanted > 0) {
    rowsWanted -= int(slots_->users(s).size());
    s += step;
  }
  if (s < firstSlot_ || s > lastSlot_ || rowsWanted <= 0) return kDone;
  CClientConnection* c = connection();
  if (!c || closing_ || (session_ && session_->isClosing())) return kStarted;
  // A dialog told to end asks for nothing more: the rows its list still
  // wants (a scroll queued behind the close) would be waited for unseen.
  if (windowEnded(hostWindow())) return kStarted;
  busy_ = TRUE;
  const BYTE count = BYTE(rowsWanted > CGetUsersJob::kMaxCount ? CGetUsersJob::kMaxCount : rowsWanted);
  // A backward fetch begins at the slot above the one wanted: one that came
  // back without it (its count spent on names of that slot) would come back
  // the same each time, so the slot is asked for forwards, from its own names.
  const int jobDirection = direction == kBackward && s == backwardStalled_ ? kForward : direction;
  fetchSlot_ = s;
  fetchDirection_ = direction;
  fetchForEnd_ = askingLast_;
  auto* job = new CGetUsersJob(c, WORD(s), this, BYTE(jobDirection), count, directoryId_, slots_);
  fetchJob_ = job;
  if (!synchronous_ && !job->failed()) {
    // No wait runs for it: a watch gives it up once its reply stops.
    startWatch();
    return kStarted;
  }
  job->setKeep();
  job->setGivesUpHalfWay();
  // The host's going ends the wait; the list is then left as it is.
  const int ok = job->failed() ? 0 : waitForWindowJob(job, hostWindow());
  BOOL partial = FALSE;
  if (fetchJob_ == job) {
    partial = !ok && job->stoppedHalfWay();
    // Deleting it tells jobDone, which clears busy and tells of a cut.
    delete job;
  }
  if (partial) return kDone;
  return ok ? kDone : kStarted;
}

BOOL UserList::cancelPage() {
  CGetUsersJob* job = fetchJob_;
  // A fetch a wait runs for ends with that wait.
  if (!job || job->isWaiting()) return FALSE;
  job->forgetListener();
  fetchJob_ = nullptr;
  busy_ = FALSE;
  fetchForEnd_ = FALSE;
  stopWatch();
  // The slot it was filling holds only part of its names: asked for again.
  const int slot = job->currentSlot();
  CJobHold hold(job);
  if (!job->sendCancel() && hold.job() && !job->ended()) job->done(nullptr);
  if (slots_ && CUserSlots::inRange(slot)) slots_->forget(slot);
  return TRUE;
}

void UserList::startWatch() {
  const HWND host = hostWindow();
  if (watching_ || !host) return;
  watching_ = ::SetTimer(host, kFetchWatchTimer, kFetchWatchMs, nullptr) != 0;
}

void UserList::stopWatch() {
  if (!watching_) return;
  watching_ = FALSE;
  if (const HWND host = hostWindow(); host && ::IsWindow(host)) ::KillTimer(host, kFetchWatchTimer);
}

void UserList::watchFetch() {
  CGetUsersJob* job = fetchJob_;
  if (!job) {
    stopWatch();
    return;
  }
  // A wait that runs for it has a bound of its own.
  if (job->isWaiting() || job->ended()) return;
  // Nothing more came (or nothing at all) for the wait time: the reply has
  // stopped. Its end tells jobDone, which lists what came and says so.
  if (::GetTickCount() - job->quietSince() > ::requestTimeoutMs) job->giveUpStopped();
}

void UserList::fetchEnded() {
  const HWND host = hostWindow();
  if (!findAgain_ || findAgainPosted_ || closing_ || !host || windowEnded(host)) return;
  findAgainPosted_ = TRUE;
  ::PostMessage(host, kFindAgain, 0, 0);
}

void UserList::cutShort(int slot) {
  if (CUserSlots::inRange(slot)) cutSlots_.push_back(slot);
  const HWND host = hostWindow();
  if (cutTold_ || !host || windowEnded(host)) return;
  cutTold_ = TRUE;
  ::PostMessage(host, kListCutShort, 0, 0);
}

void UserList::jobDone(CJob* job) {
  auto* fetch = static_cast<CGetUsersJob*>(job);
  if (fetchJob_ == fetch) fetchJob_ = nullptr;
  busy_ = FALSE;
  fetchForEnd_ = FALSE;
  stopWatch();
  if (!fetch->failed() && fetch->getDirection() == kBackward && slots_ && fetchSlot_ >= 0 &&
      !slots_->isFetched(fetchSlot_))
    backwardStalled_ = fetchSlot_;
  // A reply that stopped, however it stopped and whoever asked for it: the
  // names that came are listed, the user is told, and that server is asked
  // for no more names until the Find changes.
  const BOOL cut = fetch->stoppedHalfWay();
  if (cut) {
    namesCut_ = TRUE;
    cutShort(fetch->currentSlot());
  }
  if (closing_) return;
  fetchEnded();
  if (synchronous_ || !vlist_ || (fetch->failed() && !cut)) return;
  // The list pulls the rows that arrived (after a cut, it meets its end),
  // one line at a time, the way it was going.
  const WPARAM code = fetchDirection_ == kForward ? SB_LINEDOWN : SB_LINEUP;
  for (int i = 0; i < fetch->getRequestedCount(); ++i) ::PostMessage(vlist_, WM_VSCROLL, code, 0);
}

int UserList::scan(int key, int rowsWanted, int direction) {
  const bool forward = direction == kForward;
  int slot = slotOfKey(key);
  int index = indexOfKey(key);
  for (;;) {
    const bool inRange = slot >= firstSlot_ && slot <= lastSlot_ && slots_->isFetched(slot);
    const int size = inRange ? int(slots_->users(slot).size()) : 0;
    if (!forward && inRange && index > 0 && index <= size) {
      --index;
    } else if (forward && inRange && index + 1 < size) {
      ++index;
    } else {
      for (;;) {
        slot += forward ? 1 : -1;
        if (slot < firstSlot_ || slot > lastSlot_) return kNoRow;
        if (ensureFetched(slot, direction, rowsWanted) == kStarted) return kNotYet;
        const int n = slots_->isFetched(slot) ? int(slots_->users(slot).size()) : 0;
        if (n > 0) {
          index = forward ? 0 : n - 1;
          break;
        }
      }
    }
    const int candidate = makeKey(slot, index);
    if (filterMatch(userOfKey(candidate)) == 0) return candidate;
  }
}

void UserList::onFirst(VListRequest* r) {
  if (busy_) {
    r->status = VListRequest::kNotNow;
    return;
  }
  synchronous_ = TRUE;
  int key = kNotYet;
  if (ensureFetched(firstSlot_, kForward, r->rowsWanted) == kDone) {
    CUser* first = slots_->isFetched(firstSlot_) && !slots_->users(firstSlot_).empty()
                       ? slots_->users(firstSlot_).front()
                       : nullptr;
    key = first && filterMatch(first) == 0 ? makeKey(firstSlot_, 0) : scan(firstSlot_, r->rowsWanted, kForward);
  }
  synchronous_ = FALSE;
  // Nothing to show: the end, unless the fetch failed.
  answer(r, key);
}

void UserList::onLast(VListRequest* r) {
  // End replaces the page on its way, unless that page is End's own.
  if (busy_ && (fetchForEnd_ || !cancelPage())) {
    r->status = VListRequest::kNotNow;
    return;
  }
  askingLast_ = TRUE;
  const int key = scan(lastSlot_ + 1, r->rowsWanted, kBackward);
  askingLast_ = FALSE;
  answer(r, key);
}

void UserList::onNext(VListRequest* r) {
  if (busy_) {
    r->status = VListRequest::kNotNow;
    return;
  }
  answer(r, scan(r->key == kNoRow ? firstSlot_ : r->key, r->rowsWanted, kForward));
}

void UserList::onPrev(VListRequest* r) {
  if (busy_) {
    r->status = VListRequest::kNotNow;
    return;
  }
  answer(r, scan(r->key == kNoRow ? lastSlot_ + 1 : r->key, r->rowsWanted, kBackward));
}

void UserList::onFindItem(VListRequest* r) {
  if (busy_) {
    r->status = VListRequest::kNotNow;
    return;
  }
  synchronous_ = TRUE;
  int key = r->key;
  // The row of the key itself is the one to show first when it is there.
  CUser* own = userOfKey(key);
  if (!own || slotOfKey(key) < firstSlot_ || slotOfKey(key) > lastSlot_ || filterMatch(own) != 0) {
    key = scan(r->key, r->rowsWanted, kForward);
    if (key == kNoRow) key = scan(r->key, r->rowsWanted, kBackward);
  }
  synchronous_ = FALSE;
  answer(r, key);
}

void UserList::onFindPos(VListRequest* r) {
  if (busy_) {
    r->status = VListRequest::kNotNow;
    return;
  }
  const int p = r->key;
  int start;
  if (filterLetters == 0)
    start = p * CUserSlots::kSlots / 100;
  else if (filterLetters == 1)
    start = firstSlot_ + p * 26 / 100;
  else
    start = makeKey(firstSlot_, p * matchCount / 100);
  if (slotOfKey(start) > lastSlot_) start = lastSlot_;
  r->key = start;
  onFindItem(r);
}

void UserList::onGetText(VListRequest* r) {
  r->status = 0;
  r->text = rowText(userOfKey(r->key));
}

void UserList::onCount(VListRequest* r) {
  if (busy_ || closing_ || closePending_) return;
  if (hasDirectoryCombo_ && needsGroupList_ && !fillDirectoryCombo()) return;
  synchronous_ = TRUE;
  ensureFetched(firstSlot_, kForward, r->rowsWanted);
  synchronous_ = FALSE;
  if (closing_ || (session_ && session_->isClosing())) return;
  int count = kLastSlot;
  if (filterLetters == 0) {
    if (directoryId_ != CUserDirectory::kEveryone && hasDirectoryCombo_ && host_) {
      CUserDirectory* d = shared();
      for (INT_PTR i = 0; d && i < d->groups.GetSize(); ++i) {
        auto* g = static_cast<CGroupItem*>(d->groups.GetAt(i));
        if (g->getId() == directoryId_ && g->members.GetSize() > 0 && g->members.GetSize() <= r->rowsWanted)
          count = int(g->members.GetSize());
      }
    }
  } else if (filterLetters == 1) {
    int sum = 0;
    for (int s = firstSlot_; s <= lastSlot_ && s < firstSlot_ + 26 && sum <= r->rowsWanted; ++s)
      sum += slots_->isFetched(s) ? int(slots_->users(s).size()) : r->rowsWanted + 1;
    count = sum > r->rowsWanted ? kLastSlot : sum;
  } else {
    int matches = 0, before = 0;
    if (slots_->isFetched(firstSlot_)) {
      for (CUser* u : slots_->users(firstSlot_)) {
        int m = filterMatch(u);
        if (m > 0) break;
        if (m < 0)
          ++before;
        else
          ++matches;
      }
    }
    countSlot = firstSlot_;
    matchCount = matches;
    matchesBefore = before;
    // Only the names that match are counted.
    count = matches;
  }
  r->position = count;
  r->status = 0;
  r->positionMapper = &positionOfKey;
}

// --- Find and the directory combo ------------------------------------------------------------------

void UserList::applyFilter() {
  // A new Find replaces the page on its way: its names are no longer wanted.
  if (busy_ && !cancelPage()) {
    // Taken when the fetch ends: at the next paint, or handed to the
    // dialog again (fetchEnded), since an empty list paints no row.
    filterPending_ = TRUE;
    findAgain_ = TRUE;
    return;
  }
  filterPending_ = FALSE;
  CString text;
  if (host_ && host_->GetSafeHwnd()) {
    char buf[kFindMaxChars + 1] = {0};
    ::GetDlgItemTextA(host_->GetSafeHwnd(), kFindEditId, buf, kFindMaxChars + 1);
    text = buf;
  }
  normaliseNameList(collator(), text);
  if (text == filterText_) return;
  filterText_ = text;
  // Another Find asks the server again, even one whose reply stopped.
  namesCut_ = FALSE;
  filterLetters = 0;
  for (const char* p = filterText_; *p; ++p)
    if (collator().isAlpha(BYTE(*p))) ++filterLetters;
  firstSlot_ = collator().nameSlot(filterText_);
  if (filterLetters == 0) {
    firstSlot_ = collator().nameSlot("");
    lastSlot_ = kLastSlot;
  } else if (filterLetters == 1) {
    lastSlot_ = firstSlot_ + 25 > kLastSlot ? kLastSlot : firstSlot_ + 25;
  } else {
    lastSlot_ = firstSlot_;
  }
  resetList();
}

BOOL UserList::filterAndSelectFirst(BOOL evenUnfiltered) {
  applyFilter();
  if (!evenUnfiltered && filterText_.IsEmpty()) return FALSE;
  if (!vlist_ || ::SendMessage(vlist_, LB_SETCURSEL, 0, 0) < 0) return FALSE;
  selectFirst();
  return TRUE;
}

BOOL UserList::fillDirectoryCombo() {
  needsGroupList_ = FALSE;
  CUserDirectory* d = shared();
  CClientConnection* c = connection();
  if (!d || !c) return FALSE;
  if (d->groups.GetSize() == 0) {
    busy_ = TRUE;
    CPtrArray arrived;
    auto* job = new CGroupListJob(c, directoryId_, &arrived);
    job->setKeep();
    job->setGivesUpHalfWay();
    BOOL ok = !job->failed() && waitForWindowJob(job, hostWindow());
    // The groups that came are offered, and the user told the rest is missing.
    if (!ok && job->stoppedHalfWay() && !windowEnded(hostWindow())) {
      ok = TRUE;
      cutShort(-1);
    }
    delete job;
    busy_ = FALSE;
    fetchEnded();
    if (!ok || closing_ || (session_ && session_->isClosing())) {
      for (INT_PTR i = 0; i < arrived.GetSize(); ++i) CItem::release(static_cast<CItem*>(arrived.GetAt(i)));
      return FALSE;
    }
    auto* everyone = new CGroupItem;
    CItem::addRef(everyone);
    everyone->setId(CUserDirectory::kEveryone);
    everyone->name = "Everyone";
    d->groups.Add(everyone);
    for (INT_PTR i = 0; i < arrived.GetSize(); ++i) d->groups.Add(arrived.GetAt(i));
  }
  HWND combo = host_ && host_->GetSafeHwnd() ? ::GetDlgItem(host_->GetSafeHwnd(), kDirectoryComboId) : nullptr;
  if (!combo) return TRUE;
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (INT_PTR i = 0; i < d->groups.GetSize(); ++i) {
    auto* g = static_cast<CGroupItem*>(d->groups.GetAt(i));
    int at = int(::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(LPCSTR(g->name))));
    ::SendMessage(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(g->getId()));
  }
  ::SendMessage(combo, CB_SETCURSEL, 0, 0);
  return TRUE;
}

void UserList::onDirectoryChange() {
  HWND combo = host_ && host_->GetSafeHwnd() ? ::GetDlgItem(host_->GetSafeHwnd(), kDirectoryComboId) : nullptr;
  if (!combo) return;
  if (busy_) {
    const int n = int(::SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (DWORD(::SendMessage(combo, CB_GETITEMDATA, WPARAM(i), 0)) == directoryId_)
        ::SendMessage(combo, CB_SETCURSEL, WPARAM(i), 0);
    return;
  }
  const int at = int(::SendMessage(combo, CB_GETCURSEL, 0, 0));
  if (at < 0) return;
  directoryId_ = DWORD(::SendMessage(combo, CB_GETITEMDATA, WPARAM(at), 0));
  if (directoryId_ == CUserDirectory::kEveryone) {
    CUserDirectory* d = shared();
    slots_ = d ? &d->slots : &ownSlots_;
  } else {
    for (int i = 0; i < CUserSlots::kSlots; ++i) ownSlots_.forget(i);
    slots_ = &ownSlots_;
  }
  resetList();
}

// --- painting and routing --------------------------------------------------------------------------

BOOL UserList::onMeasureItem(MEASUREITEMSTRUCT* mis) {
  if (!mis || mis->CtlID != UINT(vlist::kDirectoryListId)) return FALSE;
  if (!vlist_ && host_ && host_->GetSafeHwnd()) {
    vlist_ = ::GetDlgItem(host_->GetSafeHwnd(), vlist::kDirectoryListId);
    HWND inner = vlist_ ? ::GetDlgItem(vlist_, vlist::kInnerListId) : nullptr;
    if (inner && !rowPainter_) {
      rowPainter_ = new CDirectoryRowPainter(inner);
      // Bitmap 1027 is a strip of pictures one row high: the row's digit
      // picks one and is not drawn.
      rowPainter_->setItemSize(SIZE{0, int(kDirectoryRowHeight)});
    }
    if (hasDirectoryCombo_) {
      HWND combo = ::GetDlgItem(host_->GetSafeHwnd(), kDirectoryComboId);
      if (combo) ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    }
    if (vlist_) ::PostMessage(vlist_, vlist::kInit, 0, 0);
  }
  mis->itemHeight = kDirectoryRowHeight;
  return TRUE;
}

BOOL UserList::onDrawItem(DRAWITEMSTRUCT* dis) {
  // Not under the word on a stopped list: the filter's fetch would wait
  // inside that box's loop, keeping it up after the user answered it.
  if (filterPending_ && !cutBoxUp_) applyFilter();
  if (!dis || dis->CtlID != UINT(vlist::kDirectoryListId)) return FALSE;
  if (firstSlot_ == lastSlot_ && (!slots_->isFetched(firstSlot_) || slots_->isEmpty(firstSlot_))) return TRUE;
  if (rowPainter_) rowPainter_->drawItem(dis);
  return TRUE;
}

CUser* UserList::getSelected() {
  if (!vlist_) return nullptr;
  return userOfKey(int(::SendMessage(vlist_, vlist::kGetSelection, 0, 0)));
}

int UserList::selectedKey() const {
  return vlist_ ? int(::SendMessage(vlist_, vlist::kGetSelection, 0, 0)) : -1;
}

void UserList::selectKey(int key) {
  if (vlist_) ::SendMessage(vlist_, vlist::kSelect, key < 0 ? WPARAM(0) : WPARAM(vlist::kAskLocate), key);
}

void UserList::clearSelection() {
  if (vlist_) ::SendMessage(vlist_, vlist::kSelect, 0, -1);
}

void UserList::selectFirst() {
  if (vlist_) ::SendMessage(vlist_, vlist::kSelect, vlist::kAskFirst, 0);
}

void UserList::refreshSlotOfName(LPCSTR lastName) {
  const int slot = collator().nameSlot(lastName);
  slots_->forget(slot);
  if (CUserDirectory* d = shared()) d->slots.forget(slot);
  if (vlist_) ::SendMessage(vlist_, vlist::kReset, 0, 0);
}

void UserList::refreshSlotOfUser(CUser* user) {
  if (user) refreshSlotOfName(user->name.last);
}

BOOL UserList::routeMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* r = reinterpret_cast<VListRequest*>(lParam);
  *result = 1;
  switch (msg) {
    case vlist::kAskFirst: onFirst(r); return TRUE;
    case vlist::kAskPrev: onPrev(r); return TRUE;
    case vlist::kAskNext: onNext(r); return TRUE;
    case vlist::kAskLast: onLast(r); return TRUE;
    case vlist::kAskLocate: onFindItem(r); return TRUE;
    case vlist::kAskCount: onCount(r); return TRUE;
    case vlist::kAskPosition: onFindPos(r); return TRUE;
    case vlist::kAskText:
    case vlist::kGetText: onGetText(r); return TRUE;
    case vlist::kAskItemData:
    case vlist::kItemData:
      ::MessageBeep(MB_OK);
      *result = 0;
      return TRUE;
    case WM_MEASUREITEM: return onMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    case WM_DRAWITEM: return onDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    case kListCutShort:
      // Said once for the dialog, however many of its replies stopped.
      if (HWND host = hostWindow(); host && !windowEnded(host) && !cutShown_) {
        cutShown_ = TRUE;
        cutBoxUp_ = TRUE;
        ::MessageBoxA(host, adminString(adminstr::kListIncomplete), adminString(kProductNameId),
                      MB_OK | MB_ICONEXCLAMATION);
        cutBoxUp_ = FALSE;
        // A Find typed meanwhile is taken once the word is answered.
        fetchEnded();
      }
      *result = 0;
      return TRUE;
    case WM_TIMER:
      if (wParam != kFetchWatchTimer) return FALSE;
      watchFetch();
      *result = 0;
      return TRUE;
    case kFindAgain:
      findAgainPosted_ = FALSE;
      if (HWND host = hostWindow(); host && findAgain_ && !busy_ && !cutBoxUp_ && !windowEnded(host)) {
        findAgain_ = FALSE;
        // As if typed now: each dialog takes its Find its own way.
        ::SendMessage(host, WM_COMMAND, MAKEWPARAM(kFindEditId, EN_CHANGE),
                      LPARAM(::GetDlgItem(host, kFindEditId)));
      }
      *result = 0;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kFindEditId && HIWORD(wParam) == EN_CHANGE) {
        applyFilter();
        *result = 0;
        return TRUE;
      }
      if (LOWORD(wParam) == kDirectoryComboId && HIWORD(wParam) == CBN_SELCHANGE) {
        onDirectoryChange();
        *result = 0;
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}
