// The colour dialog: the 16 basic colours as buttons and the red, green and
// blue parts as numbers.
#include <cstdio>

#include "platform/ui/commdlg_impl.h"

const COLORREF platformBasicColors[16] = {
    RGB(0, 0, 0),     RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),   RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 0, 0), RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),   RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

using namespace tmcd;

namespace {

// Built on the first call and shared by later ones. The table points into the form's items and
// caption, so the form is static too and must not be changed after f.table.
const DLGTABLE* colorForm() {
  static Form f;
  static DLGTABLE t = [] {
    f.add("Static", "&Basic colors:", -1, 7, 7, 100, 8, SS_LEFT);
    for (int i = 0; i < 16; ++i)
      f.add("Button", "", COLOR_BOX1 + i, 7 + (i % 8) * 18, 18 + (i / 8) * 16, 14, 12,
            BS_OWNERDRAW | WS_TABSTOP | (i == 0 ? WS_GROUP : 0));
    const char* labels[] = {"&Red:", "&Green:", "Bl&ue:"};
    for (int i = 0; i < 3; ++i) {
      f.add("Static", labels[i], -1, 7 + i * 50, 56, 22, 8, SS_RIGHT | WS_GROUP);
      f.add("Edit", "0", COLOR_RED + i, 31 + i * 50, 54, 22, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    }
    f.add("Button", "OK", IDOK, 160, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Cancel", IDCANCEL, 160, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return f.table("Color", "Color", 218, 76);
  }();
  return &t;
}

void showColor(HWND h, COLORREF c) {
  SetDlgItemInt(h, COLOR_RED, GetRValue(c), FALSE);
  SetDlgItemInt(h, COLOR_GREEN, GetGValue(c), FALSE);
  SetDlgItemInt(h, COLOR_BLUE, GetBValue(c), FALSE);
}

// CtlID indexes the colour table directly, so the caller must have checked its range, as colorProc
// does.
void drawBox(const DRAWITEMSTRUCT* d) {
  COLORREF c = platformBasicColors[d->CtlID - COLOR_BOX1];
  RECT r = d->rcItem;
  // Repainting the whole button first wipes an old focus rectangle; the new one lies in the
  // 2-pixel margin that the colour leaves free.
  FillRect(d->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &r);
  InflateRect(&r, -2, -2);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(d->hDC, &r, b);
  DeleteObject(b);
  FrameRect(d->hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

// The CHOOSECOLORA pointer travels as the dialog's parameter and is kept in DWLP_USER. Messages
// that come before WM_INITDIALOG find it null and are left to default handling.
INT_PTR CALLBACK colorProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* cc = reinterpret_cast<CHOOSECOLORA*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    cc = reinterpret_cast<CHOOSECOLORA*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    showColor(h, (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0));
    // The hook runs after the fields are filled, so it sees the starting colour and can change it.
    // Its return value is not used here.
    if (cc->Flags & CC_ENABLEHOOK && cc->lpfnHook) cc->lpfnHook(h, msg, w, l);
    return TRUE;
  }
  if (!cc) return FALSE;
  // For later messages the hook goes first, and a message it handles does not reach the code
  // below.
  if (callHook((cc->Flags & CC_ENABLEHOOK) ? cc->lpfnHook : nullptr, h, msg, w, l)) return TRUE;
  if (msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
    if (d->CtlID >= COLOR_BOX1 && d->CtlID < COLOR_BOX1 + 16) {
      drawBox(d);
      return TRUE;
    }
    return FALSE;
  }
  // Edit controls also send WM_COMMAND, with nonzero notification codes, and those are dropped
  // here.
  if (msg != WM_COMMAND || HIWORD(w) != BN_CLICKED) return FALSE;
  int id = LOWORD(w);
  if (id >= COLOR_BOX1 && id < COLOR_BOX1 + 16) {
    // A box only fills in the three numbers; the caller's structure changes on OK alone.
    showColor(h, platformBasicColors[id - COLOR_BOX1]);
    return TRUE;
  }
  if (id == IDOK) {
    long part[3];
    // All three parts must pass before rgbResult is written. With 300 in green, the loop stops at
    // COLOR_RED + 1, the message appears, that field gets the focus and the dialog stays open.
    for (int i = 0; i < 3; ++i)
      if (!readNumber(h, COLOR_RED + i, 0, 255, &part[i]))
        return refuse(h, "Enter a number between 0 and 255.", COLOR_RED + i), TRUE;
    cc->rgbResult = RGB(part[0], part[1], part[2]);
    EndDialog(h, IDOK);
    return TRUE;
  }
  if (id == IDCANCEL) {
    EndDialog(h, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

BOOL ChooseColorA(LPCHOOSECOLORA cc) {
  // Cleared up front so that a cancelled dialog reports 0 and not an older failure.
  setError(0);
  if (!cc) return FALSE;
  if (cc->lStructSize != sizeof(CHOOSECOLORA)) return setError(CDERR_STRUCTSIZE), FALSE;
  bool custom = cc->Flags & CC_ENABLETEMPLATE;
  const DLGTABLE* t = pickTemplate(custom, cc->lpTemplateName, colorForm());
  if (!t) return FALSE;
  INT_PTR r = runForm(t, cc->hwndOwner, colorProc, reinterpret_cast<LPARAM>(cc), "Color", cc->Flags,
                      custom ? cc->lpTemplateName : nullptr);
  // Cancel and runForm's -1 for a window that could not be created both become FALSE; the extended
  // error tells them apart.
  return r == IDOK;
}
