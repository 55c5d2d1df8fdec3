/*
 * Copies items as text to the clipboard, carries them through drag and drop, and has the server
 * move them. A drag holds only the session's serial and the item's id, which readItemFromData
 * turns back into a loaded item. canDropItemOn and canPasteItem decide what is allowed; pasteItems
 * then asks the user and sends a CMoveItemJob, whose onStatus changes the tree only after the
 * server has agreed. The drop rules share one cached answer, which forgetDropAnswers clears.
 * Fetches and questions can run message loops, so items are held and the session is checked again
 * afterwards.
 */
#include "discuss/itemtransfer.h"

#include <cstring>

#include "items/fileitems.h"
#include "items/filecache.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/clipboard.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "shell/messagebox.h"
#include "shell/textentry.h"

namespace {

// A link field can hold values that are no item; turning those into null lets the walks through
// the tree end on a plain null test.
CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

BOOL isMessage(const CItem* item) {
  const BYTE k = item ? item->getKind() : 0;
  return k == kKindSubject || k == kKindReply || k == kKindBulletin;
}

// The search starts with the item itself, so a section yields itself and not the section around
// it.
CSectionItem* sectionAtOrAbove(CItem* item) {
  for (CItem* n = item; n; n = nodeOrNull(n->getParent()))
    if (auto* s = dynamic_cast<CSectionItem*>(n)) return s;
  return nullptr;
}

// Without a session or connection this is null, which matches no item in the comparisons below.
CItem* personalItem(CClientSession* session) {
  CClientConnection* c = session ? session->connection() : nullptr;
  return c ? c->specialRecord() : nullptr;
}

BOOL hasChildrenIn(CClientSession* session, CItem* item) {
  return linkValue(item->getFirstChild()) != kLinkNone && session && session->hasChildren(item);
}

// An item counts as own only while nothing hangs below it: a user's reply that has been answered
// no longer does.
BOOL isOwn(CClientSession* session, CItem* item) {
  CUser* me = session ? session->currentUser() : nullptr;
  return me && item->getAuthor() == me && !hasChildrenIn(session, item);
}

CString fileNamePart(const CString& path) {
  // ReverseFind gives -1 for a missing separator, so the larger value is the last one of either
  // kind: "a/b\c.txt" gives "c.txt". A path without separators is returned whole.
  const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

// The drop answer of the last question, keyed by the session and ids only:
// an item that left the store can never be matched by a new one.
struct DropAnswer {
  // The answer is kept in two halves. valid covers what depends on the dragged item and the keys
  // (movable, own, rights); targetValid covers target and answer, which change as the drag moves
  // on.
  DWORD serial = 0, dragged = 0, key = 0, target = 0;
  BOOL valid = FALSE, targetValid = FALSE;
  BOOL movable = FALSE, own = FALSE;
  WORD rights = 0;
  DROPEFFECT answer = 0;
} cache;

}  // namespace

// --- attachments ---------------------------------------------------------------------

void CAttachmentList::add(const CString& path, LPCSTR name) { insert(0xFFFF, path, name); }

void CAttachmentList::insert(WORD position, const CString& path, LPCSTR name) {
  // The three arrays run in parallel: entry i of each describes the same file, so they must grow
  // together. The position is only stored; it does not change the order of the entries.
  paths.Add(path);
  names.Add(name ? CString(name) : fileNamePart(path));
  positions.Add(position);
}

// --- the private format and the clipboard ------------------------------------------------

CLIPFORMAT getItemClipboardFormat() {
  // Windows gives every program the same number for the same format name, so data in this format
  // can come from another running copy. That is why the session's serial travels with the id.
  static const CLIPFORMAT format = CLIPFORMAT(::RegisterClipboardFormatA("Tesmarin"));
  return format;
}

HGLOBAL globalAllocCopy(const void* data, size_t bytes) {
  // At least one byte is asked for, because a movable block of size 0 cannot be locked. The caller
  // owns the returned handle.
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes ? bytes : 1);
  if (!mem) return nullptr;
  void* p = ::GlobalLock(mem);
  if (!p) {
    ::GlobalFree(mem);
    return nullptr;
  }
  if (bytes) memcpy(p, data, bytes);
  ::GlobalUnlock(mem);
  return mem;
}

HGLOBAL makeItemDragData(CClientSession* session, CItem* item) {
  if (!session || !item) return nullptr;
  const CItemDragData d{session->serial(), item->getId()};
  return globalAllocCopy(&d, sizeof d);
}

CItem* readItemFromData(COleDataObject* data, CClientSession* session) {
  if (!data || !session || session->isClosing()) return nullptr;
  HGLOBAL mem = data->GetGlobalData(getItemClipboardFormat());
  if (!mem) return nullptr;
  CItemDragData d{};
  // The size must match exactly before anything is copied, so the copy stays within the block.
  BOOL ok = ::GlobalSize(mem) == sizeof d;
  if (ok) {
    const void* p = ::GlobalLock(mem);
    ok = p != nullptr;
    if (p) {
      memcpy(&d, p, sizeof d);
      ::GlobalUnlock(mem);
    }
  }
  ::GlobalFree(mem);
  // An id means something only within its own session. Data from another session, or with id 0,
  // gives no item.
  if (!ok || d.sessionSerial != session->serial() || !d.itemId) return nullptr;
  return session->findLoadedItem(d.itemId);
}

BOOL copyTextToClipboard(CWnd* window, const CString& text) {
  // The block is made before the clipboard is opened and emptied, so a lack of memory leaves the
  // old content in place. The extra byte carries the terminating zero that CF_TEXT needs.
  HGLOBAL mem = globalAllocCopy(LPCSTR(text), size_t(text.GetLength()) + 1);
  if (!mem) return FALSE;
  if (!::OpenClipboard(window ? window->m_hWnd : nullptr)) {
    ::GlobalFree(mem);
    return FALSE;
  }
  ::EmptyClipboard();
  const BOOL ok = ::SetClipboardData(CF_TEXT, mem) != nullptr;
  // After a success the block belongs to the system and must not be freed here.
  if (!ok) ::GlobalFree(mem);
  ::CloseClipboard();
  return ok;
}

// --- items as text ---------------------------------------------------------------------

int formatItemAsText(CItem* item, CClientSession* session, int depth, int threadMode, CString& buffer,
                     BOOL withTitle, CAttachmentList* attachments) {
  // Appends the item, and in thread mode 1 the messages below it, to buffer. Returns the number of
  // characters added, or -1 when the text could not be finished; what earlier messages added stays
  // in buffer.
  if (!item || !session) return -1;
  // The fetches below can wait in message loops, so the item is held until the call returns.
  CItemRef hold(item);
  int count = 0;
  if (auto* message = isMessage(item) ? dynamic_cast<CReplyItem*>(item) : nullptr) {
    session->fetchItem(item, 2);
    if (session->isClosing()) return -1;
    CString text;
    // In a thread, replies get one ">" per level instead of a title. At depth 2 the body "Yes"
    // becomes an empty line and then ">> (author) Yes".
    if (threadMode != 0 && depth > 0) {
      text += "\r\n";
      for (int i = 0; i < depth; ++i) text += ">";
      text += " ";
    } else if (withTitle && (item->getKind() == kKindSubject || item->getKind() == kKindBulletin)) {
      const CString title = item->getTitle();
      text += title;
      if (!title.IsEmpty()) text += "\r\n";
    }
    CString author;
    if (auto* user = dynamic_cast<CUser*>(item->getAuthor())) author = user->displayName(2);
    text += "(" + author + ")";
    const CString body = message->getText();
    if (!body.IsEmpty()) text += " " + body;
    text += "\r\n";
    // The files come with the item's details, which its content alone
    // may lack.
    if (attachments && message->hasAttachments() && !message->getAttachment(0)) {
      item->clearContentBits();
      session->fetchItem(item, 3);
      if (session->isClosing()) return -1;
    }
    if (attachments && message->hasAttachments()) {
      CClientConnection* c = session->connection();
      for (int i = 0;; ++i) {
        CItem* file = message->getAttachment(i);
        if (!file) break;
        // The fetch may ask the user something, in a loop in which the
        // message is read anew: the file is held, and one gone is missing.
        CItemRef holdFile(file);
        // Started, not waited for: the caller waits for its files where the
        // user can give up.
        const int fetched = c ? c->fetchFile(file, kFetchLock, nullptr, 0, nullptr, nullptr, FALSE) : 1;
        if (file->isGone()) return -1;
        // A file whose fetch is refused is left out and the message goes on. One that has gone, or
        // has no path in the cache, ends the whole text with -1.
        if (fetched != 0) continue;
        auto* f = dynamic_cast<CFileItemBase*>(file);
        const CString path = fileCache && f ? fileCache->getPathById(f->getFileId()) : CString();
        if (path.IsEmpty()) return -1;
        attachments->add(path);
        const CString name = file->getOwnFileName();
        const CString local = fileNamePart(path);
        text += itemString(kAttachmentWord, "Attachment") + ": " + name;
        // The cached copy may bear another name than the file, and the reader needs both to match
        // them: "Attachment: plan.txt (attached here as 12.txt)".
        if (name != local) text += " (attached here as " + local + ")";
        text += "\r\n";
      }
    }
    // Tested before appending, so the buffer never ends within a message: one that would reach the
    // limit is left out whole.
    if (buffer.GetLength() + text.GetLength() >= kItemTextLimit) return -1;
    buffer += text;
    count = text.GetLength();
  }
  // The first child goes one level deeper and the next sibling stays level, so the text follows
  // the reading order. A subject with replies A and B, and A1 below A, gives the subject, A, A1, B
  // at depths 0, 1, 2, 1.
  if (threadMode == 1) {
    CItem* child = nodeOrNull(item->getFirstChild());
    if (isMessage(child)) {
      const int n = formatItemAsText(child, session, depth + 1, 1, buffer, withTitle, attachments);
      if (n < 0) return -1;
      count += n;
    }
    // At depth 0 the sibling is another discussion and not part of this thread, so it is not
    // followed.
    CItem* next = depth > 0 ? nodeOrNull(item->getNextSibling()) : nullptr;
    if (isMessage(next)) {
      const int n = formatItemAsText(next, session, depth, 1, buffer, withTitle, attachments);
      if (n < 0) return -1;
      count += n;
    }
  }
  return count;
}

void copyItem(CItem* item, BOOL threadOpen, CClientSession* session, CWnd* window) {
  if (!item || !session) return;
  CItemRef hold(item);
  // Only a subject whose thread is open is copied with its replies; anything else is copied alone.
  const int mode = item->getKind() == kKindSubject && threadOpen ? 1 : 0;
  if (mode == 1) session->refreshItem(item, 3);
  CString buffer;
  const int made = formatItemAsText(item, session, 0, mode, buffer, TRUE, nullptr);
  // The text's wait may have outlived the session or the window: the copy
  // is given up without a word, the loss of the line being told elsewhere.
  if (session->isClosing() || (window && !window->m_hWnd)) return;
  // Even then the buffer holds the messages finished before the stop, and these are still copied
  // after the notice.
  if (made < 0)
    showMessageBox(itemString(kCopyTruncatedMsg, "The copied discussion has been truncated due to its long length."),
                   kCopyTruncatedMsg, kProductNameId, window ? window->m_hWnd : nullptr);
  copyTextToClipboard(window, buffer);
}

// --- drop rules ------------------------------------------------------------------------

void forgetDropAnswers() { cache = DropAnswer(); }

DROPEFFECT canDropItemOn(CClientSession* session, CItem* dragged, CItem* target, DWORD keyState) {
  if (!session || !dragged || !target) return 0;
  const DWORD serial = session->serial();
  // A repeated question is answered from the cache without looking at rights or tree again, so a
  // change to either shows only after forgetDropAnswers or a different question.
  if (cache.targetValid && cache.serial == serial && cache.dragged == dragged->getId() && cache.key == keyState &&
      cache.target == target->getId())
    return cache.answer;
  // This half is worked out anew only for another session, item or key state. Moving over a new
  // target keeps it and redoes just the part below.
  if (!cache.valid || cache.serial != serial || cache.dragged != dragged->getId() || cache.key != keyState) {
    cache = DropAnswer();
    cache.valid = TRUE;
    cache.serial = serial;
    cache.dragged = dragged->getId();
    cache.key = keyState;
    CSectionItem* section = sectionAtOrAbove(dragged);
    // An item outside any section cannot be moved, nor can the personal item. For a section the
    // rights are its own, and 0x80 is required; anything else must be the user's own or have 0x10.
    cache.movable = section && dragged != personalItem(session);
    if (cache.movable) {
      cache.rights = section->rights;
      cache.own = isOwn(session, dragged);
      if (dragged->getKind() == kKindSection)
        cache.movable = (cache.rights & 0x80) != 0;
      else
        cache.movable = cache.own || (cache.rights & 0x10);
    }
  }
  cache.target = target->getId();
  cache.targetValid = TRUE;
  DROPEFFECT answer = cache.movable ? DROPEFFECT_MOVE : 0;

  const BYTE t = target->getKind();
  BYTE d = dragged->getKind();
  // A reply that is not own is treated as a discussion from here on: it may go to a section,
  // folder or document, but not below another message.
  if (d == kKindReply && !cache.own) d = kKindSubject;
  const BOOL message = d == kKindSubject || d == kKindReply;
  // Pairs of target and dragged kind that go together. A bulletin, for instance, fits only a
  // section, and a document only a folder.
  BOOL fits = (t == kKindSection && (message || d == kKindBulletin || d == kKindSection || d == kKindFolder)) ||
              (t == kKindFolder && (message || d == kKindDocument || d == kKindFolder)) ||
              (t == kKindDocument && message) ||
              (cache.own && d == kKindReply && (t == kKindSubject || t == kKindReply));
  if (fits && target == personalItem(session)) fits = FALSE;
  if (fits && t == kKindSection && d == kKindSubject && dragged->hasParticipants()) fits = FALSE;
  if (!fits) answer = 0;

  // The nearest section at or above the target decides: it needs 0x80, or 0x04 when the item is
  // the user's own. With rights 0x04 an own reply passes and another user's does not. Meeting the
  // dragged item on the way there also refuses the drop.
  for (CItem* n = target; n && answer; n = nodeOrNull(n->getParent())) {
    if (n == dragged) {
      answer = 0;
      break;
    }
    if (auto* s = dynamic_cast<CSectionItem*>(n)) {
      if (!((s->rights & 0x80) || (cache.own && (s->rights & 0x04)))) answer = 0;
      break;
    }
  }
  if (answer) {
    CItem* parent = nodeOrNull(dragged->getParent());
    // An item in a section's postbox counts as lying in the section itself, so dropping it on that
    // section would move nothing and is refused.
    if (parent && parent->getKind() == kKindPostbox) parent = nodeOrNull(parent->getParent());
    if (target == parent) answer = 0;
  }
  cache.answer = answer;
  return answer;
}

int canPasteItem(CClientSession* session, CItem* target) {
  if (!session || !target) return 0;
  const BYTE t = target->getKind();
  if (t != kKindSection && t != kKindFolder && t != kKindDocument && t != kKindSubject && t != kKindReply) return 0;
  CSectionItem* s = sectionAtOrAbove(target);
  // Unlike a drop, this looks only at the target: its kind, and bit 0x04 of the nearest section.
  return s && (s->rights & 0x04) ? 1 : 0;
}

BOOL pasteItems(CClientSession* session, CItem* item, CItem* target, CWnd* window) {
  // Every path returns TRUE, also when the user says no, so the result does not tell whether a
  // move was sent.
  if (!session || !item || !target || session->isClosing()) return TRUE;
  // The references keep both objects alive through the questions, but not in the store; hence the
  // lookup by id afterwards.
  CItemRef holdItem(item), holdTarget(target);
  const BYTE t = target->getKind();
  CString name;
  HWND owner = window ? window->m_hWnd : nullptr;
  if (item->getKind() != kKindReply || t == kKindReply || t == kKindSubject) {
    const CString text = itemString(kMoveQuestionText, "Are you sure you want to move this item?");
    if (ownMessageBox(owner, text, itemString(kProductNameId, "Tesmarin"), MB_YESNO | MB_ICONQUESTION, nullptr,
                      nullptr, 0, nullptr) != IDYES)
      return TRUE;
  } else {
    // A reply dropped on a container becomes a discussion of its own.
    CItem* subject = nodeOrNull(item->getParent());
    while (subject && subject->getKind() != kKindSubject) subject = nodeOrNull(subject->getParent());
    CTextEntryDlg dlg(window);
    dlg.setCaption(itemString(kDiscussionNameCaption, "Discussion Name"));
    dlg.setPrompt(itemString(kNewSubjectPrompt, "New Subject:"));
    // The suggested name is the title of the discussion the reply stands in, or empty when no
    // subject is found above it.
    dlg.setText(subject ? subject->getTitle() : CString());
    if (dlg.DoModal() != IDOK) return TRUE;
    name = dlg.getText();
  }
  // The question ran a message loop: the session or the items may be gone.
  if (session->isClosing() || session->findLoadedItem(item->getId()) != item ||
      session->findLoadedItem(target->getId()) != target)
    return TRUE;
  CItem* newParent = target;
  // Anything but a section that is dropped on a section goes into the section's postbox, if that
  // is its first child.
  if (t == kKindSection && item->getKind() != kKindSection) {
    CItem* box = nodeOrNull(target->getFirstChild());
    if (box && box->getKind() == kKindPostbox) newParent = box;
  }
  CClientConnection* c = session->connection();
  CItem* parent = nodeOrNull(item->getParent());
  if (!c || !parent) return TRUE;
  // The rows change once the server has moved the item: a refused move
  // leaves the tree and the rows as they were.
  auto* job = new CMoveItemJob(c, item, newParent);
  CFlat& f = job->requestFlat();
  // The server reads the fields in this order: item, old parent, new parent, name. The name is
  // empty unless a reply becomes a discussion.
  f.putLong(item->getId());
  f.putLong(parent->getId());
  f.putLong(newParent->getId());
  f.putString(name);
  job->send();
  return TRUE;
}

// --- the move job ------------------------------------------------------------------------

CMoveItemJob::CMoveItemJob(CClientConnection* connection, CItem* item, CItem* target)
    : CStatusJob(connection, 0, kMoveRequest, nullptr), item_(item), target_(target) {}

void CMoveItemJob::onStatus(BYTE status) {
  CClientConnection* c = client();
  CClientSession* session = c ? c->clientSession() : nullptr;
  if (status != 0) {
    if (c && !c->isQuiet())
      showMessageBox(itemString(kMoveRefusedMsg, "The server could not move the specified item.  Contact the server "
                                                 "administrator for more information."),
                     kMoveRefusedMsg, kProductNameId, nullptr);
    return;
  }
  CItem* item = item_.get();
  CItem* target = target_.get();
  // Item or target may have gone while the request was under way; there is then nothing to change
  // here.
  if (!session || session->isClosing() || !item || !target) return;
  const BYTE t = target->getKind();
  // The same test as in pasteItems, but target is the new parent here. A reply dropped on a
  // section may have its postbox as target, and so goes on to the removal below.
  if (item->getKind() != kKindReply || t == kKindReply || t == kKindSubject) {
    session->moveAccepted(item, target);
    return;
  }
  // A reply that has already left the tree needs no removal.
  if (!session->standsInTree(item)) return;
  // The reply is a new discussion on the server now; it comes with the
  // next sync.
  session->notifyWindows(item, CClientSession::kChangeRemoving);
  // The windows were told while the item was still in the store. The job now gives up its own
  // reference before the store removes the item.
  item_.release();
  session->removeItemFromStore(item);
}
