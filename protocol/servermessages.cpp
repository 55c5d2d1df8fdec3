#include "protocol/servermessages.h"

#include <map>
#include <mutex>

#include "items/direntry.h"
#include "items/groupitem.h"
#include "items/itemref.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/res/stringtable.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "protocol/tracklist.h"
#include "shell/flat.h"
#include "protocol/retrievaljobs.h"
#include "protocol/trace.h"
#include "protocol/treesync.h"
#include "platform/ui/controls.h"
#include "platform/mfc/wnd.h"
#include "platform/ui/dialog.h"
#include "shell/dialog3d.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"

namespace {

ServerMessageHooks hooks;

const ResString kStrings[] = {
    {5020, "WARNING: %08X Server could not find jobid %d"},
    {5021, "Message from Server"},
};
std::once_flag stringsAdded;

constexpr int kUpdateUser = 12;
constexpr int kUpdateGroup = 13;
constexpr int kUpdateSection = 4;
constexpr DWORD kStyleButtons = 0x0F;
// The box styles a server may ask for: buttons, icon and default button.
// Modality and the rest of the flags stay the program's choice.
constexpr DWORD kServerStyleMask = 0x0FFF;
constexpr DWORD kLastDefinedButtons = 5;  // MB_RETRYCANCEL

// The open server message box (one for the whole program): its window, and
// whether one is being shown at all.
HWND serverBox = nullptr;
bool serverBoxShowing = false;
// The packets received when the last server box closed: messages of these
// were waiting while it was open, later in the packet that opened it.
DWORD packetsAtBoxClose = 0;

// --- the notice window ------------------------------------------------------

// The notice of message 30 with style 0: a modeless dialog of its own, one
// per connection, that closes on OK and Cancel and deletes itself once its
// window has gone.
constexpr UINT kNoticeTemplateId = 10013;
const DLGITEMTABLE kNoticeItems[] = {
    {"Static", "#32516", -1, 8, 10, 21, 20, SS_ICON, 0, nullptr},
    {"Static", "", kNoticeTextId, 36, 10, 170, 48, SS_LEFT, 0, nullptr},
    {"Button", "OK", IDOK, 84, 64, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
};
const DLGTABLE kNoticeTemplate = {int(kNoticeTemplateId), nullptr,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER, 0, 0,
                                  0, 214, 84, "Message From Tesmarin Server", nullptr, 8, "MS Sans Serif",
                                  kNoticeItems, int(sizeof kNoticeItems / sizeof kNoticeItems[0])};
std::once_flag noticeTemplateAdded;

class CServerNoticeDlg;
std::map<CClientConnection*, CServerNoticeDlg*> notices;

class CServerNoticeDlg : public CDialog3D {
 public:
  explicit CServerNoticeDlg(CClientConnection* connection)
      : CDialog3D(kNoticeTemplateId, nullptr), connection_(connection) {
    std::call_once(noticeTemplateAdded, [] { platformAddDialogTemplates(&kNoticeTemplate, 1); });
  }
  ~CServerNoticeDlg() override {
    if (connection_) notices.erase(connection_);
  }
  // The connection went first.
  void forgetConnection() { connection_ = nullptr; }
  // Made without an owner: the notice stands on its own beside the frame.
  BOOL open() { return createFrom(&kNoticeTemplate, nullptr); }

 protected:
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override { delete this; }

 private:
  CClientConnection* connection_;
};

void showNotice(CClientConnection& connection, LPCSTR text) {
  auto at = notices.find(&connection);
  if (at != notices.end() && at->second->m_hWnd) {
    at->second->SetDlgItemText(kNoticeTextId, text);
    return;
  }
  auto* notice = new CServerNoticeDlg(&connection);
  if (!notice->open()) {
    notice->forgetConnection();
    delete notice;
    return;
  }
  notices[&connection] = notice;
  notice->SetDlgItemText(kNoticeTextId, text);
  notice->ShowWindow(SW_SHOW);
  if (HWND ok = ::GetDlgItem(notice->m_hWnd, IDOK)) ::SetFocus(ok);
}

// --- message 30 ---------------------------------------------------------------

// FALSE when the flat is no message for the user: it does not read whole
// as a style and a text, or the text holds control characters.
bool onUserMessage(CClientConnection& connection, CFlat* flat) {
  const DWORD style = DWORD(flat->getNumber());
  CString text;
  flat->getString(text);
  if (flat->isExhausted() || flat->bytesLeft() != 0) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    const BYTE c = BYTE(text[i]);
    if (c < ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  if (connection.isQuiet()) return true;
  const DWORD buttons = style & kStyleButtons;
  // Undefined button sets get the plain notice rather than a box nobody can answer.
  if (buttons == 0 || buttons > kLastDefinedButtons) {
    showNotice(connection, text);
    return true;
  }
  // One server box at a time: a second one that comes while it is open is
  // dropped, and so is one that waited in the same packet meanwhile.
  if (serverBoxShowing) return true;
  const DWORD packet = packetBeingDelivered();
  if (packet != 0 && packet <= packetsAtBoxClose) return true;
  CClientSession* session = connection.clientSession();
  CString caption;
  caption.LoadString(kServerMessageCaptionId);
  serverBoxShowing = true;
  const int result = ownMessageBox(mainFrameWindow(), text, caption, style & kServerStyleMask, nullptr, nullptr, 0,
                                   &serverBox);
  serverBoxShowing = false;
  serverBox = nullptr;
  packetsAtBoxClose = receivedPacketCount();
  // The box ran a message loop: the session or its connection may be gone.
  if (!session || !isOpenSession(session) || session->isClosing() || !session->connection()) return true;
  CFlat answer(16, 16);
  answer.putNumber(30);
  answer.putNumber(result);
  answer.finish();
  session->connection()->send(answer, 0);
  return true;
}

// --- dynamic updates ------------------------------------------------------------

// Request 2 for one id with the mode; TRUE when a record arrived.
BOOL fetchOne(CClientConnection& connection, CItem* item, int mode) {
  auto* job = new CGetItemsJob(&connection, item);
  CFlat& request = job->requestFlat();
  request.putByte(BYTE(mode));
  request.putNumber(1);
  request.putLong(item->getId());
  if (!job->send()) return FALSE;
  if (!job->waitFor()) {
    // The job may still be registered: it must not keep the item.
    connection.notifyJobsItemRemoved(item);
    return FALSE;
  }
  return item->getPostedTime().GetTime() > kUnsetTime;
}

void onUserUpdate(CClientConnection& connection, CClientSession* session, int flag, DWORD id, CFlat* flat) {
  CString name;
  CUser* made = nullptr;
  if (flag == 0) {
    flat->getString(name);
  } else {
    CItem* known = session->findLoadedItem(id);
    if (!known) {
      made = new CUser;
      made->setId(id);
      CItemRef hold(made);
      if (!fetchOne(connection, made, 3)) {
        hold.release();
        delete made;
        return;
      }
      known = made;
    }
    name = known->getTitle();
  }
  const int slot = session->collator().nameSlot(name);
  if (hooks.forgetUserSlot) hooks.forgetUserSlot(&connection, slot);
  delete made;
}

void onGroupUpdate(CClientConnection& connection, int flag, DWORD id) {
  CPtrArray* groups = hooks.groupList ? hooks.groupList(&connection) : nullptr;
  if (!groups || groups->GetSize() == 0) return;
  if (flag == 0) {
    for (INT_PTR i = 0; i < groups->GetSize(); ++i) {
      auto* group = static_cast<CGroupItem*>(groups->GetAt(i));
      if (group->getId() == id) {
        groups->RemoveAt(i);
        delete group;
        return;
      }
    }
    return;
  }
  if (flag != 1) return;
  auto* group = new CGroupItem;
  group->setId(id);
  CItemRef hold(group);
  BOOL fetched = fetchOne(connection, group, 3);
  hold.release();
  // The wait ran a message loop: ask for the list again.
  groups = hooks.groupList ? hooks.groupList(&connection) : nullptr;
  if (!fetched || !groups) {
    delete group;
    return;
  }
  INT_PTR at = 0;
  while (at < groups->GetSize() && static_cast<CGroupItem*>(groups->GetAt(at))->name.Compare(group->name) <= 0) ++at;
  groups->InsertAt(at, group);
}

void layout(CClientSession* session) {
  if (hooks.layoutTiles) hooks.layoutTiles(session);
}

// The node is the item or lies below it.
BOOL isWithin(CItem* node, CItem* item) {
  for (CItem* n = node; isNode(n); n = n->getParent())
    if (n == item) return TRUE;
  return FALSE;
}

void onSectionUpdate(CClientConnection& connection, CClientSession* session, int flag, DWORD id, CFlat* flat) {
  const BOOL hasTiles = hooks.shownItem != nullptr;
  if (flag == 0) {
    CItem* item = session->findLoadedItem(id);
    if (!item) return;
    CItem* shown = hasTiles ? hooks.shownItem(session) : nullptr;
    // A window standing in the section or below it leaves it, as one
    // standing in the section itself does.
    if (shown && !isWithin(shown, item)) {
      if (hooks.reloadTiles) hooks.reloadTiles(session, nullptr, TRUE);
      session->removeItemFromStore(item);
      if (hooks.reloadTiles) hooks.reloadTiles(session, shown, FALSE);
    } else {
      CItem* parent = isNode(item->getParent()) ? item->getParent() : nullptr;
      // A root section has no parent: the window goes to another root, or,
      // with none left, shows nothing (the reload on null).
      if (!parent) parent = isNode(item->getNextSibling()) ? item->getNextSibling() : nullptr;
      if (!parent) parent = isNode(item->getPrevSibling()) ? item->getPrevSibling() : nullptr;
      if (hasTiles && !session->isQuiet()) {
        showMessageBox("This section has been deleted.", 0, kProductNameId, nullptr);
        if (hooks.reloadTiles) hooks.reloadTiles(session, parent, FALSE);
      }
      if (hooks.reloadTiles) hooks.reloadTiles(session, nullptr, TRUE);
      session->removeItemFromStore(item);
      if (hooks.reloadTiles) hooks.reloadTiles(session, parent, FALSE);
    }
    layout(session);
    return;
  }
  if (flag == 1) {
    const DWORD parentId = flat->getLong();
    CItem* parent = session->findLoadedItem(parentId);
    if (!parent) return;
    CItem* last = parent->getFirstChild();
    if (!isNode(last)) return;
    if (linkValue(last->getNextSibling()) == kLinkReleased || linkValue(last->getNextSibling()) == kLinkRequested)
      return;
    for (;;) {
      if (last->getId() == id) return;
      if (!isNode(last->getNextSibling())) break;
      last = last->getNextSibling();
    }
    auto* added = new CSectionItem;
    added->setId(id);
    CItemRef hold(added);
    BOOL fetched = fetchOne(connection, added, 1);
    hold.release();
    // The wait ran a message loop: the chain may have changed under it.
    if (!fetched || !session->findLoadedItem(parentId) || !session->findLoadedItem(last->getId()) ||
        session->findLoadedItem(id)) {
      delete added;
      return;
    }
    session->linkNextSibling(last, added);
    auto* entry = new CDirEntry;
    entry->setId(id + 1);
    session->linkFirstChild(added, entry);
    entry->setFirstChild(linkCode(kLinkNotLoaded));
    entry->setNextSibling(linkCode(kLinkNone));
    layout(session);
    return;
  }
  if (flag == 2) {
    CItem* item = session->findLoadedItem(id);
    if (!item) return;
    if (fetchOne(connection, item, 1)) layout(session);
  }
}

void onDynamicUpdate(CClientConnection& connection, CFlat* flat) {
  const int flag = flat->getByte();
  const int type = flat->getByte();
  const DWORD id = flat->getLong();
  if (flat->isExhausted()) return;
  if (id == 0) {
    protocolTrace(4, kTraceProtocol, "Zero LSEQ received on a dynamic update for type %d", type);
    return;
  }
  CClientSession* session = connection.clientSession();
  switch (type) {
    case kUpdateUser:
      if (session) onUserUpdate(connection, session, flag, id, flat);
      break;
    case kUpdateGroup:
      onGroupUpdate(connection, flag, id);
      break;
    case kUpdateSection:
      if (session) onSectionUpdate(connection, session, flag, id, flat);
      break;
  }
}

// --- notices ------------------------------------------------------------------------

// The open end of the item's loaded children is marked complete.
void closeChildList(CItem* item) {
  CItem* child = item->getFirstChild();
  if (!isNode(child)) return;
  while (isNode(child->getNextSibling())) child = child->getNextSibling();
  if (needsLoad(child->getNextSibling()) && linkValue(child->getNextSibling()) != kLinkRequested)
    child->setNextSibling(linkCode(kLinkNone));
}

void onActivity(CClientConnection& connection, CFlat* flat) {
  const DWORD trackedId = flat->getLong();
  flat->getByte();
  const DWORD itemId = flat->getLong();
  CClientSession* session = connection.clientSession();
  if (flat->isExhausted() || !session) return;
  if (CItem* item = session->findLoadedItem(itemId)) closeChildList(item);
  if (hooks.trackActivity)
    hooks.trackActivity(session, trackedId);
  else if (CTrackList* track = CTrackList::find(session))
    track->onActivityForId(trackedId);
}

void onTrackEntry(CClientConnection& connection, CFlat* flat) {
  const DWORD id = flat->getLong();
  const int type = flat->getByte();
  CClientSession* session = connection.clientSession();
  if (flat->isExhausted() || type != 7 || !session) return;
  if (hooks.fetchTrackEntryQuietly)
    hooks.fetchTrackEntryQuietly(session, id);
  else if (CTrackList* track = CTrackList::find(session))
    track->fetchEntryQuietly(id);
}

void onItemState(CClientConnection& connection, int id, CFlat* flat) {
  const DWORD itemId = flat->getLong();
  CClientSession* session = connection.clientSession();
  if (flat->isExhausted() || !session) return;
  CItem* item = session->findLoadedItem(itemId);
  if (!item) return;
  if (id == 58) {
    item->setState(kStateNewBelow);
  } else {
    item->setNew();
    item->setServerUpdate();
  }
  session->notifyWindows(item, CClientSession::kChangeChildList);
}

}  // namespace

void setServerMessageHooks(const ServerMessageHooks& h) { hooks = h; }

BOOL handleServerMessage(CClientConnection& connection, int id, CFlat* flat) {
  std::call_once(stringsAdded, [] { platformAddStrings(kStrings); });
  switch (id) {
    case 0:
    case 40:
      return TRUE;
    case 17:
      onDynamicUpdate(connection, flat);
      return TRUE;
    case 30:
      return onUserMessage(connection, flat) ? TRUE : FALSE;
    case 35:
      onActivity(connection, flat);
      return TRUE;
    case 39:
      onTrackEntry(connection, flat);
      return TRUE;
    case 44:
      if (hooks.upgradeOffer) hooks.upgradeOffer(&connection, flat);
      return TRUE;
    case 52:
      if (CTreeSyncJob* sync = connection.recursiveSync())
        sync->processFlat(flat);
      return TRUE;
    case 57:
    case 58:
      onItemState(connection, id, flat);
      return TRUE;
    default:
      return FALSE;
  }
}

void forgetServerNotice(CClientConnection* connection) {
  auto at = notices.find(connection);
  if (at == notices.end()) return;
  at->second->forgetConnection();
  notices.erase(at);
}

HWND serverNoticeWindow(CClientConnection* connection) {
  auto at = notices.find(connection);
  return at == notices.end() ? nullptr : at->second->m_hWnd;
}

BOOL serverMessageBoxShowing() { return serverBoxShowing; }
