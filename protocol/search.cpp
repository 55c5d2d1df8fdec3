#include "protocol/search.h"

#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/trace.h"
#include "shell/flat.h"

namespace {
SearchWindowOpener searchOpener = nullptr;

CSearchTarget* searchWindowOf(CClientConnection* connection) {
  CClientSession* session = connection ? connection->clientSession() : nullptr;
  return session && searchOpener ? searchOpener(session) : nullptr;
}
}  // namespace

void setSearchWindowOpener(SearchWindowOpener opener) { searchOpener = opener; }

CString searchEndText(CFlat& flat, WORD flags, BOOL first) {
  CString text;
  if (first && flat.bytesLeft() > 0 && flat.getByte() != 0) {
    flat.getString(text);
    // A text cut short is not shown in part.
    if (flat.isExhausted()) text.Empty();
  }
  if ((flags & kSearchMoreReplies) || flat.isExhausted() || flat.bytesLeft() != 0)
    protocolTrace(2, kTraceProtocol, "search ends: flags %x, %u bytes after them not read", unsigned(flags),
                  unsigned(flat.bytesLeft()));
  return text;
}

CSearchJob::CSearchJob(CClientConnection* connection, CSearchTarget* target)
    : CJob(connection, 0, 7), client_(connection), target_(target) {}

CSearchJob::~CSearchJob() {
  if (target_) target_->searchEnded(this);
}

int CSearchJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  // The window may have gone since the search began: it is found (or
  // opened) again, and a new one learns of the search.
  CSearchTarget* window = searchWindowOf(client_);
  if (window != target_) {
    target_ = window;
    if (window) window->searchStarting(this);
  }
  if (!target_ || !target_->takeSearchResults(*flat)) done(nullptr);
  return 0;
}

WORD CClientConnection::search(const CFlat& criteria) {
  CSearchTarget* window = searchWindowOf(this);
  if (!window) return 0;
  auto* job = new CSearchJob(this, window);
  job->requestFlat().appendFlat(criteria);
  const WORD id = job->jobId();
  window->searchStarting(job);
  // A job whose request did not go has ended and deleted itself.
  return job->send() ? id : 0;
}
