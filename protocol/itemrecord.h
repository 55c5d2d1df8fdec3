// The client side of item records on the wire: the connection's reading of
// a record into an item (items/nodefactory does the fields), and what a
// record that must not be read does to the session.
#pragma once

#include "platform/mfc/cstring.h"

class CClientConnection;
class CFlat;

constexpr UINT kInvalidDataMessage = 1099;

// Closes the connection's session for a record it must not read and, unless
// the connection is quiet, has the main frame show the diagnostic text
// (string 1099 with the first two u32 of the flat). Returns the text.
CString reportInvalidRecord(CClientConnection* connection, const CFlat& flat);
