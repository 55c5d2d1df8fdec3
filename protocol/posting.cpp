#include "protocol/posting.h"

#include <vector>

#include "items/fileitems.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/logon.h"
#include "protocol/results.h"
#include "protocol/trace.h"
#include "protocol/uploadjob.h"
#include "shell/mainwnd.h"

namespace {
constexpr int kTraceJobs = 128;
constexpr UINT kPostRefusedMessage = 1066;
constexpr UINT kSubscribingSectionMessage = 1128;
constexpr BYTE kReasonSubscribing = 4;
constexpr BYTE kStatusRefused = 255;
constexpr int kAttachmentUploadMode = 3;
// Stands for an unchanged password in a user record: no typed password
// holds this byte.
const char kNoPassword[] = "\x01";

PostUploadStarter uploadStarter = nullptr;

// Links the new item after the node, keeping what followed the node behind it.
void insertAfter(COutlineSource* source, CItem* node, CItem* item) {
  CItem* next = node->getNextSibling();
  source->linkNextSibling(node, item);
  if (isNode(next)) {
    item->setNextSibling(next);
    next->setPrevSibling(item);
  }
}

// Links the new item first at the top level, keeping the items already
// loaded behind it.
void insertAtTop(CClientSession* session, CItem* item) {
  CItem* first = session->rootLink();
  session->linkRootItem(item);
  item->setNextSibling(linkCode(kLinkNone));
  if (isNode(first)) {
    item->setNextSibling(first);
    first->setPrevSibling(item);
  }
}

// The item a reply's thread hangs from, starting at the item or its loaded
// ancestors.
CItem* threadRootFrom(CItem* item) {
  for (CItem* n = item; isNode(n); n = n->getParent())
    if (n->isThreadRoot()) return n;
  return nullptr;
}
}  // namespace

void setPostUploadStarter(PostUploadStarter starter) { uploadStarter = starter; }

void releaseParticipants(CPtrArray* list) {
  if (!list) return;
  for (int i = 0; i < list->GetSize(); ++i) CItem::release(static_cast<CItem*>((*list)[i]));
  delete list;
}

CPostJob::CPostJob(CClientConnection* connection, int opcode, CItem* position, CItem* newItem, DWORD parentId,
                   CPtrArray* participants, BYTE* status, int uploadOptions, DWORD markTarget,
                   DWORD ownerParentId)
    : CWaitJob(connection, 0, opcode),
      client_(connection),
      item_(newItem),
      parentId_(parentId),
      participants_(participants),
      status_(status),
      uploadOptions_(uploadOptions),
      markTarget_(markTarget),
      ownerParentId_(ownerParentId) {
  // A link code names no item: the post is not filed.
  if (isNode(position))
    position_.assignPtr(position);
  else
    parentId_ = kNotFiled;
  if (status_) *status_ = kStatusPending;
}

CPostJob::~CPostJob() {
  wipeString(password_);
  releaseParticipants(participants_);
  position_.release();
  // Never filed: the item is still the job's.
  if (item_) CItem::release(item_);
}

void CPostJob::expectNonce(CString& password) {
  awaitingNonce_ = TRUE;
  password_ = password.IsEmpty() ? CString(kNoPassword) : password;
  wipeString(password);
}

void CPostJob::itemRemoved(CItem* item) {
  if (!item || item != position_.get()) return;
  position_.release();
  parentId_ = kNotFiled;
}

void CPostJob::finish(BYTE status, BOOL succeeded) {
  if (status_) *status_ = status;
  if (succeeded) setSucceeded();
}

void CPostJob::done(CFlat* flat) {
  if (!answered_) {
    answered_ = TRUE;
    // The server ended the post with an error of its own: the poster hears
    // why, as for any refusal.
    if (flat && client_ && !client_->isQuiet()) {
      const BYTE cause = BYTE(flat->getNumber());
      if (!flat->isExhausted() && cause != 0) reportServerResult(cause, nullptr);
    }
    undoLocalChanges();
    // Ended unanswered: whoever watches the status sees the post is over.
    if (status_ && *status_ == kStatusPending) *status_ = kStatusRefused;
  }
  CWaitJob::done(flat);
}

void CPostJob::undoLocalChanges() {
  CClientSession* session = client_ ? client_->clientSession() : nullptr;
  if (!session) return;
  // A new mark shown at once is not on the server: the item shows none.
  // (It never reached the Track list.)
  if (auto* mark = item_ && item_->getKind() == kKindMark ? static_cast<CMarkEntry*>(item_) : nullptr)
    if (CItem* marked = session->findLoadedItem(mark->targetId)) {
      marked->showMarkLevel(0);
      session->notifyWindows(marked, CClientSession::kChangeState);
    }
  // A requested marker on the position would otherwise wait for ever.
  CItem* p = position_.get();
  if (ownsMarker_ && parentId_ != kNotFiled && p) {
    if (linkValue(p->getNextSibling()) == kLinkRequested)
      session->linkNextSibling(p, nullptr);
    else if (linkValue(p->getFirstChild()) == kLinkRequested)
      session->linkFirstChild(p, nullptr);
  }
  if (CItem* from = counted_.get()) {
    counted_.release();
    session->updateCountsUp(from, -1, FALSE);
  }
}

int CPostJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (awaitingNonce_) {
    awaitingNonce_ = FALSE;
    BYTE nonce[kNonceSize];
    getNonce(*flat, nonce);
    BYTE none[CClientConnection::kSessionKeySize] = {0};
    const BYTE* key = client_ && client_->sessionKey() ? client_->sessionKey() : none;
    putKeyChange(nonce, second_, key, password_);
    wipeString(password_);
    if (!client_ || !client_->send(second_, 0)) done(nullptr);
    return 0;
  }
  answered_ = TRUE;
  protocolTrace(4, kTraceJobs, "Client processing added flat of type %d", item_ ? int(item_->getKind()) : -1);
  CClientSession* session = client_ ? client_->clientSession() : nullptr;
  if (session) session->invalidateWindows();
  const DWORD id = flat->getLong();
  // A reply cut before its id carries no item either.
  if (id == 0 || flat->isExhausted() || !item_) {
    refused(flat);
    return 0;
  }
  item_->setId(id);
  CTime posted;
  flat->getTime(posted);
  item_->setPostedTime(posted);

  if (markTarget_ != kNoMarkTarget && session) {
    // The new thread is marked under its section with the level it shows.
    CItem* root = threadRootFrom(item_);
    if (!root) root = threadRootFrom(session->findLoadedItem(ownerParentId_));
    if (root) session->markItem(root, root->markLevel(), markTarget_, FALSE);
  }

  item_->setOpened();
  // Filed nowhere while its thread is not loaded, it is loaded later as
  // the server's copy: that copy is opened too.
  if (auto* store = session ? dynamic_cast<CItemStore*>(session->itemStore()) : nullptr) store->keepOpened(id);
  if (client_) {
    if (id > client_->highestSeenId) client_->highestSeenId = id;
    // The poster has read it; an FYI stays to be read by its recipients.
    if (item_->getKind() != kKindFyi) client_->markIdRead(id);
  }

  const BOOL quiet = client_ && client_->isQuiet();
  switch (item_->getKind()) {
    case kKindSubject:
    case kKindReply:
    case kKindBulletin: {
      auto* post = static_cast<CReplyItem*>(item_);
      if (post->attachmentCount() > 0) {
        startUploads(flat);
        if (!quiet) finish(0, FALSE);
      } else {
        finish(0, TRUE);
      }
      break;
    }
    case kKindDocument:
    case kKindFile:
    case kKindRevision:
      startUploads(flat);
      if (!quiet) finish(0, FALSE);
      break;
    case kKindMark:
      finish(0, TRUE);
      break;
    default:
      finish(0, TRUE);
      break;
  }
  const BYTE kind = item_->getKind();
  if (kind == kKindUser || kind == kKindGroup || kind == kKindMark) parentId_ = kNotFiled;
  if (participants_ && session) {
    // Sent without a wait: this handler runs inside the reply's dispatch,
    // and the FYI's own job reports its outcome.
    CString title = item_->getTitle().Left(80);
    session->sendFyi(item_, *participants_, title, FALSE, FALSE);
  }
  fileNewItem();
  if (kind == kKindMark && session && item_) {
    // The accepted mark joins the Track list now, not at the next logon:
    // the list takes it over from the job (or it goes without one).
    CItem* mark = item_;
    item_ = nullptr;
    CItem::addRef(mark);
    session->fileTrackEntry(mark);
    CItem::release(mark);
  }
  done(nullptr);
  return 0;
}

void CPostJob::refused(CFlat* flat) {
  if (client_ && !client_->isQuiet()) {
    const BYTE reason = flat->getByte();
    postToMainFrame(kShowMessage, reason == kReasonSubscribing ? kSubscribingSectionMessage : kPostRefusedMessage,
                    0);
  }
  undoLocalChanges();
  finish(kStatusRefused, FALSE);
  CItem::release(item_);
  item_ = nullptr;
  done(nullptr);
}

void CPostJob::startUploads(CFlat* flat) {
  std::vector<CFileHolderItem*> files;
  int mode = 0;
  if (auto* post = dynamic_cast<CReplyItem*>(item_)) {
    mode = kAttachmentUploadMode;
    for (int i = 0; i < post->attachmentCount(); ++i) {
      auto* file = static_cast<CFileHolderItem*>(post->getAttachment(i));
      file->setId(flat->getLong());
      CTime t;
      flat->getTime(t);
      file->setPostedTime(t);
      files.push_back(file);
    }
  } else if (auto* holder = dynamic_cast<CFileHolderItem*>(item_)) {
    if (auto* doc = dynamic_cast<CDocumentItem*>(holder)) {
      const DWORD revision = flat->getLong();
      WORD count = 0;
      doc->getChildCount(count);
      if (count == 0) doc->setChildCount(1);
      if (client_ && !flat->isExhausted()) client_->markIdRead(revision);
    }
    files.push_back(holder);
  }
  // Ids the reply did not carry would name no file on the server: the item
  // is there without its files, and the reply is incorrect data. The
  // session ends as after a line cut mid-upload, and its end tells of the
  // files that did not go.
  if (flat->isExhausted()) {
    protocolTrace(1, kTraceJobs, "post %lx: the reply lacks the ids of its files", (unsigned long)item_->getId());
    if (client_) {
      client_->noteUploadsCutShort();
      client_->reportIncorrectData();
    }
    return;
  }
  const BOOL quiet = client_ && client_->isQuiet();
  if (!uploadStarter ||
      !uploadStarter(client_, files, quiet ? status_ : nullptr, mode ? 0 : uploadOptions_, mode))
    protocolTrace(1, kTraceJobs, "post %lx: no upload of its files", (unsigned long)item_->getId());
}

void CPostJob::fileNewItem() {
  CClientSession* session = client_ ? client_->clientSession() : nullptr;
  CItem* item = item_;
  if (parentId_ == kNotFiled || !session) {
    // Not part of the outline: the item goes with the job.
    return;
  }
  CItem* p = position_.get();
  if (p && p->getId() == parentId_ && item->getKind() != kKindFolder) {
    // Under its parent, in order: the session takes the job's reference,
    // now or once a fetch of the parent's list has ended.
    if (session->fileAcceptedItem(p, item)) item_ = nullptr;
    return;
  }
  // From here on the session's store holds it: the job's reference goes,
  // and a caller that kept one of its own still has it.
  item_ = nullptr;
  if (item->getKind() == kKindFolder && p) {
    // Among the position's children in kind and id order.
    session->addItemInOrder(p, item, FALSE);
  } else if (p) {
    insertAfter(session, p, item);
  } else {
    insertAtTop(session, item);
  }
  session->finishFiled(item);
}

// --- outline runs -----------------------------------------------------------------------------

BOOL CClientConnection::dropSubtree(CItem* item) {
  CClientSession* session = clientSession();
  if (!session || !isNode(item)) return FALSE;
  CItemPool* pool = session->getPool();
  // The run is fetched again on demand from where it starts.
  CItem* prev = item->getPrevSibling();
  CItem* parent = item->getParent();
  if (isNode(prev))
    prev->setNextSibling(linkCode(kLinkReleased));
  else if (isNode(parent) && parent->getFirstChild() == item)
    parent->setFirstChild(linkCode(kLinkReleased));
  std::vector<CItem*> run;
  for (CItem* n = item; isNode(n); n = n->getNextSibling()) run.push_back(n);
  BOOL all = TRUE;
  // The followers go first, the item last.
  for (size_t i = run.size(); i-- > 0;) {
    CItem* n = run[i];
    session->itemRemoved(n);
    const BOOL childrenGone = pool->releaseChildren(n);
    n->setPrevSibling(linkCode(kLinkNone));
    n->setNextSibling(linkCode(kLinkNone));
    // Still held (itself or below): it stays in the store, out of the tree.
    if (!childrenGone || n->isDetached() || pool->remove(n) != 0) {
      if (!n->isDetached() || !childrenGone) all = FALSE;
      n->setParent(linkCode(kLinkNone));
    }
  }
  return all;
}

// --- builders ---------------------------------------------------------------------------------

CPostJob* CClientConnection::postItem(CItem* item, DWORD parentId, CItem* position, CItem* replyTo, WORD postFlags,
                                      CPtrArray* participants, BYTE* status, int uploadOptions, DWORD markTarget) {
  auto* post = dynamic_cast<CReplyItem*>(item);
  if (!post) {
    releaseParticipants(participants);
    return nullptr;
  }
  post->setAuthor((postFlags & kPostAnonymous) ? anonymousUser() : currentUser());
  auto* job = new CPostJob(this, 3, position, item, parentId, nullptr, status, uploadOptions, markTarget, parentId);
  CFlat& f = job->requestFlat();
  f.putByte(1);
  f.putLong(parentId);
  f.putShort(postFlags);
  // The participant form keeps the participants in the item itself; for
  // any other post they are the users the new item goes to as an FYI.
  if (post->flattenForPost(f, replyTo, participants, itemSession()))
    releaseParticipants(participants);
  else
    job->takeParticipants(participants);
  // A request that did not go has ended its job, and the job the item.
  if (!job->send()) {
    if (status) *status = kStatusRefused;
    return nullptr;
  }
  return job;
}

CPostJob* CClientConnection::postRecord(CItem* record, DWORD parentId, CItem* position, WORD postFlags,
                                        CPtrArray* users, BYTE* status, int uploadOptions) {
  if (!record) {
    releaseParticipants(users);
    return nullptr;
  }
  const bool user = record->getKind() == kKindUser;
  const bool anonymous = (postFlags & kPostAnonymous) != 0;
  if (record->resolvesAuthor()) record->setAuthor(anonymous ? anonymousUser() : currentUser());
  auto* job = new CPostJob(this, user ? 70 : 3, position, record, parentId, users, status, uploadOptions,
                           kNoMarkTarget, parentId);
  CFlat* f = &job->requestFlat();
  if (user) {
    // The record goes in the second flat, after the server's nonce.
    f = &job->secondFlat();
    f->putNumber(SHORT(job->jobId()));
    job->expectNonce(static_cast<CUser*>(record)->password);
  }
  f->putByte(1);
  f->putLong(parentId);
  f->putShort(postFlags);
  record->flatten(*f);
  // A request that did not go has ended its job, and the job the item.
  if (!job->send()) {
    if (status) *status = kStatusRefused;
    return nullptr;
  }
  return job;
}
