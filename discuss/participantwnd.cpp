#include "discuss/participantwnd.h"

#include "discuss/hypertextpane.h"
#include "webdoc/webdialogs.h"
#include "internet/url.h"
#include "items/sectionitem.h"

#include "shell/mdichild.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"

BEGIN_MESSAGE_MAP(CParticipantWnd, CWnd)
  ON_WM_SETFOCUS()
  ON_COMMAND(305, OnGoToUrl)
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
  if (webPane_ && webPane_->viewWindow() && webPane_->viewWindow()->m_hWnd && top != -1)
    webPane_->viewWindow()->MoveWindow(0, top, width + 1, height - top);
  if (width != width_) {
    if (mainChild_ && mainChild_->m_hWnd) mainChild_->Invalidate();
    width_ = width;
  }
}

CParticipantWnd::CParticipantWnd() = default;
CParticipantWnd::~CParticipantWnd() = default;

void CParticipantWnd::openItemInWebView(CItem* section) {
  CClientSession* session = nullptr;
  if (auto* list = dynamic_cast<CMessageList*>(mainChild_)) session = list->session();
  if (!openInWebView(section, session, nullptr, TRUE)) hidePanes();
}

BOOL CParticipantWnd::openInWebView(CItem* item, CClientSession* session, const char* url, BOOL record) {
  CString address = url ? url : "";
  int state = 1;
  if (item) {
    if (session && !session->fetchItem(item, 2)) return FALSE;
    auto* section = dynamic_cast<CSectionItem*>(item);
    if (!section || !(section->sectionFlags & CSectionItem::kFlagWeb)) return FALSE;
    if (section->sectionFlags & CSectionItem::kFlagWebText) {
      address = section->webText;
      if (address.IsEmpty()) return FALSE;
    } else {
      address = embeddedDocUrl(section->webNumber, section->name);
      state = 0;
    }
  }
  if (address.IsEmpty()) return FALSE;
  webUrl_ = address;
  if (item) clearWebPage();
  if (!webPane_) {
    webPane_ = std::make_unique<HypertextPane>(this, session);
    if (!webPane_->createView(this)) {
      webPane_.reset();
      return FALSE;
    }
  }
  paneShown_ = TRUE;
  if (mainChild_ && mainChild_->m_hWnd) {
    CRect r;
    mainChild_->GetWindowRect(&r);
    ScreenToClient(&r);
    mainChild_->ShowWindow(SW_HIDE);
    webPane_->viewWindow()->MoveWindow(&r);
  }
  webPane_->viewWindow()->ShowWindow(SW_SHOW);
  webPane_->setPaneState(state);
  setPaneState(state);
  webPane_->document()->followLink(address, record);
  return TRUE;
}

void CParticipantWnd::clearWebPage() {
  if (webPane_) webPane_->document()->setPage(nullptr, nullptr, TRUE);
}

void CParticipantWnd::setOutsideContent(BOOL flag) {}

void CParticipantWnd::openSectionById(DWORD id) {
  auto* list = dynamic_cast<CMessageList*>(mainChild_);
  CClientSession* session = list ? list->session() : nullptr;
  CItem* item = session && session->itemStore() ? session->itemStore()->findById(id) : nullptr;
  if (item && item->getKind() == kKindSection) {
    hidePanes();
    list->resetToRoot(item);
  }
}

void CParticipantWnd::hidePanes() {
  if (webPane_ && webPane_->viewWindow() && webPane_->viewWindow()->m_hWnd) webPane_->viewWindow()->ShowWindow(SW_HIDE);
  if (!paneShown_) return;
  paneShown_ = FALSE;
  setPaneState(0);
  if (auto* frame = dynamic_cast<CQWMDIChild*>(GetParent())) frame->setMenuKind(CQWMDIChild::kNormalMenu);
  if (mainChild_ && mainChild_->m_hWnd) mainChild_->ShowWindow(SW_SHOW);
}

void CParticipantWnd::OnGoToUrl() {
  CString url;
  if (!showGoToUrlDialog(this, url) || url.IsEmpty()) return;
  CClientSession* session = nullptr;
  if (auto* list = dynamic_cast<CMessageList*>(mainChild_)) session = list->session();
  openInWebView(nullptr, session, url, TRUE);
}

BOOL CParticipantWnd::OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // While the Web pane shows, its view and document take the Web commands.
  if (paneShown_ && webPane_ && webPane_->viewWindow() && webPane_->viewWindow()->m_hWnd &&
      webPane_->viewWindow()->OnCmdMsg(nID, nCode, extra, handlerInfo))
    return TRUE;
  if (mainChild_ && mainChild_->m_hWnd && mainChild_->OnCmdMsg(nID, nCode, extra, handlerInfo)) return TRUE;
  return CWnd::OnCmdMsg(nID, nCode, extra, handlerInfo);
}

void CParticipantWnd::OnSetFocus(CWnd* old) {
  if (!mainChild_ || !mainChild_->m_hWnd) return;
  if (old && old->m_hWnd == mainChild_->m_hWnd) return;
  if (::GetFocus() == mainChild_->m_hWnd) return;
  mainChild_->SetFocus();
}
