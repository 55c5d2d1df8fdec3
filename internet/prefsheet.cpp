/*
 * Builds the preferences dialog from static tables and carries its edits back into the program's
 * settings. Constructing the sheet or one of the pages defined here registers the templates and
 * strings once; createPanel then attaches a page when its tab is asked for and marks it in m_made.
 * Color and Misc edit copies of appearancePrefs, Internet copies its values in through
 * DoDataExchange, and Spelling reads and writes the ini file itself. OnOK ties them together: it
 * gathers the marked pages, stores their values in the shared settings, saves, and then tells the
 * rest of the program through the hooks.
 */
#include "internet/prefsheet.h"

#include <mutex>

#include "internet/internetconfig.h"
#include "items/socketchoice.h"
#include "platform/mfc/afxgdi.h"
#include "platform/mfc/commdlg.h"
#include "platform/res/stringtable.h"
#include "shell/inifile.h"
#include "shell/uiresources.h"

namespace {

// One set for the whole program. Either pointer may be null, so OnOK tests each before calling it.
PreferencesHooks hooks;

constexpr int kHelpId = 57669;
// Shared by the page templates below so that pages swap in the same place. The sheet is 280 wide:
// 6 + 268 leaves a margin of 6 on the right. The panel ends at 6 + 140 = 146, clear of the buttons
// at 176.
constexpr short kPanelX = 6, kPanelY = 6, kPanelW = 268, kPanelH = 140;
// WS_CHILD and DS_CONTROL let a page live inside the sheet as a nested dialog, with its controls
// in the sheet's Tab order.
constexpr DWORD kPanelStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// A drop-down list takes no typed text, so a selection is one of the entries. Without CBS_SORT,
// added strings keep their table order, which makes the first entry of a list its default.
constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

const DLGITEMTABLE kSheetItems[] = {
    {"Button", "OK", IDOK, 106, 176, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 162, 176, 50, 14, kPush, 0, nullptr},
    {"Button", "&Help", kHelpId, 218, 176, 50, 14, kPush, 0, nullptr},
};

const DLGITEMTABLE kColorItems[] = {
    // A frame only: the page paints the sample inside it.
    {"Static", "", CDisplayPage::kSampleId, 4, 4, 260, 60, SS_BLACKFRAME, 0, nullptr},
    {"Button", "&Mark Color...", CDisplayPage::kMarkColorId, 4, 74, 60, 14, kPush, 0, nullptr},
    {"Button", "&Name Color...", CDisplayPage::kNameColorId, 70, 74, 60, 14, kPush, 0, nullptr},
    {"Button", "&Text Font...", CDisplayPage::kTextFontId, 136, 74, 60, 14, kPush, 0, nullptr},
    {"Button", "&Defaults", CDisplayPage::kDefaultsId, 202, 74, 60, 14, kPush, 0, nullptr},
};

// The null entry ends the list, as the item row that points here carries no count.
const char* const kLanguages[] = {"Danish",    "Dutch",      "English", "French",  "German", "Italian",
                                  "Norwegian", "Portuguese", "Spanish", "Swedish", nullptr};
// Only the language box has its entries in the table. The dialect and mode boxes depend on the
// language and are filled by fillLists.
const DLGITEMTABLE kSpellingItems[] = {
    {"Static", "&Language:", -1, 8, 10, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", CSpellingPage::kLanguageId, 64, 8, 120, 100, kCombo, 0, kLanguages},
    {"Static", "&Dialect:", -1, 8, 30, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", CSpellingPage::kDialectId, 64, 28, 120, 100, kCombo, 0, nullptr},
    {"Static", "&Mode:", -1, 8, 50, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", CSpellingPage::kModeId, 64, 48, 120, 100, kCombo, 0, nullptr},
};

// The ids are repeated as plain numbers in CInternetPage::DoDataExchange, so change both together.
// Each proxy name has the id one above its port, as 2171 and 2170 for FTP. WS_GROUP on 2151 opens
// the radio group and on 2035 closes it; DDX_Radio relies on those limits and on the button order,
// where 2151 is 0 and 2152 is 1.
const DLGITEMTABLE kInternetItems[] = {
    {"Static", "T&elnet application:", -1, 4, 6, 80, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 1022, 90, 4, 170, 12, kEdit, 0, nullptr},
    {"Static", "TN&3270 application:", -1, 4, 22, 80, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 1023, 90, 20, 170, 12, kEdit, 0, nullptr},
    {"Button", "TCP/IP connectivity", -1, 4, 36, 256, 24, BS_GROUPBOX, 0, nullptr},
    {"Button", "&Local stack", 2151, 10, 46, 80, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Route via Tesmarin &server", 2152, 100, 46, 140, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Static", "&Max.", -1, 4, 68, 20, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2035, 26, 66, 24, 12, kEdit | WS_GROUP, 0, nullptr},
    {"Static", "concurrent HTTP requests", -1, 54, 68, 100, 8, SS_LEFT, 0, nullptr},
    {"Static", "&FTP name:", -1, 4, 86, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2171, 60, 84, 130, 12, kEdit, 0, nullptr},
    {"Static", "p&ort:", -1, 196, 86, 24, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2170, 222, 84, 38, 12, kEdit, 0, nullptr},
    {"Static", "&Gopher name:", -1, 4, 102, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2173, 60, 100, 130, 12, kEdit, 0, nullptr},
    {"Static", "po&rt:", -1, 196, 102, 24, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2172, 222, 100, 38, 12, kEdit, 0, nullptr},
    {"Static", "HTT&P name:", -1, 4, 118, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2175, 60, 116, 130, 12, kEdit, 0, nullptr},
    {"Static", "por&t:", -1, 196, 118, 24, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 2174, 222, 116, 38, 12, kEdit, 0, nullptr},
};

// Radio buttons of the Misc page and the name style each stands for.
struct StyleButton {
  int id;
  int style;
};
// The style numbers do not follow the button order, so a radio index cannot be stored directly.
// Choosing "J&ohn", id 2165, stores 1, while the first button stores 4. A style without a row
// here, such as 5, leaves every button unchecked.
const StyleButton kStyleButtons[] = {{2162, 4}, {2163, 3}, {2164, 2}, {2165, 1}, {2166, 7}, {2167, 8}};
const DLGITEMTABLE kMiscItems[] = {
    {"Button", "Name Display Style", -1, 4, 4, 150, 100, BS_GROUPBOX, 0, nullptr},
    {"Button", "&J. Doe", 2162, 12, 16, 120, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "John &Q.", 2163, 12, 30, 120, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "Joh&n Doe", 2164, 12, 44, 120, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "J&ohn", 2165, 12, 58, 120, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "&Doe, John Q.", 2166, 12, 72, 120, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "John Q Do&e", 2167, 12, 86, 120, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "Tool Bar Style", -1, 160, 4, 104, 44, BS_GROUPBOX, 0, nullptr},
    {"Button", "Show Button &Tips", CNameStylePage::kTipsId, 166, 16, 94, 10,
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Show Button &Labels", CNameStylePage::kLabelsId, 166, 30, 94, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0,
     nullptr},
};

// Works on true arrays only; given a pointer it would divide the pointer's size and return a wrong
// count.
#define TM_COUNT(a) int(sizeof a / sizeof a[0])
const DLGTABLE kTemplates[] = {
    {int(CPreferencesSheet::kTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
     0, 0, 280, 196, "Preferences", nullptr, 8, "MS Sans Serif", kSheetItems, TM_COUNT(kSheetItems)},
    {int(CDisplayPage::kTemplateId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr, 8,
     "MS Sans Serif", kColorItems, TM_COUNT(kColorItems)},
    {int(CSpellingPage::kTemplateId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr,
     8, "MS Sans Serif", kSpellingItems, TM_COUNT(kSpellingItems)},
    {int(CInternetPage::kTemplateId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr,
     8, "MS Sans Serif", kInternetItems, TM_COUNT(kInternetItems)},
    {int(CNameStylePage::kTemplateId), nullptr, kPanelStyle, 0, kPanelX, kPanelY, kPanelW, kPanelH, nullptr, nullptr,
     8, "MS Sans Serif", kMiscItems, TM_COUNT(kMiscItems)},
};
// The names in the first string stand in the order of the Tab enum and of the pages array in
// createPanel. Moving one means moving all three. Strings 31, 53 and 54 make up the sample line of
// the Color page.
const ResString kStrings[] = {
    {CPreferencesSheet::kTemplateId, "Color|Spelling|Internet|Viewers|Misc|"},
    {31, " New strategy "},
    {53, " L. Revor: "},
    {54, "I think that we should begin to consider a strategy which will bring our goals more in line with those of "
         "our customers."},
};
// Opening one sheet runs addResources several times, from the page members' constructors and from
// the sheet's own. The flag lets the tables be registered once per process, however many sheets
// are opened.
std::once_flag resourcesAdded;
void addResources() {
  std::call_once(resourcesAdded, [] {
    platformAddDialogTemplates(kTemplates, TM_COUNT(kTemplates));
    platformAddStrings(kStrings);
  });
}

// These texts are what the user sees and also what okStep writes to the ini file. Rewording one
// means a saved choice may no longer be found, and reordering changes the default, which is the
// first entry.
const char* const kEnglishDialects[] = {"US English", "UK English ise", "UK English ize", "Australian"};
const char* const kDutchDialects[] = {"primary Dutch", "secondary Dutch"};
const char* const kGermanDialects[] = {"German Scharfes", "german Doppel"};
const char* const kNorwegianDialects[] = {"Norwegian Bokmal", "Norwegian Nynorsk"};
const char* const kPortugueseDialects[] = {"European Portuguese", "Brazilian Portuguese"};
const char* const kFrenchModes[] = {"accented", "unaccented", "closed ligature"};
const char* const kSpanishModes[] = {"accented", "unaccented"};

// One language with its choices. The count has to match the array by hand, since the entries are
// reached through a plain pointer.
struct LanguageList {
  const char* language;
  const char* const* entries;
  int count;
};
// A language missing from a table has no such choice: Danish is in neither, so both of its boxes
// stay empty.
const LanguageList kDialects[] = {{"Dutch", kDutchDialects, 2},
                                  {"English", kEnglishDialects, 4},
                                  {"German", kGermanDialects, 2},
                                  {"Norwegian", kNorwegianDialects, 2},
                                  {"Portuguese", kPortugueseDialects, 2}};
const LanguageList kModes[] = {{"French", kFrenchModes, 3}, {"Spanish", kSpanishModes, 2}};

// Compares the whole name without regard to case. Looking up "french" in kModes sets the list to
// kFrenchModes and returns 3. A null or unlisted language sets the list to null and returns 0, so
// a loop up to the count never touches the null pointer.
template <size_t N>
int lookUp(const LanguageList (&table)[N], LPCSTR language, const char* const** list) {
  for (const LanguageList& entry : table)
    if (language && CString(language).CompareNoCase(entry.language) == 0) {
      *list = entry.entries;
      return entry.count;
    }
  *list = nullptr;
  return 0;
}

const char kSpellingSection[] = "Spelling";

}  // namespace

// Replaces the whole set: a hook left null in the argument switches off the one installed before.
void setPreferencesHooks(const PreferencesHooks& h) { hooks = h; }

int spellingDialects(LPCSTR language, const char* const** list) { return lookUp(kDialects, language, list); }
int spellingModes(LPCSTR language, const char* const** list) { return lookUp(kModes, language, list); }

// --- Color ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDisplayPage, CPolyChild)
  ON_BN_CLICKED(CDisplayPage::kMarkColorId, OnMarkColor)
  ON_BN_CLICKED(CDisplayPage::kNameColorId, OnNameColor)
  ON_BN_CLICKED(CDisplayPage::kTextFontId, OnTextFont)
  ON_BN_CLICKED(CDisplayPage::kDefaultsId, OnDefaults)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CDisplayPage::CDisplayPage() : m_prefs(appearancePrefs) { addResources(); }

// Invalidates both windows because OnPaint fills the whole rectangle, border included, on the
// page's own DC; the static control must then draw its black frame again. Without a window it does
// nothing.
void CDisplayPage::redrawSample() {
  if (!m_hWnd) return;
  // The rectangle comes back in screen coordinates and is mapped to the page's client area, which
  // InvalidateRect expects. The count of 2 treats the RECT as its two corner points.
  HWND sample = ::GetDlgItem(m_hWnd, kSampleId);
  if (!sample) return;
  RECT r;
  ::GetWindowRect(sample, &r);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  ::InvalidateRect(m_hWnd, &r, TRUE);
  ::InvalidateRect(sample, nullptr, TRUE);
}

// Changes only the page's copy, so the sample shows the new color while the program keeps the old
// one until the sheet's OnOK applies it. Cancelling the color box leaves the copy alone.
void CDisplayPage::OnMarkColor() {
  CColorDialog dlg(m_prefs.markColor, CC_RGBINIT, this);
  if (dlg.DoModal() != IDOK) return;
  m_prefs.markColor = dlg.GetColor();
  redrawSample();
}

void CDisplayPage::OnNameColor() {
  CColorDialog dlg(m_prefs.nameColor, CC_RGBINIT, this);
  if (dlg.DoModal() != IDOK) return;
  m_prefs.nameColor = dlg.GetColor();
  redrawSample();
}

void CDisplayPage::OnTextFont() {
  CFontDialog dlg(&m_prefs.messageFont, CF_SCREENFONTS | CF_ANSIONLY | CF_NOVECTORFONTS | CF_LIMITSIZE, nullptr,
                  this);
  // The limits of 6 to 16 points take effect only because CF_LIMITSIZE is among the flags above.
  dlg.m_cf.nSizeMin = 6;
  dlg.m_cf.nSizeMax = 16;
  if (dlg.DoModal() != IDOK) return;
  dlg.GetCurrentFont(&m_prefs.messageFont);
  redrawSample();
}

// Resets the font and the two colors in the page's copy and leaves its other fields alone. It does
// not repaint; OnDefaults calls redrawSample afterwards.
void CDisplayPage::setDefaults() {
  // An empty key reads no value: the built-in face and size.
  readFontPreference(m_prefs.messageFont, "", "MS Sans Serif", 10, FW_NORMAL);
  m_prefs.nameColor = RGB(0, 128, 0);
  m_prefs.markColor = RGB(255, 255, 128);
}

void CDisplayPage::OnDefaults() {
  setDefaults();
  redrawSample();
}

// Draws the sample line straight from m_prefs: picture, bold mark text on its color, name in its
// color, then the message in the plain font. BeginPaint and EndPaint must run even when the sample
// control is absent, or Windows would keep sending WM_PAINT.
void CDisplayPage::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  HWND sample = ::GetDlgItem(m_hWnd, kSampleId);
  if (sample) {
    RECT r;
    ::GetWindowRect(sample, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    // RestoreDC at the end undoes the clipping, text alignment, background mode and colors in one
    // step. The fonts are deselected before they are deleted, because GDI objects must not be
    // deleted while selected.
    int saved = ::SaveDC(dc);
    HBRUSH window = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
    ::FillRect(dc, &r, window);
    ::DeleteObject(window);
    ::IntersectClipRect(dc, r.left + 4, r.top + 4, r.right - 4, r.bottom - 4);
    LOGFONT boldFace = m_prefs.messageFont;
    boldFace.lfWeight = FW_BOLD;
    HFONT plain = ::CreateFontIndirectA(&m_prefs.messageFont);
    HFONT bold = ::CreateFontIndirectA(&boldFace);
    CString mark, name, text;
    mark.LoadString(31);
    name.LoadString(53);
    text.LoadString(54);
    // Bold goes in before the measuring, since the row height and the width of the mark both
    // depend on the bold face.
    HGDIOBJ old = ::SelectObject(dc, bold);
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    // At least 14, the height of the picture. A font 11 high gives a row of 14, one 20 high a row
    // of 20; the row is then centered in the sample.
    int rowHeight = tm.tmHeight < 14 ? 14 : int(tm.tmHeight);
    int rowTop = r.top + ((r.bottom - r.top) - rowHeight) / 2;
    // The picture is optional. Without it the text still starts at the same place, leaving a gap.
    if (currentUiResources) {
      if (CStretchBitmap* picture = currentUiResources->bitmap(115)) {
        HDC mem = ::CreateCompatibleDC(dc);
        HGDIOBJ was = ::SelectObject(mem, picture->GetSafeHandle());
        ::BitBlt(dc, r.left + 5, rowTop + (rowHeight - 14) / 2, 15, 14, mem, 0, 84, SRCCOPY);
        ::SelectObject(mem, was);
        ::DeleteDC(mem);
      }
    }
    SIZE markSize{};
    ::GetTextExtentPoint32A(dc, mark, mark.GetLength(), &markSize);
    // Centers the text in the row: text 11 high in a row of 14 starts (14 - 11) / 2 = 1 below the
    // row's top.
    int textTop = rowTop + (rowHeight - int(markSize.cy)) / 2;
    // The text starts at 23: 5 of margin, 15 of picture and 3 of gap. With TA_UPDATECP set below,
    // TextOutA ignores its own coordinates and moves the current position on, so the three strings
    // follow one another without their widths being added up.
    RECT markRect{r.left + 23, textTop, r.left + 23 + markSize.cx, textTop + markSize.cy + 2};
    HBRUSH markFill = ::CreateSolidBrush(m_prefs.markColor);
    ::FillRect(dc, &markRect, markFill);
    ::DeleteObject(markFill);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextAlign(dc, TA_UPDATECP);
    ::MoveToEx(dc, r.left + 23, textTop, nullptr);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::TextOutA(dc, 0, 0, mark, mark.GetLength());
    ::SelectObject(dc, plain);
    ::SetTextColor(dc, m_prefs.nameColor);
    ::TextOutA(dc, 0, 0, name, name.GetLength());
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::TextOutA(dc, 0, 0, text, text.GetLength());
    ::SelectObject(dc, old);
    ::DeleteObject(plain);
    ::DeleteObject(bold);
    ::RestoreDC(dc, saved);
  }
  ::EndPaint(m_hWnd, &ps);
}

// --- Spelling -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSpellingPage, CPolyChild)
  ON_CBN_SELCHANGE(CSpellingPage::kLanguageId, OnLanguageChange)
END_MESSAGE_MAP()

CSpellingPage::CSpellingPage() { addResources(); }

// Empties both boxes before filling them, which also drops their selections, so callers follow it
// with selectPrefix. For "French" the dialect box stays empty and the mode box gets three entries.
void CSpellingPage::fillLists(LPCSTR language) {
  const char* const* list = nullptr;
  SendDlgItemMessage(kDialectId, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(kModeId, CB_RESETCONTENT, 0, 0);
  int n = spellingDialects(language, &list);
  for (int i = 0; i < n; ++i) SendDlgItemMessage(kDialectId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i]));
  n = spellingModes(language, &list);
  for (int i = 0; i < n; ++i) SendDlgItemMessage(kModeId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i]));
}

// The combo box's own prefix search from the top; an empty text takes the
// first entry.
void CSpellingPage::selectPrefix(int id, const CString& text) {
  if (text.IsEmpty()) {
    // The count is tested because a language without dialects or modes leaves the box empty, with
    // no first entry to select.
    if (SendDlgItemMessage(id, CB_GETCOUNT, 0, 0) > 0) SendDlgItemMessage(id, CB_SETCURSEL, 0, 0);
    return;
  }
  // When nothing matches, the search returns CB_ERR, which is -1, and CB_SETCURSEL with -1 clears
  // the selection. selectedText then gives an empty string.
  LRESULT at = SendDlgItemMessage(id, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(LPCSTR(text)));
  SendDlgItemMessage(id, CB_SETCURSEL, WPARAM(at), 0);
}

// Returns an empty string when nothing is selected or the text cannot be fetched, so callers need
// to test for emptiness only.
CString CSpellingPage::selectedText(int id) const {
  LRESULT at = SendDlgItemMessage(id, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return CString();
  char text[256] = {};
  LRESULT len = SendDlgItemMessage(id, CB_GETLBTEXTLEN, WPARAM(at), 0);
  // CB_GETLBTEXT takes no buffer size, so the length is checked first. 255 characters still fit
  // with the closing null; 256 are refused. A negative length is CB_ERR.
  if (len < 0 || len >= LRESULT(sizeof text)) return CString();
  SendDlgItemMessage(id, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(text));
  return CString(text);
}

// Reads the saved choices and selects them in dependency order: the language decides which entries
// the other two boxes hold, so fillLists must run before selectPrefix.
BOOL CSpellingPage::OnInitDialog() {
  CPolyChild::OnInitDialog();
  CIniFile ini;
  m_language = ini.getString(kSpellingSection, "Language", "");
  m_dialect = ini.getString(kSpellingSection, "Dialect", "");
  m_mode = ini.getString(kSpellingSection, "Mode", "");
  // With no saved language nothing is selected and the other two boxes stay empty; okStep then
  // falls back to English.
  if (!m_language.IsEmpty()) {
    LRESULT at =
        SendDlgItemMessage(kLanguageId, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(LPCSTR(m_language)));
    SendDlgItemMessage(kLanguageId, CB_SETCURSEL, WPARAM(at), 0);
  }
  fillLists(m_language);
  selectPrefix(kDialectId, m_dialect);
  selectPrefix(kModeId, m_mode);
  // FALSE tells the dialog manager not to move the focus itself.
  return FALSE;
}

// Clears the old dialect and mode so that selectPrefix takes the first entry of the new lists.
// Going from English to German selects "German Scharfes" and leaves the mode box empty.
void CSpellingPage::OnLanguageChange() {
  if (SendDlgItemMessage(kLanguageId, CB_GETCURSEL, 0, 0) == CB_ERR) return;
  m_language = selectedText(kLanguageId);
  fillLists(m_language);
  m_dialect.Empty();
  m_mode.Empty();
  selectPrefix(kDialectId, m_dialect);
  selectPrefix(kModeId, m_mode);
}

// Writes to the ini file right here, unlike the okStep of the Color and Misc pages, which only
// sets the flag and leaves the storing to the sheet. The flag also makes OnOK call the spelling
// engine hook.
void CSpellingPage::okStep() {
  m_applied = kPageApplied;
  m_language = selectedText(kLanguageId);
  if (m_language.IsEmpty()) m_language = "English";
  m_dialect = selectedText(kDialectId);
  m_mode = selectedText(kModeId);
  CIniFile ini;
  ini.writeString(kSpellingSection, "Language", m_language);
  ini.writeString(kSpellingSection, "Dialect", m_dialect);
  ini.writeString(kSpellingSection, "Mode", m_mode);
}

// --- Internet -------------------------------------------------------------------------------

CInternetPage::CInternetPage() { addResources(); }

// Serves both directions. UpdateData(FALSE) first reloads the members from the shared settings, so
// calling it again later would discard values not yet applied. UpdateData(TRUE) fills the members
// only; the sheet's OnOK copies them on.
void CInternetPage::DoDataExchange(CDataExchange* dx) {
  CPolyChild::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    // The page shows the settings as they are when it is first shown.
    m_telnet = internetConfig.telnetApp;
    m_tn3270 = internetConfig.tn3270App;
    // Reduced to 0 or 1 because DDX_Radio takes the value as a button index.
    m_tunnel = appearancePrefs.tunnel ? 1 : 0;
    m_sessions = internetConfig.maxHttpSessions;
    m_ftpProxy = internetConfig.ftpProxy;
    m_ftpPort = internetConfig.ftpProxyPort;
    m_gopherProxy = internetConfig.gopherProxy;
    m_gopherPort = internetConfig.gopherProxyPort;
    m_httpProxy = internetConfig.httpProxy;
    m_httpPort = internetConfig.httpProxyPort;
  }
  DDX_Text(dx, 1022, m_telnet);
  DDX_Text(dx, 1023, m_tn3270);
  DDX_Radio(dx, 2151, m_tunnel);
  DDX_Text(dx, 2035, m_sessions);
  // Stays directly after the DDX_Text of the same field, since a failed check returns the focus to
  // the control exchanged last. The failure makes UpdateData return FALSE, and OnOK then keeps the
  // sheet open.
  DDV_MinMaxInt(dx, m_sessions, InternetConfig::kMinHttpSessions, InternetConfig::kMaxHttpSessions);
  DDX_Text(dx, 2171, m_ftpProxy);
  DDX_Text(dx, 2170, m_ftpPort);
  DDX_Text(dx, 2173, m_gopherProxy);
  DDX_Text(dx, 2172, m_gopherPort);
  DDX_Text(dx, 2175, m_httpProxy);
  DDX_Text(dx, 2174, m_httpPort);
}

// --- Misc -----------------------------------------------------------------------------------

CNameStylePage::CNameStylePage() : m_prefs(appearancePrefs) { addResources(); }

// The check boxes go through DDX, the name style by hand through kStyleButtons, because its
// numbers are not button indexes.
void CNameStylePage::DoDataExchange(CDataExchange* dx) {
  CPolyChild::DoDataExchange(dx);
  DDX_Check(dx, kTipsId, m_prefs.toolTips);
  DDX_Check(dx, kLabelsId, m_prefs.toolLabels);
  if (!dx->m_bSaveAndValidate) {
    // Sets or clears every button, so no earlier mark survives. Style 2 checks button 2164, "Joh&n
    // Doe".
    for (const StyleButton& b : kStyleButtons)
      SendDlgItemMessage(b.id, BM_SETCHECK, b.style == m_prefs.nameStyle ? BST_CHECKED : BST_UNCHECKED, 0);
    return;
  }
  // The last button wins; with none checked the style stays as it was.
  for (int i = TM_COUNT(kStyleButtons) - 1; i >= 0; --i)
    if (SendDlgItemMessage(kStyleButtons[i].id, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      m_prefs.nameStyle = kStyleButtons[i].style;
      return;
    }
}

// --- the sheet ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPreferencesSheet, CTabbedPoly)
  ON_BN_CLICKED(kHelpId, OnHelp)
END_MESSAGE_MAP()

CPreferencesSheet::CPreferencesSheet(CWnd* parent) : m_parent(parent) { addResources(); }

void CPreferencesSheet::OnHelp() {
  CPolyChild* page = getActivePanel();
  // A nonzero answer means the page has handled the help request; otherwise the sheet gets it.
  if (page && page->m_hWnd && page->SendMessage(WM_COMMANDHELP, 0, 0)) return;
  SendMessage(WM_COMMANDHELP, 0, 0);
}

CPreferencesSheet::~CPreferencesSheet() = default;

BOOL CPreferencesSheet::run() { return create(kTemplateId, m_parent, TRUE); }

// The array order must match the Tab enum, as OnOK looks up m_made by those names. The pages are
// members of the sheet, so the caller gets a pointer it must not delete. An index outside 0 to 4
// or a failed attach gives null.
CPolyChild* CPreferencesSheet::createPanel(int index) {
  struct Page {
    CPolyChild* page;
    UINT templateId;
  };
  const Page pages[] = {{&m_display, CDisplayPage::kTemplateId},
                        {&m_spelling, CSpellingPage::kTemplateId},
                        {&m_internet, CInternetPage::kTemplateId},
                        {&m_viewers, ViewersPage::kTemplateId},
                        {&m_misc, CNameStylePage::kTemplateId}};
  if (index < 0 || index >= TM_COUNT(pages)) return nullptr;
  if (!pages[index].page->attach(this, pages[index].templateId)) return nullptr;
  // Set only after a successful attach, so that OnOK passes over a page that never got a window.
  m_made[index] = TRUE;
  return pages[index].page;
}

// Collects first and applies afterwards. Pages never shown are skipped for a reason: the Internet
// members would still hold their initial values, such as 5 sessions and port 80, and would
// overwrite the real settings.
void CPreferencesSheet::OnOK() {
  BOOL internet = m_made[kInternet] && m_internet.m_hWnd;
  BOOL viewers = m_made[kViewers] && m_viewers.m_hWnd;
  // Comes first because this page has a range check that can refuse. Returning here leaves the
  // sheet open before any okStep has run.
  if (internet && !m_internet.UpdateData(TRUE)) return;
  if (m_made[kColor] && m_display.m_hWnd) {
    if (!m_display.UpdateData(TRUE)) return;
    m_display.okStep();
  }
  if (m_made[kSpelling] && m_spelling.m_hWnd) {
    if (!m_spelling.UpdateData(TRUE)) return;
    m_spelling.okStep();
  }
  if (m_made[kMisc] && m_misc.m_hWnd) {
    if (!m_misc.UpdateData(TRUE)) return;
    m_misc.okStep();
  }
  CWnd* frame = m_parent;
  if (m_display.m_applied == kPageApplied) {
    appearancePrefs.apply(&m_display.m_prefs);
    appearancePrefs.save();
    if (frame && frame->m_hWnd) frame->SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0, TRUE);
    rebuildPreferenceBrushes();
  }
  if (m_spelling.m_applied == kPageApplied && hooks.restartSpellEngine) hooks.restartSpellEngine();
  if (m_misc.m_applied == kPageApplied) {
    // Copies just these three fields. The Misc page holds a full copy taken when the sheet was
    // built, so copying all of it would undo the colors and font applied a moment ago.
    appearancePrefs.toolTips = m_misc.m_prefs.toolTips;
    appearancePrefs.toolLabels = m_misc.m_prefs.toolLabels;
    // Has to be worked out before the next line overwrites the old style.
    const BOOL namesChanged = appearancePrefs.nameStyle != m_misc.m_prefs.nameStyle;
    appearancePrefs.nameStyle = m_misc.m_prefs.nameStyle;
    appearancePrefs.save();
    if (hooks.refreshToolBar && frame) hooks.refreshToolBar(frame);
    // Lists format names as they paint: painting them again shows the new style.
    if (namesChanged && frame && frame->m_hWnd)
      ::RedrawWindow(frame->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  if (internet) {
    internetConfig.telnetApp = m_internet.m_telnet;
    internetConfig.tn3270App = m_internet.m_tn3270;
    // Kept in appearancePrefs, unlike its neighbours here, which is why this block needs its own
    // save besides internetConfig.write below.
    appearancePrefs.tunnel = m_internet.m_tunnel;
    internetConfig.maxHttpSessions = m_internet.m_sessions;
    internetConfig.ftpProxy = m_internet.m_ftpProxy;
    internetConfig.ftpProxyPort = m_internet.m_ftpPort;
    internetConfig.gopherProxy = m_internet.m_gopherProxy;
    internetConfig.gopherProxyPort = m_internet.m_gopherPort;
    internetConfig.httpProxy = m_internet.m_httpProxy;
    internetConfig.httpProxyPort = m_internet.m_httpPort;
    appearancePrefs.save();
    // Follows the assignments so that it runs with the new tunnel choice already in place.
    selectWinsockImplementation();
  }
  if (viewers) {
    internetConfig.viewerTypes.Copy(m_viewers.m_types);
    internetConfig.viewerExtensions.Copy(m_viewers.m_extensions);
    internetConfig.viewerApps.Copy(m_viewers.m_apps);
  }
  // One write serves both pages, after both have stored their values.
  if (internet || viewers) internetConfig.write();
  // Last, because the sheet deletes itself with its window and the pages read above are its
  // members.
  CTabbedPoly::OnOK();
}

// The sheet is not deleted here, as it goes with its window; do not use the pointer after run
// returns.
void showPreferences(CWnd* frame) {
  auto* sheet = new CPreferencesSheet(frame);
  sheet->run();
}
