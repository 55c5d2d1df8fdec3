/*
 * Gives each UI test a freshly reset window system, probe windows with behaviour set per message,
 * and a log of deliveries. The platform reports messages to spy, which stores those that pass
 * filter_, while probeProc looks up a handler by window and message and otherwise falls back to
 * the default procedure. expectSequence turns both the log and the expected table into text and
 * compares the two. SetUp has to run before any window is made, and TearDown detaches the spy
 * before the reset so that nothing sent during it is logged.
 */
#include "tests/platform/ui/ui_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace uitest {

// A window procedure gets no context argument, so probeProc finds the running test's handlers
// through this pointer. It is null outside a test, and probes then only do the default.
UiTest* UiTest::current_ = nullptr;

// Messages outside the table come out as hex, so WM_USER + 4 reads "0x0404". Expected and recorded
// text both pass through here, so a message without a name still compares correctly.
std::string messageName(UINT msg) {
  static const std::map<UINT, const char*> names = {
      {WM_CREATE, "WM_CREATE"},
      {WM_DESTROY, "WM_DESTROY"},
      {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"},
      {WM_SETREDRAW, "WM_SETREDRAW"},
      {WM_SETTEXT, "WM_SETTEXT"},
      {WM_GETTEXT, "WM_GETTEXT"},
      {WM_PAINT, "WM_PAINT"},
      {WM_CLOSE, "WM_CLOSE"},
      {WM_QUIT, "WM_QUIT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
      {WM_CANCELMODE, "WM_CANCELMODE"},
      {WM_SETCURSOR, "WM_SETCURSOR"},
      {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
      {WM_NCCREATE, "WM_NCCREATE"},
      {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
      {WM_NCHITTEST, "WM_NCHITTEST"},
      {WM_NCPAINT, "WM_NCPAINT"},
      {WM_NCACTIVATE, "WM_NCACTIVATE"},
      {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"},
      {WM_CHAR, "WM_CHAR"},
      {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
      {WM_SYSKEYUP, "WM_SYSKEYUP"},
      {WM_SYSCHAR, "WM_SYSCHAR"},
      {WM_COMMAND, "WM_COMMAND"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_TIMER, "WM_TIMER"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_SYSCOLORCHANGE, "WM_SYSCOLORCHANGE"},
      {WM_USER, "WM_USER"},
      {WM_USER + 1, "WM_USER+1"},
      {WM_USER + 2, "WM_USER+2"},
      {WM_USER + 3, "WM_USER+3"},
  };
  auto it = names.find(msg);
  if (it != names.end()) return it->second;
  char buf[32];
  snprintf(buf, sizeof buf, "0x%04X", msg);
  return buf;
}

std::string rgbText(COLORREF c) {
  char buf[40];
  snprintf(buf, sizeof buf, "(%d,%d,%d)", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

void UiTest::SetUp() {
  // Tests run unseen even on a desktop.
  setenv("TESMARIN_NO_DISPLAY", "1", 1);
  platformResetUi();
  current_ = this;
  // Program classes go with each reset; register them again.
  WNDCLASSA wc{};
  wc.lpfnWndProc = probeProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A class brush may be a system colour index plus one; the one is added so that index 0 differs
  // from no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "Probe";
  wc.cbWndExtra = 8;
  ASSERT_TRUE(RegisterClassA(&wc));
  // The same structure is reused, so both classes share the procedure, cursor, brush and extra
  // bytes and differ only in name and double-click style.
  wc.style = CS_DBLCLKS;
  wc.lpszClassName = "ProbeDbl";
  ASSERT_TRUE(RegisterClassA(&wc));
  platformSetMessageSpy(spy, this);
}

void UiTest::TearDown() {
  platformSetMessageSpy(nullptr, nullptr);
  platformResetUi();
  current_ = nullptr;
}

HWND UiTest::make(const char* n, DWORD style, HWND parent, int x, int y, int w, int h,
                  DWORD exStyle, UINT id, bool dbl) {
  // For a child window the menu argument carries the control id, hence the cast of id to HMENU.
  HWND hwnd = CreateWindowExA(exStyle, dbl ? "ProbeDbl" : "Probe", n, style, x, y, w, h, parent,
                              reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
  // Names are looked up when the log is read, so messages sent during creation also show under
  // this name. Handlers are keyed by handle, so one set after make returns misses those messages.
  if (hwnd) names_[hwnd] = n;
  return hwnd;
}

// Clearing the log as well makes an expected sequence start at this call.
void UiTest::record(std::set<UINT> messages) {
  filter_ = std::move(messages);
  log_.clear();
}

LRESULT UiTest::probeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (current_) {
    auto it = current_->handlers_.find({hwnd, msg});
    if (it != current_->handlers_.end()) {
      Handler h = it->second;  // the handler may replace itself
      return h(hwnd, msg, wParam, lParam);
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void UiTest::spy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, PlatformMsgKind kind,
                 void* context) {
  auto* self = static_cast<UiTest*>(context);
  if (!self->filter_.empty() && !self->filter_.count(msg)) return;
  self->log_.push_back(Rec{hwnd, msg, wParam, lParam, kind});
}

// One line per delivery, such as "a WM_ENABLE sent"; a window without a name shows as "?".
std::string UiTest::logText() const {
  std::string out;
  for (const Rec& r : log_) {
    auto it = names_.find(r.hwnd);
    out += (it != names_.end() ? it->second : std::string("?")) + " " + messageName(r.msg) +
           (r.kind == kMsgSent ? " sent" : r.kind == kMsgSentOther ? " sent-other" : " posted") +
           "\n";
  }
  return out;
}

void UiTest::expectSequence(const std::vector<Step>& steps) {
  std::string want;
  for (const Step& s : steps)
    want += std::string(s.window) + " " + messageName(s.msg) +
            (s.kind == kMsgSent ? " sent" : s.kind == kMsgSentOther ? " sent-other" : " posted") +
            "\n";
  // Only deliveries to named windows take part.
  std::vector<Rec> named;
  for (const Rec& r : log_)
    if (names_.count(r.hwnd)) named.push_back(r);
  std::vector<Rec> saved = log_;
  // logText reads log_, so the filtered copy stands in for it briefly. The full log is put back
  // because tests go on to index log_ after the comparison.
  log_ = named;
  std::string got = logText();
  log_ = saved;
  EXPECT_EQ(want, got);
}

// Returns the number of messages dispatched; WM_QUIT ends the loop uncounted.
int UiTest::pump() {
  MSG m;
  int n = 0;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
    // Keeps a test from hanging when handlers post new messages without end.
    if (++n > 10000) break;
  }
  return n;
}

}  // namespace uitest
