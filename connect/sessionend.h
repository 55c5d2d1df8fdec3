// How a transport session's end and a failed call reach the user and the
// connection: end reasons become posted messages and the connection's
// first error; call results become error boxes.
#pragma once

#include "platform/base/wintypes.h"

class CEnvelope;

// End reasons handed to CSession::onHangup.
enum SessionEndReason {
  kEndLineLost = -1,        // the network manager ended the call from outside
  kEndOrderly = 0,          // this side hung up
  kEndServerClosed = 1,     // the server closed the connection or sent its hang-up word
  kEndNoSendResponse = 2,   // a send got no response
  kEndNoServerSlot = 3,     // the server has no free session slot
  kEndIncorrectData = 4,    // the server sent what no server may send
};

// Results of a network call (CClientNetWnd::call).
enum CallResult {
  kCallConnected = 0,
  kCallUnreachable = 1,
  kCallNoLocalSlot = 2,
  kCallWrongVersion = 3,
  kCallNoAddress = 4,
  kCallServerFull = 5,      // the server answered the call with the server-full word
  kCallIncorrectData = 6,   // the server answered with what is no version packet
};

// The string id shown for an end reason; 0 for the orderly end.
UINT sessionEndMessageId(int reason);
// The text shown for an end reason (empty for the orderly end).
void sessionEndText(int reason, char* buffer, size_t size);

// Reports the end of a session whose receiving envelope is receiver (may be
// null): the message goes to the main frame unless the connection is quiet,
// the connection records the error and lets the session go.
void reportSessionEnd(int reason, CEnvelope* receiver);

// Shows the message of a failed call in an error box.
// reason: what the network library said of a failed call, added to the
// message of code 1 when not empty.
void reportTransportError(int code, LPCSTR reason = nullptr);
