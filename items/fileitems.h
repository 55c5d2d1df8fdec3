// Items that carry a server file: files (posted or attached), documents
// (revisable files with a lock) and the revisions of a document.
#pragma once

#include "items/postitem.h"

class CFileHolderItem : public CPostItem {
 public:
  BOOL hasServerFile() const override { return TRUE; }
  CString getTitle() const override { return ": " + getFileName(); }
  virtual CString getFileName() const { return CString(); }
  virtual DWORD getFileId() const { return getId(); }

  CTime fileTime{kUnsetTime};
  DWORD fileSize = 0;
  CString localPath;  // not carried by records
};

class CFileItemBase : public CFileHolderItem {
 public:
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;

 protected:
  // The block the kinds write: size, file time, a u16 and a text.
  void writeBlock(CFlat& flat, WORD value, const CString& text) const;
};

class CFileItem : public CFileItemBase {
 public:
  BYTE getKind() const override { return kKindFile; }
  BOOL resolvesAuthor() const override { return FALSE; }
  void flatten(CFlat& flat) const override { writeBlock(flat, 0, fileName); }
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getOwnFileName() const override { return fileName; }
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  // Files come inside reply records or through the file requests, never as
  // listed children.
  BOOL isValidUnder(const CItem* parent) const override { return FALSE; }
  CString getText() const override { return fileName; }
  CString getSubject() const override { return fileName; }
  CString getFileName() const override { return fileName; }

  CString fileName;
};

class CDocumentItem;

class CRevisionItem : public CFileItemBase {
 public:
  BYTE getKind() const override { return kKindRevision; }
  void flatten(CFlat& flat) const override { writeBlock(flat, revision, comment); }
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  BOOL isValidUnder(const CItem* parent) const override { return parent && parent->getKind() == kKindDocument; }
  CString getLabel() const override;
  CString getText() const override;
  CString getSubject() const override;
  CString getFileName() const override;

  BOOL isCurrentRevision() const;
  CDocumentItem* document() const;

  WORD revision = 0;
  CString comment;
};

class CDocumentItem : public CFileHolderItem {
 public:
  CDocumentItem() = default;
  // A copy to post again: the description starts empty and it is unlocked.
  explicit CDocumentItem(const CDocumentItem& other);
  ~CDocumentItem() override;

  BYTE getKind() const override { return kKindDocument; }
  BOOL isThreadRoot() const override { return TRUE; }
  void setChildCount(WORD count) override { revisionCount = count; }
  BOOL getChildCount(WORD& count) const override {
    count = revisionCount;
    return TRUE;
  }
  BOOL getChildCount2(WORD& count) const override { return getChildCount(count); }
  BOOL acceptsReplies() const override { return TRUE; }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  CUser* getAuthor() const override { return nullptr; }
  BOOL isValidUnder(const CItem* parent) const override { return parent && parent->getKind() == kKindFolder; }
  void rememberLocalPath(CItemSession* session) override;
  CString getLabel() const override { return fileName; }
  CUser* getResponsibleUser() const override { return lockHolder_; }
  void authorText(CString& text) const override;
  CString getText() const override { return description; }
  CString getSubject() const override { return fileName; }
  CString getFileName() const override { return fileName; }
  // The server keeps a document's file under its current revision; a
  // document made here has none yet and answers its own id.
  DWORD getFileId() const override { return currentRevisionId ? currentRevisionId : getId(); }
  void dropUserRefs() override;
  // The column at the row's right end: the file part with the version, and
  // the lock holder when locked.
  int measureExtra(CRowView* view, COutlineLine* line, int width) override;
  void paintExtraColumn(CRowView* view, COutlineLine* line, int x, const RECT& rect, UINT flags) override;

  void setLockHolder(CUser* user);
  CUser* lockHolder() const { return lockHolder_; }
  BOOL isLocked() const { return lockHolder_ != nullptr; }
  // The lock is held by the session's own user.
  BOOL isLockedByMe(CItemSession* session) const;

  WORD revisionCount = 0;
  DWORD currentRevisionId = 0;
  CTime revisionTime{kUnsetTime};
  WORD version = 0;
  WORD attributes = 0;
  DWORD further = 0;
  CString fileName;
  CString description;

 private:
  CUser* lockHolder_ = nullptr;
};
