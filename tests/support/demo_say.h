// How the demos that a display test drives tell what the screen shows: one
// line on standard output for each thing seen, and the texts of windows.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui/winuser.h"

namespace tmtest {

inline std::string windowText(HWND h) {
  char text[2048] = {};
  ::GetWindowTextA(h, text, sizeof text - 1);
  return text;
}

// "WHAT text" on one line, flushed at once, so the test reads it while the
// demo runs.
inline void say(const char* what, const std::string& text) {
  std::string one = text;
  for (char& c : one)
    if (c == '\n' || c == '\r') c = ' ';
  printf("%s %s\n", what, one.c_str());
  fflush(stdout);
}

// For EnumChildWindows: adds each child's text to the std::string at out;
// the buttons' labels say nothing of a message.
inline BOOL CALLBACK addChildText(HWND child, LPARAM out) {
  std::string t = windowText(child);
  auto* all = reinterpret_cast<std::string*>(out);
  char cls[32] = {};
  ::GetClassNameA(child, cls, sizeof cls);
  if (!t.empty() && std::string(cls) != "Button") {
    if (!all->empty()) *all += ' ';
    *all += t;
  }
  return TRUE;
}

}  // namespace tmtest
