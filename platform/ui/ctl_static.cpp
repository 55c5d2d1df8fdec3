// The "Static" class: text (left, centred, right, simple, no word wrap),
// icons and bitmaps, filled and framed rectangles, etched lines and frames,
// owner-drawn statics.
#include <cstdlib>

#include "platform/ui/ctl_impl.h"

namespace tmui {

namespace {

struct StaticState : CtlState {
  HANDLE image = nullptr;  // icon or bitmap
};

// The type is a number held in the low style bits, not a set of flags, so it must be compared for
// equality.
UINT typeOf(HWND h) { return UINT(GetWindowLongPtrA(h, GWL_STYLE) & SS_TYPEMASK); }

// The icon of an SS_ICON static's text: a name, or "#id".
HANDLE loadImageOf(HWND h, UINT type, const char* text) {
  if (!text || !*text) return nullptr;
  LPCSTR name = text;
  // "#101" becomes resource id 101.
  if (text[0] == '#') name = MAKEINTRESOURCEA(atoi(text + 1));
  HINSTANCE inst = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(h, GWL_HINSTANCE));
  if (type == SS_BITMAP) return LoadBitmapA(inst, name);
  return LoadIconA(inst, name);
}

// Types that need neither a background brush nor text are finished in the first switch. The others
// ask for the brush, then draw an image or fall through to the text at the end.
void paint(HWND h, StaticState* s, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  DWORD style = DWORD(GetWindowLongPtrA(h, GWL_STYLE));
  UINT type = style & SS_TYPEMASK;
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: {
      // Only a strip two pixels high is given to DrawEdge, the thickness of an etched line, so the
      // line stays at the top whatever the control's height.
      RECT e{rc.left, rc.top, rc.right, rc.top + 2};
      DrawEdge(dc, &e, EDGE_ETCHED, BF_TOP);
      return;
    }
    case SS_ETCHEDVERT: {
      RECT e{rc.left, rc.top, rc.left + 2, rc.bottom};
      DrawEdge(dc, &e, EDGE_ETCHED, BF_LEFT);
      return;
    }
    case SS_ETCHEDFRAME: DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT); return;
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_STATIC;
      dis.CtlID = UINT(GetDlgCtrlID(h));
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = rc;
      // The DC belongs to the current paint, so the parent has to finish drawing before it
      // returns; that is why the message is sent rather than posted.
      SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      return;
    }
  }
  HBRUSH bg = ctlColor(h, dc, WM_CTLCOLORSTATIC);
  if (type == SS_ICON || type == SS_BITMAP) {
    // WM_ERASEBKGND does nothing for this class, so the area around the image is filled here.
    if (bg) FillRect(dc, &rc, bg);
    if (type == SS_ICON && s->image) {
      int x = rc.left, y = rc.top;
      if (style & SS_CENTERIMAGE) {
        // A control 100 wide with a 32 pixel icon gives x = 34. An icon wider than the control
        // gets a negative x and is cut on both sides.
        x = (rc.left + rc.right - GetSystemMetrics(SM_CXICON)) / 2;
        y = (rc.top + rc.bottom - GetSystemMetrics(SM_CYICON)) / 2;
      }
      DrawIcon(dc, x, y, static_cast<HICON>(s->image));
    } else if (type == SS_BITMAP && s->image) {
      HDC mem = CreateCompatibleDC(dc);
      // BitBlt needs a DC as its source, so the bitmap is selected into a memory DC. The old
      // object goes back before DeleteDC, which leaves the bitmap free to be selected again at the
      // next paint.
      HGDIOBJ old = SelectObject(mem, s->image);
      BITMAP bm{};
      GetObjectA(s->image, sizeof bm, &bm);
      BitBlt(dc, rc.left, rc.top, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  if (type != SS_SIMPLE && bg) FillRect(dc, &rc, bg);
  char text[4096];
  // At most 4095 characters are fetched, and longer text is drawn cut off.
  int n = GetWindowTextA(h, text, sizeof text);
  HGDIOBJ oldFont = SelectObject(dc, ctlFontOf(h));
  // Comes after ctlColor so that the grey of a disabled control wins over a text colour already
  // set in the DC.
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  UINT fmt = DT_EXPANDTABS;
  switch (type) {
    case SS_CENTER: fmt |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: fmt |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: fmt |= DT_SINGLELINE; break;
    default: fmt |= DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  // DT_VCENTER works only together with DT_SINGLELINE, so word wrap has to be given up for
  // vertically centred text.
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  DrawTextA(dc, text, n, &rc, fmt);
  SelectObject(dc, oldFont);
}

}  // namespace

LRESULT staticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = stateOf<StaticState>(h);
  if (!s && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wParam, lParam);
  switch (msg) {
    case WM_NCCREATE: {
      auto* st = new StaticState;
      setCtlState(h, st);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // For icons and bitmaps the window name tells which resource to load. They return without
      // DefWindowProcA, so the name is not stored as window text.
      UINT type = UINT(cs->style) & SS_TYPEMASK;
      if (type == SS_ICON || type == SS_BITMAP) {
        // A resource id passed as a pointer is not readable memory, so it must be told apart
        // before loadImageOf looks at the first character.
        if (cs->lpszName && IS_INTRESOURCE(cs->lpszName)) {
          HINSTANCE inst = cs->hInstance;
          st->image = type == SS_ICON ? HANDLE(LoadIconA(inst, cs->lpszName)) : HANDLE(LoadBitmapA(inst, cs->lpszName));
        } else {
          st->image = loadImageOf(h, type, cs->lpszName);
        }
        // The icon's size is the control's, as the system sizes it.
        if (type == SS_ICON && st->image && !(cs->style & SS_CENTERIMAGE))
          SetWindowPos(h, nullptr, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
      }
      return DefWindowProcA(h, msg, wParam, lParam);
    }
    case WM_NCDESTROY: dropCtlState(h); return 0;
    case WM_SETFONT:
    case WM_GETFONT: return ctlFontMessage(h, msg, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST:
      // HTTRANSPARENT lets the mouse through to the window underneath, so a label without
      // SS_NOTIFY does not take clicks from its parent.
      return (GetWindowLongPtrA(h, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (GetWindowLongPtrA(h, GWL_STYLE) & SS_NOTIFY) notifyParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (GetWindowLongPtrA(h, GWL_STYLE) & SS_NOTIFY) notifyParent(h, STN_DBLCLK);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint(h, s, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      UINT type = typeOf(h);
      if (type == SS_ICON || type == SS_BITMAP) {
        // Setting the text of an image static loads another image; null or empty text leaves it
        // with none.
        s->image = loadImageOf(h, type, reinterpret_cast<const char*>(lParam));
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      LRESULT r = DefWindowProcA(h, msg, wParam, lParam);
      // DefWindowProcA stores the text first, and the repaint then reads it back through
      // GetWindowTextA.
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case STM_SETICON: {
      // The replaced handle goes back to the sender. This message carries the new one in wParam,
      // whereas STM_SETIMAGE carries it in lParam.
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(wParam);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->image);
    case STM_SETIMAGE: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(lParam);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

}  // namespace tmui
