// Go to Marked Item: a dialog listing the user's marks (the session's
// Track list, borrowed while the dialog is open) to jump to one of them;
// and the showing of a section known only by its id.
#pragma once

#include <memory>

#include "discuss/hitlists.h"
#include "protocol/clientsession.h"
#include "shell/resizabledialog.h"

class CGoToMarkDlg;

constexpr UINT kGoToMarkTemplateId = 165;
constexpr int kIdMarkShowLabel = 107, kIdMarkShow = 2009, kIdMarkGoTo = 1002, kIdMarkList = 1003,
              kIdMarkClose = 1004;

// The dialog's list: the Track list's rows without a context pane; a
// chosen row is shown in the Dorvel window.
class CMarkedItemsWnd : public CInBox {
 public:
  explicit CMarkedItemsWnd(CClientSession* session);
  ~CMarkedItemsWnd() override;

  CClientSession* trackSession() const { return session(); }
  void setDialog(CGoToMarkDlg* dialog) { dialog_ = dialog; }

  BOOL hasContextPane() override { return FALSE; }
  void listGone() override;
  void listReplaced() override;
  void showInContext(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra) override;
  // A double click goes to the row, as the dialog's Go to.
  void openLine(int x, int y, int line) override;

 protected:
  // The right button selects as the left one does: there is no menu.
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point) { CMessageList::OnLButtonUp(flags, point); }
  DECLARE_MESSAGE_MAP()

 private:
  CGoToMarkDlg* dialog_ = nullptr;
};

class CGoToMarkDlg : public CResizableDialog, public CSessionListener {
 public:
  CGoToMarkDlg(CWnd* parent, CClientSession* session);
  ~CGoToMarkDlg() override;

  BOOL OnInitDialog() override;
  // The list's current row is shown; nothing without one.
  void goTo();
  // The session closes: a dialog on the screen ends.
  void detach() override;
  // The Track list the dialog borrowed went for another user's: the window
  // it was borrowed from lets go of it too and takes the new one at the end.
  void trackListGone();
  void trackListReplaced();

  CMarkedItemsWnd* list() const { return list_.get(); }
  // The Show box's choice, kept for the program run ("mkfilter").
  static int showFilter();
  // The Track filter mask of a Show choice.
  static int maskForFilter(int filter);
  // The next showFilter reads the profile again.
  static void forgetShowFilter();

 protected:
  afx_msg void OnShowChanged();
  afx_msg void OnGoTo() { goTo(); }
  afx_msg void OnCloseButton() { EndDialog(IDCANCEL); }
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<CMarkedItemsWnd> list_;
  CTrackListWindow* savedWindow_ = nullptr;
  BOOL savedListGone_ = FALSE;
  int savedMask_ = 31;
  BOOL savedNewOnly_ = TRUE;
  int savedGrouping_ = CTrackList::kGroupBySection;
};

// Opens the Go to Marked Item dialog, modal, over parent.
void runGoToMarkDialog(CWnd* parent, CClientSession* session);

// Shows the section with that id in the session's Dorvel window, fetching
// it first when it is not loaded.
void showSectionById(CClientSession* session, DWORD sectionId);
