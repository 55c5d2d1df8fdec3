// MessageBoxA: a dialog laid out to its text, with the type's icon and
// buttons, run modally; tests answer it through the modal hook.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/ctl_impl.h"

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

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (!text) text = "";
  if (!caption) caption = "Error";
  int n = 0;
  const int* ids = platformMessageBoxButtons(type, &n);
  BoxInfo info{std::vector<int>(ids, ids + n), type};

  // Lay the box out in dialog units of its font.
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SIZE letters;
  GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  int bx = std::max<int>(1, (letters.cx / 26 + 1) / 2), by = std::max<int>(1, tm.tmHeight);
  RECT tr{0, 0, GetSystemMetrics(SM_CXSCREEN) * 2 / 3, 0};
  DrawTextA(dc, text, -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SIZE capSize;
  GetTextExtentPoint32A(dc, caption, int(strlen(caption)), &capSize);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  auto dluX = [&](int px) { return short((px * 4 + bx - 1) / bx); };
  auto dluY = [&](int px) { return short((px * 8 + by - 1) / by); };

  UINT iconBits = type & MB_ICONMASK;
  LPCSTR iconName = nullptr;
  switch (iconBits) {
    case MB_ICONHAND: iconName = "#32513"; break;
    case MB_ICONQUESTION: iconName = "#32514"; break;
    case MB_ICONEXCLAMATION: iconName = "#32515"; break;
    case MB_ICONASTERISK: iconName = "#32516"; break;
  }
  const short margin = 8, btnW = 50, btnH = 14, gap = 6;
  short iconW = iconName ? short(dluX(GetSystemMetrics(SM_CXICON)) + 8) : 0;
  short textW = std::max<short>(dluX(int(tr.right)), 1), textH = std::max<short>(dluY(int(tr.bottom)), 8);
  short buttonsW = short(n * btnW + (n - 1) * gap);
  short width = std::max<short>(short(margin + iconW + textW + margin), short(buttonsW + 2 * margin));
  width = std::max<short>(width, short(dluX(int(capSize.cx)) + 40));
  short textTop = margin;
  short contentH = std::max<short>(textH, iconName ? dluY(GetSystemMetrics(SM_CYICON)) : 0);
  short btnTop = short(margin + contentH + 8);
  short height = short(btnTop + btnH + margin);

  std::vector<DLGITEMTABLE> items;
  if (iconName) items.push_back({"Static", iconName, -1, margin, margin, 21, 20, SS_ICON, 0, nullptr});
  items.push_back({"Static", text, 0xFFFF, short(margin + iconW), textTop, textW, textH, SS_LEFT | SS_NOPREFIX, 0, nullptr});
  short x = short((width - buttonsW) / 2);
  for (int i = 0; i < n; ++i) {
    DWORD st = WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | BS_PUSHBUTTON;
    items.push_back({"Button", buttonText(ids[i]), ids[i], x, btnTop, btnW, btnH, st, 0, nullptr});
    x = short(x + btnW + gap);
  }
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  DWORD ex = (type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? WS_EX_TOPMOST : 0;
  DLGTABLE table{0, "MessageBox", style, ex, 0, 0, width, height, caption, nullptr, 8, "MS Sans Serif",
                 items.data(), int(items.size())};

  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND h = tmui::makeDialogFromTable(nullptr, &table, top, boxProc, reinterpret_cast<LPARAM>(&info));
  if (!h) return 0;
  if (iconBits == MB_ICONHAND) MessageBeep(MB_ICONHAND);
  bool disableAll = !top && (type & (MB_TASKMODAL | MB_SYSTEMMODAL));
  PlatformModalRequest req{kModalMessageBox, "MessageBox", 0, owner, h, caption, text, type,
                           info.ids.data(), int(info.ids.size())};
  return int(tmui::runModalDialog(h, top, req, answerBox, &info, disableAll));
}
