// The automation document: the class the automation template makes for
// other programs that drive this one. Its members come with the automation
// interface; until then the document and its registration stand empty.
#pragma once

#include "platform/mfc/doc.h"

class COleItems : public CDocument {
  DECLARE_DYNCREATE(COleItems)
};

// Connects the template to the automation class id and registers every class
// factory; TRUE when they are registered.
BOOL registerAutomationServer(CMultiDocTemplate* documents);
