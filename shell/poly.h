// Multi-panel dialogs: a host dialog with up to eight panels, one shown at a
// time inside it. Host and panels are separate modeless dialogs, each made
// from its own template, yet the keyboard works across them as if they were
// one: Tab leaves the last control of one side for the first of the other,
// Alt with a mnemonic reaches the other side, and a focused push button
// looks like the default button while OK does otherwise.
#pragma once

#include "shell/dialog3d.h"

class CPolyHost;
class CPolyChild;

class CPoly : public CDialog3D {
  DECLARE_DYNAMIC(CPoly)

 public:
  CPoly() = default;

  // Makes the modeless dialog, notes its first and last tab items and gives
  // its plain push buttons the default-look subclass.
  BOOL createDialog(UINT templateId, CWnd* parent);
  // Focuses the control and gives OK its default look; callers return FALSE
  // from OnInitDialog after it.
  void focusControl(CWnd* control);
  void focusControl(HWND control);

  // The other side: the active panel of a host, the owner of a panel.
  virtual CPoly* getCounterpart() = 0;
  // Shows (TRUE) or drops (FALSE) the default look of the host's OK button.
  virtual void setOkDefault(BOOL flag) = 0;
  // Tab on the edge control of this side moves to the other side.
  virtual BOOL handleTabKey(HWND child);
  // Alt with a letter that only the other side knows.
  BOOL handleMnemonic(WPARAM virtualKey, LPARAM keyData);

  // The first and last tab items in the current tab order (disabled
  // controls are passed over), and giving them the focus.
  HWND firstTabItem() const;
  HWND lastTabItem() const;
  void focusFirst();
  void focusLast();

 protected:
  // A dialog that deletes itself does so here. Destroyed while a handler
  // runs a nested loop (a wait for the server, a question), it is deleted
  // only once that handler has returned: code back from such a loop finds
  // m_hWnd null when the dialog went, and leaves it alone.
  void PostNcDestroy() override;

  BOOL m_autoDelete = FALSE;
  HWND m_firstTab = nullptr;
  HWND m_lastTab = nullptr;
};

class CPolyHost : public CPoly {
 public:
  static constexpr int kMaxPanels = 8;

  CPolyHost();
  ~CPolyHost() override;

  // Makes the host and shows panel 0. Modal: the top-level owner is
  // disabled and the call returns only once the host's window is gone (its
  // object may stay until the handler that called this has returned). Made
  // with new: the host deletes itself when its window goes, and also when
  // the window cannot be made (FALSE); FALSE too when it was closed during
  // its set-up.
  BOOL create(UINT templateId, CWnd* parent, BOOL modal);

  // Makes panel index (0-7) and attaches it; null when it cannot.
  virtual CPolyChild* createPanel(int index) = 0;
  virtual void showPanel(int index);
  int getActiveIndex() const { return m_activeIndex; }
  CPolyChild* getActivePanel() const { return m_activePanel; }
  CPolyChild* getPanel(int index) const {
    return index >= 0 && index < kMaxPanels ? m_panels[index] : nullptr;
  }
  BOOL isModal() const { return m_modal; }

  CPoly* getCounterpart() override;
  void setOkDefault(BOOL flag) override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  void close();
  afx_msg void OnNcDestroy();
  afx_msg LRESULT onHostCommandHelp(WPARAM wParam, LPARAM lParam);

  CPolyChild* m_activePanel = nullptr;
  int m_activeIndex = -1;
  CPolyChild* m_panels[kMaxPanels] = {};
  BOOL m_modal = FALSE;
  HWND m_focusReturn = nullptr;

  DECLARE_MESSAGE_MAP()

 private:
  bool* m_windowGone = nullptr;  // set when the window goes, while create runs
};

class CPolyChild : public CPoly {
  DECLARE_DYNAMIC(CPolyChild)

 public:
  CPolyChild() = default;

  // owner := host, then the panel's dialog as the host's child.
  BOOL attach(CPolyHost* owner, UINT templateId);
  CPolyHost* getOwner() const { return m_owner; }
  void setOwner(CPolyHost* owner) { m_owner = owner; }

  // Panels that refresh their content when shown or left override these.
  virtual void activate() {}
  virtual void deactivate() {}

  CPoly* getCounterpart() override;
  void setOkDefault(BOOL flag) override;
  BOOL OnInitDialog() override;
  // Enter and Escape in a panel act on the host.
  void OnOK() override;
  void OnCancel() override;

 protected:
  CPolyHost* m_owner = nullptr;
};

// A window of class "Button" with the push or default-push type.
BOOL isPlainPushButton(HWND window);
// The multi-panel dialog within two parent levels of a window, and the
// child of that dialog on the way up; null when there is none.
CPoly* findPolyAncestor(HWND window, HWND* childOnPath);
