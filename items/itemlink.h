// Local rows that stand for another item: search hits and the entries of
// the Track list (FYIs and marks).
#pragma once

#include "items/postitem.h"

class CItemLink : public CPostItem {
 public:
  // A link for the target (not counted: its owner keeps it alive). When the
  // target has no posted time, the link takes the current time.
  explicit CItemLink(CItem* target = nullptr);

  BYTE getKind() const override { return kKindLink; }
  CUser* getAuthor() const override { return nullptr; }
  BOOL isValidUnder(const CItem* parent) const override { return parent && parent->isContainer(); }
  CTextStyle* getTextStyle() const override { return textStyle(kStyleLink); }
  CString getText() const override { return text2; }
  CString getSubject() const override { return text2; }

  virtual int linkExtra() const { return -1; }
  virtual void getReference(DWORD& targetId, BYTE& targetKind, DWORD& extra) const {
    targetId = 0;
    targetKind = 0;
    extra = 0;
  }
  virtual BOOL isWebMark() const { return FALSE; }
  // The id of the item the link stands for (0 for none).
  DWORD referencedId() const {
    DWORD id = 0, extra = 0;
    BYTE kind = 0;
    getReference(id, kind, extra);
    return id;
  }

  CItem* linkTarget() const { return target_; }

  CString text1;  // Track entries: the section path
  CString text2;

 protected:
  CItem* target_;
};

class CTrackEntry : public CItemLink {
 public:
  using CItemLink::CItemLink;
  // Filter bits of the entry; newOut tells whether it counts as new.
  virtual int filterBits(BOOL& newOut, int flags) const { return 0; }
  virtual CTrackEntry* findByTarget(DWORD id, void* cursor) {
    DWORD target;
    BYTE kind;
    DWORD extra;
    getReference(target, kind, extra);
    return target == id ? this : nullptr;
  }
};
