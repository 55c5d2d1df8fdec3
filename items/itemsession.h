// What the item model asks of the logged-on session it belongs to: the
// item cache of users, the read list, the requests by id and the waits for
// them, the session's windows and settings. The session controller
// implements it; tests implement it with a fake.
#pragma once

#include "platform/mfc/cstring.h"

class CFlat;
class CItem;
class CItemPool;
class COutlineSource;
class CUser;

class CItemSession {
 public:
  virtual ~CItemSession() = default;

  // --- the connection's item cache ---
  // The cached item with that id, or null; no reference is added.
  virtual CItem* findCachedItem(DWORD id) = 0;
  // Enters an item into the cache, which takes a reference.
  virtual void cacheItem(CItem* item) = 0;
  // Fetches one user record by id (request 2) into the cache and waits for
  // it. Called only between records, never while one is half read. FALSE
  // when the wait ended because the session is closing.
  virtual BOOL fetchUser(DWORD id) = 0;
  // The logged-on user's record, or null before logon.
  virtual CUser* currentUser() { return nullptr; }
  virtual void setCurrentUser(CUser* user) {}

  // --- state ---
  virtual BOOL isClosing() = 0;
  // The connection's read list marks the id unread.
  virtual BOOL isUnreadId(DWORD id) { return FALSE; }
  // A subject whose outline parent is this id carries participants.
  virtual BOOL subjectHasParticipants(DWORD parentId) { return FALSE; }
  // "NameStyle" of the preferences.
  virtual int nameStyle() { return 4; }
  virtual CItemPool* itemStore() { return nullptr; }

  // --- fetching pending ids ---
  // Registers the pending-fetch job for the requester and sends the request
  // 2 body. FALSE when nothing could be sent.
  virtual BOOL sendPendingFetch(CItem* requester, CFlat& body, int index) = 0;
  // Cancels the requester's fetch job when it is still registered.
  virtual void cancelPendingFetch(CItem* requester) {}
  // One round of the nested loop: TRUE when a message was dispatched.
  virtual BOOL pumpMessage() = 0;
  // Time since the later of start and the last received flat exceeds ms.
  virtual BOOL timedOut(DWORD startTick, DWORD ms) = 0;
  virtual DWORD requestTimeoutMs() { return 38000; }
  virtual void close() = 0;
  virtual void enterBusy() {}
  virtual void leaveBusy() {}
  // Command-UI update of the main frame's tool bar.
  virtual void updateToolbar() {}
  // Repaints every list window of the session.
  virtual void invalidateWindows() {}

  // --- item URLs and read marking ---
  // Request 25: the two ids an item URL is made of. FALSE when the lookup
  // failed.
  virtual BOOL lookupUrlIds(DWORD itemId, DWORD& first, DWORD& second) { return FALSE; }
  // Read mark 61 and parent read mark 63, sent at once without a job.
  virtual void sendReadMark(CItem* item) {}
  virtual void sendParentReadMark(CItem* item) {}
  // Request 59: the server marks the item's subtree read and answers with
  // the ids.
  virtual void requestSubtreeRead(CItem* item) {}
  // Marks the id read in the read list and batches it for request 60.
  virtual void queueSeenId(CItem* item) {}
  // Marks the id read in the read list only.
  virtual void markIdRead(DWORD itemId) {}
  // The session's windows: the item changed (change flag 2 for its state).
  virtual void notifyItemChanged(CItem* item, UINT bits) {}
  // The Track list: the item was read; its activity level may need
  // recomputing (it does so when the level is 0).
  virtual void trackItemRead(CItem* item) {}
  virtual void trackCheckActivity() {}
  // The tree as windows walk it, loading what is missing; null when the
  // session has none (walks then keep to loaded nodes).
  virtual COutlineSource* outlineSource() { return nullptr; }

  // --- records kept for an item (requests 14 and 15) ---
  // The bytes of the item's record of that kind into result: 1, or 0 when
  // the request failed (the server's message was shown) or the window the
  // wait is for (null: none) went meanwhile.
  virtual int fetchItemRecord(DWORD itemId, int recordKind, CFlat& result, HWND window) { return 0; }
  // Stores the record of that kind for the item: 1 when the server took it.
  virtual int sendItemRecord(DWORD itemId, int recordKind, const CFlat& record, HWND window) { return 0; }

  // --- local paths ---
  virtual void writeLocalPathMapping(CItem* item, const CString& path) {}
};
