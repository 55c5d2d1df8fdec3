// Transfers too large for one reply travel as a stream of flats under one
// job id: a server file in chunks, each acknowledged before the next, and
// the read list's rows as record blocks sent without acknowledgements.
//
// File chunk (either way): [job id, u16 n, n bytes], n = 0 ends the file.
// Acknowledgement: [job id, number k], k the chunks received so far, 0 after
// the end chunk. Record blocks: [job id, 121, 1, u32 version, rows...], then
// [job id, 0, rows...] as needed, then [job id, 14].
#pragma once

#include <memory>

#include "platform/mfc/file.h"
#include "protocol/job.h"
#include "shell/bitvector.h"

class CClientConnection;

constexpr WORD kDefaultChunkSize = 4096;
// A file in transfer is read and written this many bytes at a time rather
// than a chunk at a time: a system call per 4 KB chunk costs the transfer
// more than the chunk's bytes do.
constexpr DWORD kFileBlockBytes = 65536;
// A block stream's flat is closed once it holds this many bytes.
constexpr DWORD kBlockFlatBytes = 8192;

enum BlockMarker : BYTE {
  kBlockFirst = 121,
  kBlockMore = 0,
  kBlockEnd = 14,
  // Not on the wire: the stream broke or came out of order.
  kBlockBroken = 255,
};

// Tells its owner, once, that the server has been silent about a transfer,
// or another request nobody waits for, for the wait time; a timer looks a
// few times per wait time.
class CStallWatch {
 public:
  using Handler = void (*)(void* owner);
  CStallWatch(Handler handler, void* owner);
  ~CStallWatch();
  CStallWatch(const CStallWatch&) = delete;
  CStallWatch& operator=(const CStallWatch&) = delete;

  // The server spoke (or was spoken to): the silence starts again.
  void touch();
  void stop();

 private:
  static void check(HWND, UINT, UINT_PTR timerId, DWORD);

  Handler handler_;
  void* owner_;
  UINT_PTR timer_ = 0;
  DWORD lastTick_ = 0;
};

// Receives a server file into an open file, acknowledging each chunk.
// Complete after the end chunk (the file is then closed and the wait
// succeeds). A chunk that is cut, larger than the chunk size, whose length
// disagrees with the bytes that follow it, that runs past the size
// expected, an end before that size, or a chunk that cannot be written
// fails the transfer: the server gets [18, id, cause], what was written
// stays in the file, and the wait fails. The first chunk goes
// straight to the file, so that a file that takes nothing fails at once;
// later chunks are gathered and written kFileBlockBytes at a time (and
// whatever is gathered when the transfer ends or breaks).
class CFileRecvJob : public CWaitJob {
 public:
  enum State { kReceiving, kComplete, kFailed };

  // Takes the file (closed and deleted with the job).
  CFileRecvJob(CConnection* connection, WORD jobId, CFile* file, WORD chunkSize = kDefaultChunkSize);
  ~CFileRecvJob() override;
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;

  State state() const { return state_; }
  // The file-exception cause of a failed transfer.
  int failureCause() const { return cause_; }
  // The file is to be exactly this long: anything else is no copy of it.
  void expectSize(DWORD size) {
    expected_ = size;
    sizeKnown_ = TRUE;
  }
  WORD chunkCount() const { return chunks_; }
  DWORD bytesReceived() const { return total_; }
  CFile* file() const { return file_; }

 protected:
  // The end chunk arrived and the file is closed.
  virtual void onEndOfTransfer() {}

 private:
  void fail(int cause);
  // Appends a chunk's bytes to the file (through the gathered block).
  // Throws the file's exception.
  void append(const BYTE* bytes, WORD n);
  // Writes the gathered bytes; throws the file's exception.
  void writeGathered();
  // A transfer that ends unfinished keeps what arrived; errors are moot.
  void keepWhatArrived();

  CFile* file_;
  std::unique_ptr<BYTE[]> gather_;
  DWORD gathered_ = 0;
  WORD chunkSize_;
  WORD chunks_ = 0;
  DWORD total_ = 0;
  State state_ = kReceiving;
  int cause_ = 0;
  DWORD expected_ = 0;
  BOOL sizeKnown_ = FALSE;
};

// Reads an open file in chunks and sends them under a job id; the first
// chunk goes at construction. The file is read ahead kFileBlockBytes at a
// time and the chunks cut from that block.
class CFileChunkReader {
 public:
  // Takes the file. Chunk size 0 means 4096. At most limit bytes are read:
  // the size the server was told, even when the file has grown since.
  CFileChunkReader(CConnection* connection, CFile* file, WORD jobId, WORD chunkSize, DWORD limit = 0xFFFFFFFF);
  ~CFileChunkReader();
  CFileChunkReader(const CFileChunkReader&) = delete;
  CFileChunkReader& operator=(const CFileChunkReader&) = delete;

  // Sends the next chunk (the empty end chunk once the file is read out,
  // closing the file). 0, or the cause of the failure, after which the
  // server has been sent [18, id, cause] when that was possible.
  int sendChunk();

  // Chunks sent, the end chunk not counted.
  WORD chunksSent() const { return sent_; }
  BOOL endSent() const { return endSent_; }
  // The first chunk's outcome.
  int firstResult() const { return first_; }
  // The connection refused a chunk (the line is going).
  BOOL sendRefused() const { return refused_; }

 private:
  void sendError(int cause);

  // Makes at least one chunk's bytes ready when the file has them; throws
  // the file's exception.
  void readAhead();

  CConnection* connection_;
  CFile* file_;
  WORD jobId_;
  WORD chunkSize_;
  DWORD capacity_;
  BYTE* buffer_;
  DWORD ready_ = 0;  // bytes read ahead, from readAt_ on
  DWORD readAt_ = 0;
  DWORD left_;  // bytes still to be read
  BOOL fileEnded_ = FALSE;
  WORD sent_ = 0;
  BOOL endSent_ = FALSE;
  BOOL refused_ = FALSE;
  int first_ = 0;
};

// Sends a file to the server: each acknowledgement k asks for the next
// chunk; 0 after the end chunk completes the upload. An acknowledgement
// out of order, or a 0 before the whole file went, fails the transfer (the
// server is sent [18, id, cause]), so that nothing treats a file the server
// holds only in part as delivered.
class CFileSendJob : public CJob {
 public:
  enum State { kSending, kComplete, kFailed };

  // Takes the reader (and so the file); null makes a job that cancels at
  // its first reply.
  CFileSendJob(CConnection* connection, WORD jobId, CFileChunkReader* reader);
  ~CFileSendJob() override;
  // The acknowledgement k that asked for the next chunk (65 536 for a count
  // that wrapped to 0), 0 when the upload
  // is complete, -1 when it failed. The job ends itself on 0 and -1.
  int processFlat(CFlat* flat) override;

  State state() const { return state_; }
  CFileChunkReader* reader() const { return reader_; }

 protected:
  void setReader(CFileChunkReader* reader);

 private:
  int fail(int cause);

  CFileChunkReader* reader_;
  State state_ = kSending;
};

// Reads the record block stream into a row set, flat by flat. Every flat
// is checked whole before its rows are taken, so a damaged flat adds
// nothing; the rows count only once the end marker follows the last
// announced row.
class CRecordBlockReader {
 public:
  enum Result { kNeedMore, kEnded, kBroken };

  // rows: filled as the stream arrives; emptied at its row list.
  explicit CRecordBlockReader(CRecordRows& rows) : rows_(rows) {}
  // One flat, read position after the job id. After kEnded or kBroken
  // every further flat is kBroken.
  Result take(CFlat& flat);

  // The marker that ended the stream: 14, the stray marker, or 255.
  BYTE marker() const { return marker_; }
  DWORD version() const { return version_; }
  BOOL succeeded() const { return state_ == kDone; }

 private:
  enum State { kAwaitFirst, kAwaitPresence, kRows, kRowsDone, kDone, kFailed };
  Result broken(BYTE marker);
  // Checks the records of one flat; FALSE for bytes that are no rows.
  BOOL checkRecords(CFlat& flat);

  CRecordRows& rows_;
  State state_ = kAwaitFirst;
  BYTE marker_ = 0;
  DWORD version_ = 0;
  CBitVector presence_{0, 0, 1, 2};
  DWORD announced_ = 0;
  DWORD checked_ = 0;   // rows of the stream checked so far
  int loadPosition_ = 0;
};

// Writes the rows as a record block stream under the job id: the blocks
// queued, the end marker sent at once. The result of the last send; when a
// block cannot go, the stream is cancelled ([18, id, 0]) and 0 returned.
int sendFileBlocks(CConnection* connection, WORD jobId, DWORD version, CRecordRows& rows);

// Receives the read list from the server (the reply to request 62) into
// the rows given, or rows of its own. The end slot gets the status: 0 for a
// complete stream, otherwise the server's cause, the stray marker or 255; a
// failure is reported unless the connection is quiet. The status also goes
// to the caller's byte. Rows given are the caller's to keep or drop.
class CBlockSendJob : public CJob {
 public:
  CBlockSendJob(CClientConnection* connection, WORD jobId, int opcode, BYTE* status, CRecordRows* target = nullptr);
  ~CBlockSendJob() override;
  int processFlat(CFlat* flat) override;
  // A job error or an abort ends the stream as failed.
  void done(CFlat* flat) override;

  CRecordRows& rows() { return *rows_; }
  DWORD version() const { return reader_.version(); }
  BOOL succeeded() const { return reader_.succeeded(); }
  // Flats of the stream received so far.
  DWORD flatCount() const { return flats_; }
  // Runs once, with the stream's status, before the job ends.
  void setEndSlot(void (*slot)(CBlockSendJob* job, BYTE status, void* context), void* context) {
    slot_ = slot;
    slotContext_ = context;
  }
  void forgetStatus() { status_ = nullptr; }

 private:
  void finish(BYTE status, BOOL report);

  CRecordRows own_{CBitVector::kDefaultOnes};
  CRecordRows* rows_;
  CRecordBlockReader reader_;
  BYTE* status_;
  BOOL finished_ = FALSE;
  DWORD flats_ = 0;
  void (*slot_)(CBlockSendJob*, BYTE, void*) = nullptr;
  void* slotContext_ = nullptr;
};
