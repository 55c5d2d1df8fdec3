// Messages the server sends on its own (ids 0 to 58): dynamic updates of
// users, groups and sections, message boxes for the user, activity and Track
// notices, the upgrade offer, further tree-sync records and item state.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/ui/winuser.h"

class CClientConnection;
class CClientSession;
class CFlat;
class CItem;

// String ids of the dispatcher's texts.
constexpr UINT kServerMessageCaptionId = 5021;  // "Message from Server"
// The notice window's text control.
constexpr int kNoticeTextId = 2125;

// What the server messages change in windows and lists that other parts of
// the program own. Each hook may be null: that part is not there.
struct ServerMessageHooks {
  // Message 44: the upgrade offer.
  void (*upgradeOffer)(CClientConnection* connection, CFlat* flat) = nullptr;
  // Message 39 with entry type 7: the Track list fetches the entry quietly.
  void (*fetchTrackEntryQuietly)(CClientSession* session, DWORD id) = nullptr;
  // Message 35: activity on a tracked id.
  void (*trackActivity)(CClientSession* session, DWORD trackedId) = nullptr;
  // A user's name changed: the user directory forgets the slot's list.
  void (*forgetUserSlot)(CClientConnection* connection, int slot) = nullptr;
  // The loaded groups of the connection (CGroupItem pointers in name
  // order), or null when the list was never loaded.
  CPtrArray* (*groupList)(CClientConnection* connection) = nullptr;
  // The session's Dorvel tile window: the item it shows, reloading it on an
  // item (clearing its tiles first when asked) and laying it out anew.
  // shownItem null: the session has no tile window. Reloading on null
  // without clearing leaves the window showing nothing.
  CItem* (*shownItem)(CClientSession* session) = nullptr;
  void (*reloadTiles)(CClientSession* session, CItem* on, BOOL clearFirst) = nullptr;
  void (*layoutTiles)(CClientSession* session) = nullptr;
};
void setServerMessageHooks(const ServerMessageHooks& hooks);

// Handles server message id (read position after the id). FALSE when the
// client does not handle that id: the caller closes the session.
BOOL handleServerMessage(CClientConnection& connection, int id, CFlat* flat);

// The connection is going away: its notice window forgets it.
void forgetServerNotice(CClientConnection* connection);
// The connection's notice window, or null.
HWND serverNoticeWindow(CClientConnection* connection);
// A server message box is being shown.
BOOL serverMessageBoxShowing();
