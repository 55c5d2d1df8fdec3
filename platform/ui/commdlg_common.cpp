/*
 * Builds, runs and reads the forms of the common dialogs and keeps their last error per thread. A
 * dialog gathers controls in a Form, turns it into a table, lets pickTemplate choose between that
 * and the caller's template, and has runForm show it modally. While it is open, its procedure
 * reads fields with itemText and readNumber and reports bad input through refuse.
 */
#include <cstdlib>
#include <cstring>

#include "platform/ui/commdlg_impl.h"
#include "platform/ui/ctl_impl.h"

namespace tmcd {

namespace {
thread_local DWORD lastError = 0;
}

void setError(DWORD error) { lastError = error; }

void Form::add(const char* cls, const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD ex) {
  items.push_back({cls, text, id, short(x), short(y), short(cx), short(cy), style, ex, nullptr});
}

DLGTABLE Form::table(const char* name, const char* cap, int cx, int cy) {
  // The table keeps pointers to this caption and to the items, so the Form must outlive it and
  // take no more controls.
  caption = cap ? cap : "";
  return DLGTABLE{0,        name, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
                  0,        0,    0,
                  short(cx), short(cy), caption.c_str(), nullptr, 8, "MS Sans Serif", items.data(),
                  int(items.size())};
}

const DLGTABLE* pickTemplate(bool custom, LPCSTR name, const DLGTABLE* fallback) {
  if (!custom) return fallback;
  const DLGTABLE* t = name ? platformFindDialogTemplate(name) : nullptr;
  if (!t) setError(name ? CDERR_FINDRESFAILURE : CDERR_NOTEMPLATE);
  return t;
}

INT_PTR runForm(const DLGTABLE* table, HWND owner, DLGPROC proc, LPARAM param, const char* name, UINT flags,
                LPCSTR templateName) {
  // The dialog is made modal to the owner's top-level window, even when the caller passes a child
  // window.
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND h = tmui::makeDialogFromTable(nullptr, table, top, proc, param);
  if (!h) {
    setError(CDERR_INITIALIZATION);
    return -1;
  }
  // A template name may be a small integer in pointer form; only then is there an id to report,
  // otherwise 0.
  int templateId = templateName && IS_INTRESOURCE(templateName) ? int(reinterpret_cast<UINT_PTR>(templateName)) : 0;
  PlatformModalRequest req{kModalCommonDialog, name, templateId, owner, h, table->caption, "", flags, nullptr, 0};
  return tmui::runModalDialog(h, top, req, nullptr, nullptr, false);
}

std::string itemText(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return {};
  int n = GetWindowTextLengthA(c);
  std::string s(size_t(n) + 1, '\0');
  GetWindowTextA(c, s.data(), n + 1);
  // Cuts the terminator and anything unused, in case less text was copied than the length
  // announced.
  s.resize(strlen(s.c_str()));
  return s;
}

void showControl(HWND dialog, int id, bool show) {
  if (HWND c = GetDlgItem(dialog, id)) ShowWindow(c, show ? SW_SHOWNA : SW_HIDE);
}

void enableControl(HWND dialog, int id, bool enable) {
  if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, enable);
}

void refuse(HWND dialog, const std::string& text, int focusId) {
  char caption[128] = "";
  GetWindowTextA(dialog, caption, sizeof caption);
  MessageBoxA(dialog, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
  if (HWND c = GetDlgItem(dialog, focusId)) {
    // Moving the focus by WM_NEXTDLGCTL keeps the dialog's default button in step, which a plain
    // SetFocus would not.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
    SendMessageA(c, EM_SETSEL, 0, -1);
  }
}

bool readNumber(HWND dialog, int id, long lo, long hi, long* out) {
  std::string s = itemText(dialog, id);
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  // Nine characters at most keep strtol from overflowing a 32-bit long. " 42 " gives 42, while
  // "-5", "+5" and "4 2" are refused, and out is then left untouched.
  if (s.size() > 9) return false;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  if (*end || !(s[0] >= '0' && s[0] <= '9') || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace tmcd

DWORD CommDlgExtendedError() { return tmcd::lastError; }
