// What an item asks of the outline window it paints its row in.
#pragma once

#include "platform/base/wintypes.h"

class CItemSession;

class CRowView {
 public:
  virtual ~CRowView() = default;
  // The posting icons in their alternative form.
  virtual BOOL altPostingIcons() const { return FALSE; }
  // The session whose user the rows are painted for.
  virtual CItemSession* itemSession() const { return nullptr; }
};
