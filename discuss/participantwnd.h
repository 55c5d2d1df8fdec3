// The base of the windows that show an item list with, above it, the
// participants of the selected discussion: it holds the list (the main
// child), lays it out below a given top and hands the focus to it.
#pragma once

#include <memory>

#include "discuss/messagelist.h"
#include "platform/mfc/wnd.h"

class HypertextPane;

class CParticipantWnd : public CWnd, public CListPanes {
 public:
  CParticipantWnd();
  ~CParticipantWnd() override;

  CWnd* mainChild() const { return mainChild_; }

  // Moves the main child to (0, top) over the rest of the client; height
  // -1 takes the remembered width and the client height. A new width
  // repaints the main child.
  void relayout(int width, int height, int top);
  // Puts the main child back in place of any other pane and shows the
  // normal menu.
  void hidePanes() override;
  // The web pane shows a web section (its address or its stored document).
  void openItemInWebView(CItem* section) override;
  // The web pane shows the item (a web section), or without one the
  // address; FALSE when there is nothing to show.
  BOOL openInWebView(CItem* item, CClientSession* session, const char* url, BOOL record);
  // The current page of the web pane is dropped.
  void clearWebPage();
  HypertextPane* webPane() const { return webPane_.get(); }
  const CString& webUrl() const { return webUrl_; }
  void setWebUrl(const char* url) { webUrl_ = url; }
  // The pane shows outside content (web addresses, stored documents).
  virtual void setOutsideContent(BOOL flag);
  // A section reached through an own-scheme link becomes the current one.
  virtual void openSectionById(DWORD id);
  // The Web pane's tool bar lives on a tile band only.
  virtual BOOL hasToolBarBand() const { return FALSE; }
  void setParticipants(CItem* section) override {}
  void setParticipantItem(CItem* item) override {}
  BOOL isPaneShown() const { return paneShown_; }
  int getPaneState() const { return paneState_; }
  virtual void setPaneState(int state) { paneState_ = state; }
  virtual void setTitle(const CString& text) {}

  // Where the participants pane ends when it is shown at the given top.
  static int participantsBottom(int top);

  // The main child sees every command first.
  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

  afx_msg void OnSetFocus(CWnd* old);
  // Section > Go to URL: the address entered shows in the Web pane.
  afx_msg void OnGoToUrl();

 protected:
  CWnd* mainChild_ = nullptr;
  int width_ = 0;
  BOOL paneShown_ = FALSE;
  int paneState_ = 0;
  std::unique_ptr<HypertextPane> webPane_;
  CString webUrl_;

  DECLARE_MESSAGE_MAP()
};
