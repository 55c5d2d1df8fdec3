// The session's operations that change the server's items: posting,
// marking, FYIs, deleting, locking, and the local tree changes that go with
// them (moving, ordered insertion).
#include <functional>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/fyiitem.h"
#include "items/markentry.h"
#include "items/sectionitem.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/posting.h"
#include "protocol/requests.h"
#include "protocol/results.h"
#include "protocol/sessionstrings.h"
#include "protocol/tracklist.h"
#include "protocol/uploadjob.h"
#include "protocol/waitpump.h"
#include "shell/messagebox.h"
#include "shell/windowwaits.h"

namespace {
constexpr UINT kDeleteRefusedMessage = 1034;
constexpr UINT kOnlyRootMessage = 1036;
constexpr UINT kDeleteSectionCaption = 33;
// The extra argument of marks and FYIs posted here.
constexpr int kTrackPostExtra = 3;
constexpr WORD kModeMarkLevel = 0x000C;
constexpr BYTE kStatusRefused = 255;
// A folder of a Dorvel gained an item: its rows and the tiles are laid out again.
constexpr UINT kChangeMovedIntoFolder = 0x3100;

BOOL isMessageKind(BYTE kind) { return kind == kKindSubject || kind == kKindReply || kind == kKindBulletin; }

// A mark's flag byte: the level in bits 2-3, bit 0x2 with level 1.
BYTE markBits(int level) { return BYTE(((level & 3) << 2) | (level == 1 ? 0x2 : 0)); }

CItem* sectionAtOrAbove(CItem* node) {
  for (CItem* n = node; isNode(n); n = n->getParent())
    if (n->getKind() == kKindSection) return n;
  return nullptr;
}

// Walking up, the item whose parent is a directory entry.
CItem* topSectionOf(CItem* node) {
  for (CItem* n = node; isNode(n); n = n->getParent()) {
    CItem* parent = n->getParent();
    if (isNode(parent) && parent->getKind() == kKindPostbox) return n;
  }
  return nullptr;
}

CString fullNameOf(CItem* section) {
  CString name;
  if (auto* s = dynamic_cast<CSectionItem*>(section)) s->copyLabel(name);
  return name;
}

// The first node from node up that keeps a child count, short of a section.
CItem* threadCountedAbove(CItem* node) {
  for (CItem* n = node; isNode(n) && n->getKind() != kKindSection; n = n->getParent()) {
    WORD count;
    if (n->getChildCount(count)) return n;
  }
  return nullptr;
}

void recomputeLevels(CItem* node) {
  if (!isNode(node)) return;
  node->computeLevel();
  for (CItem* c = node->getFirstChild(); isNode(c); c = c->getNextSibling()) recomputeLevels(c);
}
}  // namespace

// --- posting ---------------------------------------------------------------------------------

int CClientSession::submitItem(CItem* parent, CItem* record, WORD mode, CPtrArray* users, BOOL wait, int extra,
                               HWND window, BYTE* watched) {
  if (!record || !connection_ || closing_) {
    releaseParticipants(users);
    if (record) CItem::release(record);
    return 0;
  }
  const BYTE kind = record->getKind();
  record->setSlots(kSlotContent | kSlotRequested);

  // Where the accepted item is filed: under the parent in its order (once a
  // fetch of the parent's list under way has ended), after the last loaded
  // item at the top level, nowhere (1) when the children are not loaded.
  CItem* position = parent;
  if (kind == kKindUser || kind == kKindGroup) {
    position = nullptr;
  } else if (!(kind == kKindFolder && isQuiet())) {
    CItem*& first = parent ? parent->firstChildLink() : rootLink_;
    if (parent && kind != kKindFolder && (!needsLoad(first) || linkValue(first) == kLinkRequested)) {
      // The parent stays the position: no marker is left in its list, which
      // other posts and list replies may change before the answer comes.
    } else if (needsLoad(first)) {
      position = linkCode(kLinkNotLoaded);
    } else if (kind == kKindFolder) {
      if (!wait) {
        position = linkCode(kLinkNotLoaded);
        if (!isNode(first)) first = linkCode(kLinkNotLoaded);
      }
    } else if (isNode(first)) {
      CItem* n = first;
      while (isNode(n->getNextSibling())) n = n->getNextSibling();
      if (needsLoad(n->getNextSibling())) {
        position = linkCode(kLinkNotLoaded);
      } else {
        n->setNextSibling(linkCode(kLinkRequested));
        n->computeLevel();
        position = n;
      }
    } else {
      first = linkCode(kLinkRequested);
    }
  }

  CItem* counted = nullptr;
  CItem* countedFrom = nullptr;
  if (parent && kind != kKindSection && kind != kKindPostbox && !parent->isDetached()) {
    counted = updateCountsUp(parent, 1, FALSE);
    countedFrom = parent;
    if (CItem* section = sectionAtOrAbove(parent)) notifyWindows(section, kChangeChildList);
  }

  BYTE local = kStatusPending;
  BYTE& status = wait && watched ? *watched : local;
  status = kStatusPending;
  BYTE* statusOut = wait ? &status : nullptr;
  const DWORD parentId = parent ? parent->getId() : 0;
  CPostJob* job;
  if (isMessageKind(kind)) {
    CItem* section = sectionAtOrAbove(parent);
    const DWORD target = (mode & kModeMarkLevel) && section ? section->getId() : kNoMarkTarget;
    // The thread the post answers, also when it hangs from a post the
    // tree does not hold (its counts were not raised).
    CItem* replyTo = counted ? counted : threadCountedAbove(parent);
    job = connection_->postItem(record, parentId, position, replyTo, mode, users, statusOut, extra, target);
  } else {
    job = connection_->postRecord(record, parentId, position, mode, users, statusOut, extra);
  }
  if (!job) {
    // Nothing went out: the counts and the top level's marker are as before.
    if (countedFrom) updateCountsUp(countedFrom, -1, FALSE);
    if (!parent && isNode(position) && linkValue(position->getNextSibling()) == kLinkRequested)
      position->setNextSibling(linkCode(kLinkNone));
    else if (!position && !parent && linkValue(rootLink_) == kLinkRequested)
      rootLink_ = linkCode(kLinkNone);
    return 0;
  }
  if (countedFrom) job->setCountedFrom(countedFrom);
  if (!parent) job->setOwnsMarker();
  if (!wait) return 1;
  const WORD jobId = job->jobId();
  CWindowWait owner(window, nullptr, nullptr);
  waitForJob(job, &status, window);
  // A quiet post hands the status to the upload of its files: the wait
  // goes on until they are sent.
  while (status == kStatusPending && !closing_ && !owner.windowGone() && uploadHoldsStatus(&status))
    if (pumpEndsWait(pumpWaitMessage(100))) break;
  // Still pending (the program quits): no job may write here later.
  if (status == kStatusPending) {
    cancelJobIfPending(job, jobId);
    releaseUploadStatus(&status);
  }
  return status == 0 ? 1 : 0;
}

// --- marks and FYIs ----------------------------------------------------------------------------

namespace {

// A mark whose level changed shows the new level in the Track list.
void showTrackedLevel(CClientSession* session, DWORD itemId, int level) {
  if (CTrackList* track = CTrackList::find(session)) track->updateItemById(itemId, level);
}

// The name a mark lists its item by, as the server's own entries give it: a
// message's subject rather than its first line.
CString markedName(const CItem* item) {
  if (auto* post = dynamic_cast<const CPostItem*>(item))
    if (CString subject = post->getSubject(); !subject.IsEmpty()) return subject;
  return item->getTitle();
}

}  // namespace

void CClientSession::markRefused(DWORD itemId, int level) {
  if (closing_) return;
  showTrackedLevel(this, itemId, level);
  if (CItem* marked = findLoadedItem(itemId)) {
    marked->showMarkLevel(level);
    notifyWindows(marked, kChangeState);
  }
}

void CClientSession::trackItemGone(DWORD itemId) {
  if (CTrackList* track = CTrackList::find(this)) track->updateItemById(itemId, 0);
}

CItem* CClientSession::findAgain(DWORD id, CItem* item, BOOL inTree) {
  if (closing_) return nullptr;
  return inTree ? findLoadedItem(id) : item;
}

int CClientSession::markItem(CItem* item, int level, DWORD targetId, BOOL wait) {
  if (!item || !connection_ || closing_ || level < 0 || level > 3) return 0;
  CItemRef hold(item);
  const DWORD id = item->getId();
  const BOOL inTree = findLoadedItem(id) == item;
  int result = 1;
  const int shown = item->markLevel();
  if (targetId == kNoTarget && shown != 0) {
    if (level > 0) {
      connection_->setMark(item->getId(), markBits(level), 0, shown);
      showTrackedLevel(this, item->getId(), level);
    } else {
      result = connection_->removeMark(item->getId(), wait, shown);
    }
  } else {
    auto* entry = new CMarkEntry;
    CItem::addRef(entry);
    entry->targetId = item->getId();
    entry->targetKind = item->getKind();
    if (item->isNew()) entry->setNew();
    entry->setSlots(kSlotContent | kSlotRequested);
    entry->markFlags = markBits(level);
    entry->showMarkLevel(level);
    entry->title = markedName(item);
    if (targetId != kNoTarget) {
      CItem* target = findLoadedItem(targetId);
      if (!target) {
        CItem::release(entry);
        return 0;
      }
      entry->sectionId = targetId;
      entry->text1 = fullNameOf(target);
      entry->setId(item->getId() + 1 + (item->hasParticipants() ? 1 : 0));
      fileTrackEntry(entry);
      CItem::release(entry);
      return 1;
    }
    CItem* section = sectionAtOrAbove(item);
    entry->sectionId = section ? section->getId() : 0;
    entry->text1 = fullNameOf(section);
    BYTE status = kStatusPending;
    // The post job owns the entry from here on.
    entry->dropRef();
    CPostJob* job = connection_->postRecord(entry, 0, linkCode(kLinkNotLoaded), 0, nullptr, wait ? &status : nullptr,
                                            kTrackPostExtra);
    if (!job) {
      result = 0;
    } else if (wait) {
      const WORD jobId = job->jobId();
      waitForJob(job, &status);
      if (status == kStatusPending) cancelJobIfPending(job, jobId);
      result = status == 0 ? 1 : 0;
    }
  }
  if (closing_) return 0;
  CItem* live = findAgain(id, item, inTree);
  if (!live) return kItemGone;
  // A change not waited for shows at once (a refusal puts the level back);
  // one waited for shows only what the server took.
  if (result == 1) {
    live->showMarkLevel(level);
    if (inTree) notifyWindows(live, kChangeState);
  }
  return result;
}

void CClientSession::changeMark(CMarkEntry* entry, int level) {
  if (!entry || !connection_ || closing_ || level < 0 || level > 3) return;
  const DWORD id = entry->targetId;
  const int shown = entry->markLevel();
  if (level > 0) {
    connection_->setMark(id, markBits(level), 0, shown);
    showTrackedLevel(this, id, level);
  } else {
    connection_->removeMark(id, FALSE, shown);
  }
  if (CItem* marked = findLoadedItem(id)) {
    marked->showMarkLevel(level);
    notifyWindows(marked, kChangeState);
  }
}

int CClientSession::sendFyi(CItem* item, const CPtrArray& users, const CString& text, BOOL anonymous, BOOL wait) {
  // Without an item the FYI is about a web page, named in its text.
  if (!connection_ || closing_) return 0;
  CItemRef hold(item);
  const DWORD id = item ? item->getId() : 0;
  const BOOL inTree = item && findLoadedItem(id) == item;
  auto* fyi = new CFyiItem(item, users);
  fyi->message = text;
  const WORD flags = anonymous && anonymousPostingAllowed ? kPostAnonymous : 0;
  BYTE status = kStatusPending;
  CPostJob* job = connection_->postRecord(fyi, 0, linkCode(kLinkNotLoaded), flags, nullptr, wait ? &status : nullptr,
                                          kTrackPostExtra);
  int result = job ? 1 : 0;
  if (job && wait) {
    const WORD jobId = job->jobId();
    waitForJob(job, &status);
    if (status == kStatusPending) cancelJobIfPending(job, jobId);
    result = status == 0 ? 1 : 0;
  }
  if (closing_) return 0;
  CItem* live = item ? findAgain(id, item, inTree) : nullptr;
  if (item && !live) return kItemGone;
  // A section with participants shows who was told: its record is read again.
  CItemRef top(live ? topSectionOf(live) : nullptr);
  if (!top.isNull() && top->hasParticipants()) {
    top->clearContentBits();
    const DWORD topId = top->getId();
    if (!wait)
      refetchItem(top.get(), 2);
    else if (fetchItem(top.get(), 2) && isLiveItem(this, topId, top.get()))
      notifyWindows(top.get(), kChangeRefreshed);
  }
  return result;
}

// --- deleting and locking ----------------------------------------------------------------------

BOOL CClientSession::canDeleteRoot(CItem* item) {
  if (!item || rootLink_ != item) return TRUE;
  CItemRef next;
  getNextSibling(next, item);
  if (!next.isNull()) return TRUE;
  addSessionStrings();
  showMessageById(kOnlyRootMessage, kDeleteSectionCaption, nullptr);
  return FALSE;
}

int CClientSession::deleteItem(CItem* item, int opcode) {
  if (!item || !connection_ || closing_) return 0;
  CItemRef hold(item);
  if (!canDeleteRoot(item)) return 0;
  // The tree changes only once the server has deleted the item: a refused
  // or unanswered request leaves it where it was.
  BYTE status = kStatusPending;
  const WORD jobId = connection_->dropItem(item->getId(), opcode, &status);
  if (CJob* job = jobId && connection_ ? connection_->findJobLocked(jobId) : nullptr) {
    waitForJob(job, &status);
    if (status == kStatusPending) cancelJobIfPending(job, jobId);
  }
  if (status != 0) {
    // A status that arrived was reported by the job; silence is reported here.
    if (status == kStatusPending && !isQuiet()) {
      addSessionStrings();
      showMessageById(kDeleteRefusedMessage, kProductNameId, nullptr);
    }
    return 0;
  }
  if (closing_ || (pool_->findById(item->getId()) != item && rootLink_ != item)) return 1;
  notifyWindows(item, kChangeRemoving);
  CItem* parent = item->getParent();
  CItem* counted = isNode(parent) ? updateCountsUp(parent, -1, FALSE) : nullptr;
  CItemRef keep(counted);
  // Let go before the store removes it, or it would stay there, held.
  hold.release();
  removeItemFromStore(item);
  if (counted && (counted->isThreadRoot() || counted->getKind() == kKindPostbox))
    counted->markReadIfNoNewChildren(this);
  return 1;
}

namespace {
// Waits for a lock or unlock request's status: 0 when accepted.
BYTE waitLockStatus(CClientSession* session, CStatusJob* job, BYTE& status) {
  if (!job) return status == kStatusPending ? BYTE(kStatusRefused) : status;
  const WORD jobId = job->jobId();
  session->waitForJob(job, &status);
  if (status == kStatusPending) session->cancelJobIfPending(job, jobId);
  return status;
}
}  // namespace

int CClientSession::changeLock(CItem* document, BOOL lock) {
  auto* doc = dynamic_cast<CDocumentItem*>(document);
  if (!doc || !connection_ || closing_) return 0;
  CItemRef hold(doc);
  const DWORD id = doc->getId();
  const BOOL inTree = findLoadedItem(id) == doc;
  BYTE status = kStatusPending;
  CStatusJob* job = lock ? connection_->lockDocument(doc, &status) : connection_->unlockDocument(doc, &status);
  if (waitLockStatus(this, job, status) != 0 || closing_ || !connection_) return 0;
  // The server's answer holds for the document of that id the tree has now.
  auto* live = dynamic_cast<CDocumentItem*>(findAgain(id, doc, inTree));
  if (!live) return kItemGone;
  live->setLockHolder(lock ? connection_->currentUser() : nullptr);
  if (!lock && inTree) notifyWindows(live, kChangeState);
  return 1;
}

// --- local tree changes ---------------------------------------------------------------------------

namespace {
// The node sorts after the item among a parent's children (or is a copy of it).
bool sortsFrom(const CItem* c, const CItem* item) {
  return c->getKind() > item->getKind() || (c->getKind() >= item->getKind() && c->getId() >= item->getId());
}
}  // namespace

BOOL CClientSession::insertInOrder(CItem* item, CItem* parent, BOOL load) {
  if (!item || !parent) return FALSE;
  CItemRef holdItem(item), holdParent(parent);
  // The item stands nowhere while its place is looked for: a load below
  // waits, and what happens meanwhile must find no place of it to undo.
  item->setParent(linkCode(kLinkNone));
  item->setPrevSibling(linkCode(kLinkNone));
  item->setNextSibling(linkCode(kLinkNone));
  if (load) {
    // The children up to its place are loaded first; each load may wait.
    CItemRef cur;
    getFirstChild(cur, parent);
    while (!cur.isNull() && (cur.get() == item || !sortsFrom(cur.get(), item))) {
      CItemRef next;
      getNextSibling(next, cur.get());
      cur = next;
    }
    // Either may have left the tree meanwhile: a gone item stays out, and
    // nothing is linked below a gone parent.
    if (item->isGone() || parent->isGone()) return FALSE;
  }
  // From here on nothing waits: the walk is over loaded links only.
  CItem* prev = nullptr;
  CItem* cur = isNode(parent->getFirstChild()) ? parent->getFirstChild() : nullptr;
  while (cur && (cur == item || !sortsFrom(cur, item))) {
    prev = cur;
    cur = isNode(cur->getNextSibling()) ? cur->getNextSibling() : nullptr;
  }
  CItem* old = cur;
  CItem* follower;
  if (old && old != item && old->getId() == item->getId() && old->getKind() == item->getKind()) {
    // An older copy of the same item: the new one takes its place.
    follower = old->getNextSibling();
    itemRemoved(old);
    pool_->releaseChildren(old);
    old->setPrevSibling(linkCode(kLinkNone));
    old->setNextSibling(linkCode(kLinkNone));
    old->setParent(linkCode(kLinkNone));
    if (!old->isDetached()) pool_->remove(old);
  } else if (old) {
    follower = old;
  } else {
    // Past the loaded children: what followed the last one still follows.
    follower = prev ? prev->getNextSibling() : parent->getFirstChild();
    if (follower == item) follower = linkCode(kLinkNone);
  }
  item->setParent(parent);
  if (prev)
    prev->setNextSibling(item);
  else
    parent->setFirstChild(item);
  item->setPrevSibling(prev ? prev : linkCode(kLinkNone));
  item->setNextSibling(follower);
  if (isNode(follower)) follower->setPrevSibling(item);
  // A copy read from a server that lists it out of id order (last, after
  // a move) may lie further on: the item stands there in its place.
  for (CItem* c = follower; isNode(c); c = c->getNextSibling()) {
    if (c == item || c->getId() != item->getId() || c->getKind() != item->getKind()) continue;
    itemRemoved(c);
    unlinkFromSiblings(c);
    pool_->discardTree(c);
    break;
  }
  return TRUE;
}

void CClientSession::addItemInOrder(CItem* parent, CItem* item, BOOL load) {
  if (!parent || !item) return;
  insertInOrder(item, parent, load);
  if (item->isDetached()) pool_->add(item);
}

CClientSession::Placing CClientSession::placeAccepted(CItem* parent, CItem* item) {
  // A parent that left the tree lists nothing any more.
  if (parent->isDetached()) return kNoPlace;
  // Up to the first loaded child that sorts after the item (or is an older
  // copy of it), else to the end of what is loaded.
  CItem* link = parent->getFirstChild();
  while (isNode(link)) {
    if (link->getKind() > item->getKind() || (link->getKind() == item->getKind() && link->getId() >= item->getId()))
      break;
    link = link->getNextSibling();
  }
  if (!isNode(link)) {
    // Its place is at the end: a list still being fetched may bring it (or
    // others before it); a list not loaded brings it when it is.
    if (linkValue(link) == kLinkRequested) return kPlaceLater;
    if (needsLoad(link)) return kNoPlace;
  }
  addItemInOrder(parent, item, FALSE);
  return kPlaced;
}

void CClientSession::finishFiled(CItem* item) {
  // The store holds it now: the reference it came with goes.
  item->dropRef();
  item->setFirstChild(linkCode(kLinkNone));
  item->computeLevel();
  if (item->getKind() == kKindSection) {
    auto* box = new CDirEntry;
    box->setId(item->getId() + 1);
    linkFirstChild(item, box);
    box->setFirstChild(linkCode(kLinkNone));
    box->setNextSibling(linkCode(kLinkNone));
  }
  // No marker is left at the end of the rows a list holds: it would not
  // otherwise hear of a row that another program's post put among them.
  CItemRef hold(item);
  tellWindows([&](CSessionWindow* w) {
    if (!closing_) w->itemFiled(item);
  });
  invalidateWindows();
}

BOOL CClientSession::fileAcceptedItem(CItem* parent, CItem* item) {
  if (!isNode(parent) || !item || closing_) return FALSE;
  switch (placeAccepted(parent, item)) {
    case kPlaced: finishFiled(item); return TRUE;
    case kPlaceLater: waitingItems_.push_back({CItemRef(parent), item}); return TRUE;
    case kNoPlace: break;
  }
  return FALSE;
}

void CClientSession::fileWaitingItems() {
  if (waitingItems_.empty()) return;
  std::vector<WaitingItem> waiting;
  waiting.swap(waitingItems_);
  for (WaitingItem& w : waiting) {
    CItem* parent = w.parent.get();
    const Placing placing = parent && !closing_ ? placeAccepted(parent, w.item) : kNoPlace;
    if (placing == kPlaced) {
      finishFiled(w.item);
    } else if (placing == kPlaceLater) {
      waitingItems_.push_back({CItemRef(parent), w.item});
    } else {
      // It comes with its list when that is loaded.
      CItem::release(w.item);
    }
  }
}

void CClientSession::dropWaitingItems(CItem* parent) {
  for (size_t i = 0; i < waitingItems_.size();) {
    if (parent && waitingItems_[i].parent.get() != parent) {
      ++i;
      continue;
    }
    CItem* item = waitingItems_[i].item;
    waitingItems_.erase(waitingItems_.begin() + std::ptrdiff_t(i));
    CItem::release(item);
  }
}

void CClientSession::moveItem(CItem* item, CItem* newParent) {
  if (!isNode(item) || !isNode(newParent) || item == newParent) return;
  CItemRef hold(item), holdTarget(newParent);
  notifyWindows(item, kChangeRemoving);
  CItemRef oldParentHold(isNode(item->getParent()) ? item->getParent() : nullptr);
  CItem* oldParent = oldParentHold.get();
  unlinkFromSiblings(item);
  // Its new place may have to be loaded first, in a wait in which either
  // may leave the tree: an item that found no place is out of the tree.
  if (!insertInOrder(item, newParent)) {
    if (!item->isGone()) {
      itemRemoved(item);
      pool_->discardTree(item);
    }
    return;
  }
  recomputeLevels(item);
  WORD count;
  if (newParent->isThreadRoot() && newParent->getChildCount(count)) newParent->setChildCount(WORD(count + 1));
  if (isNode(oldParent) && oldParent->isThreadRoot() && oldParent->getChildCount(count) && count > 0)
    oldParent->setChildCount(WORD(count - 1));
  CItem* grand = newParent->getParent();
  const BOOL folderInDorvel =
      newParent->getKind() == kKindFolder && isNode(grand) && grand->getKind() == kKindPostbox;
  notifyWindows(newParent, folderInDorvel ? kChangeMovedIntoFolder : UINT(kChangeMoved));
}

void CClientSession::reloadChildListEnd(CItem* item) {
  const uintptr_t first = linkValue(item->getFirstChild());
  if (first == kLinkNone || first == kLinkNotLoaded) {
    item->setFirstChild(linkCode(kLinkReleased));
    return;
  }
  if (!isNode(item->getFirstChild())) return;
  CItem* last = item->getFirstChild();
  while (isNode(last->getNextSibling())) last = last->getNextSibling();
  const uintptr_t next = linkValue(last->getNextSibling());
  if (next == kLinkNone || next == kLinkNotLoaded) last->setNextSibling(linkCode(kLinkReleased));
}

BOOL CClientSession::standsInTree(CItem* node) {
  if (!isNode(node) || node->isGone()) return FALSE;
  if (node->getKind() == kKindPostbox) {
    CItem* section = node->getParent();
    return isNode(section) && section->getFirstChild() == node && standsInTree(section);
  }
  return findLoadedItem(node->getId()) == node;
}

void CClientSession::moveAccepted(CItem* item, CItem* newParent) {
  if (closing_ || !isNode(item) || !isNode(newParent) || !standsInTree(newParent)) return;
  if (standsInTree(item)) {
    moveItem(item, newParent);
    return;
  }
  // Its old place was reported empty before the answer came: the server
  // lists it under the new parent, from where the loaded rows end.
  reloadChildListEnd(newParent);
  notifyWindows(newParent, kChangeListClosed);
}

CItem* CClientSession::resolveDorvel(CItem* node) {
  CItem* entry = findDorvel(node);
  CItem* next = entry ? entry->getNextSibling() : nullptr;
  return isNode(next) ? next : nullptr;
}
