// The Web pane of a Dorvel window: the participant window shows, in place
// of its list, a hypertext view of a web section, a stored HTML document or
// any web address, with links of the program's own scheme that open
// sections, stored documents and help topics.
#pragma once

#include <memory>

#include "discuss/participantwnd.h"
#include "platform/mfc/bars.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"

class CClientSession;
class CItem;
class HistoryDlg;
class HypertextPane;

class HypertextDoc : public InternetDoc {
 public:
  explicit HypertextDoc(HypertextPane* pane) : pane(pane) {}
  void followLink(const char* url, BOOL record) override;
  void addMark();

  HypertextPane* pane;

 protected:
  afx_msg void OnHistory();
  afx_msg void OnMark();
  afx_msg void OnUpdateMark(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};

class HypertextView : public HTMLView {
 public:
  explicit HypertextView(HypertextPane* pane) : pane(pane) {}
  // The view goes with its window; the pane forgets it.
  ~HypertextView() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void copyUrl();
  // The page's address as it may be shown or sent on: without the query
  // of a form sent by GET (it may hold a password).
  CString shareableUrl();
  // Item > FYI on a page: the FYI dialog about the page's address and title.
  void sendFyi();

  HypertextPane* pane;

 protected:
  afx_msg void OnCopyUrl();
  afx_msg void OnFyi();
  afx_msg void OnUpdateFyi(CCmdUI* ui);
  afx_msg void OnUpdateHasPage(CCmdUI* ui);
  afx_msg void OnViewHypertext();
  afx_msg void OnUpdateViewHypertext(CCmdUI* ui);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  // The title last given to the participant window.
  CString shownTitle_;
};

class HypertextPane : public CAlternativePane {
 public:
  static constexpr UINT viewId = 0xE900;
  static constexpr UINT toolBarId = 0xE800;

  HypertextPane(CParticipantWnd* owner, CClientSession* session);
  ~HypertextPane() override;

  // As one of the participant window's panes: the view is the window,
  // made when the pane is added.
  CWnd* window() override { return view_; }
  void attach(CParticipantWnd* owner) override;
  // The tool bar stands at the band's right end, above the pane.
  void layout(int width, int top) override { placeToolBar(width, top); }
  void hidden() override {}
  void stopLoading() override { stop(); }

  CWnd* viewWindow() { return view_; }
  BOOL createView(CWnd* parent);
  void placeToolBar(int x, int y);
  void stop() { doc_->cancelRequests(); }
  // 0 while a stored HTML document is shown, else 1.
  int paneState() const { return state_; }
  void setPaneState(int state) { state_ = state; }

  HypertextDoc* document() { return doc_.get(); }
  HypertextView* view() { return view_; }
  CParticipantWnd* owner() const { return owner_; }
  CToolBar* toolBar() const { return toolBar_.get(); }
  CClientSession* session() const { return session_; }
  HistoryDlg* history() { return history_.get(); }
  void viewGone() { view_ = nullptr; }

 private:
  CParticipantWnd* owner_;
  CClientSession* session_;
  std::unique_ptr<HypertextDoc> doc_;
  HypertextView* view_ = nullptr;  // deletes itself with its window
  std::unique_ptr<HistoryDlg> history_;
  std::unique_ptr<CToolBar> toolBar_;
  int state_ = 1;
};

// The tool bar of the Web pane while one exists (the Preferences switch
// its tips).
extern CToolBar* webToolBar;

// The own-scheme address of a stored HTML document, "tesmarin:///error"
// for one without a document number.
CString embeddedDocUrl(DWORD documentNumber, const CString& name);
// Reads a hexadecimal number up to the first character that is not a digit.
DWORD readHex(const char* text);
// Installs the handlers of "tesmarin:" addresses.
void installOwnSchemeHandlers();
