// A mark of the Track list as its record arrives: the marked item, its
// title and the section it is in.
#pragma once

#include "items/itemlink.h"

class CMarkEntry : public CTrackEntry {
 public:
  static constexpr BYTE kTargetDeleted = 0x10;
  static constexpr BYTE kMarkNew = 0x20;

  CMarkEntry() : CTrackEntry(nullptr) {}

  BYTE getKind() const override { return kKindMark; }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override { return title; }
  UINT deleteLabelId() const override { return 178; }
  void getReference(DWORD& id, BYTE& kind, DWORD& extra) const override {
    id = targetId;
    kind = targetKind;
    extra = 0;
  }

  DWORD targetId = 0;
  BYTE markFlags = 0;
  BYTE option = 0;
  CString title;
  DWORD sectionId = 0;
  BYTE targetKind = 0;
};
