/*
 * Turns the reason a session ended, or the code of a failed call, into a message for the user. For
 * a session, the reason picks a string id, the message is posted unless the end was orderly or the
 * client keeps quiet, and the reason is then recorded on the connection. Call failures are shown
 * directly and touch no connection, though two of them borrow the session-end texts.
 */
#include "connect/sessionend.h"

#include <cstdio>
#include <string>

#include "connect/strings.h"
#include "platform/mfc/cstring.h"
#include "platform/res/stringtable.h"
#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "protocol/sessionstrings.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

namespace {

// An id that is not found gives an empty string, so callers can format or concatenate the result
// without a null check.
LPCSTR textOf(UINT id) {
  LPCSTR text = platformFindString(id);
  return text ? text : "";
}

}  // namespace

// 0 means there is nothing to tell. Unlisted reasons share kNetworkErrorId, which callers test for
// because its text takes the number.
UINT sessionEndMessageId(int reason) {
  switch (reason) {
    case kEndOrderly: return 0;
    case kEndLineLost: return kLineLostId;
    case kEndServerClosed: return kServerClosedId;
    case kEndNoSendResponse: return kNoSendResponseId;
    case kEndNoServerSlot: return kNoServerSlotId;
    case kEndIncorrectData: return CClientConnection::kBadDataMessage;
    default: return kNetworkErrorId;
  }
}

void sessionEndText(int reason, char* buffer, size_t size) {
  addConnectStrings();
  UINT id = sessionEndMessageId(reason);
  // Only the network error text serves as a format; the others pass through "%s", so a percent
  // sign in them prints as it stands.
  if (id == kNetworkErrorId)
    std::snprintf(buffer, size, textOf(id), reason);
  else
    std::snprintf(buffer, size, "%s", id ? textOf(id) : "");
}

void reportSessionEnd(int reason, CEnvelope* receiver) {
  addConnectStrings();
  // A null receiver, or one of another kind, leaves connection and client null: the user is still
  // told, but nothing is recorded or detached.
  auto* flatReceiver = dynamic_cast<CFlatReceiver*>(receiver);
  CConnection* connection = flatReceiver ? flatReceiver->connection() : nullptr;
  auto* client = dynamic_cast<CClientConnection*>(connection);
  BOOL quiet = client && !client->tellsUserOfEnd();
  if (reason != kEndOrderly && !quiet) {
    UINT id = sessionEndMessageId(reason);
    if (id == kNetworkErrorId) {
      // The text carries the number: formatted here, not shown with "%d".
      char text[256];
      sessionEndText(reason, text, sizeof text);
      postMessageText(id, text);
    } else {
      postMessageText(id, nullptr);
    }
  }
  if (!connection) return;
  // Stored before detachSession, after which neither pointer may be used.
  connection->setError(reason);
  // The controller may delete the connection here.
  if (client && reason != kEndOrderly) client->detachSession();
}

void reportTransportError(int code, LPCSTR reason) {
  addConnectStrings();
  switch (code) {
    case kCallUnreachable: {
      // The network library's own word on why, when it gave one.
      if (!reason || !*reason) {
        showMessageById(int(kServerUnreachableId), kProductNameId, nullptr);
      } else {
        const std::string text = std::string(textOf(kServerUnreachableId)) + "\n\n" + reason;
        showMessageBox(text.c_str(), int(kServerUnreachableId), kProductNameId, nullptr);
      }
      return;
    }
    case kCallNoLocalSlot: showMessageById(int(kNoLocalSlotId), kProductNameId, nullptr); return;
    case kCallWrongVersion: showMessageById(int(kTransportVersionId), kProductNameId, nullptr); return;
    case kCallServerFull: showMessageById(int(sessionEndMessageId(kEndNoServerSlot)), kProductNameId, nullptr); return;
    case kCallIncorrectData:
      addSessionStrings();
      showMessageById(int(sessionEndMessageId(kEndIncorrectData)), kProductNameId, nullptr);
      return;
    default: break;
  }
  char text[512];
  // Codes 256 to 511 hold a NetBIOS error raised by 256, so 261 is shown as 5; other codes appear
  // unchanged.
  UINT id = code >= 256 && code <= 511 ? kNetBiosErrorId : kNetworkErrorId;
  std::snprintf(text, sizeof text, textOf(id), id == kNetBiosErrorId ? code - 256 : code);
  showMessageBox(text, int(id), kProductNameId, nullptr);
}
