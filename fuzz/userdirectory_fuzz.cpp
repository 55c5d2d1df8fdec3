// Replies of any bytes to a user directory fetch (request 34), forwards or
// backwards from any slot: users are filed whole or not at all, slots are
// marked only inside the table, and nothing reads past the data, crashes,
// hangs or leaks.
#include "fuzz/session_common.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/userdirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzzsession::setUp();
  fuzzsession::SilentSession transport;
  auto* conn = new CClientConnection(&transport, "fuzz");
  conn->setQuiet(TRUE);
  auto* session = new CClientSession(conn, nullptr);
  {
    CUserSlots slots;
    // Some slots already fetched, so that the walks meet them.
    slots.markEmpty(data[0] % CUserSlots::kSlots);
    const WORD slot = WORD((data[1] << 8 | data[2]) % 700);
    auto* job = new CGetUsersJob(conn, slot, nullptr, BYTE(1 + (data[0] & 1)), BYTE(data[1]), 0, &slots);
    const WORD id = job->jobId();
    for (const auto& body : fuzzsession::cut(data + 3, size - 3)) {
      if (!conn->findJobLocked(id)) break;
      fuzzsession::deliver(conn, id, body);
    }
    if (CJob* left = conn->findJobLocked(id)) left->done(nullptr);
    for (int s = 0; s < CUserSlots::kSlots; ++s)
      for (CUser* u : slots.users(s))
        if (!u) __builtin_trap();
  }
  delete session;
  return 0;
}
