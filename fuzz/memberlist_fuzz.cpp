// Replies of any bytes to a member list (request 38) or to items fetched by
// id (request 2): entries land whole or not at all, and nothing reads past
// the data, crashes, hangs or leaks.
#include "fuzz/session_common.h"
#include "items/item.h"
#include "protocol/clientsession.h"
#include "protocol/memberlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzzsession::setUp();
  fuzzsession::SilentSession transport;
  auto* conn = new CClientConnection(&transport, "fuzz");
  conn->setQuiet(TRUE);
  auto* session = new CClientSession(conn, nullptr);
  {
    CSortedPtrArray with(TRUE), without(TRUE);
    int own = 0;
    CWaitJob* job = nullptr;
    if (data[0] & 1)
      job = new CMemberListJob(conn, 7, &with, &without, &own, WORD(data[1] << 8 | data[2]));
    else
      job = new CNodeListJob(conn, &with);
    job->send();
    const WORD id = job->jobId();
    for (const auto& body : fuzzsession::cut(data + 3, size - 3)) {
      if (!conn->findJobLocked(id)) break;
      fuzzsession::deliver(conn, id, body);
    }
    if (CJob* left = conn->findJobLocked(id)) left->done(nullptr);
    for (int i = 0; i < with.getCount(); ++i)
      if (!with[i]) __builtin_trap();
    if (own != 0 && own != 1) __builtin_trap();
  }
  delete session;
  return 0;
}
