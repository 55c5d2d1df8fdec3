// The "ComboBox" class: simple (edit over a list), drop-down (edit and a
// list that drops) and drop-down list (a field showing the choice); sorted
// and owner-drawn lists; the CB_ messages and CBN_ notifications. The list
// is a "ComboLBox" window serving the combo; the edit a standard edit.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/ctl_impl.h"

namespace tmui {

// The edit's own procedure, which comboEditProc calls for whatever the combo does not take.
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);

namespace {

// Ids given to the child windows. WM_COMMAND tells the edit and the list apart by window handle,
// not by these numbers.
constexpr int kEditId = 1001;
constexpr int kListId = 1000;

// Lives behind the combo's handle from WM_NCCREATE to WM_NCDESTROY. The items and the selection
// belong to the list; the combo keeps no copy and asks with LB_GETCURSEL when it needs the choice.
// A choice reaches the field through syncField, while typed text moves the list's selection only
// when the list is dropped.
struct ComboState : CtlState {
  // Null for a drop-down list, whose field paint draws itself. Much of the code tests this pointer
  // instead of the style.
  HWND edit = nullptr;
  HWND list = nullptr;
  // Includes 6 pixels of border and margin: a text height of 16 gives 22, and CB_GETITEMHEIGHT
  // takes the 6 off again.
  int fieldHeight = 0;
  // Set once a program has chosen the height with CB_SETITEMHEIGHT; from then on WM_SETFONT leaves
  // the height alone.
  bool fieldHeightSet = false;
  // The room asked for, which drop trims to whole items. WM_CREATE replaces the default for the
  // kinds that drop.
  int droppedHeight = 100;
  bool dropped = false;
  // True while the focus is on the field, the edit or the list, so moves between them send no
  // focus notifications.
  bool focused = false;
  bool extendedUI = false;
  bool syncing = false;  // the edit's text is being set from the list
  // The selection to return to on cancel; -1 when nothing was chosen.
  int selAtDrop = -1;
};

DWORD styleOf(HWND h) { return DWORD(GetWindowLongPtrA(h, GWL_STYLE)); }
// The low two bits are a number, not flags: 1 simple, 2 drop-down, 3 drop-down list. Testing
// CBS_SIMPLE with & alone would match a drop-down list too.
UINT kind(HWND h) { return styleOf(h) & 3; }
bool ownerDraw(HWND h) { return styleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE); }
// An owner-drawn list without CBS_HASSTRINGS holds bare values, so its items must not be shown or
// returned as text.
bool hasStrings(HWND h) { return !ownerDraw(h) || (styleOf(h) & CBS_HASSTRINGS); }

LRESULT toList(ComboState* s, UINT msg, WPARAM w, LPARAM l) { return SendMessageA(s->list, msg, w, l); }

// Asks for the length first; an index the list refuses gives an empty string.
std::string itemText(ComboState* s, int i) {
  LRESULT n = toList(s, LB_GETTEXTLEN, WPARAM(i), 0);
  if (n < 0) return std::string();
  // The extra room is for a list without strings, where LB_GETTEXT writes a pointer-sized value
  // instead of characters. A text of 5 gets 5 + 8 + 1 = 14 bytes on a 64-bit build.
  std::string t(size_t(n) + sizeof(ULONG_PTR) + 1, '\0');
  toList(s, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(strlen(t.c_str()));
  return t;
}

// Shows the list's choice in the field.
void syncField(HWND h, ComboState* s) {
  int cur = int(toList(s, LB_GETCURSEL, 0, 0));
  if (s->edit) {
    // Setting the text makes the edit send EN_UPDATE and EN_CHANGE during the call. The flag keeps
    // WM_COMMAND from passing them on as the user's typing.
    s->syncing = true;
    // The temporary string lives to the end of the whole expression, so its pointer holds through
    // the call. No choice, or an item without text, empties the edit.
    SetWindowTextA(s->edit, cur >= 0 && hasStrings(h) ? itemText(s, cur).c_str() : "");
    if (GetFocus() == s->edit) SendMessageA(s->edit, EM_SETSEL, 0, -1);
    s->syncing = false;
  }
  // With no edit, this repaint is what brings the new choice into the field.
  InvalidateRect(h, nullptr, TRUE);
}

// Places the children inside the combo. A simple combo's list gets what the field leaves: 120 high
// with a field of 22 gives 98. A dropping list is placed by drop instead, in screen coordinates.
void layout(HWND h, ComboState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  int btn = GetSystemMetrics(SM_CXVSCROLL);
  if (kind(h) == CBS_SIMPLE) {
    if (s->edit) MoveWindow(s->edit, 2, 2, rc.right - 4, s->fieldHeight - 4, TRUE);
    MoveWindow(s->list, 0, s->fieldHeight, rc.right, std::max<int>(0, rc.bottom - s->fieldHeight), TRUE);
    return;
  }
  // The edit ends where paint starts the button: 100 wide with a 16-pixel button gives a width of
  // 79, from 3 to 82. A combo too narrow for both gets a width of 0, not a negative one.
  if (s->edit) MoveWindow(s->edit, 3, 3, std::max(0, int(rc.right) - btn - 5), s->fieldHeight - 6, TRUE);
}

// A combo that drops is shrunk to its field, whatever height it was given; a simple one keeps its
// size because the list shares it.
void setFieldHeight(HWND h, ComboState* s, int height) {
  s->fieldHeight = height;
  if (kind(h) != CBS_SIMPLE) {
    RECT wr;
    GetWindowRect(h, &wr);
    SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // A simple combo was not resized above, so no WM_SIZE would have moved its children.
  layout(h, s);
}

// Shows or hides the list without deciding about the selection; closeUp does that first. A call
// that would change nothing returns early, so no notification is repeated.
void drop(HWND h, ComboState* s, bool on) {
  if (kind(h) == CBS_SIMPLE || on == s->dropped) return;
  if (on) {
    // Sent before the items are counted, so a parent that fills the list now gets the right
    // height.
    notifyParent(h, CBN_DROPDOWN);
    // The parent's handler may have destroyed the combo, and the state would be gone with it.
    if (!IsWindow(h)) return;
    RECT wr;
    GetWindowRect(h, &wr);
    int count = int(toList(s, LB_GETCOUNT, 0, 0));
    int item = int(toList(s, LB_GETITEMHEIGHT, 0, 0));
    int height = s->droppedHeight;
    // Trims to whole items plus the border's 2 pixels. With room for 100 and items of 16, twenty
    // items give 96 + 2 = 98 and three give 48 + 2 = 50. An empty list is as high as one item.
    if (!(styleOf(h) & CBS_NOINTEGRALHEIGHT) && item > 0)
      height = std::max(item, std::min(height, std::max(1, count) * item) / item * item) + 2;
    s->selAtDrop = int(toList(s, LB_GETCURSEL, 0, 0));
    s->dropped = true;
    // Not activating the list leaves the focus in the field or its edit, which keeps taking the
    // keys.
    SetWindowPos(s->list, HWND_TOP, wr.left, wr.bottom, wr.right - wr.left, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (s->selAtDrop >= 0) toList(s, LB_SETTOPINDEX, WPARAM(s->selAtDrop), 0);
    // With the capture the list also gets mouse messages from outside its own rectangle.
    SetCapture(s->list);
  } else {
    // Cleared first, so that a closeUp caused by the steps below finds the list closed and
    // returns.
    s->dropped = false;
    if (GetCapture() == s->list) ReleaseCapture();
    ShowWindow(s->list, SW_HIDE);
    InvalidateRect(h, nullptr, TRUE);
    notifyParent(h, CBN_CLOSEUP);
  }
}

// Closes with a verdict: CBN_SELENDOK keeps the list's selection and CBN_SELENDCANCEL goes back to
// the one at the drop. CBN_CLOSEUP follows from drop.
void closeUp(HWND h, ComboState* s, bool ok) {
  if (!s->dropped) return;
  // The field followed the selection while the list was open, so a cancel must put both back.
  // Dropped at item 2 and now at 5, the list is set to 2 and the field refreshed.
  if (!ok && s->selAtDrop != int(toList(s, LB_GETCURSEL, 0, 0))) {
    toList(s, LB_SETCURSEL, WPARAM(s->selAtDrop), 0);
    syncField(h, s);
  }
  notifyParent(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
  drop(h, s, false);
}

// The test for null matters: without it, a null window would match the null edit of a drop-down
// list.
bool ownsFocus(HWND h, ComboState* s, HWND f) { return f && (f == h || f == s->edit || f == s->list); }

void gainFocus(HWND h, ComboState* s) {
  if (s->focused) return;
  s->focused = true;
  InvalidateRect(h, nullptr, TRUE);
  notifyParent(h, CBN_SETFOCUS);
}

// Here "to" is the window that gets the focus, null if there is none. An open list is cancelled
// before CBN_KILLFOCUS goes out.
void loseFocus(HWND h, ComboState* s, HWND to) {
  if (!s->focused || ownsFocus(h, s, to)) return;
  if (s->dropped) closeUp(h, s, false);
  s->focused = false;
  InvalidateRect(h, nullptr, TRUE);
  notifyParent(h, CBN_KILLFOCUS);
}

// Keys a closed or dropped combo takes itself, from the field or its edit.
bool comboKey(HWND h, ComboState* s, UINT msg, WPARAM vk) {
  // Alt with an arrow, or F4, toggles the list; closing this way accepts the choice.
  if ((msg == WM_SYSKEYDOWN && (vk == VK_DOWN || vk == VK_UP)) || (msg == WM_KEYDOWN && vk == VK_F4)) {
    if (s->dropped)
      closeUp(h, s, true);
    else
      drop(h, s, true);
    return true;
  }
  if (msg != WM_KEYDOWN) return false;
  switch (vk) {
    case VK_RETURN:
      // A closed combo leaves Enter and Escape to the caller, which passes them on to the edit or
      // the default handling.
      if (!s->dropped) return false;
      closeUp(h, s, true);
      return true;
    case VK_ESCAPE:
      if (!s->dropped) return false;
      closeUp(h, s, false);
      return true;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
      // In an edit, Home and End move the caret unless the list is dropped.
      if (s->edit && (vk == VK_HOME || vk == VK_END) && !s->dropped) return false;
      if (s->extendedUI && !s->dropped && kind(h) != CBS_SIMPLE && (vk == VK_DOWN)) {
        drop(h, s, true);
        return true;
      }
      // The list moves when nothing is chosen yet too.
      if (toList(s, LB_GETCURSEL, 0, 0) < 0 && toList(s, LB_GETCOUNT, 0, 0) > 0) {
        // Any of the six keys, End included, first picks item 0. LB_SETCURSEL brings no
        // LBN_SELCHANGE, so the field and the parent are told here.
        toList(s, LB_SETCURSEL, 0, 0);
        syncField(h, s);
        notifyParent(h, CBN_SELCHANGE);
        return true;
      }
      // The list moves its own selection; the field catches up when LBN_SELCHANGE arrives in
      // WM_COMMAND.
      toList(s, WM_KEYDOWN, vk, 0);
      return true;
  }
  return false;
}

// The combo's edit: the combo takes the list keys before the edit does.
LRESULT comboEditProc(HWND e, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetParent(e);
  auto* s = h ? stateOf<ComboState>(h) : nullptr;
  if (s) {
    if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && comboKey(h, s, msg, wParam)) return 0;
    if (msg == WM_GETDLGCODE) {
      // The arrows must reach comboKey and not move the focus in a dialog. While the list is
      // dropped, Enter and Escape must not press the dialog's buttons either.
      LRESULT code = editProc(e, msg, wParam, lParam) | DLGC_WANTARROWS;
      if (s->dropped) code |= DLGC_WANTALLKEYS;
      return code;
    }
    if (msg == WM_SETFOCUS) {
      // The edit finishes first, because gainFocus runs the parent's handler.
      LRESULT r = editProc(e, msg, wParam, lParam);
      gainFocus(h, s);
      return r;
    }
    if (msg == WM_KILLFOCUS) {
      LRESULT r = editProc(e, msg, wParam, lParam);
      loseFocus(h, s, reinterpret_cast<HWND>(wParam));
      return r;
    }
  }
  return editProc(e, msg, wParam, lParam);
}

void paint(HWND h, ComboState* s, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  if (kind(h) == CBS_SIMPLE) {
    RECT f{0, 0, rc.right, s->fieldHeight};
    HBRUSH bg = ctlColor(h, dc, WM_CTLCOLOREDIT);
    FillRect(dc, &f, bg);
    DrawEdge(dc, &f, EDGE_SUNKEN, BF_RECT);
    return;
  }
  RECT f{0, 0, rc.right, s->fieldHeight};
  bool enabled = IsWindowEnabled(h);
  HBRUSH bg = ctlColor(h, dc, (s->edit || !enabled) ? WM_CTLCOLOREDIT : WM_CTLCOLORLISTBOX);
  // Read straight after ctlColor, since the parent may have set its text colour in the DC while
  // answering.
  COLORREF textColor = GetTextColor(dc);
  FillRect(dc, &f, bg);
  RECT e = f;
  // BF_ADJUST shrinks the rectangle to the inside of the edge, where the button and the text go.
  DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  int btn = GetSystemMetrics(SM_CXVSCROLL);
  RECT b{e.right - btn, e.top, e.right, e.bottom};
  drawPushFrame(dc, b, s->dropped, false);
  HBRUSH glyph = static_cast<HBRUSH>(GetStockObject(enabled ? BLACK_BRUSH : GRAY_BRUSH));
  int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  for (int k = 0; k < 4; ++k) {
    // Four rows of 7, 5, 3 and 1 pixels make the downward arrow.
    RECT line{cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k};
    FillRect(dc, &line, glyph);
  }
  if (s->edit) return;
  // The drop-down list's field: the chosen item.
  RECT t{e.left + 1, e.top + 1, b.left - 1, e.bottom - 1};
  int cur = int(toList(s, LB_GETCURSEL, 0, 0));
  // No highlight while the list is open.
  bool hilite = s->focused && !s->dropped;
  if (ownerDraw(h)) {
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_COMBOBOX;
    d.CtlID = UINT(GetDlgCtrlID(h));
    // With nothing chosen, -1 becomes the largest UINT and itemData is 0; the parent still gets
    // the message, so it can draw an empty field.
    d.itemID = UINT(cur);
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = ODS_COMBOBOXEDIT | (hilite ? (ODS_SELECTED | ODS_FOCUS) : 0) | (enabled ? 0 : ODS_DISABLED);
    d.hwndItem = h;
    d.hDC = dc;
    d.rcItem = t;
    d.itemData = cur >= 0 ? ULONG_PTR(toList(s, LB_GETITEMDATA, WPARAM(cur), 0)) : 0;
    SendMessageA(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
    return;
  }
  if (hilite) FillRect(dc, &t, GetSysColorBrush(COLOR_HIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, ctlFontOf(h));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT) : hilite ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor);
  if (cur >= 0) {
    std::string text = itemText(s, cur);
    RECT tr = t;
    tr.left += 2;
    DrawTextA(dc, text.c_str(), int(text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (hilite) DrawFocusRect(dc, &t);
  SelectObject(dc, old);
}

}  // namespace

LRESULT comboBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = stateOf<ComboState>(h);
  if (!s && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      // Attached before anything else, because the check above sends messages without state to the
      // default procedure.
      setCtlState(h, new ComboState);
      // Scroll bar styles are the list's, not the field's.
      LONG_PTR st = GetWindowLongPtrA(h, GWL_STYLE);
      if (st & (WS_VSCROLL | WS_HSCROLL)) SetWindowLongPtrA(h, GWL_STYLE, st & ~LONG_PTR(WS_VSCROLL | WS_HSCROLL));
      return DefWindowProcA(h, msg, wParam, lParam);
    }
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      DWORD st = styleOf(h);
      s->fieldHeight = fontHeight(nullptr) + 6;
      // LBS_NOTIFY brings the LBN_ codes that WM_COMMAND relies on. The list must not round its
      // own height, as drop does that.
      DWORD ls = LBS_NOTIFY | WS_VSCROLL | LBS_NOINTEGRALHEIGHT;
      if (st & CBS_SORT) ls |= LBS_SORT;
      if (st & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
      if (st & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
      if (st & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
      HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(h, GWL_HINSTANCE));
      if (kind(h) == CBS_SIMPLE) {
        s->list = CreateWindowExA(0, "ComboLBox", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ls, 0, 0, 0, 0, h,
                                  reinterpret_cast<HMENU>(kListId), inst, h);
      } else {
        // The height given at creation includes the dropped part: 150 with a field of 22 leaves
        // 128. The least is two field heights, here 44.
        s->droppedHeight = std::max(cs->cy - s->fieldHeight, 2 * s->fieldHeight);
        // A top-level window's menu argument is a menu: the dropped list has no id.
        // Kept above the others, as a menu is: a dropped list shows over
        // the window that owns its combo even when that one is kept above.
        s->list = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "ComboLBox", nullptr, WS_POPUP | WS_BORDER | ls, 0, 0, 0, 0, h,
                                  nullptr, inst, h);
      }
      // Returning -1 from WM_CREATE makes the creation of the combo fail.
      if (!s->list) return -1;
      if (kind(h) != CBS_DROPDOWNLIST) {
        DWORD es = WS_CHILD | WS_VISIBLE;
        if (st & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
        if (st & CBS_UPPERCASE) es |= ES_UPPERCASE;
        if (st & CBS_LOWERCASE) es |= ES_LOWERCASE;
        s->edit = CreateWindowExA(0, "Edit", nullptr, es, 0, 0, 0, 0, h, reinterpret_cast<HMENU>(kEditId), inst, nullptr);
        if (!s->edit) return -1;
        SetWindowLongPtrA(s->edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(comboEditProc));
      }
      setFieldHeight(h, s, s->fieldHeight);
      return 0;
    }
    case WM_SIZE: layout(h, s); return 0;
    case WM_DESTROY:
      // A popup is not a child, so destroying the combo's children does not reach it. A simple
      // combo's list goes with them.
      if (s->list && (GetWindowLongPtrA(s->list, GWL_STYLE) & WS_POPUP)) DestroyWindow(s->list);
      return 0;
    case WM_NCDESTROY: dropCtlState(h); return 0;
    case WM_SETFONT: {
      ctlFontMessage(h, msg, wParam, lParam);
      if (s->edit) SendMessageA(s->edit, WM_SETFONT, wParam, lParam);
      SendMessageA(s->list, WM_SETFONT, wParam, lParam);
      if (!s->fieldHeightSet) setFieldHeight(h, s, fontHeight(s->font) + 6);
      return 0;
    }
    case WM_GETFONT: return ctlFontMessage(h, msg, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->dropped ? DLGC_WANTALLKEYS : 0);
    // The field is filled whole in paint, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, s, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE:
      if (s->edit) EnableWindow(s->edit, BOOL(wParam));
      EnableWindow(s->list, BOOL(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      if (s->edit) {
        // The edit's own WM_SETFOCUS then calls gainFocus through comboEditProc.
        SetFocus(s->edit);
        SendMessageA(s->edit, EM_SETSEL, 0, -1);
        return 0;
      }
      gainFocus(h, s);
      return 0;
    case WM_KILLFOCUS: loseFocus(h, s, reinterpret_cast<HWND>(wParam)); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (kind(h) == CBS_SIMPLE) return 0;
      HWND f = s->edit ? s->edit : h;
      if (GetFocus() != f) SetFocus(f);
      // Moving the focus notifies the parent, which may have destroyed the combo.
      if (!IsWindow(h)) return 0;
      RECT rc;
      GetClientRect(h, &rc);
      int x = GET_X_LPARAM(lParam);
      // With an edit, only the button toggles the list: at 100 wide with a 16-pixel button, x
      // below 82 is ignored. Without one, the whole field toggles it.
      if (s->edit && x < rc.right - GetSystemMetrics(SM_CXVSCROLL) - 2) return 0;
      if (s->dropped)
        closeUp(h, s, true);
      else
        drop(h, s, true);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (comboKey(h, s, msg, wParam)) return 0;
      return DefWindowProcA(h, msg, wParam, lParam);
    case WM_CHAR:
      if (!s->edit) {
        int before = int(toList(s, LB_GETCURSEL, 0, 0));
        SendMessageA(s->list, WM_CHAR, wParam, lParam);
        (void)before;
      }
      return 0;
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lParam);
      WORD code = HIWORD(wParam);
      if (from == s->edit) {
        if (code == EN_CHANGE && !s->syncing) {
          notifyParent(h, CBN_EDITCHANGE);
          if (s->dropped) {
            char buf[256];
            GetWindowTextA(s->edit, buf, sizeof buf);
            // Typing moves the open list to the first item that begins with the text. syncField is
            // left out on purpose: it would overwrite what was typed with the whole item.
            int i = int(toList(s, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(buf)));
            if (i >= 0) toList(s, LB_SETCURSEL, WPARAM(i), 0);
          }
        } else if (code == EN_UPDATE && !s->syncing) {
          notifyParent(h, CBN_EDITUPDATE);
        }
        return 0;
      }
      if (from == s->list) {
        switch (code) {
          case LBN_SELCHANGE:
            // The field is updated first, so a parent that reads the text in its handler sees the
            // new choice.
            syncField(h, s);
            notifyParent(h, CBN_SELCHANGE);
            break;
          case LBN_DBLCLK: notifyParent(h, CBN_DBLCLK); break;
          case kListChosen: closeUp(h, s, true); break;
          case kListCancel: closeUp(h, s, false); break;
        }
        return 0;
      }
      return 0;
    }
    case WM_SETTEXT: {
      const char* t = reinterpret_cast<const char*>(lParam);
      if (s->edit) {
        s->syncing = true;
        SetWindowTextA(s->edit, t);
        s->syncing = false;
        return TRUE;
      }
      // Without an edit, setting the text means choosing the item with exactly that text. If there
      // is none, the choice stays.
      int i = t ? int(toList(s, LB_FINDSTRINGEXACT, WPARAM(-1), lParam)) : -1;
      if (i < 0) return CB_ERR;
      toList(s, LB_SETCURSEL, WPARAM(i), 0);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (s->edit) return SendMessageA(s->edit, msg, wParam, lParam);
      int cur = int(toList(s, LB_GETCURSEL, 0, 0));
      std::string t = cur >= 0 && hasStrings(h) ? itemText(s, cur) : std::string();
      if (msg == WM_GETTEXTLENGTH) return LRESULT(t.size());
      if (!wParam || !lParam) return 0;
      // Keeps a byte for the terminator: a buffer of 4 takes "Hel" from "Hello" and returns 3. The
      // check above keeps the subtraction from wrapping at 0.
      size_t n = std::min<size_t>(t.size(), size_t(wParam) - 1);
      memcpy(reinterpret_cast<char*>(lParam), t.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return LRESULT(n);
    }

    // Results go back unchanged, since LB_ERR and CB_ERR are both -1.
    case CB_ADDSTRING: return toList(s, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING: return toList(s, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: return toList(s, LB_DELETESTRING, wParam, lParam);
    case CB_GETCOUNT: return toList(s, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return toList(s, LB_GETCURSEL, 0, 0);
    case CB_GETLBTEXT: return toList(s, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN: return toList(s, LB_GETTEXTLEN, wParam, lParam);
    case CB_GETITEMDATA: return toList(s, LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA: return toList(s, LB_SETITEMDATA, wParam, lParam);
    case CB_FINDSTRING: return toList(s, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT: return toList(s, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETTOPINDEX: return toList(s, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX: return toList(s, LB_SETTOPINDEX, wParam, 0) == LB_ERR ? CB_ERR : CB_OKAY;
    case CB_RESETCONTENT:
      toList(s, LB_RESETCONTENT, 0, 0);
      syncField(h, s);
      return CB_OKAY;
    case CB_SETCURSEL: {
      // An index of -1 clears the choice, and syncField then empties the field.
      LRESULT r = toList(s, LB_SETCURSEL, wParam, 0);
      syncField(h, s);
      return r;
    }
    case CB_SELECTSTRING: {
      int i = int(toList(s, LB_FINDSTRING, wParam, lParam));
      if (i < 0) return CB_ERR;
      toList(s, LB_SETCURSEL, WPARAM(i), 0);
      syncField(h, s);
      return i;
    }
    case CB_LIMITTEXT:
      if (!s->edit) return CB_ERR;
      SendMessageA(s->edit, EM_LIMITTEXT, wParam, 0);
      return TRUE;
    case CB_GETEDITSEL:
      if (!s->edit) return CB_ERR;
      return SendMessageA(s->edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL: {
      if (!s->edit) return CB_ERR;
      // The halves are signed, so an end of 0xFFFF arrives as -1, the end of the text, not as
      // 65535.
      int a = SHORT(LOWORD(lParam)), b = SHORT(HIWORD(lParam));
      SendMessageA(s->edit, EM_SETSEL, WPARAM(a), LPARAM(b));
      return TRUE;
    }
    case CB_SHOWDROPDOWN:
      // Hiding by message accepts the selection, as Enter does.
      if (wParam)
        drop(h, s, true);
      else
        closeUp(h, s, true);
      return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      if (!lParam) return CB_ERR;
      RECT wr;
      // Reports the field and the full room for the list, not the trimmed height: 22 + 128 gives
      // 150.
      GetWindowRect(h, &wr);
      *reinterpret_cast<RECT*>(lParam) = RECT{wr.left, wr.top, wr.right, wr.top + s->fieldHeight + s->droppedHeight};
      return CB_OKAY;
    }
    case CB_SETITEMHEIGHT:
      // Index -1 means the field; other indexes go to the list.
      if (int(wParam) == -1) {
        int hgt = int(lParam);
        if (hgt <= 0 || hgt > 255) return CB_ERR;
        s->fieldHeightSet = true;
        setFieldHeight(h, s, hgt + 6);
        return CB_OKAY;
      }
      return toList(s, LB_SETITEMHEIGHT, wParam, lParam);
    case CB_GETITEMHEIGHT:
      if (int(wParam) == -1) return s->fieldHeight - 6;
      return toList(s, LB_GETITEMHEIGHT, wParam, 0);
    case CB_SETEXTENDEDUI: s->extendedUI = wParam != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return s->extendedUI;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace tmui
