/*
 * Moves user records between their flat form and memory, and supplies the text and icon that show
 * a user in a list. Reading takes its strings in the order flatten() writes them, so both
 * sequences must change together. User id 1 gets fixed wording in place of a stored name.
 */
#include "items/user.h"

#include "shell/flat.h"

CUser::CUser(const CUser& other) : CDirEntry() {
  setId(other.getId());
  posted_ = other.posted_;
  name = other.name;
  flagsWord = other.flagsWord;
  // The option members are derived from flagsWord here just as unflatten() derives them, so the
  // copy's two views agree.
  option08 = (flagsWord & 0x0008) != 0;
  option40 = (flagsWord & 0x0040) != 0;
}

DWORD CUser::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CItem::unflatten(flat, flags, session);
  if (flags & kRecordSummary) {
    setFirstChild(linkCode(kLinkNotLoaded));
    flat.getString(name.last);
    flat.getString(name.first);
    flat.getString(name.middle);
  }
  if (flags & kRecordDetails) {
    flat.getString(department);
    flat.getString(phone);
    flat.getString(company);
    flat.getString(title);
    flat.getString(location);
    flat.getString(phone2);
    flat.getString(fax);
    flat.getString(comments);
    flat.getString(homeServer);
    flat.getTime(lastLogon);
  }
  flagsWord = flags;
  option08 = (flags & 0x0008) != 0;
  option40 = (flags & 0x0040) != 0;
  // This runs after the strings are read, so whatever last name the record carried for id 1 is
  // replaced.
  if (getId() == 1) name.last = itemString(15, "Anonymous");
  return parentId;
}

void CUser::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  BYTE options = 0;
  // Bit 0x4000 of the flags word travels as bit 0x01, since the options are a single byte.
  if (flagsWord & 0x4000) options |= 0x01;
  if (option08) options |= 0x08;
  if (option40) options |= 0x40;
  flat.putByte(options);
  flat.markLength();
  for (const CString* s : {&name.last, &name.first, &name.middle, &department, &phone, &company, &title, &location,
                           &phone2, &fax, &comments, &homeServer})
    flat.putString(*s);
  flat.patchLength();
}

CString CUser::getTitle() const { return itemString(128, "User ") + displayName(2); }

RowIconStrip CUser::getIcon(int& width, int& x, CRowView*) {
  width = 14;
  x = 0;
  return kStripUser;
}

CUser* anonymousUser() {
  // Never deleted: its own reference keeps every release from freeing it.
  static CUser* anon = [] {
    auto* u = new CUser;
    u->setId(1);
    u->name.last = itemString(10, "<anon>");
    CItem::addRef(u);
    return u;
  }();
  return anon;
}
