// The base of every dialog of the program: one shared initialisation and
// context help through the help viewer; and the simple template dialogs,
// which stand centred a little above the middle of the screen.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/runtimeclass.h"

class CDialog3D : public CDialog {
  DECLARE_DYNAMIC(CDialog3D)

 public:
  CDialog3D() = default;
  explicit CDialog3D(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  explicit CDialog3D(LPCSTR templateName, CWnd* parent = nullptr) : CDialog(templateName, parent) {}

  // Subclasses call it from their own OnInitDialog; returns TRUE.
  BOOL OnInitDialog() override;
  // F1 asks the focused control and then its parents up to the dialog for
  // help (WM_COMMANDHELP); the first that answers wins.
  BOOL PreTranslateMessage(MSG* msg) override;
  // A modal dialog told to end whose loop has not yet seen it: work that
  // goes on after a wait stops then.
  BOOL ended() const { return m_inModal && m_modalDone; }
  // A modal dialog not yet told to end (its loop may not have begun).
  BOOL modalRunning() const { return m_inModal && !m_modalDone; }
  // A save of several steps runs (CDialogSaving).
  BOOL saving() const { return m_saving > 0; }

 protected:
  // WM_DESTROY, and the end of a modal dialog, end the waits this dialog or
  // its controls started; an ended modal dialog is hidden at once.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // WM_COMMANDHELP: lParam is the help context; 0 takes the dialog's help
  // id. Without any context the message is not handled.
  LRESULT onCommandHelp(WPARAM wParam, LPARAM lParam);
  // The Help button (ID_HELP).
  void onHelpButton();

  DECLARE_MESSAGE_MAP()

 private:
  friend class CDialogSaving;
  int m_saving = 0;
  bool m_closeAsked = false;
  CString m_captionBeforeSave;
};

// A save of several steps, for as long as it stands: its dialog stays on
// the screen and says it is saving (in its caption), takes no input but a
// close, and a close asked for meanwhile (Escape, the close box, Alt+F4,
// Cancel) is carried out once the save has ended. What ends the dialog
// otherwise (its session's end, its owner's end, the quit) ends the save's
// waits: stopped() then says to leave the remaining steps.
class CDialogSaving {
 public:
  explicit CDialogSaving(CDialog3D* dialog);
  ~CDialogSaving();
  CDialogSaving(const CDialogSaving&) = delete;
  CDialogSaving& operator=(const CDialogSaving&) = delete;

  BOOL stopped() const;

 private:
  CDialog3D* dialog_;
  HWND window_;
};

// A dialog made straight from a template, placed by centerWindowRaised.
class CTemplateDialog : public CDialog3D {
  DECLARE_DYNAMIC(CTemplateDialog)

 public:
  explicit CTemplateDialog(UINT templateId, CWnd* parent = nullptr) : CDialog3D(templateId, parent) {}
  BOOL OnInitDialog() override;
};

// Hands a control made at run time to the 3-D controls library. The program
// never loads that library, so this does nothing and says so (FALSE).
BOOL subclassCtl3d(HWND control);
