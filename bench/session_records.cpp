// Item records: decoding a stream of subject records into items beside a
// memcpy of the same bytes; and a logon followed by loading 1000 children
// of a section's postbox over a loop-back server, with the round trips it
// took beside the fewest the protocol allows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "items/direntry.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/logon.h"
#include "protocol/readmarking.h"
#include "protocol/session.h"

namespace {

using Bytes = std::vector<BYTE>;

// The body begins with a byte that differs by kind of record: 19 here, 12, 4 and 2 in user(),
// section() and postbox(). Then come the id and the parent's id. The order of the puts is the wire
// layout, so none can be moved or dropped alone.
Bytes subjectRecord(DWORD id, DWORD parent) {
  CFlat f;
  f.putByte(19).putShort(0).putByte(0).putLong(id).putLong(parent).putTime(CTime(0x30000000)).putLong(1);
  f.putByte(0).putByte(0).putString(CString("A subject of ordinary length")).putString(CString("Its text, a line."));
  return Bytes(f.getBuffer(), f.getBuffer() + f.getSize());
}

void BM_DecodeRecords(benchmark::State& state) {
  CFlat stream(0xFFFF, 0xFFFF);
  int n = 0;
  // The 80 bytes are the room kept for one more record. Longer strings in subjectRecord() that
  // bring a record above 80 need a larger margin here.
  while (stream.getSize() + 80 < 0xFFFF) {
    Bytes r = subjectRecord(DWORD(1000 + n), 7);
    stream.putBytes(r.data(), DWORD(r.size()));
    ++n;
  }
  stream.finish();
  CClientConnection conn(nullptr, "bench");
  for (auto _ : state) {
    stream.rewind();
    for (int i = 0; i < n; ++i) {
      DWORD parent = 0;
      // Each call has to leave the stream at the start of the next record, since nothing else
      // moves it on. The item belongs to the caller, so the time measured includes freeing it.
      CItem* item = conn.createNodeFromFlat(stream, &parent, kRecordSummary);
      benchmark::DoNotOptimize(item);
      delete item;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.SetBytesProcessed(int64_t(state.iterations()) * stream.getSize());
}
BENCHMARK(BM_DecodeRecords);

void BM_MemcpySameBytes(benchmark::State& state) {
  Bytes r = subjectRecord(1000, 7);
  const size_t per = r.size();
  // A whole number of records in at most 0xFF00 bytes, close to the size of the stream that
  // BM_DecodeRecords fills.
  const int n = int(0xFF00 / per);
  Bytes src(per * size_t(n)), dst(src.size());
  for (int i = 0; i < n; ++i) memcpy(src.data() + size_t(i) * per, r.data(), per);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MemcpySameBytes);

// The server: answers in the same packet rhythm a network server would,
// through the message queue.
class LoopServer : public CSession {
 public:
  static constexpr DWORD kSection = 100, kBox = 101;
  static constexpr int kChildren = 1000;
  CClientConnection* conn = nullptr;
  HWND window = nullptr;
  // Counts calls of send(), the logon's answer among them, and not the replies, of which one
  // request may bring many.
  int roundTrips = 0;
  std::deque<Bytes> queue;

  int call() override { return 0; }
  void onHangup(int) override {}
  void hangup() override {}
  // send() reads a single request from the head of a packet, without the batch header, so the
  // client must not batch.
  int sendsSingly() override { return 1; }
  void setOption(DWORD) override {}
  BOOL send(CFlat* flat, LPARAM) override {
    ++roundTrips;
    CFlat f(flat->getSize(), flat->getBuffer());
    // The logon's answer starts with 0xFF and then has its job id where other packets have the
    // opcode. The byte is looked at before getNumber() moves past it.
    const bool answer = f.getBuffer()[0] == 0xFF;
    SHORT first = SHORT(f.getNumber());
    if (answer) {
      reply(first, status());
      reply(first, record(0x0041, user()));
      reply(first, record(0x0001 | 0x1000, section()));
      return TRUE;
    }
    SHORT job = SHORT(f.getNumber());
    if (first == kLogonRequest) {
      reply(job, {1, 2, 3, 4, 5, 6, 7, 8});
    } else if (first == 9) {
      DWORD id = f.getLong();
      int count = f.getByte();
      if (id == kSection) {
        reply(job, record(0x0001 | 0x1000, postbox()));
      } else {
        // Children after the last one the client holds.
        int from = nextChild;
        int to = std::min(kChildren, from + count);
        for (int i = from; i < to; ++i) {
          // 0x0040 is set on all but the last record of this answer, 0x2000 on all but the last
          // child of the postbox. For a count of 128 from child 0, records 0 to 126 carry 0x2041
          // and record 127 carries 0x2001; child 999 ends the list with 0x0001.
          WORD flags = 0x0001 | (i + 1 < to ? 0x0040 | 0x2000 : 0) | (i + 1 == to && to < kChildren ? 0x2000 : 0);
          reply(job, record(flags, subjectRecord(DWORD(1000 + i), kBox)));
        }
        nextChild = to;
      }
    } else if (first == 10) {
      // The id is read only to reach the count behind it. The answer goes on from nextChild
      // whatever the id, so the client has to ask for siblings in order.
      int count = (f.getLong(), f.getByte());
      int from = nextChild, to = std::min(kChildren, from + count);
      for (int i = from; i < to; ++i) {
        WORD flags = 0x0001 | (i + 1 < to ? 0x0040 | 0x2000 : 0) | (i + 1 == to && to < kChildren ? 0x2000 : 0);
        reply(job, record(flags, subjectRecord(DWORD(1000 + i), kBox)));
      }
      nextChild = to;
    } else if (first == kReadListRequest) {
      // No read list kept on this server: the stream holds an empty one.
      reply(job, {121, 1, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      reply(job, {14});
    } else {
      unanswered = first;
    }
    return TRUE;
  }
  // The index of the next child to send, shared by requests 9 and 10. It starts at 0 again with
  // the new server of each iteration.
  int nextChild = 0;
  // A request this server does not answer: the client would wait out its
  // whole time-out, and the time measured would be that wait.
  SHORT unanswered = 0;

 private:
  // Puts the flags before the body, low byte first: 0x2041 goes out as 41 20.
  static Bytes record(WORD flags, const Bytes& body) {
    Bytes b{BYTE(flags), BYTE(flags >> 8)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
  }
  // The 2000 is the id that user() puts in its record, so the two change together. The collator's
  // bytes follow their own length.
  static Bytes status() {
    CFlat f;
    BYTE wire[Collator::kWireSize];
    Collator().toWire(wire);
    f.putByte(0).putShort(0).putLong(0).putLong(0).putLong(1).putLong(0).putLong(2000);
    f.putNumber(int(sizeof wire)).putBytes(wire, sizeof wire);
    return Bytes(f.getBuffer(), f.getBuffer() + f.getSize());
  }
  static Bytes user() {
    CFlat f;
    f.putByte(12).putLong(2000).putLong(0).putTime(CTime(0x30000000)).putLong(0);
    f.putString(CString("Doe")).putString(CString("Jane")).putString(CString(""));
    return Bytes(f.getBuffer(), f.getBuffer() + f.getSize());
  }
  static Bytes section() {
    CFlat f;
    f.putByte(4).putLong(kSection).putLong(0).putTime(CTime(0x30000000)).putLong(1);
    f.putShort(0).putString(CString("Main")).putShort(0).putNumber(0).putShort(0).putLong(0).putLong(0).putLong(0);
    return Bytes(f.getBuffer(), f.getBuffer() + f.getSize());
  }
  static Bytes postbox() {
    CFlat f;
    f.putByte(2).putLong(kBox).putLong(kSection).putTime(CTime(0x30000000)).putLong(1);
    return Bytes(f.getBuffer(), f.getBuffer() + f.getSize());
  }
  // Posts the packet instead of handing it over, so send() returns before the client sees any
  // reply. The packet is owned by the message until deliverProc() takes it.
  void reply(SHORT job, const Bytes& body) {
    auto* f = new CFlat(1024, 1024);
    f->putNumber(job);
    f->putBytes(body.data(), DWORD(body.size()));
    f->finish();
    PostMessageA(window, WM_APP, 0, reinterpret_cast<LPARAM>(f));
  }
};

// Takes the packet into a unique_ptr first, so it is freed even when conn is null. onFlat() only
// borrows it and must not keep the pointer.
LRESULT deliverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) {
    std::unique_ptr<CFlat> f(reinterpret_cast<CFlat*>(lParam));
    auto* server = reinterpret_cast<LoopServer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (server->conn) server->conn->onFlat(f.get());
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Returns as soon as the queue is empty. That is enough for a logon, because send() posts its
// replies before it returns, and those posted during a dispatch are picked up by the same loop.
void drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void BM_LogonAndThousandChildren(benchmark::State& state) {
  platformResetUi();
  // A wait that runs out is a fault of the loop, not a time to measure.
  requestTimeoutMs = 2000;
  WNDCLASSA wc{};
  wc.lpfnWndProc = deliverProc;
  wc.lpszClassName = "benchloop";
  RegisterClassA(&wc);
  int trips = 0;
  for (auto _ : state) {
    LoopServer server;
    server.window = CreateWindowExA(0, "benchloop", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Has to come before the logon, as deliverProc() finds the server through this pointer.
    SetWindowLongPtrA(server.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&server));
    auto* conn = new CClientConnection(&server, "bench");
    server.conn = conn;
    CUser user;
    user.password = "secret";
    startLogon(conn, nullptr, &user);
    drain();
    CClientSession* session = conn->clientSession();
    int loaded = 0;
    {
    // The references live in a block of their own so that they let go of their items before the
    // session is deleted.
    CItemRef section, box, child;
    session->getFirstChild(section, nullptr);
    session->getFirstChild(box, section.get());
    session->getFirstChild(child, box.get());
    while (!child.isNull()) {
      ++loaded;
      CItemRef next;
      session->getNextSibling(next, child.get());
      child = next;
    }
    }
    // SkipWithError() does not leave the loop body, so the clean-up below still runs.
    if (loaded != LoopServer::kChildren) state.SkipWithError("children missing");
    if (server.unanswered) state.SkipWithError("a request went unanswered");
    trips = server.roundTrips;
    // With conn cleared, drain() frees replies still queued without passing them to the connection
    // about to go. The window is destroyed last, since those messages need it.
    server.conn = nullptr;
    drain();
    delete session;
    DestroyWindow(server.window);
  }
  state.counters["round_trips"] = trips;
  // Logon (request, answer), the section's children, then 1000 children at
  // 128 a request.
  state.counters["fewest_round_trips"] = 2 + 1 + (LoopServer::kChildren + 127) / 128;
}
BENCHMARK(BM_LogonAndThousandChildren)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
