// The user directory's replies (request 34) as recorded for 20 000 users,
// one slot ("SM") holding N of them, filed into the slot table by the
// fetch job, beside decoding the same flats into users without filing,
// in one run. Goal: filing at most twice the decoding, and the time per
// name flat whatever N is (items_per_second in the output).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/userdirectory.h"
#include "tests/protocol/loopserver.h"

namespace {

using tmtest::Bytes;
using tmtest::Out;

constexpr int kUsers = 20000;
constexpr WORD kSummary = 0x0001, kMore = 0x0080;

// A letter tail that keeps generated names apart and in order.
std::string tail(int n) {
  std::string s;
  for (int i = 0; i < 4; ++i, n /= 26) s.insert(s.begin(), char('a' + n % 26));
  return s;
}

// The reply flats of the whole directory in name order: inSlot users in
// "SM", the rest spread over the other slots.
std::vector<Bytes> directory(int inSlot) {
  std::vector<std::string> names;
  for (int i = 0; i < inSlot; ++i) names.push_back("Sm" + tail(i));
  for (int i = 0; names.size() < size_t(kUsers); ++i) {
    int slot = i % 676;
    if (slot == 18 * 26 + 12) continue;
    names.push_back(std::string(1, char('A' + slot / 26)) + char('a' + slot % 26) + tail(i / 676));
  }
  std::sort(names.begin(), names.end());
  std::vector<Bytes> out;
  DWORD id = 5000;
  for (size_t i = 0; i < names.size(); ++i) {
    const WORD w = WORD(kSummary | (i + 1 < names.size() ? kMore : 0));
    out.push_back(Out().w(w).b(12).l(id++).l(0).t(0x31000000).l(0).s(names[i].c_str()).s("Ann").s("").bytes());
  }
  return out;
}

struct Line {
  tmtest::LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  Line() { server.connection = conn; }
  ~Line() { delete session; }
};

void BM_DecodeOnly(benchmark::State& state) {
  const std::vector<Bytes> flats = directory(int(state.range(0)));
  for (auto _ : state) {
    for (const Bytes& b : flats) {
      CFlat f(DWORD(b.size()), b.data());
      const WORD w = f.getShort();
      f.getByte();
      auto* user = new CUser;
      user->unflatten(f, WORD(w | kSummary), nullptr);
      benchmark::DoNotOptimize(user->name.last.GetLength());
      CItem::addRef(user);
      CItem::release(user);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(flats.size()));
}

void BM_FileIntoSlots(benchmark::State& state) {
  const std::vector<Bytes> flats = directory(int(state.range(0)));
  Line line;
  for (auto _ : state) {
    auto* table = new CUserSlots;
    auto* job = new CGetUsersJob(line.conn, 0, nullptr, CGetUsersJob::kForward, 250, 2, table);
    job->setKeep();
    for (const Bytes& b : flats) {
      CFlat f(DWORD(b.size()), b.data());
      // As the connection hands it on, past the job id.
      job->processFlat(&f);
    }
    if (job->failed() || table->users(18 * 26 + 12).size() != size_t(state.range(0)))
      state.SkipWithError("the directory was not filed whole");
    // What the table keeps is let go after the filing, outside its time.
    state.PauseTiming();
    delete job;
    delete table;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(flats.size()));
}

BENCHMARK(BM_DecodeOnly)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileIntoSlots)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
