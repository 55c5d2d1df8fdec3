/*
 * Keeps the child frames' captions in step with the open sessions, and the shared menu with the
 * child activated last. A change posts kCaptionMessage, and its handler builds the caption anew
 * from baseTitle_, so added names never pile up. Session names and the menu switch are reached
 * through hooks installed at run time and shared by all children.
 */
#include "shell/mdichild.h"

#include "platform/mfc/winapp.h"
#include "shell/sessiontable.h"

namespace {
SwapWebMenuProc swapProc = nullptr;
SessionCaptionHooks captionHooks;

struct SessionNames {
  CString user;
  CString server;
};

// Calls captionHooks.names unchecked; captionBySessions tests it before coming here.
SessionNames namesOf(CClientSession* session) {
  SessionNames n;
  captionHooks.names(session, n.user, n.server);
  return n;
}
}  // namespace

void setSessionCaptionHooks(const SessionCaptionHooks& hooks) { captionHooks = hooks; }

void setSwapWebMenuProc(SwapWebMenuProc proc) { swapProc = proc; }

void swapWebMenu(int kind) {
  if (swapProc) swapProc(kind);
}

IMPLEMENT_DYNAMIC(CQWMDIChild, CMDIChildWnd)

BEGIN_MESSAGE_MAP(CQWMDIChild, CMDIChildWnd)
  ON_WM_CREATE()
  ON_WM_MDIACTIVATE()
  ON_MESSAGE(CQWMDIChild::kCaptionMessage, OnCaptionUpdate)
END_MESSAGE_MAP()

CQWMDIChild::CQWMDIChild() = default;

void CQWMDIChild::setMenuKind(int kind) {
  menuKind_ = kind;
  swapWebMenu(kind);
}

void CQWMDIChild::postCaptionUpdate() {
  if (m_hWnd) PostMessage(kCaptionMessage, 0, 0);
}

void postCaptionUpdates() {
  auto* frame = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!frame || !frame->m_hWndMDIClient) return;
  // Windows without a permanent CWnd give null here, and the cast drops them along with children
  // of other classes.
  for (HWND c = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    if (auto* child = dynamic_cast<CQWMDIChild*>(CWnd::FromHandlePermanent(c))) child->postCaptionUpdate();
}

int CQWMDIChild::OnCreate(LPCREATESTRUCT cs) {
  if (CMDIChildWnd::OnCreate(cs) == -1) return -1;
  // Must be filled before the caption message is handled, since each caption starts from it.
  GetWindowText(baseTitle_);
  postCaptionUpdate();
  return 0;
}

void CQWMDIChild::OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated) {
  CMDIChildWnd::OnMDIActivate(activate, activated, deactivated);
  // Deactivation too: the child activated last has the final word.
  swapWebMenu(menuKind_);
}

BOOL CQWMDIChild::captionBySessions(CString& caption) {
  // This also takes back names added while more sessions were open.
  if (countOpenSessions() < 2) {
    caption = baseTitle_;
    return TRUE;
  }
  CClientSession* mine = getSession();
  if (!mine || !captionHooks.names || !captionHooks.clientSessionOf) return FALSE;
  // Compared over every pair of open sessions, so all windows follow one
  // scheme and no two sessions end up with the same caption.
  SessionNames names[CSessionTable::kSlots];
  // Marks the slots whose names count; the others hold no client session and are skipped below.
  BOOL present[CSessionTable::kSlots] = {};
  for (int i = 0; i < CSessionTable::kSlots; ++i) {
    if (CClientSession* s = captionHooks.clientSessionOf(sessionTable.slot(i))) {
      names[i] = namesOf(s);
      present[i] = TRUE;
    }
  }
  BOOL sameUser = FALSE, sameServer = FALSE;
  for (int i = 0; i < CSessionTable::kSlots; ++i) {
    for (int j = i + 1; j < CSessionTable::kSlots; ++j) {
      if (!present[i] || !present[j]) continue;
      // A session that does not know a name takes no part in its comparison.
      if (!names[i].user.IsEmpty() && names[i].user == names[j].user) sameUser = TRUE;
      if (!names[i].server.IsEmpty() && names[i].server == names[j].server) sameServer = TRUE;
    }
  }
  const SessionNames own = namesOf(mine);
  caption = baseTitle_;
  // A window without a title of its own shows the names alone.
  auto add = [&caption](const CString& part) { caption += caption.IsEmpty() ? part : " - " + part; };
  // Ann on A and Ann on B share a user, so the server is added; Ann on A and Bob on A share a
  // server, so the user is. With all three open, Ann's window on A gets both: "Title - A - Ann".
  if (sameUser || !sameServer) add(own.server);
  if (sameServer) add(own.user);
  return TRUE;
}

void CQWMDIChild::setBaseTitle(const CString& title) {
  baseTitle_ = title;
  SetTitle(title);
  CString caption;
  // On FALSE caption was never filled, so the plain title is shown.
  SetWindowText(captionBySessions(caption) ? caption : title);
}

LRESULT CQWMDIChild::OnCaptionUpdate(WPARAM, LPARAM) {
  CString caption;
  if (captionBySessions(caption)) SetWindowText(caption);
  return 0;
}
