#include "shell/headerwnd.h"

#include "shell/uiresources.h"
#include "shell/winhelpers.h"

IMPLEMENT_DYNCREATE(CHeaderWnd, CWnd)

BEGIN_MESSAGE_MAP(CHeaderWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
CFont* captionFont() { return currentUiResources ? currentUiResources->boldFont() : nullptr; }

// The pieces of text between '|'s; a last piece without its '|' counts
// only when keepOpenEnd is set.
int splitPieces(const CString& text, CString* pieces, int max, BOOL keepOpenEnd) {
  int count = 0, start = 0;
  while (count < max && start < text.GetLength()) {
    int bar = text.Find('|', start);
    if (bar < 0) {
      if (keepOpenEnd) pieces[count++] = text.Mid(start);
      break;
    }
    pieces[count++] = text.Mid(start, bar - start);
    start = bar + 1;
  }
  return count;
}

SIZE extentOf(CDC& dc, const CString& text) {
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text, text.GetLength(), &size);
  return size;
}
}  // namespace

CHeaderWnd::CHeaderWnd() = default;

CHeaderWnd::~CHeaderWnd() {
  delete child_;
  child_ = nullptr;
}

BOOL CHeaderWnd::PreCreateWindow(CREATESTRUCT& cs) {
  HBRUSH pattern = currentUiResources ? HBRUSH(*currentUiResources->patternBrush()) : nullptr;
  cs.lpszClass = registerWndClassOnce("hdr", 0, LoadCursorA(nullptr, IDC_ARROW), pattern, nullptr);
  cs.style |= WS_CLIPCHILDREN;
  return CWnd::PreCreateWindow(cs);
}

void CHeaderWnd::setCaptions(UINT id) {
  CString text;
  text.LoadString(id);
  if (text.GetLength() > kMaxCaptionText) text = text.Left(kMaxCaptionText);
  CClientDC dc(m_hWnd ? this : nullptr);
  CFont* font = captionFont();
  CFont* old = font && font->GetSafeHandle() ? dc.SelectObject(font) : nullptr;
  stripHeight_ = extentOf(dc, "a").cy + 4;

  for (CString& c : captions_) c.Empty();
  captionCount_ = splitPieces(text, captions_, kMaxCaptions, FALSE);

  CString samplesText;
  samplesText.LoadString(id + 1);
  CString samples[kMaxCaptions];
  splitPieces(samplesText, samples, kMaxCaptions, TRUE);
  int widths[kMaxCaptions] = {};
  for (int j = 1; j < captionCount_; ++j) widths[j] = extentOf(dc, samples[j - 1]).cx;
  if (old) dc.SelectObject(old);

  // Caption j starts left of the right edge by the sample widths j - 1 to
  // count - 2, that is by its own column and every column right of it.
  for (int& p : positions_) p = 0;
  for (int j = captionCount_ - 1; j >= 1; --j)
    positions_[j] = widths[j] + (j + 1 < captionCount_ ? positions_[j + 1] : 0);

  if (m_hWnd) {
    CRect client;
    GetClientRect(&client);
    layoutChild(client.Width(), client.Height());
    Invalidate();
  }
}

BOOL CHeaderWnd::createChild(CWnd* child) {
  child_ = child;
  if (!child_) return FALSE;
  if (!child_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0)) return FALSE;
  CRect client;
  GetClientRect(&client);
  layoutChild(client.Width(), client.Height());
  return TRUE;
}

void CHeaderWnd::setStripVisible(BOOL visible) {
  visible_ = visible ? TRUE : FALSE;
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  layoutChild(client.Width(), client.Height());
  Invalidate();
}

int CHeaderWnd::captionX(int index) { return index == 0 ? firstCaptionX_ : clientWidth_ - positions_[index]; }

void CHeaderWnd::layoutChild(int cx, int cy) {
  const int top = stripHeight();
  // One pixel wider, so the child's right border falls outside the header.
  if (child_ && child_->m_hWnd) child_->MoveWindow(0, top, cx + 1, cy - top, TRUE);
}

void CHeaderWnd::OnSize(UINT type, int cx, int cy) {
  layoutChild(cx, cy);
  // The captions are placed from the right edge: the whole strip moves.
  if (clientWidth_ != cx && visible_) {
    CRect strip(0, 0, cx, stripHeight_);
    InvalidateRect(&strip, TRUE);
  }
  clientWidth_ = cx;
  CWnd::OnSize(type, cx, cy);
}

void CHeaderWnd::OnPaint() {
  CPaintDC dc(this);
  drawCaptions(&dc);
}

void CHeaderWnd::drawCaptions(CDC* dc) {
  if (!visible_ || !dc) return;
  dc->MoveTo(0, stripHeight_ - 1);
  dc->LineTo(32000, stripHeight_ - 1);
  CFont* font = captionFont();
  CFont* old = font && font->GetSafeHandle() ? dc->SelectObject(font) : nullptr;
  int oldMode = dc->SetBkMode(TRANSPARENT);
  for (int j = 0; j < captionCount_; ++j) dc->TextOut(captionX(j), 2, captions_[j]);
  dc->SetBkMode(oldMode);
  if (old) dc->SelectObject(old);
}

void CHeaderWnd::OnDestroy() {
  // The child goes while its window is still alive: a child that deletes
  // itself when its window goes is then not deleted twice.
  CWnd* child = child_;
  child_ = nullptr;
  delete child;
  CWnd::OnDestroy();
}
