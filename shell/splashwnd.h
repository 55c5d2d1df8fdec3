// The start-up picture with the version text, standing in the middle of the
// screen for two seconds. Counted holds keep it: the start-up's until the
// main frame stands, and its own two-second timer's; the later one ends it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mfc/wnd.h"

// Where the parts of a packed DIB lie, checked against its size.
struct CDibLayout {
  const BITMAPINFO* info = nullptr;
  int colours = 0;        // entries of the colour table
  const uint8_t* bits = nullptr;
  size_t bitsSize = 0;    // bytes from bits to the end of the DIB
};
// FALSE when the header, colour table or bits do not fit the bytes.
BOOL layoutOfDib(const void* dib, size_t size, CDibLayout* out);
// The palette of a DIB's colour table (2, 16 or 256 colours); null for
// other depths.
HPALETTE paletteOfDib(const CDibLayout& dib);

class CSplashWnd : public CWnd {
 public:
  static constexpr UINT kTimerId = 4;
  static constexpr UINT kShowMs = 2000;

  CSplashWnd();
  ~CSplashWnd() override;

  BOOL create();
  // Takes one hold away; at the last the window goes and the object deletes
  // itself (FALSE). TRUE while the splash still exists.
  BOOL release();
  // Ends it at once, whatever holds it (start-up failed).
  void destroy();
  DWORD ageMs() const;
  LONG holds() const { return holds_; }
  BOOL colours256() const { return colours256_; }

 protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnDestroy();
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  void unpin();

  DWORD start_ = 0;
  LONG holds_ = 1;
  UINT_PTR timer_ = 0;
  BOOL colours256_ = FALSE;
  BOOL pinned_ = FALSE;
  CDibLayout dib_;
};
