// The Dorvel window: the MDI child that shows a logged-on session's Dorvel
// (the tile band with the message list of the current section). Its frame
// shares one menu with every other Dorvel window, swaps the item popup for
// the Web popup and back, adds the Admin popup for administrators, and
// closes the session when it is the session's last window.
#pragma once

#include "discuss/tilewnd.h"
#include "shell/mdichild.h"

class CClientConnection;
class CClientSession;
class CDorvelView;

// The administration commands of the Dorvel window (Admin and Section
// menus) are served above this library: the handler says whether it serves
// the command id (execute FALSE) or runs it on the window's session.
typedef BOOL (*DorvelCommandHandler)(CWnd* window, CClientSession* session, UINT id, BOOL execute);
void setDorvelCommandHandler(DorvelCommandHandler handler);

class CPalvoraViewer : public CQWMDIChild {
  DECLARE_DYNAMIC(CPalvoraViewer)

 public:
  // Positions in the menu bar without a maximized child.
  static constexpr int kItemPopupPos = 3, kAdminPopupPos = 4;

  CPalvoraViewer();
  ~CPalvoraViewer() override;

  // Shows menu kind 0 (the item popup) or 1 (the Web popup) in the shared
  // menu; nothing when that kind shows already.
  static void swapWebMenu(int kind);
  static HMENU sharedMenu();
  static int shownMenuKind();

  CClientSession* getSession() override;
  CDorvelView* view() const { return view_; }
  HMENU adminMenu() const { return adminMenu_; }

  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

  afx_msg void OnMDIActivate(BOOL activate, CWnd* activated, CWnd* deactivated);
  afx_msg void OnClose();
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnHelpOn();
  afx_msg void OnUpdateHelpOn(CCmdUI* ui);
  afx_msg void OnUpdateExplore(CCmdUI* ui);
  afx_msg LRESULT OnCommandHelp(WPARAM, LPARAM);
  // Track (Ctrl+T) and Search (F3): the session's hit-list windows.
  afx_msg void OnTrack();
  afx_msg void OnSearch();
  afx_msg void OnUpdateHitWindow(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  friend CPalvoraViewer* openViewerWindow(CClientConnection* connection);
  void removeAdminMenu();
  void insertAdminMenu();

  CDorvelView* view_ = nullptr;
  HMENU adminMenu_ = nullptr;
};

class CDorvelView : public CTileWnd {
 public:
  CDorvelView() = default;

  void placeMainChild(int width, int height, int listTop) override;
  // The frame is titled by the Dorvel's name as it is now.
  void sectionsChanged() override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  int lastWidth_ = 0;
};

// Opens the Dorvel window of the connection's session; the frame, or null
// when it could not be made.
CPalvoraViewer* openViewerWindow(CClientConnection* connection);
// The tile window of the session's Dorvel window, or null.
CDorvelView* dorvelViewOf(CClientSession* session);
// The question before a session closes: OK or not. Unforced, it is asked
// only for the session's last window.
BOOL confirmSessionClose(CClientSession* session, CWnd* parent, BOOL forced);
