// A user record: the person's name, directory texts and flags. User records
// are authors, lock holders and participants of other items; the item cache
// keeps one object per user id.
#pragma once

#include "items/direntry.h"
#include "items/username.h"

class CUser : public CDirEntry {
 public:
  // Record flags word bits.
  static constexpr WORD kReplicated = 0x0010;
  static constexpr WORD kForwardsMail = 0x2000;

  CUser() = default;
  // A copy of another record's id, time, name and flags; texts start empty.
  explicit CUser(const CUser& other);

  BYTE getKind() const override { return kKindUser; }
  // A user's record names who made it; it is looked up only when asked
  // for (the next read of the record after setNeedsParent).
  BOOL resolvesAuthor() const override { return needsParent_; }
  void setNeedsParent() { needsParent_ = TRUE; }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;

  CString displayName(int style = 0) const {
    CUserName n = name;
    return n.format(style);
  }
  BOOL isReplicated() const { return (flagsWord & kReplicated) != 0; }

  CUserName name;
  CString title, company, department, location;
  CString phone, phone2, fax, comments;
  CString other;  // not carried by records
  CTime lastLogon{0};
  BOOL option08 = FALSE;
  BOOL option40 = FALSE;
  CString homeServer;
  WORD flagsWord = 0;
  // Typed at logon or in the directory dialogs; never carried by a record,
  // wiped once used.
  CString password;

 private:
  BOOL needsParent_ = FALSE;
};

// The one record every author id 1 points to.
CUser* anonymousUser();
