// Fixture of the control tests: a parent window that records the
// notifications its controls send (WM_COMMAND codes, scroll codes) as text.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tests/platform/ui/ui_fixture.h"

namespace uitest {

// Gives control tests a parent window whose handlers turn each WM_COMMAND into "id:code" and each
// scroll message into "v" or "h", the code, "@" and the position, all appended to notes. SetUp
// must run before control is called, since the new control becomes a child of parent. Input is
// sent synchronously, so notes is up to date as soon as click or chars returns.
class CtlTest : public UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    parent = make("parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0, 400, 300);
    on(parent, WM_COMMAND, [this](HWND, UINT, WPARAM w, LPARAM) {
      notes.push_back(std::to_string(LOWORD(w)) + ":" + std::to_string(HIWORD(w)));
      return LRESULT(0);
    });
    for (UINT m : {WM_VSCROLL, WM_HSCROLL})
      on(parent, m, [this, m](HWND, UINT, WPARAM w, LPARAM) {
        // The cast to SHORT keeps the sign of a 16-bit position.
        notes.push_back(std::string(m == WM_VSCROLL ? "v" : "h") + std::to_string(LOWORD(w)) + "@" +
                        std::to_string(SHORT(HIWORD(w))));
        return LRESULT(0);
      });
  }
  HWND control(const char* cls, DWORD style, const char* text = "", int id = 100, int w = 200, int h = 24) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  std::string text(HWND h) {
    char buf[1024];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  void click(HWND h, int x = 3, int y = 3) {
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  void chars(HWND h, const std::string& s) {
    // Unsigned, so that a byte such as \xe9 arrives as 233 and is not sign-extended.
    for (unsigned char c : s) SendMessageA(h, WM_CHAR, c, 1);
  }
  std::string joined() const {
    std::string s;
    for (const std::string& n : notes) s += (s.empty() ? "" : " ") + n;
    return s;
  }
  HWND parent = nullptr;
  std::vector<std::string> notes;
};

}  // namespace uitest
