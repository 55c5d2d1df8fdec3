// Control bars along a frame's edges: the status bar with its message pane
// and indicators, and the tool bar with buttons cut from a bitmap strip,
// separators, tool tips and fly-by prompts. Each bar updates its panes or
// buttons from the frame's update handlers when the thread is idle.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/barstyles.h"
#include "platform/mfc/frame.h"

// Status bar pane styles.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS 0x0100
#define SBPS_POPOUT 0x0200
#define SBPS_DISABLED 0x0400
#define SBPS_STRETCH 0x0800

// Tool bar button styles.
#define TBBS_BUTTON 0x0000
#define TBBS_SEPARATOR 0x0001
#define TBBS_CHECKBOX 0x0002
#define TBBS_GROUP 0x0004
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
#define TBBS_CHECKED 0x0100
#define TBBS_INDETERMINATE 0x0200
#define TBBS_DISABLED 0x0400
#define TBBS_PRESSED 0x0800

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)

 public:
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style);
  // The edges (CBRS_ALIGN_*) the bar may dock to; 0 keeps it where it is.
  void EnableDocking(DWORD style) { m_dwDockStyle = style & CBRS_ALIGN_ANY; }
  DWORD GetDockStyle() const { return m_dwDockStyle; }
  // The frame the bar docks to, also while it floats.
  CFrameWnd* GetDockingFrame() const;
  BOOL IsFloating() const { return (m_dwStyle & CBRS_FLOATING) != 0; }
  // The edge (AFX_IDW_DOCKBAR_*) the bar sat on last, 0 before it docked.
  UINT GetLastDockBar() const { return m_nLastDockBar; }
  // While the mouse drags the bar to another edge or off the frame.
  BOOL IsDragging() const { return m_drag != DragState::None; }
  // The bar's size along its edge (the other side is the frame's).
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  // Asks the target's update handlers about every pane or button.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
  BOOL IsVisible() const { return IsWindowVisible(); }
  int GetCount() const { return int(m_count); }

  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  // Pressing where the bar has no button of its own starts a drag: let go
  // over an edge of the frame the bar docks there, elsewhere it floats.
  // A double click docks a floating bar again, or floats a docked one.
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnCaptureChanged(CWnd* other);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  void PostNcDestroy() override;

  BOOL m_bAutoDelete = FALSE;

 protected:
  BOOL m_updatedOnce = FALSE;  // the update handlers were asked before the first paint
  friend class CFrameWnd;
  friend class CMiniDockFrameWnd;
  BOOL createBar(CWnd* parent, DWORD style, UINT id);
  // Where a press may start a drag (not on a button).
  virtual BOOL isDragArea(POINT client) const;
  BOOL beginDrag(POINT client);
  void endDrag(POINT client, BOOL drop);
  // Docks a floating bar at its last edge, or floats a docked one where
  // it floated last.
  void toggleDocking();
  // Draws the bar's contents; the background and borders are drawn first.
  virtual void DoPaint(CDC* dc);
  RECT contentRect() const;

  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  size_t m_count = 0;
  CFrameWnd* m_pDockSite = nullptr;
  UINT m_nLastDockBar = 0;
  BOOL m_bInnerBorder = FALSE;  // a docked bar has an etched line on its inner edge
  BOOL m_bHasFloatPos = FALSE;
  POINT m_ptFloat{0, 0};  // the small frame's corner when the bar floated last

  enum class DragState { None, Pressed, Moving };
  DragState m_drag = DragState::None;
  POINT m_dragStart{0, 0};  // screen
  POINT m_dragGrab{0, 0};   // the press inside the bar's window
  DECLARE_MESSAGE_MAP()
};

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)

 public:
  ~CStatusBar() override;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR) {
    (void)ctrlStyle;
    return Create(parent, style, id);
  }
  // Panes from the ids: ID_SEPARATOR for the message pane, else an
  // indicator as wide as its string-table text.
  BOOL SetIndicators(const UINT* ids, int count);
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  CString GetPaneText(int index) const;
  void GetPaneText(int index, CString& text) const { text = GetPaneText(index); }
  BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);

  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

  afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetTextLength(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetFont(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFont(WPARAM wParam, LPARAM lParam);
  afx_msg void OnSize(UINT type, int cx, int cy);

 protected:
  struct Pane {
    UINT id;
    UINT style;
    int width;
    std::string text;
  };
  std::vector<Pane> m_panes;
  HFONT m_font = nullptr;
  HFONT m_ownFont = nullptr;
  void layout(std::vector<RECT>& rects) const;
  void DoPaint(CDC* dc) override;
  HFONT fontToUse() const { return m_font ? m_font : m_ownFont; }
  DECLARE_MESSAGE_MAP()
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)

 public:
  ~CToolBar() override;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR) {
    (void)ctrlStyle;
    (void)borders;
    return Create(parent, style, id);
  }
  // Button and image sizes (defaults 24 x 22 and 16 x 15).
  void SetSizes(SIZE button, SIZE image);
  void SetHeight(int height) { m_height = height; }
  // The image strip: images side by side, each of the image size.
  BOOL LoadBitmap(UINT id);
  BOOL SetBitmap(HBITMAP bitmap);
  // Buttons from ids (ID_SEPARATOR for a gap); images follow in order.
  BOOL SetButtons(const UINT* ids, int count);
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);

  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

  // The tool tip window while one shows (null otherwise).
  HWND GetToolTipWindow() const { return m_tip; }

  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnCancelMode();
  afx_msg void OnShowWindow(BOOL show, UINT status);

 protected:
  BOOL isDragArea(POINT client) const override { return hitButton(client) < 0; }
  // Length of the buttons along the bar's edge.
  int buttonsLength() const;
  struct Button {
    UINT id;
    UINT style;
    int image;
  };
  std::vector<Button> m_buttons;
  SIZE m_sizeButton{24, 22};
  SIZE m_sizeImage{16, 15};
  int m_height = 0;
  HBITMAP m_bitmap = nullptr;
  BOOL m_ownBitmap = FALSE;
  int m_pressed = -1;  // button held down by the mouse
  int m_hover = -1;    // button under the mouse (tips and prompts)
  HWND m_tip = nullptr;
  DWORD m_tipDue = 0;  // when the tip shows
  BOOL m_tipSpent = FALSE;  // the button was clicked: no tip until the mouse moves on
  int hitButton(POINT p) const;
  void showTip(int index);
  void hideTip();
  void leave();
  void DoPaint(CDC* dc) override;
  DECLARE_MESSAGE_MAP()
};
