// The item: one node of a Dorvel tree. Items are counted, not owned: each
// holder adds a reference; only the pool that files an item deletes it
// (authors and other records outside a pool go through the item cache).
#pragma once

#include "items/node.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/ctime.h"

class CFlat;
class CItemCache;
class CItemSession;
class CTextStyle;
class CUser;

// Node kinds: the first byte of every item record.
enum CItemKind : BYTE {
  kKindLink = 0,
  kKindFile = 1,
  kKindPostbox = 2,
  kKindSection = 4,
  kKindBulletin = 5,
  kKindMark = 6,
  kKindFyi = 7,
  kKindFolder = 8,
  kKindDocument = 9,
  kKindReply = 11,
  kKindUser = 12,
  kKindGroup = 13,
  kKindSubject = 19,
  kKindRevision = 20,
  kKindNone = 0xFF,  // the bare base, which no record creates
};

// Record flags that the carrying reply gives each record.
enum : WORD {
  kRecordSummary = 0x0001,
  kRecordDetails = 0x0002,
  kRecordMarkLevel = 0x000C,
  kRecordRefreshUser = 0x0004,
  kRecordSectionCount = 0x0010,
  kRecordKeepNewBelow = 0x0800,
  kRecordSkipState = 0x8000,
};

// Slot-word bits the session claims first.
enum : DWORD {
  kSlotContent = 0x1,
  kSlotRequested = 0x2,
};

// The shared icon strips an item's icon comes from.
enum RowIconStrip {
  kStripNone,
  kStripState,
  kStripPosting,
  kStripPostingAlt,
  kStripSection,
  kStripDocument,
  kStripUser,
  kStripGroup,
  kStripFyi,
  kStripFile,
};

// Time value of an item that no record has filled yet.
constexpr time_t kUnsetTime = 0x2000000;

// The mail gateway and address kept for a user (record kind 1).
struct CGatewayAddress {
  DWORD gatewayId = 0;
  CString address;
};

class CItem : public COutlineNode {
 public:
  CItem() = default;
  ~CItem() override;

  DWORD getId() const { return id_; }
  void setId(DWORD id) { id_ = id; }

  static void addRef(CItem* item) {
    if (item) item->refs_ = item->refs_ <= 0 ? 1 : item->refs_ + 1;
  }
  // Lowers the count; at 0 an item outside any pool is deleted (through its
  // item cache, which it leaves). TRUE when it was.
  static BOOL release(CItem* item);

  // --- kind and behaviour ---
  virtual BYTE getKind() const { return kKindNone; }
  virtual void computeLevel() {}
  virtual BOOL hasServerFile() const { return FALSE; }
  virtual BOOL isPosting() const { return FALSE; }
  virtual BOOL isContainer() const { return FALSE; }
  virtual BOOL resolvesAuthor() const { return TRUE; }
  virtual BOOL isThreadRoot() const { return FALSE; }
  virtual void setChildCount(WORD count) {}
  virtual BOOL getChildCount(WORD& count) const { return FALSE; }
  virtual BOOL getChildCount2(WORD& count) const { return FALSE; }
  virtual BOOL acceptsReplies() const { return TRUE; }

  // --- records ---
  // Writes the client record, kind byte first.
  virtual void flatten(CFlat& flat) const;
  // Reads a server record after its kind byte under the record flags;
  // returns the id of the item it is placed under in the outline. An author
  // that is not cached is only noted here (pendingAuthorId) and fetched by
  // the reader once the whole record is read.
  virtual DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session);
  // The gateway address kept for this item through the session: 1 and the
  // record filled, or 0 and the record as it was (also for a stored record
  // that ends early). A window given owns the wait: 0 once it went.
  int fetchRecord(CItemSession* session, CGatewayAddress& record, HWND window = nullptr) const;
  // Stores it as the item's record of kind 1: the result of the request.
  int sendRecord(CItemSession* session, const CGatewayAddress& record, HWND window = nullptr) const;

  // --- texts and looks ---
  virtual CString getTitle() const { return CString(); }
  virtual CString getDisplayTitle() const { return getTitle(); }
  // The row's icon: a cell of the given width at x of a strip.
  virtual RowIconStrip getIcon(int& width, int& x, CRowView* view) { return kStripNone; }
  virtual CString getOwnFileName() const { return CString(); }
  virtual BOOL hasParticipants() const { return FALSE; }
  virtual CUser* getAuthor() const { return author_; }
  virtual CItem* getTarget() { return this; }
  virtual UINT deleteLabelId() const { return 176; }
  virtual BOOL isValidUnder(const CItem* parent) const { return TRUE; }
  virtual void rememberLocalPath(CItemSession* session) {}

  // --- pending id lists ---
  // Reads count ids the server named without their records. FALSE for a
  // kind that keeps no such list: the ids are left unread.
  virtual BOOL addPendingIds(CFlat& flat, int count) { return FALSE; }
  virtual void setPendingList(CDWordArray* list) {}
  // A wait for the rows is on window's behalf when one is named: the
  // window that goes ends it (shell/windowwaits.h) and cancels the fetch.
  virtual BOOL fetchPendingChildren(CItemSession* session, BOOL wait, int index, HWND window = nullptr) {
    return TRUE;
  }
  virtual BOOL fetchPendingSiblings(CItemSession* session, BOOL wait, int index, HWND window = nullptr) {
    return TRUE;
  }
  virtual CDWordArray* getPendingList() const { return nullptr; }

  virtual CTextStyle* getTextStyle() const;
  // Lets go of the user records it counts (author, lock holder).
  virtual void dropUserRefs() { setAuthor(nullptr); }
  // The item belongs to an item cache.
  BOOL isCached() const { return cache_ != nullptr; }
  // Taken out of its owner's keeping (takeItemOut): the parts it carries go
  // with it, told to their own holders.
  virtual void takenOut() {}
  virtual BOOL isPlaceholder() const { return FALSE; }

  // --- state ---
  BOOL isNew() const { return hasState(kStateNew); }
  void setNew() { setState(kStateNew); }
  void clearNew() { clearState(kStateNew); }
  BOOL hasNewBelow() const { return hasState(kStateNewBelow); }
  void clearNewBelow() { clearState(kStateNewBelow); }
  BOOL isUnread() const { return hasState(kStateUnread); }
  void setUnread() { setState(kStateUnread); }
  void clearUnread() { clearState(kStateUnread); }
  BOOL isOpened() const { return hasState(kStateOpened); }
  void setOpened() { setState(kStateOpened); }
  BOOL hasContent() const { return (slots_ & kSlotContent) != 0; }
  // New and new-below from a record's state byte, and the child count.
  void setStateFromWire(WORD childCount, BYTE state);
  // One more child in the stored count (kinds that keep one).
  void incChildCount();

  // --- reading: the state bits as the user reads, reported to the server
  // through the session (readstate.cpp) ---
  // The user opened the item (or its row became the focus row).
  void openItem(CItemSession* session);
  // The item is read; a container's work is done on its parent.
  void markRead(CItemSession* session, BOOL tellServer);
  // On a thread root or container after one of its items was read.
  void markReadIfNoNewChildren(CItemSession* session);
  // On a parent whose child stopped being new.
  void updateNewBelow(CItemSession* session);
  // The whole thread below the item (a container's parent) is read.
  void markThreadRead(CItemSession* session);

  // Second state byte: bit 0 the server announced new content (message 57),
  // bit 1 a tree sync of the item ran in this session.
  BOOL hasServerUpdate() const { return (state2_ & 0x01) != 0; }
  void setServerUpdate() { state2_ |= 0x01; }
  void clearServerUpdate() { state2_ &= BYTE(~0x01); }
  BOOL wasTreeSynced() const { return (state2_ & 0x02) != 0; }
  void setTreeSynced() { state2_ |= 0x02; }
  // The server changed the record since it was read (a sync said so): its
  // next read brings the whole record, the summary's start of the text too.
  BOOL recordChanged() const { return (state2_ & 0x04) != 0; }
  void setRecordChanged() { state2_ |= 0x04; }
  void clearRecordChanged() { state2_ &= BYTE(~0x04); }
  void clearContentBits() { clearSlots(kSlotContent | kSlotRequested); }
  BOOL isContentRequested() const { return (slots_ & kSlotRequested) != 0; }

  // Display flag byte: bits 2-3 the mark level, 0x80 a one-participant subject.
  BYTE getDisplayFlags() const { return display_; }
  int markLevel() const { return (display_ >> 2) & 3; }
  // The row shows the mark level 0 to 3.
  void showMarkLevel(int level) { setMarkBits(level); }

  const CTime& getPostedTime() const { return posted_; }
  void setPostedTime(const CTime& t) { posted_ = t; }

  // Releases the old author through its cache and counts the new one.
  void setAuthor(CUser* user);
  // The author id a record named that was not cached yet, 0 for none.
  DWORD pendingAuthorId() const { return pendingAuthor_; }
  void clearPendingAuthor() { pendingAuthor_ = 0; }

  // --- tree walks over the raw links (codes 0 to 4 end a walk) ---
  CItem* getThreadRoot() const;
  CItem* getThreadRootOrContainer() const;
  CItem* getTopItem() const;
  BOOL hasSecondChild() const;

  // --- pending ids (lists kept by postboxes, folders, subjects, bulletins) ---
  int findPendingId(DWORD id) const;
  BOOL fetchPending(CItemSession* session, BOOL wait, int index, HWND window = nullptr);
  void movePendingIdsAfter(CItem* to, int index);
  void passPendingIds();

  // Counted handle of a user record, released the same way as an author.
  static void releaseUser(CUser* user);

 protected:
  // Bits 2-3 of the record flags, OR-ed in by the kinds that keep them.
  void takeMarkBits(WORD flags) { display_ |= BYTE(flags & kRecordMarkLevel); }
  void setDisplayFlags(BYTE bits) { display_ |= bits; }
  void clearDisplayFlags(BYTE bits) { display_ &= BYTE(~bits); }
  void setMarkBits(int level) { display_ = BYTE((display_ & ~0x0C) | ((level & 3) << 2)); }
  // Looks an author id up: 1 is the anonymous user; a cached user is taken at
  // once; anything else is left pending.
  void lookupAuthor(DWORD authorId, CItemSession* session);

  CTime posted_{kUnsetTime};
  BYTE display_ = 0;
  BYTE state2_ = 0;

 private:
  friend class CItemCache;
  DWORD id_ = 0;
  CUser* author_ = nullptr;
  DWORD pendingAuthor_ = 0;
  // Kept by the item cache only: the cache the item belongs to and its
  // neighbours in that cache's ring (older: less recently used).
  CItemCache* cache_ = nullptr;
  CItem* older_ = nullptr;
  CItem* newer_ = nullptr;
};

// The main frame's report of a data fault by message id (WM_USER+4).
typedef void (*ItemFaultReporter)(UINT messageId);
void setItemFaultReporter(ItemFaultReporter reporter);
// Tests: the once-per-run report may come again.
void resetItemFaultOnce();

// Texts of the string table, with the program's own wording when the table
// has no such id (tests and tools run without the resources).
CString itemString(UINT id, LPCSTR fallback);
