// The print dialog and print setup: range, copies, collation, printing to a
// file, orientation; the printer is the PDF printer.
#include <cstdio>
#include <cstring>

#include "platform/ui/commdlg_impl.h"

using namespace tmcd;

namespace {

// Shows the Print or Print Setup form modally and hands the user's choices back through the
// caller's structure. PrintDlgA checks the structure, copies the device mode into a PrintRun and
// passes that to printProc, which fills the form and reads it back on OK. Flags, pages and nCopies
// go straight into the caller's structure, while device-mode changes wait in the PrintRun. When
// the form ends with IDOK the blocks are stored and a device context is made if asked for;
// PD_RETURNDEFAULT does the same without a form.
constexpr WORD kMaxCopies = 9999;

// Lives on PrintDlgA's stack for the whole modal run; the form reaches it through DWLP_USER.
struct PrintRun {
  LPPRINTDLGA pd;
  // A working copy, so Cancel leaves the caller's device-mode block as it was.
  DEVMODEA mode;
};

// Fills a devmode block for the printer, keeping what the caller's block says.
DEVMODEA currentMode(const PRINTDLGA* pd) {
  DEVMODEA m{};
  // A block smaller than DEVMODEA is passed over, since copying it would read past its end;
  // storeBlocks replaces it later.
  if (pd->hDevMode && GlobalSize(pd->hDevMode) >= sizeof m) {
    memcpy(&m, GlobalLock(pd->hDevMode), sizeof m);
    GlobalUnlock(pd->hDevMode);
  } else {
    snprintf(m.dmDeviceName, sizeof m.dmDeviceName, "%s", PLATFORM_PRINTER_DEVICE);
    m.dmSize = sizeof m;
    m.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLLATE;
    m.dmOrientation = DMORIENT_PORTRAIT;
    m.dmCopies = 1;
  }
  return m;
}

// Reuses the caller's device-mode block when it is large enough. Otherwise it is freed and a new
// handle put in the structure, so a copy of the old handle is no longer valid after the call. The
// names block is built just when there is none.
void storeBlocks(PRINTDLGA* pd, const DEVMODEA& m) {
  if (!pd->hDevMode || GlobalSize(pd->hDevMode) < sizeof m) {
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    pd->hDevMode = GlobalAlloc(GHND, sizeof m);
  }
  memcpy(GlobalLock(pd->hDevMode), &m, sizeof m);
  GlobalUnlock(pd->hDevMode);
  if (!pd->hDevNames) {
    const char* names[] = {PLATFORM_PRINTER_DRIVER, PLATFORM_PRINTER_DEVICE, PLATFORM_PRINTER_PORT};
    size_t size = sizeof(DEVNAMES);
    for (const char* n : names) size += strlen(n) + 1;
    pd->hDevNames = GlobalAlloc(GHND, size);
    auto* dn = static_cast<char*>(GlobalLock(pd->hDevNames));
    auto* head = reinterpret_cast<DEVNAMES*>(dn);
    WORD* offsets[] = {&head->wDriverOffset, &head->wDeviceOffset, &head->wOutputOffset};
    // Offsets count from the start of the block. The header is four WORDs, 8 bytes, so the driver
    // name starts at 8; a driver name of 7 characters takes 8 bytes with its NUL and puts the
    // device name at 16.
    size_t at = sizeof(DEVNAMES);
    for (int i = 0; i < 3; ++i) {
      *offsets[i] = WORD(at);
      strcpy(dn + at, names[i]);
      at += strlen(names[i]) + 1;
    }
    head->wDefault = 1;
    GlobalUnlock(pd->hDevNames);
  }
}

// With neither flag set there is nothing to make and the call succeeds. PD_RETURNDC wins when both
// are set.
bool makeDC(PRINTDLGA* pd, const DEVMODEA& m) {
  if (!(pd->Flags & (PD_RETURNDC | PD_RETURNIC))) return true;
  pd->hDC = (pd->Flags & PD_RETURNDC) ? CreateDCA(PLATFORM_PRINTER_DRIVER, PLATFORM_PRINTER_DEVICE, nullptr, &m)
                                      : CreateICA(PLATFORM_PRINTER_DRIVER, PLATFORM_PRINTER_DEVICE, nullptr, &m);
  if (!pd->hDC) setError(PDERR_CREATEICFAILURE);
  return pd->hDC != nullptr;
}

// Built on the first call and reused. The form is static too, because it holds the texts for as
// long as the table is in use.
const DLGTABLE* printForm() {
  static Form f;
  static DLGTABLE t = [] {
    f.add("Static", "Printer:", -1, 7, 7, 40, 8, SS_LEFT);
    f.add("Static", PLATFORM_PRINTER_DEVICE, stc1, 50, 7, 130, 8, SS_LEFT | SS_NOPREFIX);
    f.add("Button", "Print Range", -1, 7, 20, 120, 66, BS_GROUPBOX);
    // WS_GROUP opens the radio group here and the one on the From label closes it, so the arrow
    // keys stay among these three buttons.
    f.add("Button", "&All", rad1, 14, 31, 100, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP);
    f.add("Button", "S&election", rad2, 14, 43, 100, 10, BS_AUTORADIOBUTTON);
    f.add("Button", "&Pages", rad3, 14, 55, 100, 10, BS_AUTORADIOBUTTON);
    f.add("Static", "&From:", stc2, 24, 69, 20, 8, SS_RIGHT | WS_GROUP);
    f.add("Edit", "", edt1, 46, 67, 26, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    f.add("Static", "&To:", stc3, 74, 69, 14, 8, SS_RIGHT);
    f.add("Edit", "", edt2, 90, 67, 26, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    f.add("Static", "&Copies:", -1, 134, 24, 30, 8, SS_LEFT);
    f.add("Edit", "1", edt3, 166, 22, 24, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Co&llate Copies", chx2, 134, 40, 70, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    f.add("Button", "Print to Fi&le", chx1, 134, 54, 70, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    f.add("Button", "OK", IDOK, 210, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Cancel", IDCANCEL, 210, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return f.table("Print", "Print", 268, 94);
  }();
  return &t;
}

// rad1 and rad2 stand for portrait and landscape here, not for a page range as in printForm, so
// code that reads them must test PD_PRINTSETUP first.
const DLGTABLE* setupForm() {
  static Form f;
  static DLGTABLE t = [] {
    f.add("Static", "Printer:", -1, 7, 7, 40, 8, SS_LEFT);
    f.add("Static", PLATFORM_PRINTER_DEVICE, stc1, 50, 7, 130, 8, SS_LEFT | SS_NOPREFIX);
    f.add("Button", "Orientation", -1, 7, 20, 100, 40, BS_GROUPBOX);
    f.add("Button", "Po&rtrait", rad1, 14, 31, 80, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP);
    f.add("Button", "L&andscape", rad2, 14, 43, 80, 10, BS_AUTORADIOBUTTON);
    f.add("Button", "OK", IDOK, 120, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Cancel", IDCANCEL, 120, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return f.table("PrintSetup", "Print Setup", 178, 68);
  }();
  return &t;
}

void initPrint(HWND h, PrintRun* run) {
  PRINTDLGA* pd = run->pd;
  DWORD fl = pd->Flags;
  // PD_SELECTION is tested first, so it wins if PD_PAGENUMS is set too; with neither, All is
  // chosen.
  int range = (fl & PD_SELECTION) ? rad2 : (fl & PD_PAGENUMS) ? rad3 : rad1;
  CheckRadioButton(h, rad1, rad3, range);
  enableControl(h, rad2, !(fl & PD_NOSELECTION));
  for (int id : {rad3, stc2, edt1, stc3, edt2}) enableControl(h, id, !(fl & PD_NOPAGENUMS));
  // A first page of 0xFFFF leaves both page edits blank.
  if (!(fl & PD_NOPAGENUMS) && pd->nFromPage != 0xFFFF) {
    SetDlgItemInt(h, edt1, pd->nFromPage, FALSE);
    SetDlgItemInt(h, edt2, pd->nToPage, FALSE);
  }
  // The starting count comes from the place acceptPrint will write it to. A zero is shown as 1,
  // the lowest count acceptPrint takes.
  WORD copies = (fl & PD_USEDEVMODECOPIES) ? WORD(run->mode.dmCopies) : pd->nCopies;
  SetDlgItemInt(h, edt3, copies ? copies : 1, FALSE);
  CheckDlgButton(h, chx2, (fl & PD_COLLATE) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(h, chx1, (fl & PD_PRINTTOFILE) ? BST_CHECKED : BST_UNCHECKED);
  showControl(h, chx1, !(fl & PD_HIDEPRINTTOFILE));
  enableControl(h, chx1, !(fl & PD_DISABLEPRINTTOFILE));
}

// Checks the fields before changing anything, so a refusal leaves the caller's structure and the
// device mode untouched.
bool acceptPrint(HWND h, PrintRun* run) {
  PRINTDLGA* pd = run->pd;
  bool pages = IsDlgButtonChecked(h, rad3) == BST_CHECKED;
  bool selection = IsDlgButtonChecked(h, rad2) == BST_CHECKED;
  long from = 0, to = 0, copies = 0;
  if (pages) {
    long lo = pd->nMinPage, hi = pd->nMaxPage;
    char text[96];
    snprintf(text, sizeof text, "Enter a page number between %ld and %ld.", lo, hi);
    if (!readNumber(h, edt1, lo, hi, &from)) return refuse(h, text, edt1), false;
    if (!readNumber(h, edt2, lo, hi, &to)) return refuse(h, text, edt2), false;
    // Equal pages pass as a range of one page; 5 to 3 is refused.
    if (from > to) return refuse(h, "The 'From' page cannot be after the 'To' page.", edt1), false;
  }
  // The upper limit also keeps the count within the short of the device mode and the WORD of
  // nCopies.
  if (!readNumber(h, edt3, 1, kMaxCopies, &copies))
    return refuse(h, "Enter a number of copies between 1 and 9999.", edt3), false;
  // Clear what the caller passed in, or an old choice would stay beside the new one. All is
  // reported by having neither range bit set.
  pd->Flags &= ~DWORD(PD_SELECTION | PD_PAGENUMS | PD_PRINTTOFILE | PD_COLLATE);
  if (pages) {
    pd->Flags |= PD_PAGENUMS;
    pd->nFromPage = WORD(from);
    pd->nToPage = WORD(to);
  } else if (selection) {
    pd->Flags |= PD_SELECTION;
  }
  if (IsDlgButtonChecked(h, chx1) == BST_CHECKED) pd->Flags |= PD_PRINTTOFILE;
  bool collate = IsDlgButtonChecked(h, chx2) == BST_CHECKED;
  if (collate) pd->Flags |= PD_COLLATE;
  // With device-mode copies the printer makes the copies: the program prints one.
  if (pd->Flags & PD_USEDEVMODECOPIES) {
    run->mode.dmCopies = short(copies);
    run->mode.dmCollate = collate;
    pd->nCopies = 1;
  } else {
    // The program prints the copies itself: the printer must make only one.
    run->mode.dmCopies = 1;
    run->mode.dmCollate = DMCOLLATE_FALSE;
    pd->nCopies = WORD(copies);
  }
  return true;
}

INT_PTR CALLBACK printProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* run = reinterpret_cast<PrintRun*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    run = reinterpret_cast<PrintRun*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    if (run->pd->Flags & PD_PRINTSETUP) {
      CheckRadioButton(h, rad1, rad2, run->mode.dmOrientation == DMORIENT_LANDSCAPE ? rad2 : rad1);
    } else {
      initPrint(h, run);
    }
    LPPRINTHOOKPROC hook = (run->pd->Flags & PD_PRINTSETUP)
                               ? ((run->pd->Flags & PD_ENABLESETUPHOOK) ? run->pd->lpfnSetupHook : nullptr)
                               : ((run->pd->Flags & PD_ENABLEPRINTHOOK) ? run->pd->lpfnPrintHook : nullptr);
    // Called after the controls are filled, so the hook can change them. It gets the PRINTDLGA,
    // not the PrintRun, and its result is not used.
    if (hook) hook(h, msg, w, reinterpret_cast<LPARAM>(run->pd));
    return TRUE;
  }
  // Messages such as WM_SETFONT can come before WM_INITDIALOG has stored the pointer.
  if (!run) return FALSE;
  LPPRINTHOOKPROC hook = (run->pd->Flags & PD_PRINTSETUP)
                             ? ((run->pd->Flags & PD_ENABLESETUPHOOK) ? run->pd->lpfnSetupHook : nullptr)
                             : ((run->pd->Flags & PD_ENABLEPRINTHOOK) ? run->pd->lpfnPrintHook : nullptr);
  // A hook that handles the OK click also skips acceptPrint and EndDialog below.
  if (callHook(hook, h, msg, w, l)) return TRUE;
  if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    switch (LOWORD(w)) {
      case IDOK:
        if (run->pd->Flags & PD_PRINTSETUP) {
          run->mode.dmOrientation = IsDlgButtonChecked(h, rad2) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        } else if (!acceptPrint(h, run)) {
          return TRUE;
        }
        EndDialog(h, IDOK);
        return TRUE;
      case IDCANCEL:
        EndDialog(h, IDCANCEL);
        return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOL PrintDlgA(LPPRINTDLGA pd) {
  setError(0);
  if (!pd) return FALSE;
  if (pd->lStructSize != sizeof(PRINTDLGA)) return setError(CDERR_STRUCTSIZE), FALSE;
  // Cleared so that Cancel or a later failure does not leave an old handle in the structure.
  pd->hDC = nullptr;
  PrintRun run{pd, currentMode(pd)};
  if (pd->Flags & PD_RETURNDEFAULT) {
    // Only the default printer's blocks: the caller's must be empty.
    if (pd->hDevMode || pd->hDevNames) return setError(CDERR_INITIALIZATION), FALSE;
    storeBlocks(pd, run.mode);
    return makeDC(pd, run.mode);
  }
  bool setup = pd->Flags & PD_PRINTSETUP;
  // The page limits matter just when a range can be typed; setup has no page fields.
  if (!setup && !(pd->Flags & PD_NOPAGENUMS) && pd->nMinPage > pd->nMaxPage)
    return setError(CDERR_INITIALIZATION), FALSE;
  bool custom = setup ? (pd->Flags & PD_ENABLESETUPTEMPLATE) : (pd->Flags & PD_ENABLEPRINTTEMPLATE);
  LPCSTR name = setup ? pd->lpSetupTemplateName : pd->lpPrintTemplateName;
  const DLGTABLE* t = pickTemplate(custom, name, setup ? setupForm() : printForm());
  if (!t) return FALSE;
  INT_PTR r = runForm(t, pd->hwndOwner, printProc, reinterpret_cast<LPARAM>(&run), setup ? "PrintSetup" : "Print",
                      pd->Flags, custom ? name : nullptr);
  // Cancel and the -1 of a form that could not be made both end here, before the blocks are
  // touched.
  if (r != IDOK) return FALSE;
  storeBlocks(pd, run.mode);
  return makeDC(pd, run.mode);
}
