// Shared fixture of the window-manager tests: a fresh UI state per test,
// probe windows whose behaviour a test sets per message, and a spy that
// records deliveries so tests can compare them with a table.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace uitest {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// One expected delivery: which window (by the name the test gave it), which
// message, and how it arrived.
struct Step {
  const char* window;
  UINT msg;
  PlatformMsgKind kind;
};
constexpr PlatformMsgKind S = kMsgSent;
constexpr PlatformMsgKind X = kMsgSentOther;
constexpr PlatformMsgKind P = kMsgPosted;

std::string messageName(UINT msg);

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window of the probe class ("Probe", or "ProbeDbl" with CS_DBLCLKS).
  HWND make(const char* name, DWORD style, HWND parent = nullptr, int x = 0, int y = 0,
            int w = 100, int h = 80, DWORD exStyle = 0, UINT id = 0, bool dblclks = false);
  // Names a window for the tables (windows made with make() are named).
  void name(HWND hwnd, const char* name) { names_[hwnd] = name; }
  // What the probe does with a message for this window (default: DefWindowProc).
  void on(HWND hwnd, UINT msg, Handler h) { handlers_[{hwnd, msg}] = std::move(h); }
  // Starts recording only these messages (empty: all).
  void record(std::set<UINT> messages);
  void clearLog() { log_.clear(); }
  // Compares the recorded deliveries to the table.
  void expectSequence(const std::vector<Step>& steps);
  // Dispatches everything waiting (posted, paint, due timers).
  int pump();
  std::string logText() const;

  struct Rec {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    PlatformMsgKind kind;
  };
  std::vector<Rec> log_;
  std::set<UINT> filter_;
  std::map<HWND, std::string> names_;
  std::map<std::pair<HWND, UINT>, Handler> handlers_;

  static LRESULT probeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static void spy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, PlatformMsgKind kind,
                  void* context);
  static UiTest* current_;
};

// The colour of a client pixel as an RGB triple, for readable failures.
std::string rgbText(COLORREF c);

}  // namespace uitest
