// The directory half of the pickers (the FYI tab, the participants tab and
// the FYI and Add Participants dialogs): the list of the server's users
// (control 2042) with its type-ahead name edit (2040) and group combo
// (2041), and Info on a user. The directory lives in a higher library; it
// installs its maker at start-up, and without one the pickers offer only
// what is added to them directly.
#pragma once

#include "platform/mfc/wnd.h"

class CClientSession;
class CItem;
class CUser;

class CPickerDirectory {
 public:
  virtual ~CPickerDirectory() = default;
  // Makes the list window (id 2042) in the host at the rectangle (client
  // coordinates); FALSE when it could not be made.
  virtual BOOL createList(const RECT& rect) = 0;
  // The host's messages: TRUE when they were the directory's (row
  // requests, owner drawing, the name edit's and the combo's changes).
  virtual BOOL routeMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // The user of the selected row, or null.
  virtual CUser* selectedUser() = 0;
  // Without a selected row, the list starts again at its first row
  // (the first that matches the typed name), which is selected.
  virtual void selectFirst() = 0;
  // A server reply is awaited.
  virtual BOOL isWaiting() const = 0;
  // Nothing more is asked of the server (the host closes).
  virtual void close() = 0;
  // The host's window goes.
  virtual void detach() = 0;
  // The user's Personal Information, modally over the host.
  virtual void showUserInfo(CUser* user) = 0;
};

using PickerDirectoryMaker = CPickerDirectory* (*)(CWnd* host, CClientSession* session);
void setPickerDirectoryMaker(PickerDirectoryMaker maker);
// Null without a maker installed.
CPickerDirectory* makePickerDirectory(CWnd* host, CClientSession* session);

// The picking shared by the picker page and dialog: the directory with its
// controls, group mode, which list was used last, and what Add >> and
// Info take.
class CPickerDirectoryLink {
 public:
  // Control ids.
  static constexpr int kNameEdit = 2040, kGroupCombo = 2041, kDirectoryList = 2042, kAdd = 2127, kInfo = 2052,
                       kChosenList = 2077;

  CPickerDirectoryLink(CWnd* host, CClientSession* session);
  ~CPickerDirectoryLink();
  CPickerDirectoryLink(const CPickerDirectoryLink&) = delete;
  CPickerDirectoryLink& operator=(const CPickerDirectoryLink&) = delete;

  // In the host's WM_INITDIALOG: the list is made at the rectangle (dialog
  // units) and the first group is selected. Without a directory the name
  // edit, the combo and Add >> stay disabled.
  void open(const RECT& dialogUnits);
  BOOL hasDirectory() const { return directory_ != nullptr; }
  CPickerDirectory* directory() const { return directory_; }

  // Routes the host's messages; TRUE when handled. Add >> (the button or
  // a double click in the list) and Info call back through the functions
  // given to the host.
  enum Action { kNone, kAddWanted, kInfoWanted, kChosenChanged };
  BOOL route(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result, Action& action);

  // What Add >> takes, new and holding one reference that the caller
  // releases (after adding it, which takes a reference of its own): in group mode the combo's group,
  // fetched from the server (none for Everyone, a group already chosen or
  // a failed fetch); otherwise a copy of the list's selected user.
  CItem* makeCandidate();
  // After a user was added: the name edit is emptied.
  void userAdded();
  // Info on the entry: the chosen one when the chosen list was used last
  // (chosen, null when none is selected), else the list's user.
  void showInfo(CItem* chosen);
  // The name edit holds text and has the focus: the first matching user
  // is selected and TRUE answered (the host then runs Add >>).
  BOOL takePendingName();
  // The name edit holds text and has the focus; nothing is selected.
  BOOL hasPendingName() const;
  BOOL isWaiting() const { return directory_ && directory_->isWaiting(); }
  BYTE focusList() const { return focusList_; }
  BOOL groupMode() const { return groupMode_; }
  // The logged-on user is an outside user, who gets no Info.
  BOOL outsideUser() const;
  void detach();

 private:
  void enable(int id, BOOL on);

  CWnd* host_;
  CClientSession* session_;
  CPickerDirectory* directory_ = nullptr;
  BOOL groupMode_ = FALSE;
  BYTE focusList_ = 0;
};
