// A logged-on session over a recording transport whose section tree a test
// builds, for the tests of the Dorvel window and its band.
#pragma once

#include <vector>

#include "items/direntry.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "tests/protocol/protocol_doubles.h"

inline CSectionItem* makeSection(DWORD id, LPCSTR name) {
  auto* s = new CSectionItem;
  s->setId(id);
  s->name = name;
  s->rights = CSectionItem::kRightRead;
  return s;
}

inline CDirEntry* makePostbox(DWORD id) {
  auto* p = new CDirEntry;
  p->setId(id);
  return p;
}

// The posted messages, a window's close among them, but not the timers:
// for a test that runs a window's close timer itself, whose real tick could
// come first on a slow machine and free the window the test then ticks.
inline void pumpButTimers() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
         PeekMessageA(&msg, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_REMOVE))
    DispatchMessageA(&msg);
}

// A logged-on session whose tree a test builds: a top section with its
// postbox and the subsections given, all loaded, so nothing asks a server.
struct TreeSession {
  explicit TreeSession(BOOL admin = FALSE) : TreeSession(nullptr, admin) {}
  // Over another transport (a loop-back server that answers).
  explicit TreeSession(CSession* over, BOOL admin = FALSE) {
    connection = new CClientConnection(over ? over : &transport, "Main");
    session = new CClientSession(connection, nullptr);
    auto* user = new CUser;
    user->name.first = "Ann";
    user->name.last = "Smith";
    user->option08 = admin;
    connection->setCurrentUser(user);
    // The test's own hold: the session outlives the windows it opens.
    session->addRef();
    top = makeSection(100, "Dorvel");
    session->linkRootItem(top);
    session->linkNextSibling(top, nullptr);
    addPostbox(top, 101);
  }
  // An empty postbox as the section's only child so far.
  void addPostbox(CSectionItem* section, DWORD id) {
    CDirEntry* postbox = makePostbox(id);
    session->linkFirstChild(section, postbox);
    session->linkFirstChild(postbox, nullptr);
    session->linkNextSibling(postbox, nullptr);
  }
  // Subsections of parent, in the order given, after its postbox.
  std::vector<CSectionItem*> addSections(CSectionItem* parent, std::vector<LPCSTR> names, DWORD firstId) {
    std::vector<CSectionItem*> made;
    CItem* last = parent->getFirstChild();
    while (isNode(last->getNextSibling())) last = last->getNextSibling();
    for (LPCSTR name : names) {
      CSectionItem* s = makeSection(firstId++, name);
      session->linkNextSibling(last, s);
      addPostbox(s, firstId++);
      made.push_back(s);
      last = s;
    }
    session->linkNextSibling(last, nullptr);
    return made;
  }
  ~TreeSession() { session->release(); }
  TreeSession(const TreeSession&) = delete;
  TreeSession& operator=(const TreeSession&) = delete;

  tmtest::TestSession transport;
  CClientConnection* connection;
  CClientSession* session;
  CSectionItem* top;
};

