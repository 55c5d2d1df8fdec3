#include "protocol/readmarking.h"

#include "items/filecache.h"
#include "items/item.h"
#include "platform/base/kernel.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "protocol/results.h"
#include "protocol/trace.h"
#include "protocol/transfers.h"
#include "protocol/waitpump.h"
#include "shell/mainwnd.h"
#include "shell/windowwaits.h"

namespace {
// The wait window shows once the server's list takes longer than this.
const DWORD kWaitWindowAfterMs = 1000;
const UINT kNoAnswerMessage = 1050;
const int kWaitWindowId = 1067;

const DLGITEMTABLE kWaitItems[] = {
    {"Static", "Please Wait...", 100, 10, 12, 100, 10, SS_CENTER, 0, nullptr},
};
const DLGTABLE kWaitTemplate = {kWaitWindowId, nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_CENTER | DS_SETFONT,
                                0, 0, 0, 120, 36, "Please Wait...", nullptr, 8, "Helv", kWaitItems, 1};

INT_PTR CALLBACK waitWindowProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

BYTE newFlagOf(CItem* item) { return item->hasState(kStateNew | kStateNewBelow) ? 1 : 0; }
}  // namespace

// --- the reply to request 59 --------------------------------------------------------------

CIdListJob::CIdListJob(CClientConnection* connection, WORD jobId) : CJob(connection, jobId, kSubtreeReadRequest) {}

int CIdListJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  auto* c = dynamic_cast<CClientConnection*>(connection());
  const WORD w = flat->getShort();
  if (flat->isExhausted() || !c) {
    protocolTrace(1, kTraceProtocol, "subtree read job#%d: reply without its count", int(SHORT(jobId())));
    done(nullptr);
    return 0;
  }
  CClientSession* session = c->clientSession();
  const WORD n = w & 0x7FFF;
  for (WORD i = 0; i < n; ++i) {
    const DWORD id = flat->getLong();
    if (flat->isExhausted()) {
      // The ids that came are taken; a list cut short ends the job.
      protocolTrace(1, kTraceProtocol, "subtree read job#%d: %d of %d ids", int(SHORT(jobId())), int(i), int(n));
      done(nullptr);
      return 0;
    }
    if (!c->isUnreadId(id)) continue;
    c->markIdRead(id);
    if (CItem* item = session ? session->findLoadedItem(id) : nullptr) {
      item->clearUnread();
      session->notifyWindows(item, CClientSession::kChangeChildList);
    }
  }
  if (w & kLastFlat) done(nullptr);
  return 0;
}

// --- marks --------------------------------------------------------------------------------

BOOL CClientConnection::isUnreadId(DWORD id) const {
  return readList_->getCell(CRecordRows::rowOf(id), CRecordRows::bitOf(id)) != 0;
}

void CClientConnection::markIdRead(DWORD id) { readList_->setCell(CRecordRows::rowOf(id), CRecordRows::bitOf(id), 0); }

void CClientConnection::queueSeenId(CItem* item) {
  if (!item) return;
  markIdRead(item->getId());
  if (sending_) sending_->addId(item->getId());
}

BOOL CClientConnection::sendReadMark(CItem* item) {
  if (!item) return FALSE;
  CFlat flat(16, 16);
  flat.putNumber(kReadMarkMessage).putLong(item->getId()).putByte(newFlagOf(item));
  return send(flat, 0);
}

BOOL CClientConnection::sendParentReadMark(CItem* item) {
  if (!item) return FALSE;
  CFlat flat(16, 16);
  flat.putNumber(kParentReadMessage).putLong(item->getId());
  return send(flat, 0);
}

WORD CClientConnection::requestSubtreeRead(CItem* item) {
  if (!item) return 0;
  auto* job = new CIdListJob(this, 0);
  job->requestFlat().putLong(item->getId()).putByte(newFlagOf(item));
  const WORD id = job->jobId();
  // A job whose request did not go has ended and deleted itself.
  return job->send() ? id : 0;
}

void CClientConnection::saveReadList() {
  if (sending_ && session_) sending_->forceIdFlush();
  // The list lives in the file cache's folder; without one there is no file.
  if (readList_->directory().IsEmpty() || (readListInCache_ && !fileCache)) return;
  // The answer to a subtree read would change the list after it was saved.
  if (hasJob(kSubtreeReadRequest)) return;
  if (!readList_->isValid()) return;
  readList_->save(userId);
}

// --- the version check --------------------------------------------------------------------

void CClientConnection::readListArrived(CBlockSendJob*, BYTE status, void* context) {
  auto* self = static_cast<CClientConnection*>(context);
  std::unique_ptr<CReadList> arrived = std::move(self->arrivingList_);
  // A broken stream leaves the list as it was: nothing of it is taken.
  if (status != 0 || !arrived) return;
  arrived->setDirectory(self->readList_->directory());
  arrived->setFileKey(self->readList_->fileKey());
  arrived->setVersion(self->arrivingVersion_);
  arrived->setValid(TRUE);
  self->readList_ = std::move(arrived);
}

BYTE CClientConnection::fetchReadList(DWORD serverVersion, BOOL* closedMeanwhile, HWND window) {
  // One stream at a time: a check started inside another's wait ends the
  // earlier one first.
  if (CJob* running = findJob(kReadListRequest)) {
    if (!running->sendCancel() && findJob(kReadListRequest) == running) running->done(nullptr);
  }
  arrivingList_ = std::make_unique<CReadList>();
  arrivingVersion_ = serverVersion;
  BYTE jobStatus = kStatusPending;
  auto* job = new CBlockSendJob(this, 0, kReadListRequest, &jobStatus, arrivingList_.get());
  job->setEndSlot(readListArrived, this);
  const WORD id = job->jobId();
  // A request that could not go has already ended the job.
  if (!job->send()) return jobStatus == kStatusPending ? BYTE(kBlockBroken) : jobStatus;

  CSessionController* controller = controller_;
  if (controller) controller->beginBusy();
  const DWORD start = GetTickCount();
  const DWORD limit = requestTimeoutMs & 0x0FFFFFFF;
  DWORD idleSince = start;
  DWORD flatsSeen = 0;
  // The window that started the check: its going ends the wait.
  CWindowWait owner(window, nullptr, nullptr);
  HWND waitWindow = nullptr;
  HCURSOR cursor = nullptr;
  BYTE status = 0;
  for (;;) {
    const BOOL closing = controller && controller->isClosing();
    if (findJobLocked(id) != job) {
      // The stream ended (its job is gone).
      job = nullptr;
      status = jobStatus == kStatusPending ? BYTE(kBlockBroken) : jobStatus;
    }
    if (closing) {
      if (closedMeanwhile) *closedMeanwhile = TRUE;
      status = 1;
      break;
    }
    if (owner.windowGone()) {
      status = 1;
      break;
    }
    if (!job) break;
    const DWORD now = GetTickCount();
    if (job->flatCount() != flatsSeen) {
      flatsSeen = job->flatCount();
      idleSince = now;
    }
    if (!waitWindow && now - start >= kWaitWindowAfterMs && !isQuiet()) {
      waitWindow = CreateDialogIndirectParamA(nullptr, &kWaitTemplate, mainFrameWindow(), waitWindowProc, 0);
      cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    }
    if (now - idleSince > limit) {
      protocolTrace(1, kTraceProtocol, "read list job#%d: no answer from the server", int(SHORT(id)));
      if (!isQuiet()) postToMainFrame(kShowMessage, kNoAnswerMessage, 0);
      status = kStatusTimedOut;
      break;
    }
    DWORD sleep = limit - (now - idleSince) + 1;
    if (!waitWindow && now - start < kWaitWindowAfterMs && kWaitWindowAfterMs - (now - start) < sleep)
      sleep = kWaitWindowAfterMs - (now - start);
    if (pumpEndsWait(pumpWaitMessage(sleep))) {
      status = kStatusTimedOut;
      break;
    }
  }
  // A job still running when the wait gives up is ended here: its rows and
  // the caller's status byte go with this call.
  if (job && findJobLocked(id) == job) {
    job->forgetStatus();
    if (!job->sendCancel() && findJobLocked(id) == job) job->done(nullptr);
  }
  if (controller) controller->endBusy();
  if (waitWindow) {
    SetCursor(cursor);
    DestroyWindow(waitWindow);
  }
  return status;
}

BYTE CClientConnection::syncServerList(DWORD serverVersion, BOOL* closedMeanwhile, HWND window) {
  if (closedMeanwhile) *closedMeanwhile = FALSE;
  BYTE status = 0;
  readList_->setFileKey(serverId);
  const BOOL loaded = readList_->load(userId);
  if (loaded && readList_->version() > serverVersion) {
    // Ours is newer: it goes to the server, which acknowledges nothing.
    CFlat request(16, 16);
    const WORD id = startRequest(kReadListUpload, request);
    if (id && sendRequest(request)) sendFileBlocks(this, id, readList_->version(), *readList_);
  } else if (!loaded || readList_->version() != serverVersion) {
    status = fetchReadList(serverVersion, closedMeanwhile, window);
  }
  if (status == 0) readList_->setVersion(readList_->version() + 1);
  return status;
}
