// The Track and Search windows: MDI children with a bar across the top, a
// hit list under a column header, and below it the item pane that holds
// the context pane. Each session has at most one of each.
#pragma once

#include <memory>

#include "discuss/hitlists.h"
#include "discuss/participantwnd.h"
#include "discuss/searchpane.h"
#include "platform/mfc/dialogbar.h"
#include "platform/mfc/splitter.h"
#include "protocol/search.h"
#include "shell/mdichild.h"

class CClientSession;
class CHeaderWnd;

// The lower pane: the context pane with the participants above it and the
// web pane that may take its place.
class CHitItemPane : public CParticipantWnd {
  DECLARE_DYNCREATE(CHitItemPane)

 public:
  CHitItemPane() = default;
  void setMainChild(CWnd* child) { mainChild_ = child; }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

class CHitsFrame : public CQWMDIChild {
  DECLARE_DYNAMIC(CHitsFrame)

 public:
  static constexpr UINT kContextPaneId = 10;

  explicit CHitsFrame(CClientSession* session);
  ~CHitsFrame() override;

  CClientSession* getSession() override { return session_; }
  CHits* hitList() const { return hitList_; }
  CHitContext* contextPane() const { return context_; }
  CHitItemPane* itemPane() const { return itemPane_; }
  CHeaderWnd* header() const { return header_; }

  virtual CHits* createHitList() = 0;
  virtual CHitContext* createContextPane() = 0;
  virtual BOOL createBar() = 0;

  void onItemChanged(CItem* item, UINT flags);
  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  void PostNcDestroy() override;
  afx_msg void OnClose();
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnExplore();
  // The other windows' commands: only the active frame's own carries the radio mark.
  afx_msg void OnUpdateEnabled(CCmdUI* ui) {
    ui->Enable(session_ != nullptr);
    ui->SetRadio(FALSE);
  }
  DECLARE_MESSAGE_MAP()

  // The session ends below the window: the frame closes the usual way.
  class CloseListener : public CSessionListener {
   public:
    CloseListener(CClientSession* session, CHitsFrame* frame) : CSessionListener(session), frame_(frame) {}
    void detach() override {
      CSessionListener::detach();
      if (frame_->m_hWnd) frame_->PostMessage(WM_CLOSE);
    }

   private:
    CHitsFrame* frame_;
  };

  CClientSession* session_;
  std::unique_ptr<CloseListener> listener_;
  CHeaderWnd* header_ = nullptr;
  CHits* hitList_ = nullptr;
  CHitContext* context_ = nullptr;
  CHitItemPane* itemPane_ = nullptr;
  CSplitterWnd splitter_;
};

// The Track window's bar: Show and Group By filter the Track list.
class CTrackBar : public CDialogBar {
 public:
  static constexpr UINT kMsgSetup = WM_USER + 2;
  int group = 0;
  int show = 0;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  afx_msg LRESULT OnSetup(WPARAM, LPARAM);
  afx_msg void OnFilterChanged();
  DECLARE_MESSAGE_MAP()
};

class CTrackFrame : public CHitsFrame {
  DECLARE_DYNAMIC(CTrackFrame)

 public:
  explicit CTrackFrame(CClientSession* session);
  ~CTrackFrame() override;
  CHits* createHitList() override;
  CHitContext* createContextPane() override;
  BOOL createBar() override;
  CTrackBar& trackBar() { return bar_; }
  CInBox* inBox() const { return static_cast<CInBox*>(hitList_); }

 protected:
  afx_msg void OnSearch();
  afx_msg void OnUpdateTrack(CCmdUI* ui);
  afx_msg void OnUpdateHelp(CCmdUI* ui);
  afx_msg void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  CTrackBar bar_;
};

class CSearchFrame : public CHitsFrame, public CSearchTarget {
  DECLARE_DYNAMIC(CSearchFrame)

 public:
  explicit CSearchFrame(CClientSession* session);
  ~CSearchFrame() override;
  CHits* createHitList() override;
  CHitContext* createContextPane() override;
  BOOL createBar() override;
  CSearchPane& searchPane() { return pane_; }
  CSearchHits* searchHits() const { return static_cast<CSearchHits*>(hitList_); }

  void onSearchStarted();
  BOOL addHits(CFlat& reply);
  void setSearchJob(CSearchJob* job);
  void stopSearch();
  BOOL isSearching() const;

  // --- CSearchTarget ---
  void searchStarting(CSearchJob* job) override;
  BOOL takeSearchResults(CFlat& flat) override { return !addHits(flat); }
  void searchEnded(CSearchJob* job) override;

  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

 protected:
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnTrack();
  afx_msg void OnUpdateSearch(CCmdUI* ui);
  afx_msg void OnUpdateHelp(CCmdUI* ui);
  afx_msg void OnHelp();
  afx_msg void OnNothing() {}
  DECLARE_MESSAGE_MAP()

 private:
  CSearchPane pane_;
};

// A key for the bar's frame (its accelerators) is translated there first.
BOOL translateFrameKeys(CWnd* bar, MSG* msg);

// The session's windows, opened when it has none; null when they could not
// be made.
CTrackFrame* openTrackWindow(CClientSession* session);
CSearchFrame* openSearchWindow(CClientSession* session);
CTrackFrame* findTrackWindow(CClientSession* session);
CSearchFrame* findSearchWindow(CClientSession* session);
// The opener the search request finds its window through.
CSearchTarget* searchTargetOf(CClientSession* session);
