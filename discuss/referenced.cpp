// Referenced items: a hit list row names an item anywhere on the server;
// before it can be shown, the item and the chain of its ancestors must be
// in the session's tree. A loaded target is shown at once; otherwise the
// server gives its path (request 33) and the missing items are loaded
// from the top down.
#include <memory>

#include "discuss/dorvelwindow.h"
#include "discuss/hitframes.h"
#include "platform/mfc/winapp.h"
#include "discuss/hitlists.h"
#include "discuss/hitresources.h"
#include "discuss/participantwnd.h"
#include "discuss/tilewnd.h"
#include "items/fyiitem.h"
#include "items/markentry.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/transfers.h"
#include "shell/windowwaits.h"

namespace {

constexpr DWORD kSamePlusOne = 0xFFFFFFFF;
// The longest sibling chain walked while looking for a path item.
constexpr int kMaxSiblingWalk = 200000;

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

// The job of request 33: the path of a referenced item.
class CReferencedItemJob : public CWaitJob {
 public:
  CReferencedItemJob(CClientConnection* c, CHits* list, CClientSession* session, DWORD targetId, DWORD extra,
                     BYTE kind, DWORD sectionId)
      : CWaitJob(c, 0, 33),
        client_(c),
        list_(list),
        session_(session),
        targetId_(targetId),
        extra_(extra),
        kind_(kind),
        sectionId_(sectionId) {
    list->setResolveJob(this);
    session->beginBusy();
    busy_ = TRUE;
    // The list's window that goes (its frame's close) ends the job at once.
    owner_ = std::make_unique<CWindowWait>(list->m_hWnd, onWindowGone, this);
  }
  ~CReferencedItemJob() override {
    if (list_) list_->resolveJobEnded(this);
    endBusy();
  }
  void forgetList() { list_ = nullptr; }
  void setWaited() { waited_ = TRUE; }
  // Nobody waits for the answer: a server silent for the wait time ends
  // the job, and the list says the item could not be located.
  void watchForSilence() { silence_ = std::make_unique<CStallWatch>(onSilence, this); }

  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    const WORD n = flat->getNumber();
    if (flat->isExhausted()) {
      // A cut answer locates nothing; the pane does not go on waiting.
      if (list_) list_->clearContext(kStrRefNotLocated);
      finish(FALSE);
      return 0;
    }
    if (n == 0) {
      const BYTE code = flat->getByte();
      UINT message = kStrRefDeleted;
      if (flat->isExhausted()) {
        message = kStrRefNotLocated;
      } else if (code == 'c') {
        CItem* personal = client_->specialRecord();
        message = personal && personal->getId() == sectionId_ ? kStrRefNoParticipant : kStrRefNoAuthority;
      } else if (code == '~') {
        message = kStrRefRemote;
      }
      if (list_) list_->clearContext(message);
      finish(TRUE);
      return 0;
    }
    std::vector<DWORD> path;
    DWORD previous = 0;
    for (int i = 0; i < int(n) - 1; ++i) {
      DWORD id = flat->getLong();
      if (flat->isExhausted()) break;
      if (id == kSamePlusOne) {
        if (i == 0) {
          if (list_) list_->clearContext(kStrRefNotLocated);
          finish(TRUE);
          return 0;
        }
        id = previous + 1;
      }
      path.push_back(id);
      previous = id;
    }
    path.push_back(targetId_);
    if (list_) list_->pathArrived(path, extra_, kind_, waited_);
    finish(TRUE);
    return 0;
  }

 private:
  void endBusy() {
    if (!busy_) return;
    busy_ = FALSE;
    if (!session_->isClosing()) session_->endBusy();
  }
  void finish(BOOL ok) {
    silence_.reset();
    if (list_) list_->resolveJobEnded(this);
    list_ = nullptr;
    endBusy();
    if (ok) setSucceeded();
    done(nullptr);
  }
  BOOL refersToTarget(CItem* row) const {
    auto* link = dynamic_cast<CItemLink*>(row);
    return link && link->referencedId() == targetId_;
  }
  static void onSilence(void* owner) { static_cast<CReferencedItemJob*>(owner)->giveUp(); }
  static void onWindowGone(void* owner) { static_cast<CReferencedItemJob*>(owner)->leaveList(); }
  // The list's window goes: the server hears that the path is no longer
  // wanted, and the session waits for it no more.
  void leaveList() {
    silence_.reset();
    if (list_) list_->resolveJobEnded(this);
    list_ = nullptr;
    endBusy();
    if (!ended() && !sendCancel()) done(nullptr);
  }
  void giveUp() {
    CHits* list = list_;
    if (list) list->resolveJobEnded(this);
    list_ = nullptr;
    endBusy();
    // Only while the row is still the one chosen: another row's thread may
    // be showing by now.
    if (list && refersToTarget(list->getCurrentNode())) list->clearContext(kStrRefNotLocated);
    // The server hears that the answer is no longer wanted; the job ends.
    if (!sendCancel()) done(nullptr);
  }

  CClientConnection* client_;
  CHits* list_;
  CClientSession* session_;
  DWORD targetId_, extra_;
  BYTE kind_;
  DWORD sectionId_;
  BOOL busy_ = FALSE;
  BOOL waited_ = FALSE;
  std::unique_ptr<CStallWatch> silence_;
  std::unique_ptr<CWindowWait> owner_;
};

DWORD sectionIdOf(CItemLink* entry) {
  if (auto* mark = dynamic_cast<CMarkEntry*>(entry)) return mark->sectionId;
  if (auto* fyi = dynamic_cast<CFyiItem*>(entry)) return fyi->sectionId;
  return 0;
}

}  // namespace

void detachResolveJob(CJob* job) {
  auto* ref = dynamic_cast<CReferencedItemJob*>(job);
  if (!ref) return;
  ref->forgetList();
  ref->sendCancel();
}

void CHits::showReferenced(CItemLink* given) {
  CItemLink* e = given ? given : dynamic_cast<CItemLink*>(getCurrentNode());
  CClientSession* s = session();
  if (!e || !s) return;
  CItemRef hold(e);
  const BOOL current = given == nullptr;
  DWORD id;
  BYTE kind;
  DWORD extra;
  e->getReference(id, kind, extra);
  if (current) {
    CString path = e->text1;
    if (!path.IsEmpty() && (BYTE(path[0]) == 0x01 || BYTE(path[0]) == 0x02 || BYTE(path[0]) == 0xFF))
      path = path.Mid(1);
    if (CWnd* main = AfxGetMainWnd()) {
      if (path.IsEmpty())
        main->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
      else
        main->SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(LPCSTR(path)));
    }
  }
  auto* fyi = dynamic_cast<CFyiItem*>(e);
  if (e->isWebMark() || (fyi && fyi->webFlag)) {
    if (!current) return;
    clearContext(0);
    CParticipantWnd* pane = frame_ ? frame_->itemPane() : nullptr;
    if (pane) {
      auto* web = dynamic_cast<CWebMarkEntry*>(e);
      pane->clearWebPage();
      pane->openInWebView(nullptr, s, web ? web->url : fyi->threadTitle, TRUE);
    }
    return;
  }
  if (current && frame_ && frame_->itemPane()) frame_->itemPane()->hidePanes();
  if (kind == kKindUser || kind == kKindGroup || kind == kKindLink) {
    if (current)
      clearContext(0);
    else
      showInContext(nullptr, nullptr, e->linkTarget(), 0);
    return;
  }
  CClientConnection* c = s->connection();
  if (!c) return;
  CItem* personal = c->specialRecord();
  CItem* target = personal && personal->getId() == id ? personal : s->findLoadedItem(id);
  if (!target) {
    auto* job = new CReferencedItemJob(c, this, s, id, extra, kind, sectionIdOf(e));
    job->requestFlat().putLong(id).putByte(1);
    if (!current) {
      job->setWaited();
      job->setKeep();
      const HWND self = m_hWnd;
      if (job->send()) job->waitFor();
      delete job;
      // The path came while the call waited: it is walked now, unless the
      // list's window closed meanwhile (a list without one has no window to
      // lose: automation's).
      if ((!self || ::IsWindow(self)) && !pendingPath_.empty()) OnResolved(0, 0);
      return;
    }
    if (!job->send()) return;
    // The pane says so while the server looks for the item.
    job->watchForSilence();
    clearContext(kStrPleaseWait);
    return;
  }
  resolveLoaded(target, kind, extra, current, FALSE);
}

void CHits::showReferencedId(DWORD id) {
  CClientSession* s = session();
  CClientConnection* c = s ? s->connection() : nullptr;
  if (!c) return;
  CItem* personal = c->specialRecord();
  CItem* target = personal && personal->getId() == id ? personal : s->findLoadedItem(id);
  if (target) {
    resolveLoaded(target, target->getKind(), 0, FALSE, TRUE);
    return;
  }
  auto* job = new CReferencedItemJob(c, this, s, id, 0, 11, 0);
  job->requestFlat().putLong(id).putByte(1);
  job->setWaited();
  job->setKeep();
  const HWND self = m_hWnd;
  if (job->send()) job->waitFor();
  delete job;
  // The wait ran a loop in which the list's window may have closed.
  if ((!self || ::IsWindow(self)) && !pendingPath_.empty()) OnResolved(0, 0);
}

void CHits::resolveLoaded(CItem* target, BYTE kind, DWORD extra, BOOL current, BOOL fetchAlways) {
  CClientSession* s = session();
  if (!s || !target) return;
  CItemRef hold(target);
  if (kind == kKindSection || target->getKind() == kKindSection) {
    CItemRef box;
    s->findPostbox(box, target);
    if (box.isNull()) return;
    const BOOL keepNewOnly = hasContextPane() && frame_ && current && contextPane() &&
                             contextPane()->honoursNewOnlyInContext() && s->newOnly();
    const BOOL fetch = fetchAlways || (frame_ && hasContextPane() ? !keepNewOnly : !s->newOnly());
    if (fetch) box->fetchPendingChildren(s, FALSE, -1);
    CItemRef first;
    s->getFirstChild(first, box.get());
    showInContext(box.get(), first.get(), current ? nullptr : target, extra);
    return;
  }
  CItem* threadRoot = nullptr;
  CItem* postbox = nullptr;
  for (CItem* n = target; n; n = nodeOrNull(n->getParent())) {
    const BYTE k = n->getKind();
    if (k == kKindPostbox) {
      postbox = n;
      break;
    }
    if (k == kKindSubject || k == kKindBulletin || k == kKindFolder) threadRoot = n;
  }
  if (!postbox || !threadRoot) {
    if (current) clearContext(kStrRefNotLocated);
    return;
  }
  showInContext(postbox, threadRoot, target, extra);
}

void CHits::pathArrived(const std::vector<DWORD>& path, DWORD extra, BYTE kind, BOOL wait) {
  pendingPath_ = path;
  pendingExtra_ = extra;
  pendingKind_ = kind;
  // A reply handler may not wait: the walk, which loads items, runs from
  // the list's queue (or after the caller's wait).
  if (!wait && m_hWnd) PostMessage(kMsgResolved, 0, 0);
}

LRESULT CHits::OnResolved(WPARAM, LPARAM) {
  std::vector<DWORD> path;
  path.swap(pendingPath_);
  // However the walk ends, the pane no longer says to wait, unless another
  // row is being resolved by then.
  struct WaitEnds {
    CHits* list;
    ~WaitEnds() {
      CHitContext* pane = list->hasContextPane() ? list->contextPane() : nullptr;
      if (pane && !list->resolveJob() && pane->message() == kStrPleaseWait) pane->setMessage(0);
    }
  } waitEnds{this};
  CClientSession* s = session();
  CClientConnection* c = s ? s->connection() : nullptr;
  if (path.empty() || !c || s->isClosing() || destroying_) return 0;
  const BOOL current = m_hWnd && frame_;
  // The deepest path item already loaded.
  CItemRef cur;
  size_t k = path.size();
  CItem* personal = c->specialRecord();
  CItem* personalBox = personal ? nodeOrNull(personal->getFirstChild()) : nullptr;
  for (size_t i = path.size(); i-- > 0;) {
    CItem* found = personalBox && personalBox->getId() == path[i] ? personalBox
                   : personal && personal->getId() == path[i]   ? personal
                                                                  : s->findLoadedItem(path[i]);
    if (found) {
      cur.assignPtr(found);
      k = i;
      break;
    }
  }
  if (cur.isNull()) {
    clearContext(kStrRefNotLocated);
    return 0;
  }
  // The rest is loaded from the top down, each below the one before.
  for (size_t i = k + 1; i < path.size(); ++i) {
    CItemRef child;
    if (cur->getKind() == kKindSection) {
      s->findPostbox(child, cur.get());
    } else {
      cur->fetchPendingChildren(s, TRUE, -1, m_hWnd);
      s->getFirstChild(child, cur.get());
    }
    for (int guard = 0; !child.isNull() && child->getId() != path[i] && guard < kMaxSiblingWalk; ++guard) {
      child->fetchPendingSiblings(s, TRUE, -1, m_hWnd);
      CItemRef next;
      s->getNextSibling(next, child.get());
      child = next;
      if (s->isClosing() || destroying_) return 0;
    }
    if (child.isNull() || child->getId() != path[i]) {
      clearContext(kStrRefNotLocated);
      return 0;
    }
    cur = child;
  }
  resolveLoaded(cur.get(), pendingKind_, pendingExtra_, current, !current);
  return 0;
}

void CHits::openInDorvelWindow(CItem* item) {
  CHitContext* pane = hasContextPane() ? contextPane() : nullptr;
  if (pane && pane->getCurrentNode()) {
    pane->goTo();
    return;
  }
  CClientSession* s = session();
  if (!s) return;
  CItemRef hold(item);
  CMessageList* list = dorvelListOf(s);
  if (!list) {
    openViewerWindow(s->connection());
    list = dorvelListOf(s);
  }
  auto* band = list ? dynamic_cast<CTileWnd*>(list->GetParent()) : nullptr;
  if (item && item->getKind() == kKindSection) {
    if (band) band->reload(item);
    showDorvelWindow(s);
    return;
  }
  CItem* postbox = item;
  while (postbox && !postbox->isContainer()) postbox = nodeOrNull(postbox->getParent());
  if (!item && pane) postbox = pane->rootRecord();
  if (!postbox || !band) return;
  if (item && (item->getKind() == kKindUser || item->getKind() == kKindGroup)) return;
  band->reload(nodeOrNull(postbox->getParent()));
  showDorvelWindow(s);
  if (item) list->showItem(item);
}
