// Frames: loading from resources, the layout of bars around the pane,
// command routing, menu item updates, the message bar, and the MDI frame
// and children.
#include "platform/mfc/frame.h"

#include <string>

#include "platform/mfc/bars.h"
#include "platform/mfc/dockframe.h"
#include "platform/mfc/doc.h"
#include "platform/mfc/view.h"
#include "platform/mfc/winapp.h"

namespace {

// A menu item as the target of an update handler.
struct MenuCmdUI : CCmdUI {
  // The flag records that a handler has decided this item's state. Items are addressed by position
  // because OnInitMenuPopup walks the popup by index and sets m_nIndex for each.
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    ::EnableMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  }
  void SetCheck(int check) override {
    ::CheckMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  }
  // The radio range spans this one item, so setting it clears no neighbour. Each item of a radio
  // group has to get its own SetRadio call, with FALSE for those not chosen.
  void SetRadio(BOOL on) override {
    if (on)
      ::CheckMenuRadioItem(m_pMenu, m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
    else
      ::CheckMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
  }
  void SetText(LPCSTR text) override {
    // ModifyMenuA replaces the item's flags along with its text, so the gray, disabled and check
    // bits are read first and merged back. Without this, a checked item would lose its mark when
    // renamed.
    UINT state = ::GetMenuState(m_pMenu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    ::ModifyMenuA(m_pMenu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text ? text : "");
  }
};

// The first line of a command's string: its prompt.
CString promptOf(UINT id) {
  // A missing string gives an empty result, the same as an empty prompt. For "Open a file", a
  // newline and then "Open", nl - s is 11 and the result is "Open a file".
  LPCSTR s = AfxLookupString(id);
  if (!s) return CString();
  const char* nl = strchr(s, '\n');
  return nl ? CString(s, int(nl - s)) : CString(s);
}

// The part before the first '\n' of a resource string (a frame's title).
CString firstPart(UINT id) { return promptOf(id); }

// The edges bars dock to, in the order a bar docked without a named edge
// tries them.
struct DockEdge {
  UINT id;
  // Serves both as the permission bit tested against the dock styles and as the bit written into a
  // docked bar's style.
  DWORD align;
  DWORD innerBorder;  // the side of a docked bar that faces the pane
};
// DockBarAt relies on this order: indexes 0 and 1 are the horizontal edges, measured by height,
// and 2 and 3 the vertical ones, measured by width. A new order needs a change there too.
const DockEdge kDockEdges[] = {
    {AFX_IDW_DOCKBAR_TOP, CBRS_ALIGN_TOP, CBRS_BORDER_BOTTOM},
    {AFX_IDW_DOCKBAR_BOTTOM, CBRS_ALIGN_BOTTOM, CBRS_BORDER_TOP},
    {AFX_IDW_DOCKBAR_LEFT, CBRS_ALIGN_LEFT, CBRS_BORDER_RIGHT},
    {AFX_IDW_DOCKBAR_RIGHT, CBRS_ALIGN_RIGHT, CBRS_BORDER_LEFT},
};

const DockEdge* edgeById(UINT id) {
  for (const DockEdge& e : kDockEdges)
    if (e.id == id) return &e;
  // An unknown id gives null, which DockControlBar treats as nowhere to dock.
  return nullptr;
}

// Returns the first match in table order, or null for a style with no alignment bit.
// FloatControlBar uses it to remember the edge a bar is leaving.
const DockEdge* edgeOfStyle(DWORD style) {
  for (const DockEdge& e : kDockEdges)
    if (style & e.align) return &e;
  return nullptr;
}

// An MDI child on its way: the creation hook attaches it to its handle
// before the window's first message, as CWnd::CreateEx does for others.
thread_local CMDIChildWnd* tPendingChild = nullptr;
// Set just for the time CMDIChildWnd::Create waits on WM_MDICREATE. Like the pending child it is
// per thread, since the hook is installed for the creating thread alone.
thread_local HHOOK tChildHook = nullptr;

}  // namespace

// Reaches the protected members of a CWnd that a creation hook must set.
struct AfxMdiChildAccess : CMDIChildWnd {
  // Attaching comes first, so that the handle already leads to the object when messages begin to
  // arrive through the replaced procedure.
  static void takeOver(CMDIChildWnd* w, HWND hwnd) {
    w->Attach(hwnd);
    static_cast<CWnd*>(w)->takeOverProcedure();
  }
};

static LRESULT childCreateHook(int code, WPARAM wParam, LPARAM lParam) {
  // The hook fires for each window the thread creates, and the first one after tPendingChild is
  // set is taken to be the child. Clearing the pointer before the takeover keeps windows made
  // during the child's own creation, such as its view, from being attached to the same object.
  // Create also reads the cleared pointer as proof that the hook ran.
  if (code == HCBT_CREATEWND && tPendingChild) {
    CMDIChildWnd* w = tPendingChild;
    tPendingChild = nullptr;
    AfxMdiChildAccess::takeOver(w, reinterpret_cast<HWND>(wParam));
  }
  // The call is passed on in both cases, so other hooks still see it and the next hook's answer
  // decides whether creation goes ahead.
  return ::CallNextHookEx(tChildHook, code, wParam, lParam);
}

// --- CFrameWnd --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

// For the two view commands the command id is also the window id of the bar.
// OnUpdateControlBarMenu and OnBarCheck can therefore serve both and look the bar up by the id
// they receive.
BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_CLOSE()
  ON_WM_SIZE()
  ON_WM_SETFOCUS()
  ON_WM_INITMENUPOPUP()
  ON_WM_MENUSELECT()
  ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
  ON_MESSAGE(WM_EXITMENULOOP, OnExitMenuLoop)
  ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateControlBarMenu)
  ON_COMMAND_EX(ID_VIEW_STATUS_BAR, OnBarCheck)
  ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateControlBarMenu)
  ON_COMMAND_EX(ID_VIEW_TOOLBAR, OnBarCheck)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

// The accelerator table is not the frame's own: frames share tables loaded
// from the resources, which live as long as the program.
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // A class named by the caller is kept. Otherwise one is registered with the icon whose resource
  // id is m_nIDHelp, so that field must be set before the window is created, as both LoadFrame
  // methods do.
  if (!cs.lpszClass) {
    HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(m_nIDHelp));
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW),
                                       GetSysColorBrush(COLOR_WINDOW), icon);
  }
  // The frame styles are the class library's own; the window never sees them.
  cs.style &= ~(FWS_ADDTOTITLE | FWS_PREFIXTITLE | FWS_SNAPTOBARS);
  return TRUE;
}

BOOL CFrameWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menuName, DWORD exStyle, CCreateContext* context) {
  HMENU menu = nullptr;
  if (menuName) {
    // The menu is loaded before the window exists, so a bad menu name fails with nothing to undo.
    menu = ::LoadMenuA(AfxGetResourceHandle(), menuName);
    if (!menu) return FALSE;
  }
  m_strTitle = title ? title : "";
  // The default rectangle's width would overflow: test for it first.
  int x = rect.left, y = rect.top, w = 0, h = 0;
  // CW_USEDEFAULT is the smallest int, so 0 minus it does not fit. An ordinary rectangle of 100,
  // 50, 500, 350 gives a width of 400 and a height of 300.
  if (rect.left != CW_USEDEFAULT) {
    w = rect.right - rect.left;
    h = rect.bottom - rect.top;
  } else {
    // The system's choice: a cascade position with a generous size.
    x = 40;
    y = 30;
    // Three quarters of the screen with a lower bound: 1920 by 1080 gives 1440 by 810, while a
    // screen 400 wide would give 300 and is raised to 320.
    w = std::max(::GetSystemMetrics(SM_CXSCREEN) * 3 / 4, 320);
    h = std::max(::GetSystemMetrics(SM_CYSCREEN) * 3 / 4, 240);
  }
  if (!CreateEx(exStyle, className, title, style, x, y, w, h, parent ? parent->m_hWnd : nullptr,
                menu, context)) {
    // With no window to own it, the menu loaded above is released here. Just the local handle is
    // used, because a failed creation may already have ended the object.
    if (menu) ::DestroyMenu(menu);
    return FALSE;
  }
  return TRUE;
}

// One id names the title string, the menu, the accelerators and, through m_nIDHelp, the icon. The
// fields are filled before CreateEx because code that runs inside the creation reads them.
BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  m_nIDHelp = id;
  CString title = firstPart(id);
  // Must be set before CreateEx: while WM_CREATE is handled, CMDIFrameWnd::OnCreateClient searches
  // this menu for its window popup.
  m_hMenuDefault = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  // A table set beforehand is kept, which lets frames share one.
  if (!m_hAccelTable) m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  m_strTitle = title;
  HWND h = nullptr;
  {
    int w = std::max(::GetSystemMetrics(SM_CXSCREEN) * 3 / 4, 320);
    int hh = std::max(::GetSystemMetrics(SM_CYSCREEN) * 3 / 4, 240);
    if (!CreateEx(0, nullptr, title, style, 40, 30, w, hh, parent ? parent->m_hWnd : nullptr,
                  m_hMenuDefault, context))
      return FALSE;
    // The handle is copied to a local because a handler of the initial update may destroy the
    // window, and the object is deleted with it. The last test then touches no member.
    h = m_hWnd;
  }
  // With a context, the views are not told here; InitialUpdateFrame sends them the same message
  // once the caller is ready.
  if (!context && ::IsWindow(h)) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  return ::IsWindow(h);
}

// The context given to CreateEx comes back as the creation parameter. An MDI child receives it
// wrapped in another structure, which is why the common work sits in OnCreateHelper.
int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  return OnCreateHelper(cs, static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr));
}

int CFrameWnd::OnCreateHelper(LPCREATESTRUCT cs, CCreateContext* context) {
  // Returning -1 from WM_CREATE makes the system destroy the window and fail the creation. The
  // client is made before RecalcLayout, which needs the pane to exist in order to size it.
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (!OnCreateClient(cs, context)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // Without a context or a view class there is nothing to make, and that counts as success: the
  // frame simply has no view.
  if (context && context->m_pNewViewClass) {
    if (!CreateView(context, AFX_IDW_PANE_FIRST)) return FALSE;
  }
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* obj = context->m_pNewViewClass->CreateObject();
  // The class is known just at run time, so its object may not be a window at all. Such an object
  // has no window to delete it and is deleted here. The view itself starts with an empty rectangle
  // and gets its size from RecalcLayout.
  auto* view = dynamic_cast<CWnd*>(obj);
  if (!view) {
    delete obj;
    return nullptr;
  }
  // A view deletes itself when its window goes, also when creation fails.
  if (!view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW & ~WS_BORDER, CRect(0, 0, 0, 0), this, id, context))
    return nullptr;
  return view;
}

void CFrameWnd::OnDestroy() {
  // The menu the window shows goes with it unless it is a shared one.
  HMENU shown = ::GetMenu(m_hWnd);
  // The menu is taken off the window before it is destroyed, because the system also destroys the
  // menu a window still carries. When the window shows another menu, such as an MDI child's, this
  // block leaves it alone.
  if (shown && shown == m_hMenuDefault) {
    ::SetMenu(m_hWnd, nullptr);
    ::DestroyMenu(m_hMenuDefault);
    m_hMenuDefault = nullptr;
  }
  CWnd::OnDestroy();
}

void CFrameWnd::OnClose() {
  // The application's main window ends the program when it goes.
  CWinApp* app = AfxGetApp();
  // Decided before DestroyWindow, since PostNcDestroy deletes the frame during that call.
  // Afterwards just the locals app and main may be used.
  bool main = app && app->m_pMainWnd == this;
  DestroyWindow();
  if (main) {
    app->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
}

// Frames must be created with new, and no pointer to one may be used after its window is gone.
// CMDIChildWnd::Create also calls this directly to dispose of a child that never got a window.
void CFrameWnd::PostNcDestroy() { delete this; }

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // A minimized frame has no useful client area, so the bars and the pane keep their places until
  // it is restored.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* old) {
  // Passing the focus on lets the keyboard reach the view after the frame is activated.
  if (m_pViewActive && m_pViewActive->m_hWnd)
    m_pViewActive->SetFocus();
  else
    CWnd::OnSetFocus(old);
}

// Each visible docked bar cuts a slice off the remaining rectangle r, and the pane gets what is
// left. In a client area of 800 by 600, a top bar 28 high and a bottom bar 20 high leave 28 to
// 580. A left bar 100 wide placed next is 552 high, and the pane becomes 700 by 552.
void CFrameWnd::RecalcLayout(BOOL) {
  // Moving children sends messages that can lead back here. The flag makes such a nested call
  // return at once, so every path past this point has to reach the reset at the end.
  if (m_bInRecalcLayout || !m_hWnd) return;
  m_bInRecalcLayout = TRUE;
  CRect r;
  GetClientRect(&r);
  // The system lists children from the top of the Z order down. Collecting the handles first
  // allows the walk in the opposite direction and keeps it steady while windows move.
  std::vector<HWND> kids;
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) kids.push_back(c);
  // Bars were made in order; the first made sits outermost.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(*it));
    if (!bar || !(bar->GetStyle() & WS_VISIBLE) || bar->IsFloating()) continue;
    DWORD st = bar->GetBarStyle();
    if (st & CBRS_ALIGN_TOP) {
      CSize s = bar->CalcFixedLayout(TRUE, TRUE);
      bar->MoveWindow(r.left, r.top, r.Width(), s.cy);
      r.top += s.cy;
    } else if (st & CBRS_ALIGN_BOTTOM) {
      CSize s = bar->CalcFixedLayout(TRUE, TRUE);
      bar->MoveWindow(r.left, r.bottom - s.cy, r.Width(), s.cy);
      r.bottom -= s.cy;
    } else if (st & CBRS_ALIGN_LEFT) {
      CSize s = bar->CalcFixedLayout(TRUE, FALSE);
      bar->MoveWindow(r.left, r.top, s.cx, r.Height());
      r.left += s.cx;
    } else if (st & CBRS_ALIGN_RIGHT) {
      CSize s = bar->CalcFixedLayout(TRUE, FALSE);
      bar->MoveWindow(r.right - s.cx, r.top, s.cx, r.Height());
      r.right -= s.cx;
    }
  }
  if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST)) {
    // Bars taller than the client area would give a negative height. In an area 60 high, bars of
    // 40 at the top and 30 at the bottom leave top 40 and bottom 30; bottom becomes 40 and the
    // pane's height 0.
    if (r.bottom < r.top) r.bottom = r.top;
    ::MoveWindow(pane, r.left, r.top, r.Width(), r.Height(), TRUE);
  }
  if (m_dwDockStyle)
    for (CMiniDockFrameWnd* f : GetFloatingFrames()) f->RecalcLayout();
  m_bInRecalcLayout = FALSE;
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, LPCRECT) {
  if (!bar || !bar->m_hWnd) return;
  // Both sides must agree: an edge counts when the bar and the frame both permit it.
  DWORD allowed = bar->m_dwDockStyle & m_dwDockStyle;
  const DockEdge* edge = dockBarId ? edgeById(dockBarId) : nullptr;
  // An id of 0 means no named edge, and the first permitted one in the table wins. If just left
  // and right are permitted, the bar goes left.
  if (!dockBarId)
    for (const DockEdge& e : kDockEdges)
      if (allowed & e.align) {
        edge = &e;
        break;
      }
  if (!edge || !(allowed & edge->align)) {
    // Nowhere it may dock: it stays where it is.
    RecalcLayout();
    return;
  }
  auto* from = dynamic_cast<CMiniDockFrameWnd*>(bar->GetParent());
  // The position of the floating frame is saved before the frame is destroyed, so the bar can
  // later float at the same place. For a bar that was not floating, from becomes null and nothing
  // is destroyed below.
  if (from && bar->IsFloating()) {
    CRect wr;
    from->GetWindowRect(&wr);
    bar->m_ptFloat = POINT{wr.left, wr.top};
    bar->m_bHasFloatPos = TRUE;
  } else {
    from = nullptr;
  }
  bar->m_pDockSite = this;
  bar->m_nLastDockBar = edge->id;
  // The old alignment, borders and floating mark are cleared before the new edge is written;
  // leftover alignment bits would make RecalcLayout pick the wrong branch.
  DWORD style = bar->m_dwStyle & ~DWORD(CBRS_ALIGN_ANY | CBRS_BORDER_ANY | CBRS_FLOATING);
  bar->m_dwStyle = style | edge->align | (bar->m_bInnerBorder ? edge->innerBorder : 0);
  // Moved in, a bar takes the innermost place along its edge.
  if (::GetParent(bar->m_hWnd) != m_hWnd) bar->SetParent(this);
  // Must follow SetParent: destroying the floating frame while the bar is still its child would
  // destroy the bar as well.
  if (from) from->DestroyWindow();
  bar->Invalidate();
  RecalcLayout();
}

// Floats a docked bar in a new frame, or moves the frame of a bar that already floats. The point
// is in screen coordinates and becomes the frame's top left corner.
void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD style) {
  if (!bar || !bar->m_hWnd) return;
  auto* frame = bar->IsFloating() ? dynamic_cast<CMiniDockFrameWnd*>(bar->GetParent()) : nullptr;
  if (!frame) {
    // Read before the alignment bits are overwritten below, since they are the record of the edge
    // the bar is leaving.
    if (const DockEdge* e = edgeOfStyle(bar->m_dwStyle)) bar->m_nLastDockBar = e->id;
    frame = new CMiniDockFrameWnd;
    if (!frame->Create(this, bar, point)) return;  // a frame that failed deletes itself
  }
  bar->m_pDockSite = this;
  // A floating bar has no edge, so the alignment just carries its orientation: left or right for a
  // vertical bar, with right when left is not asked for, and top for a horizontal one.
  DWORD align = (style & CBRS_ORIENT_VERT) ? (style & CBRS_ALIGN_LEFT ? CBRS_ALIGN_LEFT : CBRS_ALIGN_RIGHT)
                                            : CBRS_ALIGN_TOP;
  bar->m_dwStyle = (bar->m_dwStyle & ~DWORD(CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) | CBRS_FLOATING | align;
  if (::GetParent(bar->m_hWnd) != frame->m_hWnd) bar->SetParent(frame);
  // Moves the frame without sizing it. Its own RecalcLayout comes next and can measure the bar in
  // its new style.
  frame->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  frame->RecalcLayout();
  bar->m_ptFloat = point;
  bar->m_bHasFloatPos = TRUE;
  // SW_SHOWNA leaves the activation where it is, so the user's window keeps the keyboard.
  if (bar->GetStyle() & WS_VISIBLE) frame->ShowWindow(SW_SHOWNA);
  bar->Invalidate();
  // Closes the gap the bar left among the docked ones.
  RecalcLayout();
}

// Finds the edge a dragged bar would dock to at a point in screen coordinates. The result is an id
// DockControlBar accepts, or 0 when no edge takes the bar. Nothing is moved.
UINT CFrameWnd::DockBarAt(CControlBar* bar, POINT point) {
  if (!bar || !m_hWnd) return 0;
  DWORD allowed = bar->m_dwDockStyle & m_dwDockStyle;
  CRect c;
  GetClientRect(&c);
  ClientToScreen(&c);
  if (!allowed || !c.PtInRect(point)) return 0;
  // How deep the bars already docked reach in from each edge.
  int depth[4] = {0, 0, 0, 0};
  for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    auto* other = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(h));
    // The dragged bar is left out, or its own thickness would count twice when it is already
    // docked.
    if (!other || other == bar || !(other->GetStyle() & WS_VISIBLE) || other->IsFloating()) continue;
    CRect r;
    other->GetWindowRect(&r);
    for (int i = 0; i < 4; ++i)
      if (other->GetBarStyle() & kDockEdges[i].align) depth[i] += (i < 2) ? r.Height() : r.Width();
  }
  // The bar docks where the mouse is within its own thickness of those bars.
  for (int i = 0; i < 4; ++i) {
    const DockEdge& e = kDockEdges[i];
    if (!(allowed & e.align)) continue;
    bool horizontal = i < 2;
    CSize s = bar->CalcFixedLayout(TRUE, horizontal);
    // With a toolbar 28 high docked at the top and a dragged bar also 28 high, the band reaches 56
    // below the client's top edge. A point 50 down docks there, one 60 down does not.
    int reach = depth[i] + (horizontal ? s.cy : s.cx);
    CRect band = c;
    if (e.align == CBRS_ALIGN_TOP) band.bottom = c.top + reach;
    if (e.align == CBRS_ALIGN_BOTTOM) band.top = c.bottom - reach;
    if (e.align == CBRS_ALIGN_LEFT) band.right = c.left + reach;
    if (e.align == CBRS_ALIGN_RIGHT) band.left = c.right - reach;
    // Bands overlap in the corners, and the first in table order wins: top and bottom go before
    // left and right.
    if (band.PtInRect(point)) return e.id;
  }
  return 0;
}

// Floating frames are top-level windows owned by this frame, not children, so they are found by
// enumeration. The result is a snapshot built anew at each call, with no list to keep in step as
// frames come and go.
std::vector<CMiniDockFrameWnd*> CFrameWnd::GetFloatingFrames() const {
  struct Search {
    HWND owner;
    std::vector<CMiniDockFrameWnd*> found;
  } search{m_hWnd, {}};
  // GetWindow reports a null owner for unowned windows, so a null handle here would match those.
  if (!m_hWnd) return {};
  ::EnumWindows(
      [](HWND h, LPARAM l) -> BOOL {
        auto* s = reinterpret_cast<Search*>(l);
        if (::GetWindow(h, GW_OWNER) == s->owner)
          if (auto* f = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(h))) s->found.push_back(f);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (!bar || !bar->m_hWnd) return;
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  // With delay set, the layout stays as it was until the caller runs RecalcLayout, which allows
  // several bars to change with one pass.
  if (!delay) RecalcLayout();
}

CControlBar* CFrameWnd::GetControlBar(UINT id) {
  // Docked bars are children of the frame and are found directly. A floating bar is a child of its
  // own small frame, so those are searched next.
  if (auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, int(id))))) return bar;
  for (CMiniDockFrameWnd* f : GetFloatingFrames())
    if (auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(::GetDlgItem(f->m_hWnd, int(id)))))
      return bar;
  return nullptr;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* ui) {
  CControlBar* bar = GetControlBar(ui->m_nID);
  if (!bar) {
    // Without such a bar the item is not touched here, and another handler further along the route
    // may still answer. OnBarCheck returns FALSE for the same reason.
    ui->ContinueRouting();
    return;
  }
  ui->SetCheck(bar->IsWindowVisible());
}

BOOL CFrameWnd::OnBarCheck(UINT id) {
  CControlBar* bar = GetControlBar(id);
  if (!bar) return FALSE;
  ShowControlBar(bar, !bar->IsWindowVisible(), FALSE);
  return TRUE;
}

CWnd* CFrameWnd::GetMessageBar() { return GetDescendantWindow(AFX_IDW_STATUS_BAR, TRUE); }

// Text travels in lParam with an id of 0, and the overload below sends an id with no text. Sent,
// not posted, so the caller's text need stay valid just for the call.
void CFrameWnd::SetMessageText(LPCSTR text) { SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(text)); }
void CFrameWnd::SetMessageText(UINT id) { SendMessage(WM_SETMESSAGESTRING, id, 0); }

void CFrameWnd::GetMessageString(UINT id, CString& text) const {
  text = promptOf(id);
  // The idle prompt has a built-in text for programs whose resources lack the string. Other
  // missing prompts stay empty.
  if (text.IsEmpty() && id == AFX_IDS_IDLEMESSAGE) text = "Ready";
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  // The previous id is the return value, and both ids are recorded even when there is no message
  // bar. After plain text both are 0, so the idle update finds them equal and leaves the text
  // standing.
  UINT last = m_nIDLastMessage;
  m_nIDLastMessage = UINT(wParam);
  // The prompt shown is the one tracked, so that the idle update keeps a
  // toolbar button's prompt rather than taking it back.
  m_nIDTracking = UINT(wParam);
  CWnd* bar = GetMessageBar();
  if (!bar) return last;
  if (lParam) {
    bar->SetWindowText(reinterpret_cast<LPCSTR>(lParam));
  } else if (wParam) {
    CString s;
    GetMessageString(UINT(wParam), s);
    bar->SetWindowText(s);
  } else {
    bar->SetWindowText("");
  }
  return last;
}

void CFrameWnd::OnMenuSelect(UINT item, UINT flags, HMENU menu) {
  // System commands from 0xF000 up map to consecutive strings, one for every 16 values. SC_CLOSE
  // is 0xF060, so 0x60 shifted right by 4 gives AFX_IDS_SCFIRST + 6. Separators and popups get 0,
  // which clears the bar.
  UINT id;
  if (flags == 0xFFFF && !menu)
    id = AFX_IDS_IDLEMESSAGE;  // the menu closed
  else if (flags & (MF_SEPARATOR | MF_POPUP))
    id = 0;
  else if (item >= 0xF000)
    id = AFX_IDS_SCFIRST + ((item - 0xF000) >> 4);
  else
    id = item;
  // Moving within the same item sends nothing, which avoids needless redrawing of the bar.
  if (id != m_nIDTracking) {
    m_nIDTracking = id;
    SendMessage(WM_SETMESSAGESTRING, id, 0);
  }
}

LRESULT CFrameWnd::OnExitMenuLoop(WPARAM, LPARAM) {
  if (m_nIDTracking != AFX_IDS_IDLEMESSAGE) {
    m_nIDTracking = AFX_IDS_IDLEMESSAGE;
    SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
  }
  return 0;
}

void CFrameWnd::OnInitMenuPopup(HMENU popup, UINT, BOOL sysMenu) {
  if (sysMenu) return;
  MenuCmdUI ui;
  ui.m_pMenu = popup;
  // A failed count is -1, and the loop then does not run.
  int count = ::GetMenuItemCount(popup);
  ui.m_nIndexMax = UINT(count);
  for (int i = 0; i < count; ++i) {
    UINT id = ::GetMenuItemID(popup, i);
    // GetMenuItemID gives 0 for a separator and -1 for an item that opens a popup.
    if (id == 0 || id == UINT(-1)) continue;  // separators and popups keep their state
    ui.m_nIndex = UINT(i);
    ui.m_nID = id;
    // System commands and the MDI window list have no handlers of their own.
    ui.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000 && id < AFX_IDM_FIRST_MDICHILD);
  }
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  // A hidden frame has nothing on show to keep current.
  if (!(GetStyle() & WS_VISIBLE)) return 0;
  OnUpdateFrameTitle(TRUE);
  // The message bar catches up with the prompt being tracked (at first the idle prompt).
  if (m_nIDTracking != m_nIDLastMessage) SendMessage(WM_SETMESSAGESTRING, m_nIDTracking, 0);
  // Floating bars are not among the frame's children: they are told here.
  if (m_dwDockStyle)
    for (CMiniDockFrameWnd* f : GetFloatingFrames())
      if (f->GetStyle() & WS_VISIBLE) f->SendMessageToDescendants(WM_IDLEUPDATECMDUI, wParam, 0, TRUE, TRUE);
  return 0;
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!addToTitle) return;
  CDocument* doc = GetActiveDocument();
  CString t = m_strTitle;
  if (doc && !doc->GetTitle().IsEmpty()) t = doc->GetTitle() + " - " + m_strTitle;
  CString now;
  GetWindowText(now);
  // This runs at idle time, so the caption is written just when it differs; setting it each time
  // would redraw it again and again.
  if (now != t) SetWindowText(t);
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* v = m_pViewActive;
  return v ? v->GetDocument() : nullptr;
}

CFrameWnd* CFrameWnd::GetParentFrame() const {
  // The search starts at the parent, so a frame does not find itself. GetParent gives the owner of
  // an owned popup window, so the climb can pass from such a window to the frame that owns it.
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
    if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h))) return f;
  return nullptr;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (view == old) return;
  // Stored before the notifications, so a view that asks for the active view in OnActivateView
  // already gets the new one. The old view is told first, then the new one.
  m_pViewActive = view;
  if (notify && old && old->m_hWnd) old->OnActivateView(FALSE, view, old);
  if (notify && view && view->m_hWnd) view->OnActivateView(TRUE, view, old);
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
  // A view already made active is kept. Otherwise the one in the first pane is taken, without a
  // notification.
  if (!m_pViewActive) {
    if (auto* v = dynamic_cast<CView*>(GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE))) SetActiveView(v, FALSE);
  }
  // The views are updated before the frame is shown, so their first painting can already use what
  // the update prepared.
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  if (makeVisible) ActivateFrame();
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int cmdShow) {
  // -1 leaves the choice to the frame: a minimized one is restored, any other just shown.
  if (cmdShow == -1) cmdShow = IsIconic() ? SW_RESTORE : SW_SHOW;
  ShowWindow(cmdShow);
  BringWindowToTop();
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The active view (and through it its document) first, then the frame,
  // then the application.
  if (CView* v = m_pViewActive; v && v->m_hWnd && v->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, extra, handlerInfo);
}

// Keys are tried against the accelerator table before normal dispatch. TRUE means the message was
// used up and must not be dispatched again.
BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable &&
      ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg))
    return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

// --- CMDIFrameWnd -----------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)

namespace {
// Posted to the MDI frame when its active child changed.
constexpr UINT kActiveChildChanged = 0x0370;
}  // namespace

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
  ON_MESSAGE(kActiveChildChanged, OnActiveChildChanged)
  ON_UPDATE_COMMAND_UI(ID_WINDOW_ARRANGE, OnUpdateMDIWindowCmd)
  ON_UPDATE_COMMAND_UI(ID_WINDOW_CASCADE, OnUpdateMDIWindowCmd)
  ON_UPDATE_COMMAND_UI(ID_WINDOW_TILE_HORZ, OnUpdateMDIWindowCmd)
  ON_UPDATE_COMMAND_UI(ID_WINDOW_TILE_VERT, OnUpdateMDIWindowCmd)
  ON_COMMAND_EX(ID_WINDOW_ARRANGE, OnMDIWindowCmd)
  ON_COMMAND_EX(ID_WINDOW_CASCADE, OnMDIWindowCmd)
  ON_COMMAND_EX(ID_WINDOW_TILE_HORZ, OnMDIWindowCmd)
  ON_COMMAND_EX(ID_WINDOW_TILE_VERT, OnMDIWindowCmd)
END_MESSAGE_MAP()

BOOL CMDIFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  return CFrameWnd::LoadFrame(id, style, parent, context);
}

// The window popup is recognized by a command id in the range below, not by its caption, and the
// rightmost match wins. A bar item without a popup gives a null submenu and a count of -1, so the
// inner loop skips it.
HMENU CMDIFrameWnd::GetWindowMenuPopup(HMENU bar) {
  int n = ::GetMenuItemCount(bar);
  for (int i = n - 1; i >= 0; --i) {
    HMENU pop = ::GetSubMenu(bar, i);
    int m = ::GetMenuItemCount(pop);
    for (int k = 0; k < m; ++k) {
      UINT id = ::GetMenuItemID(pop, k);
      if (id >= ID_WINDOW_NEW && id <= 0xE13F) return pop;
    }
  }
  return nullptr;
}

// The view class in the context is ignored, as views belong to the children here. The client is
// given the first pane's id, so RecalcLayout sizes it like any pane.
BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT cs, CCreateContext*) {
  return CreateClient(cs, CMenu::FromHandle(GetWindowMenuPopup(m_hMenuDefault)));
}

BOOL CMDIFrameWnd::CreateClient(LPCREATESTRUCT, CMenu* windowMenu) {
  // The class has to be registered before a window of it can be created.
  platformRegisterMdiClient();
  // The client numbers its children from this id and lists them in the window menu.
  // OnInitMenuPopup exempts the same ids from automatic graying.
  CLIENTCREATESTRUCT ccs{windowMenu ? windowMenu->m_hMenu : nullptr, AFX_IDM_FIRST_MDICHILD};
  m_hWndMDIClient = ::CreateWindowExA(WS_EX_CLIENTEDGE, MDICLIENT_CLASS, nullptr,
                                      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                      m_hWnd, reinterpret_cast<HMENU>(uintptr_t(AFX_IDW_PANE_FIRST)),
                                      AfxGetInstanceHandle(), &ccs);
  return m_hWndMDIClient != nullptr;
}

// DefFrameProcA answers WM_SIZE by stretching the client over the whole frame, which would cover
// the docked bars.
LRESULT CMDIFrameWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The frame's own layout places the client; the rest is the MDI frame's.
  if (msg == WM_SIZE) return ::DefWindowProcA(m_hWnd, msg, wParam, lParam);
  return ::DefFrameProcA(m_hWnd, m_hWndMDIClient, msg, wParam, lParam);
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
  if (child) ::SendMessageA(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  HWND h = reinterpret_cast<HWND>(::SendMessageA(m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(maximized)));
  // Null when no child is active, or when the active window has no CMDIChildWnd object attached.
  return dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(h));
}

void CMDIFrameWnd::MDIMaximize(CWnd* child) {
  if (child) ::SendMessageA(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}
void CMDIFrameWnd::MDIRestore(CWnd* child) {
  if (child) ::SendMessageA(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}
void CMDIFrameWnd::MDINext() { ::SendMessageA(m_hWndMDIClient, WM_MDINEXT, 0, 0); }
void CMDIFrameWnd::MDICascade() { ::SendMessageA(m_hWndMDIClient, WM_MDICASCADE, 0, 0); }
void CMDIFrameWnd::MDITile(int how) { ::SendMessageA(m_hWndMDIClient, WM_MDITILE, WPARAM(how), 0); }
void CMDIFrameWnd::MDIIconArrange() { ::SendMessageA(m_hWndMDIClient, WM_MDIICONARRANGE, 0, 0); }

// Returns the menu that was shown before. The menu bar is not redrawn by this message, so the
// caller follows it with DrawMenuBar, as OnMDIActivate does.
CMenu* CMDIFrameWnd::MDISetMenu(CMenu* frameMenu, CMenu* windowMenu) {
  HMENU old = reinterpret_cast<HMENU>(::SendMessageA(m_hWndMDIClient, WM_MDISETMENU,
                                                     reinterpret_cast<WPARAM>(frameMenu ? frameMenu->m_hMenu : nullptr),
                                                     reinterpret_cast<LPARAM>(windowMenu ? windowMenu->m_hMenu : nullptr)));
  return CMenu::FromHandle(old);
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* c = MDIGetActive();
  return c ? static_cast<CFrameWnd*>(c) : this;
}

// CFrameWnd's route repeats this pattern inside the child, so the order is the child's view, the
// child, the application, and then the frame's own route.
BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // The active child (its view, its document) sees a command first.
  if (CMDIChildWnd* c = MDIGetActive(); c && c->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
    // The MDI keys, such as Ctrl+F4 and Ctrl+F6, go before both tables, so no accelerator can take
    // them over.
    if (::TranslateMDISysAccel(m_hWndMDIClient, msg)) return TRUE;
    // The active child's table first, then the frame's.
    CMDIChildWnd* c = MDIGetActive();
    // The child's table is translated against the frame's window. The resulting command arrives at
    // the frame, whose OnCmdMsg offers it to the active child first.
    if (c && c->m_hAccelTable && ::TranslateAcceleratorA(m_hWnd, c->m_hAccelTable, msg)) return TRUE;
    if (m_hAccelTable && ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg)) return TRUE;
  }
  // CWnd's version is called, not CFrameWnd's, which would try the frame's table a second time.
  return CWnd::PreTranslateMessage(msg);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL) {
  // The client adds the maximized child's title itself.
  CString now;
  GetWindowText(now);
  // A caption that merely begins with the frame's title is left alone. With a maximized child it
  // reads like "App - [Doc]", Find returns 0, and the addition survives.
  if (now.Find(m_strTitle) != 0) SetWindowText(m_strTitle);
}

BOOL CMDIFrameWnd::OnMDIWindowCmd(UINT id) {
  switch (id) {
    case ID_WINDOW_ARRANGE: MDIIconArrange(); break;
    case ID_WINDOW_CASCADE: MDICascade(); break;
    case ID_WINDOW_TILE_HORZ: MDITile(MDITILE_HORIZONTAL); break;
    case ID_WINDOW_TILE_VERT: MDITile(MDITILE_VERTICAL); break;
    // FALSE reports the command as not handled, so routing goes on.
    default: return FALSE;
  }
  return TRUE;
}

void CMDIFrameWnd::OnUpdateMDIWindowCmd(CCmdUI* ui) { ui->Enable(MDIGetActive() != nullptr); }

void CMDIFrameWnd::activeChildChanged() {
  // Posted, not done here: the child that goes still has its handle while
  // it is told, and the commands would be routed to it.
  if (m_hWnd) PostMessage(kActiveChildChanged);
}

LRESULT CMDIFrameWnd::OnActiveChildChanged(WPARAM, LPARAM) {
  // What the thread's idle time does for its main window: a dialog or box
  // that a command of the child left up keeps that time away, and the
  // toolbar would offer the gone child's commands over an empty frame.
  CWinThread::UpdateCmdUIOf(this);
  return 0;
}

// --- CMDIChildWnd -------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_MDIACTIVATE()
END_MESSAGE_MAP()

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  // A child's parent is the MDI client, and the client's parent is the frame, hence the two steps.
  HWND client = ::GetParent(m_hWnd);
  return dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(client)));
}

BOOL CMDIChildWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  m_nIDHelp = id;
  m_strTitle = firstPart(id);
  // A menu set beforehand is kept and shared. It is not given to the child window: OnMDIActivate
  // puts it on the MDI frame while this child is active.
  if (!m_hMenuShared) m_hMenuShared = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  if (!m_hAccelTable) m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  auto* frame = dynamic_cast<CMDIFrameWnd*>(parent ? parent : AfxGetMainWnd());
  if (!frame) return FALSE;
  if (!Create(nullptr, m_strTitle, style, rectDefault, frame, context)) return FALSE;
  if (!context) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  return TRUE;
}

BOOL CMDIChildWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect,
                          CMDIFrameWnd* parent, CCreateContext* context) {
  if (!parent) parent = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!parent || !parent->m_hWndMDIClient) return FALSE;
  CREATESTRUCT cs{};
  cs.style = LONG(style);
  cs.lpszClass = className;
  cs.lpszName = title;
  if (!PreCreateWindow(cs)) {
    // No window exists yet whose end would delete the object, so it is deleted here. The caller
    // must not use the pointer after this.
    PostNcDestroy();
    return FALSE;
  }
  m_strTitle = title ? title : "";
  bool useDefault = rect.left == CW_USEDEFAULT;
  // The left edge alone decides whether all four values are left to the system. WS_VISIBLE and
  // WS_MAXIMIZE are held back: ActivateFrame shows the child later, and maximizing is requested
  // below once the window exists.
  MDICREATESTRUCTA mcs{cs.lpszClass, title, AfxGetInstanceHandle(),
                       useDefault ? CW_USEDEFAULT : int(rect.left), useDefault ? CW_USEDEFAULT : int(rect.top),
                       useDefault ? CW_USEDEFAULT : int(rect.right - rect.left),
                       useDefault ? CW_USEDEFAULT : int(rect.bottom - rect.top),
                       DWORD(cs.style) & ~DWORD(WS_VISIBLE | WS_MAXIMIZE), reinterpret_cast<LPARAM>(context)};
  // Must be set before WM_MDICREATE is sent. The client creates the window within that call, and
  // the hook needs the object at that moment.
  tPendingChild = this;
  if (!tChildHook) tChildHook = ::SetWindowsHookExA(WH_CBT, childCreateHook, nullptr, ::GetCurrentThreadId());
  HWND h = reinterpret_cast<HWND>(::SendMessageA(parent->m_hWndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  ::UnhookWindowsHookEx(tChildHook);
  tChildHook = nullptr;
  // A pointer still pending means the hook never saw a window, so none will delete the object. It
  // is withdrawn, lest the next window of the thread be attached to it, and the object is deleted.
  if (tPendingChild) {
    tPendingChild = nullptr;
    PostNcDestroy();
    return FALSE;
  }
  if (h && (style & WS_MAXIMIZE)) parent->MDIMaximize(this);
  return h != nullptr;
}

int CMDIChildWnd::OnCreate(LPCREATESTRUCT cs) {
  // For an MDI child the system passes the MDICREATESTRUCT as the creation parameter, and the
  // context lies in its lParam, where Create put it.
  auto* mcs = cs ? static_cast<MDICREATESTRUCTA*>(cs->lpCreateParams) : nullptr;
  return OnCreateHelper(cs, mcs ? reinterpret_cast<CCreateContext*>(mcs->lParam) : nullptr);
}

LRESULT CMDIChildWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper && m_pfnSuper != ::DefMDIChildProcA) return ::CallWindowProcA(m_pfnSuper, m_hWnd, msg, wParam, lParam);
  return ::DefMDIChildProcA(m_hWnd, msg, wParam, lParam);
}

void CMDIChildWnd::MDIDestroy() {
  HWND client = ::GetParent(m_hWnd);
  ::SendMessageA(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

// An MDI child must go through WM_MDIDESTROY, which lets the client activate another child and
// update its window list. The object may be deleted during the call, so no member is read
// afterwards.
BOOL CMDIChildWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  MDIDestroy();
  return TRUE;
}

void CMDIChildWnd::ActivateFrame(int cmdShow) {
  CMDIFrameWnd* frame = GetMDIFrame();
  BOOL maximized = FALSE;
  CMDIChildWnd* active = frame ? frame->MDIGetActive(&maximized) : nullptr;
  // By default a new child follows the active one: it opens maximized if that one is.
  if (cmdShow == -1) cmdShow = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  // Create left the child hidden, so it is shown first without activation, and the activation then
  // goes through the client.
  if (!IsWindowVisible()) ShowWindow(SW_SHOWNOACTIVATE);
  if (frame && active != this) frame->MDIActivate(this);
  if (frame && (cmdShow == SW_SHOWMAXIMIZED || cmdShow == SW_MAXIMIZE)) frame->MDIMaximize(this);
}

void CMDIChildWnd::OnMDIActivate(BOOL activate, CWnd* activated, CWnd*) {
  CMDIFrameWnd* frame = GetMDIFrame();
  if (!frame) return;
  frame->activeChildChanged();
  // Both the child losing activation and the one gaining it get this message. The loser leaves the
  // menu alone when another child takes over, since that child sets its own; this avoids switching
  // to the frame's menu and back.
  if (activate) {
    HMENU menu = m_hMenuShared ? m_hMenuShared : frame->m_hMenuDefault;
    frame->MDISetMenu(CMenu::FromHandle(menu), CMenu::FromHandle(frame->GetWindowMenuPopup(menu)));
  } else if (!activated) {
    // The last child goes: the frame's own menu comes back.
    frame->MDISetMenu(CMenu::FromHandle(frame->m_hMenuDefault),
                      CMenu::FromHandle(frame->GetWindowMenuPopup(frame->m_hMenuDefault)));
  }
  ::DrawMenuBar(frame->m_hWnd);
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!addToTitle) return;
  CDocument* doc = GetActiveDocument();
  // Without a document the title given at creation stays.
  if (!doc) return;
  CString now;
  GetWindowText(now);
  if (now != doc->GetTitle()) SetWindowText(doc->GetTitle());
}

// Skips CFrameWnd's version, which would translate the child's table against the child's own
// window.
BOOL CMDIChildWnd::PreTranslateMessage(MSG* msg) {
  // The MDI frame translates keys for its active child.
  return CWnd::PreTranslateMessage(msg);
}

// --- CMiniFrameWnd ------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)

BOOL CMiniFrameWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, className, title, style, rect, parent, id);
}

BOOL CMiniFrameWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, const RECT& rect,
                             CWnd* parent, UINT id) {
  m_strTitle = title ? title : "";
  // A tool window has the small caption; the MFS_ styles are the class library's.
  style &= ~(MFS_SYNCACTIVE | MFS_4THICKFRAME | MFS_THICKFRAME | MFS_MOVEFRAME);
  // The extended style applies just to windows with a caption; one without keeps the caller's
  // extended style unchanged.
  if (style & WS_CAPTION) exStyle |= WS_EX_TOOLWINDOW;
  // For a child window the menu argument carries its id, which is why the number is cast to a menu
  // handle.
  return CWnd::CreateEx(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                        reinterpret_cast<HMENU>(uintptr_t(id)), nullptr);
}
