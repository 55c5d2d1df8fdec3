/*
 * Applies the server's tree sync replies to the items loaded below one Dorvel entry and tells the
 * windows showing them. processFlat reads an op byte and passes the rest to applyChange for a
 * single change or to applyBatch for a run of records; both use removeItems for departures.
 * Changes touch loaded items, while unloaded ones are fetched or left for a later load by
 * reopening the end of a child list. A job ends through end(), which either deletes it or has the
 * connection let go of it, so nothing may use the job afterwards.
 */
#include "protocol/treesync.h"

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/nodefactory.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/trace.h"

namespace {
constexpr int kTraceItems = 128;

// Looks for the id in the item, the loaded siblings after it and everything
// loaded below these.
CItem* findInChain(CItem* item, DWORD id) {
  // Depth first: an item's loaded subtree is searched before its next sibling. A link that is not
  // a node, such as an unloaded or absent child, ends that branch.
  for (CItem* n = item; isNode(n); n = n->getNextSibling()) {
    if (n->getId() == id) return n;
    if (CItem* found = findInChain(n->getFirstChild(), id)) return found;
  }
  return nullptr;
}

// Whether the item stands below the sync's Dorvel entry, and directly under
// the parent a record names (null: it names none).
bool standsAt(CItem* item, CItem* parent, CItem* entry) {
  if (parent && item->getParent() != parent) return false;
  // The walk starts at the parent, so the entry itself does not count as standing below itself.
  for (CItem* n = item->getParent(); isNode(n); n = n->getParent())
    if (n == entry) return true;
  return false;
}
}  // namespace

CTreeSyncJob::CTreeSyncJob(CClientConnection* connection, WORD jobId, CItem* item, HWND window)
    : CJob(connection, jobId, jobId ? 0 : 31), client_(connection), item_(item), window_(window) {}

CTreeSyncJob::CTreeSyncJob(CClientConnection* connection, CItem* item)
    : CJob(connection, 0, 0), client_(connection), item_(item), window_(nullptr), kept_(true) {}

CTreeSyncJob::~CTreeSyncJob() {
  // The connection forgets the sync it kept.
  if (kept_ && client_ && client_->recursiveSync() == this) {
    kept_ = false;
    client_->setRecursiveSync(nullptr);
  }
}

CClientSession* CTreeSyncJob::session() const { return client_ ? client_->clientSession() : nullptr; }

void CTreeSyncJob::end() {
  if (kept_ && client_ && client_->recursiveSync() == this) {
    // The connection deletes it.
    client_->setRecursiveSync(nullptr);
    return;
  }
  delete this;
}

void CTreeSyncJob::done(CFlat*) { end(); }

void CTreeSyncJob::itemRemoved(CItem* item) {
  // Only the loss of the synced item ends the job; other removals are ignored.
  if (item && item == item_.get()) {
    item_.release();
    end();
  }
}

BOOL CTreeSyncJob::requestMore() {
  if (!client_ || !item_.get()) return FALSE;
  CFlat flat(16, 16);
  flat.putNumber(32);
  flat.putNumber(SHORT(jobId()));
  flat.putLong(item_->getId());
  // With no window, a later record 5 reloads nothing, while CRecursiveSyncJob picks up the Dorvel
  // window again at its next reply.
  window_ = nullptr;
  return client_->send(flat, 0);
}

int CTreeSyncJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  BYTE op = flat->getByte();
  // A reply too short to hold the op byte ends the sync just as op 255 does.
  if (flat->isExhausted() || op == kEnd) {
    end();
    return 0;
  }
  CClientSession* s = session();
  CItem* entry = s ? s->findDorvel(item_.get()) : nullptr;
  if (!entry) return 0;
  // Applying a change can remove items, so both are referenced until the reply has been handled.
  CItemRef holdEntry(entry);
  CItemRef holdItem(item_);
  // Op 0 carries one change. Any other value up to 254 is itself the number of records: op 3 means
  // a batch of three.
  if (op == 0)
    applyChange(*flat, entry);
  else
    applyBatch(*flat, op, entry);
  return 0;
}

int CRecursiveSyncJob::processFlat(CFlat* flat) {
  if (!window_)
    if (CClientSession* s = session()) window_ = s->dorvelItemWindow();
  return CTreeSyncJob::processFlat(flat);
}

// c is the item that left and b its parent, with a as the fallback for the counts. When b equals c
// no parent is named, and only standing below the entry is checked.
void CTreeSyncJob::removeItems(DWORD a, DWORD b, DWORD c, CItem* entry) {
  CClientSession* s = session();
  CItem* gone = s->findLoadedItem(c);
  // The record names the place the item left. One this session has moved
  // since stands elsewhere now, and its new place keeps it.
  if (gone && !standsAt(gone, b == c ? nullptr : s->findLoadedItem(b), entry)) return;
  CItem* from = s->findLoadedItem(b);
  if (!from) from = s->findLoadedItem(a);
  if (!from) return;
  // The counts are lowered before the removal, because the walk may start at the departing item
  // and needs its parent links.
  CItem* first = s->updateCountsUp(from, -1, FALSE);
  if (gone) {
    if (gone == first) {
      CItem* parent = gone->getParent();
      first = isNode(parent) ? parent : nullptr;
    }
    // Windows hear of the removal while the item is still in the store.
    s->notifyWindows(gone, CClientSession::kChangeRemoving);
    s->removeItemFromStore(gone);
  }
  // Marking a finished thread read belongs to read marking, still to come.
  (void)first;
}

void CTreeSyncJob::applyChange(CFlat& flat, CItem* entry) {
  CClientSession* s = session();
  BYTE sub = flat.getByte();
  if (CItem* item = item_.get()) item->clearServerUpdate();
  switch (sub) {
    case 0:
    case 4: {
      DWORD a = flat.getLong(), b = flat.getLong(), c = flat.getLong();
      if (!flat.isExhausted()) removeItems(a, b, c, entry);
      break;
    }
    case 1: {
      DWORD a = flat.getLong(), b = flat.getLong(), c = flat.getLong();
      BYTE kind = flat.getByte();
      if (flat.isExhausted()) break;
      // a equal to c means the new item belongs directly in the entry's own list; otherwise a is
      // the item below which it arrived, and b the node there whose list grew.
      if (a == c) {
        if (auto* box = dynamic_cast<CDirEntry*>(entry)) ++box->counter;
        if (CItem* item = item_.get()) {
          item->setNew();
          s->notifyWindows(item, CClientSession::kChangeChildList);
        }
        // The new item may belong before children already loaded, so the list is dropped from the
        // first child that should follow it. By id, with a = 50 and children 20, 40 and 60, that
        // is 60; but if the last pending id of 20 is 55, it is 20. Otherwise the first child of a
        // higher kind is taken. If none qualifies, only the end of the list is reopened.
        if (kind == kKindBulletin || kind == kKindFolder) {
          const bool byId = client_->specialRecord() && entry->getParent() == client_->specialRecord();
          for (CItem* child = entry->getFirstChild(); isNode(child); child = child->getNextSibling()) {
            bool dropHere;
            if (byId) {
              CDWordArray* pending = child->getPendingList();
              DWORD last = pending && pending->GetSize() ? (*pending)[pending->GetSize() - 1] : 0;
              dropHere = (pending && pending->GetSize() && last >= a) || child->getId() >= a;
            } else {
              dropHere = child->getKind() > kind;
            }
            if (dropHere) {
              s->dropChildrenFrom(child);
              return;
            }
          }
        }
        CClientSession::reloadChildListEnd(entry);
        s->notifyWindows(entry, CClientSession::kChangeListClosed);
        break;
      }
      if (CItem* item = s->findLoadedItem(a)) {
        CItemRef hold(item);
        s->updateCountsUp(item, +1, TRUE);
        if (item_.get()) s->notifyWindows(item_.get(), CClientSession::kChangeChildList);
        if (item->getKind() == kKindFolder) {
          s->dropChildrenFrom(item);
        } else if (CItem* node = findInChain(item, b)) {
          CClientSession::reloadChildListEnd(node);
          s->notifyWindows(item, CClientSession::kChangeNewBelow);
        }
      } else {
        if (CItem* item = item_.get()) {
          item->setNew();
          s->notifyWindows(item, CClientSession::kChangeChildList);
        }
        s->fetchPendingChild(entry, a);
      }
      break;
    }
    case 2: {
      DWORD a = flat.getLong();
      // These two values are unused but read, so that a truncated record is noticed before
      // anything is released.
      flat.getLong();
      flat.getLong();
      if (flat.isExhausted()) break;
      if (CItem* item = s->findLoadedItem(a)) {
        s->notifyWindows(item, CClientSession::kChangeReleased);
        s->getPool()->releaseChildren(item);
      }
      break;
    }
    case 7: {
      DWORD docId = flat.getLong(), userId = flat.getLong();
      if (flat.isExhausted()) break;
      auto* doc = dynamic_cast<CDocumentItem*>(s->findLoadedItem(docId));
      if (!doc) break;
      CItem* user = client_->itemCache().find(userId);
      // The user's record follows the two ids and is parsed only when the cache has no such user.
      if (!user || user->getKind() != kKindUser) {
        WORD flags = flat.getShort();
        BYTE kind = flat.getByte();
        if (flat.isExhausted() || kind != kKindUser) break;
        auto* fresh = new CUser;
        fresh->unflatten(flat, flags, s);
        // Only a completely read user enters the cache; a partial one is still owned here and is
        // deleted.
        if (flat.isExhausted()) {
          delete fresh;
          break;
        }
        client_->itemCache().insert(fresh);
        user = fresh;
      }
      doc->setLockHolder(static_cast<CUser*>(user));
      s->notifyWindows(doc, CClientSession::kChangeState);
      break;
    }
    case 8: {
      // The document must be found before its record can be read into it, so the id is peeked, low
      // byte first: 34 12 00 00 in hex gives 4660. Peeking leaves the read position alone, and
      // unflatten starts at the count.
      WORD flags = flat.getShort();
      BYTE kind = flat.getByte();
      if (flat.isExhausted() || kind != kKindDocument) break;
      // The id sits behind the document's count and state bytes.
      DWORD id = DWORD(*flat.peekAt(3)) | DWORD(*flat.peekAt(4)) << 8 | DWORD(*flat.peekAt(5)) << 16 |
                 DWORD(*flat.peekAt(6)) << 24;
      auto* doc = dynamic_cast<CDocumentItem*>(s->findLoadedItem(id));
      if (!doc) break;
      doc->unflatten(flat, WORD(flags | 0x8000), s);
      s->notifyWindows(doc, CClientSession::kChangeState);
      break;
    }
    case 9: {
      DWORD docId = flat.getLong();
      if (flat.isExhausted()) break;
      if (auto* doc = dynamic_cast<CDocumentItem*>(s->findLoadedItem(docId))) {
        doc->setLockHolder(nullptr);
        s->notifyWindows(doc, CClientSession::kChangeState);
      }
      break;
    }
    case 10: {
      DWORD id = flat.getLong();
      if (flat.isExhausted()) break;
      if (CItem* item = s->findLoadedItem(id)) {
        item->clearContentBits();
        item->setRecordChanged();
        s->notifyWindows(item, CClientSession::kChangeRefreshed);
      }
      break;
    }
    default:
      break;
  }
}

void CTreeSyncJob::applyBatch(CFlat& flat, int count, CItem* entry) {
  CClientSession* s = session();
  WORD children = flat.getShort();
  BYTE state = flat.getByte();
  if (flat.isExhausted()) return;
  if (CItem* item = item_.get()) item->setStateFromWire(children, state);
  // The count is the server's word: the records stop where the bytes do.
  for (int i = 0; i < count; ++i) {
    // A record starts with nine bytes, a type and two ids; types 0 and 1 add a count and a state
    // byte. A record cut short stops the batch, and those before it stay applied.
    BYTE sub = flat.getByte();
    DWORD id = flat.getLong();
    DWORD second = flat.getLong();
    if (flat.isExhausted()) return;
    switch (sub) {
      case 0:
      case 1: {
        WORD n = flat.getShort();
        BYTE bits = flat.getByte();
        if (flat.isExhausted()) return;
        CItem* item = s->findLoadedItem(id);
        if (sub == 0) {
          if (!item) break;
          item->setStateFromWire(n, bits);
          CItem* parent = item->getParent();
          if (isNode(parent) && parent->getKind() == kKindPostbox) {
            s->notifyWindows(item, CClientSession::kChangeReleased);
            s->getPool()->releaseChildren(item);
          }
          break;
        }
        if (item) {
          item->setStateFromWire(n, bits);
          s->notifyWindows(item, CClientSession::kChangeNewBelow);
          // An item known to have no children would not be asked for any, so its link is changed
          // to not loaded and the new child can be fetched.
          if (linkValue(item->getFirstChild()) == kLinkNone) item->setFirstChild(linkCode(kLinkNotLoaded));
          s->getPool()->releaseChildren(item);
        } else if (id == second) {
          CClientSession::reloadChildListEnd(entry);
          s->notifyWindows(entry, CClientSession::kChangeListClosed);
        } else {
          s->fetchPendingChild(entry, id);
        }
        break;
      }
      case 4:
        // Repeating the id names no parent, and the count walk starts at the item itself.
        removeItems(id, id, id, entry);
        break;
      case 5:
        if (CItem* shown = window_ ? s->itemShownIn(window_) : nullptr) {
          // The window's item is loaded again on demand.
          CItemRef hold(shown);
          s->notifyWindows(shown, CClientSession::kChangeReloadBegin);
          s->getPool()->releaseChildren(shown);
          s->notifyWindows(shown, CClientSession::kChangeReloadEnd);
        }
        // This record closes the batch whatever the count still promises, even when no window is
        // set.
        return;
      // An unknown type is skipped by its nine bytes alone, so the next record is read right after
      // them.
      default:
        break;
    }
  }
  protocolTrace(4, kTraceItems, "tree sync batch of %d done", count);
}
