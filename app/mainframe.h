// The program's main window: the MDI frame that holds every session window,
// the status bar and the toolbar. It is also the post box of code that has
// no window at hand (message boxes, a watched program that ended, closing,
// a compose window that lost its session, flats received off the
// user-interface thread) and closes the whole program in order.
#pragma once

#include "platform/mfc/bars.h"
#include "platform/mfc/frame.h"

class CClientSession;

// Ids of the frame's resources, commands and status-bar panes.
constexpr UINT IDR_MAINFRAME = 28;
constexpr UINT kFrameCaptionId = 28;
constexpr UINT ID_FILE_OPEN_SESSION = 57601;
constexpr UINT ID_FILE_PREFERENCES = 32775;
constexpr UINT ID_FILE_CLOSE_SESSION = 32806;
constexpr UINT ID_FILE_USER_INFO = 32810;
constexpr UINT ID_FILE_USER_DIRECTORY = 32811;
constexpr UINT ID_FILE_TRANSFER_STATUS = 32846;
constexpr UINT ID_WINDOW_TOOLBAR = 32829;
constexpr UINT ID_HELP_ACTIVE_WINDOW = 32809;
constexpr UINT ID_VIEW_EXPLORE = 32803;
constexpr UINT ID_VIEW_TRACK = 32800;
constexpr UINT ID_VIEW_SEARCH = 32801;
constexpr UINT ID_ITEM_NEW_ONLY = 61241;
constexpr UINT ID_INDICATOR_SIZE = 59143;
constexpr UINT ID_INDICATOR_TIME = 59142;

// The post-box messages.
constexpr UINT WMU_PROCESS_ENDED = WM_USER + 2;   // wParam: the process handle
constexpr UINT WMU_SHOW_MESSAGE = WM_USER + 4;    // wParam: string id, lParam: text or 0
constexpr UINT WMU_CLOSE_NOW = WM_USER + 5;
constexpr UINT WMU_NOTHING = WM_USER + 6;
constexpr UINT WMU_COMPOSE_LOST = WM_USER + 7;    // wParam: window handle, lParam: the window object

// The id of the registered message "QWMsgRcvd" (a received flat's holder in
// lParam), registered once.
extern UINT wmQWMsgRcvd;

// What the frame needs of parts of the program built on top of it; each
// hook may be left empty.
struct MainFrameHooks {
  // The session shown by an MDI child, or null.
  CClientSession* (*childSession)(CWnd* child) = nullptr;
  // The child is its session's Search window.
  BOOL (*isSearchWindow)(CWnd* child) = nullptr;
  // The session shows new items only.
  BOOL (*showsNewOnly)(CClientSession* session) = nullptr;
  // File > Preferences...: the preferences sheet, modal over the frame.
  void (*showPreferences)(CWnd* frame) = nullptr;
  // File > Open Session..., File > Close Session, File > User Info...,
  // File > User Directory...
  void (*openSession)(CWnd* frame) = nullptr;
  void (*closeSession)(CWnd* child, CClientSession* session) = nullptr;
  void (*userInfo)(CWnd* frame, CClientSession* session) = nullptr;
  void (*userDirectory)(CWnd* frame, CClientSession* session) = nullptr;
  // Transfers under way in the local file cache.
  int (*activeTransfers)() = nullptr;
  // A program started on a cached file has ended.
  void (*processEnded)(HANDLE process) = nullptr;
  // A compose window's session was lost.
  void (*composeLost)(CWnd* compose) = nullptr;
  // The internet settings, read when the frame is made; FALSE on failure.
  BOOL (*readInternetSettings)() = nullptr;
  // Toolbar options of the appearance preferences.
  BOOL (*toolLabels)() = nullptr;
  BOOL (*toolTips)() = nullptr;
  // The system colours changed (shared resources, appearance record).
  void (*sysColorsChanged)() = nullptr;
  // Palette handling of the shared bitmaps.
  BOOL (*realizePalette)(HWND window, BOOL background) = nullptr;
  void (*paletteChanged)(BOOL background) = nullptr;
  // The web view asked to stop its requests; cancels the blocking call.
  BOOL (*webStopRequested)() = nullptr;
  void (*cancelBlockingCall)() = nullptr;
  // The font of the status bar (the shared dialog font).
  HFONT (*statusFont)() = nullptr;
};
void setMainFrameHooks(const MainFrameHooks& hooks);
const MainFrameHooks& mainFrameHooks();

class CMainFrame : public CMDIFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  CMainFrame();
  ~CMainFrame() override;

  // Keeps the text and shows it in the first pane whenever the frame would
  // show its idle prompt; update repaints at once.
  void setStatusText(LPCSTR text, BOOL update);
  static const CString& keptStatusText();
  CStatusBar& statusBar() { return status_; }
  CToolBar* toolBar() const { return toolBar_; }
  BOOL isToolBarVisible() const;
  // Shows the toolbar, making it first when needed, with the current
  // toolbar preferences.
  void showToolBar();
  // Tells the open sessions that they close, saves the placement and posts
  // the close.
  void prepareClose();
  // The session of the active MDI child, or null.
  CClientSession* activeSession() const;

  // The blocking hook of the socket layer: one waiting message, or now and
  // then the toolbar's button states. TRUE when a message was handled.
  static BOOL socketBlockingHook();
  // A web request starts: the hook's count of idle calls starts again.
  static void restartIdleCount();

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnClose();
  afx_msg BOOL OnQueryNewPalette();
  afx_msg void OnPaletteChanged(CWnd* focusWnd);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnSysColorChange();
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {}
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {}
  afx_msg void OnPreferences();
  afx_msg void OnOpenSession();
  afx_msg void OnCloseSession();
  afx_msg void OnUserInfo();
  afx_msg void OnUserDirectory();
  afx_msg void OnWindowToolbar();
  afx_msg void OnUpdateViewRadio(CCmdUI* ui);
  afx_msg void OnUpdateNewOnly(CCmdUI* ui);
  afx_msg void OnUpdateUserDirectory(CCmdUI* ui);
  afx_msg void OnTransferStatus();
  afx_msg void OnUpdateTransferStatus(CCmdUI* ui);
  afx_msg void OnUpdateWindowToolbar(CCmdUI* ui);
  afx_msg LRESULT OnProcessEnded(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnShowMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnCloseNow(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnNothing(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnComposeLost(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnFlatReceived(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);

 private:
  // Tells the compose window (its handle, its object) that its line was
  // lost, when the handle still belongs to that object.
  void tellComposeLost(HWND handle, CWnd* compose);

  CStatusBar status_;
  CToolBar* toolBar_ = nullptr;
  HBITMAP toolBitmap_ = nullptr;

  DECLARE_MESSAGE_MAP()
};

// The main frame's status bar, or null before it exists.
CStatusBar* getMainStatusBar();
// The main frame, or null.
CMainFrame* mainFrame();
