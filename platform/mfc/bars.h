// Control bars along a frame's edges: the status bar with its message pane
// and indicators, and the tool bar with buttons cut from a bitmap strip,
// separators, tool tips and fly-by prompts. Each bar updates its panes or
// buttons from the frame's update handlers when the thread is idle.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/frame.h"

// Bar styles.
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_BORDER_3D 0x0080L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_SIZE_DYNAMIC 0x0004L
#define CBRS_SIZE_FIXED 0x0002L
#define CBRS_FLOATING 0x0001L
#define CBRS_NOALIGN 0x00000000L
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)
#define CBRS_ALL 0xFFFFL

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
  void EnableDocking(DWORD style) { m_dwDockStyle = style; }
  CFrameWnd* GetDockingFrame() const;
  // The bar's size along its edge (the other side is the frame's).
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  // Asks the target's update handlers about every pane or button.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
  BOOL IsVisible() const { return IsWindowVisible(); }
  int GetCount() const { return int(m_count); }

  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  void PostNcDestroy() override;

  BOOL m_bAutoDelete = FALSE;

 protected:
  BOOL createBar(CWnd* parent, DWORD style, UINT id);
  // Draws the bar's contents; the background and borders are drawn first.
  virtual void DoPaint(CDC* dc);
  RECT contentRect() const;

  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  size_t m_count = 0;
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
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnCancelMode();

 protected:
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
  int hitButton(POINT p) const;
  void showTip(int index);
  void hideTip();
  void leave();
  void DoPaint(CDC* dc) override;
  DECLARE_MESSAGE_MAP()
};
