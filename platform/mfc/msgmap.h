// Message maps and command routing. A map is a table of entries, each with
// the message (or command id and notification code) it takes and a small
// function that unpacks the parameters and calls the handler, so a handler
// of the wrong shape does not compile.
//
//   BEGIN_MESSAGE_MAP(CMainFrame, CWnd)
//     ON_WM_CREATE()
//     ON_MESSAGE(WM_USER + 4, OnShowMessage)
//     ON_REGISTERED_MESSAGE(g_packetReceived, OnPacket)
//     ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
//     ON_UPDATE_COMMAND_UI(ID_FILE_OPEN, OnUpdateFileOpen)
//     ON_BN_CLICKED(IDC_GO, OnGo)
//   END_MESSAGE_MAP()
#pragma once

#include "platform/mfc/object.h"
#include "platform/ui/winuser.h"

// Turns a class's list of ON_ macros into a static table whose rows match a message or command and
// hold a function that unpacks the parameters and calls the handler. Tables are linked from
// derived class to base, and CCmdTarget searches them in that order, so a derived entry hides the
// base's. Commands, control notifications and UI updates share the id and code columns, with the
// code telling them apart. For a UI update, a CCmdUI travels through the same route as the extra
// argument, and the handler sets the command's state through it.
class CCmdTarget;
class CCmdUI;
class CWnd;

// Command notification codes: a command, or a request to update its UI.
#define CN_COMMAND 0
// Entries for a command and for its UI update can share an id, since their codes are 0 and all
// ones. Passed as an int it becomes -1 and is converted back before the comparison.
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))
// Sent by the thread's idle loop to windows, to update their command UI.
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_SETMESSAGESTRING 0x0362
#define WM_COMMANDHELP 0x0365
// Added to a message so a parent can hand a control's notification back to it.
#define WM_REFLECT_BASE 0xBC00

// Handler call: returns TRUE when it handled the message; *result is the
// message's result. For commands, wParam is the command id and extra the
// CCmdUI (updates) or notification data.
typedef BOOL (*AfxMsgCall)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, void* extra,
                           LRESULT* result);

// Rows are searched in order and the first match wins, so a single id must stand before a range
// that includes it. Both ends of the id range are included.
struct AFX_MSGMAP_ENTRY {
  // Since 0 ends the table, a row for message number 0 would hide all rows after it.
  UINT nMessage;            // window message; WM_COMMAND or WM_NOTIFY for commands; 0 ends
  UINT nCode;               // notification code of commands
  UINT nID;                 // first command id
  UINT nLastID;             // last command id
  // The address is stored rather than the id, because the id is known only once the program has
  // registered the message; it is read anew at each lookup.
  const UINT* pRegistered;  // for ON_REGISTERED_MESSAGE: the registered id's variable
  AfxMsgCall call;
};

struct AFX_MSGMAP {
  // A function rather than a pointer to the map, since each map is a static local that exists only
  // after its function has been called. Null in the root class, which ends the walk.
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// What a WM_NOTIFY handler gets.
struct AFX_NOTIFY {
  // The handler stores here what the notification should return to the control.
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// When not null, OnCmdMsg only says whether a handler exists.
struct AFX_CMDHANDLERINFO {
  // Set to the object whose map has the entry; left alone when none is found.
  CCmdTarget* pTarget;
};

#define afx_msg

// The static function names this class's own map, so a derived map can link to it; the virtual one
// gives the map of the object's real class, where a search starts. Members declared after this
// macro are protected until another access label.
#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function and a table that END_MESSAGE_MAP must close. The rows' functions are written
// inside a member function, so they may call protected handlers, and ThisClass gives them the type
// to cast the target to. A wrong baseClass breaks the chain: the handlers of skipped classes are
// not found.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }    \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                     \
    using ThisClass [[maybe_unused]] = theClass;                                        \
    using TheBaseClass = baseClass;                                                     \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the ending row, then links the table to the base class's map.
#define END_MESSAGE_MAP()                                                               \
  {0, 0, 0, 0, nullptr, nullptr}                                                        \
  }                                                                                     \
  ;                                                                                     \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                   \
  }

// --- entry builders --------------------------------------------------------------------
#define AFX_CALL(body)                                                                   \
  [](CCmdTarget* t_, WPARAM wParam, LPARAM lParam, void* extra, LRESULT* result) -> BOOL { \
    ThisClass* self = static_cast<ThisClass*>(t_);                                       \
    (void)self;                                                                          \
    (void)wParam;                                                                        \
    (void)lParam;                                                                        \
    (void)extra;                                                                         \
    (void)result;                                                                        \
    body;                                                                                \
    return TRUE;                                                                         \
  }
// The comma belongs to the macro, so rows are listed without separators. A body that does not
// assign *result leaves the value the caller put there.
#define AFX_MSG(msg, body) {UINT(msg), 0, 0, 0, nullptr, AFX_CALL(body)},

// Numeric and registered messages: LRESULT fn(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) AFX_MSG(message, *result = self->memberFxn(wParam, lParam))
// The message column holds UINT(-1) because 0 would end the table; lookup goes by the variable's
// address, so the argument must be a variable that outlives the map.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {UINT(-1), 0, 0, 0, &(nMessageVariable), AFX_CALL(*result = self->memberFxn(wParam, lParam))},
// WM_USER-range thread messages reach a window's map too.
#define ON_THREAD_MESSAGE(message, memberFxn) \
  AFX_MSG(message, self->memberFxn(wParam, lParam))

// Commands: void fn(), void fn(CCmdUI*), ranges with the id.
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, UINT(id), UINT(id), nullptr, AFX_CALL(self->memberFxn())},
// The handler's own return value decides: with FALSE, OnCmdMsg reports the command as not handled
// and its caller can offer it to another target.
#define ON_COMMAND_EX(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, UINT(id), UINT(id), nullptr, AFX_CALL(return self->memberFxn(UINT(wParam)))},
// One handler for many ids, told which one: with a range of 100 to 103, command 102 calls
// memberFxn(102). A range given backwards matches nothing.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND, CN_COMMAND, UINT(id), UINT(idLast), nullptr, AFX_CALL(self->memberFxn(UINT(wParam)))},
// The extra argument must be a CCmdUI, as DoUpdate passes it; the cast does not check.
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                      \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(id), nullptr,                \
   AFX_CALL(self->memberFxn(static_cast<CCmdUI*>(extra)))},
// The handler gets no separate id and reads m_nID of the CCmdUI to tell the commands apart.
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                        \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(idLast), nullptr,            \
   AFX_CALL(self->memberFxn(static_cast<CCmdUI*>(extra)))},
// Control notifications: void fn(); ranges get the id.
#define ON_CONTROL(code, id, memberFxn) \
  {WM_COMMAND, UINT(code), UINT(id), UINT(id), nullptr, AFX_CALL(self->memberFxn())},
// Matches one notification code from each control in the range; the handler gets the control's id.
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) \
  {WM_COMMAND, UINT(code), UINT(id), UINT(idLast), nullptr, AFX_CALL(self->memberFxn(UINT(wParam)))},
// Here extra must point to an AFX_NOTIFY, not to the NMHDR itself, since both the header and the
// place for the result are taken from it.
#define ON_NOTIFY(code, id, memberFxn)                                            \
  {WM_NOTIFY, UINT(code), UINT(id), UINT(id), nullptr,                           \
   AFX_CALL(self->memberFxn(static_cast<AFX_NOTIFY*>(extra)->pNMHDR,           \
                            static_cast<AFX_NOTIFY*>(extra)->pResult))},
// BN_CLICKED is 0, the same as CN_COMMAND, so this row equals an ON_COMMAND row: a menu item with
// the button's id calls the same handler.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_BN_SETFOCUS(id, fn) ON_CONTROL(BN_SETFOCUS, id, fn)
#define ON_BN_KILLFOCUS(id, fn) ON_CONTROL(BN_KILLFOCUS, id, fn)
// Comes after the edit control has redrawn its text; EN_UPDATE comes before.
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_MAXTEXT(id, fn) ON_CONTROL(EN_MAXTEXT, id, fn)
// List boxes send their notifications only when created with LBS_NOTIFY.
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_LBN_SELCANCEL(id, fn) ON_CONTROL(LBN_SELCANCEL, id, fn)
#define ON_LBN_SETFOCUS(id, fn) ON_CONTROL(LBN_SETFOCUS, id, fn)
#define ON_LBN_KILLFOCUS(id, fn) ON_CONTROL(LBN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_DBLCLK(id, fn) ON_CONTROL(CBN_DBLCLK, id, fn)
#define ON_CBN_SETFOCUS(id, fn) ON_CONTROL(CBN_SETFOCUS, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
// Not sent by a drop-down list, which has no edit field.
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
// A static control reports clicks only with the SS_NOTIFY style.
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)

// Window messages with the handler shapes of the class library.
#define ON_WM_CREATE() AFX_MSG(WM_CREATE, *result = self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
// A FALSE result stops the window from being created.
#define ON_WM_NCCREATE() AFX_MSG(WM_NCCREATE, *result = self->OnNcCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() AFX_MSG(WM_DESTROY, self->OnDestroy())
#define ON_WM_NCDESTROY() AFX_MSG(WM_NCDESTROY, self->OnNcDestroy())
#define ON_WM_CLOSE() AFX_MSG(WM_CLOSE, self->OnClose())
#define ON_WM_SIZE() AFX_MSG(WM_SIZE, self->OnSize(UINT(wParam), SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))))
// The halves are signed, because a window may lie left of or above the main screen: 0x0014FFF6
// gives x -10 and y 20.
#define ON_WM_MOVE() AFX_MSG(WM_MOVE, self->OnMove(SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))))
// The handler must validate the window, usually with BeginPaint, or WM_PAINT keeps coming.
#define ON_WM_PAINT() AFX_MSG(WM_PAINT, self->OnPaint())
#define ON_WM_NCPAINT() AFX_MSG(WM_NCPAINT, self->OnNcPaint())
// A nonzero result says the background is done; with 0 it stays marked for erasing.
#define ON_WM_ERASEBKGND() AFX_MSG(WM_ERASEBKGND, *result = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))))
#define ON_WM_TIMER() AFX_MSG(WM_TIMER, self->OnTimer(UINT_PTR(wParam)))
// The argument is the window that lost the focus, and wParam may be null; for WM_KILLFOCUS it is
// the one receiving it.
#define ON_WM_SETFOCUS() AFX_MSG(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_KILLFOCUS() AFX_MSG(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
// The low word says how the window was activated or deactivated, the high word whether it is
// minimized.
#define ON_WM_ACTIVATE()                                                                  \
  AFX_MSG(WM_ACTIVATE, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), \
                                        BOOL(HIWORD(wParam))))
#define ON_WM_ACTIVATEAPP() AFX_MSG(WM_ACTIVATEAPP, self->OnActivateApp(BOOL(wParam), DWORD(lParam)))
#define ON_WM_ENABLE() AFX_MSG(WM_ENABLE, self->OnEnable(BOOL(wParam)))
#define ON_WM_SHOWWINDOW() AFX_MSG(WM_SHOWWINDOW, self->OnShowWindow(BOOL(wParam), UINT(lParam)))
// lParam holds the hit-test code in its low word and the mouse message in its high word. A TRUE
// result stops further cursor handling.
#define ON_WM_SETCURSOR()                                                                 \
  AFX_MSG(WM_SETCURSOR, *result = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                    LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_MOUSEACTIVATE()                                                             \
  AFX_MSG(WM_MOUSEACTIVATE, *result = self->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                            LOWORD(lParam), HIWORD(lParam)))
// The position keeps its sign, which matters while the mouse is captured and moves left of or
// above the client area.
#define AFX_MOUSE(msg, fn) AFX_MSG(msg, self->fn(UINT(wParam), CPoint(lParam)))
#define ON_WM_MOUSEMOVE() AFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MOUSE(WM_MBUTTONUP, OnMButtonUp)
// Splits lParam into repeat count and flags: 0x001E0001 gives count 1 and flags 0x1E, the scan
// code. The high bits of the flags tell extended keys and repeats.
#define AFX_KEY(msg, fn) AFX_MSG(msg, self->fn(UINT(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_KEYDOWN() AFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() AFX_KEY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_KEY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_SYSCHAR() AFX_KEY(WM_SYSCHAR, OnSysChar)
// The position has only 16 bits and means something only for the thumb codes; longer ranges need
// GetScrollInfo. lParam is 0 when the window's own scroll bar is meant rather than a control.
#define ON_WM_VSCROLL()                                                                    \
  AFX_MSG(WM_VSCROLL, self->OnVScroll(LOWORD(wParam), SHORT(HIWORD(wParam)),              \
                                      reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))))
#define ON_WM_HSCROLL()                                                                    \
  AFX_MSG(WM_HSCROLL, self->OnHScroll(LOWORD(wParam), SHORT(HIWORD(wParam)),              \
                                      reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))))
#define ON_WM_SYSCOLORCHANGE() AFX_MSG(WM_SYSCOLORCHANGE, self->OnSysColorChange())
// The system uses the low four bits of the command itself, so mask with 0xFFF0 before comparing
// with an SC_ value.
#define ON_WM_SYSCOMMAND() AFX_MSG(WM_SYSCOMMAND, self->OnSysCommand(UINT(wParam), lParam))
// A zero result refuses the end of the session.
#define ON_WM_QUERYENDSESSION() AFX_MSG(WM_QUERYENDSESSION, *result = self->OnQueryEndSession())
#define ON_WM_ENDSESSION() AFX_MSG(WM_ENDSESSION, self->OnEndSession(BOOL(wParam)))
#define ON_WM_QUERYNEWPALETTE() AFX_MSG(WM_QUERYNEWPALETTE, *result = self->OnQueryNewPalette())
// The argument is the window that changed the palette; a handler should do nothing when that is
// itself, or realizing again would start a loop.
#define ON_WM_PALETTECHANGED() \
  AFX_MSG(WM_PALETTECHANGED, self->OnPaletteChanged(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
// The id is 0 when the item belongs to a menu.
#define ON_WM_DRAWITEM() \
  AFX_MSG(WM_DRAWITEM, self->OnDrawItem(int(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)))
#define ON_WM_MEASUREITEM() \
  AFX_MSG(WM_MEASUREITEM, self->OnMeasureItem(int(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)))
// The result gives the sort order: negative, zero or positive.
#define ON_WM_COMPAREITEM() \
  AFX_MSG(WM_COMPAREITEM, *result = self->OnCompareItem(int(wParam), reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam)))
#define ON_WM_DELETEITEM() \
  AFX_MSG(WM_DELETEITEM, self->OnDeleteItem(int(wParam), reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)))
// These follow the order of the WM_CTLCOLOR messages, so AFX_CTLCOLOR gets the kind by
// subtraction: WM_CTLCOLORSTATIC 0x0138 less WM_CTLCOLORMSGBOX 0x0132 is 6. Keep the numbers in
// step with it.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
// The handler returns a brush, which becomes the message's result.
#define AFX_CTLCOLOR(msg)                                                                    \
  AFX_MSG(msg, *result = reinterpret_cast<LRESULT>(self->OnCtlColor(                          \
                   CDC::FromHandle(reinterpret_cast<HDC>(wParam)),                          \
                   CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), UINT((msg) - WM_CTLCOLORMSGBOX))))
// Expands to seven rows that share one OnCtlColor, which tells the control kinds apart by its last
// argument.
#define ON_WM_CTLCOLOR()                                                                     \
  AFX_CTLCOLOR(WM_CTLCOLORMSGBOX) AFX_CTLCOLOR(WM_CTLCOLOREDIT) AFX_CTLCOLOR(WM_CTLCOLORLISTBOX) \
  AFX_CTLCOLOR(WM_CTLCOLORBTN) AFX_CTLCOLOR(WM_CTLCOLORDLG) AFX_CTLCOLOR(WM_CTLCOLORSCROLLBAR)  \
  AFX_CTLCOLOR(WM_CTLCOLORSTATIC)
// The handler changes the limits in place; there is no result to return.
#define ON_WM_GETMINMAXINFO() AFX_MSG(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)))
#define ON_WM_WINDOWPOSCHANGED() \
  AFX_MSG(WM_WINDOWPOSCHANGED, self->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)))
// Sent before the change, so the handler can still alter the position or size in the structure.
#define ON_WM_WINDOWPOSCHANGING() \
  AFX_MSG(WM_WINDOWPOSCHANGING, self->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam)))
#define ON_WM_GETDLGCODE() AFX_MSG(WM_GETDLGCODE, *result = self->OnGetDlgCode())
// The point is in screen coordinates, unlike that of the client mouse messages.
#define ON_WM_NCHITTEST() AFX_MSG(WM_NCHITTEST, *result = self->OnNcHitTest(CPoint(lParam)))
#define ON_WM_CANCELMODE() AFX_MSG(WM_CANCELMODE, self->OnCancelMode())
// lParam names the window that gains the capture, not the one losing it.
#define ON_WM_CAPTURECHANGED() \
  AFX_MSG(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))
#define ON_WM_PARENTNOTIFY() AFX_MSG(WM_PARENTNOTIFY, self->OnParentNotify(UINT(wParam), lParam))
// The words of wParam are the key and the caret position. A result of -2 means the key was dealt
// with, -1 asks for the default action, and an index asks for that action on the item.
#define ON_WM_VKEYTOITEM()                                                                  \
  AFX_MSG(WM_VKEYTOITEM, *result = self->OnVKeyToItem(LOWORD(wParam),                       \
                                                      reinterpret_cast<CListBox*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))), \
                                                      HIWORD(wParam)))
#define ON_WM_CHARTOITEM()                                                                  \
  AFX_MSG(WM_CHARTOITEM, *result = self->OnCharToItem(LOWORD(wParam),                       \
                                                      reinterpret_cast<CListBox*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))), \
                                                      HIWORD(wParam)))
// The last argument is TRUE for the window menu, whose items a handler for the program's own menus
// usually leaves alone.
#define ON_WM_INITMENUPOPUP()                                                               \
  AFX_MSG(WM_INITMENUPOPUP, self->OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), \
                                                  BOOL(HIWORD(lParam))))
// The point is in screen coordinates. From the keyboard lParam is -1, which unpacks to (-1, -1),
// so the handler must choose a place itself.
#define ON_WM_CONTEXTMENU()                                                                 \
  AFX_MSG(WM_CONTEXTMENU, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(lParam)))
// The handler takes over the drop handle and must release it with DragFinish.
#define ON_WM_DROPFILES() AFX_MSG(WM_DROPFILES, self->OnDropFiles(reinterpret_cast<HANDLE>(wParam)))
// The string may be null, so check it before comparing.
#define ON_WM_SETTINGCHANGE() AFX_MSG(WM_SETTINGCHANGE, self->OnSettingChange(UINT(wParam), reinterpret_cast<LPCSTR>(lParam)))

// A declaration is enough here, since the rows above convert to these types with reinterpret_cast,
// which does not need the full class.
class CScrollBar;
class CListBox;

// Something that takes commands: windows, documents, the application.
class CCmdTarget : public CObject {
 public:
  // Routes a command (nCode CN_COMMAND or a notification), a command UI
  // update (CN_UPDATE_COMMAND_UI, extra = CCmdUI*) or a notification
  // (MAKELONG(code, WM_NOTIFY), extra = NMHDR*) through the message map.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The entry for a window message in the map chain, or null.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;

  // Lets CWnd use the protected map lookup for its window messages.
  friend class CWnd;
};

// What an update handler enables, checks or labels: a menu item, a button
// of a bar, or any window standing for the command.
class CCmdUI {
 public:
  // DoUpdate routes by this id and skips 0.
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  HMENU m_pMenu = nullptr;
  HMENU m_pSubMenu = nullptr;
  // The base methods act on this window alone and ignore the menu fields; when it is null, Enable
  // merely records that it was called.
  CWnd* m_pOther = nullptr;
  // DoUpdate clears this before asking the handlers. An Enable override must set it too, or a
  // state chosen by the handler may be replaced by disabling.
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  // A null text clears the window's text.
  virtual void SetText(LPCSTR text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Asks the target's handlers; when none answers and disableIfNoHandler is
  // set, the command is disabled unless something handles the command.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};
