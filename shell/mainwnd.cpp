#include "shell/mainwnd.h"

#include <atomic>

namespace {
std::atomic<HWND> mainWnd{nullptr};
}

void setMainFrameWindow(HWND hwnd) { mainWnd = hwnd; }

HWND mainFrameWindow() { return mainWnd.load(); }

BOOL postToMainFrame(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = mainWnd.load();
  return hwnd ? PostMessageA(hwnd, msg, wParam, lParam) : FALSE;
}
