// What the common dialogs share: running one of their forms through the
// modal hook, the caller's hook procedure, the last error.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/ui/modalhook.h"

namespace tmcd {

void setError(DWORD error);

// A form under construction: controls in dialog units.
struct Form {
  std::vector<DLGITEMTABLE> items;
  std::vector<std::string> texts;  // keeps the texts alive
  void add(const char* cls, const char* text, int id, int x, int y, int cx, int cy, DWORD style,
           DWORD ex = 0);
  DLGTABLE table(const char* name, const char* caption, int cx, int cy);
  std::string caption;
};

// The template to use: the caller's (by name, through the dialog template
// registry) when enabled, else fallback. Null with CDERR_FINDRESFAILURE set
// when the caller's cannot be found.
const DLGTABLE* pickTemplate(bool custom, LPCSTR name, const DLGTABLE* fallback);

// Runs a form modally; the result is what the form's procedure gave
// EndDialog (IDOK, IDCANCEL), or -1 when it could not be made.
INT_PTR runForm(const DLGTABLE* table, HWND owner, DLGPROC proc, LPARAM param, const char* name,
                UINT flags, LPCSTR templateName);

// Calls the caller's hook procedure first when there is one; TRUE when it
// handled the message.
inline bool callHook(LPCCHOOKPROC hook, HWND h, UINT msg, WPARAM w, LPARAM l) {
  return hook && hook(h, msg, w, l) != 0;
}

std::string itemText(HWND dialog, int id);
void showControl(HWND dialog, int id, bool show);
void enableControl(HWND dialog, int id, bool enable);
// A refusal shown while the form stays open.
void refuse(HWND dialog, const std::string& text, int focusId);
// A whole number in [lo, hi] from an edit, or false.
bool readNumber(HWND dialog, int id, long lo, long hi, long* out);

}  // namespace tmcd
