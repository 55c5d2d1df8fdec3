#include "automation/oleitem.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "automation/autosearch.h"
#include "connect/opensessiondlg.h"
#include "discuss/dateexpr.h"
#include "discuss/hitlists.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/groupitem.h"
#include "items/node.h"
#include "items/postitem.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/base/fsname.h"
#include "platform/base/text1252.h"
#include "platform/mfc/winapp.h"
#include "platform/mfc/wnd.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/logon.h"
#include "protocol/results.h"
#include "protocol/tracklist.h"
#include "protocol/userdirectory.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/sessiontable.h"
#include "shell/strutil.h"

namespace {

constexpr short kFindExact = 1, kFindNew = 2, kFindNoCase = 4, kFindPosition = 8, kFindLast = 16;
constexpr short kFindCreate = 2;
constexpr WORD kPostMarkLevel2 = 2 << 2;

CString upper(const CString& s) {
  CString out = s;
  for (int i = 0; i < out.GetLength(); ++i) out.SetAt(i, char(charUpper1252(BYTE(out[i]))));
  return out;
}

// Trailing CR, LF, tab and blanks and leading CR and LF go.
CString trimMessage(const char* text) {
  CString s = text ? text : "";
  int end = s.GetLength();
  while (end > 0 && strchr("\r\n\t ", s[end - 1])) --end;
  int start = 0;
  while (start < end && (s[start] == '\r' || s[start] == '\n')) ++start;
  return s.Mid(start, end - start);
}

bool isNewItem(CItem* node, int kind) {
  if (kind == kOleMessage || node->getKind() == kKindRevision) return node->hasState(0x2);
  return node->hasState(0x4) || node->hasState(0x2);
}

CItem* threadRoot(CItem* node) {
  while (node && !node->isThreadRoot() && node->getKind() == kKindReply && isNode(node->getParent()))
    node = node->getParent();
  return node;
}

const char* const kKindTexts[] = {"Application", "Dorvel", "Section", "Folder", "Document", "Subject", "Message",
                                  "File",        "User",   "Group",   "Personal", "Track",  "FYI",     "List",
                                  "Search"};

}  // namespace

namespace {
BOOL membersShowBoxes = TRUE;
}

BOOL oleMembersShowBoxes() { return membersShowBoxes; }
void setOleMembersShowBoxes(BOOL show) { membersShowBoxes = show; }

OleItem::OleItem() : kind_(kOleApplication) {}

OleItem::OleItem(int kind, OleItem* application, OleItem* owner, CClientSession* session, CItem* item)
    : kind_(kind),
      application_(application),
      owner_(owner),
      session_(session),
      // The personal area is looked up at each use: a switch of the user
      // replaces it.
      item_(kind == kOlePersonal ? nullptr : item) {
  if (application_) application_->addRef();
  if (owner_) owner_->addRef();
  if (session_) session_->addClientUse();
  // A Group's names are fetched as they are asked for; a List's are only
  // those put into it.
  if (kind_ == kOleGroup || kind_ == kOleList) {
    slots_ = new CUserSlots;
    if (kind_ == kOleList)
      for (int i = 0; i < CUserSlots::kSlots; ++i) slots_->markEmpty(i);
  }
}

OleItem::~OleItem() {
  delete slots_;
  slots_ = nullptr;
  if (CItem* held = item_.get(); held && (ownsItem_ || kind_ == kOleUser || kind_ == kOleGroup || kind_ == kOleFyi)) {
    // Let go as a counted reference: a record of the object's own, or a
    // post the store did not file, goes with its last one.
    held->takeRef();
    item_.release();
    CItem::release(held);
  }
  item_.release();
  delete search_;
  search_ = nullptr;
  // The session's last use closes it (let go while a wait runs, it goes
  // once the handler running that wait has returned).
  if (session_) session_->releaseClientUse();
  if (owner_) owner_->release();
  if (application_) application_->release();
}

CItem* OleItem::item() const {
  if (kind_ != kOlePersonal) return item_.get();
  CClientConnection* connection = session_ && !session_->isClosing() ? session_->connection() : nullptr;
  return connection ? connection->specialRecord() : nullptr;
}

BOOL OleItem::submitHeld(CItem* parent, CItem* record, WORD mode, CPtrArray* users, int extra) {
  // One reference for the post, one for the member: a post the store does
  // not file is let go by its job as soon as the reply is read, and that
  // may happen inside the wait.
  CItem::addRef(record);
  CItem::addRef(record);
  return session_->submitItem(parent, record, mode, users, TRUE, extra) == 1;
}

OleItem* OleItem::wrapHeld(int kind, CItem* record) {
  if (!record) return nullptr;
  // An item the server filed whose files did not all arrive keeps saying so.
  const short posted = status_;
  OleItem* child = makeChild(kind, record);
  if (child && posted == kOleWaitFailed) status_ = posted;
  // A post the store did not file is the object's alone.
  if (child) child->ownsItem_ = record->isDetached();
  CItem::release(record);
  return child;
}

void OleItem::settle() {
  CItem* held = ownsItem_ ? item_.get() : nullptr;
  if (!held || !held->getId() || !session_ || session_->isClosing()) return;
  CItem* filed = session_->findLoadedItem(held->getId());
  if (!filed || filed == held || filed->getKind() != held->getKind()) return;
  held->takeRef();
  item_.assignPtr(filed);
  ownsItem_ = false;
  CItem::release(held);
}

BOOL OleItem::itemGone() const {
  const CItem* held = item_.get();
  if (!held || ownsItem_ || !held->hasState(kStateDiscarded) || !session_ || session_->isClosing()) return FALSE;
  return session_->findLoadedItem(held->getId()) == nullptr;
}

void OleItem::release() {
  if (--refs_ == 0) delete this;
}

short OleItem::doneStatus(int result) {
  if (result == CClientSession::kItemGone) return kOleNotFound;
  return result ? kOleOk : kOleRefused;
}

BOOL OleItem::closing() {
  if (session_ && session_->isClosing()) {
    status_ = kOleClosing;
    return TRUE;
  }
  return FALSE;
}

// --- kinds ----------------------------------------------------------------------------

int OleItem::kindOfNode(CItem*& node) {
  if (!node) return kOleNone;
  if (node->getKind() == kKindPostbox && isNode(node->getParent())) node = node->getParent();
  switch (node->getKind()) {
    case kKindFile:
    case kKindRevision: return kOleFile;
    case kKindSection: {
      if (session_ && session_->connection() && node == session_->connection()->specialRecord()) return kOlePersonal;
      return isNode(node->getParent()) ? kOleSection : kOleDorvel;
    }
    case kKindBulletin:
    case kKindSubject: return kOleSubject;
    case kKindFolder: return kOleFolder;
    case kKindDocument: return kOleDocument;
    case kKindReply: return kOleMessage;
    default: status_ = kOleNoResult; return kOleNone;
  }
}

BOOL OleItem::nodeKindFits(BYTE k, int kind) {
  switch (kind) {
    case kOleDorvel:
    case kOleSection: return k == kKindSection;
    case kOleFolder: return k == kKindFolder;
    case kOleDocument: return k == kKindDocument;
    case kOleSubject: return k == kKindSubject || k == kKindBulletin;
    case kOleMessage: return k == kKindReply || k == kKindSubject || k == kKindBulletin;
    case kOleFile: return k == kKindFile || k == kKindRevision;
    case kOleUser: return k == kKindUser;
    case kOleFyi: return k == kKindFyi;
    default: return FALSE;
  }
}

BOOL OleItem::nodeIsOfKind(CItem* node, int kind) {
  if (!node) return FALSE;
  // An FYI is a link to its target, but stands for itself.
  if (kind == kOleFyi) return node->getKind() == kKindFyi;
  node = node->getTarget();
  if (!node) return FALSE;
  if (kind == kOlePersonal) return session_ && session_->connection() && node == session_->connection()->specialRecord();
  return nodeKindFits(node->getKind(), kind);
}

int OleItem::findKindName(const char* name) {
  if (!name || strlen(name) < 2) {
    status_ = kOleBadArgument;
    return kOleNone;
  }
  // "Dorvel" and "Document" share their first two letters: a name that
  // continues past them must go on matching the word it names.
  const size_t length = strlen(name);
  for (int code = kOleDorvel; code <= kOleFyi; ++code) {
    const char* word = kKindTexts[code - kOleApplication];
    if (compareNoCase1252(name, 2, word, 2) != 0) continue;
    const size_t wordLength = strlen(word);
    if (length > 2 && (length > wordLength || compareNoCase1252(name, length, word, length) != 0)) continue;
    return code;
  }
  return kOleNone;
}

OleItem* OleItem::makeChild(int kind, CItem* node) {
  OleItem* app = application_ ? application_ : (kind_ == kOleApplication ? this : nullptr);
  if (!app || kind == kOleNone || kind == kOleApplication) {
    status_ = kOleNoResult;
    return nullptr;
  }
  if (kind == kOleFyi && node && node->getKind() == kKindFyi) {
    // The Track list deletes its entries when it likes: the object keeps a
    // copy of its own.
    auto* entry = static_cast<CFyiItem*>(node);
    auto* copy = new CFyiItem;
    copy->setId(entry->getId());
    copy->message = entry->message;
    copy->targetId = entry->targetId;
    copy->targetKind = entry->targetKind;
    copy->sectionId = entry->sectionId;
    node = copy;
  }
  // Hits live in their Search object, which outlives the objects made of them.
  const bool owned = kind == kOleUser || kind == kOleGroup || kind == kOleList || kind_ == kOleSearch ||
                     (node && node->getKind() == kKindFile);
  auto* child = new OleItem(kind, app, owned ? this : nullptr, session_, node);
  status_ = kOleOk;
  return child;
}

// --- texts ------------------------------------------------------------------------------

void OleItem::nodeTexts(CItem* node, CString* title, CString* body) {
  if (title) title->Empty();
  if (body) body->Empty();
  if (!node) return;
  switch (node->getKind()) {
    case kKindSection:
      if (title) *title = static_cast<CSectionItem*>(node)->name;
      break;
    case kKindReply:
    case kKindSubject:
    case kKindBulletin: {
      if (title) {
        CItem* root = threadRoot(node);
        *title = root ? static_cast<CReplyItem*>(root)->subject : CString();
      }
      if (body) {
        auto* post = static_cast<CReplyItem*>(node);
        if ((post->text.IsEmpty() || post->recordChanged()) && session_) session_->fetchItem(node, 2);
        *body = post->text;
      }
      break;
    }
    case kKindFile:
      if (title) *title = static_cast<CFileItem*>(node)->fileName;
      break;
    case kKindRevision: {
      // A revision is its document's file; its comment, as posted, is its
      // text (a first revision's may be empty).
      auto* revision = static_cast<CRevisionItem*>(node);
      if (title) *title = revision->getFileName();
      if (body) {
        if (revision->comment.IsEmpty() && session_) session_->fetchItem(node, 2);
        *body = revision->comment;
      }
      break;
    }
    case kKindDocument: {
      auto* doc = static_cast<CDocumentItem*>(node);
      if (title) *title = doc->fileName;
      if (body) {
        if (doc->description.IsEmpty() && session_) session_->fetchItem(node, 2);
        *body = doc->description;
      }
      break;
    }
    case kKindUser:
      if (title) *title = static_cast<CUser*>(node)->displayName(9);
      break;
    case kKindGroup:
      if (title) *title = static_cast<CGroupItem*>(node)->name;
      break;
    case kKindFyi:
      if (title) *title = static_cast<CFyiItem*>(node)->message;
      if (body) *body = static_cast<CFyiItem*>(node)->message;
      break;
    case kKindFolder: {
      auto* folder = static_cast<CFolderItem*>(node);
      if (title) *title = folder->subject;
      if (body) {
        if (folder->text.IsEmpty() && session_) session_->fetchItem(node, 2);
        *body = folder->text;
      }
      break;
    }
    default:
      if (title) *title = node->getTitle();
      if (body)
        if (auto* post = dynamic_cast<CPostItem*>(node)) *body = post->getText();
      break;
  }
}

CString OleItem::type() {
  status_ = kOleOk;
  if (kind_ < kOleApplication || kind_ > kOleSearch) return CString();
  return kKindTexts[kind_ - kOleApplication];
}

CString OleItem::name() {
  if (closing()) return CString();
  status_ = kOleOk;
  switch (kind_) {
    case kOleApplication: {
      CString app;
      app.LoadString(kAppTitleId);
      return app.IsEmpty() ? CString("Tesmarin") : app;
    }
    case kOleSearch:
    case kOleList:
    case kOleTrack:
    case kOleFyi: return type();
    default: {
      CString title;
      nodeTexts(item(), &title, nullptr);
      return title;
    }
  }
}

CString OleItem::text() {
  if (closing()) return CString();
  status_ = kOleOk;
  CString body;
  nodeTexts(item(), nullptr, &body);
  return body;
}

CString OleItem::date() {
  if (closing()) return CString();
  if (kind_ == kOleApplication || kind_ == kOleSearch || kind_ == kOleList || kind_ == kOleTrack || !item()) {
    status_ = kOleWrongKind;
    return CString();
  }
  return item()->getPostedTime().Format("%m-%d-%Y");
}

CString OleItem::time() {
  if (closing()) return CString();
  if (kind_ == kOleApplication || kind_ == kOleSearch || kind_ == kOleList || kind_ == kOleTrack || !item()) {
    status_ = kOleWrongKind;
    return CString();
  }
  return item()->getPostedTime().Format("%H:%M:%S");
}

long OleItem::id() {
  if (closing()) return 0;
  if (kind_ == kOleApplication || kind_ == kOleSearch || kind_ == kOleList || kind_ == kOleTrack || !item()) {
    status_ = kOleWrongKind;
    return 0;
  }
  return long(item()->getId());
}

short OleItem::level() {
  if (closing()) return 0;
  if ((kind_ != kOleSubject && kind_ != kOleMessage) || !item()) {
    status_ = kOleWrongKind;
    return 0;
  }
  status_ = kOleOk;
  short n = 0;
  for (CItem* node = item(); node && node->getKind() == kKindReply; node = node->getParent()) {
    ++n;
    if (!isNode(node->getParent())) break;
  }
  return n;
}

BOOL OleItem::bulletin() {
  if (closing()) return FALSE;
  if ((kind_ != kOleSubject && kind_ != kOleMessage) || !item()) {
    status_ = kOleWrongKind;
    return FALSE;
  }
  status_ = kOleOk;
  return item()->getKind() == kKindBulletin;
}

short OleItem::personal() {
  if (closing()) return 0;
  if (kind_ != kOleSubject) {
    status_ = kOleWrongKind;
    return 0;
  }
  return item() && item()->hasParticipants() ? 1 : 0;
}

CString OleItem::sectionName() {
  if (closing()) return CString();
  if (kind_ == kOleApplication || kind_ == kOleSearch || kind_ == kOleUser || kind_ == kOleGroup ||
      kind_ == kOleList || kind_ == kOleTrack) {
    status_ = kOleWrongKind;
    return CString();
  }
  status_ = kOleOk;
  CString path;
  // A search hit the tree has no place for: the reply named its section.
  if (owner_ && owner_->search_ && owner_->search_->sectionPathOf(item(), path)) return path;
  return sectionPathUp(item());
}

// --- navigation -------------------------------------------------------------------------

OleItem* OleItem::applicationObject() {
  status_ = kOleOk;
  OleItem* app = application_ ? application_ : this;
  app->addRef();
  return app;
}

OleItem* OleItem::parent() {
  if (closing()) return nullptr;
  status_ = kOleOk;
  if (owner_) {
    owner_->addRef();
    return owner_;
  }
  if (kind_ == kOleApplication || kind_ == kOleDorvel) return applicationObject();
  if (kind_ == kOleUser) {
    status_ = kOleNoResult;
    return nullptr;
  }
  if (kind_ == kOleFyi) {
    // An FYI's parent is what it tells of, as the session holds it.
    auto* fyi = dynamic_cast<CFyiItem*>(item());
    static const BYTE kTargets[] = {kKindFile,  kKindSection, kKindBulletin, kKindFolder, kKindDocument,
                                    kKindReply, kKindUser,    kKindGroup,    kKindSubject};
    bool known = false;
    for (BYTE k : kTargets) known = known || (fyi && fyi->targetKind == k);
    if (!known || !session_) {
      status_ = kOleWrongKind;
      return nullptr;
    }
    // A target not loaded yet is found through its path.
    CItemRef target(session_->findLoadedItem(fyi->targetId));
    if (target.isNull()) {
      CItemRef hold(fyi);
      CResolveList resolver(session_);
      target.assignPtr(resolver.resolveItem(fyi));
      if (closing()) return nullptr;
    }
    CItem* found = target.get();
    const int kind = found ? kindOfNode(found) : kOleNone;
    if (!kind) {
      status_ = kOleNoResult;
      return nullptr;
    }
    return makeChild(kind, found);
  }
  if (!session_) return applicationObject();
  if (kind_ == kOlePersonal || kind_ == kOleTrack || kind_ == kOleSearch || kind_ == kOleList)
    return makeChild(kOleDorvel, session_->waitFor(session_->rootLink()));
  CItemRef up;
  if (item()) session_->getParent(up, item());
  CItem* node = up.get();
  if (!node) return applicationObject();
  const int kind = kindOfNode(node);
  return kind ? makeChild(kind, node) : nullptr;
}

OleItem* OleItem::addDorvel(const char* definition, const char* user, const char* password) {
  CString secret = password ? password : "";
  if (kind_ != kOleApplication) {
    // The password goes whatever happens.
    for (int i = 0; i < secret.GetLength(); ++i) secret.SetAt(i, '\0');
    status_ = kOleWrongKind;
    return nullptr;
  }
  // Wipes the password before it returns.
  CClientSession* session = openSessionFromDefinition(definition ? definition : "", user ? user : "", secret);
  if (!session) {
    status_ = kOleClosing;
    return nullptr;
  }
  session->setNewOnly(FALSE);
  CItem* root = session->waitFor(session->rootLink());
  if (session->isClosing()) {
    // The line went before the Dorvel could be read: no session opened.
    session->release();
    status_ = kOleClosing;
    return nullptr;
  }
  auto* dorvel = new OleItem(kOleDorvel, this, this, session, root);
  status_ = kOleOk;
  return dorvel;
}

CItem* OleItem::container(int kind) {
  CItem* node = item();
  if (!node || !session_) {
    status_ = kOleNoResult;
    return nullptr;
  }
  if (node->getKind() == kKindSection && kind != kOleSection && kind != kOleDorvel && kind_ != kOleTrack) {
    CItemRef first;
    session_->getFirstChild(first, node);
    CClientConnection* connection = session_->connection();
    if (first.isNull() && connection && node == connection->specialRecord()) {
      // The personal area comes with the logon, its postbox only when asked for.
      session_->requestChildren(node, 1);
      session_->waitFor(node->firstChildLink());
    }
    node = session_->findDorvel(node);
    if (!node) {
      status_ = kOleNoResult;
      return nullptr;
    }
  }
  return node;
}

void OleItem::firstChild(CItemRef& out, CItem* node) {
  out.release();
  node->fetchPendingChildren(session_, TRUE, -1);
  if (!session_->isClosing()) session_->getFirstChild(out, node);
}

void OleItem::nextSibling(CItemRef& out, CItem* node) {
  out.release();
  node->fetchPendingSiblings(session_, TRUE, -1);
  if (!session_->isClosing()) session_->getNextSibling(out, node);
}

CItem* OleItem::nextOfKind(int kind, CItem* node, short flags) {
  if (!node || !session_) return nullptr;
  if (kind_ == kOleTrack) return trackNext(kind, node, flags);
  if (kind_ == kOleSearch) {
    if (!search_) return nullptr;
    const auto& hits = search_->hits();
    const int at = search_->indexOf(node);
    if (at < 0) return nullptr;
    for (size_t i = size_t(at) + 1; i < hits.size(); ++i)
      if (nodeIsOfKind(hits[i], kind) && (!(flags & kFindNew) || isNewItem(hits[i], kind))) return hits[i];
    return nullptr;
  }
  if (walksAttachments(kind)) {
    // The attachment after the node in the message's list.
    auto* message = dynamic_cast<CPostItem*>(item());
    for (int i = 0; CItem* file = message ? message->getAttachment(i) : nullptr; ++i)
      if (file == node) {
        CItem* next = message->getAttachment(i + 1);
        return next && (!(flags & kFindNew) || isNewItem(next, kind)) ? next : nullptr;
      }
    return nullptr;
  }
  if (kind == kOleMessage && kind_ == kOleSubject) {
    // The replies below the subject in thread order, depth first.
    CItem* subject = item();
    CItem* current = node;
    for (;;) {
      CItemRef next;
      firstChild(next, current);
      if (next.isNull() && current != subject) {
        for (CItem* up = current; up && up != subject; up = up->getParent()) {
          nextSibling(next, up);
          if (!next.isNull()) break;
          if (!isNode(up->getParent())) break;
        }
      }
      if (next.isNull() || next.get() == subject) return nullptr;
      current = next.get();
      if (current->getKind() == kKindReply && (!(flags & kFindNew) || isNewItem(current, kind))) return current;
    }
  }
  CItem* current = node;
  for (;;) {
    CItemRef next;
    nextSibling(next, current);
    if (next.isNull()) return nullptr;
    current = next.get();
    if (nodeIsOfKind(current, kind) && (!(flags & kFindNew) || isNewItem(current, kind))) return current;
  }
}

CItem* OleItem::firstOfKind(int kind, OleItem* after, short flags) {
  if (kind_ == kOleUser || kind_ == kOleFile) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  if (kind_ == kOleApplication) {
    status_ = kOleNoResult;
    return nullptr;
  }
  if (kind_ == kOleTrack) return trackFirst(kind, after, flags);
  if (kind_ == kOleSearch) {
    if (!search_ || search_->hits().empty()) return nullptr;
    const auto& hits = search_->hits();
    if (after) {
      // The start-after object stands for a hit's item in the tree.
      const int at = search_->indexOf(after->item());
      if (at < 0) {
        status_ = kOleBadArgument;
        return nullptr;
      }
      return nextOfKind(kind, hits[size_t(at)], flags);
    }
    if (nodeIsOfKind(hits[0], kind) && (!(flags & kFindNew) || isNewItem(hits[0], kind))) return hits[0];
    return nextOfKind(kind, hits[0], flags);
  }
  if (walksAttachments(kind)) {
    // A message's files: its attachments, which the full record carries.
    auto* message = dynamic_cast<CPostItem*>(item());
    if (!message || !session_->fetchItem(message, 2)) return nullptr;
    // Any start-after object passes; one that is no attachment finds none.
    if (after) return nextOfKind(kind, after->item(), flags);
    CItem* file = message->getAttachment(0);
    if (!file) return nullptr;
    if (!(flags & kFindNew) || isNewItem(file, kind)) return file;
    return nextOfKind(kind, file, flags);
  }
  CItem* box = container(kind);
  if (!box) return nullptr;
  if (after) {
    CItem* from = after->item();
    bool inside = false;
    if (kind == kOleMessage && kind_ == kOleSubject) {
      for (CItem* n = from; n && isNode(n); n = n->getParent())
        if (n == box) inside = true;
    } else {
      inside = from && from->getParent() == box;
    }
    if (!inside) {
      status_ = kOleBadArgument;
      return nullptr;
    }
    return nextOfKind(kind, from, flags);
  }
  CItem* candidate;
  CItemRef first;
  if (kind == kOleMessage && kind_ == kOleSubject) {
    candidate = box;
  } else {
    firstChild(first, box);
    candidate = first.get();
  }
  if (!candidate) return nullptr;
  if (nodeIsOfKind(candidate, kind) && (!(flags & kFindNew) || isNewItem(candidate, kind))) return candidate;
  return nextOfKind(kind, candidate, flags);
}

short OleItem::count(const char* kindName) {
  if (kind_ == kOleApplication) {
    status_ = kOleOk;
    short n = 0;
    for (int i = 0; i < CSessionTable::kSlots; ++i)
      if (COpenSession* s = sessionTable.slot(i))
        if (s->useCount() != 0) ++n;
    return n;
  }
  if (closing()) return 0;
  const int kind = findKindName(kindName);
  if (!kind) {
    if (status_ != kOleBadArgument) status_ = kOleBadArgument;
    return 0;
  }
  status_ = kOleOk;
  if (kind == kOleUser && (kind_ == kOleGroup || kind_ == kOleList)) {
    CPtrArray users;
    collectUsers(this, users);
    for (INT_PTR i = 0; i < users.GetSize(); ++i) CItem::release(static_cast<CItem*>(users.GetAt(i)));
    return closing() ? 0 : short(users.GetSize());
  }
  if (kind == kOleGroup && kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return 0;
  }
  short n = 0;
  if (kind == kOleGroup) {
    // The groups of the directory, "Everyone" left out.
    for (OleItem* g = findGroup("", nullptr, 0, 0); g; n = short(n + 1)) {
      OleItem* next = findGroup("", g, 0, 0);
      g->release();
      g = next;
    }
    if (status_ == kOleNotFound) status_ = kOleOk;
    return n;
  }
  for (CItem* node = firstOfKind(kind, nullptr, 0); node && status_ == kOleOk; node = nextOfKind(kind, node, 0)) ++n;
  // A session that closed while the walk waited counted nothing for sure.
  return closing() ? 0 : n;
}

OleItem* OleItem::find(const char* kindName, OleItem* after, const char* textArg, short flags) {
  if (closing()) return nullptr;
  const int kind = findKindName(kindName);
  if (!kind) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  const int position = (flags & kFindPosition) ? atoi(textArg ? textArg : "") : 0;
  CString wanted = textArg ? textArg : "";
  if (flags & kFindNoCase) wanted = upper(wanted);
  auto matches = [&](CString title, CString body) {
    if (flags & kFindNoCase) {
      title = upper(title);
      body = upper(body);
    }
    if (flags & kFindExact) return title == wanted;
    return (title + body).Find(wanted) >= 0;
  };

  if (kind == kOleDorvel) {
    // Dorvels are the program's sessions: only the application looks for
    // them (a Dorvel's sections are Sections).
    if (kind_ != kOleApplication) {
      status_ = kOleBadArgument;
      return nullptr;
    }
    // The sessions of the program, the user's own windows' among them,
    // from the slot after the start-after Dorvel's on.
    int from = 0;
    if (after) {
      if (after->kind_ != kOleDorvel) {
        status_ = kOleBadArgument;
        return nullptr;
      }
      from = -1;
      for (int i = 0; i < CSessionTable::kSlots && from < 0; ++i)
        if (after->session_ && sessionTable.slot(i) == after->session_ && !after->session_->isClosing()) from = i + 1;
      if (from < 0) {
        status_ = kOleNotFound;
        return nullptr;
      }
    }
    // Positions 0 and 1 both give the first.
    const int wantedPosition = position < 1 ? 1 : position;
    int seen = 0;
    OleItem* last = nullptr;
    for (int i = from; i < CSessionTable::kSlots; ++i) {
      auto* s = dynamic_cast<CClientSession*>(sessionTable.slot(i));
      if (!s || s->isClosing()) continue;
      CItem* root = s->waitFor(s->rootLink());
      if (!root) continue;
      CString title;
      nodeTexts(root, &title, nullptr);
      bool hit = (flags & kFindPosition) ? ++seen == wantedPosition
                 : (flags & kFindLast)   ? true
                 : wanted.IsEmpty() && !(flags & kFindExact) ? true
                                                             : matches(title, CString());
      if (!hit) continue;
      OleItem* app = application_ ? application_ : this;
      auto* dorvel = new OleItem(kOleDorvel, app, app, s, root);
      if (!(flags & kFindLast)) {
        status_ = kOleOk;
        return dorvel;
      }
      if (last) last->release();
      last = dorvel;
    }
    status_ = last ? kOleOk : kOleNotFound;
    return last;
  }
  if (kind == kOleUser && kind_ != kOleSearch) return findUser(textArg, after, flags);
  if (kind == kOleGroup) return findGroup(textArg, after, flags, position);
  if (kind == kOlePersonal || kind == kOleTrack) return findTrackOrPersonal(kind);
  if (kind_ == kOleApplication) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  status_ = kOleOk;
  if (session_ && session_->newOnly()) {
    // The user's windows show the whole lists again, as after their own
    // New Only command: a list left filtered would contradict the button.
    session_->setNewOnly(FALSE);
    session_->notifyWindows(nullptr, 0x08);
  }
  CItem* node = firstOfKind(kind, after, flags);
  if (status_ != kOleOk) return nullptr;
  CItem* found = nullptr;
  if (flags & kFindLast) {
    for (; node; node = nextOfKind(kind, node, flags)) found = node;
  } else if (flags & kFindPosition) {
    for (int i = 1; node && i < position; ++i) node = nextOfKind(kind, node, flags);
    found = position >= 1 ? node : nullptr;
  } else {
    for (; node; node = nextOfKind(kind, node, flags)) {
      if (wanted.IsEmpty() && !(flags & kFindExact)) {
        found = node;
        break;
      }
      CString title, body;
      nodeTexts(node, &title, (flags & kFindExact) ? nullptr : &body);
      if (kind == kOleMessage && !(flags & kFindExact)) title.Empty();
      if (kind == kOleMessage && (flags & kFindExact)) nodeTexts(node, nullptr, &title);
      if (matches(title, body)) {
        found = node;
        break;
      }
    }
  }
  // The walk waited for the server: a session that closed meanwhile is no
  // "not found".
  if (closing()) return nullptr;
  if (!found) {
    status_ = kOleNotFound;
    return nullptr;
  }
  CItem* target = kind == kOleFyi ? found : found->getTarget();
  if (kind == kOleFyi) return makeChild(kOleFyi, target);
  CItemRef placed;
  if (kind_ == kOleSearch) {
    target = placeHit(target, placed);
    if (closing()) return nullptr;
  }
  int foundKind = kindOfNode(target);
  if (kind == kOleMessage && target && target->getKind() != kKindReply) foundKind = kOleMessage;
  if (!foundKind) return nullptr;
  return makeChild(foundKind, target);
}

CItem* OleItem::placeHit(CItem* hit, CItemRef& placed) {
  // A hit came with the reply, outside the session's tree. The object is
  // made for the item it stands for, placed in the tree with the sections
  // above it, so that it reads, names its sections and changes like any
  // other. Users and groups have no place; a hit the server can no longer
  // place stays as the reply gave it.
  const BYTE nodeKind = hit->getKind();
  if (!session_ || nodeKind == kKindUser || nodeKind == kKindGroup) return hit;
  CResolveList resolver(session_);
  placed.assignPtr(resolver.resolveItemId(hit->getId()));
  return placed.isNull() ? hit : placed.get();
}

CItem* OleItem::followSectionPath(CItem* parent, const CString& path, short flags) {
  const int colon = path.Find(':');
  const CString typed = colon < 0 ? path : path.Left(colon);
  CString head = typed;
  const CString rest = colon < 0 ? CString() : path.Mid(colon + 1);
  if (flags & kFindNoCase) head = upper(head);
  CItemRef child;
  session_->getFirstChild(child, parent);
  while (!child.isNull()) {
    CItem* node = child.get();
    if (node->getKind() == kKindSection) {
      CString name = static_cast<CSectionItem*>(node)->name;
      if (flags & kFindNoCase) name = upper(name);
      if ((flags & kFindExact) ? name == head : name.Find(head) >= 0) {
        if (rest.IsEmpty()) return node;
        if (CItem* below = followSectionPath(node, rest, flags)) return below;
      }
    }
    CItemRef next;
    session_->getNextSibling(next, node);
    child = next;
  }
  // Flag 2 makes the sections missing on the way, named as typed.
  if ((flags & kFindCreate) && !typed.IsEmpty() && !session_->isClosing()) {
    CItem* made = createSection(typed, parent);
    if (made && !rest.IsEmpty()) return followSectionPath(made, rest, flags);
    return made;
  }
  return nullptr;
}

OleItem* OleItem::navigate(const char* pathArg, short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel && kind_ != kOleSection) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  CItem* root = session_ ? session_->waitFor(session_->rootLink()) : nullptr;
  if (!root) {
    status_ = kOleNoResult;
    return nullptr;
  }
  const CString path = pathArg ? pathArg : "";
  const int colon = path.Find(':');
  CString first = colon < 0 ? path : path.Left(colon);
  const CString rest = colon < 0 ? CString() : path.Mid(colon + 1);
  CString rootName;
  nodeTexts(root, &rootName, nullptr);
  if (flags & kFindNoCase) {
    first = upper(first);
    rootName = upper(rootName);
  }
  const bool match = first.IsEmpty() || ((flags & kFindExact) ? rootName == first : rootName.Find(first) >= 0);
  CItem* found = nullptr;
  if (match) found = rest.IsEmpty() ? root : followSectionPath(root, rest, flags);
  if (!found) {
    status_ = kOleNotFound;
    return nullptr;
  }
  OleItem* result = makeChild(found == root ? kOleDorvel : kOleSection, found);
  return result;
}

// --- posting ------------------------------------------------------------------------------

void splitAttachmentPaths(const char* text, CStringArray& paths) {
  CString rest = text ? text : "";
  while (!rest.IsEmpty()) {
    if (rest[0] == ' ' || rest[0] == ',') {
      rest = rest.Mid(1);
      continue;
    }
    int end;
    if (rest[0] == '"') {
      // A quoted path is one path, blanks and commas and all.
      end = rest.Find('"', 1);
      if (end < 0) end = rest.GetLength();
      paths.Add(rest.Mid(1, end - 1));
      rest = end < rest.GetLength() ? rest.Mid(end + 1) : CString();
      continue;
    }
    end = rest.Find(' ');
    if (end < 0) end = rest.Find(',');
    if (end < 0) end = rest.GetLength();
    paths.Add(rest.Left(end));
    rest = end < rest.GetLength() ? rest.Mid(end + 1) : CString();
  }
}

CItem* OleItem::postItem(const char* subject, const char* textArg, const char* attachments, short flags,
                         OleItem* participants) {
  status_ = kOleNoObject;
  const bool reply = !subject || !*subject;
  CClientConnection* connection = session_ ? session_->connection() : nullptr;
  const bool personal = !reply && connection && item() && item() == connection->specialRecord();
  CReplyItem* post = reply      ? new CReplyItem
                     : personal ? static_cast<CReplyItem*>(new CParticipantSubjectItem)
                     : (flags & 2) ? static_cast<CReplyItem*>(new CBulletinItem)
                                   : static_cast<CReplyItem*>(new CSubjectItem);
  post->text = trimMessage(textArg);
  bool rootMarked = false;
  if (!reply) {
    post->subject = trimMessage(subject);
  } else if (CItem* root = threadRoot(item())) {
    post->subject = static_cast<CReplyItem*>(root)->subject;
    rootMarked = root->markLevel() != 0;
  }
  if (post->text.IsEmpty() || (!reply && post->subject.IsEmpty())) {
    status_ = kOleBadArgument;
    CItem::release(post);
    return nullptr;
  }
  if (!reply) post->setChildCount(0);
  CStringArray paths;
  splitAttachmentPaths(attachments, paths);
  // Only a file whose size says where it ends can be sent (a device or a
  // pipe would be read for ever); the post count is one byte.
  bool attachable = paths.GetSize() <= CReplyItem::kMaxAttachments;
  for (INT_PTR i = 0; attachable && i < paths.GetSize(); ++i) attachable = isRegularFile(paths[i]);
  if (!attachable) {
    status_ = kOleBadArgument;
    CItem::release(post);
    return nullptr;
  }
  // The list holds the files in the reverse order of the text.
  for (INT_PTR i = paths.GetSize() - 1; i >= 0; --i) {
    auto* file = new CFileItem;
    file->localPath = paths[i];
    file->fileName = getPathFileName(paths[i]);
    struct stat st;
    if (fsStat(paths[i], &st) == 0) {
      file->fileSize = DWORD(st.st_size);
      file->fileTime = CTime(st.st_mtime);
    }
    post->addAttachment(file);
  }
  WORD mode = 0;
  // A thread marked already keeps its mark; a new thread is marked itself.
  if ((flags & 4) && !(reply && rootMarked)) {
    mode |= kPostMarkLevel2;
    if (!reply) post->setMarkLevel(2);
  }
  if (flags & 1) mode |= 1;
  CItem* parent = item();
  if (parent && parent->getKind() == kKindSection) {
    CItemRef first;
    session_->getFirstChild(first, parent);
    if (CItem* box = session_->findDorvel(parent)) parent = box;
  }
  if (parent) {
    CItemRef first;
    session_->getFirstChild(first, parent);
  }
  // The participants and the user posting (the session lets them go).
  CPtrArray* users = nullptr;
  CPtrArray collected;
  if (personal && participants && collectUsers(participants, collected)) {
    if (CUser* me = session_->currentUser()) {
      bool listed = false;
      for (INT_PTR i = 0; i < collected.GetSize(); ++i)
        listed = listed || static_cast<CUser*>(collected.GetAt(i))->getId() == me->getId();
      if (!listed) {
        CItem::addRef(me);
        collected.Add(me);
      }
    }
    users = new CPtrArray;
    users->Append(collected);
  } else if (personal && participants) {
    CItem::release(post);
    return nullptr;
  }
  if (!submitHeld(parent, post, mode, users, 0)) {
    if (post->getId()) {
      // The server filed the post (it has an id) but its files did not all
      // arrive (the line was cut under the upload): the caller gets the
      // post, so that it does not post it again, and the status that its
      // files are not all there.
      status_ = kOleWaitFailed;
      return post;
    }
    status_ = kOleRefused;
    CItem::release(post);
    return nullptr;
  }
  status_ = kOleOk;
  return post;
}

OleItem* OleItem::addSubject(const char* subject, const char* textArg, const char* attachments, short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel && kind_ != kOleSection && kind_ != kOleFolder && kind_ != kOleDocument &&
      kind_ != kOlePersonal) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  if (!subject || !*subject) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  return wrapHeld(kOleSubject, postItem(subject, textArg, attachments, flags));
}

OleItem* OleItem::addPersonalSubject(const char* subject, const char* textArg, const char* attachments,
                                     OleItem* participants, short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOlePersonal) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  if (!subject || !*subject) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  return wrapHeld(kOleSubject, postItem(subject, textArg, attachments, flags, participants));
}

OleItem* OleItem::addMessage(const char* textArg, const char* attachments, short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOleSubject && kind_ != kOleMessage) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  return wrapHeld(kOleMessage, postItem("", textArg, attachments, flags));
}

bool OleItem::markable() const {
  return item() && (kind_ == kOleSubject || kind_ == kOleSection || kind_ == kOleDorvel || kind_ == kOlePersonal ||
                    kind_ == kOleFolder || kind_ == kOleDocument);
}

void OleItem::markSet() {
  if (closing()) return;
  if (!markable()) {
    status_ = kOleWrongKind;
    return;
  }
  status_ = doneStatus(session_->markItem(item(), 2, CClientSession::kNoTarget, TRUE));
}

void OleItem::markClear() {
  if (closing()) return;
  if (!markable()) {
    status_ = kOleWrongKind;
    return;
  }
  status_ = doneStatus(session_->markItem(item(), 0, CClientSession::kNoTarget, TRUE));
}

short OleItem::markStatus() {
  if (closing()) return 0;
  if (!markable()) {
    status_ = kOleWrongKind;
    return 0;
  }
  status_ = kOleOk;
  return short(item()->markLevel());
}

short OleItem::newStatus() {
  if (closing()) return 0;
  if (kind_ == kOleTrack) {
    status_ = kOleOk;
    CTrackList* list = CTrackList::find(session_);
    return short(list ? CTrackList::kQuietLevel - list->getActivityLevel() : 0);
  }
  if (kind_ == kOleApplication || kind_ == kOleList || kind_ == kOleSearch || kind_ == kOleUser ||
      kind_ == kOleGroup || kind_ == kOleTrack || !item()) {
    status_ = kOleWrongKind;
    return 0;
  }
  status_ = kOleOk;
  if (item()->hasState(0x2)) return 2;
  if (kind_ != kOleMessage && item()->hasState(0x4)) return 4;
  return 0;
}

void OleItem::remove() {
  if (closing()) return;
  if (kind_ == kOleApplication || kind_ == kOleSearch || kind_ == kOlePersonal || kind_ == kOleTrack ||
      kind_ == kOleList) {
    status_ = kOleWrongKind;
    return;
  }
  const BYTE nodeKind = item() ? item()->getKind() : BYTE(0);
  if (item() && (nodeKind == kKindUser || nodeKind == kKindGroup || nodeKind == kKindFyi)) {
    // The object's own record goes as its last reference would take it.
    CItem* record = item();
    record->takeRef();
    item_.release();
    if (record->getKind() == kKindFyi) {
      dropFyi(record);
    } else {
      status_ = kOleRefused;
      BYTE status = kStatusPending;
      CClientConnection* connection = session_->connection();
      const WORD jobId = connection ? connection->dropItem(record->getId(), 4, &status) : 0;
      CJob* job = jobId ? connection->findJobLocked(jobId) : nullptr;
      session_->waitForJob(job, &status);
      if (status == kStatusPending && session_->connection()) session_->cancelJobIfPending(job, jobId);
      if (status == 0) status_ = kOleOk;
      // The directory reads the user's slot again.
      CClientConnection* c = nodeKind == kKindUser ? session_->connection() : nullptr;
      if (c) {
        const int slot = session_->collator().nameSlot(static_cast<CUser*>(record)->name.last);
        if (CUserSlots::inRange(slot) && c->userDirectory().directoryId == CUserDirectory::kEveryone)
          c->userDirectory().slots.forget(slot);
      }
    }
    CItem::release(record);
    return;
  }
  CItemRef gone = item_;
  item_.release();
  if (gone.isNull()) {
    status_ = kOleRefused;
    return;
  }
  status_ = session_->deleteItem(gone.get(), 4) == 1 ? kOleOk : kOleRefused;
}


// --- documents, folders and the new state ------------------------------------------------------

void OleItem::lockSet() {
  if (closing()) return;
  auto* doc = kind_ == kOleDocument ? dynamic_cast<CDocumentItem*>(item()) : nullptr;
  if (!doc && kind_ != kOleDocument) {
    status_ = kOleWrongKind;
    return;
  }
  // Every refusal, a lock already held among them, is status 1.
  const int done = doc && !doc->isLocked() ? session_->lockDocument(doc) : 0;
  status_ = done == CClientSession::kItemGone ? kOleNotFound : done ? kOleOk : kOleWrongKind;
}

void OleItem::lockRelease() {
  if (closing()) return;
  auto* doc = kind_ == kOleDocument ? dynamic_cast<CDocumentItem*>(item()) : nullptr;
  if (!doc && kind_ != kOleDocument) {
    status_ = kOleWrongKind;
    return;
  }
  const int done = doc && doc->isLocked() ? session_->unlockDocument(doc) : 0;
  status_ = done == CClientSession::kItemGone ? kOleNotFound : done ? kOleOk : kOleWrongKind;
}

void OleItem::newClear() {
  if (closing()) return;
  if (kind_ == kOleApplication || kind_ == kOleList || kind_ == kOleSearch || kind_ == kOleTrack ||
      kind_ == kOleUser || kind_ == kOleGroup || !item()) {
    status_ = kOleWrongKind;
    return;
  }
  item()->openItem(session_);
  status_ = kOleOk;
}

void OleItem::saveAs(const char* path) {
  if (closing()) return;
  if ((kind_ != kOleFile && kind_ != kOleDocument) || !item()) {
    status_ = kOleWrongKind;
    return;
  }
  if (!path || !*path) {
    status_ = kOleBadArgument;
    return;
  }
  CClientConnection* connection = session_->connection();
  status_ = connection && connection->fetchFile(item(), 1, path, 0, nullptr, nullptr, TRUE) == 0 ? kOleOk
                                                                                                 : kOleNoResult;
}

void OleItem::drop() {
  if (closing()) return;
  CItem* node = item();
  if (kind_ == kOleSubject && node && node->hasParticipants()) {
    CItemRef gone = item_;
    item_.release();
    status_ = session_->deleteItem(gone.get(), 51) == 1 ? kOleOk : kOleRefused;
    return;
  }
  if (kind_ == kOleFyi && node) {
    CItem* record = node;
    record->takeRef();
    item_.release();
    dropFyi(record);
    CItem::release(record);
    return;
  }
  status_ = kOleWrongKind;
}

OleItem* OleItem::addFolder(const char* nameArg, const char* remarks, short flags) {
  if (closing()) return nullptr;
  status_ = kOleOk;
  if (kind_ != kOleDorvel && kind_ != kOleSection && kind_ != kOleFolder) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  if (flags > 255 || !nameArg || !*nameArg) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  CItem* node = item();
  CItemRef loaded;
  if (node) session_->getFirstChild(loaded, node);
  CItem* parent = nullptr;
  if (node && node->getKind() == kKindSection)
    parent = session_->findDorvel(node);
  else if (node && node->getKind() == kKindFolder)
    parent = node;
  if (!parent) {
    status_ = kOleNoResult;
    return nullptr;
  }
  auto* folder = new CFolderItem;
  folder->childCount = 0;
  folder->attributes = BYTE(flags & 0xFF);
  folder->text = trimMessage(remarks);
  folder->subject = nameArg;
  if (!submitHeld(parent, folder, 0, nullptr, 3)) {
    status_ = kOleRefused;
    CItem::release(folder);
    return nullptr;
  }
  if (parent->getKind() == kKindPostbox) parent->incChildCount();
  return wrapHeld(kOleFolder, folder);
}

// --- search -------------------------------------------------------------------------------

OleItem* OleItem::addSearch(const char* words, const char* fromDate, const char* toDate, const char* fileName,
                            short flags) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  const bool anytime = !fromDate || !*fromDate || compareNoCase1252(fromDate, "Anytime") == 0;
  // Everything, at any time: too broad to ask for.
  if ((!words || !*words) && !(flags & 1) && anytime) {
    status_ = kOleBadArgument;
    return nullptr;
  }
  CFlat body;
  body.putLong(1);
  body.putShort(0);
  if (anytime) {
    body.putLong(0);
    body.putLong(0);
  } else {
    CDateExpr from(fromDate);
    if (from.errorCode()) {
      status_ = kOleBadArgument;
      return nullptr;
    }
    body.putTime(from.getTime());
    if (toDate && *toDate) {
      CDateExpr to(toDate);
      if (to.errorCode()) {
        status_ = kOleBadArgument;
        return nullptr;
      }
      body.putTime(to.getTime());
    } else {
      body.putLong(0);
    }
  }
  const CString file = fileName ? fileName : "";
  body.putString(file);
  body.putNumber(file.IsEmpty() ? 0 : 1);
  body.putNumber((flags & 1) ? 0 : 1);
  body.putNumber((flags & 2) ? 0 : 1);
  body.putNumber((flags & 4) ? 0 : 1);
  body.putNumber((flags & 1) ? 0 : 1);
  body.putString(CString(words ? words : ""));
  body.putNumber(0);
  body.putLong(0);
  body.putLong(0);
  body.putLong(0);
  body.putLong(500);

  CClientConnection* connection = session_->connection();
  if (!connection) {
    status_ = kOleClosing;
    return nullptr;
  }
  auto* search = new OleItem(kOleSearch, application_ ? application_ : this, this, session_, nullptr);
  search->search_ = new CAutoSearchResult(session_);
  auto* job = new CAutoSearchJob(connection, search->search_);
  job->requestFlat().appendFlat(body);
  job->setKeep();
  const BOOL ok = job->send() && job->waitFor();
  delete job;
  if (!ok) {
    search->release();
    status_ = kOleWaitFailed;
    return nullptr;
  }
  // A search that found nothing is an empty result; members show no
  // message of their own, so the server's word on it is not put up.
  status_ = kOleOk;
  return search;
}

// --- users and gateways ---------------------------------------------------------------------

OleItem* OleItem::getUserById(long userId) {
  if (closing()) return nullptr;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  auto* user = new CUser;
  user->setId(DWORD(userId));
  CItemRef hold(user);
  if (session_->fetchItem(user, 3) != 1) {
    hold.release();
    CItem::release(user);
    status_ = kOleNotFound;
    return nullptr;
  }
  OleItem* child = makeChild(kOleUser, user);
  hold.release();
  return child;
}

namespace {
short switchStatus(int result) {
  switch (result) {
    case 0: return kOleOk;
    case 103: return kOleNotFound;
    case 118:
    case 123: return kOleNoResult;
    default: return kOleRefused;
  }
}
}  // namespace

void OleItem::gatewaySwitchToUser(OleItem* user) {
  if (closing()) return;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return;
  }
  status_ = kOleOk;
  // Only a User object names a user: anything else is a bad argument.
  auto* record = user && user->kind() == kOleUser ? dynamic_cast<CUser*>(user->item()) : nullptr;
  if (!record) {
    status_ = kOleBadArgument;
    return;
  }
  CUser* current = session_->currentUser();
  if (current && current->getId() == record->getId()) return;
  item_.release();
  status_ = switchStatus(session_->switchUser(record));
  item_.assignPtr(session_->waitFor(session_->rootLink()));
}

void OleItem::gatewaySwitchToEmail(const char* address) {
  if (closing()) return;
  if (kind_ != kOleDorvel) {
    status_ = kOleWrongKind;
    return;
  }
  const CString wanted = address ? address : "";
  CUser* current = session_->currentUser();
  if (current && !wanted.IsEmpty()) {
    // The address the user forwards to already: nothing to switch.
    CFlat record;
    if (session_->fetchItemRecord(current->getId(), 1, record, nullptr)) {
      record.getLong();
      CString forwarded;
      record.getString(forwarded);
      if (!record.isExhausted() && forwarded == wanted) return;
    }
  }
  item_.release();
  status_ = switchStatus(session_->switchUserByEmail(wanted));
  item_.assignPtr(session_->waitFor(session_->rootLink()));
}

OleItem* OleItem::author() {
  if (closing()) return nullptr;
  if (kind_ == kOleApplication || kind_ == kOleSearch || kind_ == kOleTrack || kind_ == kOlePersonal ||
      kind_ == kOleList) {
    status_ = kOleWrongKind;
    return nullptr;
  }
  CUser* source = nullptr;
  if (kind_ == kOleDorvel) {
    source = session_->currentUser();
  } else if (auto* user = kind_ == kOleUser ? dynamic_cast<CUser*>(item()) : nullptr; user && !user->getAuthor()) {
    // Directory rows do not name who made the record: it is read again,
    // this time with its maker.
    CItemRef hold(user);
    user->clearContentBits();
    user->setNeedsParent();
    session_->fetchItem(user, 3);
    if (closing()) return nullptr;
    source = user->getAuthor();
  } else if (item()) {
    source = item()->getAuthor();
  }
  if (!source) {
    status_ = kOleNoResult;
    return nullptr;
  }
  // A copy of its own: the User object's record lives as long as it does.
  return makeChild(kOleUser, new CUser(*source));
}
