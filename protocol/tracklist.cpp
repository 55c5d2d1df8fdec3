/*
 * Keeps the tracked entries of one session and links them into the rows a window shows.
 * requestList starts the exchange: CTrackJob::processFlat either stores ids in pending_ or builds
 * entries and files them through addEntry, and a finished job calls onRequestDone, which asks for
 * the pending ids or rebuilds the rows. marks_ holds the marks by section name, with FYIs filed
 * under them, and byTime_ holds entries newest first; rebuild links rows from one or the other, as
 * the grouping says. A lower activity level is the more urgent one.
 */
#include "protocol/tracklist.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "items/sectionitem.h"
#include "items/user.h"
#include "items/username.h"
#include "protocol/envelope.h"
#include "protocol/retrievaljobs.h"
#include "platform/ui/winuser.h"
#include "shell/datetext.h"
#include "shell/flat.h"
#include "shell/mainwnd.h"
#include "shell/webmarks.h"

namespace {

TrackUiHooks ui;
// Filled by of() and emptied by the list's destructor, so an entry here never points to a deleted
// list.
std::map<CClientSession*, CTrackList*> lists;

void trackStatusText(const CString& text) {
  if (ui.statusText) ui.statusText(text);
}

constexpr int kTrackImageActive = 14, kTrackImageQuiet = 1;
constexpr int kIconActive = 1082, kIconQuiet = 28;

CString nameOf(CItem* item) {
  if (!isNode(item)) return CString();
  if (auto* section = dynamic_cast<CSectionItem*>(item)) return section->name;
  return item->getTitle();
}

// Folds only A to Z, so the order of the marks does not depend on the locale.
CString lowered(const CString& s) {
  CString out = s;
  for (int i = 0; i < out.GetLength(); ++i) {
    const char c = out[i];
    if (c >= 'A' && c <= 'Z') out.SetAt(i, char(c - 'A' + 'a'));
  }
  return out;
}

// Comparing lowered names puts "alpha" before "Beta"; raw bytes would not, as 'B' is 66 and 'a' is
// 97. Kind and id settle equal names, so the order is the same each time.
BOOL markBefore(CMarkEntry* a, CMarkEntry* b) {
  const int byName = strcmp(lowered(a->text1).operator LPCSTR(), lowered(b->text1).operator LPCSTR());
  if (byName) return byName < 0;
  if (a->targetKind != b->targetKind) return a->targetKind < b->targetKind;
  return a->targetId < b->targetId;
}

BOOL laterFirst(CTrackEntry* a, CTrackEntry* b) {
  const time_t ta = a->getPostedTime().GetTime(), tb = b->getPostedTime().GetTime();
  if (ta != tb) return ta > tb;
  return a->getId() > b->getId();
}

BOOL childBefore(CTrackEntry* a, CTrackEntry* b) {
  const DWORD ta = a->referencedId(), tb = b->referencedId();
  if (ta != tb) return ta < tb;
  return a->getId() < b->getId();
}

}  // namespace

void setTrackUiHooks(const TrackUiHooks& hooks) { ui = hooks; }

CTrackList::CTrackList(CClientSession* session) : CSessionListener(session) {
  marks_.reserve(48);
  byTime_.reserve(128);
}

CTrackList::~CTrackList() {
  // The window lets go of the rows before they go.
  if (window_) {
    // Cleared before the call, so that whatever listGone sets off in this list finds no window to
    // draw in.
    CTrackListWindow* window = window_;
    window_ = nullptr;
    window->listGone();
  }
  // The icon and the Track button go back to their quiet form.
  setActivityLevel(kQuietLevel);
  // Works on a copy, because abandon() can delete the job. It cuts the job's link to this list
  // first, so forgetJob is not called and jobs_ has to be emptied here.
  const std::vector<CTrackJob*> jobs = jobs_;
  jobs_.clear();
  for (CTrackJob* job : jobs) job->abandon();
  for (CTrackStubEntry* s : stubs_) delete s;
  for (CMarkEntry* m : marks_) delete m;
  // FYIs filed nowhere cannot be, but marks of level 0 left the marks
  // vector only with their entries: nothing else is owned here.
  for (auto it = lists.begin(); it != lists.end(); ++it)
    if (it->second == this) {
      lists.erase(it);
      break;
    }
}

void CTrackList::detach() {
  // The sink holds a bare pointer to this list and must not outlive it.
  if (session_) session_->setTrackEntrySink(nullptr);
  CSessionListener::detach();
  // Made by of(): it goes with its session.
  for (auto& [session, list] : lists)
    if (list == this) {
      // The destructor erases this list's entry from the map being walked, so the function has to
      // return at once, without another loop step or member access.
      delete this;
      return;
    }
}

CTrackList* CTrackList::of(CClientSession* session) {
  if (!session) return nullptr;
  CTrackList*& list = lists[session];
  if (!list) {
    list = new CTrackList(session);
    // Marks made by the Mark commands are filed here; the list owns them.
    CTrackList* made = list;
    session->setTrackEntrySink([made](CItem* entry) {
      if (entry->getKind() != kKindMark || !CTrackList::find(made->session())) return;
      CItem::addRef(entry);
      made->onNodeChanged(static_cast<CTrackEntry*>(entry));
    });
  }
  return list;
}

CTrackList* CTrackList::find(CClientSession* session) {
  auto it = lists.find(session);
  return it == lists.end() ? nullptr : it->second;
}

// --- requests ---

void CTrackList::beginRequest() {
  // onRequestDone counts the request out again. While the count is above zero, setFilter leaves
  // the rebuild to the end of the running request.
  ++busy_;
  if (window_) window_->invalidate();
}

BOOL CTrackList::requestList(BOOL wait) {
  CClientConnection* c = session_ ? session_->connection() : nullptr;
  if (!c) return FALSE;
  // The user item doubles as the root of the row tree; until it is set here, fetchEntry and
  // rebuild do nothing.
  root_ = c->currentUser();
  if (CItem* personal = c->specialRecord()) ownUserId_ = personal->getId();
  if (!root_) return FALSE;
  beginRequest();
  auto* job = new CTrackJob(c, 9, this, 0);
  CFlat& f = job->requestFlat();
  f.putLong(root_->getId());
  f.putByte(0);
  f.putNumber(9);
  if (wait) {
    // A waited-for job belongs to this function, which deletes it after a failed send as well as
    // after the wait. setWaitedFor tells abandon() to leave it alone. Without wait, the pointer is
    // not used again once send has returned.
    job->setKeep();
    job->setWaitedFor();
  }
  if (!job->send()) {
    if (wait) delete job;
    return FALSE;
  }
  // The pages marked for tracking live in this program's own store.
  if (!session_->isQuiet() && !webMarksFiled_) {
    // Set before loading, so the stored pages are filed once per list. A quiet session skips the
    // step and can still do it on a later request, when it is no longer quiet.
    webMarksFiled_ = TRUE;
    loadWebMarks();
    for (int i = 0; i < webMarks().GetSize(); ++i) addWebMark(webMarks()[i], FALSE);
  }
  if (!wait) return TRUE;
  const int result = job->waitFor();
  delete job;
  return result ? TRUE : FALSE;
}

// The most ids one request 2 carries in a packet (opcode, job id, mode and
// count take 8 bytes, the batch around it 6).
constexpr size_t kMaxEntryIds = (CEnvelope::kMaxPacket - 14) / 4;

BOOL CTrackList::sendEntryRequest(const std::vector<DWORD>& ids, int notify, BOOL wait) {
  CClientConnection* c = session_ ? session_->connection() : nullptr;
  if (!c) return FALSE;
  beginRequest();
  auto* job = new CTrackJob(c, 2, this, notify);
  CFlat& f = job->requestFlat();
  f.putByte(1);
  f.putNumber(int(ids.size()));
  for (DWORD id : ids) f.putLong(id);
  if (wait) {
    job->setKeep();
    job->setWaitedFor();
  }
  if (!job->send()) {
    if (wait) delete job;
    return FALSE;
  }
  if (!wait) return TRUE;
  const int result = job->waitFor();
  delete job;
  return result ? TRUE : FALSE;
}

BOOL CTrackList::requestEntries(BOOL wait) {
  if (pending_.empty()) return TRUE;
  std::vector<DWORD> ids;
  // Taken out before sending: ids that arrive during the wait collect in a fresh pending_, and
  // none of these is asked for twice.
  ids.swap(pending_);
  return sendEntryRequest(ids, 0, wait);
}

void CTrackList::fetchEntry(DWORD entryId) {
  if (!root_) return;
  sendEntryRequest({entryId}, 1, TRUE);
}

void CTrackList::fetchEntryQuietly(DWORD entryId) {
  // Kept in a local because this list may be deleted during the wait, and the check afterwards
  // must not read a member to find that out.
  CClientSession* session = session_;
  quiet_ = TRUE;
  fetchEntry(entryId);
  // The wait may have ended this list (an automation call switched the
  // session's user meanwhile, which makes a new one).
  if (find(session) == this) quiet_ = FALSE;
}

// Stops early when fewer than 4 bytes are left: a count of 5 over 12 bytes yields 3 ids.
void CTrackList::takePendingIds(CFlat& flat, int count) {
  for (int i = 0; i < count && flat.bytesLeft() >= 4; ++i) pending_.push_back(flat.getLong());
}

void CTrackList::onRequestDone() {
  if (busy_ > 0) --busy_;
  // With new-only on, pending ids stay unfetched until setFilter turns it off. Otherwise the end
  // of one request sends the next for whatever is pending, and the window is updated only when
  // busy_ is back to zero.
  if (newOnly_ || pending_.empty()) {
    if (window_ && busy_ == 0) {
      // Only section grouping during a quiet or announced fetch skips the refresh; the rows are
      // rebuilt either way.
      if (!(grouping_ == kGroupBySection && (quiet_ || announced_))) window_->refresh();
      rebuild();
      window_->invalidate();
    }
  } else {
    requestEntries(FALSE);
  }
  recomputeActivityLevel();
}

void CTrackList::forgetJob(CTrackJob* job) { jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end()); }

// --- filing ---

CMarkEntry* CTrackList::findMarkByTarget(DWORD targetId) {
  for (CMarkEntry* m : marks_)
    if (m->targetId == targetId) return m;
  return nullptr;
}

void CTrackList::insertMark(CMarkEntry* mark) {
  // Compares pointers, not targets, since web marks share target id 0 and must all be kept. The
  // place comes from text1, so the name has to be final before a mark is inserted.
  if (std::find(marks_.begin(), marks_.end(), mark) != marks_.end()) return;
  marks_.insert(std::upper_bound(marks_.begin(), marks_.end(), mark, markBefore), mark);
}

// Takes the entry into the list: it goes into byTime_, gets its section name settled, and is then
// placed among the marks or filed under one. The name step must come before the filing, because
// marks_ is sorted by it and a new holder copies it.
void CTrackList::addEntry(CTrackEntry* entry) {
  if (!entry) return;
  entry->text1.Replace(":", " : ");
  byTime_.insert(std::upper_bound(byTime_.begin(), byTime_.end(), entry, laterFirst), entry);

  DWORD sectionId = 0;
  auto* mark = entry->getKind() == kKindMark ? static_cast<CMarkEntry*>(entry) : nullptr;
  auto* fyi = entry->getKind() == kKindFyi ? static_cast<CFyiItem*>(entry) : nullptr;
  if (mark) sectionId = mark->sectionId;
  if (fyi) sectionId = fyi->sectionId;
  CClientConnection* c = session_ ? session_->connection() : nullptr;
  // The leading byte 1 or 2 sorts below printable characters, so marks in the user's own section
  // come first in marks_ and those of section 3 next.
  if (c && sectionId == ownUserId_ && c->specialRecord()) {
    entry->text1 = CString("\x01") + nameOf(c->specialRecord());
  } else if (sectionId == 3 && session_) {
    entry->text1 = CString("\x02") + nameOf(session_->rootLink());
  } else if (entry->text1.IsEmpty()) {
    entry->text1 = itemString(1115, "<section name could not be retrieved>");
  }

  if (mark) {
    // Kind 4 marks are told apart by text1 alone. With the title empty, showActivityText falls
    // back to text1, and no search for an equal target is made.
    if (mark->targetKind == 4) {
      mark->title.Empty();
      insertMark(mark);
      return;
    }
    auto at = std::find_if(marks_.begin(), marks_.end(), [&](CMarkEntry* m) { return m->targetId == mark->targetId; });
    if (at != marks_.end()) {
      CMarkEntry* old = *at;
      if (old->level() == 0) {
        // A placeholder made for filed entries gives way to the real mark.
        mark->filed.swap(old->filed);
        // A level 0 mark that came in through addEntry is in byTime_, one made by fileUnderMark is
        // not; the call suits both. Its filed entries have already moved to the new mark, so they
        // do not go with it.
        eraseByTime(old);
        marks_.erase(at);
        delete old;
        insertMark(mark);
      }
      // A real mark of that target is there already: the entry stays in the
      // by-time order only.
      return;
    }
  }
  fileUnderMark(entry);
}

// Places a mark in marks_, or an FYI under the mark for its thread, making a level 0 placeholder
// when no such mark exists. addEntry later swaps that placeholder for a real mark of the same
// target.
void CTrackList::fileUnderMark(CTrackEntry* entry) {
  auto* mark = entry->getKind() == kKindMark ? static_cast<CMarkEntry*>(entry) : nullptr;
  auto* fyi = entry->getKind() == kKindFyi ? static_cast<CFyiItem*>(entry) : nullptr;
  const BYTE trackFlags = mark ? mark->markFlags : fyi ? fyi->trackFlags : 0;
  const DWORD sectionId = mark ? mark->sectionId : fyi ? fyi->sectionId : 0;
  // Bit 0x40 marks the section's own mark as new, if there is one; bit 0x20 further down does so
  // for the holder.
  if (trackFlags & 0x40)
    if (CMarkEntry* section = findMarkByTarget(sectionId)) section->setNew();
  if (mark) {
    insertMark(mark);
    return;
  }
  if (!fyi) return;
  if (fyi->targetKind == kKindBulletin) fyi->threadId = fyi->targetId;
  // A web FYI looks up no holder, so each one gets its own: two web FYIs make two placeholder
  // rows.
  const DWORD holderTarget = fyi->webFlag ? 0 : fyi->threadId;
  CMarkEntry* holder = holderTarget ? findMarkByTarget(holderTarget) : nullptr;
  if (!holder) {
    if (fyi->webFlag) {
      holder = new CWebMarkEntry(fyi->threadTitle, fyi->text1, CTime::GetCurrentTime());
      holder->setMarkLevel(0);
      holder->targetKind = 4;
    } else {
      holder = new CMarkEntry;
      holder->title = fyi->threadTitle;
      holder->text1 = fyi->text1;
      const BYTE k = fyi->targetKind;
      // Bulletins, folders and documents keep their kind, a revision counts as its document, and
      // any other kind becomes a subject.
      holder->targetKind = k == kKindBulletin || k == kKindFolder || k == kKindDocument ? k
                           : k == kKindRevision                                       ? BYTE(kKindDocument)
                                                                                      : BYTE(kKindSubject);
    }
    holder->targetId = fyi->threadId ? fyi->threadId : fyi->targetId;
    holder->sectionId = fyi->sectionId;
    insertMark(holder);
  }
  // The holder's row now carries the section name, and outside the web the thread title too, so
  // the child drops them. This must follow the making of the holder, which copies both.
  fyi->text1.Empty();
  if (!fyi->webFlag) fyi->threadTitle.Empty();
  if (fyi->trackFlags & 0x20) holder->setNew();
  auto& v = holder->filed;
  if (std::find(v.begin(), v.end(), entry) == v.end()) v.insert(std::upper_bound(v.begin(), v.end(), entry, childBefore), entry);
}

void CTrackList::onNodeChanged(CTrackEntry* entry) {
  BOOL changed = FALSE;
  // Asked before addEntry, since afterwards the search could find the new entry itself and report
  // a change each time.
  if (window_ && entry->referencedId() && findByTarget(entry->referencedId(), nullptr)) {
    window_->refresh();
    changed = TRUE;
  }
  addEntry(entry);
  if (!changed && window_) changed = passes(entry);
  if (changed && window_) {
    window_->refresh();
    if (root_) root_->setFirstChild(entry);
    rebuild();
    window_->invalidate();
  }
  recomputeActivityLevel();
}

// Reads "time,title,url" and drops a text with fewer than two commas. In "100,Cats, dogs,U", where
// U is a URL, first is 3 and second is 8; the comma at 14 moves urlAt from 9 to 15, so the title
// is 15 - 3 - 2 = 10 characters from position 4: "Cats, dogs".
void CTrackList::addWebMark(const CString& text, BOOL show) {
  const int first = text.Find(',');
  const int second = first < 0 ? -1 : text.Find(',', first + 1);
  if (second < 0) return;
  // The URL starts after the last comma that a URL scheme follows, so a
  // title with commas in it survives; a text without one reads as always.
  int urlAt = second + 1;
  for (int at = text.Find(',', second + 1); at >= 0; at = text.Find(',', at + 1)) {
    const CString rest = text.Mid(at + 1);
    const int colon = rest.Find("://");
    if (colon > 0 && rest.Left(colon).SpanIncluding("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-")
                             .GetLength() == colon)
      urlAt = at + 1;
  }
  const CString url = text.Mid(urlAt);
  if (urlAt != second + 1 && url.Find("://") < 0) return;
  const time_t when = time_t(strtoll(text.Left(first).operator LPCSTR(), nullptr, 10));
  const CString title = text.Mid(first + 1, urlAt - first - 2);
  auto* mark = new CWebMarkEntry(url, title, CTime(when));
  mark->targetId = 0;
  const CTime now = CTime::GetCurrentTime();
  CPackedDate date(0x7FFFF);
  // A time still to come is taken as now, and the mark starts out as new.
  if (when > now.GetTime()) {
    mark->setNew();
    mark->setPostedTime(now);
    date.setDate(now);
  } else {
    date.setDate(CTime(when));
    CPackedDate today(0);
    today.setDate(now);
    if (today.word() < date.word()) date = CPackedDate(0);
  }
  // The id is a packed date, not one the server gave, so it need not be unique among web marks.
  mark->setId(date.word());
  if (show)
    onNodeChanged(mark);
  else
    addEntry(mark);
}

// --- activity ---

void CTrackList::onActivityForId(DWORD entryId) {
  auto it = std::find_if(byTime_.begin(), byTime_.end(), [&](CTrackEntry* e) { return e->getId() == entryId; });
  if (it == byTime_.end()) {
    for (size_t i = pending_.size(); i-- > 0;) {
      if (pending_[i] != entryId) continue;
      // Removed before the fetch, so that a later request for the pending ids does not ask for it
      // again. The loop ends right after, as pending_ may have changed during the wait.
      pending_.erase(pending_.begin() + long(i));
      announced_ = TRUE;
      fetchEntry(entryId);
      announced_ = FALSE;
      return;
    }
    return;
  }
  CTrackEntry* entry = *it;
  // A second notice for an entry that is still new changes nothing and shows no text.
  if (entry->isNew()) return;
  entry->setNew();
  if (window_) {
    if (!window_->showsCurrentItem()) {
      window_->onItemChanged(entry, 4);
    } else {
      window_->onItemChanged(entry, 2);
      if (session_)
        if (CItem* target = session_->findLoadedItem(entry->referencedId())) session_->notifyWindows(target, 1);
    }
  }
  showActivityText(entry);
  const int level = entry->getKind() == kKindMark ? static_cast<CMarkEntry*>(entry)->level() : 0;
  // The level only moves towards the urgent end here: a new mark of level 1 takes activity 3 to 1,
  // while one of level 3 leaves 1 alone. FYIs count as 0 and do not touch it.
  if (level != 0 && level < activity_) setActivityLevel(level);
}

void CTrackList::status(UINT id, LPCSTR fallback, const CString& fill) {
  if (!ui.statusText) return;
  CString text;
  text.Format(itemString(id, fallback).operator LPCSTR(), fill.operator LPCSTR());
  // The notice holds at most 255 characters.
  ui.statusText(text.Left(255));
}

void CTrackList::showActivityText(CTrackEntry* entry) {
  const CString title = entry->getKind() == kKindMark ? static_cast<CMarkEntry*>(entry)->title : entry->getTitle();
  // Cuts off the byte 1 that addEntry puts before the name of the user's own section.
  auto strip = [](const CString& s) { return !s.IsEmpty() && s[0] == '\x01' ? s.Mid(1) : s; };
  if (!title.IsEmpty())
    status(140, "You have new activity about \"%s\"", strip(title));
  else
    status(143, "You have new activity in marked section \"%s\"", strip(entry->text1));
}

void CTrackList::onItemRead(CItem* item) {
  if (!item) return;
  CTrackEntry* entry = findByTarget(item->getId(), nullptr);
  if (!entry || entry->getKind() != kKindMark) return;
  auto* mark = static_cast<CMarkEntry*>(entry);
  mark->clearNew();
  mark->setOpened();
  if (window_) window_->onItemChanged(mark, 2);
  // Only a mark at the current level can have been the one that set it; reading a less urgent mark
  // cannot change the result.
  if (mark->level() != 0 && mark->level() == activity_) recomputeActivityLevel();
}

// Takes the lowest level among new marks: levels 3 and 2 give 2. An unread FYI gives 0 wherever it
// stands in the list. Level 0 marks are passed over, since they would otherwise read as most
// urgent.
void CTrackList::recomputeActivityLevel() {
  int level = kQuietLevel;
  for (CTrackEntry* e : byTime_) {
    if (e->getKind() == kKindMark) {
      auto* m = static_cast<CMarkEntry*>(e);
      if (m->isNew() && m->level() != 0 && m->level() < level) level = m->level();
    } else if (e->getKind() == kKindFyi && e->isUnread()) {
      level = 0;
    }
  }
  if (level != activity_) setActivityLevel(level);
}

void CTrackList::setActivityLevel(int level) {
  if (!mainFrameWindow()) return;
  // Worked out before activity_ changes, so the sound comes only on leaving the quiet level, not
  // on each further rise. A negative level keeps activity_ and just shows its state again.
  const BOOL beep = activity_ == kQuietLevel && level >= 0 && level < kQuietLevel;
  if (level >= 0) activity_ = level;
  if (ui.showActivity)
    ui.showActivity(activity_ < kQuietLevel ? kTrackImageActive : kTrackImageQuiet,
                    activity_ < kQuietLevel ? kIconActive : kIconQuiet);
  if (ui.mainWindowIconic && ui.mainWindowIconic() && (beep || level != -1) && ui.flashMainWindow)
    ui.flashMainWindow();
  if (beep) MessageBeep(MB_ICONASTERISK);
}

// --- removal ---

CTrackEntry* CTrackList::findByTarget(DWORD targetId, CMarkEntry** holder) {
  // Top-level marks are tried before filed entries, so a mark wins over an FYI about the same
  // target. In that case holder is left unset.
  for (CMarkEntry* m : marks_)
    if (m->targetId == targetId) return m;
  for (CMarkEntry* m : marks_) {
    CMarkEntry* h = nullptr;
    for (CTrackEntry* e : m->filed)
      if (CTrackEntry* hit = e->findByTarget(targetId, &h)) {
        if (holder) *holder = h ? h : m;
        return hit;
      }
  }
  return nullptr;
}

void CTrackList::eraseByTime(CTrackEntry* entry) {
  byTime_.erase(std::remove(byTime_.begin(), byTime_.end(), entry), byTime_.end());
}

// Takes the entry out of the visible tree only; marks_, filed and byTime_ are the caller's
// concern. An entry without a parent is not shown, and nothing is done.
void CTrackList::unlinkRow(CTrackEntry* entry, CMarkEntry* holder) {
  CItem* parent = entry->getParent();
  if (!isNode(parent)) return;
  CItem* prev = entry->getPrevSibling();
  CItem* next = entry->getNextSibling();
  if (isNode(prev)) prev->setNextSibling(next);
  if (isNode(next)) next->setPrevSibling(prev);
  if (parent->getFirstChild() == entry) {
    parent->setFirstChild(next);
    // A parent that is also the holder is spared, because updateItem still uses it after this call
    // and removes it there if it is empty.
    if (!isNode(next) && parent->getKind() == kKindMark && parent != holder) {
      auto* m = static_cast<CMarkEntry*>(parent);
      if (m->isPlaceholder() && std::find(marks_.begin(), marks_.end(), m) != marks_.end() &&
          std::find(stubs_.begin(), stubs_.end(), m) == stubs_.end() && m->filed.size() <= 1) {
        // An emptied placeholder goes; its one filed entry is the one leaving.
        m->filed.clear();
        marks_.erase(std::find(marks_.begin(), marks_.end(), m));
        eraseByTime(m);
        delete m;
      }
    }
  }
  entry->clearLinks();
}

// Level 0 removes an entry, except a mark with entries filed under it, which stays as a
// placeholder. An FYI is removed whatever the level. Example: a mark with two FYIs set to 0 stays,
// and goes when the second FYI is removed, through the call on the holder at the end.
void CTrackList::updateItem(CTrackEntry* entry, int level) {
  if (!entry) return;
  auto* mark = entry->getKind() == kKindMark ? static_cast<CMarkEntry*>(entry) : nullptr;
  CMarkEntry* holder = nullptr;
  if (!mark)
    for (CMarkEntry* m : marks_)
      if (std::find(m->filed.begin(), m->filed.end(), entry) != m->filed.end()) {
        holder = m;
        break;
      }
  BOOL remove = TRUE;
  if (mark) {
    mark->setMarkLevel(level);
    if (level != 0 || !mark->filed.empty()) {
      remove = FALSE;
      // A grey placeholder now: it leaves the by-date grouping.
      if (level == 0) eraseByTime(mark);
    }
  }
  if (!remove) {
    if (window_) window_->onItemChanged(entry, 4);
    recomputeActivityLevel();
    return;
  }
  // The window is told while the entry and its links still exist; the delete comes further down.
  if (window_) window_->onItemChanged(entry, 16);
  if (window_) unlinkRow(entry, holder);
  eraseByTime(entry);
  if (!holder) {
    auto at = std::find(marks_.begin(), marks_.end(), mark);
    if (at != marks_.end()) marks_.erase(at);
    delete entry;
  } else {
    auto& v = holder->filed;
    auto at = std::find(v.begin(), v.end(), entry);
    if (at != v.end()) v.erase(at);
    delete entry;
    if (v.empty() && holder->level() == 0 && std::find(marks_.begin(), marks_.end(), holder) != marks_.end())
      updateItem(holder, 0);
  }
  recomputeActivityLevel();
}

void CTrackList::updateItemById(DWORD targetId, int level) {
  if (CTrackEntry* entry = findByTarget(targetId, nullptr)) updateItem(entry, level);
}

// Goes by the entry's own id, where updateItemById goes by the id of its target.
void CTrackList::removeEntryById(DWORD entryId) {
  auto it = std::find_if(byTime_.begin(), byTime_.end(), [&](CTrackEntry* e) { return e->getId() == entryId; });
  if (it != byTime_.end()) updateItem(*it, 0);
}

// --- the tree ---

BOOL CTrackList::passes(CTrackEntry* entry) {
  BOOL isNew = FALSE;
  const int bits = entry->filterBits(isNew, newOnly_);
  return (bits & mask_) && (!newOnly_ || isNew);
}

// Appends child after last and moves last on to it; last must be null for a parent's first row.
// The child's own first-child link is reset, so its children can only be linked after this call.
void CTrackList::linkChild(CItem* parent, CItem*& last, CItem* child, int depth) {
  child->setParent(parent);
  child->setFirstChild(linkCode(kLinkNone));
  child->setNextSibling(linkCode(kLinkNone));
  child->setPrevSibling(isNode(last) ? last : linkCode(kLinkNone));
  if (isNode(last))
    last->setNextSibling(child);
  else
    parent->setFirstChild(child);
  if (auto* content = dynamic_cast<CContentItem*>(child)) content->setLevel(depth);
  last = child;
  ++rows_;
}

// Links the filed entries that pass the filter, going down into filed marks, and returns how many
// rows it linked at all depths.
int CTrackList::linkVisibleChildren(CMarkEntry* mark, int depth) {
  int count = 0;
  CItem* last = nullptr;
  for (CTrackEntry* e : mark->filed) {
    if (!passes(e)) continue;
    linkChild(mark, last, e, depth + 1);
    ++count;
    if (e->getKind() == kKindMark) count += linkVisibleChildren(static_cast<CMarkEntry*>(e), depth + 1);
  }
  return count;
}

void CTrackList::rebuild() {
  rows_ = 0;
  // Date headings exist only for one build of the tree and belong to stubs_; marks and FYIs are
  // merely relinked.
  for (CTrackStubEntry* s : stubs_) delete s;
  stubs_.clear();
  if (!root_) return;
  root_->setFirstChild(linkCode(kLinkNone));
  CItem* last = nullptr;
  if (grouping_ == kGroupBySection) {
    for (CMarkEntry* m : marks_) {
      if (!passes(m)) continue;
      linkChild(root_, last, m, 0);
      linkVisibleChildren(m, 0);
    }
  } else {
    CTrackStubEntry* heading = nullptr;
    CItem* lastInHeading = nullptr;
    for (CTrackEntry* e : byTime_) {
      BOOL isNew;
      int bits;
      // By date, an FYI is tested against mask bit 8 and a mark against the bit of its level,
      // without going through passes.
      if (e->getKind() == kKindFyi) {
        bits = 8;
        isNew = e->hasState(kStateUnread | kStateOpened);
      } else {
        bits = CMarkEntry::levelBit(e->markLevel());
        isNew = e->hasState(kStateNew | kStateOpened);
      }
      if (!(bits & mask_) || (newOnly_ && !isNew)) continue;
      const CString date = formatDateOrTime(e->getPostedTime(), kDateText2);
      // byTime_ runs newest first, so equal dates stand together and comparing with the last
      // heading is enough: dates A, A, B make two headings.
      if (!heading || heading->title != date) {
        heading = new CTrackStubEntry(date);
        stubs_.push_back(heading);
        linkChild(root_, last, heading, 0);
        lastInHeading = nullptr;
      }
      linkChild(heading, lastInHeading, e, 1);
    }
  }
  if (window_) {
    window_->expandRoot(root_);
    window_->invalidate();
  }
}

void CTrackList::setFilter(int mask, BOOL newOnly, int grouping) {
  if (window_) window_->refresh();
  if (root_) root_->setFirstChild(linkCode(kLinkNone));
  mask_ = mask;
  newOnly_ = newOnly;
  grouping_ = grouping;
  // The rows are already dropped and the new settings stored, so onRequestDone rebuilds with them
  // once the running request ends.
  if (busy_ > 0) return;
  if (newOnly || pending_.empty())
    rebuild();
  else
    requestEntries(FALSE);
}

// --- the job ---

CTrackJob::CTrackJob(CClientConnection* connection, int opcode, CTrackList* list, int notify)
    : CWaitJob(connection, 0, opcode), client_(connection), list_(list), notify_(notify) {
  if (list_) list_->noteJob(this);
}

void CTrackJob::abandon() {
  list_ = nullptr;
  if (waitedFor_) return;
  // With no connection, or no cancel sent, nothing is left to wait for and the job deletes itself.
  // Otherwise it stays, with list_ null, so that late records have a receiver.
  if (!connection() || !sendCancel()) delete this;
}

CTrackJob::~CTrackJob() {
  if (list_) list_->forgetJob(this);
}

void CTrackJob::done(CFlat* flat) {
  // Several paths can end a job; the flag lets only the first count the request out of busy_.
  if (!finished_) {
    finished_ = TRUE;
    if (list_) list_->onRequestDone();
  }
  CWaitJob::done(flat);
}

// Handles one reply: a batch of pending ids, an end mark, or a single entry. Ending through done()
// without setSucceeded marks the request as failed, as happens for a flat too short to hold the
// flags.
int CTrackJob::processFlat(CFlat* flat) {
  CWaitJob::processFlat(flat);
  if (finished_) return 0;
  if (flat->bytesLeft() < 2) {
    done(nullptr);
    return 0;
  }
  const WORD flags = flat->getShort();
  if (flags & kStreamPendingIds) {
    // The list asks for all its pending ids in one request: more than one
    // packet can carry is a count no server means, told like one the flat
    // cannot hold, not a request that never goes and a wait that ends in
    // "not responding".
    const size_t count = flags & kPendingCountMask;
    if (!pendingIdsFit(*flat, flags) || (list_ && list_->pendingIds().size() + count > kMaxEntryIds)) {
      // Copied first, because done() may delete this job and client_ with it.
      CClientConnection* client = client_;
      done(nullptr);
      if (client) client->reportIncorrectData();
      return 0;
    }
    if (list_) list_->takePendingIds(*flat, flags & kPendingCountMask);
    return 0;
  }
  if (flags & 0x0300) {
    setSucceeded();
    done(nullptr);
    return 0;
  }
  DWORD parentId = 0;
  CItem* item = client_ ? client_->createNodeFromFlat(*flat, &parentId, flags) : nullptr;
  // Only marks and FYIs may be cast to CTrackEntry below; any other kind is released and fails the
  // request.
  if (item && item->getKind() != kKindMark && item->getKind() != kKindFyi) {
    CItem::release(item);
    done(nullptr);
    return 0;
  }
  if (item && list_) {
    auto* entry = static_cast<CTrackEntry*>(item);
    list_->addEntry(entry);
    if (notify_) {
      if (item->getKind() == kKindFyi) {
        CString who;
        if (CUser* author = item->CItem::getAuthor()) who = author->name.format(2);
        CString text;
        text.Format(itemString(36, "You have a new FYI from %s").operator LPCSTR(), who.operator LPCSTR());
        trackStatusText(text.Left(255));
        if (list_->getActivityLevel() < 4) MessageBeep(MB_ICONASTERISK);
      } else {
        list_->showActivityText(entry);
      }
    }
  } else if (item) {
    // The list was abandoned while the reply was on its way, so nothing else takes the entry.
    delete item;
  }
  // A bit set in 0x00E0 keeps the job open for more records: flags of 0x0020 wait, while 0x0004
  // ends the request as a success.
  if ((flags & 0x00E0) == 0) {
    setSucceeded();
    done(nullptr);
  }
  return 0;
}
