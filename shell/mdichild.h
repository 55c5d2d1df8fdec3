// The base of every MDI child frame of the program: it tells the main frame
// its client session, titles itself by server or user name while two or
// more sessions are open, and switches the main menu to its own kind when
// it becomes active.
#pragma once

#include "platform/mfc/frame.h"

class CClientSession;
class COpenSession;

// What a child's caption asks of the client sessions: a session's user
// display name and server name (each empty when unknown), and the client
// session an open session of the table is (null for another kind). The
// session library installs them when it makes a session; without them a
// child with a session keeps its caption.
struct SessionCaptionHooks {
  void (*names)(CClientSession* session, CString& user, CString& server) = nullptr;
  CClientSession* (*clientSessionOf)(COpenSession* open) = nullptr;
};
void setSessionCaptionHooks(const SessionCaptionHooks& hooks);

// Shows menu kind 0 (normal) or 1 (web) in the shared main menu. The
// discussion windows install the switch; without one the menu stays.
typedef void (*SwapWebMenuProc)(int kind);
void setSwapWebMenuProc(SwapWebMenuProc proc);
void swapWebMenu(int kind);

// Has every child of the main frame title itself again: the sessions open
// changed, and with them what tells the windows apart.
void postCaptionUpdates();

class CQWMDIChild : public CMDIChildWnd {
  DECLARE_DYNAMIC(CQWMDIChild)

 public:
  // Posted to a child to make it title itself again.
  static constexpr UINT kCaptionMessage = WM_USER + 10;
  enum MenuKind { kNormalMenu = 0, kWebMenu = 1 };

  CQWMDIChild();

  // Keeps the kind and shows it in the main menu at once.
  void setMenuKind(int kind);
  int menuKind() const { return menuKind_; }
  // The window text the child was created with.
  const CString& baseTitle() const { return baseTitle_; }
  // A new title for a child that learns it after its creation (or whose
  // title changed): the caption shows it at once, with the names that tell
  // sessions apart.
  void setBaseTitle(const CString& title);
  void postCaptionUpdate();
  // The client session whose data the child shows; none in the base.
  virtual CClientSession* getSession() { return nullptr; }

  // The caption by the open sessions: the base title alone while fewer
  // than two are open; else the server name when some user is logged on
  // twice or no server carries two sessions, and the user name when some
  // server does. FALSE when the child has no session and keeps its caption.
  BOOL captionBySessions(CString& caption);

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  afx_msg LRESULT OnCaptionUpdate(WPARAM, LPARAM);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  int menuKind_ = kNormalMenu;
  CString baseTitle_;
};
