// The hidden window whose one-minute timer sends the keep-alives of every
// client window, and the list of those windows.
#pragma once

#include <vector>

#include "platform/ui/winuser.h"

class CClientNetWnd;

class CListOfNetWnds {
 public:
  static constexpr UINT_PTR kTimerId = 10;
  static constexpr UINT kTimerPeriod = 60000;

  CListOfNetWnds() = default;
  // Empties the window list, stops the timer and destroys the window.
  ~CListOfNetWnds();

  // Makes the window, reads the frequencies and starts the timer; TRUE when
  // the window exists.
  BOOL create();
  void OnTimer(UINT_PTR id);

  BOOL isCreated() const { return created_; }
  HWND hwnd() const { return hwnd_; }
  WORD keepAliveMinutes() const { return keepAlive_; }
  WORD purgeMinutes() const { return purge_; }

 private:
  static LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  BOOL created_ = FALSE;
  UINT_PTR timer_ = 0;
  HWND hwnd_ = nullptr;
  WORD keepAlive_ = 0;
  WORD purge_ = 0;
};

// Made by the application at start-up; its window comes with the first
// client window.
extern CListOfNetWnds* listOfNetWnds;

// The client windows in the order they were made.
std::vector<CClientNetWnd*>& netWndList();
