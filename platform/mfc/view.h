// Views: the window in a frame's middle that draws a document. Commands a
// view does not take go on to its document. Printing runs through the
// view's printing steps onto the printer context (a PDF file).
#pragma once

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/doc.h"

// What a print job carries through the view's printing steps.
struct CPrintInfo {
  CPrintInfo();
  ~CPrintInfo();
  void SetMinPage(UINT page) { m_nMinPage = page; }
  void SetMaxPage(UINT page) { m_nMaxPage = page; }
  UINT GetMinPage() const { return m_nMinPage; }
  UINT GetMaxPage() const { return m_nMaxPage; }
  UINT GetFromPage() const { return m_nFromPage ? m_nFromPage : m_nMinPage; }
  UINT GetToPage() const { return m_nToPage ? m_nToPage : m_nMaxPage; }

  BOOL m_bContinuePrinting = TRUE;
  BOOL m_bPreview = FALSE;
  BOOL m_bDirect = FALSE;  // no print dialog
  UINT m_nCurPage = 1;
  UINT m_nMinPage = 1;
  UINT m_nMaxPage = 0xFFFF;
  UINT m_nFromPage = 0;
  UINT m_nToPage = 0;
  UINT m_nNumPreviewPages = 1;
  LPVOID m_lpUserData = nullptr;
  CRect m_rectDraw;
  CString m_strPageDesc;
  // The printer context's output file; empty lets the printer choose.
  CString m_strOutput;
  HDC m_hPrinterDC = nullptr;
};

#define AFX_WS_DEFAULT_VIEW (WS_CHILD | WS_VISIBLE | WS_BORDER)

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  CView();
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  CFrameWnd* GetParentFrame() const;
  BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
              UINT id, void* context = nullptr) override;

  virtual void OnDraw(CDC* dc) = 0;
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnActivateView(BOOL activate, CView* activated, CView* deactivated);
  virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);

  // Printing, in the order the print command calls them.
  virtual BOOL OnPreparePrinting(CPrintInfo* info);
  BOOL DoPreparePrinting(CPrintInfo* info);
  virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
  virtual void OnPrint(CDC* dc, CPrintInfo* info);
  virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
  afx_msg void OnFilePrint();

  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg int OnMouseActivate(CWnd* top, UINT hitTest, UINT message);
  afx_msg LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);

  CDocument* m_pDocument = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

// A view whose document is larger than its window: scroll bars move the
// origin the drawing sees.
class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)

 public:
  void SetScrollSizes(int mapMode, SIZE total, const SIZE& page = CSize(0, 0), const SIZE& line = CSize(0, 0));
  CPoint GetScrollPosition() const;
  CSize GetTotalSize() const { return m_totalLog; }
  void ScrollToPosition(POINT pt);
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;

  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

 protected:
  int m_nMapMode = MM_TEXT;
  CSize m_totalLog{0, 0};
  CSize m_pageDev{0, 0};
  CSize m_lineDev{0, 0};
  void updateBars();
  void scrollBy(int bar, int code, int thumb);
  DECLARE_MESSAGE_MAP()
};
