// Views: creation into a frame with a document, painting through OnDraw,
// command routing to the document, printing to the printer context, and
// the scrolling view.
#include "platform/mfc/view.h"

#include "platform/ui/commdlg.h"
#include "platform/ui/controls.h"

#include "platform/mfc/winapp.h"

// --- CPrintInfo ---------------------------------------------------------------------------------

CPrintInfo::CPrintInfo() = default;
CPrintInfo::~CPrintInfo() = default;

// --- CView ----------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_WM_MOUSEACTIVATE()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::CView() = default;

// Covers a view that is deleted while still attached to a document, without having passed through
// PostNcDestroy.
CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

// Create may pass a null class name, as the splitter does; the view then gets a class with the
// window background and double clicks.
BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_WINDOW));
  return TRUE;
}

BOOL CView::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

// The creation parameter is cast unchecked, so whoever creates a view must pass a CCreateContext
// or null. With null the view is simply not added to a document. Returning -1 makes window
// creation fail.
int CView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return 0;
}

void CView::OnDestroy() {
  // Done while the window still exists, since GetParentFrame climbs from m_hWnd. It keeps the
  // frame from holding a pointer to a view about to be deleted.
  if (CFrameWnd* f = GetParentFrame(); f && f->GetActiveView() == this) f->SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
  // The document may go with its last view.
  CDocument* doc = m_pDocument;
  if (doc) doc->RemoveView(this);
  // Views must therefore come from new, as DECLARE_DYNCREATE factories make them, and nothing may
  // touch the object after this.
  delete this;
}

// Climbs the window parents and returns the nearest one that is a frame, so a view inside a
// splitter finds the frame beyond it. Null when there is none.
CFrameWnd* CView::GetParentFrame() const {
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
    if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h))) return f;
  return nullptr;
}

// OnPrepareDC comes first so that an override can shift the origin, as CScrollView does; OnDraw
// can then use document positions.
void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

// While the maximum page is 0xFFFF, page 1 sets the flag and page 2 clears it, so one page is
// printed. An override that decides for itself must set the flag after calling this. A null info
// means screen painting.
void CView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  // Printing goes on while pages are asked for, unless the view knows its end.
  if (info && info->m_nMaxPage == 0xFFFF) info->m_bContinuePrinting = info->m_nCurPage == 1;
  (void)dc;
}

int CView::OnMouseActivate(CWnd* top, UINT hitTest, UINT message) {
  int r = CWnd::OnMouseActivate(top, hitTest, message);
  if (CFrameWnd* f = GetParentFrame()) {
    f->SetActiveView(this);
    // Activating the view may already have moved the focus here through OnActivateView, so it is
    // checked again.
    if (::GetFocus() != m_hWnd) SetFocus();
  }
  return r;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

// The first update passes no sender and no hint, which by default repaints the whole view.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(); }
void CView::OnActivateView(BOOL activate, CView* activated, CView*) {
  if (activate && activated == this && ::GetFocus() != m_hWnd && IsWindowVisible()) SetFocus();
}

// The view's own handlers win; the document gets only commands the view did not take.
BOOL CView::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, extra, handlerInfo);
}

// --- printing ---------------------------------------------------------------------------------------

BOOL CView::OnPreparePrinting(CPrintInfo* info) { return DoPreparePrinting(info); }

// Leaves the printer context in info, where OnFilePrint takes it over and deletes it. FALSE means
// no context: creation failed, or the user cancelled.
BOOL CView::DoPreparePrinting(CPrintInfo* info) {
  LPCSTR output = info->m_strOutput.IsEmpty() ? nullptr : static_cast<LPCSTR>(info->m_strOutput);
  if (info->m_bDirect) {
    // The printer writes a PDF file: the one asked for, else the printer's default.
    HDC dc = ::CreateDCA("PDF", nullptr, output, nullptr);
    if (!dc) return FALSE;
    info->m_hPrinterDC = dc;
    return TRUE;
  }
  // The user chooses pages and copies in the print dialog, which gives the context.
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = m_hWnd ? ::GetAncestor(m_hWnd, GA_ROOT) : nullptr;
  pd.Flags = PD_RETURNDC | PD_USEDEVMODECOPIES | PD_NOSELECTION | PD_HIDEPRINTTOFILE;
  pd.nMinPage = WORD(info->GetMinPage());
  // The dialog's page fields are 16 bits wide. Without the cap, 70000 would wrap to 4464.
  pd.nMaxPage = WORD(info->GetMaxPage() > 0xFFFF ? 0xFFFF : info->GetMaxPage());
  pd.nFromPage = pd.nMinPage;
  pd.nToPage = pd.nMaxPage;
  pd.nCopies = 1;
  BOOL chosen = ::PrintDlgA(&pd);
  // The dialog allocates these blocks and leaves them to the caller. They are freed before the
  // result is tested, so a cancel releases them too.
  if (pd.hDevMode) ::GlobalFree(pd.hDevMode);
  if (pd.hDevNames) ::GlobalFree(pd.hDevNames);
  if (!chosen || !pd.hDC) return FALSE;
  // The flag is set only when the user picked a page range; otherwise the range in info stays as
  // it was.
  if (pd.Flags & PD_PAGENUMS) {
    info->m_nFromPage = pd.nFromPage;
    info->m_nToPage = pd.nToPage;
  }
  info->m_hPrinterDC = pd.hDC;
  return TRUE;
}

void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CView::OnEndPrinting(CDC*, CPrintInfo*) {}
void CView::OnPrint(CDC* dc, CPrintInfo*) { OnDraw(dc); }

void CView::OnFilePrint() {
  CPrintInfo info;
  if (!OnPreparePrinting(&info) || !info.m_hPrinterDC) return;
  CDC dc;
  // From here dc holds the handle; Detach at the end gives it back for DeleteDC.
  dc.Attach(info.m_hPrinterDC);
  CString title = m_pDocument ? m_pDocument->GetTitle() : CString(AfxGetAppName() ? AfxGetAppName() : "");
  DOCINFOA di{};
  di.cbSize = sizeof di;
  // Points into title, which therefore has to live until StartDocA has run.
  di.lpszDocName = title;
  // the file asked for (the dialog's context would write the printer's default)
  if (!info.m_strOutput.IsEmpty()) di.lpszOutput = info.m_strOutput;
  // Runs before the page loop, so an override can still set the page range there.
  OnBeginPrinting(&dc, &info);
  bool ok = ::StartDocA(dc.m_hDC, &di) > 0;
  info.m_rectDraw.SetRect(0, 0, ::GetDeviceCaps(dc.m_hDC, HORZRES), ::GetDeviceCaps(dc.m_hDC, VERTRES));
  // Both ends are included, and GetToPage is asked again before each page, so a view may change
  // the last page while printing.
  for (info.m_nCurPage = info.GetFromPage(); ok && info.m_nCurPage <= info.GetToPage(); ++info.m_nCurPage) {
    OnPrepareDC(&dc, &info);
    // Stopping here leaves ok true, so the pages already printed are finished with EndDoc rather
    // than aborted.
    if (!info.m_bContinuePrinting) break;
    if (::StartPage(dc.m_hDC) <= 0) {
      ok = false;
      break;
    }
    // Whatever OnPrint selects or changes in the context is undone before the next page. Settings
    // made in OnPrepareDC come before the save and are kept.
    int saved = ::SaveDC(dc.m_hDC);
    OnPrint(&dc, &info);
    ::RestoreDC(dc.m_hDC, saved);
    if (::EndPage(dc.m_hDC) <= 0) ok = false;
  }
  if (ok)
    ::EndDoc(dc.m_hDC);
  else
    ::AbortDoc(dc.m_hDC);
  // Called after failures as well, so it pairs with OnBeginPrinting and can release what that
  // made.
  OnEndPrinting(&dc, &info);
  ::DeleteDC(dc.Detach());
}

// --- CScrollView ----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
  ON_WM_SIZE()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line) {
  // The sizes may be set before the window exists; OnSize then brings the bars up to date.
  m_nMapMode = mapMode;
  m_totalLog = total;
  m_pageDev = page;
  m_lineDev = line;
  if (m_hWnd) updateBars();
}

// The scroll bars themselves hold the position; the view has no copy of it.
CPoint CScrollView::GetScrollPosition() const {
  return CPoint(::GetScrollPos(m_hWnd, SB_HORZ), ::GetScrollPos(m_hWnd, SB_VERT));
}

void CScrollView::updateBars() {
  CRect c;
  GetClientRect(&c);
  auto one = [&](int bar, int total, int view, int page, int line) {
    (void)line;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    int maxPos = std::max(0, total - view);
    si.nMin = 0;
    // The range includes its end, so 1000 units run from 0 to 999. Content that fits gets an empty
    // range and a hidden bar.
    si.nMax = total > view ? total - 1 : 0;
    si.nPage = UINT(total > view ? (page ? page : view) : 0);
    // Pulls the position back when the view grows or the content shrinks: with a total of 1000 and
    // a view of 400, 700 becomes 600.
    si.nPos = std::min(::GetScrollPos(m_hWnd, bar), maxPos);
    ::SetScrollInfo(m_hWnd, bar, &si, TRUE);
    ::ShowScrollBar(m_hWnd, bar, total > view);
  };
  // A page size of zero stands for nine tenths of the client area, 360 for a width of 400.
  one(SB_HORZ, m_totalLog.cx, c.Width(), m_pageDev.cx ? m_pageDev.cx : c.Width() * 9 / 10, m_lineDev.cx);
  one(SB_VERT, m_totalLog.cy, c.Height(), m_pageDev.cy ? m_pageDev.cy : c.Height() * 9 / 10, m_lineDev.cy);
}

void CScrollView::OnSize(UINT, int, int) { updateBars(); }

void CScrollView::ScrollToPosition(POINT pt) {
  // Read before the bars are set, because the distance to scroll is old minus new: going from 100
  // to 140 moves the contents by -40.
  CPoint old = GetScrollPosition();
  CRect c;
  GetClientRect(&c);
  // The outer max handles content smaller than the view: 300 in a view of 400 gives -100, which
  // becomes 0.
  int x = std::max(0, std::min(int(pt.x), int(m_totalLog.cx) - c.Width()));
  int y = std::max(0, std::min(int(pt.y), int(m_totalLog.cy) - c.Height()));
  ::SetScrollPos(m_hWnd, SB_HORZ, x, TRUE);
  ::SetScrollPos(m_hWnd, SB_VERT, y, TRUE);
  ScrollWindow(old.x - x, old.y - y);
}

void CScrollView::scrollBy(int bar, int code, int thumb) {
  CRect c;
  GetClientRect(&c);
  bool vert = bar == SB_VERT;
  int view = vert ? c.Height() : c.Width();
  int total = vert ? m_totalLog.cy : m_totalLog.cx;
  // Without a line size a step is a tenth of the view, but at least 1, so a tiny window still
  // scrolls.
  int line = vert ? (m_lineDev.cy ? m_lineDev.cy : std::max(view / 10, 1)) : (m_lineDev.cx ? m_lineDev.cx : std::max(view / 10, 1));
  int page = vert ? (m_pageDev.cy ? m_pageDev.cy : view * 9 / 10) : (m_pageDev.cx ? m_pageDev.cx : view * 9 / 10);
  int pos = ::GetScrollPos(m_hWnd, bar), to = pos;
  switch (code) {
    case SB_LINEUP: to -= line; break;
    case SB_LINEDOWN: to += line; break;
    case SB_PAGEUP: to -= page; break;
    case SB_PAGEDOWN: to += page; break;
    case SB_TOP: to = 0; break;
    // Past the last valid position on purpose; ScrollToPosition clamps it.
    case SB_BOTTOM: to = total; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: to = scrollThumbPos(m_hWnd, bar, thumb); break;
    // Other codes, such as SB_ENDSCROLL, move nothing.
    default: return;
  }
  // Starts from the current position so that the other axis keeps its place.
  CPoint p = GetScrollPosition();
  if (vert)
    p.y = to;
  else
    p.x = to;
  ScrollToPosition(p);
}

void CScrollView::OnVScroll(UINT code, UINT pos, CScrollBar*) { scrollBy(SB_VERT, int(code), int(pos)); }
void CScrollView::OnHScroll(UINT code, UINT pos, CScrollBar*) { scrollBy(SB_HORZ, int(code), int(pos)); }

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (info || !dc) return;
  // The document's origin moves with the scroll position.
  CPoint p = GetScrollPosition();
  ::SetViewportOrgEx(dc->m_hDC, -p.x, -p.y, nullptr);
}
