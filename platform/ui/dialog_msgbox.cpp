// MessageBoxA: a dialog laid out to its text, with the type's icon and
// buttons, run modally; tests answer it through the modal hook.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ctl_impl.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

#ifndef IDTRYAGAIN
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#endif

namespace {

struct BoxInfo {
  std::vector<int> ids;
  UINT type;
};

const char* buttonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    case IDHELP: return "Help";
  }
  return "";
}

bool has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

INT_PTR boxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* info = reinterpret_cast<BoxInfo*>(GetWindowLongPtrA(h, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(h, DWLP_USER, lParam);
      info = reinterpret_cast<BoxInfo*>(lParam);
      int def = int((info->type & MB_DEFMASK) >> 8);
      std::vector<int> real;
      for (int id : info->ids)
        if (id != IDHELP) real.push_back(id);
      if (def >= int(real.size())) def = 0;
      SendMessageA(h, DM_SETDEFID, WPARAM(real[size_t(def)]), 0);
      SendMessageA(h, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(h, real[size_t(def)])), TRUE);
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (!info) return FALSE;
      if (id == IDHELP) {
        if (HWND owner = GetWindow(h, GW_OWNER)) SendMessageA(owner, WM_HELP, 0, 0);
        return TRUE;
      }
      // Escape and the close box: Cancel when there is one; a lone OK answers OK.
      if (id == IDCANCEL && !has(info->ids, IDCANCEL)) {
        if (info->ids.size() == 1 || (info->ids.size() == 2 && has(info->ids, IDHELP))) {
          if (info->ids[0] == IDOK) EndDialog(h, IDOK);
        }
        return TRUE;
      }
      if (has(info->ids, id)) EndDialog(h, id);
      return TRUE;
    }
  }
  return FALSE;
}

void answerBox(HWND h, int id, void* context) {
  auto* info = static_cast<BoxInfo*>(context);
  if (!has(info->ids, id) || id == IDHELP) {
    fprintf(stderr, "message box answered with %d, a button it does not have\n", id);
    fflush(stderr);
    abort();
  }
  SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, id)));
}

}  // namespace

const int* platformMessageBoxButtons(UINT type, int* count) {
  static const int sets[][4] = {
      {IDOK, 0, 0, 0},          {IDOK, IDCANCEL, 0, 0},        {IDABORT, IDRETRY, IDIGNORE, 0},
      {IDYES, IDNO, IDCANCEL, 0}, {IDYES, IDNO, 0, 0},          {IDRETRY, IDCANCEL, 0, 0},
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE, 0}};
  static const int counts[] = {1, 2, 3, 3, 2, 2, 3};
  UINT t = type & MB_TYPEMASK;
  if (t > 6) t = 0;
  static thread_local int withHelp[5];
  int n = counts[t];
  if (type & MB_HELP) {
    std::copy(sets[t], sets[t] + n, withHelp);
    withHelp[n] = IDHELP;
    if (count) *count = n + 1;
    return withHelp;
  }
  if (count) *count = n;
  return sets[t];
}

namespace {

constexpr int kTextId = 0xFFFF, kIconId = 0xFFFE;

// Where everything of a box goes, in pixels.
struct BoxGeometry {
  RECT window;             // the box on the screen
  int clientW, clientH;
  int margin;
  int iconX, iconY;
  int textX, textY, textW, textH;
  int buttonsX, buttonsY, buttonW, buttonH, buttonGap;
};

// Text width for the layout: DrawText's measure.
SIZE measureText(HDC dc, LPCSTR text, int width) {
  RECT r{0, 0, width, 0};
  DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The frame's width and height around the client area.
SIZE chromeSize() {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, FALSE, WS_EX_DLGMODALFRAME);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

int boxMargin(const TEXTMETRICA& tm) { return std::max(8, std::max<int>(1, int(tm.tmAveCharWidth)) * 2); }

// The width lines wrap at: a readable length, never wider than the screen
// leaves room for.
int wrapWidth(HDC dc, bool icon) {
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int ave = std::max<int>(1, int(tm.tmAveCharWidth));
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int margin = boxMargin(tm);
  const int iconW = icon ? GetSystemMetrics(SM_CXICON) : 0, iconGap = icon ? margin : 0;
  const int room = screenW - chromeSize().cx - 2 * margin - iconW - iconGap;
  return std::max(ave * 8, std::min(ave * 70, std::min(screenW * 5 / 8, room)));
}

BoxGeometry boxGeometry(HDC dc, LPCSTR text, LPCSTR caption, bool icon, int buttons, RECT over) {
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int ave = std::max<int>(1, int(tm.tmAveCharWidth));
  const int lineH = std::max<int>(1, int(tm.tmHeight));
  BoxGeometry g{};
  g.margin = boxMargin(tm);
  const int iconW = icon ? GetSystemMetrics(SM_CXICON) : 0, iconH = icon ? GetSystemMetrics(SM_CYICON) : 0;
  const int iconGap = icon ? g.margin : 0;
  const SIZE chrome = chromeSize();
  const int chromeW = chrome.cx, chromeH = chrome.cy;
  const int room = screenW - chromeW - 2 * g.margin - iconW - iconGap;
  const int wrap = wrapWidth(dc, icon);
  SIZE t = measureText(dc, text, wrap);
  // Balanced lines: the narrowest width that needs no more lines, so that
  // the last line is not a lone word and the box is no wider than its text.
  if (t.cy > lineH) {
    int lo = ave * 8, hi = int(t.cx);
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (measureText(dc, text, mid).cy <= t.cy)
        hi = mid;
      else
        lo = mid + 1;
    }
    t = measureText(dc, text, hi);
  }
  // A word longer than the screen is cut by the text control, not the screen.
  g.textW = std::min<int>(std::max<int>(int(t.cx), 1), std::max(ave, room));
  g.textH = std::max<int>(int(t.cy), lineH);

  g.buttonW = std::max(ave * 12, 75 * ave / 6);
  g.buttonH = lineH * 7 / 4 + 2;
  g.buttonGap = g.margin * 3 / 4;
  const int buttonsW = buttons * g.buttonW + std::max(0, buttons - 1) * g.buttonGap;
  SIZE cap{0, 0};
  if (caption && *caption) GetTextExtentPoint32A(dc, caption, int(strlen(caption)), &cap);

  const int contentW = iconW + iconGap + g.textW;
  g.clientW = std::max({contentW + 2 * g.margin, buttonsW + 2 * g.margin,
                        int(cap.cx) + GetSystemMetrics(SM_CXSIZE) + 2 * g.margin});
  g.clientW = std::min(g.clientW, std::max(1, screenW - chromeW));
  const int contentH = std::max(g.textH, iconH);
  // The content sits in the middle of the box's width; the text beside the
  // icon, in the icon's middle when it is the shorter.
  const int contentX = (g.clientW - contentW) / 2 > g.margin ? (g.clientW - contentW) / 2 : g.margin;
  g.iconX = contentX;
  g.iconY = g.margin + (contentH - iconH) / 2;
  g.textX = contentX + iconW + iconGap;
  g.textY = g.margin + (contentH - g.textH) / 2;
  g.buttonsX = (g.clientW - buttonsW) / 2;
  g.buttonsY = g.margin + contentH + g.margin + g.margin / 2;
  g.clientH = g.buttonsY + g.buttonH + g.margin;

  // Centred on what it belongs to, and whole on the screen.
  const int w = g.clientW + chromeW, h = g.clientH + chromeH;
  g.window.left = std::clamp<int>((over.left + over.right - w) / 2, 0, std::max(0, screenW - w));
  g.window.top = std::clamp<int>((over.top + over.bottom - h) / 2, 0, std::max(0, screenH - h));
  g.window.right = g.window.left + w;
  g.window.bottom = g.window.top + h;
  return g;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  int n = 0;
  const int* ids = platformMessageBoxButtons(type, &n);
  // Work for a caller outside the program asks nobody: the box is not shown.
  if (platformOnFiber()) return platformNobodysAnswer(ids, n);
  BoxInfo info{std::vector<int>(ids, ids + n), type};

  UINT iconBits = type & MB_ICONMASK;
  LPCSTR iconName = nullptr;
  switch (iconBits) {
    case MB_ICONHAND: iconName = "#32513"; break;
    case MB_ICONQUESTION: iconName = "#32514"; break;
    case MB_ICONEXCLAMATION: iconName = "#32515"; break;
    case MB_ICONASTERISK: iconName = "#32516"; break;
  }
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (top && IsWindowVisible(top) && !IsIconic(top)) GetWindowRect(top, &over);

  // Measured in the font the box shows its text in.
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  // A word wider than a readable line (a server's text in one piece) is
  // broken, so that the box wraps it like any other text.
  const std::string broken = platformBreakLongWords(dc, text, wrapWidth(dc, iconName != nullptr));
  text = broken.c_str();
  const BoxGeometry g = boxGeometry(dc, text, caption, iconName != nullptr, n, over);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);

  // The template only makes the controls; they are placed in pixels below.
  std::vector<DLGITEMTABLE> items;
  if (iconName) items.push_back({"Static", iconName, kIconId, 0, 0, 21, 20, SS_ICON, 0, nullptr});
  items.push_back({"Static", text, kTextId, 0, 0, 10, 8, SS_LEFT | SS_NOPREFIX, 0, nullptr});
  for (int i = 0; i < n; ++i) {
    DWORD st = WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | BS_PUSHBUTTON;
    items.push_back({"Button", buttonText(ids[i]), ids[i], 0, 0, 50, 14, st, 0, nullptr});
  }
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  DWORD ex = (type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? WS_EX_TOPMOST : 0;
  DLGTABLE table{0, "MessageBox", style, ex, 0, 0, 100, 40, caption, nullptr, 8, "MS Sans Serif",
                 items.data(), int(items.size())};

  HWND h = tmui::makeDialogFromTable(nullptr, &table, top, boxProc, reinterpret_cast<LPARAM>(&info));
  if (!h) return 0;
  SetWindowPos(h, nullptr, g.window.left, g.window.top, g.window.right - g.window.left,
               g.window.bottom - g.window.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (iconName)
    if (HWND icon = GetDlgItem(h, kIconId))
      MoveWindow(icon, g.iconX, g.iconY, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), FALSE);
  MoveWindow(GetDlgItem(h, kTextId), g.textX, g.textY, g.textW, g.textH, FALSE);
  for (int i = 0; i < n; ++i)
    MoveWindow(GetDlgItem(h, ids[i]), g.buttonsX + i * (g.buttonW + g.buttonGap), g.buttonsY, g.buttonW, g.buttonH,
               FALSE);
  if (iconBits == MB_ICONHAND) MessageBeep(MB_ICONHAND);
  bool disableAll = !top && (type & (MB_TASKMODAL | MB_SYSTEMMODAL));
  PlatformModalRequest req{kModalMessageBox, "MessageBox", 0, owner, h, caption, text, type,
                           info.ids.data(), int(info.ids.size())};
  return int(tmui::runModalDialog(h, top, req, answerBox, &info, disableAll));
}
