#include "discuss/participantwnd.h"

#include "shell/mdichild.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"

BEGIN_MESSAGE_MAP(CParticipantWnd, CWnd)
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

int CParticipantWnd::participantsBottom(int top) {
  // Two lines of the small font and the list box's border, then the
  // button's margin below it.
  int lineHeight = 0;
  if (CFont* font = currentUiResources ? currentUiResources->smallFont() : nullptr)
    lineHeight = getAverageCharSize(static_cast<HFONT>(font->GetSafeHandle())).cy;
  return top + 2 * lineHeight + 7 + 14;
}

void CParticipantWnd::relayout(int width, int height, int top) {
  if (height == -1) {
    CRect client;
    GetClientRect(&client);
    width = width_;
    height = client.Height();
  }
  if (mainChild_ && mainChild_->m_hWnd && top != -1) mainChild_->MoveWindow(0, top, width + 1, height - top);
  if (width != width_) {
    if (mainChild_ && mainChild_->m_hWnd) mainChild_->Invalidate();
    width_ = width;
  }
}

void CParticipantWnd::hidePanes() {
  if (!paneShown_) return;
  paneShown_ = FALSE;
  setPaneState(0);
  if (auto* frame = dynamic_cast<CQWMDIChild*>(GetParent())) frame->setMenuKind(CQWMDIChild::kNormalMenu);
  if (mainChild_ && mainChild_->m_hWnd) mainChild_->ShowWindow(SW_SHOW);
}

BOOL CParticipantWnd::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  if (mainChild_ && mainChild_->m_hWnd && mainChild_->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CWnd::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

void CParticipantWnd::OnSetFocus(CWnd* old) {
  if (!mainChild_ || !mainChild_->m_hWnd) return;
  if (old && old->m_hWnd == mainChild_->m_hWnd) return;
  if (::GetFocus() == mainChild_->m_hWnd) return;
  mainChild_->SetFocus();
}
