// In Section's picker: the session's section tree on the left, the sections
// chosen on the right. Add >> (or a double click in the tree) takes the
// section last clicked; Remove drops the chosen one selected. OK hands the
// chosen list back in its order.
#pragma once

#include <memory>
#include <vector>

#include "discuss/searchpane.h"
#include "discuss/sectionmap.h"
#include "protocol/sessiondlgbase.h"

class CSelectSectionDlg;

constexpr UINT kSelectSectionTemplateId = 1035;
constexpr int kIdSectionTreeSpot = 2089, kIdSectionTree = 2090, kIdSectionAdd = 2127, kIdSectionRemove = 108,
              kIdSectionChosen = 2088, kIdSectionHelp = 57669;

// The tree of the picker: a section map whose double click adds the
// section rather than moving the Dorvel window.
class CSectionPickList : public CSectionMapList {
 public:
  CSectionPickList(CClientSession* session, CSelectSectionDlg* dialog) : CSectionMapList(session), dialog_(dialog) {}
  void openLine(int x, int y, int line) override;
  // The section of the row last clicked with the left button.
  CItem* lastClicked() const { return lastClicked_.get(); }
  void forgetDialog() { dialog_ = nullptr; }

 protected:
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  CSelectSectionDlg* dialog_;
  CItemRef lastClicked_;
};

class CSelectSectionDlg : public CSessionDlgBase {
 public:
  CSelectSectionDlg(CWnd* parent, CClientSession* session, const std::vector<SearchSection>& sections);
  ~CSelectSectionDlg() override;

  BOOL OnInitDialog() override;
  // The chosen sections, in order (after OK, what the pane takes).
  const std::vector<SearchSection>& chosen() const { return chosen_; }
  CSectionPickList* tree() const { return tree_.get(); }

  // Add >>: the section last clicked, unless it is chosen already.
  void addLastClicked();
  void removeSelected();

 protected:
  void onSessionClosing() override;
  afx_msg void OnAdd() { addLastClicked(); }
  afx_msg void OnRemove() { removeSelected(); }
  afx_msg void OnChosenChanged();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<SearchSection> chosen_;
  std::unique_ptr<CSectionPickList> tree_;
};
