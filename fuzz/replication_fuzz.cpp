// Replies of any bytes to each replication request (request 54): records
// filled whole or not at all, lists holding only whole entries, and nothing
// reads past the data, crashes, hangs or leaks.
#include <functional>
#include <iterator>

#include "fuzz/session_common.h"
#include "protocol/clientsession.h"
#include "protocol/replication.h"

// The first input byte picks one replication job, and the remaining bytes are cut into replies
// delivered to it under its job id. The jobs write into locals of an inner block, which are
// checked once the job has ended. The session is deleted last and takes the connection with it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzsession::setUp();
  fuzzsession::SilentSession transport;
  auto* conn = new CClientConnection(&transport, "fuzz");
  conn->setQuiet(TRUE);
  auto* session = new CClientSession(conn, nullptr);
  {
    BYTE status = 0;
    CServerRecord server;
    server.name = "fuzz";
    CSubscriptionRecord subscription;
    CPublicationNumbers numbers;
    CFlat copy;
    CObArray list;
    // Indexed by the first byte modulo the table's length, 18 here: byte 20 gives 2, the
    // create-server job. Reordering entries changes what existing inputs exercise.
    const std::function<CReplJob*(WORD)> makers[] = {
        [&](WORD id) { return new CReplServerListJob(conn, id, &list); },
        [&](WORD id) { return new CReplServerInfoJob(conn, id, &server); },
        [&](WORD id) { return new CReplCreateServerJob(conn, id, &server); },
        [&](WORD id) { return new CReplUpdateServerJob(conn, id, &status); },
        [&](WORD id) { return new CReplDeleteServerJob(conn, id, &status); },
        [&](WORD id) { return new CReplSubscribableListJob(conn, id, &list); },
        [&](WORD id) { return new CReplPublicationJob(conn, id, &numbers); },
        [&](WORD id) { return new CReplSectionUpdateJob(conn, id, &status); },
        [&](WORD id) { return new CReplSubscribeSectionJob(conn, id); },
        [&](WORD id) { return new CReplSubscriptionJob(conn, id, &status, &subscription); },
        [&](WORD id) { return new CReplSubscriptionListJob(conn, id, &list); },
        [&](WORD id) { return new CReplSubscriptionUpdateJob(conn, id, &status); },
        [&](WORD id) { return new CReplPublishedServersJob(conn, id, &list); },
        [&](WORD id) { return new CReplRemoteGroupsJob(conn, id, &list); },
        [&](WORD id) { return new CReplPublishGroupJob(conn, id, &status); },
        [&](WORD id) { return new CReplObtainGroupJob(conn, id); },
        [&](WORD id) { return new CReplCancelPublicationJob(conn, id, &status); },
        [&](WORD id) { return new CReplReplyCopyJob(conn, id, &copy); },
    };
    CFlat request;
    const WORD id = conn->startRequest(CReplJob::kOpcode, request);
    request.putByte(data[0]);
    // The returned pointer is dropped; from here on the job is reached only through its id.
    makers[data[0] % std::size(makers)](id);
    conn->sendRequest(request);
    // After the first byte, 02 AA BB 09 CC gives two replies, AA BB and CC, as a length past the
    // end is cut short.
    for (const auto& body : fuzzsession::cut(data + 1, size - 1)) {
      // Looked up afresh each time, since a reply may have ended the job.
      if (!conn->findJobLocked(id)) break;
      fuzzsession::deliver(conn, id, body);
    }
    // A job still waiting may point to this block's locals, so it is ended while they exist.
    if (CJob* left = conn->findJobLocked(id)) left->done(nullptr);
    for (int i = 0; i < list.GetSize(); ++i) {
      if (!list[i]) __builtin_trap();
      // The array does not delete its elements, so they are freed here.
      delete list[i];
    }
    if (subscription.secondInt < 0 || subscription.secondInt > 0xFFFF) __builtin_trap();
  }
  delete session;
  return 0;
}
