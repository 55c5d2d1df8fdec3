// A group of users: its name, description and member ids.
#pragma once

#include "items/direntry.h"

// Holds a user group read from and written to records. Reading a summary replaces the name and
// empties the member list, which the details, when present, refill along with the description.
class CGroupItem : public CDirEntry {
 public:
  CGroupItem() = default;

  BYTE getKind() const override { return kKindGroup; }
  BOOL resolvesAuthor() const override { return FALSE; }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override { return name; }
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;

  CString name;
  CString description;
  CDWordArray members;
};
