// The "Button" class: push and default push buttons, check boxes (two and
// three states), radio buttons, group boxes and owner-drawn buttons.
#include <algorithm>

#include "platform/ui/ctl_impl.h"

namespace tmui {

namespace {

// Implements the button window class: one window procedure keeps check, press and focus state per
// window, draws the button and reports clicks to the parent. Mouse and space key handling in
// buttonProc track a press, and a completed one goes to click, which changes the check of the
// automatic types and then sends BN_CLICKED. Check changes pass through BM_SETCHECK, so clicks and
// programs follow the same rules. The state is created at WM_NCCREATE and dropped at WM_NCDESTROY,
// and it must not be used after a call that may have destroyed the window.
struct ButtonState : CtlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool tracking = false;  // the mouse went down on it and is captured
  // Set while a space press that began on this button is held, so a key release on its own does
  // not click.
  bool spaceDown = false;
};

// Read from the window style on each use, so a change by BM_SETSTYLE takes effect at once.
UINT typeOf(HWND h) { return UINT(GetWindowLongPtrA(h, GWL_STYLE) & BS_TYPEMASK); }

bool isCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool isRadioType(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool isPushType(UINT t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

void redraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// The other auto radio buttons of the group lose their check.
void uncheckGroup(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  // Find the group's first control: walk back to a WS_GROUP sibling.
  HWND first = h;
  while (!(GetWindowLongPtrA(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The next WS_GROUP control starts another group; first itself may carry the style and must
    // not end the walk.
    if (c != first && (GetWindowLongPtrA(c, GWL_STYLE) & WS_GROUP)) break;
    if (c == h) continue;
    // Ask for the dialog code before looking at the type bits, which mean other things in other
    // classes: an edit with ES_CENTER and ES_UPPERCASE has 1 + 8 = 9, the value of
    // BS_AUTORADIOBUTTON.
    if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (typeOf(c) == BS_AUTORADIOBUTTON) SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

// The check changes before the parent is told, so a parent that asks for it in its BN_CLICKED
// handler reads the new value. Types without a case here just notify, and the program sets their
// check.
void click(HWND h, ButtonState* s) {
  switch (typeOf(h)) {
    case BS_AUTOCHECKBOX: SendMessageA(h, BM_SETCHECK, s->check ? BST_UNCHECKED : BST_CHECKED, 0); break;
    // Steps through unchecked, checked and indeterminate: 0, 1, 2, then (2 + 1) % 3 = 0.
    case BS_AUTO3STATE: SendMessageA(h, BM_SETCHECK, (s->check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
      uncheckGroup(h);
      break;
  }
  // Keep this last: the parent may destroy the button in reply, and s with it.
  notifyParent(h, BN_CLICKED);
}

void setPushed(HWND h, ButtonState* s, bool on) {
  // Mouse moves call this again and again; an unchanged state must not cause a repaint.
  if (s->pushed == on) return;
  s->pushed = on;
  redraw(h);
}

void drawCheckMark(HDC dc, RECT box, UINT check, bool enabled) {
  HBRUSH b = static_cast<HBRUSH>(GetStockObject(enabled && check == BST_CHECKED ? BLACK_BRUSH : GRAY_BRUSH));
  // A tick three pixels thick: down to the right, then up.
  static const int tops[7] = {5, 6, 7, 6, 5, 4, 3};
  for (int i = 0; i < 7; ++i) {
    // Each column is one pixel wide and three high. Column 2 is the lowest, covering rows 7 to 9
    // of the box, and column 6 ends the upstroke at rows 3 to 5.
    RECT r{box.left + 3 + i, box.top + tops[i], box.left + 4 + i, box.top + tops[i] + 3};
    FillRect(dc, &r, b);
  }
}

void paint(HWND h, ButtonState* s, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  UINT type = typeOf(h);
  DWORD style = DWORD(GetWindowLongPtrA(h, GWL_STYLE));
  bool enabled = IsWindowEnabled(h);
  char text[512];
  int n = GetWindowTextA(h, text, sizeof text);
  HGDIOBJ oldFont = SelectObject(dc, ctlFontOf(h));
  SetBkMode(dc, TRANSPARENT);

  // The parent draws the whole button; it gets the same pressed, focused and disabled state that
  // the other types are drawn from.
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = UINT(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = rc;
    SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    // The font is put back on each way out of paint, so the context is not left holding the
    // control's font.
    SelectObject(dc, oldFont);
    return;
  }

  if (isPushType(type) || type == BS_USERBUTTON) {
    ctlColor(h, dc, WM_CTLCOLORBTN);
    bool isDefault = type == BS_DEFPUSHBUTTON;
    drawPushFrame(dc, rc, s->pushed, isDefault);
    RECT tr = rc;
    // The text moves with the face when the button is down.
    if (s->pushed) OffsetRect(&tr, 1, 1);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    UINT fmt = DT_CENTER | ((style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER));
    DrawTextA(dc, text, n, &tr, fmt);
    if (s->focused) {
      RECT f = rc;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
    SelectObject(dc, oldFont);
    return;
  }

  HBRUSH bg = ctlColor(h, dc, WM_CTLCOLORSTATIC);
  // Set again because the colour step before it may have changed the mode.
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  if (type == BS_GROUPBOX) {
    if (bg) FillRect(dc, &rc, bg);
    int th = fontHeight(ctlFontOf(h));
    // The frame starts half a text line down so that its top edge runs through the middle of the
    // caption: 8 pixels for a 16-pixel font.
    RECT frame{rc.left, rc.top + th / 2, rc.right, rc.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (n > 0) {
      SIZE sz;
      RECT calc{0, 0, 0, 0};
      DrawTextA(dc, text, n, &calc, DT_SINGLELINE | DT_CALCRECT);
      sz.cx = calc.right;
      // Wipes the frame behind the caption. The text starts 2 pixels in, at left + 10, and the
      // patch ends at left + 12 + width, which leaves a gap of 2 on both sides.
      RECT tr{rc.left + 8, rc.top, rc.left + 8 + sz.cx + 4, rc.top + th};
      if (bg) FillRect(dc, &tr, bg);
      tr.left += 2;
      DrawTextA(dc, text, n, &tr, DT_SINGLELINE | DT_LEFT | DT_TOP);
    }
    SelectObject(dc, oldFont);
    return;
  }

  // Check boxes and radio buttons: a 13-pixel mark and the text beside it.
  if (bg) FillRect(dc, &rc, bg);
  const int box = 13;
  bool leftText = style & BS_LEFTTEXT;
  // Centred on the height: a button 21 pixels high puts the mark at (21 - 13) / 2 = 4.
  int by = (rc.top + rc.bottom - box) / 2;
  RECT mark = leftText ? RECT{rc.right - box, by, rc.right, by + box} : RECT{rc.left, by, rc.left + box, by + box};
  if (isRadioType(type)) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, (enabled && !s->pushed) ? GetStockObject(WHITE_BRUSH) : GetSysColorBrush(COLOR_BTNFACE));
    Ellipse(dc, mark.left, mark.top, mark.right - 1, mark.bottom - 1);
    if (s->check) {
      SelectObject(dc, GetStockObject(enabled ? BLACK_BRUSH : GRAY_BRUSH));
      // The ring spans 0 to 12 and the dot 4 to 8, so the dot sits 4 pixels in on each side.
      Ellipse(dc, mark.left + 4, mark.top + 4, mark.right - 5, mark.bottom - 5);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
  } else {
    RECT e = mark;
    HBRUSH fill = (enabled && !s->pushed && s->check != BST_INDETERMINATE) ? static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))
                                                                           : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &e, fill);
    DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
    if (s->check) drawCheckMark(dc, mark, s->check, enabled);
  }
  RECT tr = rc;
  if (leftText)
    tr.right = mark.left - 4;
  else
    tr.left = mark.right + 4;
  UINT fmt = (style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
  DrawTextA(dc, text, n, &tr, fmt);
  if (s->focused && n > 0) {
    RECT calc = tr;
    DrawTextA(dc, text, n, &calc, fmt | DT_CALCRECT);
    int h2 = calc.bottom - calc.top;
    // The focus frame fits the measured text, not the whole control, and is cut at the text area's
    // right edge when the text is too long.
    RECT f{tr.left - 1, (tr.top + tr.bottom - h2) / 2 - 1, std::min<LONG>(tr.left + (calc.right - calc.left) + 1, tr.right),
           (tr.top + tr.bottom + h2) / 2 + 1};
    // Wrapped text is drawn from the top rather than centred, so the frame follows it there.
    if (style & BS_MULTILINE) f.top = tr.top, f.bottom = tr.top + h2 + 1;
    DrawFocusRect(dc, &f);
  }
  SelectObject(dc, oldFont);
}

bool inside(HWND h, LPARAM lParam) {
  RECT rc;
  GetClientRect(h, &rc);
  // The coordinates are signed: with the mouse captured, a point left of the button is negative,
  // such as -5, and must not be read as 65531.
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return PtInRect(&rc, p);
}

}  // namespace

LRESULT buttonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = stateOf<ButtonState>(h);
  // Messages can arrive before the state exists and after it is dropped; the cases below use s
  // freely because of this test.
  if (!s && msg != WM_NCCREATE && msg != WM_CREATE) return DefWindowProcA(h, msg, wParam, lParam);
  UINT type = typeOf(h);
  switch (msg) {
    case WM_NCCREATE:
      setCtlState(h, new ButtonState);
      return DefWindowProcA(h, msg, wParam, lParam);
    case WM_NCDESTROY: dropCtlState(h); return 0;
    case WM_SETFONT:
    case WM_GETFONT: return ctlFontMessage(h, msg, wParam, lParam);
    case WM_GETDLGCODE:
      // The dialog manager uses these codes to move the default button and the radio selection;
      // uncheckGroup relies on the radio code too.
      switch (type) {
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    // Claims the background as erased, which avoids a flash before WM_PAINT draws.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, s, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(h, msg, wParam, lParam);
      redraw(h);
      return r;
    }
    case WM_ENABLE: redraw(h); return 0;
    case WM_NCHITTEST:
      // Lets the mouse through to the controls that the group box surrounds.
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcA(h, msg, wParam, lParam);
    case WM_SETFOCUS:
      s->focused = true;
      redraw(h);
      if (GetWindowLongPtrA(h, GWL_STYLE) & BS_NOTIFY) notifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->spaceDown = false;
      // ReleaseCapture brings WM_CAPTURECHANGED, which clears tracking, so the press ends without
      // a click.
      if (s->tracking && GetCapture() == h) ReleaseCapture();
      setPushed(h, s, false);
      redraw(h);
      if (GetWindowLongPtrA(h, GWL_STYLE) & BS_NOTIFY) notifyParent(h, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDBLCLK:
      // These types report a double click; the others treat it as a second press, so two quick
      // clicks toggle a check box twice.
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_OWNERDRAW ||
          type == BS_USERBUTTON) {
        notifyParent(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      // SetFocus runs focus handlers that may destroy the button; stop before s is used.
      if (!IsWindow(h)) return 0;
      SetCapture(h);
      s->tracking = true;
      setPushed(h, s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) setPushed(h, s, inside(h, lParam));
      return 0;
    case WM_LBUTTONUP:
      if (!s->tracking) return 0;
      // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds nothing to cancel.
      s->tracking = false;
      {
        bool in = inside(h, lParam);
        setPushed(h, s, false);
        ReleaseCapture();
        // Releasing outside the button cancels the press. The click comes last because it may end
        // the window.
        if (in) click(h, s);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (s->tracking) {
        s->tracking = false;
        setPushed(h, s, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && type != BS_GROUPBOX) {
        s->spaceDown = true;
        setPushed(h, s, true);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && s->spaceDown) {
        s->spaceDown = false;
        setPushed(h, s, false);
        click(h, s);
      }
      return 0;
    case WM_SYSKEYUP:
    case WM_SYSKEYDOWN: return DefWindowProcA(h, msg, wParam, lParam);
    case BM_GETCHECK: return isCheckType(type) || isRadioType(type) ? s->check : 0;
    case BM_SETCHECK: {
      if (!isCheckType(type) && !isRadioType(type)) return 0;
      UINT v = UINT(wParam);
      // A two-state button given BST_INDETERMINATE becomes checked, and so does any type given a
      // value above 2.
      if (v > BST_INDETERMINATE || (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE))
        v = v ? BST_CHECKED : BST_UNCHECKED;
      if (v != s->check) {
        s->check = v;
        redraw(h);
      }
      // A checked radio button is the group's tab stop.
      if (isRadioType(type)) {
        LONG_PTR st = GetWindowLongPtrA(h, GWL_STYLE);
        // Tab then enters the group at the checked button, while unchecked ones are skipped.
        SetWindowLongPtrA(h, GWL_STYLE, v ? (st | WS_TABSTOP) : (st & ~WS_TABSTOP));
      }
      return 0;
    }
    case BM_GETSTATE:
      // The check fills the low two bits, so the parts combine: checked with focus is 1 | 8 = 9.
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: setPushed(h, s, wParam != 0); return 0;
    case BM_SETSTYLE: {
      LONG_PTR st = GetWindowLongPtrA(h, GWL_STYLE);
      // Just the low 16 bits, which hold the button styles, are replaced; window styles above
      // them, such as WS_GROUP and WS_TABSTOP, are kept.
      SetWindowLongPtrA(h, GWL_STYLE, (st & ~LONG_PTR(0xFFFF)) | LONG_PTR(wParam & 0xFFFF));
      if (LOWORD(lParam)) redraw(h);
      return 0;
    }
    case BM_CLICK:
      // A click sent by a program has no effect on a disabled button, and an enabled one does not
      // show as pressed.
      if (!IsWindowEnabled(h)) return 0;
      click(h, s);
      return 0;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace tmui
