// The replies of the replication service (request 54): each sub-code's
// waitable job reads its reply into the caller's status, record or list and
// shows the failure messages. The dialogs build and send the requests and
// make the job under the request's id. A reply cut short, or a list that
// ends before its 0xFFFFFFFF, ends the job as failed: records are filled
// only from whole replies, list entries read whole stay.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "protocol/job.h"

// Registers the jobs' messages (once).
void addReplicationStrings();

// One replication server as the replies fill it (the connection panels'
// address part is kept apart from it).
class CServerRecord : public CObject {
 public:
  struct Group {
    CString text;
    DWORD values[3] = {0, 0, 0};
  };
  DWORD id = 0;
  CString name;
  int connectionType = 0;
  int callFlag = 0;
  Group groups[3];
  CString lastText;
};

class CRemoteGroupRecord : public CObject {
 public:
  DWORD id = 0;
  DWORD value = 0;
  CString name;
};

class CSubscribableRecord : public CObject {
 public:
  CString name;
  DWORD id = 0;
  DWORD value = 0;
};

class CSubscriptionRecord : public CObject {
 public:
  CString first;
  CString second;
  BYTE bytes[3] = {0, 0, 0};
  int firstInt = 0;
  int secondInt = 0;
  int thirdInt = 0;
};

struct CPublicationNumbers {
  WORD first = 0;
  WORD second = 0;
  WORD third = 0;
  BYTE flag = 0;
  WORD fourth = 0;
};

// The common part: registered under the request's id; a whole reply marks
// the job succeeded, a broken one ends it without.
class CReplJob : public CWaitJob {
 public:
  static constexpr int kOpcode = 54;
  CReplJob(CConnection* connection, WORD jobId) : CWaitJob(connection, jobId, kOpcode) {}
  int processFlat(CFlat* flat) override;
  // A job error or the session's end: failed.
  void done(CFlat* flat) override;
  BOOL failed() const { return failed_; }

 protected:
  // Reads the reply; FALSE when it broke off (nothing stored then, and no
  // message).
  virtual BOOL decode(CFlat& flat) = 0;
  // Status 3 is "busy"; special (when not 0) shows specialMessage; any
  // other non-zero status the general message.
  static UINT judge(BYTE status, BYTE special, UINT specialMessage, UINT generalMessage);
  // The message the reply calls for, shown once the job ended.
  UINT message_ = 0;

 private:
  BOOL finished_ = FALSE;
  BOOL failed_ = FALSE;
};

// Sends the job's request and waits for it on the window's behalf
// (closing the window ends the wait), then deletes the job. 1 when the reply
// came whole; 0 also when the window went or ended meanwhile.
int waitReplForWindow(CReplJob* job, HWND window);

// --- status replies -------------------------------------------------------------------------------

// [u8 status], stored into the caller's byte (when given) before it is judged.
class CReplStatusJob : public CReplJob {
 public:
  CReplStatusJob(CConnection* connection, WORD jobId, BYTE* status, UINT generalMessage, BYTE special = 0,
                 UINT specialMessage = 0)
      : CReplJob(connection, jobId),
        status_(status),
        general_(generalMessage),
        special_(special),
        specialMessage_(specialMessage) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  BYTE* status_;
  UINT general_;
  BYTE special_;
  UINT specialMessage_;
};

// 104
class CReplUpdateServerJob : public CReplStatusJob {
 public:
  CReplUpdateServerJob(CConnection* c, WORD jobId, BYTE* status) : CReplStatusJob(c, jobId, status, 1130) {}
};
// 105
class CReplDeleteServerJob : public CReplStatusJob {
 public:
  CReplDeleteServerJob(CConnection* c, WORD jobId, BYTE* status) : CReplStatusJob(c, jobId, status, 1124, 5, 1147) {}
};
// 109
class CReplSectionUpdateJob : public CReplStatusJob {
 public:
  CReplSectionUpdateJob(CConnection* c, WORD jobId, BYTE* status) : CReplStatusJob(c, jobId, status, 1129) {}
};
// 110: the status is only judged.
class CReplSubscribeSectionJob : public CReplStatusJob {
 public:
  CReplSubscribeSectionJob(CConnection* c, WORD jobId) : CReplStatusJob(c, jobId, nullptr, 1128) {}
};
// 117
class CReplSubscriptionUpdateJob : public CReplStatusJob {
 public:
  CReplSubscriptionUpdateJob(CConnection* c, WORD jobId, BYTE* status) : CReplStatusJob(c, jobId, status, 1131) {}
};
// 123
class CReplPublishGroupJob : public CReplStatusJob {
 public:
  CReplPublishGroupJob(CConnection* c, WORD jobId, BYTE* status) : CReplStatusJob(c, jobId, status, 1127) {}
};
// 124: the status is only judged.
class CReplObtainGroupJob : public CReplStatusJob {
 public:
  CReplObtainGroupJob(CConnection* c, WORD jobId) : CReplStatusJob(c, jobId, nullptr, 1126, 4, 1163) {}
};
// 125
class CReplCancelPublicationJob : public CReplStatusJob {
 public:
  CReplCancelPublicationJob(CConnection* c, WORD jobId, BYTE* status) : CReplStatusJob(c, jobId, status, 1121) {}
};

// --- servers ------------------------------------------------------------------------------------

// 101: {u32 id, string name} until id 0xFFFFFFFF, a new record per entry.
// 121 first reads and drops u8, u32, string.
class CReplServerListJob : public CReplJob {
 public:
  CReplServerListJob(CConnection* c, WORD jobId, CObArray* list) : CReplJob(c, jobId), list_(list) {}

 protected:
  BOOL decode(CFlat& flat) override;
  virtual BOOL readHead(CFlat&) { return TRUE; }

 private:
  CObArray* list_;
};

class CReplPublishedServersJob : public CReplServerListJob {
 public:
  CReplPublishedServersJob(CConnection* c, WORD jobId, CObArray* list) : CReplServerListJob(c, jobId, list) {}

 protected:
  BOOL readHead(CFlat& flat) override;
};

// 102: one server's fields; a name other than the record's shows 1125 and
// clears its id.
class CReplServerInfoJob : public CReplJob {
 public:
  CReplServerInfoJob(CConnection* c, WORD jobId, CServerRecord* record) : CReplJob(c, jobId), record_(record) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CServerRecord* record_;
};

// 103: [u32 new id] into the record; 0 shows 1122, 4 shows 1123 and leaves 0.
class CReplCreateServerJob : public CReplJob {
 public:
  CReplCreateServerJob(CConnection* c, WORD jobId, CServerRecord* record) : CReplJob(c, jobId), record_(record) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CServerRecord* record_;
};

// --- sections, subscriptions, groups ------------------------------------------------------------

// 106: {u32 id, u32, string name} until id 0xFFFFFFFF.
class CReplSubscribableListJob : public CReplJob {
 public:
  CReplSubscribableListJob(CConnection* c, WORD jobId, CObArray* list) : CReplJob(c, jobId), list_(list) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CObArray* list_;
};

// 108: number, number, number, u8, number.
class CReplPublicationJob : public CReplJob {
 public:
  CReplPublicationJob(CConnection* c, WORD jobId, CPublicationNumbers* numbers) : CReplJob(c, jobId), numbers_(numbers) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CPublicationNumbers* numbers_;
};

// 112: [u8 status]; unless it is 2: string, string, u8 x 3, u16 (first int,
// kept only when 0 to 3), number (second int), u32 (third int).
class CReplSubscriptionJob : public CReplJob {
 public:
  CReplSubscriptionJob(CConnection* c, WORD jobId, BYTE* status, CSubscriptionRecord* record)
      : CReplJob(c, jobId), status_(status), record_(record) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  BYTE* status_;
  CSubscriptionRecord* record_;
};

// 113: {u32 key, string, string, u8 x 3, u32 (first int), u16 (second int,
// kept only when 0 to 3)} until key 0xFFFFFFFF; the third int is 0.
class CReplSubscriptionListJob : public CReplJob {
 public:
  CReplSubscriptionListJob(CConnection* c, WORD jobId, CObArray* list) : CReplJob(c, jobId), list_(list) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CObArray* list_;
};

// 122: {u32 id, u32, string name} until id 0xFFFFFFFF.
class CReplRemoteGroupsJob : public CReplJob {
 public:
  CReplRemoteGroupsJob(CConnection* c, WORD jobId, CObArray* list) : CReplJob(c, jobId), list_(list) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CObArray* list_;
};

// 126: the whole reply flat, read position included, for the caller to read.
class CReplReplyCopyJob : public CReplJob {
 public:
  CReplReplyCopyJob(CConnection* c, WORD jobId, CFlat* copy) : CReplJob(c, jobId), copy_(copy) {}

 protected:
  BOOL decode(CFlat& flat) override;

 private:
  CFlat* copy_;
};
