// Item-record replies of any bytes for a children request of a section:
// records are read, linked and checked; nothing may read past the data,
// crash, hang or leak, and the session ends up open or closed, never stuck.
#include "fuzz/session_common.h"
#include "items/sectionitem.h"
#include "protocol/clientsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsession::SilentSession transport;
  auto [conn, session] = fuzzsession::openQuietSession(transport);
  auto* root = new CSectionItem;
  root->setId(100);
  session->linkRootItem(root);
  WORD id = conn->getChildren(root, 128, 1);
  for (const auto& body : fuzzsession::cut(data, size)) {
    if (!conn->findJobLocked(id)) break;
    fuzzsession::deliver(conn, id, body);
  }
  delete session;
  return 0;
}
