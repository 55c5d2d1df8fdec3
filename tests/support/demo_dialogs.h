// What the program demos tell of its modal boxes and dialogs, and of the
// check boxes of the Preferences sheet, for the display tests that answer
// them on screen.
#pragma once

#include <cstdio>
#include <string>

#include "platform/mfc/wnd.h"
#include "platform/ui/modalhook.h"
#include "shell/tabbedpoly.h"
#include "tests/support/demo_say.h"

namespace tmtest {

// "BOX <caption>|<text>" for a message box; "DIALOG <caption> #<id>|<texts>"
// for a dialog, then "TAB <i> <x> <y>" where to click each tab of a tabbed
// one. Every box and dialog runs its own loop.
inline int sayModal(const PlatformModalRequest& request, void*) {
  if (request.kind == kModalMessageBox) {
    say("BOX", std::string(request.caption ? request.caption : "") + "|" + (request.text ? request.text : ""));
    return kModalRunLoop;
  }
  std::string text;
  ::EnumChildWindows(request.window, addChildText, reinterpret_cast<LPARAM>(&text));
  say("DIALOG", windowText(request.window) + " #" + std::to_string(request.templateId) + (text.empty() ? "" : "|" + text));
  if (auto* tabs = dynamic_cast<CTabbedPoly*>(CWnd::FromHandlePermanent(request.window))) {
    for (int i = 0; i < tabs->tabCount(); ++i) {
      const POINT* p = tabs->tabShape(i);
      POINT at{(p[1].x + p[2].x) / 2, (p[0].y + p[1].y) / 2};
      ::ClientToScreen(request.window, &at);
      printf("TAB %d %ld %ld\n", i, long(at.x), long(at.y));
    }
    fflush(stdout);
  }
  return kModalRunLoop;
}

// "CONTROL <id> <x> <y>": where to click a control of the Preferences sheet
// once its page shows (said again when another window takes its place),
// then "RECT <id> <left> <top> <right> <bottom>": where it lies on the screen.
inline void sayPreferencesBox(int id, HWND& said) {
  HWND sheet = ::FindWindowA(nullptr, "Preferences");
  if (!sheet) return;
  struct Want {
    int id;
    HWND found;
  } want{id, nullptr};
  ::EnumChildWindows(
      sheet,
      [](HWND child, LPARAM out) {
        auto* w = reinterpret_cast<Want*>(out);
        if (::GetDlgCtrlID(child) == w->id && ::IsWindowVisible(child)) w->found = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&want));
  if (!want.found || want.found == said) return;
  said = want.found;
  RECT r;
  ::GetWindowRect(want.found, &r);
  printf("CONTROL %d %ld %ld\n", id, long(r.left + 6), long((r.top + r.bottom) / 2));
  printf("RECT %d %ld %ld %ld %ld\n", id, long(r.left), long(r.top), long(r.right), long(r.bottom));
  fflush(stdout);
}

}  // namespace tmtest
