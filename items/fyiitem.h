// An FYI: an item (or a web page) sent to users for their information.
#pragma once

#include "items/itemlink.h"

class CFyiItem : public CTrackEntry {
 public:
  // An empty FYI whose target is itself (the record reader fills it).
  CFyiItem();
  // One to send about the target (null: a web page) to the given users.
  CFyiItem(CItem* target, const CPtrArray& users);

  BYTE getKind() const override { return kKindFyi; }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  CUser* getAuthor() const override { return CItem::getAuthor(); }
  UINT deleteLabelId() const override { return 180; }
  COLORREF getRowBrush(BOOL& has) const override {
    has = TRUE;
    return rowColours().fyiBackground;
  }
  CString getText() const override { return message; }
  CString getSubject() const override { return text2; }
  void getReference(DWORD& id, BYTE& kind, DWORD& extra) const override {
    id = targetId;
    kind = targetKind;
    extra = 0;
  }
  int filterBits(BOOL& newOut, int flags) const override {
    newOut = hasState(kStateUnread | kStateOpened);
    return 8;
  }

  BYTE targetKind = 0;
  DWORD targetId = 0;
  DWORD sectionId = 0;
  BYTE trackFlags = 0;
  CDWordArray recipients;
  CString message;
  DWORD threadId = 0;
  CString threadTitle;  // the URL of a web FYI
  DWORD webFlag = 0;
};

// A day number in bits 19 to 31 of a word whose low bits belong to its owner.
class CPackedDate {
 public:
  explicit CPackedDate(DWORD word = 0) : word_(word) {}
  // Days from 1994-01-01 to the time's local date; the low 19 bits stay.
  void setDate(const CTime& time);
  DWORD day() const { return word_ >> 19; }
  DWORD word() const { return word_; }

 private:
  DWORD word_;
};
