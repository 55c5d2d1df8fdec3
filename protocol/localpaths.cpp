/*
 * Keeps the mapping in INI entries whose section is made from the server id and whose key is the
 * item id, both in hex: item 255 on server 16 is "ff" under "svr10".
 */
#include "protocol/localpaths.h"

#include "items/item.h"
#include "items/node.h"
#include "protocol/clientsession.h"
#include "shell/inifile.h"

namespace {
CString serverSection(CClientSession* session) {
  CString section;
  DWORD serverId = session && session->connection() ? session->connection()->serverId : 0;
  section.Format("svr%lx", static_cast<unsigned long>(serverId));
  return section;
}

CString itemKey(const CItem* item) {
  CString key;
  key.Format("%lx", static_cast<unsigned long>(item->getId()));
  return key;
}
}  // namespace

void findLocalPathMapping(CClientSession* session, CItem* item, CString& path) {
  path.Empty();
  if (!session || !item) return;
  CIniFile ini;
  const CString section = serverSection(session);
  // An empty entry counts as none. Only a folder passes the search on to its parent; an item of
  // another kind ends it after its own lookup.
  for (CItem* at = item; isNode(at); at = at->getParent()) {
    path = ini.getString(section, itemKey(at), "");
    if (!path.IsEmpty() || at->getKind() != kKindFolder) return;
  }
}

BOOL writeLocalPathMapping(CClientSession* session, CItem* item, LPCSTR path) {
  if (!session || !item) return FALSE;
  return CIniFile().writeString(serverSection(session), itemKey(item), path);
}
