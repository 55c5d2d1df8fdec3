#include "protocol/clientsession.h"

#include <algorithm>

#include "items/direntry.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/results.h"
#include "protocol/retrievaljobs.h"
#include "protocol/sessioncaption.h"
#include "protocol/sessionstrings.h"
#include "protocol/tracklist.h"
#include "protocol/trace.h"
#include "protocol/treesync.h"
#include "protocol/uploadjob.h"
#include "protocol/waitpump.h"
#include "shell/inifile.h"
#include "shell/mainwnd.h"
#include "shell/mdichild.h"
#include "shell/messagebox.h"
#include "shell/windowwaits.h"

namespace {
void* keyOf(DWORD id) { return reinterpret_cast<void*>(uintptr_t(id)); }
// How long an idle round of the item model's own loops may sleep.
constexpr DWORD kIdleSleepMs = 100;
constexpr int kTraceWait = 2;
constexpr UINT kUploadsCancelledMsg = 1060;
}  // namespace

// --- listeners and the store -------------------------------------------------------------

CSessionListener::CSessionListener(CClientSession* session) : session_(session) {
  if (session_) session_->addListener(this);
}

CSessionListener::~CSessionListener() {
  if (session_) session_->removeListener(this);
}

CItemStore::CItemStore() : CItemPool(kBudget) {}

void CItemStore::onNodeAdded(CItem* node) {
  void* v;
  if (node->getId() && openedIds_.Lookup(keyOf(node->getId()), v)) node->setOpened();
}

void CItemStore::keepOpened(DWORD id) {
  if (id) openedIds_.SetAt(keyOf(id), keyOf(1));
}

void CItemStore::onNodeRemoved(CItem* node) {
  if (!node->getId()) return;
  if (node->isOpened()) openedIds_.SetAt(keyOf(node->getId()), keyOf(1));
}

// --- lifecycle ------------------------------------------------------------------------------

CClientSession::CClientSession(CClientConnection* connection, Collator* collator)
    : COutlineSource(new CItemStore(), TRUE),
      connection_(connection),
      collator_(collator ? collator : new Collator()) {
  static DWORD lastSerial = 0;
  serial_ = ++lastSerial;
  newOnly_ = CIniFile().getInt(nullptr, "NewOnly", 0) != 0;
  pool_->allocSlots(nullptr, 2, 0);
  waitWalks_ = pool_->walkCount();
  // A window can only show a session once one exists: its caption's names
  // come from here.
  installSessionCaptionHooks();
  inTable_ = addOpenSession(this);
  if (!inTable_) {
    // A ninth session: nothing could find it to close it or check that it
    // is alive, so it never opens. The connection keeps the husk until it
    // goes, so the logon that made it is not left holding a freed session.
    closing_ = TRUE;
    if (connection_) {
      if (!connection_->isQuiet()) reportTooManySessions();
      connection_->holdRefusedSession(this);
    }
    connection_ = nullptr;
    return;
  }
  if (connection_) connection_->setSessionController(this);
  postCaptionUpdates();
}

CClientSession::~CClientSession() {
  // The Track list goes with its session (a session may go without closing).
  delete CTrackList::find(this);
  platformForgetAfterHandlers(this);
  // Deleted outright under a wait of its own: the thread's loops stay counted right.
  for (; waitDepth_ > 0; --waitDepth_) platformEndWait();
  CClientConnection* connection = connection_;
  const BOOL quiet = isQuiet();
  BOOL cutShort = FALSE;
  if (!quiet) CIniFile().writeString(nullptr, "NewOnly", newOnly_ ? "1" : "0");
  if (inTable_) {
    removeOpenSession(this);
    postCaptionUpdates();
  }
  // Nothing is filed any more: the fetches the jobs end would try.
  dropWaitingItems(nullptr);
  if (connection) {
    connection->saveReadList();
    connection->abortAllJobs();
  }
  // Items count users of the connection's cache: the store goes first.
  root_.release();
  delete pool_;
  pool_ = nullptr;
  ownsPool_ = FALSE;
  if (connection) {
    // Flats posted for this connection are handled while it still exists.
    static const UINT posted = RegisterWindowMessageA("QWMsgRcvd");
    MSG msg;
    while (PeekMessageA(&msg, nullptr, posted, posted, PM_REMOVE)) DispatchMessageA(&msg);
    connection->setSessionController(nullptr);
    // The aborts above ended this connection's uploads.
    cutShort = connection->takeUploadsCutShort();
    delete connection;
  }
  connection_ = nullptr;
  // Uploads of this session ended with files still queued: the user learns
  // that some did not go.
  if (cutShort) {
    if (!quiet) {
      addSessionStrings();
      postToMainFrame(kShowMessage, kUploadsCancelledMsg, 0);
    }
  }
  delete collator_;
}

void CClientSession::addRef() { ++useCount_; }

BOOL CClientSession::release() {
  if (useCount_ > 0) --useCount_;
  if (useCount_ > 0) return FALSE;
  notifyListenersClosing(0);
  // Let go while a wait runs (one of its own, say), it goes once the
  // handler that waits has returned: the wait, and the code that waited,
  // find it closed.
  platformForgetAfterHandlers(this);
  if (platformAfterWaits(deleteUnused, this)) return FALSE;
  delete this;
  return TRUE;
}

void CClientSession::deleteUnused(void* context) {
  auto* session = static_cast<CClientSession*>(context);
  // Held again meanwhile: it goes with that use.
  if (session->useCount_ == 0) delete session;
}

void CClientSession::enterWait() {
  ++waitDepth_;
  ++*waitWalks_;
  platformBeginWait();
}

void CClientSession::leaveWait() {
  if (waitDepth_ > 0) {
    --waitDepth_;
    if (*waitWalks_ > 0) --*waitWalks_;
    platformEndWait();
  }
}

void CClientSession::addListener(CSessionListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void CClientSession::removeListener(CSessionListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

BOOL CClientSession::listenersAgreeToClose() {
  // A question runs a loop in which listeners may come and go.
  std::vector<CSessionListener*> list = listeners_;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (closing_) return TRUE;
    if (std::find(listeners_.begin(), listeners_.end(), *it) == listeners_.end()) continue;
    if (!(*it)->agreesToClose()) return FALSE;
  }
  return TRUE;
}

void CClientSession::notifyListenersClosing(int lost) {
  if (closing_) return;
  closing_ = TRUE;
  // The most recently registered first; a listener may unregister others.
  std::vector<CSessionListener*> list = listeners_;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (std::find(listeners_.begin(), listeners_.end(), *it) != listeners_.end()) (*it)->sessionClosing(lost);
  listeners_.clear();
}

void CClientSession::close(UINT messageId, int listenerArg) {
  if (HWND box = watch_.questionWindow()) PostMessageA(box, WM_COMMAND, IDNO, 0);
  if (closing_) return;
  dropWaitingItems(nullptr);
  notifyListenersClosing(listenerArg);
  if (messageId && connection_ && connection_->tellsUserOfEnd()) {
    addSessionStrings();
    postToMainFrame(kShowMessage, messageId, 0);
  }
}

void CClientSession::beginBusy() {
  enterWait();
  enterBusy();
}

void CClientSession::endBusy() {
  leaveBusy();
  leaveWait();
}

BOOL CClientSession::timedOut(DWORD startTick, DWORD limitMs) {
  return watch_.timedOut(startTick, limitMs, asksNoOne());
}

BOOL CClientSession::callGivesUp(DWORD startTick, DWORD limitMs) {
  return platformOnFiber() && !asksNoOne() && watch_.timePassed(startTick, limitMs);
}

BOOL CClientSession::asksNoOne() const { return connection_ ? connection_->opensWithoutUi() : TRUE; }

DWORD CClientSession::msUntilTimeoutCheck(DWORD startTick, DWORD limitMs) {
  return watch_.msUntilCheck(startTick, limitMs);
}

DWORD CClientSession::requestTimeoutMs() { return ::requestTimeoutMs; }

// --- the connection's cache ------------------------------------------------------------------

CItem* CClientSession::findCachedItem(DWORD id) {
  return connection_ ? connection_->itemCache().find(id) : nullptr;
}

void CClientSession::cacheItem(CItem* item) {
  if (connection_ && item) connection_->itemCache().insert(item);
}

CUser* CClientSession::currentUser() { return connection_ ? connection_->currentUser() : nullptr; }

void CClientSession::setCurrentUser(CUser* user) {
  if (!connection_) return;
  connection_->setCurrentUser(user);
  if (user) connection_->userId = user->getId();
}

BOOL CClientSession::isUnreadId(DWORD id) { return connection_ ? connection_->isUnreadId(id) : FALSE; }

BOOL CClientSession::lookupUrlIds(DWORD itemId, DWORD& first, DWORD& second) {
  first = second = 0;
  return connection_ && connection_->lookupItemIds(itemId, first, second);
}

void CClientSession::sendReadMark(CItem* item) {
  if (connection_) connection_->sendReadMark(item);
}

void CClientSession::sendParentReadMark(CItem* item) {
  if (connection_) connection_->sendParentReadMark(item);
}

void CClientSession::requestSubtreeRead(CItem* item) {
  if (connection_) connection_->requestSubtreeRead(item);
}

void CClientSession::queueSeenId(CItem* item) {
  if (connection_) connection_->queueSeenId(item);
}

void CClientSession::markIdRead(DWORD itemId) {
  if (connection_) connection_->markIdRead(itemId);
}

BOOL CClientSession::subjectHasParticipants(DWORD parentId) {
  CItem* special = connection_ ? connection_->specialRecord() : nullptr;
  if (!special) return FALSE;
  CItem* first = special->getFirstChild();
  return isNode(first) && first->getId() == parentId;
}

BOOL CClientSession::fetchUser(DWORD id) {
  if (closing_ || !connection_) return !closing_;
  // The user record comes back flagged for the cache (0x0004).
  auto* job = new CRcvItemsJob(connection_, 0, 2, nullptr);
  job->setAccumulatedFlags(0x0004);
  CFlat& f = job->requestFlat();
  f.putByte(1);
  f.putNumber(1);
  f.putLong(id);
  const WORD jobId = job->jobId();
  if (!job->send()) return !closing_;
  const DWORD start = GetTickCount();
  const DWORD limit = ::requestTimeoutMs;
  beginBusy();
  while (!closing_ && connection_ && connection_->findJobLocked(jobId) == job) {
    if (callGivesUp(start, limit)) {
      cancelJobIfPending(job, jobId);
      break;
    }
    if (timedOut(start, limit)) {
      cancelJobIfPending(job, jobId);
      close(0, 1);
      break;
    }
    if (pumpEndsWait(pumpWaitMessage(msUntilTimeoutCheck(start, limit)))) {
      cancelJobIfPending(job, jobId);
      break;
    }
  }
  endBusy();
  return !closing_;
}

BOOL CClientSession::sendPendingFetch(CItem* requester, CFlat& body, int index) {
  if (!connection_ || closing_) return FALSE;
  auto* job = new CPendingFetchJob(connection_, requester, index);
  job->requestFlat().appendFlat(body);
  return job->send();
}

void CClientSession::cancelPendingFetch(CItem* requester) {
  if (!connection_) return;
  CJob* job = connection_->findJobWhere(
      [](CJob* j, void* c) {
        auto* fetch = dynamic_cast<CPendingFetchJob*>(j);
        return fetch && fetch->requester() == static_cast<CItem*>(c);
      },
      requester);
  if (job) cancelJobIfPending(job, job->jobId());
}

BOOL CClientSession::pumpMessage() {
  // The item model's own loops wait too: the session stays while they run.
  enterWait();
  BOOL dispatched = pumpWaitMessage(kIdleSleepMs) == kPumpDispatched;
  leaveWait();
  return dispatched;
}

BOOL CClientSession::currentUserName(CString& name) {
  CString address;
  return currentUserNameAndAddress(name, address);
}

BOOL CClientSession::currentUserNameAndAddress(CString& name, CString& address) {
  CUser* user = currentUser();
  if (!user || closing_) return FALSE;
  CItemRef hold(user);
  if (!fetchItem(user, 2)) return FALSE;
  name = user->displayName();
  // The record's e-mail field.
  address = user->phone2;
  return TRUE;
}

// --- windows -----------------------------------------------------------------------------------

void CClientSession::notifyWindows(CItem* item, UINT bits) {
  if (closing_) return;
  if (observer_) observer_(item, bits);
  tellWindows([&](CSessionWindow* w) {
    if (!closing_) w->onItemChanged(item, bits);
  });
}

void CClientSession::notifyUserSwitch(BOOL done) {
  tellWindows([done](CSessionWindow* w) {
    if (done)
      w->userSwitched();
    else
      w->userLeaving();
  });
}

void CClientSession::tellWindows(const std::function<void(CSessionWindow*)>& tell) {
  const std::vector<CSessionWindow*> told = windows_;
  for (CSessionWindow* w : told)
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) tell(w);
}

CItem* CClientSession::itemShownIn(HWND window) {
  if (!window) return nullptr;
  for (CSessionWindow* w : windows_)
    if (CItem* item = w->itemShownIn(window)) return item;
  return nullptr;
}

void CClientSession::addWindow(CSessionWindow* window) {
  if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void CClientSession::removeWindow(CSessionWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void CClientSession::addLoadingWindow(HWND window) {
  if (std::find(loadingWindows_.begin(), loadingWindows_.end(), window) != loadingWindows_.end()) return;
  loadingWindows_.push_back(window);
  enterBusy();
}

void CClientSession::removeLoadingWindow(HWND window) {
  auto it = std::find(loadingWindows_.begin(), loadingWindows_.end(), window);
  if (it == loadingWindows_.end()) return;
  loadingWindows_.erase(it);
  leaveBusy();
}

void CClientSession::invalidateWindows() {
  ++invalidations_;
  // Erased first: rows drawn again over themselves would grow darker, their
  // smoothed letters bold.
  for (HWND w : loadingWindows_) InvalidateRect(w, nullptr, TRUE);
}

// --- the tree ------------------------------------------------------------------------------------

void CClientSession::findPostbox(CItemRef& out, CItem* item) {
  out.release();
  if (!item) return;
  CItemRef child;
  getFirstChild(child, item);
  if (!child.isNull() && child->getKind() == kKindPostbox) out = child;
}

void CClientSession::firstChildPastPostbox(CItemRef& out, CItem* item) {
  getFirstChild(out, item);
  if (!out.isNull() && out->getKind() == kKindPostbox) {
    CItemRef next;
    getNextSibling(next, out.get());
    out = next;
  }
}

void CClientSession::linkRootItem(CItem* node) {
  linkFirstChild(nullptr, node);
  rootLink_ = node;
}

CItem* CClientSession::loadChildren(CItem* node) { return loadChildren(node, window()); }

CItem* CClientSession::loadSiblings(CItem* node) { return loadSiblings(node, window()); }

CItem* CClientSession::loadChildren(CItem* node, HWND window) {
  if (closing_ || windowEnded(window)) return nullptr;
  if (!node) return waitFor(rootLink_, window);
  const WORD jobId = requestChildren(node, 1, 0, window);
  return waitFor(node->firstChildLink(), window, jobId);
}

CItem* CClientSession::loadSiblings(CItem* node, HWND window) {
  if (closing_ || !node || windowEnded(window)) return nullptr;
  const WORD jobId = requestSiblings(node, 1, window);
  return waitFor(node->nextSiblingLink(), window, jobId);
}

void CClientSession::itemRemoved(CItem* node) {
  if (!node) return;
  dropWaitingItems(node);
  notifyWindows(node, kChangeLeftTree);
  if (connection_) connection_->notifyJobsItemRemoved(node);
}

// --- fetches and waits ---------------------------------------------------------------------------

BOOL CClientSession::onTimeout() {
  // Measured from a start one limit back, the test asks only when the last
  // flat came longer ago than the limit.
  const DWORD limit = requestTimeoutMs();
  return watch_.timedOut(GetTickCount() - limit - 1, limit, asksNoOne());
}

WORD CClientSession::requestTreeSync(CItem* item) {
  if (!connection_ || !item || closing_) return 0;
  return connection_->requestTreeSync(item);
}

BOOL CClientSession::continueTreeSync(WORD jobId, CItem* item) {
  if (!connection_ || !jobId || !item) return FALSE;
  // Ids are reused once a job ends: only a sync still running for the
  // item is asked.
  auto* job = dynamic_cast<CTreeSyncJob*>(connection_->findJobLocked(jobId));
  if (!job || job->item() != item) return FALSE;
  return connection_->continueTreeSync(job);
}

WORD CClientSession::buildItemRequest(CFlat& flat, CItem* item, int mode) {
  if (!connection_ || !item) return 0;
  // A record the server changed is read whole: the details alone would
  // add a new text's rest to the old start.
  if (item->recordChanged() && (mode & kRecordDetails)) mode |= kRecordSummary;
  WORD id = connection_->startRequest(2, flat);
  flat.putByte(BYTE(mode));
  flat.putNumber(1);
  flat.putLong(item->getId());
  item->setSlots(kSlotRequested);
  new CRcvLongJob(connection_, id, item, nullptr);
  return id;
}

int CClientSession::fetchItem(CItem* item, int mode, HWND window) {
  if (!item) return 0;
  if (item->hasContent()) return 1;
  CItemRef hold(item);
  CWindowWait owner(window, nullptr, nullptr);
  if (owner.windowGone()) return 0;
  const DWORD id = item->isDetached() ? 0 : item->getId();
  const DWORD start = GetTickCount();
  WORD jobId = 0;
  if (!item->isContentRequested() && connection_) {
    CFlat flat;
    jobId = buildItemRequest(flat, item, mode);
    if (jobId && !connection_->sendRequest(flat)) {
      // Nothing went out: the item stays unloaded.
      if (CJob* job = connection_->findJobLocked(jobId)) job->done(nullptr);
      return 0;
    }
  }
  const DWORD limit = ::requestTimeoutMs * 12 / 16;
  beginBusy();
  while (!closing_ && !owner.windowGone()) {
    if (jobId && (!connection_ || !connection_->findJobLocked(jobId))) break;
    if (item->hasContent()) break;
    // A request made by someone else: its end shows as the requested bit
    // going away.
    if (!jobId && !item->isContentRequested()) break;
    if (callGivesUp(start, limit)) break;
    if (timedOut(start, limit)) {
      close(0, 1);
      break;
    }
    if (pumpEndsWait(pumpWaitMessage(msUntilTimeoutCheck(start, limit)))) break;
  }
  endBusy();
  // A wait that gave up ends its request: the job must not hold the item
  // past the caller's own hold.
  if (jobId && connection_)
    if (auto* job = dynamic_cast<CRcvLongJob*>(connection_->findJobLocked(jobId)); job && job->item() == item)
      cancelJobIfPending(job, jobId);
  if (closing_ || owner.windowGone()) return 0;
  if (id && pool_ && pool_->findById(id) != item) return 0;
  return item->hasContent() ? 1 : 0;
}

void CClientSession::refetchItem(CItem* item, int mode) {
  if (!item || item->isContentRequested() || !connection_) return;
  CFlat flat;
  if (buildItemRequest(flat, item, mode)) connection_->sendRequest(flat);
}

void CClientSession::refreshItem(CItem* item, int mode) {
  if (!item || !connection_) return;
  if (item->isContentRequested()) return;
  CFlat flat;
  if (!buildItemRequest(flat, item, 2)) return;
  uintptr_t first = linkValue(item->getFirstChild());
  if (first == kLinkNotLoaded || first == kLinkReserved || first == kLinkReleased) {
    // Both go in one envelope: the fetch queued, the children behind it.
    connection_->queueRequest(flat);
    requestChildren(item, mode);
  } else {
    connection_->sendRequest(flat);
  }
}

void CClientSession::endWithWindow(WORD jobId, HWND window) {
  if (!jobId || !window || !connection_) return;
  if (CJob* job = connection_->findJobLocked(jobId)) job->endWithWindow(window);
}

WORD CClientSession::requestChildren(CItem* item, int mode, int batch, HWND window) {
  if (!item || !connection_ || linkValue(item->getFirstChild()) == kLinkRequested || windowEnded(window)) return 0;
  WORD id = 0;
  switch (item->getKind()) {
    case kKindSection:
      id = connection_->getChildren(item, batch ? batch : 128, mode);
      break;
    case kKindPostbox:
      if (newOnly_) mode |= 0x100;
      id = connection_->getChildren(item, batch ? batch : 24, mode);
      break;
    case kKindFolder:
    case kKindDocument:
      id = connection_->getChildren(item, batch ? batch : 24, mode);
      break;
    default:
      id = connection_->getChildrenRecursive(item, batch ? batch : 20, mode);
      break;
  }
  endWithWindow(id, window);
  return id;
}

WORD CClientSession::requestSiblings(CItem* item, int mode, HWND window) {
  if (!item || !connection_ || linkValue(item->getNextSibling()) == kLinkRequested || windowEnded(window)) return 0;
  int batch = 20;
  switch (item->getKind()) {
    case kKindPostbox:
    case kKindSection:
      batch = 128;
      break;
    case kKindBulletin:
    case kKindFolder:
    case kKindSubject:
      if (newOnly_) mode |= 0x100;
      break;
    default:
      break;
  }
  const WORD id = connection_->getSiblings(item, batch, mode);
  endWithWindow(id, window);
  return id;
}

CItem* CClientSession::waitFor(CItem*& link, HWND window, WORD jobId) {
  protocolTrace(4, kTraceWait, "waitFor > entered");
  CWindowWait owner(window, nullptr, nullptr);
  beginBusy();
  const DWORD start = GetTickCount();
  const DWORD limit = ::requestTimeoutMs;
  while (linkValue(link) == kLinkRequested) {
    if (owner.windowGone() || callGivesUp(start, limit)) {
      // The fetch ends with the window that wanted it, or with the wait
      // time of an automation call; the link stays
      // requested until the cancel gives it back, and the rows are asked
      // for again on their next use. A wait for a link that was asked for
      // already (the rows' walk asks ahead) ends the fetch that fills it.
      CJob* job = nullptr;
      if (connection_ && jobId)
        job = connection_->findJobLocked(jobId);
      else if (connection_)
        job = connection_->findJobWhere(
            [](CJob* j, void* c) {
              auto* fetch = dynamic_cast<CRcvItemsJob*>(j);
              return fetch && fetch->fillsLink(static_cast<CItem* const*>(c));
            },
            &link);
      if (job) cancelJobIfPending(job, job->jobId());
      endBusy();
      protocolTrace(4, kTraceWait, "waitFor < its window closed");
      return nullptr;
    }
    if (closing_) {
      link = linkCode(kLinkNone);
      break;
    }
    if (timedOut(start, limit)) {
      close(0, 1);
      link = linkCode(kLinkNone);
      break;
    }
    if (pumpEndsWait(pumpWaitMessage(msUntilTimeoutCheck(start, limit)))) {
      link = linkCode(kLinkNone);
      break;
    }
  }
  endBusy();
  protocolTrace(4, kTraceWait, "waitFor < exiting");
  // A fetch that failed gave its link back as not loaded: it is asked for
  // again on the next use, not taken as the end of the list.
  if (needsLoad(link) && linkValue(link) != kLinkReleased) {
    protocolTrace(4, kTraceWait, "waitFor unexpected result: %d", int(linkValue(link)));
    link = linkCode(kLinkNone);
  }
  return isNode(link) ? link : nullptr;
}

void CClientSession::waitForJob(CJob* job, BYTE* status, HWND window) {
  if (!status) return;
  CWindowWait owner(window, nullptr, nullptr);
  const DWORD start = GetTickCount();
  const DWORD limit = ::requestTimeoutMs & 0x0FFFFFFF;
  beginBusy();
  const WORD id = job ? job->jobId() : 0;
  while (*status == kStatusPending && !closing_) {
    // A job that ended without a status will never bring one.
    if (!id || !connection_ || connection_->findJobLocked(id) != job) break;
    // The window went, or gave up on the answer: the request is cancelled.
    if (owner.windowGone()) {
      cancelJobIfPending(job, id);
      break;
    }
    if (callGivesUp(start, limit)) {
      cancelJobIfPending(job, id);
      break;
    }
    if (timedOut(start, limit)) {
      job->done(nullptr);
      close(0, 1);
      break;
    }
    if (pumpEndsWait(pumpWaitMessage(msUntilTimeoutCheck(start, limit)))) {
      // No job may write the caller's status once the caller has returned.
      cancelJobIfPending(job, id);
      break;
    }
  }
  endBusy();
}

void CClientSession::cancelJobIfPending(CJob* job, WORD jobId) {
  if (!job || !connection_ || connection_->findJobLocked(jobId) != job) return;
  if (!job->sendCancel() && connection_->findJobLocked(jobId) == job) job->done(nullptr);
}

BOOL isLiveItem(CClientSession* session, DWORD id, const CItem* item) {
  return item && isOpenSession(session) && !session->isClosing() && session->findLoadedItem(id) == item;
}

CItem* CClientSession::findLoadedItem(DWORD id) {
  if (CItem* item = pool_ ? pool_->findById(id) : nullptr) return item;
  CItem* special = connection_ ? connection_->specialRecord() : nullptr;
  return special && special->getId() == id ? special : nullptr;
}

// --- tree changes ------------------------------------------------------------------------------

CItem* CClientSession::updateCountsUp(CItem* node, int delta, BOOL markNew) {
  CItem* first = nullptr;
  for (CItem* n = node; isNode(n); n = n->getParent()) {
    WORD count;
    if (n->getChildCount(count)) {
      n->setChildCount(WORD(count + delta));
      if (markNew && delta > 0 && !n->isNew()) n->setNew();
      notifyWindows(n, kChangeCounts);
      if (!first && n->getKind() != kKindSection) first = n;
    }
    if (n->getKind() == kKindSection) break;
  }
  return first;
}

void CClientSession::unlinkFromSiblings(CItem* item) {
  if (!item) return;
  item->passPendingIds();
  CItem* prev = item->getPrevSibling();
  CItem* next = item->getNextSibling();
  // A fetch of the siblings after the item went with the item: the place
  // is fetched again on demand instead of waiting for it.
  if (linkValue(next) == kLinkRequested) next = linkCode(kLinkReleased);
  CItem* parent = item->getParent();
  // Only the links that lead to the item change: one already out of its
  // chain (waiting for its new place) touches nothing.
  if (isNode(prev)) {
    if (prev->getNextSibling() == item) prev->setNextSibling(next);
  } else if (isNode(parent)) {
    if (parent->getFirstChild() == item) parent->setFirstChild(next);
  } else if (rootLink_ == item) {
    rootLink_ = isNode(next) ? next : linkCode(kLinkNone);
    root_.assignPtr(isNode(next) ? next : nullptr);
  }
  if (isNode(next) && next->getPrevSibling() == item) next->setPrevSibling(prev);
  item->setPrevSibling(linkCode(kLinkNone));
  item->setNextSibling(linkCode(kLinkNone));
}

BOOL CClientSession::removeItemFromStore(CItem* item) {
  if (!item) return FALSE;
  itemRemoved(item);
  unlinkFromSiblings(item);
  // The item is gone from the server: it leaves the tree and every window
  // even while something (an automation client) still holds it or an item
  // below it; the holders keep what they hold, out of the tree.
  pool_->discardTree(item);
  return TRUE;
}

void CClientSession::dropChildrenFrom(CItem* item) {
  if (!isNode(item)) return;
  CItem* parent = item->getParent();
  if (!isNode(parent) || parent->getKind() != kKindPostbox) return;
  CItem* prev = item->getPrevSibling();
  if (isNode(prev))
    notifyWindows(prev, kChangeMoved);
  else
    notifyWindows(parent, kChangeReloadBegin);
  // The chain from the item on is fetched again on demand.
  if (connection_) connection_->dropSubtree(item);
  if (!isNode(prev)) notifyWindows(parent, kChangeReloadEnd);
}

void CClientSession::releaseRun(CItem* first) {
  for (CItem* n = first; isNode(n);) {
    CItem* next = n->getNextSibling();
    itemRemoved(n);
    const BOOL childrenGone = pool_->releaseChildren(n);
    n->setPrevSibling(linkCode(kLinkNone));
    n->setNextSibling(linkCode(kLinkNone));
    // Still held (itself or below): it stays in the store, out of the tree.
    if (!childrenGone || n->isDetached() || pool_->remove(n) != 0) n->setParent(linkCode(kLinkNone));
    n = next;
  }
}

CItem* CClientSession::findDorvel(CItem* node) {
  CItem* first = node ? node->getFirstChild() : rootLink_;
  return isNode(first) && first->getKind() == kKindPostbox ? first : nullptr;
}

void CClientSession::fetchPendingChild(CItem* item, DWORD id) {
  if (!item) return;
  int index = item->findPendingId(id);
  if (index >= 0) {
    fetchPendingAt(item, index);
    return;
  }
  for (CItem* c = item->getFirstChild(); isNode(c); c = c->getNextSibling()) {
    index = c->findPendingId(id);
    if (index >= 0) {
      fetchPendingAt(c, index);
      return;
    }
  }
}

void CClientSession::fetchPendingAt(CItem* item, int index) {
  if (!item) return;
  CItemRef hold(item);
  item->fetchPending(this, FALSE, index);
  if (closing_) return;
  if (item->getKind() == kKindPostbox) {
    CItem* first = item->getFirstChild();
    if (isNode(first)) notifyWindows(first, 0x3100);
  } else {
    notifyWindows(item, kChangeNewBelow);
  }
}
