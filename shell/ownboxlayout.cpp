/*
 * Works out the message box's buttons, icon, size and positions from its type bits and measured
 * sizes, without touching a window. layoutOwnBox needs the widths of the buttons really made, in
 * order, because buttonX and the default and focus indexes follow that list.
 */
#include "shell/ownboxlayout.h"

#include <algorithm>

#include "shell/messagebox.h"

std::vector<UINT> ownBoxStandardButtons(UINT type) {
  switch (type & 0xF) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

BOOL ownBoxHasCancel(const std::vector<UINT>& buttonIds) {
  return std::find(buttonIds.begin(), buttonIds.end(), UINT(IDCANCEL)) != buttonIds.end();
}

BOOL ownBoxCommandEnds(UINT id, BOOL hasCancel) {
  if (id == IDCANCEL) return hasCancel;
  return id == IDOK || (id >= IDABORT && id <= IDNO) || id == 99;
}

UINT ownBoxSystemIcon(UINT type) {
  // Any value not listed, 0x20 among them, gives the question mark.
  switch (type & 0xF0) {
    case 0: return 0;
    case 0x10: return 32513;  // IDI_HAND
    case 0x30: return 32515;  // IDI_EXCLAMATION
    case 0x40: return 32516;  // IDI_ASTERISK
    default: return 32514;    // IDI_QUESTION
  }
}

OwnBoxLayout layoutOwnBox(const OwnBoxMetrics& m, const std::vector<int>& widths, UINT type) {
  OwnBoxLayout out{};
  const int n = int(widths.size());
  const int mg = m.margin;
  const int f = m.cxDlgFrame;
  const int ix = m.hasIcon ? m.cxIcon : 0;
  const int iy = m.hasIcon ? m.cyIcon : 0;
  const int k = m.hasIcon ? 1 : 0;
  int wb = 0;
  for (int w : widths) wb += w;

  out.buttonHeight = m.lineHeight * 7 / 5;
  const bool textWider = std::max(m.textWidth + 2 * mg, m.captionWidth) > wb + mg * (n + 1);
  int x0;
  if (!textWider && m.hasIcon) {
    out.width = 2 * iy + wb + 2 * f + mg * (n + 1);
    x0 = iy + mg;
  } else {
    // The widest of button row, caption and text wins. With margin 10, frame 3, two buttons of 80,
    // no icon and a short text, the row gives 160 + 30 + 6 = 196; x0 is then (196 - 10 - 160) / 2
    // = 13.
    out.width = std::max({wb + mg * (n + 1) + 2 * f, m.captionWidth + m.cxSize + 2 * f,
                          m.textWidth + ix + mg * (2 + k) + 2 * f});
    x0 = (out.width - mg * (n - 1) - wb) / 2;
  }
  out.height = m.cyCaption + 2 * m.cyDlgFrame + m.lineHeight * 5 / 2 + m.textHeight + out.buttonHeight;
  out.x = out.width > m.cxFullScreen ? 0 : m.cxFullScreen / 2 - out.width / 2;
  out.y = m.cyFullScreen / 2 - out.height / 2;

  out.buttonY = m.textHeight + 2 * m.lineHeight;
  int x = x0;
  for (int i = 0; i < n; ++i) {
    // x counts from the box's outer edge, so the frame is taken off: 13 and 103 become 10 and 100.
    out.buttonX.push_back(x - f);
    x += widths[i] + mg;
  }

  out.textY = m.lineHeight;
  const int firstWidth = n > 0 ? widths[0] : 0;  // never a width of a button not made
  if (textWider)
    out.textX = m.hasIcon ? iy + 2 * mg : mg;
  else
    out.textX = m.hasIcon ? iy + mg + firstWidth / 2 : x0;
  if (m.hasIcon) {
    out.iconX = mg;
    out.iconY = m.lineHeight + m.textHeight / 2 - iy / 2 - f;
  }

  // Bits 8-11 hold the default button's index. 0x100 with a single button gives 1, which is out of
  // range: no button is marked default, but the first still gets the focus.
  int d = int((type >> 8) & 0xF);
  out.defaultButton = d < n ? d : -1;
  out.focusButton = d < n ? d : (n > 0 ? 0 : -1);
  return out;
}
