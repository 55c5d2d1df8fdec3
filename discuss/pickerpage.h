// The chosen users and groups of a compose window's FYI tab, and the
// participants of a new private discussion. The page keeps the chosen
// records (each holding a reference) in the order of its list's rows.
#pragma once

#include "discuss/pickerdirectory.h"
#include "platform/mfc/collections.h"
#include "shell/bmplistbox.h"
#include "shell/poly.h"

class CClientSession;
class CItem;

class CPickerPage : public CPolyChild {
 public:
  explicit CPickerPage(CClientSession* session);
  ~CPickerPage() override;

  // The chosen records, which the caller owns from then on; null when
  // nobody is chosen.
  CPtrArray* takeSelected();
  // References to the chosen records in a new array (the caller releases
  // them); null when nobody is chosen. The page keeps its own.
  CPtrArray* copySelected() const;
  int chosenCount() const { return chosen_ ? int(chosen_->GetSize()) : 0; }
  CItem* chosenAt(int index) const;

  // A name typed into the name edit while it has the focus is taken as a
  // recipient (the first matching user of the directory list) instead of
  // posting: TRUE.
  BOOL commitPendingName();
  // The directory source waits for the server.
  BOOL isWaiting() const { return waiting_ || link_.isWaiting(); }
  // Add >>: the directory's user, or the combo's group in group mode.
  void addFromDirectory();
  CPickerDirectoryLink& directoryLink() { return link_; }
  // A name is typed into the name edit, which has the focus.
  BOOL hasPendingName() const { return link_.hasPendingName(); }

  // Adds a user or group to the chosen list. A user already chosen gives
  // message 1159; a group already chosen (its whole name, case ignored) and
  // the group Everyone are passed over silently. TRUE when it was added.
  BOOL addChosen(CItem* record);
  // Removes row index; FALSE when the row may not go.
  virtual BOOL removeChosen(int index);

  BOOL OnInitDialog() override;
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  afx_msg void OnRemove();
  afx_msg void OnChosenSelChange();
  afx_msg void OnDestroy();

  // The row text of a user or group: a picture digit and the name.
  static CString rowText(CItem* record);

 protected:
  DECLARE_MESSAGE_MAP()

  class CChosenList : public CBmpListBox {
   public:
    CChosenList() : CBmpListBox(1027) {}
  };

  CClientSession* session_;
  CChosenList list_;
  CPtrArray* chosen_ = nullptr;
  BYTE focusList_ = 0;
  BOOL waiting_ = FALSE;
  CPickerDirectoryLink link_;
};

// The participants of a new private discussion: it starts with the user,
// who cannot be removed.
class CParticipantsPage : public CPickerPage {
 public:
  using CPickerPage::CPickerPage;
  BOOL OnInitDialog() override;
  BOOL removeChosen(int index) override;
};
