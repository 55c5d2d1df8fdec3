// A dialog with each kind of control, for the display test: it shows the
// dialog, says where the edit is ("READY x y", screen coordinates of the
// edit's client area, of the dialog's client area and of the drop-down
// list's, with that one's size), says when the list drops and closes
// ("DROPDOWN n", "CLOSEUP n", n the item chosen; "EDITDROP" and
// "EDITCLOSE" for the editable combo below it, whose field's corner ends
// the READY line, after the corner of a window kept above the others that
// lies over the list's first item) and when a menu opens
// ("MENULOOP"), reports every
// character the edit receives ("CHAR c") and, when the dialog closes, the
// edit's text ("TEXT ...", and its bytes in hex: "HEX ...").
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"

namespace {

const char* const kItems[] = {"Alpha", "Beta", "Gamma", nullptr};
const DLGITEMTABLE kControls[] = {
    {"Static", "&Name:", 100, 7, 9, 30, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 101, 40, 7, 110, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "Options", 102, 7, 24, 90, 52, BS_GROUPBOX, 0, nullptr},
    {"Button", "&Check", 103, 13, 36, 70, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "&One", 104, 13, 48, 70, 10, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "&Two", 105, 13, 60, 70, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"ListBox", "", 106, 104, 26, 60, 40, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 0, kItems},
    {"ComboBox", "", 107, 170, 7, 60, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kItems},
    {"ScrollBar", "", 108, 170, 26, 60, 10, SBS_HORZ, 0, nullptr},
    {"ComboBox", "", 110, 170, 44, 60, 60, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0, kItems},
    {"Static", "", 109, 7, 82, 223, 2, SS_ETCHEDHORZ, 0, nullptr},
    {"Button", "OK", IDOK, 126, 90, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 180, 90, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kDialog = {1, nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE, 0,
                          20, 20, 237, 110, "Tesmarin controls", nullptr, 8, "MS Sans Serif", kControls,
                          int(sizeof kControls / sizeof kControls[0])};

HWND gEdit = nullptr;
bool gDone = false;

void spy(HWND h, UINT msg, WPARAM w, LPARAM, PlatformMsgKind, void*) {
  if (h == gEdit && msg == WM_CHAR && w >= ' ') {
    printf("CHAR %c\n", char(w));
    fflush(stdout);
  }
}

INT_PTR proc(HWND h, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SendDlgItemMessageA(h, 107, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageA(h, 106, LB_SETCURSEL, 0, 0);
    CheckDlgButton(h, 103, BST_CHECKED);
    CheckDlgButton(h, 104, BST_CHECKED);
    SetScrollRange(GetDlgItem(h, 108), SB_CTL, 0, 10, FALSE);
    SetScrollPos(GetDlgItem(h, 108), SB_CTL, 3, FALSE);
    return TRUE;
  }
  if (msg == WM_ENTERMENULOOP) {
    printf("MENULOOP\n");
    fflush(stdout);
  }
  if (msg == WM_COMMAND && LOWORD(w) == 107 && (HIWORD(w) == CBN_DROPDOWN || HIWORD(w) == CBN_CLOSEUP)) {
    printf("%s %ld\n", HIWORD(w) == CBN_DROPDOWN ? "DROPDOWN" : "CLOSEUP",
           long(SendDlgItemMessageA(h, 107, CB_GETCURSEL, 0, 0)));
    fflush(stdout);
  }
  if (msg == WM_COMMAND && LOWORD(w) == 110 && (HIWORD(w) == CBN_DROPDOWN || HIWORD(w) == CBN_CLOSEUP)) {
    printf("%s\n", HIWORD(w) == CBN_DROPDOWN ? "EDITDROP" : "EDITCLOSE");
    fflush(stdout);
  }
  if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
    char text[256];
    GetDlgItemTextA(h, 101, text, sizeof text);
    printf("TEXT %s\nHEX ", text);
    for (const char* c = text; *c; ++c) printf("%02x", unsigned((unsigned char)*c));
    printf("\n");
    fflush(stdout);
    gDone = true;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* png = argc == 3 && !strcmp(argv[1], "--png") ? argv[2] : nullptr;
  if (!png && !platformOpenDisplay(getenv("DISPLAY"))) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  HWND dlg = CreateDialogIndirectParamA(nullptr, &kDialog, nullptr, proc, 0);
  if (!dlg) return 1;
  gEdit = GetDlgItem(dlg, 101);
  UpdateWindow(dlg);
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
  if (png) return platformWindowToPng(dlg, png) ? 0 : 1;
  platformSetMessageSpy(spy, nullptr);
  SetForegroundWindow(dlg);
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(gEdit), TRUE);
  platformFlushDisplay();
  POINT e{2, 2}, d{0, 0}, c{0, 0};
  ClientToScreen(gEdit, &e);
  ClientToScreen(dlg, &d);
  HWND combo = GetDlgItem(dlg, 107);
  RECT cr;
  GetClientRect(combo, &cr);
  ClientToScreen(combo, &c);
  // A red window kept above the others over the drop-down list's first
  // item, made before the dialog comes forward: the dialog stays below it
  // and the dropped list goes above it.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
  wc.lpszClassName = "DemoAbove";
  RegisterClassA(&wc);
  HWND above = CreateWindowExA(WS_EX_TOPMOST, "DemoAbove", "", WS_POPUP, c.x, c.y + cr.bottom + 2,
                               cr.right, 10, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(above, SW_SHOWNOACTIVATE);
  UpdateWindow(above);
  ShowWindow(dlg, SW_HIDE);
  ShowWindow(dlg, SW_SHOW);
  SetForegroundWindow(dlg);
  SetActiveWindow(dlg);
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(gEdit), TRUE);
  platformFlushDisplay();
  POINT t{2, 2};
  ClientToScreen(GetDlgItem(dlg, 110), &t);
  RECT ar;
  GetWindowRect(above, &ar);
  printf("READY %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld\n", long(e.x), long(e.y), long(d.x), long(d.y),
         long(c.x), long(c.y), long(cr.right), long(cr.bottom), long(t.x), long(t.y), long(ar.left), long(ar.top));
  fflush(stdout);
  MSG m;
  while (!gDone && GetMessageA(&m, nullptr, 0, 0)) {
    if (!IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  DestroyWindow(dlg);
  return 0;
}
