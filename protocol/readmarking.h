// Read marking: the ids the user has not read are kept in the connection's
// read list; reading items clears them and tells the server (61, 63, the
// seen-id batch 60, and 59 for a whole subtree). The builders and the
// version check are members of CClientConnection (readmarking.cpp).
#pragma once

#include "protocol/job.h"

class CClientConnection;

// Opcodes of read marking.
enum ReadMarkOpcode : int {
  kSubtreeReadRequest = 59,
  kReadMarkMessage = 61,
  kReadListRequest = 62,
  kParentReadMessage = 63,
  kReadListUpload = 66,
};

// The reply to request 59: [u16 w, (w & 0x7FFF) u32 ids], bit 15 of w on
// the last flat. Each id still unread is cleared in the read list and on
// the loaded item, whose windows are told. A flat cut short ends the job.
class CIdListJob : public CJob {
 public:
  static constexpr WORD kLastFlat = 0x8000;

  CIdListJob(CClientConnection* connection, WORD jobId);
  int processFlat(CFlat* flat) override;
};
