/*
 * Builds the GDI objects, cursors and short count texts that windows share, and hands them out by
 * pointer. CGdiTools makes the fonts, pens and brushes; CUiResources adds bitmaps, cursors, text
 * measurements and strings. Its createAll runs the base version first and then its own
 * updateSysColors, which can run again later to remake what depends on the system colours.
 * Separately, deleteOneDeferred takes one object at a time off a list guarded by a mutex.
 */
#include "shell/uiresources.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "platform/ui/winuser.h"
#include "shell/dibbitmap.h"

namespace {

// The count texts, for a table that does not carry them yet.
const ResString kCountStrings[] = {
    {134, "%d replies)"},
    {135, "(1 reply)"},
    {151, "%d items)"},
    {152, "(1 item)"},
};

constexpr int kScreenDpi = 96;  // when there is no screen context to ask

}  // namespace

// --- CGdiTools ---------------------------------------------------------------------------

CGdiTools::CGdiTools() = default;
CGdiTools::~CGdiTools() = default;

// Caches the value once a screen answers. Without a screen context the fallback is returned but
// not stored, so the next call asks again.
int CGdiTools::logPixelsY() {
  if (logPixelsY_ == 0) {
    HDC screen = GetDC(nullptr);
    if (!screen) return kScreenDpi;
    logPixelsY_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (logPixelsY_ <= 0) logPixelsY_ = kScreenDpi;
  }
  return logPixelsY_;
}

// A negative height makes GDI match the character height instead of the cell height. The division
// truncates: 8 points at 96 dpi give 768 / 72 = 10, so -10.
int CGdiTools::heightForPoints(int points) { return -(logPixelsY() * points / 72); }

void CGdiTools::makeFont(CFont& font, LPCSTR face, int points, int weight) {
  LOGFONTA lf;
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = heightForPoints(points);
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  // The copy stops one byte short, and the memset has left a zero there, so a long face name is
  // cut but still terminated.
  strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
  font.DeleteObject();
  font.CreateFontIndirect(&lf);
}

CFont* CGdiTools::smallFont() {
  if (!smallFont_.GetSafeHandle()) makeFont(smallFont_, "Small Fonts", 7, FW_NORMAL);
  return &smallFont_;
}

CFont* CGdiTools::dialogFont() {
  if (!dialogFont_.GetSafeHandle()) makeFont(dialogFont_, "MS Sans Serif", 8, FW_NORMAL);
  return &dialogFont_;
}

void CGdiTools::createAll() {
  // The qualified name keeps this call from reaching the override in CUiResources, whose createAll
  // runs that one itself afterwards.
  CGdiTools::updateSysColors();
  darkGrayPen_.DeleteObject();
  darkGrayPen_.CreatePen(PS_SOLID, 0, RGB(0x80, 0x80, 0x80));
  lightGrayPen_.DeleteObject();
  lightGrayPen_.CreatePen(PS_SOLID, 0, RGB(0xC0, 0xC0, 0xC0));
  whitePen_.CreateStockObject(WHITE_PEN);
  blackPen_.CreateStockObject(BLACK_PEN);
  grayBrush_.CreateStockObject(GRAY_BRUSH);
  lightGrayBrush_.CreateStockObject(LTGRAY_BRUSH);
  whiteBrush_.CreateStockObject(WHITE_BRUSH);
  blackBrush_.CreateStockObject(BLACK_BRUSH);
  // The brush goes before the bitmap it was made from, and both are empty before the new load.
  patternBrush_.DeleteObject();
  patternBitmap_.DeleteObject();
  if (patternBitmap_.LoadBitmap(9001)) patternBrush_.CreatePatternBrush(&patternBitmap_);
  makeFont(boldFont_, "MS Sans Serif", 6, FW_BOLD);
  makeFont(largeBoldFont_, "MS Sans Serif", 10, FW_BOLD);
}

// Only the handles change; the wrapper objects stay in place. A pointer from windowBrush()
// therefore stays good across a colour change, but a raw handle taken from it earlier does not.
void CGdiTools::updateSysColors() {
  windowBrush_.DeleteObject();
  windowBrush_.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  buttonFacePen_.DeleteObject();
  buttonFacePen_.CreatePen(PS_SOLID, 0, GetSysColor(COLOR_BTNFACE));
  buttonShadowPen_.DeleteObject();
  buttonShadowPen_.CreatePen(PS_SOLID, 0, GetSysColor(COLOR_BTNSHADOW));
  buttonHighlightPen_.DeleteObject();
  buttonHighlightPen_.CreatePen(PS_SOLID, 0, GetSysColor(COLOR_BTNHIGHLIGHT));
  windowTextPen_.DeleteObject();
  windowTextPen_.CreatePen(PS_SOLID, 0, GetSysColor(COLOR_WINDOWTEXT));
  dottedPen_.DeleteObject();
  dottedPen_.CreatePen(PS_DOT, 0, GetSysColor(COLOR_WINDOWTEXT));
}

// --- CUiResources ------------------------------------------------------------------------

CUiResources uiResources;
// Null is a constant initializer, set before constructors run, so the constructor of uiResources
// can store itself here without being overwritten.
CUiResources* currentUiResources = nullptr;

// Gives each keyed id its slot: 1016 and 1036 get their own DIB-keeping members, the others take
// stretch_ in order. So 115 gets stretch_[0], 1065 gets stretch_[1] and 1075 gets stretch_[7], the
// last. Another DIB-keeping id needs a branch here and a smaller stretch_.
CUiResources::CUiResources() {
  size_t plain = 0;
  for (size_t i = 0; i < kKeyedCount; ++i) {
    if (kKeyedBitmaps[i] == 1016) keyed_[i] = &bitmap1016_;
    else if (kKeyedBitmaps[i] == 1036) keyed_[i] = &bitmap1036_;
    else keyed_[i] = &stretch_[plain++];
  }
  currentUiResources = this;
}

CUiResources::~CUiResources() {
  for (HCURSOR& c : cursors_) {
    if (c) DestroyCursor(c);
    c = nullptr;
  }
  // Another instance may have taken over the pointer since; then it is left alone.
  if (currentUiResources == this) currentUiResources = nullptr;
}

void CUiResources::createAll() {
  if (created_) return;
  makeFont(tinyFont_, "MS Sans Serif", 6, FW_NORMAL);
  CGdiTools::createAll();
  updateSysColors();
  bitmap1034_.DeleteObject();
  bitmap1034_.LoadBitmap(kPlainBitmap);
  charWidths_.build(dialogFont(), nullptr);
  // Needs the fonts made above. The old font is selected back before the context is released;
  // without a screen both sizes stay 0.
  if (HDC screen = GetDC(nullptr)) {
    SIZE s{0, 0};
    HGDIOBJ old = SelectObject(screen, largeBoldFont_.GetSafeHandle());
    GetTextExtentPoint32A(screen, " ", 1, &s);
    spaceWidth_ = s.cx;
    SelectObject(screen, tinyFont_.GetSafeHandle());
    GetTextExtentPoint32A(screen, "a", 1, &s);
    tinyTextHeight_ = s.cy;
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
  }
  for (size_t i = 0; i < sizeof kCursors / sizeof kCursors[0]; ++i)
    if (!cursors_[i]) cursors_[i] = LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kCursors[i]));
  // The built-in texts must be in the table before the loads below look them up.
  platformAddStrings(kCountStrings);
  replies_.LoadString(134);
  oneReply_.LoadString(135);
  items_.LoadString(151);
  oneItem_.LoadString(152);
  created_ = TRUE;
}

void CUiResources::updateSysColors() {
  CGdiTools::updateSysColors();
  for (size_t i = 0; i < kKeyedCount; ++i) {
    // Bitmap 1075 is keyed to the button face colour, the others to the window background.
    int colour = kKeyedBitmaps[i] == 1075 ? COLOR_BTNFACE : COLOR_WINDOW;
    loadSysColorBitmap(keyed_[i], kKeyedBitmaps[i], colour);
  }
  // The DIB copies must show the new colours as well.
  bitmap1016_.setDib(bitmap1016_.GetSafeHandle() ? createDibFromBitmap(bitmap1016_, nullptr) : nullptr);
  // The copies come after the loop because they are taken from the recoloured bitmaps; a bitmap
  // without a handle passes null.
  bitmap1036_.setDib(bitmap1036_.GetSafeHandle() ? createDibFromBitmap(bitmap1036_, nullptr) : nullptr);
}

CStretchBitmap* CUiResources::bitmap(UINT id) {
  if (id == kPlainBitmap) return &bitmap1034_;
  for (size_t i = 0; i < kKeyedCount; ++i)
    if (kKeyedBitmaps[i] == id) return keyed_[i];
  return nullptr;
}

HCURSOR CUiResources::cursor(UINT id) const {
  for (size_t i = 0; i < sizeof kCursors / sizeof kCursors[0]; ++i)
    if (kCursors[i] == id) return cursors_[i];
  return nullptr;
}

LPCSTR CUiResources::countText(unsigned count, const CString& one, const CString& many, char* buffer) {
  // Wraps before the cases are chosen: 65536 gives the empty text and 65537 the singular one.
  count &= 0xFFFF;
  if (count == 0) return "";
  if (count == 1) {
    snprintf(buffer, kCountTextSize, "%s", (LPCSTR)one);
    return buffer;
  }
  // The table's text takes one number; anything else in it is kept as is.
  LPCSTR format = many;
  // The table text lacks its opening bracket, which is added here. For 5 and "%d replies)" nothing
  // precedes the "%d", so the result is "(5 replies)". Longer results are cut to 31 characters.
  LPCSTR at = strstr(format, "%d");
  if (!at) snprintf(buffer, kCountTextSize, "(%s", format);
  else snprintf(buffer, kCountTextSize, "(%.*s%u%s", int(at - format), format, count, at + 2);
  return buffer;
}

// Replies and items write to separate buffers, so one text of each kind can be in use together.
LPCSTR CUiResources::replyCountText(unsigned count) {
  return countText(count, oneReply_, replies_, replyText_);
}

LPCSTR CUiResources::itemCountText(unsigned count) { return countText(count, oneItem_, items_, itemText_); }

// --- deferred deletes --------------------------------------------------------------------

namespace {
struct DeferredObject {
  virtual ~DeferredObject() = default;
  DeferredObject* next = nullptr;
};
std::mutex deferredLock;
DeferredObject* deferredHead = nullptr;
}  // namespace

// The lock covers only the unlinking. The delete runs after it is released, so a slow destructor
// does not hold up other users of the list.
BOOL deleteOneDeferred() {
  DeferredObject* first;
  {
    std::lock_guard<std::mutex> g(deferredLock);
    first = deferredHead;
    if (first) deferredHead = first->next;
  }
  delete first;
  return first != nullptr;
}
