/*
 * Shows the start-up picture with its version text and lets a count of holds decide when the
 * window goes. create() picks and checks a DIB, opens a centred topmost popup and adds the timer's
 * hold to the one each object starts with. The start-up gives its hold back through release(), the
 * timer through OnTimer; at zero the window is destroyed and PostNcDestroy deletes the object,
 * which must therefore come from new. dib_ only points into the picture's bytes, so these must
 * stay in place as long as OnPaint can run.
 */
#include "shell/splashwnd.h"

#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/mfc/winapp.h"
#include "platform/res/resources.h"
#include "platform/res/splashpicture.h"
#include "shell/appcontext.h"
#include "shell/bitmaps.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"

namespace {

// Shift- or Control-click keeps the splash up for the rest of the run: the
// holds of the start-up and the timer then never bring it to 0.
const LONG kPinned = 20;
// Lets OnTimer tell a pinned count from a plain one: pinning at 2 holds gives 2 + 19 = 21, and 19
// remain after both releases, while an unpinned count never exceeds 2.
const LONG kHiddenBelow = 10;
const UINT kStrVersion = 100;

}  // namespace

BOOL layoutOfDib(const void* dib, size_t size, CDibLayout* out) {
  const uint8_t* p = static_cast<const uint8_t*>(dib);
  if (!p || size < sizeof(BITMAPINFOHEADER)) return FALSE;
  const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(p);
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > size) return FALSE;
  if (h->biWidth <= 0 || h->biHeight == 0 || h->biPlanes != 1) return FALSE;
  int colours = 0;
  if (h->biBitCount <= 8) {
    colours = h->biClrUsed ? int(h->biClrUsed) : 1 << h->biBitCount;
    if (colours > 1 << h->biBitCount) return FALSE;
  }
  // The pixels follow the colour table directly: a 40-byte header with 256 colours puts them at 40
  // + 256 * 4 = 1064.
  size_t offset = size_t(h->biSize) + size_t(colours) * 4;
  if (offset > size) return FALSE;
  size_t room = size - offset;
  // A negative height marks a top-down DIB; widening before the negation keeps the lowest 32-bit
  // value from overflowing.
  uint64_t height = uint64_t(h->biHeight < 0 ? -int64_t(h->biHeight) : h->biHeight);
  if (h->biCompression == BI_RGB) {
    // Rows are padded to 4 bytes: 10 pixels of 8 bits make 80 bits, (80 + 31) / 32 = 3 units, so
    // 12 bytes.
    uint64_t stride = ((uint64_t(h->biWidth) * h->biBitCount + 31) / 32) * 4;
    if (stride * height > room) return FALSE;
  } else if (h->biCompression == BI_RLE8 || h->biCompression == BI_RLE4) {
    // The length of run-length data does not follow from width and height, so the header has to
    // state it.
    if (h->biSizeImage == 0 || h->biSizeImage > room) return FALSE;
  } else {
    return FALSE;
  }
  out->info = reinterpret_cast<const BITMAPINFO*>(p);
  out->colours = colours;
  out->bits = p + offset;
  out->bitsSize = room;
  return TRUE;
}

// The caller owns the returned palette and must delete it once it is no longer selected into a DC.
HPALETTE paletteOfDib(const CDibLayout& dib) {
  if (!dib.info || dib.colours <= 0) return nullptr;
  int bits = dib.info->bmiHeader.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8) return nullptr;
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(dib.colours));
  LOGPALETTE* pal = reinterpret_cast<LOGPALETTE*>(block.data());
  pal->palVersion = 0x300;
  pal->palNumEntries = WORD(dib.colours);
  const RGBQUAD* table = dib.info->bmiColors;
  for (int i = 0; i < dib.colours; ++i) {
    pal->palPalEntry[i].peRed = table[i].rgbRed;
    pal->palPalEntry[i].peGreen = table[i].rgbGreen;
    pal->palPalEntry[i].peBlue = table[i].rgbBlue;
    pal->palPalEntry[i].peFlags = 0;
  }
  return ::CreatePalette(pal);
}

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd() { splashOwnsPalette = FALSE; }

BOOL CSplashWnd::create() {
  CWinApp* app = AfxGetApp();
  int wanted = app ? app->GetProfileInt("Tesmarin", "colors256", 1) : 1;
  HDC screen = ::GetDC(nullptr);
  int depth = ::GetDeviceCaps(screen, BITSPIXEL);
  ::ReleaseDC(nullptr, screen);
  colours256_ = wanted != 0 && depth > 7;

  platformAddSplashPictures();
  size_t size = 0;
  const void* dib =
      platformFindBitmapDib(nullptr, MAKEINTRESOURCEA(colours256_ ? kSplashCompressed : kSplashPlain), &size);
  // A picture that does not hold together is not drawn: no splash.
  if (!layoutOfDib(dib, size, &dib_)) return FALSE;

  registerWndClassOnce("splash", CS_BYTEALIGNWINDOW, nullptr, nullptr, nullptr);
  int width = dib_.info->bmiHeader.biWidth + 2;
  int height = int(dib_.info->bmiHeader.biHeight < 0 ? -dib_.info->bmiHeader.biHeight : dib_.info->bmiHeader.biHeight) + 2;
  RECT desk;
  ::GetClientRect(::GetDesktopWindow(), &desk);
  int x = (desk.right - desk.left - width) / 2;
  // The sizes include one border pixel on each side. A 300-line picture on a 768-line desktop
  // gives (768 - 302) / 2 - 24 = 209, a little above the middle.
  int y = (desk.bottom - desk.top - height) / 2 - 24;
  if (!CreateEx(WS_EX_TOPMOST, "splash", "", WS_POPUP | WS_VISIBLE | WS_BORDER, x, y, width, height, nullptr,
                nullptr))
    return FALSE;
  start_ = ::GetTickCount();
  timer_ = SetTimer(kTimerId, kShowMs, nullptr);
  // Without a timer nobody would give this hold back, so it is counted only when SetTimer
  // succeeded.
  if (timer_) ++holds_;
  return TRUE;
}

// The unsigned difference stays right when the tick count wraps around to 0.
DWORD CSplashWnd::ageMs() const { return ::GetTickCount() - start_; }

BOOL CSplashWnd::release() {
  if (--holds_ > 0) return TRUE;
  // The object is deleted by the time this returns, so after a FALSE neither callers nor the
  // methods here may touch a member.
  destroy();
  return FALSE;
}

void CSplashWnd::destroy() {
  // The window's end deletes the object (PostNcDestroy).
  if (m_hWnd) DestroyWindow();
  else delete this;
}

void CSplashWnd::PostNcDestroy() { delete this; }

void CSplashWnd::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return;
  // Windows timers repeat; a second tick would take away the start-up's hold. This must also come
  // before release(), which may delete the object.
  KillTimer(kTimerId);
  timer_ = 0;
  // The order of the test matters: holds_ may be read only after release() answered TRUE. With the
  // start-up's hold left (1 < 10) the window is hidden but lives on until that hold goes.
  if (release() && holds_ < kHiddenBelow) ShowWindow(SW_HIDE);
}

void CSplashWnd::OnLButtonDown(UINT flags, CPoint) {
  if (flags & (MK_SHIFT | MK_CONTROL)) {
    // Further Shift-clicks must not add holds again, since unpin() takes the extra 19 off just
    // once.
    if (!pinned_) holds_ += kPinned - 1;
    pinned_ = TRUE;
    return;
  }
  unpin();
}

void CSplashWnd::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_ESCAPE) unpin();
}

// A splash kept up on purpose still goes on a plain click or Escape: its
// extra holds are given back, so the start-up's and timer's decide again.
void CSplashWnd::unpin() {
  if (!pinned_) return;
  pinned_ = FALSE;
  holds_ -= kPinned - 1;
  ShowWindow(SW_HIDE);
  // Both ordinary holds went while it was pinned: 19 - 19 = 0. Setting 1 lets release() count down
  // to zero and end the object; nothing may follow that call.
  if (holds_ <= 0) {
    holds_ = 1;
    release();
  }
}

void CSplashWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  HPALETTE palette = nullptr, oldPalette = nullptr;
  if (colours256_) {
    palette = paletteOfDib(dib_);
    if (palette) {
      oldPalette = ::SelectPalette(dc, palette, FALSE);
      ::RealizePalette(dc);
      splashOwnsPalette = TRUE;
    }
  }
  const BITMAPINFOHEADER& h = dib_.info->bmiHeader;
  DWORD height = DWORD(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  ::SetDIBitsToDevice(dc, 0, 0, DWORD(h.biWidth), height, 0, 0, 0, height, dib_.bits, dib_.info, DIB_RGB_COLORS);
  // A palette still selected into a DC cannot be deleted, so the old one goes back first.
  if (palette) {
    ::SelectPalette(dc, oldPalette, FALSE);
    ::DeleteObject(palette);
  }
  CString text, version;
  text.LoadString(kStrVersion);
  version = programProductVersionText();
  text += version;
  HGDIOBJ oldFont = nullptr;
  if (currentUiResources) oldFont = ::SelectObject(dc, currentUiResources->dialogFont()->GetSafeHandle());
  UINT oldAlign = ::SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(255, 255, 255));
  ::ExtTextOutA(dc, 15, 241, 0, nullptr, text, UINT(text.GetLength()), nullptr);
  ::SetTextAlign(dc, oldAlign);
  if (oldFont) ::SelectObject(dc, oldFont);
  ::EndPaint(m_hWnd, &ps);
}

void CSplashWnd::OnDestroy() {
  if (timer_) {
    KillTimer(kTimerId);
    timer_ = 0;
  }
  CWnd::OnDestroy();
}
