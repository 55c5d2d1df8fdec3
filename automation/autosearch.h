// The hits of an automation search (AddSearch): the postings request 7
// found, in the order the replies brought them, owned here.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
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
  // The place of a hit in the list, found as itself or as the item of the
  // session's tree it stands for (the same id and kind); -1 when none.
  int indexOf(const CItem* node) const;
  // For a hit that could not be placed in the session's tree: the name of
  // its section as the reply gave it (a section hit ends with its own
  // name). FALSE when the item is no hit of this search.
  BOOL sectionPathOf(const CItem* hit, CString& path) const;

 private:
  CItem* makeHit(WORD flags, CFlat& flat);
  void clear();

  CClientSession* session_;
  std::vector<CItem*> hits_;
  // For each hit: the name of its section, as the reply gave it.
  std::vector<CString> sectionNames_;
  BOOL noResult_ = FALSE;
  int state_ = 0;  // 0 idle, 1 waiting for the first hit, 2 collecting
};

// The names of the sections from node up to the root, the root's first,
// joined by ":"; items that are not sections add nothing.
CString sectionPathUp(CItem* node);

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
