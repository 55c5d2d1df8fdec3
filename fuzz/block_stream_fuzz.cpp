// Streams of several flats from the server over any bytes: the read list's
// record block stream, the id lists of a subtree read, file chunks, the
// answers to posts (a subject with files, a document, a new user's nonce
// first) and to the lookups of a user switch. The
// first byte picks the stream; the rest is a run of flats, each a u16
// length and its bytes. Nothing may read past a flat, crash, hang or leak,
// and a block stream that ended takes no further flat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "items/fileitems.h"
#include "items/replyitem.h"
#include "items/user.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/readmarking.h"
#include "protocol/posting.h"
#include "protocol/transfers.h"
#include "protocol/userswitch.h"
#include "shell/bitvector.h"

namespace {

std::vector<CFlat*> flatsOf(const uint8_t* data, size_t size) {
  std::vector<CFlat*> out;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
    at += 2;
    if (n > size - at) n = size - at;
    out.push_back(new CFlat(DWORD(n), data + at));
    at += n;
  }
  return out;
}

void blockStream(const std::vector<CFlat*>& flats) {
  CRecordRows rows;
  CRecordBlockReader reader(rows);
  bool over = false;
  for (CFlat* flat : flats) {
    const CRecordBlockReader::Result r = reader.take(*flat);
    if (over && r != CRecordBlockReader::kBroken) abort();
    if (r != CRecordBlockReader::kNeedMore) over = true;
  }
  // Whatever was taken answers and writes out again.
  for (DWORD row = 0; row < 4; ++row) rows.getCell(row, row * 33);
  int position = 0;
  for (int i = 0; i < 64; ++i) {
    CFlat out(1024, 1024);
    if (rows.saveSome(out, position, 8192)) break;
  }
}

// Replies of a job, with the job id put in front of each flat.
void replies(CClientConnection& connection, WORD id, const std::vector<CFlat*>& flats) {
  for (CFlat* flat : flats) {
    CFlat reply(1024, 1024);
    reply.putNumber(SHORT(id));
    reply.putBytes(flat->getBuffer(), flat->getSize());
    reply.finish();
    connection.onFlat(&reply);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<CFlat*> flats = flatsOf(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      blockStream(flats);
      break;
    case 1: {
      CClientConnection connection(nullptr, "fuzz");
      new CIdListJob(&connection, 0x8001);
      replies(connection, 0x8001, flats);
      break;
    }
    case 2: {
      CClientConnection connection(nullptr, "fuzz");
      auto* file = new CFile;
      if (!file->Open("/dev/null", CFile::modeWrite)) {
        delete file;
        break;
      }
      new CFileRecvJob(&connection, 0x8002, file, 512);
      replies(connection, 0x8002, flats);
      break;
    }
    case 3: {
      CClientConnection connection(nullptr, "fuzz");
      CItem* item = nullptr;
      if (data[0] & 0x80) {
        item = new CDocumentItem;
      } else {
        auto* post = new CSubjectItem;
        post->addAttachment(new CFileItem);
        post->addAttachment(new CFileItem);
        item = post;
      }
      auto* job = new CPostJob(&connection, 3, nullptr, item, 100, nullptr, nullptr, 0, kNoMarkTarget, 100);
      replies(connection, job->jobId(), flats);
      connection.abortAllJobs();
      break;
    }
    case 4: {
      CClientConnection connection(nullptr, "fuzz");
      auto* job = new CPostJob(&connection, 70, nullptr, new CUser, 0, nullptr, nullptr, 0, kNoMarkTarget, 0);
      CString password("pw");
      job->expectNonce(password);
      replies(connection, job->jobId(), flats);
      connection.abortAllJobs();
      break;
    }
    case 5: {
      CClientConnection connection(nullptr, "fuzz");
      CJob* job = (data[0] & 0x80) ? static_cast<CJob*>(new SwitchCurrentUserJob(&connection, 7))
                                   : new FindByEmailJob(&connection, "a@b", 1);
      replies(connection, job->jobId(), flats);
      connection.abortAllJobs();
      break;
    }
  }
  for (CFlat* flat : flats) delete flat;
  return 0;
}
