// The class library's dialog: CDialog over the dialog manager (modal with
// DoModal, modeless with Create), data exchange (DDX_) and validation
// (DDV_) with the class library's standard messages, and AfxMessageBox.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/ctrl.h"
#include "platform/mfc/wnd.h"
#include "platform/ui/dialog.h"

// A failed validation: the message was shown, the exchange stops.
class CUserException : public CException {};
[[noreturn]] void AfxThrowUserException();

// A box with the application's name as caption, owned by the main window
// (or the active one); an id is a string of the string table.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = (UINT)-1);

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;  // TRUE: controls to members (and checks)
  CWnd* m_pDlgWnd;
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Gives the last control prepared the focus (all of an edit selected) and
  // stops the exchange.
  [[noreturn]] void Fail();

 private:
  int m_idLastControl = 0;
  BOOL m_bEditLastControl = FALSE;
};

class CDialog : public CWnd {
 public:
  CDialog();
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);

  // Modeless.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL Create(LPCSTR templateName, CWnd* parent = nullptr);
  BOOL CreateIndirect(const DLGTABLE* table, CWnd* parent = nullptr);
  // Modal: IDOK, IDCANCEL, what EndDialog was given, or -1.
  virtual INT_PTR DoModal();
  // Ends a modal dialog: its loop ends when it regains control, and the
  // owner it disabled takes input again at once, as the dialog manager's
  // EndDialog gives it back.
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;

  DWORD GetDefID() const;
  void SetDefID(UINT id);
  void GotoDlgCtrl(CWnd* control);
  void NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
  void MapDialogRect(LPRECT r) const { ::MapDialogRect(m_hWnd, r); }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
  int GetCheckedRadioButton(int first, int last) const;
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
  }
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
  int GetDlgItemText(int id, CString& text) const;
  using CWnd::GetDlgItemText;

  UINT m_nIDHelp = 0;
  LPCSTR m_lpszTemplateName = nullptr;
  const DLGTABLE* m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
  LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  const DLGTABLE* findTemplate() const;
  BOOL createFrom(const DLGTABLE* table, HWND owner);
  static void modalLoop(HWND window, const bool* done, void* self);
  static void modalAnswer(HWND window, int id, void* self);

  bool m_modalDone = false;
  int m_nModalResult = -1;
  bool m_inModal = false;
  // The owner DoModal disables, while it is disabled.
  HWND m_hWndModalOwner = nullptr;

 private:
  friend void AfxShowDialogsBeingSetUp();
  friend class CDialogSetUp;

  DECLARE_MESSAGE_MAP()
};

// A wait is about to run a nested loop: a modal dialog still being set up
// (a wait in its OnInitDialog) is put on the screen first, with its owner
// disabled as its loop will have it, so that the user sees what waits and
// can close it; one already told to end stays hidden.
void AfxShowDialogsBeingSetUp();

// A dialog made by Create (modeless, or modal in a loop of its own) is being
// set up for as long as this stands: a wait meanwhile shows it as it shows a
// modal dialog being set up, disabling owner (none when null). The caller
// keeps the object alive meanwhile: the user may close the dialog.
class CDialogSetUp {
 public:
  CDialogSetUp(CDialog* dialog, HWND owner);
  ~CDialogSetUp();
  CDialogSetUp(const CDialogSetUp&) = delete;
  CDialogSetUp& operator=(const CDialogSetUp&) = delete;

 private:
  CDialog* dialog_;
};

// Makes the window of a dialog template for wnd (a dialog or a dialog bar):
// the window meets its object before its first message, and the object's
// procedure takes it over. Null when no window was made.
HWND afxCreateDialogWindow(CWnd* wnd, const DLGTABLE* table, HWND owner, DLGPROC proc);

// --- data exchange ---------------------------------------------------------------------
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the group that starts at id (-1 none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
// Binds a control object to the dialog's control (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* dx, long value, long minVal, long maxVal);
void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD minVal, DWORD maxVal);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars);
