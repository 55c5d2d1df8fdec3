// Messages of a thread: replies, bulletins (which take no replies) and
// subjects (which start a thread), with their attached files.
#pragma once

#include <vector>

#include "items/pendingids.h"
#include "items/postitem.h"

class CFileItem;

class CReplyItem : public CPostItem {
 public:
  CReplyItem() = default;
  ~CReplyItem() override;

  int sizeInBytes() const override { return 103 + text.GetLength(); }
  BYTE getKind() const override { return kKindReply; }
  BOOL isPosting() const override { return TRUE; }
  // Its body goes through flattenForPost.
  void flatten(CFlat& flat) const override {}
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  BOOL isValidUnder(const CItem* parent) const override;
  BOOL canReplyTo() const override { return TRUE; }
  CString getLabel() const override { return subject; }
  BOOL hasAttachments() const override { return hasAttachmentList_; }
  CItem* getAttachment(int index) const override;
  CString getText() const override { return text; }
  CString getSubject() const override { return subject; }
  void paintExtra(CRowView* view, COutlineLine* line, int x, const RECT& rect, UINT flags) override;

  // The posting form: kind, the body, the id of the item replied to for a
  // plain reply, then each attachment's record. 1 when the participant part
  // was written.
  virtual int flattenForPost(CFlat& flat, const CItem* parent, const CPtrArray* participants = nullptr,
                          CItemSession* session = nullptr);

  // The posting form counts its files in one byte.
  static constexpr int kMaxAttachments = 255;
  // Files carried by the posting; takes ownership.
  void addAttachment(CFileItem* file);
  // A message taken out of the tree takes its files out with it: their
  // holders hear that they are gone, and the message keeps them.
  void takenOut() override;
  int attachmentCount() const { return int(attachments_.size()); }

  CString subject;
  CString text;
  BYTE recordByte = 0;

 protected:
  RowIconStrip postingStrip(CRowView* view) const;
  void clearAttachments();
  // Reads the attachment records that follow a detailed record's text,
  // replacing the files held. A file read again as it was (same id, same
  // record) stays the one held, so that whoever chose or holds it keeps it;
  // the others are left in old for the caller to let go of.
  void readAttachments(CFlat& flat, WORD flags, CItemSession* session, std::vector<CFileItem*>& old);

  // Lets go of a file: it is taken out (its holders are told) and lives on
  // only while they hold it.
  static void letGoOfFile(CFileItem* file);

  // Owned, each with a hold of the message's own (others may hold a file
  // too: it outlives the message's list while they do). A list that exists
  // but holds no file means "attachments exist but were not sent yet".
  std::vector<CFileItem*> attachments_;
  BOOL hasAttachmentList_ = FALSE;
  // The files the record's summary counted.
  int announcedAttachments_ = 0;
};

class CBulletinItem : public CReplyItem {
 public:
  BYTE getKind() const override { return kKindBulletin; }
  BOOL acceptsReplies() const override { return FALSE; }
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  BOOL isValidUnder(const CItem* parent) const override;
  BOOL addPendingIds(CFlat& flat, int count) override {
    pending_.addFromFlat(this, flat, count);
    return TRUE;
  }
  void setPendingList(CDWordArray* list) override { pending_.set(list); }
  BOOL fetchPendingSiblings(CItemSession* session, BOOL wait, int index, HWND window = nullptr) override {
    return fetchPending(session, wait, index, window);
  }
  CDWordArray* getPendingList() const override { return pending_.get(); }
  BOOL canReplyTo() const override { return FALSE; }
  void paintExtra(CRowView*, COutlineLine*, int, const RECT&, UINT) override {}

 private:
  CPendingIds pending_;
};

class CSubjectItem : public CReplyItem {
 public:
  BYTE getKind() const override { return kKindSubject; }
  BOOL isThreadRoot() const override { return TRUE; }
  void setChildCount(WORD count) override { childCount = count; }
  BOOL getChildCount(WORD& count) const override {
    count = childCount;
    return TRUE;
  }
  BOOL getChildCount2(WORD& count) const override { return getChildCount(count); }
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  BOOL isValidUnder(const CItem* parent) const override;
  BOOL addPendingIds(CFlat& flat, int count) override {
    pending_.addFromFlat(this, flat, count);
    return TRUE;
  }
  void setPendingList(CDWordArray* list) override { pending_.set(list); }
  BOOL fetchPendingSiblings(CItemSession* session, BOOL wait, int index, HWND window = nullptr) override {
    return fetchPending(session, wait, index, window);
  }
  CDWordArray* getPendingList() const override { return pending_.get(); }
  void paintExtra(CRowView*, COutlineLine*, int, const RECT&, UINT) override {}

  WORD childCount = 0;

 protected:
  int subjectIconX() const;

 private:
  CPendingIds pending_;
};

class CParticipantSubjectItem : public CSubjectItem {
 public:
  static constexpr BYTE kOneParticipant = 0x80;

  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  BOOL hasParticipants() const override { return TRUE; }
  int flattenForPost(CFlat& flat, const CItem* parent, const CPtrArray* participants = nullptr,
                  CItemSession* session = nullptr) override;

  CDWordArray participants;
  CString participantNames;
};
