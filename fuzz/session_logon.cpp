// The logon job fed any replies: the challenge, the status with the
// session's data and collation table, then item records of the initial
// tree. Nothing may crash, hang, leak or read past the data.
#include "fuzz/session_common.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsession::setUp();
  fuzzsession::SilentSession transport;
  auto* conn = new CClientConnection(&transport, "fuzz");
  conn->setQuiet(TRUE);
  CUser user;
  user.name.last = "fuzz";
  user.password = "pw";
  CLogonJob* job = startLogon(conn, nullptr, &user);
  WORD id = job ? job->jobId() : 0;
  for (const auto& body : fuzzsession::cut(data, size)) {
    if (!conn->findJobLocked(id)) break;
    fuzzsession::deliver(conn, id, body);
  }
  if (CClientSession* session = conn->clientSession()) {
    delete session;
  } else {
    // A connection going away leaves its jobs to whoever ends them.
    conn->abortAllJobs();
    delete conn;
  }
  return 0;
}
