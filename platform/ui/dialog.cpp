// The dialog manager: dialogs made from template tables, the dialog
// class's default handling, modal runs, the dialog keyboard and the
// dialog-item helpers.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/ctl_impl.h"
#include "platform/ui/modalhook.h"

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
#endif

namespace tmui {

namespace {

// One per dialog: made in makeDialog, found through dialogs() and freed in WM_NCDESTROY. Sending a
// message can destroy the dialog, so a pointer held across one must be looked up again or guarded
// with IsWindow.
struct DlgState {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;
  // Set only for a font made from the template; stock fonts are not the dialog's to delete.
  bool ownFont = false;
  // Pixels per dialog unit group: 4 horizontal units span baseX and 8 vertical units span baseY.
  int baseX = 0, baseY = 0;
  // Remembers an EndDialog made before the modal loop starts, for example from WM_INITDIALOG.
  bool ended = false;
  INT_PTR result = 0;
  // Points at a local variable of runModal, so it must be null again before that function returns.
  bool* modalDone = nullptr;  // the running modal loop's flag
  HWND lastFocus = nullptr;
  int defId = 0;              // 0: the BS_DEFPUSHBUTTON child's, else IDOK
};

// Allocated once and not destroyed at exit, so a window that goes away during shutdown can still
// look itself up.
std::unordered_map<HWND, DlgState*>& dialogs() {
  static auto* m = new std::unordered_map<HWND, DlgState*>;
  return *m;
}

// Carries the state from makeDialog into dialogClassProc, because CreateWindowExA sends messages
// before it returns a handle to file the state under. Those messages run on the creating thread,
// so one slot per thread keeps dialogs of different threads apart.
thread_local DlgState* tPending = nullptr;

DlgState* dlgState(HWND h) {
  auto it = dialogs().find(h);
  return it == dialogs().end() ? nullptr : it->second;
}

std::map<std::string, const DLGTABLE*>& templates() {
  static auto* m = new std::map<std::string, const DLGTABLE*>;
  return *m;
}

// Names and ids share one key space: "About" and "ABOUT" both give "ABOUT", and id 101 gives
// "#101", the same key as the string "#101". A null name gives an empty key.
std::string keyOf(LPCSTR name) {
  if (!name) return std::string();
  if (IS_INTRESOURCE(name)) {
    // Appended rather than "#" + string: the release build's compiler warns
    // (-Wrestrict) on that form.
    std::string k(1, '#');
    k += std::to_string(unsigned(reinterpret_cast<ULONG_PTR>(name)));
    return k;
  }
  std::string k;
  for (const char* p = name; *p; ++p) k.push_back(char(charUpper1252(static_cast<unsigned char>(*p))));
  return k;
}

LRESULT dlgDefault(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// The dialog's child that holds w (w itself when it is one).
HWND dialogChildOf(HWND dlg, HWND w) {
  while (w && GetParent(w) != dlg) w = GetParent(w);
  // Null when w is the dialog itself or lies outside it, since the climb then runs out of parents.
  // For the edit field inside a combo box it is the combo box.
  return w;
}

// A control the keyboard can reach: its own style says visible and enabled
// (the dialog itself may not be shown yet).
bool usable(HWND c) {
  DWORD st = DWORD(GetWindowLongPtrA(c, GWL_STYLE));
  return (st & WS_VISIBLE) && !(st & WS_DISABLED);
}
DWORD styleOf(HWND c) { return DWORD(GetWindowLongPtrA(c, GWL_STYLE)); }

// In z-order, which serves as the keyboard order in the functions below. It is a snapshot, so
// callers can send messages while walking it without depending on sibling links that may change.
std::vector<HWND> children(HWND dlg) {
  std::vector<HWND> v;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) v.push_back(c);
  return v;
}

// The control is asked rather than its class name compared, so a control of another class counts
// too if it answers like a push button. Check boxes and radio buttons do not.
bool isPushButton(HWND c) {
  return SendMessageA(c, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

// The default button look follows the focus: a focused push button is the
// default; elsewhere the dialog's default id is.
void fixDefault(HWND dlg, HWND focus) {
  HWND want = nullptr;
  if (focus && isPushButton(focus))
    want = focus;
  else
    want = GetDlgItem(dlg, dialogDefId(dlg));
  // The default id may belong to something that is not a push button; then no button gets the
  // default look.
  if (want && !isPushButton(want)) want = nullptr;
  for (HWND c : children(dlg)) {
    LRESULT code = SendMessageA(c, WM_GETDLGCODE, 0, 0);
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    bool isDef = code & DLGC_DEFPUSHBUTTON;
    // Only buttons whose look is wrong are sent BM_SETSTYLE, which spares the others a repaint.
    if ((c == want) != isDef) {
      // The new style replaces the button type but keeps the other low style bits, such as text
      // alignment.
      DWORD st = styleOf(c) & 0xFFFF & ~DWORD(BS_TYPEMASK);
      SendMessageA(c, BM_SETSTYLE, st | (c == want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
    }
  }
}

void focusControl(HWND dlg, HWND c) {
  if (!c) return;
  SetFocus(c);
  // Selects all the text of an edit field, so that typing replaces it.
  if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(c, EM_SETSEL, 0, -1);
  fixDefault(dlg, c);
}

// True means the character is used up, even when the matching control is disabled.
bool mnemonic(HWND dlg, HWND from, WPARAM ch) {
  unsigned char want = charUpper1252(static_cast<unsigned char>(ch));
  if (!want) return false;
  std::vector<HWND> kids = children(dlg);
  if (kids.empty()) return false;
  HWND start = dialogChildOf(dlg, from);
  size_t at = 0;
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i] == start) at = i;
  // Starts after the focused child and wraps round, reaching that child last: with five children
  // and focus at index 3 the order is 4, 0, 1, 2, 3. Repeating a letter thus steps through the
  // controls that share it.
  for (size_t k = 1; k <= kids.size(); ++k) {
    HWND c = kids[(at + k) % kids.size()];
    if (!IsWindowVisible(c)) continue;
    LRESULT code = SendMessageA(c, WM_GETDLGCODE, 0, 0);
    // With SS_NOPREFIX an "&" is plain text, so such a label has no mnemonic. Buttons are exempt
    // because the same style bit means something else for them.
    if ((code & DLGC_STATIC) && (styleOf(c) & SS_NOPREFIX) && !(code & DLGC_BUTTON)) continue;
    char text[256];
    GetWindowTextA(c, text, sizeof text);
    if (mnemonicOf(text) != want) continue;
    if (code & DLGC_STATIC) {
      // A label (or group box) leads to the control after it.
      HWND next = GetNextDlgTabItem(dlg, c, FALSE);
      if (next) focusControl(dlg, next);
      return true;
    }
    if (!IsWindowEnabled(c)) return true;
    if (code & DLGC_BUTTON) {
      // A push button is clicked without taking the focus; check boxes and radio buttons take it
      // first.
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) focusControl(dlg, c);
      SendMessageA(c, BM_CLICK, 0, 0);
      return true;
    }
    focusControl(dlg, c);
    return true;
  }
  return false;
}

HFONT makeFont(const DLGTABLE* t, bool* own) {
  *own = false;
  if (!(t->style & DS_SETFONT) || !t->faceName) return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  LOGFONTA lf{};
  // Points to pixels at 96 per inch, with 36 added to round: 8 points give (768 + 36) / 72 = 11.
  // The minus sign asks for the height of the characters rather than of the whole cell.
  lf.lfHeight = -((t->pointSize * 96 + 36) / 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", t->faceName);
  HFONT f = CreateFontIndirectA(&lf);
  if (!f) return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  *own = true;
  return f;
}

void baseUnits(HFONT font, int* bx, int* by) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SIZE s;
  // The average letter width, rounded: 326 pixels for the 52 letters give 326 / 26 = 12, then (12
  // + 1) / 2 = 6. The floor of 1 below keeps sizes from collapsing to nothing.
  GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &s);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  *bx = std::max<int>(1, (s.cx / 26 + 1) / 2);
  *by = std::max<int>(1, tm.tmHeight);
}

// The window is made hidden, filled with its controls, given its default button and sent
// WM_INITDIALOG, and only then shown. Once the window has the state, its WM_NCDESTROY frees it.
// Null means that a step failed or that the dialog was destroyed on the way.
HWND makeDialog(HINSTANCE inst, const DLGTABLE* t, HWND owner, DLGPROC proc, LPARAM param) {
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto* s = new DlgState;
  s->proc = proc;
  s->font = makeFont(t, &s->ownFont);
  baseUnits(s->font, &s->baseX, &s->baseY);
  // Dialog units to pixels, rounded: with base units 6 and 13, a width of 50 gives (300 + 2) / 4 =
  // 75 and a height of 14 gives (182 + 4) / 8 = 23.
  auto px = [&](int v, bool horz) { return horz ? (v * s->baseX + 2) / 4 : (v * s->baseY + 4) / 8; };

  DWORD style = t->style;
  DWORD ex = t->exStyle;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  bool child = style & WS_CHILD;
  RECT r{0, 0, px(t->cx, true), px(t->cy, false)};
  // The template gives the client size; this adds the frame and caption.
  AdjustWindowRectEx(&r, style, FALSE, ex);
  int w = r.right - r.left, hgt = r.bottom - r.top;
  POINT at{px(t->x, true), px(t->y, false)};
  // Template positions count from the owner's client area unless DS_ABSALIGN makes them screen
  // positions.
  if (!child && owner && !(style & DS_ABSALIGN)) ClientToScreen(owner, &at);
  if (!child && (style & (DS_CENTER | DS_CENTERMOUSE))) {
    RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &over);
    at.x = (over.left + over.right - w) / 2;
    at.y = (over.top + over.bottom - hgt) / 2;
  }
  if (!child) {
    // Keeps the dialog on the screen. The inner max matters for one larger than the screen: the
    // upper bound stays at 0 instead of going below the lower one, and the dialog starts at the
    // edge.
    at.x = std::clamp<int>(at.x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
    at.y = std::clamp<int>(at.y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - hgt));
  }
  tPending = s;
  HWND h = CreateWindowExA(ex, t->className ? t->className : "#32770", t->caption ? t->caption : "",
                           style & ~WS_VISIBLE, at.x, at.y, w, hgt, owner, nullptr, inst,
                           reinterpret_cast<LPVOID>(param));
  // dialogClassProc empties the slot when it takes the state, so finding s still here means
  // WM_NCCREATE did not get that far: either the class has its own procedure or the window could
  // not be made.
  if (tPending == s) {
    // A dialog of a class of its own: the state joins it now.
    tPending = nullptr;
    if (h) {
      dialogs()[h] = s;
      SetWindowLongPtrA(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    } else {
      if (s->ownFont) DeleteObject(s->font);
      delete s;
    }
  }
  if (!h) return nullptr;
  if (t->style & DS_SETFONT) SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
  for (int i = 0; i < t->itemCount; ++i) {
    const DLGITEMTABLE& it = t->items[i];
    DWORD is = it.style | WS_CHILD;
    // DLGITEM_HIDDEN is a mark of the template tables stored among the extended styles. Controls
    // are visible unless it is set, and it is stripped before the system sees the style.
    if (!(it.exStyle & DLGITEM_HIDDEN)) is |= WS_VISIBLE;
    HWND c = CreateWindowExA(it.exStyle & ~DWORD(DLGITEM_HIDDEN), it.className, it.text ? it.text : "", is,
                             px(it.x, true), px(it.y, false), px(it.cx, true), px(it.cy, false), h,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), inst, nullptr);
    if (!c) {
      // A control that cannot be made fails the whole dialog.
      DestroyWindow(h);
      // The state is not deleted here, because dlgDefault frees it when the dialog gets
      // WM_NCDESTROY.
      return nullptr;
    }
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
    if (it.initStrings) {
      char cls[32];
      GetClassNameA(c, cls, sizeof cls);
      // Start strings are a list ended by a null pointer. A control that is not a combo box is
      // addressed as a list box.
      UINT add = compareNoCase1252(cls, "ComboBox") == 0 ? CB_ADDSTRING : LB_ADDSTRING;
      for (const char* const* p = it.initStrings; *p; ++p) SendMessageA(c, add, 0, reinterpret_cast<LPARAM>(*p));
    }
  }
  // The messages sent while the controls were made may have destroyed the dialog, and s with it,
  // so this has to come before s is read again.
  if (!IsWindow(h)) return nullptr;
  // The template's default push button is the dialog's default id.
  if (!s->defId) {
    // IDOK stands unless a child answers as the default push button; the first one in z-order then
    // gives its id. A default id already set through DM_SETDEFID is left alone.
    s->defId = IDOK;
    for (HWND c : children(h))
      if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
        s->defId = GetDlgCtrlID(c);
        break;
      }
  }
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  fixDefault(h, nullptr);
  // A nonzero answer asks for the usual first focus, while zero means the procedure has placed the
  // focus itself. The first control is looked up again because WM_INITDIALOG may have hidden,
  // disabled or added controls.
  if (SendMessageA(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(h)) {
    first = GetNextDlgTabItem(h, nullptr, FALSE);
    if (first) focusControl(h, first);
  }
  if (!IsWindow(h)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

// The answer callback used when the caller gives none: it sends the dialog the same WM_COMMAND a
// click on that control would. If there is no such control the command still goes out, with a null
// lParam.
void pressControl(HWND dlg, int id, void*) {
  HWND c = GetDlgItem(dlg, id);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
}

}  // namespace

bool isDialogWindow(HWND hwnd) { return dlgState(hwnd) != nullptr; }

int dialogDefId(HWND dlg) {
  DlgState* s = dlgState(dlg);
  return s && s->defId ? s->defId : IDOK;
}

LRESULT dialogClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The slot is emptied at once, so a dialog created while this one is still being made cannot
  // pick up the wrong state. The procedure is stored before it is read below, so it already sees
  // WM_NCCREATE.
  if (msg == WM_NCCREATE && tPending) {
    dialogs()[h] = tPending;
    SetWindowLongPtrA(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(tPending->proc));
    tPending = nullptr;
  }
  // Read from the window for each message, so a procedure replaced with SetWindowLongPtrA takes
  // effect from the next one.
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(h, DWLP_DLGPROC));
  if (proc) {
    INT_PTR r = proc(h, msg, wParam, lParam);
    if (r) {
      // For these messages the procedure's return value is itself the answer, such as a brush or
      // an item index. For the others nonzero only means "handled", and the real result is in
      // DWLP_MSGRESULT.
      switch (msg) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG: return r;
      }
      return IsWindow(h) ? GetWindowLongPtrA(h, DWLP_MSGRESULT) : 0;
    }
    // The procedure may have destroyed the window even though it returned zero.
    if (!IsWindow(h)) return 0;
  }
  return dlgDefault(h, msg, wParam, lParam);
}

namespace {

LRESULT dlgDefault(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  DlgState* s = dlgState(h);
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Sent to the dialog itself, so the dialog procedure gets the chance to choose the brush.
      HBRUSH b = reinterpret_cast<HBRUSH>(SendMessageA(h, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(h)));
      if (!b) b = GetSysColorBrush(COLOR_3DFACE);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, b);
      return 1;
    }
    case WM_SETFONT:
      if (s) s->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case WM_CLOSE: {
      HWND c = GetDlgItem(h, IDCANCEL);
      if (c && !IsWindowEnabled(c)) {
        MessageBeep(0);
        return 0;
      }
      // Closing is only turned into a Cancel command; the dialog stays until its procedure acts on
      // it. A disabled Cancel button refuses with a beep, and a dialog without one still gets the
      // command.
      PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(c));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        // The focused control is remembered as the dialog loses activation and gets the focus back
        // later, provided it still exists inside the dialog.
        if (s && f && IsChild(h, f)) s->lastFocus = f;
      } else if (s) {
        HWND f = s->lastFocus;
        if (f && IsWindow(f) && IsChild(h, f))
          SetFocus(f);
        else if (HWND first = GetNextDlgTabItem(h, nullptr, FALSE))
          focusControl(h, first);
      }
      return 0;
    // The dialog window does not keep the focus for itself but passes it to the last focused
    // control or the first tab stop.
    case WM_SETFOCUS: {
      HWND f = s ? s->lastFocus : nullptr;
      if (f && IsWindow(f) && IsChild(h, f))
        SetFocus(f);
      else if (HWND first = GetNextDlgTabItem(h, nullptr, FALSE))
        focusControl(h, first);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lParam says that wParam is the control itself; otherwise wParam only
      // tells the direction, nonzero for backwards.
      if (LOWORD(lParam))
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(h, GetFocus(), wParam != 0);
      if (target && IsChild(h, target)) focusControl(h, target);
      return 0;
    }
    case DM_GETDEFID: return MAKELRESULT(WORD(dialogDefId(h)), DC_HASDEFID);
    case DM_SETDEFID:
      if (s) s->defId = int(wParam);
      fixDefault(h, GetFocus());
      return TRUE;
    case WM_NCDESTROY:
      if (s) {
        // Ends the modal loop even when the dialog is destroyed without EndDialog.
        if (s->modalDone) *s->modalDone = true;
        // Taken out of the map before the delete, so no lookup can return a freed state.
        dialogs().erase(h);
        if (s->ownFont) DeleteObject(s->font);
        delete s;
      }
      return DefWindowProcA(h, msg, wParam, lParam);
    case WM_GETDLGCODE: return 0;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

INT_PTR runModal(HWND h, HWND owner, const PlatformModalRequest& request, PlatformModalAnswer answer,
                 void* context, bool disableAll) {
  DlgState* s = dlgState(h);
  if (!s) return -1;
  // Starts out true when EndDialog was already called during WM_INITDIALOG, so the loop has that
  // answer from the beginning.
  bool done = s->ended;
  s->modalDone = &done;
  std::vector<HWND> disabled;
  if (disableAll) {
    std::pair<HWND, std::vector<HWND>*> ctx(h, &disabled);
    EnumWindows(
        [](HWND w, LPARAM l) -> BOOL {
          auto* v = reinterpret_cast<std::pair<HWND, std::vector<HWND>*>*>(l);
          // Only windows that are enabled now are collected, since all those collected are enabled
          // again at the end; one already disabled by an outer modal dialog must stay so.
          if (w != v->first && IsWindowEnabled(w) && IsWindowVisible(w)) v->second->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
  } else if (owner && IsWindowEnabled(owner)) {
    disabled.push_back(owner);
  }
  for (HWND w : disabled) EnableWindow(w, FALSE);
  ShowWindow(h, SW_SHOWNORMAL);
  PlatformModalRequest req = request;
  req.window = h;
  platformRunModal(req, &done, answer, nullptr, context);
  INT_PTR result = 0;
  // Looked up again because the dialog may have been destroyed during the loop, which frees its
  // state; the result is then 0. Clearing modalDone matters because done is a local, and
  // DestroyWindow below would otherwise write to it through WM_NCDESTROY.
  if ((s = dlgState(h))) {
    result = s->result;
    s->modalDone = nullptr;
  }
  // The owner comes back before the dialog goes, so it takes the activation.
  for (HWND w : disabled)
    if (IsWindow(w)) EnableWindow(w, TRUE);
  if (IsWindow(h)) {
    ShowWindow(h, SW_HIDE);
    DestroyWindow(h);
  }
  platformActivateAfterModal(owner);
  return result;
}

}  // namespace

// Used by the message box and the common dialogs.
HWND makeDialogFromTable(HINSTANCE inst, const DLGTABLE* t, HWND owner, DLGPROC proc, LPARAM param) {
  return makeDialog(inst, t, owner, proc, param);
}

INT_PTR runModalDialog(HWND h, HWND owner, const PlatformModalRequest& request, PlatformModalAnswer answer,
                       void* context, bool disableAll) {
  return runModal(h, owner, request, answer ? answer : pressControl, context, disableAll);
}

}  // namespace tmui

using namespace tmui;

// Only pointers to the tables are kept, so the tables must outlive their use. A later template
// with the same key replaces the earlier one, and the id counts only when there is no name.
void platformAddDialogTemplates(const DLGTABLE* tables, int count) {
  for (int i = 0; i < count; ++i) {
    const DLGTABLE& t = tables[i];
    templates()[t.name ? keyOf(t.name) : keyOf(MAKEINTRESOURCEA(t.id))] = &t;
  }
}

const DLGTABLE* platformFindDialogTemplate(LPCSTR name) {
  auto it = templates().find(keyOf(name));
  return it == templates().end() ? nullptr : it->second;
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTABLE* table, HWND owner, DLGPROC proc,
                                LPARAM initParam) {
  return makeDialog(instance, table, owner, proc, initParam);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM initParam) {
  return makeDialog(instance, platformFindDialogTemplate(name), owner, proc, initParam);
}

static INT_PTR dialogBox(HINSTANCE instance, const DLGTABLE* t, LPCSTR name, HWND owner, DLGPROC proc,
                         LPARAM param) {
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  // The owner may be a child control, but it is the top-level window that has to be disabled while
  // the dialog runs.
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND h = makeDialog(instance, t, top, proc, param);
  // Also reached when the dialog was destroyed during WM_INITDIALOG, so -1 does not always mean
  // that creation failed.
  if (!h) return -1;
  // Held in a local because the request only points to its characters, which must last until
  // runModal returns.
  std::string key = t->name ? std::string(t->name) : keyOf(MAKEINTRESOURCEA(t->id));
  (void)name;
  PlatformModalRequest req{kModalDialog, key.c_str(), t->name ? 0 : t->id, owner, h,
                           t->caption ? t->caption : "", "", UINT(t->style), nullptr, 0};
  return runModal(h, top, req, pressControl, nullptr, false);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM initParam) {
  return dialogBox(instance, platformFindDialogTemplate(name), name, owner, proc, initParam);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTABLE* table, HWND owner, DLGPROC proc,
                                LPARAM initParam) {
  return dialogBox(instance, table, nullptr, owner, proc, initParam);
}

// Only records the result and stops the loop; runModal then hides and destroys the window. A
// dialog without a modal loop therefore stays open after this call.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DlgState* s = tmui::dlgState(dialog);
  if (!s) return FALSE;
  s->ended = true;
  s->result = result;
  if (s->modalDone) *s->modalDone = true;
  return TRUE;
}

// A dialog class with its own procedure that forwards WM_NCCREATE here picks up its state in the
// same way as the standard class.
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  return dialogClassProc(dialog, msg, wParam, lParam);
}

// TRUE means the message is finished with, often because it was dispatched here, so the caller
// must not dispatch it again.
BOOL IsDialogMessageA(HWND dlg, LPMSG msg) {
  if (!dlg || !msg || !IsWindow(dlg)) return FALSE;
  HWND w = msg->hwnd;
  if (w != dlg && !IsChild(dlg, w)) return FALSE;
  if (CallMsgFilterA(msg, MSGF_DIALOGBOX)) return TRUE;
  switch (msg->message) {
    case WM_KEYDOWN: {
      // The message goes along in lParam, so a control can decide key by key whether it wants this
      // one.
      LRESULT code = SendMessageA(w, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & DLGC_WANTALLKEYS) break;
      switch (msg->wParam) {
        case VK_TAB:
          // Leaves only the inner switch; the key then reaches the control through the dispatch at
          // the end.
          if (code & DLGC_WANTTAB) break;
          SendMessageA(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          // The focus may be in a window inside the control, such as a combo box's edit field; the
          // group is made of the dialog's direct children.
          HWND ctl = dialogChildOf(dlg, w);
          HWND next = GetNextDlgGroupItem(dlg, ctl, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          if (next && next != ctl) {
            focusControl(dlg, next);
            LRESULT nc = SendMessageA(next, WM_GETDLGCODE, 0, 0);
            // Automatic radio buttons are clicked as the focus arrives, so the arrow keys move the
            // choice along with the focus.
            if ((nc & DLGC_RADIOBUTTON) && (styleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              SendMessageA(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND ctl = dialogChildOf(dlg, w);
          // A focused push button wins over the dialog's default id.
          int id = ctl && isPushButton(ctl) ? GetDlgCtrlID(ctl) : 0;
          if (!id) {
            // Asked by message rather than through dialogDefId, so that a dialog procedure can
            // give its own answer.
            LRESULT d = SendMessageA(dlg, DM_GETDEFID, 0, 0);
            id = HIWORD(d) == DC_HASDEFID ? LOWORD(d) : IDOK;
          }
          HWND b = GetDlgItem(dlg, id);
          if (b && !IsWindowEnabled(b)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND b = GetDlgItem(dlg, IDCANCEL);
          if (b && !IsWindowEnabled(b)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(b));
          return TRUE;
        }
      }
      break;
    }
    case WM_CHAR: {
      LRESULT code = SendMessageA(w, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      if (msg->wParam == '\t' && (code & DLGC_WANTTAB)) break;
      // A plain letter works as a mnemonic when the focused control wants no characters. The space
      // is left out because it presses the focused button.
      if (msg->wParam > ' ' && mnemonic(dlg, w, msg->wParam)) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      // Alt with a letter is tried without asking the focused control, so mnemonics also work from
      // an edit field. A letter that matches nothing goes on to the default handling.
      if (mnemonic(dlg, w, msg->wParam)) return TRUE;
      break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
  std::vector<HWND> kids = children(dlg);
  if (kids.empty()) return nullptr;
  HWND ctl = control ? dialogChildOf(dlg, control) : nullptr;
  int n = int(kids.size());
  int at = previous ? 0 : n - 1;  // without a control: the first (or last) one
  for (int i = 0; i < n; ++i)
    if (kids[size_t(i)] == ctl) at = i;
  for (int k = 1; k <= n; ++k) {
    // Adding 2 * n keeps the left side of % from going negative: with four children, at = 0 and k
    // = 1, going back gives 7 % 4 = 3. The last round, k = n, comes back to the starting control.
    int i = previous ? (at - k + 2 * n) % n : (at + k) % n;
    HWND c = kids[size_t(i)];
    if ((styleOf(c) & WS_TABSTOP) && usable(c)) return c;
  }
  // No child qualifies: the starting control is returned, or null if there was none.
  return ctl;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
  std::vector<HWND> kids = children(dlg);
  HWND ctl = control ? dialogChildOf(dlg, control) : nullptr;
  int n = int(kids.size()), at = -1;
  for (int i = 0; i < n; ++i)
    if (kids[size_t(i)] == ctl) at = i;
  // Without a control inside this dialog the answer is simply the first child, whether or not it
  // can be used.
  if (at < 0) return n ? kids[0] : nullptr;
  // The group: from the WS_GROUP control at or before it to the next one.
  int first = at;
  while (first > 0 && !(styleOf(kids[size_t(first)]) & WS_GROUP)) --first;
  int last = at;
  while (last + 1 < n && !(styleOf(kids[size_t(last + 1)]) & WS_GROUP)) ++last;
  int size = last - first + 1;
  for (int k = 1; k < size; ++k) {
    // Wraps within the group. For a group at indexes 2 to 4 with the control at 4, the next one is
    // 2 + (2 + 1) % 3 = 2 and the previous one is 2 + (2 + 2) % 3 = 3.
    int i = first + ((at - first + (previous ? size - k : k)) % size);
    if (usable(kids[size_t(i)])) return kids[size_t(i)];
  }
  return ctl;
}

// Uses the same rounding as makeDialog, so a converted rectangle lines up with controls placed
// from the template.
BOOL MapDialogRect(HWND dlg, LPRECT r) {
  DlgState* s = tmui::dlgState(dlg);
  if (!s || !r) return FALSE;
  r->left = (r->left * s->baseX + 2) / 4;
  r->right = (r->right * s->baseX + 2) / 4;
  r->top = (r->top * s->baseY + 4) / 8;
  r->bottom = (r->bottom * s->baseY + 4) / 8;
  return TRUE;
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buffer, int size) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    // The buffer is emptied even when the control is missing, so the caller does not read old
    // contents.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return UINT(GetWindowTextA(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  char buf[16];
  if (isSigned)
    snprintf(buf, sizeof buf, "%d", int(value));
  else
    snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemTextA(dlg, id, buf);
}

// Accepts blanks, a minus sign if signed, digits and blanks again, and nothing else: "12 a" fails.
// Failure returns 0 just as the text "0" does, so only translated tells them apart.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char buf[64];
  if (!GetDlgItemTextA(dlg, id, buf, sizeof buf) && !GetDlgItem(dlg, id)) return 0;
  const char* p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (isSigned && *p == '-') {
    neg = true;
    ++p;
  }
  if (!isdigit(static_cast<unsigned char>(*p))) return 0;
  unsigned long long v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + unsigned(*p - '0');
    // Tested after each digit, so v stays far below the 64-bit limit however long the text is.
    if (v > 0xFFFFFFFFull) return 0;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (isSigned) {
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (neg ? v > 0x80000000ull : v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    // A negative number comes back as its 32-bit pattern: "-5" gives 0xFFFFFFFB, which the caller
    // casts to int.
    return neg ? UINT(-int64_t(v)) : UINT(v);
  }
  if (translated) *translated = TRUE;
  return UINT(v);
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageA(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Ids without a control are skipped. A checkId outside the range leaves all the buttons in it
// unchecked.
BOOL CheckRadioButton(HWND dlg, int firstId, int lastId, int checkId) {
  for (int id = firstId; id <= lastId; ++id)
    if (HWND c = GetDlgItem(dlg, id)) SendMessageA(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}
