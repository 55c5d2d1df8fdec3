// The channel of sockets routed through the discussion server (request 22):
// the connection only opens it; the job that carries the socket records
// belongs to the socket layer, which installs the maker of that job.
#pragma once

#include "platform/base/wintypes.h"

class CClientConnection;
class CJob;

// Makes and registers the routed-socket job under the request's job id.
typedef CJob* (*RoutedSocketJobMaker)(CClientConnection* connection, WORD jobId);
void setRoutedSocketJobMaker(RoutedSocketJobMaker maker);
