// The class library's window: a C++ object attached to a window handle.
// Messages reach the object through its message map; the permanent map
// finds the object of a handle; objects can delete themselves after the
// window goes (PostNcDestroy).
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/geometry.h"
#include "platform/mfc/msgmap.h"
#include "platform/ui/wingdi.h"

// Puts a C++ object around a Win32 window handle. Inline members hand m_hWnd to the system
// function, and those that yield another window turn its handle back into an object with
// FromHandle. Incoming messages are the other direction: the free window procedures at the end are
// friends of the class, and the virtual message functions and On... handlers are where a derived
// class steps in. Handles rather than object addresses identify windows, so an object is of use
// only while its handle names a living window.
class CDC;
class CFont;
class CMenu;
class CScrollBar;
class CListBox;

// Object and window have separate lifetimes: the object exists before its window is created or
// attached, and may outlive it until PostNcDestroy or its owner deletes it.
class CWnd : public CCmdTarget {
 public:
  // Null until a window is attached. The inline members pass it on unchecked, and null has a
  // meaning of its own to some system calls: InvalidateRect then redraws all windows, and SetTimer
  // makes a timer that belongs to no window.
  HWND m_hWnd = nullptr;

  CWnd();
  ~CWnd() override;

  // --- handles and objects ---
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }
  // Compares handles, not addresses: a temporary and a permanent object for one window are equal,
  // and so are two objects that both have no window yet.
  BOOL operator==(const CWnd& o) const { return m_hWnd == o.m_hWnd; }
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // The object permanently attached to a handle, or null.
  static CWnd* FromHandlePermanent(HWND hwnd);
  // That object, else a temporary one deleted at the next idle time.
  static CWnd* FromHandle(HWND hwnd);
  // Once this has run, a pointer to a temporary object from FromHandle is dead; keep the HWND
  // across messages, not the pointer.
  static void DeleteTempMap();
  // Takes over an existing window (a control made by the system).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // --- creation and destruction ---
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* context = nullptr);
  // The system reads idOrMenu by the style: a child window takes it as its control id, an
  // overlapped or popup window as its menu handle.
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  // cs is passed by modifiable reference, so an override can change the class, style or size
  // before the window exists.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // An override that deletes the object must touch no member afterwards, and the object must then
  // come from new, not from the stack or from inside another object.
  virtual void PostNcDestroy();
  virtual void PreSubclassWindow();

  // --- messages ---
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Returns before the message is handled, so lParam must not point to a local variable of the
  // sender; SendMessage waits and has no such limit.
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SendMessageToDescendants(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE,
                                BOOL permanentOnly = FALSE);
  static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // Whether the message was handled comes back apart from its result, because zero is a valid
  // result too.
  virtual BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A control's notification handed back to it first; TRUE when it took it.
  virtual BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The default handling of the message being handled now.
  LRESULT Default();
  static const MSG* GetCurrentMessage();

  // --- state ---
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  // The leading :: is needed here and in the members like it: inside the class the bare name finds
  // the member, which hides the system function.
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id);
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  // The size includes the terminating null: with size 5, the text Account arrives as Acco and the
  // result is 4.
  int GetWindowText(LPSTR buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }
  void GetWindowText(CString& text) const;
  // Leaves out the terminating null: a length of 7 needs a buffer of 8.
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  // The result is the earlier state, not success: nonzero means the window was disabled before the
  // call.
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  // The null test comes first, so a null wnd gives FALSE instead of being dereferenced. Children
  // at any depth count, the window itself does not.
  BOOL IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  // Turning drawing back on does not repaint what changed meanwhile; follow it with Invalidate.
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }

  // --- family ---
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  // A null parent makes the desktop the parent. The result is the former parent, and the WS_CHILD
  // and WS_POPUP styles stay as they were.
  CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
  CWnd* GetOwner() const;
  void SetOwner(CWnd* owner);
  CWnd* GetTopLevelParent() const;
  // The result may be a temporary plain CWnd, so cast it to a control class only when an object of
  // that class is attached to the control.
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
  CWnd* GetNextWindow(UINT cmd = GW_HWNDNEXT) const { return GetWindow(cmd); }
  // The topmost child in the Z order, not an ancestor; GetTopLevelParent goes the other way.
  CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
  CWnd* GetDescendantWindow(int id, BOOL permanentOnly = FALSE) const;
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  // Returns the window that had the focus before, not this one; SetCapture and SetActiveWindow
  // likewise return the previous holder.
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
  // Takes screen coordinates; a point from a mouse message has to go through ClientToScreen first.
  static CWnd* WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }

  // --- position and size ---
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  // Turns edges into a size: {10, 20, 110, 70} moves the window to 10, 20 and makes it 100 wide
  // and 50 high.
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  // Gives screen coordinates, while MoveWindow places a child relative to its parent's client
  // area, so convert with the parent's ScreenToClient in between.
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  // Left and top are zero, so right and bottom are the width and height.
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void MapWindowPoints(CWnd* to, LPPOINT p, UINT n) const { ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, p, n); }
  // Passes the rectangle as two points, left-top and right-bottom, which works because a RECT is
  // four LONGs in that order. A null target means the screen.
  void MapWindowPoints(CWnd* to, LPRECT r) const {
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(r), 2);
  }
  BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const { return ::GetWindowPlacement(m_hWnd, wp); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* wp) { return ::SetWindowPlacement(m_hWnd, wp); }
  void CenterWindow(CWnd* alternateOwner = nullptr);
  BOOL FlashWindow(BOOL invert) { return ::FlashWindow(m_hWnd, invert); }

  // --- painting ---
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
  // Sends WM_PAINT at once, past the queue, but only when something is invalid.
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  // With the defaults the whole client area is erased and painted before the call returns. A
  // region, when given, is used instead of the rectangle.
  BOOL RedrawWindow(LPCRECT r = nullptr, HRGN rgn = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  BOOL GetUpdateRect(LPRECT r, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, r, erase); }
  // Positive distances move the content right and down; the uncovered strip becomes invalid and is
  // painted later.
  void ScrollWindow(int dx, int dy, LPCRECT scroll = nullptr, LPCRECT clip = nullptr) {
    ::ScrollWindow(m_hWnd, dx, dy, scroll, clip);
  }
  // Pair this and GetWindowDC with ReleaseDC, but BeginPaint with EndPaint.
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* dc);
  // For use while handling WM_PAINT: it validates the update region, without which the system
  // would keep sending WM_PAINT.
  CDC* BeginPaint(PAINTSTRUCT* ps);
  void EndPaint(PAINTSTRUCT* ps);

  // --- timers, scroll bars, menus ---
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  // A WM_TIMER already in the queue still arrives afterwards.
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, bar, pos, redraw); }
  int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
  void SetScrollRange(int bar, int lo, int hi, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, bar, lo, hi, redraw); }
  void GetScrollRange(int bar, int* lo, int* hi) const { ::GetScrollRange(m_hWnd, bar, lo, hi); }
  void ShowScrollBar(UINT bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, int(bar), show); }
  HMENU GetMenuHandle() const { return ::GetMenu(m_hWnd); }
  // Dialog-item conveniences.
  void SetDlgItemText(int id, LPCSTR text) { ::SetWindowTextA(::GetDlgItem(m_hWnd, id), text); }
  // Zero means either an empty text or no control with this id.
  int GetDlgItemText(int id, LPSTR buffer, int size) const { return ::GetWindowTextA(::GetDlgItem(m_hWnd, id), buffer, size); }
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(::GetDlgItem(m_hWnd, id), msg, wParam, lParam);
  }

  // The handler that the message-map entries call; the defaults do what
  // the window would do without them.
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();
  afx_msg void OnClose();
  // The size is that of the client area and is zero when minimized, so guard divisions by it.
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnPaint();
  afx_msg void OnNcPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
  afx_msg void OnActivateApp(BOOL active, DWORD thread);
  afx_msg void OnEnable(BOOL enable);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg int OnMouseActivate(CWnd* top, UINT hitTest, UINT message);
  // Client coordinates, which can be negative while the window holds the capture.
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMButtonDown(UINT flags, CPoint point);
  afx_msg void OnMButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnSysKeyUp(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnSysChar(UINT ch, UINT repeat, UINT flags);
  // The position counts only for the thumb codes. The bar is null when the message comes from the
  // window's own scroll bar.
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnSysColorChange();
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg BOOL OnQueryEndSession();
  afx_msg void OnEndSession(BOOL ending);
  afx_msg BOOL OnQueryNewPalette();
  afx_msg void OnPaletteChanged(CWnd* focus);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  afx_msg int OnCompareItem(int id, LPCOMPAREITEMSTRUCT cis);
  afx_msg void OnDeleteItem(int id, LPDELETEITEMSTRUCT dis);
  // The system does not delete the returned brush, so it must outlive the call and stay owned by
  // the window's code.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
  afx_msg void OnWindowPosChanged(WINDOWPOS* wp);
  afx_msg void OnWindowPosChanging(WINDOWPOS* wp);
  afx_msg UINT OnGetDlgCode();
  // In screen coordinates, unlike the point of the client mouse handlers.
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnCaptureChanged(CWnd* wnd);
  afx_msg void OnParentNotify(UINT message, LPARAM lParam);
  // Returns -2 when the key was fully handled, -1 for the default action, or the index of an item
  // to apply the default action to.
  afx_msg int OnVKeyToItem(UINT key, CListBox* list, UINT index);
  afx_msg int OnCharToItem(UINT ch, CListBox* list, UINT index);
  afx_msg void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu);
  // Screen coordinates, or -1, -1 when the menu was asked for from the keyboard.
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  afx_msg void OnDropFiles(HANDLE drop);
  afx_msg void OnSettingChange(UINT flags, LPCSTR section);

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the procedure this object took over, if any
  // A window of another class (a control) made for this object is taken
  // over: its own procedure becomes the one this object falls back on.
  void takeOverProcedure();
  // Kept as a handle, so it does not depend on the lifetime of the owner's object.
  HWND m_hWndOwner = nullptr;
  LRESULT CallSuper(UINT msg, WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

  friend struct AfxCreateHookAccess;
  friend struct AfxMdiChildAccess;
  // A free function has no access to protected and private members without this.
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT AfxCallWndProc(CWnd*, HWND, UINT, WPARAM, LPARAM);

 private:
  bool m_temporary = false;
};

// The window procedure of every class-library window.
LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Takes the object beside the handle, so the caller must have found it already.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Registers (once) a window class of the class library with these
// attributes and returns its name; the name stays valid.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);
// The class library's own window class for plain windows ("AfxWnd").
#define AFX_WND_CLASS "AfxWnd"
BOOL AfxRegisterClass(WNDCLASSA* wc);
