// What the panel and Server Connections tests share: boxes answered and
// kept, typing into controls, and a message pump.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/wnd.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

namespace paneltest {

inline void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!CWnd::WalkPreTranslateTree(nullptr, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

// Types over the whole text of an edit, as the user would: the edit's
// modified flag is set.
inline void type(HWND dialog, int id, const char* text) {
  HWND edit = GetDlgItem(dialog, id);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
}

// The texts of the boxes shown, each answered with OK.
struct Boxes {
  std::vector<std::string> texts;
  std::vector<std::string> names;  // "MessageBox", or a dialog's "#id"
  static int answer(const PlatformModalRequest& r, void* ctx) {
    auto* b = static_cast<Boxes*>(ctx);
    b->texts.push_back(r.text ? r.text : "");
    b->names.push_back(r.name ? r.name : "");
    if (r.kind == kModalMessageBox) return r.buttonCount > 0 ? r.buttons[0] : IDOK;
    return IDCANCEL;
  }
  void install() { platformSetModalHandler(answer, this); }
  std::string last() const { return texts.empty() ? std::string() : texts.back(); }
};

}  // namespace paneltest
