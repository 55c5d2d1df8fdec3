/*
 * Reads both rectangles before moving anything, so a failed query leaves the window where it was.
 */
#include "shell/centerwindow.h"

void centerWindowRaised(HWND hwnd) {
  RECT desk, win;
  if (!GetWindowRect(GetDesktopWindow(), &desk) || !GetWindowRect(hwnd, &win)) return;
  int width = win.right - win.left;
  int height = win.bottom - win.top;
  int x = (desk.right - width) / 2;
  int y = (desk.bottom - height) / 2 - 20;
  MoveWindow(hwnd, x, y, width, height, TRUE);
}
