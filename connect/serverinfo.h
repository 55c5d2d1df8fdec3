// The connection address of a replication server record, the part of the
// record that the transport panels read and write.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

// Server types of a record: the panel that edits its address.
enum ServerInfoType {
  kServerTypeSpx = 0,
  kServerTypeNetBios = 1,
  kServerTypeTcp = 2,
  kServerTypeAsync = 3,
  kServerTypeVines = 6,
  kServerTypeNone = 9,
};

class CServerInfo : public CObject {
 public:
  // 1: the address text is an IPX/SPX network and node ("network:node") or a
  // dotted TCP/IP address; 0: a server or host name.
  int addressForm = 0;
  // As the address part of a stored connection definition, without "#".
  CString addressText;
  // Set by a panel that changed the address.
  int changed = 0;
  int serverType = kServerTypeNone;
};
