// The font dialog: face, style and size over the faces the window core
// maps onto its own fonts.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ui/commdlg_impl.h"

using namespace tmcd;

namespace {

// One face the dialog can offer. charSet and pitchFamily are both tested by offered() and copied
// into the caller's LOGFONTA on OK; vector only serves the filter.
struct Face {
  const char* name;
  BYTE charSet;
  BYTE pitchFamily;
  bool vector;
};

// In the order the list shows them.
const Face kFaces[] = {
    {"Arial", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, false},
    {"Courier", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, false},
    {"Courier New", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, false},
    {"Fixedsys", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, false},
    {"Lucida Console", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, false},
    {"Modern", OEM_CHARSET, VARIABLE_PITCH | FF_MODERN, true},
    {"MS Sans Serif", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, false},
    {"MS Serif", ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN, false},
    {"Roman", OEM_CHARSET, VARIABLE_PITCH | FF_ROMAN, true},
    {"Small Fonts", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, false},
    {"Symbol", SYMBOL_CHARSET, VARIABLE_PITCH | FF_DECORATIVE, false},
    {"System", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, false},
    {"Terminal", OEM_CHARSET, FIXED_PITCH | FF_MODERN, false},
    {"Times New Roman", ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN, false},
    {"Wingdings", SYMBOL_CHARSET, VARIABLE_PITCH | FF_DECORATIVE, false},
};
// Suggested point sizes only: the size combo is editable, so acceptFont() also takes sizes not
// listed here.
const int kSizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// The index is a bit code: 1 is italic, 2 is bold, so 3 is "Bold Italic". initFont() and
// acceptFont() both compute with it, so the order must stay, and the style combo must stay
// unsorted.
const char* const kStyles[] = {"Regular", "Italic", "Bold", "Bold Italic"};
constexpr int kDefaultPoints = 10;
constexpr long kMaxPoints = 999;

// Used to fill the list and again on OK, so both follow the same flags.
bool offered(const Face& f, DWORD flags) {
  if ((flags & CF_ANSIONLY) && f.charSet != ANSI_CHARSET) return false;
  // The same bit also keeps out the OEM faces.
  if ((flags & CF_NOVECTORFONTS) && (f.vector || f.charSet == OEM_CHARSET)) return false;
  // The low two bits hold the pitch and the high bits the family, hence the mask.
  if ((flags & CF_FIXEDPITCHONLY) && (f.pitchFamily & 3) != FIXED_PITCH) return false;
  return true;
}

const Face* faceNamed(const std::string& name) {
  for (const Face& f : kFaces)
    if (name == f.name) return &f;
  return nullptr;
}

// Dots per inch that tie points to lfHeight. initFont() and acceptFont() must use the same value,
// or a font would change size each time the dialog is reopened.
int pixelsPerInch(const CHOOSEFONTA* cf) {
  if ((cf->Flags & CF_PRINTERFONTS) && cf->hDC) return GetDeviceCaps(cf->hDC, LOGPIXELSY);
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

const DLGTABLE* fontForm() {
  static Form f;
  static DLGTABLE t = [] {
    f.add("Static", "&Font:", stc1, 7, 7, 90, 8, SS_LEFT);
    f.add("ComboBox", "", cmb1, 7, 17, 90, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP);
    f.add("Static", "Font st&yle:", stc2, 104, 7, 60, 8, SS_LEFT);
    f.add("ComboBox", "", cmb2, 104, 17, 60, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP);
    f.add("Static", "&Size:", stc3, 171, 7, 36, 8, SS_LEFT);
    f.add("ComboBox", "", cmb3, 171, 17, 36, 120, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Stri&keout", chx1, 7, 38, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP);
    f.add("Button", "&Underline", chx2, 7, 50, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    f.add("Button", "OK", IDOK, 214, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    f.add("Button", "Cancel", IDCANCEL, 214, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return f.table("Font", "Font", 272, 68);
  }();
  return &t;
}

// The search ignores case, so a caller's "arial" selects "Arial". Text that is not in the list
// falls back to the first entry.
void select(HWND h, int id, const char* text) {
  LRESULT i = SendDlgItemMessageA(h, id, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text));
  SendDlgItemMessageA(h, id, CB_SETCURSEL, i == CB_ERR ? 0 : i, 0);
}

void initFont(HWND h, CHOOSEFONTA* cf) {
  DWORD fl = cf->Flags;
  for (const Face& f : kFaces)
    if (offered(f, fl)) SendDlgItemMessageA(h, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name));
  for (const char* s : kStyles) SendDlgItemMessageA(h, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  for (int s : kSizes) {
    if ((fl & CF_LIMITSIZE) && (s < cf->nSizeMin || s > cf->nSizeMax)) continue;
    char text[8];
    snprintf(text, sizeof text, "%d", s);
    SendDlgItemMessageA(h, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  const LOGFONTA& lf = *cf->lpLogFont;
  bool fromCaller = fl & CF_INITTOLOGFONTSTRUCT;
  // If the flags filter out the default face, select() takes the first one left: with
  // CF_FIXEDPITCHONLY alone that is "Courier".
  select(h, cmb1, fromCaller && lf.lfFaceName[0] ? lf.lfFaceName : "MS Sans Serif");
  // Builds the kStyles index: an italic font of weight 700 gives 1 + 2 = 3. Weights from 600 up
  // count as bold.
  int style = fromCaller ? (lf.lfItalic ? 1 : 0) + (lf.lfWeight >= 600 ? 2 : 0) : 0;
  // A style name overrides the one from the LOGFONTA, but only on an exact match, case included;
  // otherwise the style stays as it was.
  if ((fl & CF_USESTYLE) && cf->lpszStyle && cf->lpszStyle[0]) {
    for (int i = 0; i < 4; ++i)
      if (strcmp(cf->lpszStyle, kStyles[i]) == 0) style = i;
  }
  SendDlgItemMessageA(h, cmb2, CB_SETCURSEL, style, 0);
  long points = kDefaultPoints;
  // The sign of lfHeight is dropped, so cell and character heights are read alike. At 96 dpi, -13
  // gives 13 * 72 / 96 = 9.75, rounded to 10 points.
  if (fromCaller && lf.lfHeight != 0)
    points = lround(std::fabs(double(lf.lfHeight)) * 72.0 / pixelsPerInch(cf));
  // A size outside the limits becomes the minimum even when it was too large: 14 with limits 8 to
  // 12 gives 8.
  if ((fl & CF_LIMITSIZE) && (points < cf->nSizeMin || points > cf->nSizeMax)) points = cf->nSizeMin;
  SetDlgItemInt(h, cmb3, UINT(points), FALSE);
  bool effects = fl & CF_EFFECTS;
  showControl(h, chx1, effects);
  showControl(h, chx2, effects);
  if (effects && fromCaller) {
    CheckDlgButton(h, chx1, lf.lfStrikeOut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(h, chx2, lf.lfUnderline ? BST_CHECKED : BST_UNCHECKED);
  }
}

// Makes all its checks before writing to the caller's structures, so a refusal leaves them
// unchanged and the form open.
bool acceptFont(HWND h, CHOOSEFONTA* cf) {
  const Face* face = faceNamed(itemText(h, cmb1));
  if (!face || !offered(*face, cf->Flags))
    return refuse(h, "There is no font with that name.\nChoose a font from the list of fonts.", cmb1), false;
  long lo = 1, hi = kMaxPoints, points = 0;
  if (cf->Flags & CF_LIMITSIZE) lo = cf->nSizeMin, hi = cf->nSizeMax;
  // Parsed against the full range first, so a number outside the caller's narrower limits gets the
  // message that names them.
  if (!readNumber(h, cmb3, 1, kMaxPoints, &points)) return refuse(h, "Size must be a number.", cmb3), false;
  if (points < lo || points > hi) {
    char text[80];
    snprintf(text, sizeof text, "Size must be between %ld and %ld points.", lo, hi);
    return refuse(h, text, cmb3), false;
  }
  int style = int(SendDlgItemMessageA(h, cmb2, CB_GETCURSEL, 0, 0));
  // With no style selected the index is -1, which becomes Regular.
  if (style < 0 || style > 3) style = 0;
  LOGFONTA lf{};
  // Negative means character height. The division truncates: 10 points at 96 dpi is 960 / 72 = 13,
  // stored as -13, which initFont() rounds back to 10.
  lf.lfHeight = -(pixelsPerInch(cf) * points / 72);
  lf.lfWeight = (style & 2) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & 1) ? 1 : 0;
  // Without CF_EFFECTS both stay zero from the initializer, whatever the caller's font had.
  if (cf->Flags & CF_EFFECTS) {
    lf.lfStrikeOut = IsDlgButtonChecked(h, chx1) == BST_CHECKED;
    lf.lfUnderline = IsDlgButtonChecked(h, chx2) == BST_CHECKED;
  }
  lf.lfCharSet = face->charSet;
  lf.lfPitchAndFamily = face->pitchFamily;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face->name);
  *cf->lpLogFont = lf;
  // In tenths of a point: 10 points is stored as 100.
  cf->iPointSize = INT(points * 10);
  cf->nFontType = WORD(SCREEN_FONTTYPE | (style & 2 ? BOLD_FONTTYPE : 0) | (style & 1 ? ITALIC_FONTTYPE : 0) |
                       (style == 0 ? REGULAR_FONTTYPE : 0));
  // The caller's style buffer must hold LF_FACESIZE characters.
  if ((cf->Flags & CF_USESTYLE) && cf->lpszStyle) snprintf(cf->lpszStyle, LF_FACESIZE, "%s", kStyles[style]);
  return true;
}

INT_PTR CALLBACK fontProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* cf = reinterpret_cast<CHOOSEFONTA*>(GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    cf = reinterpret_cast<CHOOSEFONTA*>(l);
    SetWindowLongPtrA(h, DWLP_USER, l);
    initFont(h, cf);
    // The hook sees WM_INITDIALOG after the controls are filled, so it can change them; its result
    // is ignored here.
    if ((cf->Flags & CF_ENABLEHOOK) && cf->lpfnHook) cf->lpfnHook(h, msg, w, l);
    return TRUE;
  }
  // Messages sent before WM_INITDIALOG find no structure stored yet.
  if (!cf) return FALSE;
  if (callHook((cf->Flags & CF_ENABLEHOOK) ? cf->lpfnHook : nullptr, h, msg, w, l)) return TRUE;
  if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    if (LOWORD(w) == IDOK) {
      // After a refusal the dialog stays open for the user to correct the entry.
      if (acceptFont(h, cf)) EndDialog(h, IDOK);
      return TRUE;
    }
    if (LOWORD(w) == IDCANCEL) {
      EndDialog(h, IDCANCEL);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOL ChooseFontA(LPCHOOSEFONTA cf) {
  setError(0);
  if (!cf) return FALSE;
  if (cf->lStructSize != sizeof(CHOOSEFONTA)) return setError(CDERR_STRUCTSIZE), FALSE;
  if (!cf->lpLogFont) return setError(CDERR_INITIALIZATION), FALSE;
  // Equal limits pass and allow exactly one size.
  if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) return setError(CFERR_MAXLESSTHANMIN), FALSE;
  bool custom = cf->Flags & CF_ENABLETEMPLATE;
  const DLGTABLE* t = pickTemplate(custom, cf->lpTemplateName, fontForm());
  if (!t) return FALSE;
  INT_PTR r = runForm(t, cf->hwndOwner, fontProc, reinterpret_cast<LPARAM>(cf), "Font", cf->Flags,
                      custom ? cf->lpTemplateName : nullptr);
  return r == IDOK;
}
