// The base of the windows that show an item list with, above it, the
// participants of the selected discussion: it holds the list (the main
// child), the participants pane, and up to two alternative panes (web
// panes) that can take the list's place.
#pragma once

#include "discuss/messagelist.h"
#include "platform/mfc/ctrl.h"
#include "platform/mfc/wnd.h"

class CClientSession;
class CParticipantWnd;
class HypertextPane;

// A pane that can show in place of a participant window's list (the Web
// pane is one).
class CAlternativePane {
 public:
  virtual ~CAlternativePane() = default;
  virtual CWnd* window() = 0;
  virtual void attach(CParticipantWnd* owner) = 0;
  virtual void layout(int width, int top) = 0;
  // Called after the pane was hidden.
  virtual void hidden() = 0;
  virtual void stopLoading() = 0;
};

// "Participants:", an Add... button and an owner-drawn list of the
// participants' names, as many to a line as fit.
class CParticipantsPane : public CListBox {
 public:
  static constexpr UINT kListId = 1;
  static constexpr UINT kCmdAddParticipantsId = 1105;
  static constexpr COLORREF kGreyText = RGB(0x40, 0x40, 0x40);

  CParticipantsPane() = default;
  ~CParticipantsPane() override = default;

  // The button and the list box, hidden, below top in the parent.
  BOOL create(CWnd* parent, int top);
  void show(int width);
  void hide();
  BOOL isShown() const { return shown_; }
  int top() const { return top_; }
  int bottom() const { return top_ + listHeight_ + 14; }
  int listHeight() const { return listHeight_; }
  void paintLabel(CDC* dc);
  // A discussion is selected (or none): the names go.
  void setItem(CItem* item);
  // Names each followed by a newline; the same ids change nothing.
  void setParticipants(const CString& names, const CDWordArray& ids);
  BOOL hasParticipants() const { return ids_.GetSize() > 0; }
  CButton& addButton() { return button_; }
  // The lines of the list, for the drawing and for tests.
  void fill();

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  int nameWidth(CDC& dc, const CString& text);

  BOOL shown_ = FALSE;
  CButton button_;
  CString label_, buttonText_, emptyText_;
  int listHeight_ = 0;
  int labelWidth_ = 0;
  int top_ = 0;
  CWnd* parent_ = nullptr;
  CString names_;
  CDWordArray ids_;
  BOOL discussion_ = FALSE;
};

class CParticipantWnd : public CWnd, public CListPanes {
 public:
  CParticipantWnd() = default;
  ~CParticipantWnd() override;

  CWnd* mainChild() const { return mainChild_; }
  CParticipantsPane& participantsPane() { return pane_; }

  // Moves the main child to (0, top) over the rest of the client; height
  // -1 takes the remembered width and the client height. A shown pane
  // covers the participants pane as well.
  void relayout(int width, int height, int top);

  // --- alternative panes ---
  // Into the first free of two slots; a third is ignored.
  void addPane(CAlternativePane* pane);
  // Shows the pane (null: the remembered one, else the first) in place of
  // the list, with the Web menu.
  void showPane(CAlternativePane* pane);
  // Puts the main child back in place of any other pane and shows the
  // normal menu.
  void hidePanes() override;
  BOOL hasPane() const { return panes_[0] != nullptr; }
  CAlternativePane* getPane(int index) const { return index == 0 || index == 1 ? panes_[index] : nullptr; }
  void stopPane() {
    if (panes_[0]) panes_[0]->stopLoading();
  }
  BOOL isPaneShown() const { return paneShown_; }

  // --- the Web pane ---
  // The web pane shows a web section (its address or its stored document).
  void openItemInWebView(CItem* section) override;
  // The web pane shows the item (a web section), or without one the
  // address; FALSE when there is nothing to show.
  BOOL openInWebView(CItem* item, CClientSession* session, const char* url, BOOL record);
  // The current page of the web pane is dropped.
  void clearWebPage();
  HypertextPane* webPane() const { return webPane_; }
  // The address the web pane shows.
  const CString& webUrl() const { return webUrl_; }
  void setWebUrl(const char* url) { webUrl_ = url; }
  // The pane shows outside content (web addresses, stored documents).
  virtual void setOutsideContent(BOOL flag);
  // A section reached through an own-scheme link becomes the current one.
  virtual void openSectionById(DWORD id);
  // The Web pane's tool bar lives on a tile band only.
  virtual BOOL hasToolBarBand() const { return FALSE; }

  // --- what the list asks of its window ---
  void setParticipants(CItem* subject) override;
  void setParticipantItem(CItem* item) override { pane_.setItem(item); }

  int getPaneState() const { return paneState_; }
  virtual void setPaneState(int state) { paneState_ = state; }
  virtual void setTitle(const CString& text) {}

  // Where the participants pane ends when it is shown at the given top.
  static int participantsBottom(int top);

  // The main child (or the visible pane) sees every command first.
  BOOL OnCmdMsg(UINT nID, int nCode, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

  afx_msg void OnSetFocus(CWnd* old);
  // Section > Go to URL: the address entered shows in the Web pane.
  afx_msg void OnGoToUrl();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnAddParticipant();
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Paints the participants label and its line below it when shown.
  void paintParticipants(CDC* dc);
  // Where the participants pane stands (the band puts it below its tiles).
  virtual int paneTop() const { return 0; }

  CWnd* mainChild_ = nullptr;
  CParticipantsPane pane_;
  int width_ = 0;
  CAlternativePane* panes_[2] = {nullptr, nullptr};
  BOOL paneShown_ = FALSE;
  CAlternativePane* rememberedPane_ = nullptr;
  int paneState_ = 0;
  // One of the panes (they own it), made on first use.
  HypertextPane* webPane_ = nullptr;
  CString webUrl_;

  DECLARE_MESSAGE_MAP()
};
