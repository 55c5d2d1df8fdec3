/*
 * Gathers the hits of one search from a run of replies. The job passes each flat to addReply,
 * which reads the flags, moves the state on and lets makeHit decode the record; TRUE from addReply
 * ends the job. Hits and section names are parallel lists, so they must grow and be cleared
 * together.
 */
#include "automation/autosearch.h"

#include "items/item.h"
#include "items/node.h"
#include "items/sectionitem.h"
#include "protocol/clientsession.h"
#include "protocol/itemrecord.h"
#include "protocol/search.h"

namespace {
constexpr WORD kMoreReplies = kSearchMoreReplies, kNoResult = kSearchNoResult, kWithPostbox = kSearchSectionExtra;
}

CAutoSearchResult::~CAutoSearchResult() { clear(); }

void CAutoSearchResult::clear() {
  // Gives back the reference makeHit took on each hit.
  for (CItem* hit : hits_) CItem::release(hit);
  hits_.clear();
  sectionNames_.clear();
}

CString sectionPathUp(CItem* node) {
  CString path;
  bool first = true;
  for (; node && isNode(node); node = node->getParent()) {
    if (node->getKind() != kKindSection) continue;
    const CString name = static_cast<CSectionItem*>(node)->name;
    // Walking upwards, each parent's name goes in front: from B inside A the path is "B", then
    // "A:B". The flag, not an empty path, marks the first name, so an unnamed section still gets
    // its colon.
    path = first ? name : name + ":" + path;
    first = false;
  }
  return path;
}

int CAutoSearchResult::indexOf(const CItem* node) const {
  if (!node) return -1;
  for (size_t i = 0; i < hits_.size(); ++i)
    if (hits_[i] == node || (hits_[i]->getId() == node->getId() && hits_[i]->getKind() == node->getKind()))
      return int(i);
  return -1;
}

BOOL CAutoSearchResult::sectionPathOf(const CItem* hit, CString& path) const {
  size_t i = 0;
  while (i < hits_.size() && hits_[i] != hit) ++i;
  // Only the very same object counts here, unlike indexOf, which also accepts an equal id and
  // kind.
  if (i == hits_.size()) return FALSE;
  path = sectionNames_[i];
  if (hits_[i]->getKind() == kKindSection) {
    const CString& own = static_cast<const CSectionItem*>(hits_[i])->name;
    path = path.IsEmpty() ? own : path + ":" + own;
  }
  return TRUE;
}

CItem* CAutoSearchResult::makeHit(WORD flags, CFlat& flat) {
  if (flags & kNoResult) return nullptr;
  CClientConnection* connection = session_ ? session_->connection() : nullptr;
  // A reply that carries no record has no hit (and is no broken record).
  if (!connection || flat.isExhausted() || flat.bytesLeft() == 0) return nullptr;
  DWORD parentId = 0;
  CItem* node = connection->createNodeFromFlat(flat, &parentId, WORD(flags | 1));
  if (!node) return nullptr;
  const BYTE kind = node->getKind();
  if (kind == kKindSection && (flags & kWithPostbox)) {
    // Read only to move past them: the strings that follow are found by position. The subject
    // below is dropped likewise.
    flat.getLong();
    flat.getShort();
  }
  CString where;
  if (kind != kKindUser && kind != kKindGroup) {
    CString subject;
    flat.getString(where);
    if (kind != kKindSubject && kind != kKindSection) flat.getString(subject);
  }
  node->takeRef();
  hits_.push_back(node);
  sectionNames_.push_back(where);
  return node;
}

BOOL CAutoSearchResult::addReply(CFlat& flat) {
  const WORD flags = flat.getShort();
  const BOOL more = (flags & kMoreReplies) != 0;
  switch (state_) {
    case 0: {
      noResult_ = (flags & kNoResult) != 0;
      // A new search drops the hits of the one before, so the pointers handed out by hits() may
      // end here.
      clear();
      // An empty search is an empty result.
      if (noResult_) return TRUE;
      state_ = 1;
      if (!makeHit(flags, flat)) {
        // A first reply without a hit ends the search unless more follow.
        if (!more) state_ = 0;
        return !more;
      }
      // For two replies with a hit each, the first has the more flag and gives state 2 and FALSE;
      // the second lacks it and gives state 0 and TRUE.
      state_ = more ? 2 : 0;
      return !more;
    }
    case 1:
    case 2:
      // A no-result reply after the first ends the search even with the more flag set; the hits
      // gathered so far stay.
      if (flags & kNoResult) {
        searchEndText(flat, flags, FALSE);
        state_ = 0;
        return TRUE;
      }
      if (makeHit(flags, flat)) state_ = 2;
      if (!more) state_ = 0;
      return !more;
    default: return TRUE;
  }
}

int CAutoSearchJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  // Without a result object the first reply completes the job.
  if (!result_ || result_->addReply(*flat)) {
    setSucceeded();
    done(nullptr);
  }
  return 0;
}
