#include "shell/mainwnd.h"

#include <atomic>
#include <cstdio>

#include "shell/heldboxes.h"
#include "shell/messagebox.h"

namespace {
std::atomic<HWND> mainWnd{nullptr};
std::atomic<bool> closing{false};

// Texts posted to the main frame live here until it shows them; a few in
// rotation, so that reports close together do not overwrite each other
// before they are shown.
constexpr int kPostedTexts = 8;
char postedTexts[kPostedTexts][512];
std::atomic<unsigned> nextPostedText{0};
}  // namespace

void setMainFrameWindow(HWND hwnd) {
  mainWnd = hwnd;
  if (hwnd) closing = false;
}

void beginProgramClose() { closing = true; }
BOOL programClosing() { return closing.load(); }

HWND mainFrameWindow() { return mainWnd.load(); }

BOOL postToMainFrame(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = mainWnd.load();
  return hwnd ? PostMessageA(hwnd, msg, wParam, lParam) : FALSE;
}

void postMessageText(UINT id, const char* text) {
  // No box keeps a closing program alive.
  if (programClosing()) return;
  if (!text) {
    if (!postToMainFrame(kShowMessage, id, 0)) showReportWhenNoQuestion(id, nullptr, kProductNameId, nullptr);
    return;
  }
  char* slot = postedTexts[nextPostedText++ % kPostedTexts];
  std::snprintf(slot, sizeof postedTexts[0], "%s", text);
  if (!postToMainFrame(kShowMessage, 0, LPARAM(slot))) showReportWhenNoQuestion(id, slot, kProductNameId, nullptr);
}
