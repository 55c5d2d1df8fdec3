// Replies of any bytes to a search (request 7), as the automation search
// reads them: hits, ends and garbled flags; nothing may read past the
// data, crash, hang or leak, and the session ends up open or closed.
#include "automation/autosearch.h"
#include "fuzz/session_common.h"
#include "protocol/clientsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsession::SilentSession transport;
  auto [conn, session] = fuzzsession::openQuietSession(transport);
  {
    CAutoSearchResult result(session);
    auto* job = new CAutoSearchJob(conn, &result);
    job->setKeep();
    const WORD id = job->send() ? job->jobId() : 0;
    for (const auto& body : fuzzsession::cut(data, size)) {
      if (!id || !conn->findJobLocked(id)) break;
      fuzzsession::deliver(conn, id, body);
    }
    delete job;
  }
  delete session;
  return 0;
}
