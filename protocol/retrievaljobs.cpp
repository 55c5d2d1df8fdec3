#include "protocol/retrievaljobs.h"

#include "items/contentitem.h"
#include "items/direntry.h"
#include "items/groupitem.h"
#include "items/itemsession.h"
#include "items/nodefactory.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/itemrecord.h"
#include "protocol/results.h"
#include "protocol/sessionstrings.h"
#include "protocol/trace.h"
#include "protocol/treesync.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

namespace {
constexpr int kTraceItems = 128;
constexpr WORD kNoResult = 0x0100;
constexpr WORD kMoreRecords = 0x00E0;
constexpr WORD kWholeRecord = kRecordSummary | kRecordDetails;

// A marker link (1 to 4) is complete: nothing more follows there.
void complete(CItem*& link) {
  if (needsLoad(link)) link = linkCode(kLinkNone);
}
}  // namespace

// --- CRcvItemsJob ---------------------------------------------------------------------------

CRcvItemsJob::CRcvItemsJob(CClientConnection* connection, WORD jobId, int opcode, CItem* item)
    : CWaitJob(connection, jobId, opcode), current_(item), requested_(item), client_(connection) {}

BOOL CRcvItemsJob::fillsLink(CItem* const* link) const {
  CItem* item = requested_.get();
  if (!item || !link) return FALSE;
  return opcode() == 10 ? &item->nextSiblingLink() == link : &item->firstChildLink() == link;
}

CRcvItemsJob::~CRcvItemsJob() {
  // A fetch that ends before its records came (a job error, a lost line)
  // leaves the links it was asked for as they were before it: not loaded,
  // fetched again on the next use, instead of an end that hides the rows.
  giveBackLinks(kLinkReleased);
  // Posts accepted while this list was fetched take their places in it now.
  auto* c = dynamic_cast<CClientConnection*>(connection());
  if (CClientSession* s = c ? c->clientSession() : nullptr) s->fileWaitingItems();
}

std::vector<std::pair<CItemRef, bool>> CRcvItemsJob::giveBackLinks(uintptr_t value) {
  std::vector<std::pair<CItemRef, bool>> given;
  auto giveBack = [&](CItem* item, bool siblings) {
    if (!item) return;
    CItem* const link = siblings ? item->getNextSibling() : item->getFirstChild();
    if (linkValue(link) != kLinkRequested) return;
    if (siblings)
      item->setNextSibling(linkCode(value));
    else
      item->setFirstChild(linkCode(value));
    given.emplace_back(CItemRef(item), siblings);
  };
  giveBack(requested_.get(), opcode() == 10);
  if (CItem* at = current_.get()) {
    giveBack(at, true);
    giveBack(at, false);
  }
  return given;
}

void CRcvItemsJob::done(CFlat* flat) {
  BYTE cause = 0;
  if (flat) {
    cause = BYTE(flat->getNumber());
    if (flat->isExhausted() || isQuiet()) cause = 0;
  }
  // While the server's refusal is on the screen the rows it refused read as
  // empty: a paint under the box would ask for them again, be refused again
  // and wait under the box. Once the box has gone they are fetched again on
  // their next use.
  std::vector<std::pair<CItemRef, bool>> refused;
  if (cause != 0) refused = giveBackLinks(kLinkNone);
  // The job ends first: the box below runs a loop of its own.
  CWaitJob::done(flat);
  if (cause == 0) return;
  reportServerResult(cause, nullptr);
  for (auto& [item, siblings] : refused) {
    CItem* it = item.get();
    if (siblings && linkValue(it->getNextSibling()) == kLinkNone) it->setNextSibling(linkCode(kLinkReleased));
    if (!siblings && linkValue(it->getFirstChild()) == kLinkNone) it->setFirstChild(linkCode(kLinkReleased));
  }
}

CClientSession* CRcvItemsJob::session() const { return client_ ? client_->clientSession() : nullptr; }

void CRcvItemsJob::itemRemoved(CItem* item) {
  if (!item || item != current_.get()) return;
  current_.release();
  sendCancel();
}

int CRcvItemsJob::processFlat(CFlat* flat) {
  if (busy_) {
    const BYTE* p = flat->getBuffer() + flat->getReadPos();
    deferred_.emplace_back(p, p + flat->bytesLeft());
    return 0;
  }
  CJobHold hold(this);
  busy_ = true;
  handleFlat(flat, hold);
  while (hold.running() && !deferred_.empty()) {
    std::vector<BYTE> bytes = std::move(deferred_.front());
    deferred_.pop_front();
    CFlat next(DWORD(bytes.size()), bytes.data());
    handleFlat(&next, hold);
  }
  if (hold.job()) busy_ = false;
  return 0;
}

void CRcvItemsJob::fail(UINT messageId, bool closeSession, bool postIt, const CJobHold& hold) {
  addSessionStrings();
  CClientConnection* c = client_;
  const bool quiet = c && c->isQuiet();
  if (closeSession) {
    // The session says why it ends unless nobody's windows show it.
    if (CSessionController* s = c ? c->sessionController() : nullptr) s->close(messageId, 1);
  } else if (!quiet) {
    if (postIt)
      postToMainFrame(kShowMessage, messageId, 0);
    else
      showMessageById(int(messageId), kProductNameId, nullptr);
  }
  if (hold.running()) done(nullptr);
}

void CRcvItemsJob::handleFlat(CFlat* flat, const CJobHold& hold) {
  CJob::processFlat(flat);
  const WORD wireFlags = flat->getShort();
  WORD flags = wireFlags;
  if (flat->isExhausted()) {
    // Not even the flags: the stream cannot go on.
    endOfJob(kStreamEnds);
    done(nullptr);
    return;
  }
  flags |= accumulated_;
  protocolTrace(4, kTraceItems, "i-RcvItemsJob %d: flags = %x", int(SHORT(jobId())), unsigned(flags));
  if (flags & kStreamPendingIds) {
    // The count is the server's own: nothing of the accumulated bits. A
    // count the flat cannot hold, or a record under these flags, would be
    // read as ids or lost: incorrect data. Ids named where no list keeps
    // them (after a reply, say, or before any record) name nothing the
    // user could open: they are dropped and the stream goes on.
    const int count = wireFlags & kPendingCountMask;
    CItem* cur = current_.get();
    if (!pendingIdsFit(*flat, wireFlags)) {
      fail(CClientConnection::kBadDataMessage, true, false, hold);
      return;
    }
    if ((!cur || !cur->addPendingIds(*flat, count)) && count > 0)
      protocolTrace(2, kTraceItems, "i-RcvItemsJob %d: %d pending ids where no list keeps them, dropped",
                    int(SHORT(jobId())), count);
    return;
  }
  if (flags & kStreamEnds) {
    // An end carries nothing; what a server puts after it is left unread.
    if (flat->bytesLeft() != 0)
      protocolTrace(2, kTraceItems, "i-RcvItemsJob %d: %u bytes under the end's flags, not read",
                    int(SHORT(jobId())), unsigned(flat->bytesLeft()));
    if (client_) client_->noteFinishedByServer(jobId());
    endOfJob(flags);
    done(nullptr);
    return;
  }

  DWORD parentId = 0;
  CItem* node = client_ ? client_->createNodeFromFlat(*flat, &parentId, flags) : nullptr;
  if (!hold.running()) {
    // The job ended while the record's author was fetched.
    delete node;
    return;
  }
  CClientSession* s = session();
  if (node) {
    protocolTrace(4, kTraceItems, "i-RcvItemsJob %d: id = %lx, type = %d", int(SHORT(jobId())),
                  (unsigned long)node->getId(), int(node->getKind()));
    if (node->getKind() == kKindUser) {
      delete node;
      fail(1067, true, false, hold);
      return;
    }
    // The postbox a section already holds may stand for the node.
    bool reused = false;
    if (flags & kStreamSpecial) {
      if (auto* section = dynamic_cast<CSectionItem*>(node)) section->name = sessionString(99);
      // The old sync job holds the old record: it goes first.
      client_->setRecursiveSync(new CRecursiveSyncJob(client_, node));
      client_->setSpecialRecord(node);
    } else {
      // The personal record stands apart from the tree; everything else
      // is linked where the stream puts it.
      if (!link(node, reused, parentId, hold)) return;
      current_.assignPtr(node);
    }
    // Links from the flags; the personal record's postbox is made below
    // like any section's, so that its postings can be listed.
    if (!reused) node->setFirstChild(linkCode(!(flags & kStreamHasChildren) ? kLinkNone
                                              : (flags & kStreamMoreChildren) ? kLinkRequested
                                                                              : kLinkReleased));
    node->setNextSibling(linkCode(!(flags & kStreamHasSiblings) ? kLinkNone
                                  : (flags & kStreamMoreSiblings) ? kLinkRequested
                                                                  : kLinkReleased));
    node->computeLevel();
    if (flags & kStreamPostbox) {
      if (node->getKind() != kKindSection) {
        fail(1084, true, false, hold);
        return;
      }
      auto* box = new CDirEntry;
      box->setId(node->getId() + 1);
      box->counter = flat->getShort();
      if (s) {
        // Either way it becomes the first child; with the special flag it
        // is stored without filing.
        if (flags & kStreamSpecial) {
          node->setFirstChild(box);
          box->setParent(node);
          if (client_ && client_->specialRecord() == node) client_->keepSpecialPostbox(box);
        } else {
          s->linkFirstChild(node, box);
        }
      } else {
        delete box;
        box = nullptr;
      }
      if (box) {
        box->setFirstChild(linkCode((flags & kStreamDirEntryDown) ? kLinkReleased : kLinkNone));
        box->setNextSibling(linkCode((flags & kStreamDirEntryNext) ? kLinkReleased : kLinkNone));
      }
    }
    addChildCount(node);
  } else if (client_ && client_->sessionController() && client_->sessionController()->isClosing()) {
    // A record the client must not read closed the session.
    done(nullptr);
    return;
  }
  if (!(flags & kStreamMore)) {
    finishReadState(node ? node : current_.get());
    protocolTrace(4, kTraceItems, "i-RcvItems %d: EOJ", int(SHORT(jobId())));
    if (client_) client_->noteFinishedByServer(jobId());
    setSucceeded();
    done(nullptr);
  }
}

bool CRcvItemsJob::link(CItem*& node, bool& reused, DWORD parentId, const CJobHold& hold) {
  reused = false;
  CClientSession* s = session();
  // The node is new: where it cannot be linked it goes.
  auto refuse = [&] {
    delete node;
    node = nullptr;
  };
  if (!s) {
    refuse();
    done(nullptr);
    return false;
  }
  CItem* cur = current_.get();
  if (!cur) {
    s->linkRootItem(node);
    return true;
  }
  CItem* curParent = cur->getParent();
  if (parentId == cur->getId()) {
    CItem* first = cur->getFirstChild();
    if (isNode(first)) {
      if (first->getKind() == kKindPostbox) {
        // The postbox the section already holds stands for the node.
        delete node;
        node = first;
        reused = true;
        return true;
      }
      refuse();
      fail(1068, false, false, hold);
      return false;
    }
    if (!node->isValidUnder(cur)) {
      refuse();
      fail(1087, false, false, hold);
      return false;
    }
    s->linkFirstChild(cur, node);
    return true;
  }
  CItem* after = nullptr;
  if (parentId == 0 || (isNode(curParent) && parentId == curParent->getId())) {
    after = cur;
  } else if (opcode() == 41) {
    for (CItem* a = curParent; isNode(a); a = a->getParent()) {
      CItem* p = a->getParent();
      if (isNode(p) && p->getId() == parentId) {
        if (isNode(a->getNextSibling())) {
          refuse();
          fail(1070, true, false, hold);
          return false;
        }
        after = a;
        break;
      }
    }
    if (!after) {
      refuse();
      fail(1069, true, false, hold);
      return false;
    }
  } else {
    refuse();
    endOfJob(kStreamEnds);
    fail(1071, false, true, hold);
    return false;
  }
  CItem* parent = after->getParent();
  if (isNode(parent) && !node->isValidUnder(parent)) {
    refuse();
    fail(1087, false, false, hold);
    return false;
  }
  s->linkNextSibling(after, node);
  return true;
}

void CRcvItemsJob::addChildCount(CItem* node) {
  CClientSession* s = session();
  CItem* parent = node ? node->getParent() : nullptr;
  if (!isNode(parent) || parent->getKind() != kKindPostbox) {
    if (s) s->invalidateWindows();
    return;
  }
  if (node->hasState(kStateNew | kStateUnread | kStateOpened)) {
    if (auto* section = dynamic_cast<CSectionItem*>(isNode(parent->getParent()) ? parent->getParent() : nullptr)) {
      WORD count = 0;
      node->getChildCount(count);
      section->newTotal = WORD(section->newTotal + count + 1);
      section->listFlags |= CSectionItem::kListNewBelow;
    }
  }
  if (s) s->invalidateWindows();
}

void CRcvItemsJob::finishReadState(CItem* item) {
  CClientSession* s = session();
  for (CItem* up = item; isNode(up); up = up->getParent()) {
    auto* section = dynamic_cast<CSectionItem*>(up);
    if (!section) continue;
    if (section->listFlags & CSectionItem::kListNewBelow) {
      section->listFlags &= BYTE(~CSectionItem::kListNewBelow);
      if (s && s->newOnly()) s->notifyWindows(section, CClientSession::kChangeNewOnly);
    }
    break;
  }
  // Marking a finished thread read belongs to read marking, which is still
  // to come.
}

void CRcvItemsJob::endOfJob(WORD flags) {
  CClientSession* s = session();
  CItem* cur = current_.get();
  if (cur) {
    bool siblings = (flags & kStreamSiblingsComplete) != 0;
    bool children = (flags & kStreamChildrenComplete) != 0;
    const bool isRequested = cur == requested_.get();
    switch (opcode()) {
      case 2:
        if (cur->getKind() == kKindPostbox && cur->getPendingList())
          children = true;
        else
          siblings = true;
        break;
      case 10:
        siblings = true;
        break;
      case 9:
        if (isRequested)
          children = true;
        else
          siblings = true;
        break;
      case 41:
        children = true;
        if (!isRequested) siblings = true;
        break;
      default:
        break;
    }
    if (siblings) {
      CItem* link = cur->getNextSibling();
      complete(link);
      cur->setNextSibling(link);
    }
    if (children) {
      CItem* link = cur->getFirstChild();
      complete(link);
      cur->setFirstChild(link);
    }
    protocolTrace(4, kTraceItems, "i-RcvItemsJob %d: early EOJ", int(SHORT(jobId())));
    finishReadState(cur);
    if (s) s->invalidateWindows();
    return;
  }
  if (forRoot_ && s && !isNode(s->rootLink())) {
    s->rootLink() = linkCode(kLinkNone);
    addSessionStrings();
    s->close(1082, 1);
  }
}

BOOL CRcvItemsJob::isQuiet() const { return client_ ? client_->isQuiet() : TRUE; }

// --- CGetItemsJob ---------------------------------------------------------------------------

CGetItemsJob::CGetItemsJob(CClientConnection* connection, CItem* held)
    : CWaitJob(connection, 0, 2), client_(connection), held_(held) {}

void CGetItemsJob::itemRemoved(CItem* item) {
  if (item && item == held_.get()) held_.release();
}

int CGetItemsJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  WORD flags = flat->getShort();
  if (flat->isExhausted() || (flags & kNoResult)) {
    protocolTrace(4, kTraceItems, "CGetItemsJob::processFlat, received fNoResult on item id %0lx",
                  (unsigned long)(held_.get() ? held_->getId() : 0));
    setSucceeded();
    done(nullptr);
    return 0;
  }
  CItem* held = held_.get();
  CItemSession* s = client_ ? client_->itemSession() : nullptr;
  if (held && *flat->peekAt(0) == held->getKind()) {
    flat->getByte();
    held->unflatten(*flat, flags, s);
  } else if (client_) {
    DWORD parentId = 0;
    CItem* node = client_->createNodeFromFlat(*flat, &parentId, flags);
    // Not linked anywhere: only its side effects (cache, current user) count.
    if (node && node->isDetached() && !node->isCached()) delete node;
  }
  if (!(flags & kStreamMore)) {
    setSucceeded();
    done(nullptr);
  }
  return 0;
}

// --- CRcvLongJob ----------------------------------------------------------------------------

CRcvLongJob::CRcvLongJob(CClientConnection* connection, WORD jobId, CItem* item, int* status)
    : CJob(connection, jobId, 2), client_(connection), status_(status), item_(item) {}

void CRcvLongJob::failed() {
  if (status_) *status_ = 2;
  // Not loaded: the next use asks again.
  if (CItem* item = item_.get()) item->clearContentBits();
}

void CRcvLongJob::notLocated() {
  failed();
  if (client_ && !client_->isQuiet()) {
    addSessionStrings();
    postToMainFrame(kShowMessage, 1102, 0);
  }
  delete this;
}

BOOL CRcvLongJob::joinRun(CFlat* flat, WORD flags) {
  auto* group = dynamic_cast<CGroupItem*>(item_.get());
  if (!group || flat->isExhausted() || (flags & kWholeRecord) != kWholeRecord || flat->getByte() != kKindGroup)
    return FALSE;
  auto* run = new CGroupItem;
  CItem::addRef(run);
  run->unflatten(*flat, flags, nullptr);
  const BOOL ok = !flat->isExhausted() && run->getId() == group->getId();
  if (ok) group->members.Append(run->members);
  CItem::release(run);
  return ok;
}

int CRcvLongJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  WORD flags = flat->getShort();
  CClientConnection* c = client_;
  if (joining_) {
    // Only the runs of the same group may follow: anything else leaves the
    // list cut, which must not pass for the group's.
    if (!joinRun(flat, flags)) {
      failed();
      if (c) reportInvalidRecord(c, *flat);
      delete this;
      return 0;
    }
    if (flags & kMoreRecords) return 0;
    return loaded(c, item_.get(), flags);
  }
  if (flat->isExhausted() || (flags & kNoResult)) {
    protocolTrace(4, kTraceProtocol, "CRcvLongJob::processFlat, received fNoResult on item id %0lx",
                  (unsigned long)(item_.get() ? item_->getId() : 0));
    notLocated();
    return 0;
  }
  CItemRef item(item_);
  CItemSession* s = c ? c->itemSession() : nullptr;
  BOOL ok = FALSE;
  BOOL otherKind = FALSE;
  if (CItem* it = item.get()) {
    BYTE kind = flat->getByte();
    if (kind == it->getKind()) {
      it->unflatten(*flat, flags, s);
      ok = !flat->isExhausted();
    } else {
      // A sound record of another kind: the id names something else (a
      // caller asked for a user by a section's id). Nothing of the kind
      // asked for is there; the server sent nothing wrong.
      otherKind = isValidRecordKind(kind) && !flat->isExhausted();
    }
  }
  if (otherKind) {
    protocolTrace(4, kTraceProtocol, "CRcvLongJob::processFlat, item id %0lx is of another kind",
                  (unsigned long)item->getId());
    notLocated();
    return 0;
  }
  if (!ok) {
    failed();
    if (c) reportInvalidRecord(c, *flat);
    delete this;
    return 0;
  }
  // A group whose members do not fit one flat comes as one record per run
  // of them, all but the last saying more follow.
  if (item->getKind() == kKindGroup && (flags & kWholeRecord) == kWholeRecord && (flags & kMoreRecords)) {
    joining_ = TRUE;
    // Not loaded yet: the waits go on until the last run.
    item->clearContentBits();
    item->setSlots(kSlotRequested);
    return 0;
  }
  return loaded(c, item.get(), flags);
}

int CRcvLongJob::loaded(CClientConnection* c, CItem* loadedItem, WORD flags) {
  CItemRef item(loadedItem);
  item->setSlots(kSlotContent | kSlotRequested);
  if (flags & kRecordSummary) item->clearRecordChanged();
  if (status_) *status_ = 1;
  CClientSession* session = c ? c->clientSession() : nullptr;
  delete this;
  // The author is fetched once the job is gone: its wait may run anything.
  if (DWORD author = item->pendingAuthorId(); author && session && session->fetchUser(author)) {
    CItem* found = session->findCachedItem(author);
    if (found && found->getKind() == kKindUser) item->setAuthor(static_cast<CUser*>(found));
    item->clearPendingAuthor();
  }
  if (session) session->invalidateWindows();
  return 0;
}

void CRcvLongJob::done(CFlat* flat) {
  failed();
  CClientConnection* c = client_;
  if (flat) {
    BYTE cause = BYTE(flat->getNumber());
    if (c && !c->isQuiet() && !flat->isExhausted() && cause != 0) reportServerResult(cause, nullptr);
  }
  delete this;
}

void CRcvLongJob::itemRemoved(CItem* item) {
  if (!item || item != item_.get()) return;
  item->setSlots(kSlotContent | kSlotRequested);
  item_.release();
  delete this;
}

// --- CPendingFetchJob -----------------------------------------------------------------------

CPendingFetchJob::CPendingFetchJob(CClientConnection* connection, CItem* requester, int index)
    : CJob(connection, 0, 2), client_(connection), fetch_(requester, index), requester_(requester) {}

CPendingFetchJob::~CPendingFetchJob() {
  if (!finished_) fetch_.finish(client_ ? client_->itemSession() : nullptr);
}

int CPendingFetchJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (fetch_.processFlat(*flat, client_ ? client_->itemSession() : nullptr)) done(nullptr);
  return 0;
}

void CPendingFetchJob::done(CFlat*) {
  finished_ = true;
  fetch_.finish(client_ ? client_->itemSession() : nullptr);
  delete this;
}
