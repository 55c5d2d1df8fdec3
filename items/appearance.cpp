/*
 * Moves the display settings between the INI file, one shared record and the code that paints.
 * load fills a record and apply hands its fonts and colours to the shared text styles and the row
 * painter, so loaded values mostly show only after apply. The two brushes stand apart: they are
 * made from the global record, and apply does not remake them. Fonts are stored in points but held
 * as pixel heights, so reading and writing both go through the screen's resolution.
 */
#include "items/appearance.h"

#include <cstdio>
#include <cstring>

#include "items/socketchoice.h"
#include "items/textstyle.h"
#include "platform/mfc/afxgdi.h"
#include "platform/ui/winuser.h"
#include "shell/inifile.h"

AppearancePrefs appearancePrefs;

namespace {
const char kSection[] = "Preferences";
const int kScreenDpi = 96;
const int kMinPoints = 6;
const int kMaxPoints = 16;

// Made on first use and never destroyed by the run time, so no brush
// outlives the drawing platform at exit.
CBrush* markBrushObject = nullptr;
CBrush* fyiBrushObject = nullptr;

void makeFont(LOGFONT& lf, LPCSTR face, int points, int weight, int dpi) {
  memset(&lf, 0, sizeof lf);
  // The record was zeroed above, so stopping one short of the array keeps a terminating 0 even
  // when a long face name is cut.
  strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  // A negative height asks for character height without internal leading. The division drops the
  // fraction: 8 points at 96 dpi is 768 / 72, giving -10.
  lf.lfHeight = -(points * dpi / 72);
  lf.lfWeight = weight;
}

int screenDpi() {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  // The result is above zero in every case, which writeFontPreference needs because it divides by
  // it.
  return dpi > 0 ? dpi : kScreenDpi;
}

CString keyOf(LPCSTR name, LPCSTR suffix) { return CString(name ? name : "") + suffix; }

// One decimal number as the C library reads "%d": blanks, an optional sign,
// at least one digit. Only the low byte is kept, which is all a colour
// uses, so no value can overflow.
bool readByteNumber(const char*& p, BYTE& out) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  unsigned v = 0;
  // Masking at each digit gives the same low byte as masking at the end: 300 runs 3, 30, 44.
  for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + unsigned(*p - '0')) & 0xFF;
  // A minus sign wraps as in two's complement, so -1 becomes 255; the mask brings -0 back from 256
  // to 0.
  out = BYTE(negative ? (0x100 - v) & 0xFF : v);
  return true;
}

BOOL writeInt(LPCSTR key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return CIniFile().writeString(kSection, key, text);
}
}  // namespace

AppearancePrefs::AppearancePrefs()
    : fyiBackgroundColor(RGB(128, 255, 128)),
      markColor(RGB(255, 255, 128)),
      nameColor(RGB(0, 128, 0)),
      newColor(RGB(0, 0, 128)),
      windowTextColor(RGB(0, 0, 0)),
      toolTips(1),
      toolLabels(1),
      nameStyle(kNameStyleInitialLast),
      tunnel(0) {
  // These calls use the fixed resolution, so building the global record asks neither the screen
  // nor the INI file.
  makeFont(defaultFont, "Symbol", 10, FW_NORMAL, kScreenDpi);
  makeFont(refFont, "MS Sans Serif", 8, FW_NORMAL, kScreenDpi);
  makeFont(messageFont, "MS Sans Serif", 10, FW_NORMAL, kScreenDpi);
  makeFont(mapFont, "Small Fonts", 7, FW_NORMAL, kScreenDpi);
}

int readFontPreference(LOGFONT& out, LPCSTR name, LPCSTR defaultFace, int defaultPoints, int weight) {
  CString value;
  if (name && *name) value = CIniFile().getString(kSection, keyOf(name, "Font"), "");
  CString face = defaultFace ? defaultFace : "";
  int points = defaultPoints;
  const int comma = value.Find(',');
  if (comma >= 0) {
    CString faceText = value.Left(comma);
    CString sizeText = value.Mid(comma + 1);
    if (!faceText.IsEmpty()) face = faceText;
    if (!sizeText.IsEmpty()) points = parseLeadingInt(sizeText);
  }
  // The limits hold for the caller's default as well as for a stored size: "Arial,40" gives 16
  // points.
  if (points < kMinPoints) points = kMinPoints;
  if (points > kMaxPoints) points = kMaxPoints;
  makeFont(out, face, points, weight, screenDpi());
  return 0;
}

BOOL writeFontPreference(LPCSTR name, const LOGFONT& lf) {
  const int dpi = screenDpi();
  // Heights are negative (character height); a positive one is taken as is.
  const long long height = lf.lfHeight < 0 ? -(long long)lf.lfHeight : (long long)lf.lfHeight;
  long long points = height * 72 / dpi;
  // Rounds half up, which undoes the fraction makeFont dropped: height 10 at 96 dpi is 720 / 96, 7
  // with 48 left over, so 8 points are written again.
  if ((height * 72) % dpi * 2 >= dpi) ++points;
  char face[LF_FACESIZE];
  memcpy(face, lf.lfFaceName, LF_FACESIZE);
  // The face array may arrive without a terminator, and Format needs one.
  face[LF_FACESIZE - 1] = 0;
  CString text;
  text.Format("%s,%d", face, int(points));
  return CIniFile().writeString(kSection, keyOf(name, "Font"), text);
}

COLORREF readColorPreference(LPCSTR name, COLORREF defaultColor) {
  CString value = CIniFile().getString(kSection, keyOf(name, "Color"), "");
  const char* p = value;
  BYTE r, g, b;
  // The comma must follow the digits directly, so "1 ,2,3" gives the default. Text after the third
  // number is not looked at.
  if (!readByteNumber(p, r) || *p++ != ',') return defaultColor;
  if (!readByteNumber(p, g) || *p++ != ',') return defaultColor;
  if (!readByteNumber(p, b)) return defaultColor;
  return RGB(r, g, b);
}

BOOL writeColorPreference(LPCSTR name, COLORREF color) {
  CString text;
  text.Format("%d,%d,%d", int(GetRValue(color)), int(GetGValue(color)), int(GetBValue(color)));
  return CIniFile().writeString(kSection, keyOf(name, "Color"), text);
}

// The fallbacks repeat the constructor's values, so change both together; only the font heights
// differ, being made here at the screen's own resolution.
void AppearancePrefs::load() {
  readFontPreference(defaultFont, "Default", "Symbol", 10, FW_NORMAL);
  readFontPreference(refFont, "Ref", "MS Sans Serif", 8, FW_NORMAL);
  readFontPreference(messageFont, "Message", "MS Sans Serif", 10, FW_NORMAL);
  readFontPreference(mapFont, "Map", "Small Fonts", 7, FW_NORMAL);
  markColor = readColorPreference("Mark", RGB(255, 255, 128));
  fyiBackgroundColor = readColorPreference("FYIbg", RGB(128, 255, 128));
  nameColor = readColorPreference("Name", RGB(0, 128, 0));
  newColor = readColorPreference("New", RGB(0, 0, 128));
  CIniFile ini;
  tunnel = ini.getInt(kSection, "Tunnel", 0);
  toolTips = ini.getInt(kSection, "ToolTips", 1);
  // save uses the same spelling of this key; changing it in one place would lose the stored
  // setting.
  toolLabels = ini.getInt(kSection, "ToolLables", 1);
  nameStyle = ini.getInt(kSection, "NameStyle", kNameStyleInitialLast);
  updateTextColor();
  // Must come after tunnel is read. Loading any other record leaves the socket layer alone.
  if (this == &appearancePrefs) selectWinsockImplementation();
}

BOOL AppearancePrefs::save() const {
  // Every write is tried; the result says whether all of them landed.
  BOOL ok = writeFontPreference("Ref", refFont);
  // The write stands to the left of ok; the other way round, one failure would skip every later
  // write.
  ok = writeFontPreference("Message", messageFont) && ok;
  ok = writeFontPreference("Map", mapFont) && ok;
  ok = writeColorPreference("Mark", markColor) && ok;
  ok = writeColorPreference("FYIbg", fyiBackgroundColor) && ok;
  ok = writeColorPreference("Name", nameColor) && ok;
  ok = writeColorPreference("New", newColor) && ok;
  ok = writeInt("Tunnel", tunnel) && ok;
  ok = writeInt("ToolTips", toolTips) && ok;
  ok = writeInt("ToolLables", toolLabels) && ok;
  ok = writeInt("NameStyle", nameStyle) && ok;
  return ok;
}

void AppearancePrefs::apply(const AppearancePrefs* source) {
  // The whole record is copied, window text colour included, so a source that never ran load or
  // updateTextColor brings the constructor's black.
  if (source && source != this) *this = *source;
  textStyle(kStyleSection)->setFont(defaultFont, kFontAsGiven, CTextStyle::kFontNormal, 14, nullptr);
  initLinkTextStyle(refFont);
  initPostTextStyle(messageFont);
  textStyle(kStyleMap)->setFont(mapFont, kFontAsGiven, CTextStyle::kFontNormal, 12, nullptr);
  CRowColours& rows = rowColours();
  rows.name = nameColor;
  rows.newLabel = newColor;
  rows.normal = windowTextColor;
  rows.mark = markColor;
  rows.fyiBackground = fyiBackgroundColor;
}

void AppearancePrefs::updateTextColor() {
  windowTextColor = ::GetSysColor(COLOR_WINDOWTEXT);
  if (this == &appearancePrefs) rowColours().normal = windowTextColor;
}

// Pointers handed out earlier by markBrush and fyiBackgroundBrush are dead after this call, so
// users must fetch them again. The global record must already hold the new colours.
void rebuildPreferenceBrushes() {
  delete markBrushObject;
  delete fyiBrushObject;
  markBrushObject = new CBrush(appearancePrefs.markColor);
  fyiBrushObject = new CBrush(appearancePrefs.fyiBackgroundColor);
}

CBrush* markBrush() {
  // Both brushes are made together, so whichever is asked for first also provides the other.
  if (!markBrushObject) rebuildPreferenceBrushes();
  return markBrushObject;
}

CBrush* fyiBackgroundBrush() {
  if (!fyiBrushObject) rebuildPreferenceBrushes();
  return fyiBrushObject;
}
