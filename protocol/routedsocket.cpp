#include "protocol/routedsocket.h"

#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"

namespace {
constexpr int kRoutedSocketRequest = 22;
RoutedSocketJobMaker jobMaker = nullptr;
}  // namespace

void setRoutedSocketJobMaker(RoutedSocketJobMaker maker) { jobMaker = maker; }

WORD CClientConnection::openWinsockChannel() {
  // Without the socket layer nobody would read the channel's records.
  if (!jobMaker) return 0;
  CFlat request(16, 16);
  const WORD id = startRequest(kRoutedSocketRequest, request);
  if (!id) return 0;
  CJob* job = jobMaker(this, id);
  if (!job) return 0;
  if (sendRequest(request)) return id;
  // No reply will come: the job ends now.
  job->done(nullptr);
  return 0;
}
