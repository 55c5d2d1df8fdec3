// A loop-back server for the session tests: a transport session that hands
// every request flat to a scripted responder in the test, which answers with
// reply flats. Replies travel through the thread's message queue, so they
// arrive inside whatever wait is running, as they would from the network.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/session.h"
#include "platform/base/kernel.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

namespace tmtest {

using Bytes = std::vector<BYTE>;

// Builds a flat field by field.
struct Out {
  CFlat flat{1024, 1024};
  Out& b(BYTE v) { return flat.putByte(v), *this; }
  Out& w(WORD v) { return flat.putShort(v), *this; }
  Out& l(DWORD v) { return flat.putLong(v), *this; }
  Out& n(int v) { return flat.putNumber(v), *this; }
  Out& s(LPCSTR v) { return flat.putString(CString(v)), *this; }
  Out& t(time_t v) { return flat.putTime(CTime(v)), *this; }
  Out& raw(const Bytes& v) { return flat.putBytes(v.data(), DWORD(v.size())), *this; }
  Bytes bytes() {
    const BYTE* p = flat.getBuffer();
    return Bytes(p, p + flat.getSize());
  }
};

// One request as the server saw it: opcode (or -1 for a flat without one),
// job id, and the bytes after them.
struct Request {
  int opcode;
  SHORT jobId;
  Bytes body;
  Bytes whole;
};

class LoopServer;

class LoopSession : public CSession {
 public:
  LoopSession(LoopServer& server, int single) : server_(server), single_(single) {}
  int call() override { return 0; }
  BOOL send(CFlat* flat, LPARAM) override;
  void onHangup(int) override {}
  void hangup() override {
    ++hangups;
    if (whenHungUp) whenHungUp();
  }
  int sendsSingly() override { return single_; }
  void setOption(DWORD) override {}
  int hangups = 0;
  // The line refuses every send; what a hang-up brings at once.
  bool refuse = false;
  std::function<void()> whenHungUp;

 private:
  LoopServer& server_;
  int single_;
};

class LoopServer {
 public:
  // Answers a request; return the reply flats (each begins with the job id
  // or a message id).
  std::function<std::vector<Bytes>(const Request&)> respond;
  std::vector<Request> requests;
  // Flats that carry a job id but no opcode (answers inside a job): job ids
  // are negative, so their compact number starts with 0xFF.
  std::function<bool(const Bytes&)> isAnswer = [](const Bytes& f) { return !f.empty() && f[0] == 0xFF; };
  CClientConnection* connection = nullptr;

  explicit LoopServer(int single = 1) : session_(*this, single) {
    platformResetUi();
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "loopserver";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "loopserver", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~LoopServer() {
    MSG msg;
    while (PeekMessageA(&msg, window_, WM_APP, WM_APP, PM_REMOVE)) delete reinterpret_cast<Bytes*>(msg.lParam);
    platformResetUi();
  }
  CSession* session() { return &session_; }
  LoopSession& loop() { return session_; }

  // Queues a flat from the server.
  void deliver(const Bytes& flat) {
    PostMessageA(window_, WM_APP, 0, reinterpret_cast<LPARAM>(new Bytes(flat)));
  }
  // Runs until the queue is empty.
  void drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  void take(const Bytes& flat) {
    CFlat f(DWORD(flat.size()), flat.data());
    Request r;
    r.whole = flat;
    if (isAnswer(flat)) {
      r.opcode = -1;
      r.jobId = SHORT(f.getNumber());
    } else {
      r.opcode = SHORT(f.getNumber());
      r.jobId = SHORT(f.getNumber());
    }
    r.body.assign(flat.begin() + f.getReadPos(), flat.end());
    requests.push_back(r);
    if (respond)
      for (const Bytes& reply : respond(requests.back())) deliver(reply);
  }

 private:
  static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) {
      auto* self = reinterpret_cast<LoopServer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      std::unique_ptr<Bytes> bytes(reinterpret_cast<Bytes*>(lParam));
      if (self && self->connection) {
        CFlat f(DWORD(bytes->size()), bytes->data());
        self->connection->onFlat(&f);
      }
      return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }

  LoopSession session_;
  HWND window_ = nullptr;
};

inline BOOL LoopSession::send(CFlat* flat, LPARAM) {
  if (refuse) return FALSE;
  const BYTE* p = flat->getBuffer();
  Bytes all(p, p + flat->getSize());
  if (single_ || all.empty() || all[0] != 0x7F) {
    server_.take(all);
    return TRUE;
  }
  // A batch: 0x7F, u16 count, counted flats.
  CFlat batch(DWORD(all.size()), all.data());
  batch.getByte();
  WORD count = batch.getShort();
  for (WORD i = 0; i < count; ++i) {
    WORD n = batch.getNumber();
    Bytes one(all.begin() + batch.getReadPos(), all.begin() + batch.getReadPos() + n);
    batch.setReadPos(batch.getReadPos() + n);
    server_.take(one);
  }
  return TRUE;
}

// Message boxes answered from a list; their texts are kept.
struct Boxes {
  std::vector<std::string> texts;
  std::vector<HWND> owners;
  std::deque<int> answers;
  static int answer(const MessageBoxRequest& r, void* context) {
    auto* self = static_cast<Boxes*>(context);
    self->texts.push_back(r.text ? r.text : "");
    self->owners.push_back(r.owner);
    if (self->answers.empty()) return 2;
    int a = self->answers.front();
    self->answers.pop_front();
    return a;
  }
};

// The main frame's window: keeps what it is asked to show; WM_APP + 1 moves
// the clock by wParam milliseconds from inside a wait.
struct MainFrameSpy {
  std::vector<std::pair<WPARAM, std::string>> shown;
  HWND hwnd = nullptr;
  static LRESULT proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == kShowMessage) {
      auto* self = reinterpret_cast<MainFrameSpy*>(GetWindowLongPtrA(h, GWLP_USERDATA));
      self->shown.emplace_back(w, l ? reinterpret_cast<const char*>(l) : "");
      return 0;
    }
    if (msg == WM_APP + 1) {  // time passes inside a wait
      platformShiftTickCount(DWORD(w));
      return 0;
    }
    return DefWindowProcA(h, msg, w, l);
  }
  void open() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "mainspy";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "mainspy", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    setMainFrameWindow(hwnd);
  }
  ~MainFrameSpy() { setMainFrameWindow(nullptr); }
};

// A reply flat: job id then the body.
inline Bytes reply(SHORT jobId, const Bytes& body = {}) {
  Out o;
  o.n(jobId).raw(body);
  return o.bytes();
}

}  // namespace tmtest
