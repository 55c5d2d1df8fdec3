// The find and replace dialogs: modeless, they tell their owner through the
// registered "commdlg_FindReplace" message what the user asked for. The
// replace form is the find form with a second edit and the Replace and
// Replace All buttons, and without the direction.
#include <algorithm>
#include <cstring>

#include "platform/ui/commdlg_impl.h"
#include "platform/ui/commdlg_replace.h"

using namespace tmcd;

namespace {

constexpr int kDirectionGroup = 0x0430;

const DLGTABLE* findForm() {
  static Form f;
  static DLGTABLE t = [] {
    f.add("Static", "Fi&nd what:", -1, 4, 8, 42, 8, SS_LEFT);
    f.add("Edit", "", edt1, 47, 7, 128, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Match &whole word only", chx1, 4, 26, 100, 12, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Match &case", chx2, 4, 42, 64, 12, BS_AUTOCHECKBOX | WS_TABSTOP);
    f.add("Button", "Direction", kDirectionGroup, 107, 26, 68, 28, BS_GROUPBOX | WS_GROUP);
    f.add("Button", "&Up", rad1, 111, 38, 25, 12, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "&Down", rad2, 138, 38, 35, 12, BS_AUTORADIOBUTTON);
    f.add("Button", "&Find Next", IDOK, 182, 5, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Cancel", IDCANCEL, 182, 23, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return f.table("Find", "Find", 236, 62);
  }();
  return &t;
}

const DLGTABLE* replaceForm() {
  static Form f;
  static DLGTABLE t = [] {
    f.add("Static", "Fi&nd what:", -1, 4, 9, 48, 8, SS_LEFT);
    f.add("Edit", "", edt1, 54, 7, 114, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP);
    f.add("Static", "Re&place with:", -1, 4, 26, 48, 8, SS_LEFT);
    f.add("Edit", "", edt2, 54, 24, 114, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Match &whole word only", chx1, 5, 46, 104, 12, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Match &case", chx2, 5, 62, 59, 12, BS_AUTOCHECKBOX | WS_TABSTOP);
    f.add("Button", "&Find Next", IDOK, 174, 4, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "&Replace", psh1, 174, 21, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    f.add("Button", "Replace &All", psh2, 174, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    f.add("Button", "Cancel", IDCANCEL, 174, 55, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return f.table("Replace", "Replace", 230, 78);
  }();
  return &t;
}

UINT findMessage() {
  static UINT id = RegisterWindowMessageA(FINDMSGSTRINGA);
  return id;
}

bool haveFindText(HWND h) { return GetWindowTextLengthA(GetDlgItem(h, edt1)) > 0; }

// The buttons that ask something need a text to find.
void enableAsking(HWND h) {
  const bool on = haveFindText(h);
  for (int id : {IDOK, psh1, psh2}) enableControl(h, id, on);
}

void initForm(HWND h, FINDREPLACEA* fr, bool replace) {
  DWORD fl = fr->Flags;
  SendDlgItemMessageA(h, edt1, EM_LIMITTEXT, fr->wFindWhatLen - 1, 0);
  SetDlgItemTextA(h, edt1, fr->lpstrFindWhat);
  if (replace) {
    SendDlgItemMessageA(h, edt2, EM_LIMITTEXT, fr->wReplaceWithLen - 1, 0);
    SetDlgItemTextA(h, edt2, fr->lpstrReplaceWith);
  } else {
    CheckRadioButton(h, rad1, rad2, (fl & FR_DOWN) ? rad2 : rad1);
    for (int id : {kDirectionGroup, rad1, rad2}) {
      showControl(h, id, !(fl & FR_HIDEUPDOWN));
      enableControl(h, id, !(fl & FR_NOUPDOWN));
    }
  }
  CheckDlgButton(h, chx1, (fl & FR_WHOLEWORD) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, chx2, (fl & FR_MATCHCASE) ? BST_CHECKED : BST_UNCHECKED);
  showControl(h, chx1, !(fl & FR_HIDEWHOLEWORD));
  enableControl(h, chx1, !(fl & FR_NOWHOLEWORD));
  showControl(h, chx2, !(fl & FR_HIDEMATCHCASE));
  enableControl(h, chx2, !(fl & FR_NOMATCHCASE));
  enableAsking(h);
}

void copyText(HWND h, int id, LPSTR buffer, WORD size) {
  std::string text = itemText(h, id);
  size_t n = std::min<size_t>(text.size(), size_t(size) - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Sends the owner the find message with the form's texts and checks and
// what was asked. The replace form has no direction: FR_DOWN stays as given.
void notify(HWND h, FINDREPLACEA* fr, DWORD what, bool replace) {
  copyText(h, edt1, fr->lpstrFindWhat, fr->wFindWhatLen);
  if (replace) copyText(h, edt2, fr->lpstrReplaceWith, fr->wReplaceWithLen);
  fr->Flags &= ~DWORD(FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM | FR_WHOLEWORD | FR_MATCHCASE);
  if (!replace) {
    fr->Flags &= ~DWORD(FR_DOWN);
    if (IsDlgButtonChecked(h, rad2) == BST_CHECKED) fr->Flags |= FR_DOWN;
  }
  if (IsDlgButtonChecked(h, chx1) == BST_CHECKED) fr->Flags |= FR_WHOLEWORD;
  if (IsDlgButtonChecked(h, chx2) == BST_CHECKED) fr->Flags |= FR_MATCHCASE;
  fr->Flags |= what;
  SendMessageA(fr->hwndOwner, findMessage(), 0, reinterpret_cast<LPARAM>(fr));
}

void close(HWND h, FINDREPLACEA* fr, bool replace) {
  // The owner may free the structure while told: it is not touched after.
  SetWindowLongPtrA(h, DWLP_USER, 0);
  notify(h, fr, FR_DIALOGTERM, replace);
  DestroyWindow(h);
}

// Each form has its own procedure, so a custom template cannot make the
// find form write a replace text the caller never gave.
INT_PTR formProc(HWND h, UINT msg, WPARAM w, LPARAM l, bool replace) {
  auto* fr = reinterpret_cast<FINDREPLACEA*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    fr = reinterpret_cast<FINDREPLACEA*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    initForm(h, fr, replace);
    if ((fr->Flags & FR_ENABLEHOOK) && fr->lpfnHook) fr->lpfnHook(h, msg, w, l);
    return TRUE;
  }
  if (!fr) return FALSE;
  if (callHook((fr->Flags & FR_ENABLEHOOK) ? fr->lpfnHook : nullptr, h, msg, w, l)) return TRUE;
  if (msg == WM_CLOSE) {
    close(h, fr, replace);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  if (LOWORD(w) == edt1 && HIWORD(w) == EN_CHANGE) {
    enableAsking(h);
    return TRUE;
  }
  if (HIWORD(w) != BN_CLICKED) return FALSE;
  switch (LOWORD(w)) {
    case IDOK:
    case psh1:
    case psh2: {
      // The default key on an empty text reaches a greyed button: nothing to ask.
      if (!haveFindText(h)) return TRUE;
      DWORD what = LOWORD(w) == IDOK ? FR_FINDNEXT : LOWORD(w) == psh1 ? FR_REPLACE : FR_REPLACEALL;
      if (what != FR_FINDNEXT && !replace) return FALSE;
      notify(h, fr, what, replace);
      return TRUE;
    }
    case IDCANCEL: close(h, fr, replace); return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK findProc(HWND h, UINT msg, WPARAM w, LPARAM l) { return formProc(h, msg, w, l, false); }
INT_PTR CALLBACK replaceProc(HWND h, UINT msg, WPARAM w, LPARAM l) { return formProc(h, msg, w, l, true); }

// Checks the structure, keeps the caller's texts inside their buffers and
// shows the form.
HWND openForm(LPFINDREPLACEA fr, bool replace) {
  setError(0);
  if (!fr) return nullptr;
  if (fr->lStructSize != sizeof(FINDREPLACEA)) return setError(CDERR_STRUCTSIZE), nullptr;
  if (!fr->hwndOwner || !IsWindow(fr->hwndOwner)) return setError(CDERR_INITIALIZATION), nullptr;
  if (!fr->lpstrFindWhat || fr->wFindWhatLen == 0) return setError(FRERR_BUFFERLENGTHZERO), nullptr;
  if (replace && (!fr->lpstrReplaceWith || fr->wReplaceWithLen == 0))
    return setError(FRERR_BUFFERLENGTHZERO), nullptr;
  // The caller's texts may fill their buffers without a NUL: keep them inside.
  fr->lpstrFindWhat[fr->wFindWhatLen - 1] = '\0';
  if (replace) fr->lpstrReplaceWith[fr->wReplaceWithLen - 1] = '\0';
  const DLGTABLE* t =
      pickTemplate(fr->Flags & FR_ENABLETEMPLATE, fr->lpTemplateName, replace ? replaceForm() : findForm());
  if (!t) return nullptr;
  HWND h = CreateDialogIndirectParamA(nullptr, t, fr->hwndOwner, replace ? replaceProc : findProc,
                                      reinterpret_cast<LPARAM>(fr));
  if (!h) return setError(CDERR_INITIALIZATION), nullptr;
  ShowWindow(h, SW_SHOW);
  return h;
}

}  // namespace

HWND FindTextA(LPFINDREPLACEA fr) { return openForm(fr, false); }

HWND ReplaceTextA(LPFINDREPLACEA fr) { return openForm(fr, true); }
