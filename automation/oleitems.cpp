#include "automation/oleitems.h"

IMPLEMENT_DYNCREATE(COleItems, CDocument)

// No other program can reach this one yet: there is nothing to register,
// and that is not a failure.
BOOL registerAutomationServer(CMultiDocTemplate* documents) { return documents != nullptr; }
