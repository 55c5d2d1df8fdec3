// Items from records: the empty item of each node kind, and the reading of
// one server record into a new item.
#pragma once

#include "items/item.h"

class CFlat;
class CItemSession;

// The empty item of a kind; participants picks the subject with a
// participant list. Null for a kind no record may carry (0, 3, 10, 14 to 18,
// above 20).
CItem* createItemForKind(BYTE kind, BOOL participants = FALSE);
BOOL isValidRecordKind(BYTE kind);

enum CRecordResult {
  kRecordItem,         // an item was made
  kRecordConsumed,     // a user record went into the item cache
  kRecordInvalidKind,  // the session must close with message 1099
  kRecordTruncated,    // the record ends before its fields do
  kRecordSessionClosed,
};

// Reads one record (kind byte first) under the record flags. The whole
// record is read before the author is fetched, so the wait for an author
// never runs with a record half read; a session that closes during that
// wait yields no item. parentId receives the record's outline parent id.
CItem* createNodeFromRecord(CFlat& flat, WORD flags, CItemSession* session, DWORD* parentId,
                            CRecordResult* result);

// The text of message 1099 for a record of an invalid kind: the first two
// u32 of the flat, or 0 and 0 followed by "?" when it holds fewer than 8
// bytes.
CString invalidDataText(const CFlat& flat);
