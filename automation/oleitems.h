// The automation class: every object another program drives (the
// application, a Dorvel, a section, a subject ...) is a COleItems wrapper
// around one reference to an OleItem, reached by member name or dispatch
// id through the program's local automation socket.
#pragma once

#include <string>

#include "automation/oleitem.h"
#include "platform/mfc/doc.h"
#include "platform/ole/dispatch.h"

class COleItems : public CDocument, public CAutoDispatch {
  DECLARE_DYNCREATE(COleItems)

 public:
  // Takes over the item's reference; none makes a new application object.
  explicit COleItems(OleItem* item = nullptr);
  ~COleItems() override;

  OleItem* oleItem() const { return item_; }
  const DispatchMap& dispatchMap() const override;
  int16_t invokeMember(int index, const std::vector<DispArg>& args, DispResult* result) override;

  static const char* const kProgId;  // "Tesmarin.Application"
  static const char* const kClsid;

 private:
  int16_t invokeOn(OleItem* o, int index, const std::vector<DispArg>& args, DispResult* result);

  OleItem* item_;
};

// The members by position: ids 0 (Name) and 2 to 52.
const DispatchMap& oleItemsDispatchMap();

// The automation class's factory and registration: the per-user registry
// entry, the socket other programs call through (message 1089 when it
// cannot open) and, for a program started with "-Automation" or
// "-Embedding", its end at the last release. TRUE when automation runs.
BOOL registerAutomationServer(CMultiDocTemplate* documents);
// The factory and the socket alone (the program's registration calls it).
BOOL startAutomationServer(std::string* error);
// Closes the socket (at exit).
void unregisterAutomationServer();
