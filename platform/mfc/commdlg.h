// The class library's common dialogs: print, open and save, colour, font
// (modal, DoModal giving IDOK or IDCANCEL) and the modeless find and
// replace dialog.
#pragma once

#include <string>

#include "platform/mfc/collections.h"
#include "platform/mfc/dialog.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/commdlg_replace.h"

class CCommonDialog : public CDialog {
 public:
  explicit CCommonDialog(CWnd* parent) : m_pOwner(parent) {}

 protected:
  HWND ownerHandle() const;
  CWnd* m_pOwner;
};

class CPrintDialog : public CCommonDialog {
 public:
  explicit CPrintDialog(BOOL printSetupOnly,
                        DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE |
                                      PD_NOSELECTION,
                        CWnd* parent = nullptr);
  // The printer's settings blocks belong to the dialog; the context
  // (GetPrinterDC) to the caller.
  ~CPrintDialog() override;
  INT_PTR DoModal() override;
  HDC GetPrinterDC() const { return m_pd.hDC; }
  int GetCopies() const;
  BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  BOOL PrintAll() const { return !PrintSelection() && !PrintRange(); }
  BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }
  // The pages asked for; -1 unless a page range was chosen.
  int GetFromPage() const { return PrintRange() ? m_pd.nFromPage : -1; }
  int GetToPage() const { return PrintRange() ? m_pd.nToPage : -1; }
  PRINTDLGA m_pd{};
};

class CFileDialog : public CCommonDialog {
 public:
  // filter: pairs "text|patterns|", ending with "||".
  explicit CFileDialog(BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                       CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  // The chosen files of a multiple choice, one full path at a time.
  POSITION GetStartPosition() const;
  CString GetNextPathName(POSITION& pos) const;
  OPENFILENAMEA m_ofn{};

 private:
  BOOL m_bOpenFileDialog;
  std::string m_filter, m_defExt;
  char m_szFileName[MAX_PATH] = "";
  char m_szFileTitle[MAX_PATH] = "";
};

class CColorDialog : public CCommonDialog {
 public:
  explicit CColorDialog(COLORREF init = 0, DWORD flags = 0, CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  COLORREF GetColor() const { return m_cc.rgbResult; }
  CHOOSECOLORA m_cc{};

 private:
  COLORREF m_custom[16] = {};
};

class CFontDialog : public CCommonDialog {
 public:
  explicit CFontDialog(const LOGFONTA* initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS,
                       HDC printer = nullptr, CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  void GetCurrentFont(LOGFONTA* lf) const { *lf = m_lf; }
  // In tenths of a point.
  int GetSize() const { return m_cf.iPointSize; }
  CString GetFaceName() const { return CString(m_lf.lfFaceName); }
  CHOOSEFONTA m_cf{};
  LOGFONTA m_lf{};
};

// Made with new: it deletes itself once its window is gone, after the
// owner was told FR_DIALOGTERM.
class CFindReplaceDialog : public CCommonDialog {
 public:
  CFindReplaceDialog();
  // The find form, or with findDialogOnly FALSE the replace form.
  BOOL Create(BOOL findDialogOnly, LPCSTR findWhat, LPCSTR replaceWith = nullptr, DWORD flags = FR_DOWN,
              CWnd* parent = nullptr);
  // The dialog a "commdlg_FindReplace" message came from.
  static CFindReplaceDialog* GetNotifier(LPARAM lParam);
  BOOL FindNext() const { return (m_fr.Flags & FR_FINDNEXT) != 0; }
  BOOL IsTerminating() const { return (m_fr.Flags & FR_DIALOGTERM) != 0; }
  BOOL MatchCase() const { return (m_fr.Flags & FR_MATCHCASE) != 0; }
  BOOL MatchWholeWord() const { return (m_fr.Flags & FR_WHOLEWORD) != 0; }
  BOOL SearchDown() const { return (m_fr.Flags & FR_DOWN) != 0; }
  CString GetFindString() const { return CString(m_fr.lpstrFindWhat); }
  BOOL ReplaceCurrent() const { return (m_fr.Flags & FR_REPLACE) != 0; }
  BOOL ReplaceAll() const { return (m_fr.Flags & FR_REPLACEALL) != 0; }
  CString GetReplaceString() const { return CString(m_fr.lpstrReplaceWith); }
  FINDREPLACEA m_fr{};

 protected:
  // The form's own procedure answers its buttons.
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  char m_szFindWhat[128] = "";
  char m_szReplaceWith[128] = "";
};
