// Frames of the class library: CFrameWnd (menu, accelerators, icon and
// title from one resource id; control bars laid out around the client;
// the message bar's text and idle prompt; command routing through the
// active view, itself and the application), the MDI frame and its
// children, and the small-captioned mini frame.
#pragma once

#include <vector>

#include "platform/mfc/barstyles.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/runtimeclass.h"
#include "platform/mfc/wnd.h"
#include "platform/ui/mdi.h"

class CView;
class CDocument;
class CDocTemplate;
class CControlBar;
class CStatusBar;
class CMDIChildWnd;
class CMiniDockFrameWnd;

// Ids the class library gives its own windows, strings and commands.
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDW_PANE_LAST 0xE9FF
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_DIALOGBAR 0xE805
// The frame's edges a bar docks to, and the floating place.
#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E
#define AFX_IDW_DOCKBAR_FLOAT 0xE81F
#define AFX_IDM_FIRST_MDICHILD 0xFF00
#define AFX_IDS_APP_TITLE 0xE000    // 57344 the program's name
#define AFX_IDS_IDLEMESSAGE 0xE001  // 57345 "Ready"
#define AFX_IDS_SCFIRST 0xEF00      // prompts of the system commands
#define ID_SEPARATOR 0
#define ID_INDICATOR_CAPS 0xE6F0
#define ID_INDICATOR_NUM 0xE6F1
#define ID_INDICATOR_SCRL 0xE6F2
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_PRINT_SETUP 0xE106
#define ID_FILE_PRINT 0xE107
#define ID_FILE_PRINT_PREVIEW 0xE109
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#define ID_HELP_INDEX 0xE142
#define ID_HELP 0xE145
#define ID_CONTEXT_HELP 0xE146
#define ID_WINDOW_NEW 0xE130
#define ID_WINDOW_ARRANGE 0xE131
#define ID_WINDOW_CASCADE 0xE132
#define ID_WINDOW_TILE_HORZ 0xE133
#define ID_WINDOW_TILE_VERT 0xE134
#define ID_NEXT_PANE 0xE150
#define ID_PREV_PANE 0xE151
#define ID_VIEW_TOOLBAR 0xE800
#define ID_VIEW_STATUS_BAR 0xE801

// Frame styles.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00004000L
#define FWS_SNAPTOBARS 0x00002000L
#define MFS_SYNCACTIVE 0x00000100L
#define MFS_4THICKFRAME 0x00000200L
#define MFS_THICKFRAME 0x00000400L
#define MFS_MOVEFRAME 0x00000800L

// Sent to a frame's windows once the frame and its document are ready.
#define WM_INITIALUPDATE 0x0364

// What a frame needs to build its client: the view's class and the
// document it shows.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  class CFrameWnd* m_pCurrentFrame = nullptr;
};

// The WM_MDIACTIVATE handler of MDI children: activate, the window
// activated, the window deactivated.
#define ON_WM_MDIACTIVATE()                                                                     \
  AFX_MSG(WM_MDIACTIVATE,                                                                       \
          self->OnMDIActivate(BOOL(reinterpret_cast<HWND>(lParam) == self->m_hWnd),              \
                              CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),                  \
                              CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_INITMENU() AFX_MSG(WM_INITMENU, self->OnInitMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam))))
#define ON_WM_MENUSELECT() \
  AFX_MSG(WM_MENUSELECT, self->OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam)))

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  static const RECT rectDefault;  // lets the system choose

  CFrameWnd();
  ~CFrameWnd() override;

  // Menu, accelerators, icon and title from one resource id, then the window.
  virtual BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, CCreateContext* context = nullptr);
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCSTR menuName = nullptr,
              DWORD exStyle = 0, CCreateContext* context = nullptr);

  // Lays the control bars out along the edges and gives the rest to the
  // pane (view, MDI client or splitter); floating bars' frames fit their
  // bars again.
  virtual void RecalcLayout(BOOL notify = TRUE);
  // The window in the middle: the child with the first pane id.
  CWnd* GetPaneWindow() const { return GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE); }

  // Control bars. Docking: the edges (CBRS_ALIGN_*) where bars that allow
  // it may dock. A docked bar is a child of the frame laid out along its
  // edge; a floating bar sits in a small captioned frame of its own.
  void EnableDocking(DWORD dockStyle) { m_dwDockStyle = dockStyle & CBRS_ALIGN_ANY; }
  DWORD GetDockStyle() const { return m_dwDockStyle; }
  // Docks the bar at the edge named by dockBarId (AFX_IDW_DOCKBAR_*), or
  // with 0 at the first edge both allow (top, bottom, left, right); a
  // floating bar's small frame goes. A bar moved in from elsewhere takes
  // the innermost place along its edge (rect is not used).
  void DockControlBar(CControlBar* bar, UINT dockBarId = 0, LPCRECT rect = nullptr);
  // Floats the bar in a small frame whose top-left corner is at point
  // (screen); style gives the bar's orientation there.
  void FloatControlBar(CControlBar* bar, CPoint point, DWORD style = CBRS_ALIGN_TOP);
  // The edge (AFX_IDW_DOCKBAR_*) a bar dropped at point (screen) docks to,
  // or 0 where it floats.
  UINT DockBarAt(CControlBar* bar, POINT point);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  // A bar of this frame by id, docked or floating.
  CControlBar* GetControlBar(UINT id);
  // The small frames holding this frame's floating bars.
  std::vector<CMiniDockFrameWnd*> GetFloatingFrames() const;

  // The message bar (the status bar's first pane).
  virtual CWnd* GetMessageBar();
  void SetMessageText(LPCSTR text);
  void SetMessageText(UINT id);
  virtual void GetMessageString(UINT id, CString& text) const;

  // Views and documents.
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual CFrameWnd* GetActiveFrame() { return this; }
  CFrameWnd* GetParentFrame() const;
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  virtual void ActivateFrame(int cmdShow = -1);
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void SetTitle(LPCSTR title) { m_strTitle = title; }
  CString GetTitle() const { return m_strTitle; }
  HACCEL GetDefaultAccelerator() const { return m_hAccelTable; }

  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  BOOL m_bAutoMenuEnable = TRUE;  // items without a handler are greyed
  HMENU m_hMenuDefault = nullptr;
  HACCEL m_hAccelTable = nullptr;
  UINT m_nIDHelp = 0;
  CString m_strTitle;

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnClose();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu);
  afx_msg void OnMenuSelect(UINT item, UINT flags, HMENU menu);
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnExitMenuLoop(WPARAM wParam, LPARAM lParam);
  afx_msg void OnUpdateControlBarMenu(CCmdUI* ui);
  afx_msg BOOL OnBarCheck(UINT id);

 protected:
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  int OnCreateHelper(LPCREATESTRUCT cs, CCreateContext* context);

  CView* m_pViewActive = nullptr;
  DWORD m_dwDockStyle = 0;
  UINT m_nIDTracking = AFX_IDS_IDLEMESSAGE;  // the menu item whose prompt shows
  UINT m_nIDLastMessage = 0;  // the prompt shown last
  BOOL m_bInRecalcLayout = FALSE;

  DECLARE_MESSAGE_MAP()
};

class CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIFrameWnd)

 public:
  HWND m_hWndMDIClient = nullptr;

  BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  virtual BOOL CreateClient(LPCREATESTRUCT cs, CMenu* windowMenu);
  // The popup that lists the children: the one holding the Window commands.
  virtual HMENU GetWindowMenuPopup(HMENU menuBar);

  void MDIActivate(CWnd* child);
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIMaximize(CWnd* child);
  void MDIRestore(CWnd* child);
  void MDINext();
  void MDICascade();
  void MDITile(int how = MDITILE_HORIZONTAL);
  void MDIIconArrange();
  CMenu* MDISetMenu(CMenu* frameMenu, CMenu* windowMenu);

  CFrameWnd* GetActiveFrame() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;

  afx_msg BOOL OnMDIWindowCmd(UINT id);
  afx_msg void OnUpdateMDIWindowCmd(CCmdUI* ui);

  // The active child changed, or the last one went: the bars are brought
  // up to date once that change has been handled, even in a loop a dialog
  // or box runs (which keeps idle time away until it ends).
  void activeChildChanged();

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  afx_msg LRESULT OnActiveChildChanged(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)

 public:
  // The menu and accelerators shown while this child is active.
  HMENU m_hMenuShared = nullptr;

  BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  virtual BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                      const RECT& rect = rectDefault, CMDIFrameWnd* parent = nullptr,
                      CCreateContext* context = nullptr);
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate() { if (CMDIFrameWnd* f = GetMDIFrame()) f->MDIActivate(this); }
  void MDIMaximize() { if (CMDIFrameWnd* f = GetMDIFrame()) f->MDIMaximize(this); }
  void MDIRestore() { if (CMDIFrameWnd* f = GetMDIFrame()) f->MDIRestore(this); }
  void MDIDestroy();
  BOOL DestroyWindow() override;
  void ActivateFrame(int cmdShow = -1) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);

 protected:
  DECLARE_MESSAGE_MAP()
};

// A floating frame with a small caption.
class CMiniFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMiniFrameWnd)

 public:
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent = nullptr,
              UINT id = 0);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, const RECT& rect,
                CWnd* parent = nullptr, UINT id = 0);
};
