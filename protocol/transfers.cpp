#include "protocol/transfers.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/kernel.h"
#include "protocol/connection.h"
#include "protocol/results.h"
#include "protocol/trace.h"

namespace {
// Trace category of transfers.
const int kTraceTransfer = 16;
// Room a chunk flat needs beside its data: the job id and the length.
const DWORD kChunkHeader = 5;

int sendJobError(CConnection* connection, WORD jobId, int cause) {
  if (!connection) return 0;
  CFlat flat(8, 8);
  flat.putNumber(CJob::kJobError).putNumber(SHORT(jobId)).putNumber(cause);
  return connection->send(flat, 0);
}
}  // namespace

// --- the silence of a transfer ----------------------------------------------------------

namespace {
std::map<UINT_PTR, CStallWatch*>& stallWatches() {
  static std::map<UINT_PTR, CStallWatch*> watches;
  return watches;
}
// How often a transfer looks for a silent server.
DWORD stallCheckMs() {
  const DWORD quarter = requestTimeoutMs / 4;
  return quarter < 100 ? 100 : quarter > 1000 ? 1000 : quarter;
}
}  // namespace

CStallWatch::CStallWatch(Handler handler, void* owner) : handler_(handler), owner_(owner) {
  touch();
  timer_ = SetTimer(nullptr, 0, stallCheckMs(), check);
  if (timer_) stallWatches()[timer_] = this;
}

CStallWatch::~CStallWatch() { stop(); }

void CStallWatch::touch() { lastTick_ = GetTickCount(); }

void CStallWatch::stop() {
  if (!timer_) return;
  KillTimer(nullptr, timer_);
  stallWatches().erase(timer_);
  timer_ = 0;
}

void CStallWatch::check(HWND, UINT, UINT_PTR timerId, DWORD) {
  auto it = stallWatches().find(timerId);
  if (it == stallWatches().end()) {
    KillTimer(nullptr, timerId);
    return;
  }
  CStallWatch* watch = it->second;
  if (GetTickCount() - watch->lastTick_ < requestTimeoutMs) return;
  // Once: the owner ends the transfer, and may delete the watch with it.
  watch->stop();
  watch->handler_(watch->owner_);
}

// --- receiving a file -------------------------------------------------------------------

CFileRecvJob::CFileRecvJob(CConnection* connection, WORD jobId, CFile* file, WORD chunkSize)
    : CWaitJob(connection, jobId, 0), file_(file), chunkSize_(chunkSize ? chunkSize : kDefaultChunkSize) {}

CFileRecvJob::~CFileRecvJob() {
  keepWhatArrived();
  if (file_) file_->Abort();
  delete file_;
}

void CFileRecvJob::append(const BYTE* bytes, WORD n) {
  if (total_ == 0) {
    file_->Write(bytes, n);
    return;
  }
  if (!gather_) gather_.reset(new BYTE[kFileBlockBytes]);
  if (gathered_ + n > kFileBlockBytes) writeGathered();
  std::memcpy(gather_.get() + gathered_, bytes, n);
  gathered_ += n;
}

void CFileRecvJob::writeGathered() {
  if (gathered_ == 0) return;
  const DWORD n = gathered_;
  gathered_ = 0;
  file_->Write(gather_.get(), n);
}

void CFileRecvJob::keepWhatArrived() {
  if (gathered_ == 0 || !file_ || !file_->IsOpen()) {
    gathered_ = 0;
    return;
  }
  try {
    writeGathered();
  } catch (CFileException* e) {
    e->Delete();
  }
}

void CFileRecvJob::fail(int cause) {
  state_ = kFailed;
  cause_ = cause;
  // What arrived stays in the file; only the transfer ends.
  keepWhatArrived();
  if (file_ && file_->IsOpen()) file_->Abort();
  sendJobError(connection(), jobId(), cause);
  CWaitJob::done(nullptr);
}

int CFileRecvJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (state_ != kReceiving) return 0;
  const WORD n = flat->getShort();
  ++chunks_;
  protocolTrace(1, kTraceTransfer, "receive job#%d got chunk #%d of size %d", int(SHORT(jobId())), int(chunks_),
                int(n));
  // A chunk that is cut, larger than agreed or whose length disagrees with
  // what follows it is no chunk of the file; one that runs past the file's
  // size, or an end before it, was repeated or lost on the way.
  const BOOL damaged = flat->isExhausted() || n > chunkSize_ || n != flat->bytesLeft();
  const BOOL misplaced = sizeKnown_ && (n == 0 ? total_ != expected_ : DWORD(n) > expected_ - std::min(total_, expected_));
  if (damaged || misplaced) {
    protocolTrace(1, kTraceTransfer, "receive job#%d: chunk #%d is %s", int(SHORT(jobId())), int(chunks_),
                  damaged ? "damaged" : "out of sequence");
    fail(CFileException::invalidFile);
    return 0;
  }
  if (!file_) {
    fail(CFileException::generic);
    return 0;
  }
  try {
    if (n != 0) {
      append(flat->getBuffer() + flat->getReadPos(), n);
      flat->setReadPos(flat->getReadPos() + n);
      total_ += n;
    } else {
      writeGathered();
      file_->Close();
    }
  } catch (CFileException* e) {
    protocolTrace(1, kTraceTransfer, "ERROR: File exception of %d writing receive of file %s", e->m_cause,
                  LPCSTR(file_->GetFilePath()));
    const int cause = e->m_cause ? e->m_cause : int(CFileException::generic);
    e->Delete();
    fail(cause);
    return 0;
  }
  if (n == 0) {
    state_ = kComplete;
    onEndOfTransfer();
    chunks_ = 0;
    protocolTrace(2, kTraceTransfer, "finished receiving file for  job#%d", int(SHORT(jobId())));
  }
  CFlat ack(7, 8);
  ack.putNumber(SHORT(jobId())).putNumber(chunks_);
  if (connection() && connection()->send(ack, 0) && state_ == kComplete) {
    setSucceeded();
    CWaitJob::done(nullptr);
  }
  return 0;
}

void CFileRecvJob::done(CFlat* flat) {
  if (state_ == kReceiving) {
    // The server ended the transfer ([18, id, cause]) or every job is aborted.
    keepWhatArrived();
    state_ = kFailed;
    cause_ = flat ? flat->getNumber() : 0;
  }
  CWaitJob::done(flat);
}

// --- sending a file ---------------------------------------------------------------------

CFileChunkReader::CFileChunkReader(CConnection* connection, CFile* file, WORD jobId, WORD chunkSize, DWORD limit)
    : connection_(connection),
      file_(file),
      jobId_(jobId),
      chunkSize_(chunkSize ? chunkSize : kDefaultChunkSize),
      left_(limit) {
  // The chunk and its header must fit one flat.
  if (DWORD(chunkSize_) + kChunkHeader > CFlat::kMaxSize) chunkSize_ = WORD(CFlat::kMaxSize - kChunkHeader);
  capacity_ = std::max<DWORD>(kFileBlockBytes, chunkSize_);
  buffer_ = new BYTE[capacity_];
  first_ = sendChunk();
}

CFileChunkReader::~CFileChunkReader() {
  delete[] buffer_;
  if (file_) file_->Abort();
  delete file_;
}

void CFileChunkReader::sendError(int cause) {
  if (file_) file_->Abort();
  sendJobError(connection_, jobId_, cause);
}

void CFileChunkReader::readAhead() {
  if (ready_ >= chunkSize_ || fileEnded_) return;
  if (ready_ && readAt_) std::memmove(buffer_, buffer_ + readAt_, ready_);
  readAt_ = 0;
  const UINT want = UINT(std::min<DWORD>(capacity_ - ready_, left_));
  const UINT got = want ? file_->Read(buffer_ + ready_, want) : 0;
  ready_ += got;
  left_ -= got;
  // Read returns less than asked only at the file's end.
  if (got < want || left_ == 0) fileEnded_ = TRUE;
}

int CFileChunkReader::sendChunk() {
  if (endSent_ || !file_ || !file_->IsOpen()) return 0;
  UINT n = 0;
  try {
    readAhead();
    n = std::min<UINT>(ready_, chunkSize_);
  } catch (CFileException* e) {
    const int cause = e->m_cause;
    e->Delete();
    if (cause != CFileException::endOfFile) {
      protocolTrace(1, kTraceTransfer, "ERROR: File exception of %d reading file for send job#%d", cause,
                    int(SHORT(jobId_)));
      sendError(cause ? cause : int(CFileException::generic));
      return cause ? cause : int(CFileException::generic);
    }
    fileEnded_ = TRUE;
    n = std::min<UINT>(ready_, chunkSize_);
  }
  CFlat chunk(WORD(n + kChunkHeader), 1024);
  chunk.putNumber(SHORT(jobId_)).putShort(WORD(n));
  if (n) chunk.putBytes(buffer_ + readAt_, n);
  readAt_ += n;
  ready_ -= n;
  if (n == 0) {
    file_->Abort();
    endSent_ = TRUE;
  } else {
    ++sent_;
  }
  if (!connection_ || !connection_->send(chunk, 0)) {
    refused_ = TRUE;
    return CFileException::generic;
  }
  return 0;
}

CFileSendJob::CFileSendJob(CConnection* connection, WORD jobId, CFileChunkReader* reader)
    : CJob(connection, jobId, 0), reader_(reader) {}

CFileSendJob::~CFileSendJob() { delete reader_; }

void CFileSendJob::setReader(CFileChunkReader* reader) {
  if (reader == reader_) return;
  delete reader_;
  reader_ = reader;
}

int CFileSendJob::fail(int cause) {
  state_ = kFailed;
  if (reader_) {
    // The reader stops: nothing further of the file goes out.
    delete reader_;
    reader_ = nullptr;
  }
  sendJobError(connection(), jobId(), cause);
  done(nullptr);
  return -1;
}

int CFileSendJob::processFlat(CFlat* flat) {
  if (!reader_) {
    protocolTrace(1, kTraceTransfer, "send job#%d NULL bracket, cancel!", int(SHORT(jobId())));
    state_ = kFailed;
    done(nullptr);
    return -1;
  }
  CJob::processFlat(flat);
  const WORD k = flat->getNumber();
  protocolTrace(1, kTraceTransfer, "send job#%d got chunk #%d", int(SHORT(jobId())), int(k));
  // The server acknowledges the chunks it has, then 0 for the end chunk.
  // Counts run modulo 65 536: a count that wraps to 0 asks for the next
  // chunk; only the end chunk's acknowledgement ends the upload.
  const WORD expected = reader_->endSent() ? 0 : reader_->chunksSent();
  if (flat->isExhausted() || k != expected) {
    protocolTrace(1, kTraceTransfer, "send job#%d: acknowledgement %d where %d was due", int(SHORT(jobId())),
                  int(k), int(expected));
    return fail(CFileException::generic);
  }
  if (reader_->endSent()) {
    state_ = kComplete;
    done(nullptr);
    return 0;
  }
  if (reader_->sendChunk() != 0) {
    state_ = kFailed;
    done(nullptr);
    return -1;
  }
  // A wrapped count of 0 is no end: the caller sees a chunk asked for.
  return k ? k : 0x10000;
}

// --- record block streams ---------------------------------------------------------------

CRecordBlockReader::Result CRecordBlockReader::broken(BYTE marker) {
  state_ = kFailed;
  marker_ = marker;
  return kBroken;
}

BOOL CRecordBlockReader::checkRecords(CFlat& flat) {
  // A flat carries whole rows only: what a row reader cannot take from this
  // flat alone is damage, never the start of the next flat.
  if (state_ == kAwaitPresence) {
    if (flat.bytesLeft() == 0) return TRUE;
    if (!presence_.read(flat, 0, 2, 0) || presence_.getLength() > 0x2000) return FALSE;
    announced_ = presence_.getLength();
    checked_ = 0;
    state_ = kRows;
    // The flat with the row list must bring a row when it announces one.
    BOOL anyPresent = FALSE;
    for (DWORD i = 0; i < announced_ && !anyPresent; ++i) anyPresent = presence_.test(i);
    if (anyPresent && flat.bytesLeft() == 0) return FALSE;
  }
  while (checked_ < announced_) {
    if (!presence_.test(checked_)) {
      ++checked_;
      continue;
    }
    if (flat.bytesLeft() == 0) break;
    CCompressedBitSet row;
    if (!row.read(flat, 2, 2, CBitVector::kDefaultOnes)) return FALSE;
    ++checked_;
  }
  if (flat.bytesLeft() != 0) return FALSE;  // more than the rows announced
  if (checked_ >= announced_) state_ = kRowsDone;
  return TRUE;
}

CRecordBlockReader::Result CRecordBlockReader::take(CFlat& flat) {
  if (state_ == kDone || state_ == kFailed) return broken(kBlockBroken);
  const BYTE marker = flat.getByte();
  if (flat.isExhausted()) return broken(kBlockBroken);
  switch (marker) {
    case kBlockFirst: {
      if (state_ != kAwaitFirst) return broken(kBlockBroken);  // a second start
      const BYTE form = flat.getByte();
      version_ = flat.getLong();
      if (flat.isExhausted() || form != 1) return broken(kBlockBroken);
      state_ = kAwaitPresence;
      break;
    }
    case kBlockMore:
      if (state_ == kAwaitFirst) return broken(kBlockBroken);  // rows before the start
      break;
    case kBlockEnd:
      // The end counts only when every announced row has come.
      if (state_ != kRowsDone || flat.bytesLeft() != 0) return broken(kBlockBroken);
      state_ = kDone;
      marker_ = kBlockEnd;
      return kEnded;
    default:
      return broken(marker);
  }
  const DWORD start = flat.getReadPos();
  const State before = state_;
  if (!checkRecords(flat)) return broken(kBlockBroken);
  if (state_ == kAwaitPresence || start == flat.getSize()) return kNeedMore;
  // Checked: now the rows are read for real from the same bytes.
  flat.setReadPos(start);
  if (before == kAwaitPresence) loadPosition_ = 0;
  rows_.loadSome(flat, loadPosition_);
  return kNeedMore;
}

int sendFileBlocks(CConnection* connection, WORD jobId, DWORD version, CRecordRows& rows) {
  if (!connection) return 0;
  int position = 0;
  BOOL last = FALSE;
  BOOL first = TRUE;
  while (!last) {
    CFlat block(WORD(kBlockFlatBytes + 1024), 1024);
    block.putNumber(SHORT(jobId));
    if (first)
      block.putByte(kBlockFirst).putByte(1).putLong(version);
    else
      block.putByte(kBlockMore);
    first = FALSE;
    last = rows.saveSome(block, position, kBlockFlatBytes);
    if (block.hasOverflowed() || !connection->queueSend(block)) {
      protocolTrace(1, kTraceTransfer, "block stream of job#%d cancelled: a block could not be sent",
                    int(SHORT(jobId)));
      sendJobError(connection, jobId, 0);
      return 0;
    }
  }
  CFlat end(8, 8);
  end.putNumber(SHORT(jobId)).putByte(kBlockEnd);
  return connection->send(end, 0);
}

CBlockSendJob::CBlockSendJob(CClientConnection* connection, WORD jobId, int opcode, BYTE* status,
                             CRecordRows* target)
    : CJob(connection, jobId, opcode), rows_(target ? target : &own_), reader_(*rows_), status_(status) {
  if (status_) *status_ = kStatusPending;
}

CBlockSendJob::~CBlockSendJob() {
  // A job deleted without an end (its connection went, or its wait gave
  // up on it) is no success.
  finish(kBlockBroken, FALSE);
}

void CBlockSendJob::finish(BYTE status, BOOL report) {
  if (finished_) return;
  finished_ = TRUE;
  auto* c = dynamic_cast<CClientConnection*>(connection());
  if (status != 0 && report && c && !c->isQuiet()) reportServerResult(status, nullptr);
  if (status_) *status_ = status;
  if (slot_) slot_(this, status, slotContext_);
}

int CBlockSendJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  ++flats_;
  switch (reader_.take(*flat)) {
    case CRecordBlockReader::kNeedMore:
      return 0;
    case CRecordBlockReader::kEnded:
      finish(0, FALSE);
      break;
    case CRecordBlockReader::kBroken:
      protocolTrace(1, kTraceTransfer, "record stream of job#%d ended with marker %d", int(SHORT(jobId())),
                    int(reader_.marker()));
      finish(reader_.marker() ? reader_.marker() : BYTE(kBlockBroken), TRUE);
      break;
  }
  CJob::done(nullptr);
  return 0;
}

void CBlockSendJob::done(CFlat* flat) {
  if (flat) {
    // The server ended the stream with a cause: that is its status.
    BYTE cause = BYTE(flat->getNumber());
    if (flat->isExhausted() || cause == 0) cause = kBlockBroken;
    finish(cause, TRUE);
  } else {
    finish(kBlockBroken, FALSE);
  }
  CJob::done(nullptr);
}
