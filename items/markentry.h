// A mark of the Track list as its record arrives: the marked item, its
// title and the section it is in.
#pragma once

#include <vector>

#include "items/itemlink.h"

class CMarkEntry : public CTrackEntry {
 public:
  static constexpr BYTE kTargetDeleted = 0x10;
  static constexpr BYTE kMarkNew = 0x20;

  CMarkEntry() : CTrackEntry(nullptr) {}
  // A mark made here for the item: its target, and new when the item is.
  explicit CMarkEntry(CItem* item);
  // The filed entries go with the mark.
  ~CMarkEntry() override;

  BYTE getKind() const override { return kKindMark; }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  // "Mark " and the title; rows show getSubject and getText instead, and
  // the activity notice the bare title.
  CString getTitle() const override;
  // The row's label and the text after it: a section's or a web page's
  // mark shows its name; any other mark its title, then where it is.
  CString getSubject() const override;
  CString getText() const override;
  UINT deleteLabelId() const override { return 178; }
  void getReference(DWORD& id, BYTE& kind, DWORD& extra) const override {
    id = targetId;
    kind = targetKind;
    extra = 0;
  }

  // The level of the mark (0 a placeholder that only holds filed entries,
  // 1 high, 2 marked, 3 low); kept in the Track flags and the mark bits.
  int level() const { return (markFlags >> 2) & 3; }
  void setMarkLevel(int level) override;
  BOOL isPlaceholder() const override { return level() == 0; }
  // The level's bit in a Track filter mask.
  static int levelBit(int level) { return level <= 1 ? level : 1 << (level - 1); }
  int filterBits(BOOL& newOut, int newOnly) const override;
  // The mark or the first filed entry with that target; holder (a
  // CMarkEntry**, or null) gets the mark it was filed under when unset.
  CTrackEntry* findByTarget(DWORD id, void* holder) override;

  // Entries filed under the mark (FYIs and marks), owned, in target id then
  // id order.
  std::vector<CTrackEntry*> filed;
  DWORD targetId = 0;
  BYTE markFlags = 0;
  BYTE option = 0;
  CString title;
  DWORD sectionId = 0;
  BYTE targetKind = 0;
};

// A marked web page: level 3, target kind 4, no target id.
class CWebMarkEntry : public CMarkEntry {
 public:
  CWebMarkEntry(const CString& url, const CString& title, const CTime& time);
  BOOL isWebMark() const override { return TRUE; }
  CString getText() const override { return url; }
  CString url;
};

// A date heading of the Track list's by-date grouping.
class CTrackStubEntry : public CMarkEntry {
 public:
  explicit CTrackStubEntry(const CString& date) { title = date; }
  CString getText() const override { return CString(); }
};
