// The hits of an automation search (AddSearch): the postings request 7
// found, in the order the replies brought them, owned here.
#pragma once

#include <vector>

#include "protocol/job.h"
#include "shell/flat.h"

class CClientSession;
class CItem;

class CAutoSearchResult {
 public:
  explicit CAutoSearchResult(CClientSession* session) : session_(session) {}
  ~CAutoSearchResult();
  CAutoSearchResult(const CAutoSearchResult&) = delete;
  CAutoSearchResult& operator=(const CAutoSearchResult&) = delete;

  // One reply of the search; TRUE when the search is complete.
  BOOL addReply(CFlat& flat);
  const std::vector<CItem*>& hits() const { return hits_; }
  BOOL noResult() const { return noResult_; }

 private:
  CItem* makeHit(WORD flags, CFlat& flat);
  void clear();

  CClientSession* session_;
  std::vector<CItem*> hits_;
  BOOL noResult_ = FALSE;
  int state_ = 0;  // 0 idle, 1 waiting for the first hit, 2 collecting
};

// The wait job of request 7: hands every reply to the result until it is
// complete.
class CAutoSearchJob : public CWaitJob {
 public:
  CAutoSearchJob(CConnection* connection, CAutoSearchResult* result)
      : CWaitJob(connection, 0, 7), result_(result) {}
  int processFlat(CFlat* flat) override;

 private:
  CAutoSearchResult* result_;
};
