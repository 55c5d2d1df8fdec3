// The find dialog: modeless, it tells its owner through the registered
// "commdlg_FindReplace" message what the user asked for.
#include <algorithm>
#include <cstring>

#include "platform/ui/commdlg_impl.h"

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

UINT findMessage() {
  static UINT id = RegisterWindowMessageA(FINDMSGSTRINGA);
  return id;
}

void initFind(HWND h, FINDREPLACEA* fr) {
  DWORD fl = fr->Flags;
  SendDlgItemMessageA(h, edt1, EM_LIMITTEXT, fr->wFindWhatLen - 1, 0);
  SetDlgItemTextA(h, edt1, fr->lpstrFindWhat);
  CheckDlgButton(h, chx1, (fl & FR_WHOLEWORD) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, chx2, (fl & FR_MATCHCASE) ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(h, rad1, rad2, (fl & FR_DOWN) ? rad2 : rad1);
  for (int id : {kDirectionGroup, rad1, rad2}) {
    showControl(h, id, !(fl & FR_HIDEUPDOWN));
    enableControl(h, id, !(fl & FR_NOUPDOWN));
  }
  showControl(h, chx1, !(fl & FR_HIDEWHOLEWORD));
  enableControl(h, chx1, !(fl & FR_NOWHOLEWORD));
  showControl(h, chx2, !(fl & FR_HIDEMATCHCASE));
  enableControl(h, chx2, !(fl & FR_NOMATCHCASE));
  enableControl(h, IDOK, fr->lpstrFindWhat[0] != '\0');
}

// Sends the owner the find message with the form's state and flag.
void notify(HWND h, FINDREPLACEA* fr, DWORD what) {
  std::string text = itemText(h, edt1);
  size_t n = std::min<size_t>(text.size(), fr->wFindWhatLen - 1);
  memcpy(fr->lpstrFindWhat, text.data(), n);
  fr->lpstrFindWhat[n] = '\0';
  fr->Flags &= ~DWORD(FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM | FR_DOWN | FR_WHOLEWORD | FR_MATCHCASE);
  if (IsDlgButtonChecked(h, rad2) == BST_CHECKED) fr->Flags |= FR_DOWN;
  if (IsDlgButtonChecked(h, chx1) == BST_CHECKED) fr->Flags |= FR_WHOLEWORD;
  if (IsDlgButtonChecked(h, chx2) == BST_CHECKED) fr->Flags |= FR_MATCHCASE;
  fr->Flags |= what;
  SendMessageA(fr->hwndOwner, findMessage(), 0, reinterpret_cast<LPARAM>(fr));
}

void close(HWND h, FINDREPLACEA* fr) {
  // The owner may free the structure while told: it is not touched after.
  SetWindowLongPtrA(h, DWLP_USER, 0);
  notify(h, fr, FR_DIALOGTERM);
  DestroyWindow(h);
}

INT_PTR CALLBACK findProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* fr = reinterpret_cast<FINDREPLACEA*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    fr = reinterpret_cast<FINDREPLACEA*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    initFind(h, fr);
    if ((fr->Flags & FR_ENABLEHOOK) && fr->lpfnHook) fr->lpfnHook(h, msg, w, l);
    return TRUE;
  }
  if (!fr) return FALSE;
  if (callHook((fr->Flags & FR_ENABLEHOOK) ? fr->lpfnHook : nullptr, h, msg, w, l)) return TRUE;
  if (msg == WM_CLOSE) {
    close(h, fr);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  if (LOWORD(w) == edt1 && HIWORD(w) == EN_CHANGE) {
    enableControl(h, IDOK, GetWindowTextLengthA(GetDlgItem(h, edt1)) > 0);
    return TRUE;
  }
  if (HIWORD(w) != BN_CLICKED) return FALSE;
  if (LOWORD(w) == IDOK) {
    // A Find Next reaching a disabled button (the default key on an empty text) does nothing.
    if (GetWindowTextLengthA(GetDlgItem(h, edt1)) > 0) notify(h, fr, FR_FINDNEXT);
    return TRUE;
  }
  if (LOWORD(w) == IDCANCEL) {
    close(h, fr);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

HWND FindTextA(LPFINDREPLACEA fr) {
  setError(0);
  if (!fr) return nullptr;
  if (fr->lStructSize != sizeof(FINDREPLACEA)) return setError(CDERR_STRUCTSIZE), nullptr;
  if (!fr->hwndOwner || !IsWindow(fr->hwndOwner)) return setError(CDERR_INITIALIZATION), nullptr;
  if (!fr->lpstrFindWhat || fr->wFindWhatLen == 0) return setError(FRERR_BUFFERLENGTHZERO), nullptr;
  // The caller's text may fill the buffer without its NUL: keep it inside.
  fr->lpstrFindWhat[fr->wFindWhatLen - 1] = '\0';
  const DLGTABLE* t = pickTemplate(fr->Flags & FR_ENABLETEMPLATE, fr->lpTemplateName, findForm());
  if (!t) return nullptr;
  HWND h = CreateDialogIndirectParamA(nullptr, t, fr->hwndOwner, findProc, reinterpret_cast<LPARAM>(fr));
  if (!h) return setError(CDERR_INITIALIZATION), nullptr;
  ShowWindow(h, SW_SHOW);
  return h;
}
