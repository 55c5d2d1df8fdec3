// The replace dialog: the find form with a second edit and the Replace and
// Replace All buttons.
#include "platform/ui/commdlg_replace.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/commdlg_impl.h"

using namespace tmcd;

namespace {

// Shows a modeless Replace form and tells its owner window what the user asks for. ReplaceTextA
// checks the caller's structure and creates the dialog; replaceProc keeps the pointer to that
// structure in DWLP_USER, so the structure and its two buffers must outlive the dialog. Requests
// go through notify, which writes the texts and flags into the structure before it sends the
// registered message. Closing takes the same path with FR_DIALOGTERM and then destroys the window.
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

// Registering the same string gives the same number in the owner's code, so one registration is
// enough and the result is kept.
UINT findMessage() {
  static UINT id = RegisterWindowMessageA(FINDMSGSTRINGA);
  return id;
}

// The buttons that need a find text. An empty replace text is allowed: it deletes what was found.
const int kAsking[] = {IDOK, psh1, psh2};

bool haveFindText(HWND h) { return GetWindowTextLengthA(GetDlgItem(h, edt1)) > 0; }

void enableAsking(HWND h) {
  bool on = haveFindText(h);
  for (int id : kAsking) enableControl(h, id, on);
}

void initReplace(HWND h, FINDREPLACEA* fr) {
  DWORD fl = fr->Flags;
  // One less than the buffer leaves room for the NUL: a buffer of 80 takes 79 characters.
  SendDlgItemMessageA(h, edt1, EM_LIMITTEXT, fr->wFindWhatLen - 1, 0);
  SendDlgItemMessageA(h, edt2, EM_LIMITTEXT, fr->wReplaceWithLen - 1, 0);
  SetDlgItemTextA(h, edt1, fr->lpstrFindWhat);
  SetDlgItemTextA(h, edt2, fr->lpstrReplaceWith);
  CheckDlgButton(h, chx1, (fl & FR_WHOLEWORD) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, chx2, (fl & FR_MATCHCASE) ? BST_CHECKED : BST_UNCHECKED);
  showControl(h, chx1, !(fl & FR_HIDEWHOLEWORD));
  enableControl(h, chx1, !(fl & FR_NOWHOLEWORD));
  showControl(h, chx2, !(fl & FR_HIDEMATCHCASE));
  enableControl(h, chx2, !(fl & FR_NOMATCHCASE));
  // Done after the find text is set, so an empty one starts with the buttons greyed.
  enableAsking(h);
}

void copyText(HWND h, int id, LPSTR buffer, WORD size) {
  std::string text = itemText(h, id);
  // Cuts the text to fit: with a size of 10 and 12 characters, 9 are copied and buffer[9] gets the
  // NUL. A size of 0 would wrap round here, which is why ReplaceTextA refuses it.
  size_t n = std::min<size_t>(text.size(), size_t(size) - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Sends the owner the find message with the form's texts and checks and
// what was asked. The owner may end the dialog (and free the structure)
// while told: nothing is touched after.
void notify(HWND h, FINDREPLACEA* fr, DWORD what) {
  copyText(h, edt1, fr->lpstrFindWhat, fr->wFindWhatLen);
  copyText(h, edt2, fr->lpstrReplaceWith, fr->wReplaceWithLen);
  // Drop the previous request so that just the new one is set. Bits outside this mask stay as the
  // caller gave them.
  fr->Flags &= ~DWORD(FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM | FR_WHOLEWORD | FR_MATCHCASE);
  if (IsDlgButtonChecked(h, chx1) == BST_CHECKED) fr->Flags |= FR_WHOLEWORD;
  if (IsDlgButtonChecked(h, chx2) == BST_CHECKED) fr->Flags |= FR_MATCHCASE;
  fr->Flags |= what;
  SendMessageA(fr->hwndOwner, findMessage(), 0, reinterpret_cast<LPARAM>(fr));
}

void close(HWND h, FINDREPLACEA* fr) {
  // Forget the structure before the owner is told, since the owner may free it. Messages that
  // arrive during the notice or DestroyWindow then stop at the null test in replaceProc.
  SetWindowLongPtrA(h, DWLP_USER, 0);
  notify(h, fr, FR_DIALOGTERM);
  DestroyWindow(h);
}

INT_PTR CALLBACK replaceProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* fr = reinterpret_cast<FINDREPLACEA*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    fr = reinterpret_cast<FINDREPLACEA*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    initReplace(h, fr);
    if ((fr->Flags & FR_ENABLEHOOK) && fr->lpfnHook) fr->lpfnHook(h, msg, w, l);
    return TRUE;
  }
  // Null before WM_INITDIALOG and again once close has begun.
  if (!fr) return FALSE;
  if (callHook((fr->Flags & FR_ENABLEHOOK) ? fr->lpfnHook : nullptr, h, msg, w, l)) return TRUE;
  if (msg == WM_CLOSE) {
    close(h, fr);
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
      // The test above has ruled out other ids, so what is neither IDOK nor psh1 is psh2.
      DWORD what = LOWORD(w) == IDOK ? FR_FINDNEXT : LOWORD(w) == psh1 ? FR_REPLACE : FR_REPLACEALL;
      notify(h, fr, what);
      return TRUE;
    }
    case IDCANCEL: close(h, fr); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

HWND ReplaceTextA(LPFINDREPLACEA fr) {
  setError(0);
  if (!fr) return nullptr;
  if (fr->lStructSize != sizeof(FINDREPLACEA)) return setError(CDERR_STRUCTSIZE), nullptr;
  if (!fr->hwndOwner || !IsWindow(fr->hwndOwner)) return setError(CDERR_INITIALIZATION), nullptr;
  if (!fr->lpstrFindWhat || fr->wFindWhatLen == 0 || !fr->lpstrReplaceWith || fr->wReplaceWithLen == 0)
    return setError(FRERR_BUFFERLENGTHZERO), nullptr;
  // The caller's texts may fill their buffers without a NUL: keep them inside.
  fr->lpstrFindWhat[fr->wFindWhatLen - 1] = '\0';
  fr->lpstrReplaceWith[fr->wReplaceWithLen - 1] = '\0';
  const DLGTABLE* t = pickTemplate(fr->Flags & FR_ENABLETEMPLATE, fr->lpTemplateName, replaceForm());
  if (!t) return nullptr;
  // Returns at once with the dialog still open; from here on the owner's message loop drives it.
  HWND h = CreateDialogIndirectParamA(nullptr, t, fr->hwndOwner, replaceProc, reinterpret_cast<LPARAM>(fr));
  if (!h) return setError(CDERR_INITIALIZATION), nullptr;
  ShowWindow(h, SW_SHOW);
  return h;
}
