/*
 * Fills the platform's common-dialog structures, runs the matching call and reads the answers back
 * out. For the modal dialogs the constructor prepares the structure, DoModal adds the owner window
 * and turns the call's result into IDOK or IDCANCEL, so a failed call looks the same as a
 * cancelled one. The getters read that same structure, so they give the user's choice only after
 * IDOK. Find and replace is opened by Create instead, stays up beside its owner, and its object
 * ends with its window.
 */
#include "platform/mfc/commdlg.h"

#include <cstdio>
#include <cstring>

#include "platform/mfc/winapp.h"

// Looked up when a dialog opens, not when the object is made, so a main window created in between
// is still found. With neither an owner nor a main window the dialog gets a null owner.
HWND CCommonDialog::ownerHandle() const {
  if (m_pOwner) return m_pOwner->GetSafeHwnd();
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// --- print --------------------------------------------------------------------------------

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
  m_pd.lStructSize = sizeof m_pd;
  // Setup alone asks for no device context; otherwise PD_RETURNDC makes the call fill hDC, which
  // GetPrinterDC hands out.
  m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : PD_RETURNDC);
  m_pd.nFromPage = m_pd.nToPage = 1;
  m_pd.nMinPage = 1;
  m_pd.nMaxPage = 0xFFFF;
  m_pd.nCopies = 1;
}

CPrintDialog::~CPrintDialog() {
  // The call leaves these global memory blocks to its caller. They must live as long as the
  // object, because GetCopies still reads hDevMode after the dialog has closed.
  if (m_pd.hDevMode) GlobalFree(m_pd.hDevMode);
  if (m_pd.hDevNames) GlobalFree(m_pd.hDevNames);
}

INT_PTR CPrintDialog::DoModal() {
  m_pd.hwndOwner = ownerHandle();
  return PrintDlgA(&m_pd) ? IDOK : IDCANCEL;
}

// With PD_USEDEVMODECOPIES the count is kept in the printer's settings block, so nCopies is read
// only when that flag or the block is absent. A block that cannot be locked counts as one copy.
int CPrintDialog::GetCopies() const {
  if ((m_pd.Flags & PD_USEDEVMODECOPIES) && m_pd.hDevMode) {
    auto* mode = static_cast<const DEVMODEA*>(GlobalLock(m_pd.hDevMode));
    int copies = mode ? mode->dmCopies : 1;
    GlobalUnlock(m_pd.hDevMode);
    return copies;
  }
  return m_pd.nCopies;
}

// --- open and save -------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : CCommonDialog(parent), m_bOpenFileDialog(openFileDialog) {
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.Flags = flags | OFN_EXPLORER;
  // The structure points into this object's own arrays and strings. Anything that changes m_defExt
  // or m_filter later must set the matching pointer again.
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = sizeof m_szFileName;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
  if (defExt) {
    m_defExt = defExt;
    m_ofn.lpstrDefExt = m_defExt.c_str();
  }
  // A proposed name longer than the buffer is cut to fit, with its NUL kept.
  if (fileName) snprintf(m_szFileName, sizeof m_szFileName, "%s", fileName);
  if (filter) {
    m_filter = filter;
    // The dialog wants NUL-separated strings ended by an empty one: "Text|*.txt||" becomes Text,
    // NUL, *.txt, NUL, NUL.
    for (char& c : m_filter)
      if (c == '|') c = '\0';
    m_filter.push_back('\0');  // a filter without its closing "||" still ends
    m_ofn.lpstrFilter = m_filter.c_str();
  }
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = ownerHandle();
  // Drops the title left by an earlier run. The pointer is tested because m_ofn is public and a
  // caller may have set it to null.
  if (m_ofn.lpstrFileTitle) m_ofn.lpstrFileTitle[0] = '\0';
  BOOL ok = m_bOpenFileDialog ? GetOpenFileNameA(&m_ofn) : GetSaveFileNameA(&m_ofn);
  return ok ? IDOK : IDCANCEL;
}

namespace {
// Adds the slash only where it is missing: "/a" and "b" give "/a/b", while "/" and "b" give "/b".
// An empty folder also gets one, and testing for it first keeps the index from becoming -1.
CString joinPath(const char* folder, const char* name) {
  CString s(folder);
  if (s.IsEmpty() || s[s.GetLength() - 1] != '/') s += '/';
  return s + name;
}
}  // namespace

CString CFileDialog::GetPathName() const {
  // Without multiple choice the buffer is simply the whole path. With it, the buffer may start
  // with a bare folder, so the first file is put together by GetNextPathName.
  if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT)) return CString(m_ofn.lpstrFile);
  POSITION pos = GetStartPosition();
  return pos ? GetNextPathName(pos) : CString();
}

CString CFileDialog::GetFileName() const {
  CString path = GetPathName();
  // When there is no slash ReverseFind gives -1, so Mid starts at 0 and the whole name is kept.
  return path.Mid(path.ReverseFind('/') + 1);
}

// Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz", and a name with no dot
// or ending in one gives an empty string.
CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

// A position is a plain pointer into the lpstrFile buffer, so it holds only until that buffer is
// changed or the dialog is run again.
POSITION CFileDialog::GetStartPosition() const {
  return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
  char* at = reinterpret_cast<char*>(pos);
  // Cleared first, so that each return below ends the walk unless a further name is found.
  pos = nullptr;
  if (!at) return CString();
  const char* buf = m_ofn.lpstrFile;
  const char* end = buf + m_ofn.nMaxFile;
  auto fits = [&](const char* p) { return p >= buf && p < end; };
  if (m_ofn.Flags & OFN_EXPLORER) {
    // The folder, then each name, NUL-terminated, ending with an empty one;
    // a single file is its whole path.
    const char* second = buf + strnlen(buf, m_ofn.nMaxFile) + 1;
    // Only the first call can meet a lone path; later positions point at names behind the folder.
    if (at == buf && (!fits(second) || !*second)) return CString(buf);
    const char* name = at == buf ? second : at;
    // Traced on "/a", "x", "y" and an empty string: the first call returns "/a/x" and leaves pos
    // at "y"; the second returns "/a/y" and leaves pos null. The bounded length keeps the scan
    // inside nMaxFile.
    const char* next = name + strnlen(name, size_t(end - name)) + 1;
    if (fits(next) && *next) pos = reinterpret_cast<POSITION>(const_cast<char*>(next));
    return joinPath(buf, std::string(name, strnlen(name, size_t(end - name))).c_str());
  }
  // The folder and the names separated by blanks; a single file has no blank.
  const char* blank = strchr(buf, ' ');
  if (!blank) return CString(buf);
  std::string folder(buf, size_t(blank - buf));
  // The starting position stands at the folder, so the first name begins after the blank; later
  // positions already stand at a name.
  const char* name = at == buf ? blank + 1 : at;
  const char* stop = strchr(name, ' ');
  std::string one = stop ? std::string(name, size_t(stop - name)) : std::string(name);
  // A blank at the very end does not count as another name.
  if (stop && stop[1]) pos = reinterpret_cast<POSITION>(const_cast<char*>(stop + 1));
  return joinPath(folder.c_str(), one.c_str());
}

// --- colour ---------------------------------------------------------------------------------

CColorDialog::CColorDialog(COLORREF init, DWORD flags, CWnd* parent) : CCommonDialog(parent) {
  m_cc.lStructSize = sizeof m_cc;
  m_cc.Flags = flags;
  m_cc.lpCustColors = m_custom;
  m_cc.rgbResult = init;
  // The flag makes the dialog start from rgbResult; 0, the default argument, leaves it off.
  if (init != 0) m_cc.Flags |= CC_RGBINIT;
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = ownerHandle();
  return ChooseColorA(&m_cc) ? IDOK : IDCANCEL;
}

// --- font -----------------------------------------------------------------------------------

CFontDialog::CFontDialog(const LOGFONTA* initial, DWORD flags, HDC printer, CWnd* parent) : CCommonDialog(parent) {
  m_cf.lStructSize = sizeof m_cf;
  m_cf.Flags = flags;
  m_cf.lpLogFont = &m_lf;
  if (initial) {
    // Copied, so the caller's structure need not outlive the constructor.
    m_lf = *initial;
    m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
  }
  if (printer) {
    m_cf.hDC = printer;
    m_cf.Flags |= CF_PRINTERFONTS;
  }
}

INT_PTR CFontDialog::DoModal() {
  m_cf.hwndOwner = ownerHandle();
  // Set again because m_cf is public: GetCurrentFont and GetFaceName read m_lf, so the call must
  // write there.
  m_cf.lpLogFont = &m_lf;
  return ChooseFontA(&m_cf) ? IDOK : IDCANCEL;
}

// --- find -----------------------------------------------------------------------------------

CFindReplaceDialog::CFindReplaceDialog() : CCommonDialog(nullptr) {
  m_fr.lStructSize = sizeof m_fr;
  m_fr.lpstrFindWhat = m_szFindWhat;
  m_fr.wFindWhatLen = sizeof m_szFindWhat;
  m_fr.lpstrReplaceWith = m_szReplaceWith;
  m_fr.wReplaceWithLen = sizeof m_szReplaceWith;
  // The notification carries only the FINDREPLACEA structure; this field lets GetNotifier get from
  // it back to the object.
  m_fr.lCustData = reinterpret_cast<LPARAM>(this);
}

BOOL CFindReplaceDialog::Create(BOOL findDialogOnly, LPCSTR findWhat, LPCSTR replaceWith, DWORD flags,
                                CWnd* parent) {
  // One window for each object; a second Create while it is open is refused and changes nothing.
  if (m_hWnd) return FALSE;
  m_pOwner = parent;
  // Replaces the whole flag word, so no FR_ bits from before remain.
  m_fr.Flags = flags;
  m_fr.hwndOwner = ownerHandle();
  snprintf(m_szFindWhat, sizeof m_szFindWhat, "%s", findWhat ? findWhat : "");
  snprintf(m_szReplaceWith, sizeof m_szReplaceWith, "%s", replaceWith ? replaceWith : "");
  HWND h = findDialogOnly ? FindTextA(&m_fr) : ReplaceTextA(&m_fr);
  // Subclassing brings the window's messages to this object, and with them the PostNcDestroy that
  // frees it.
  return h && SubclassWindow(h);
}

CFindReplaceDialog* CFindReplaceDialog::GetNotifier(LPARAM lParam) {
  auto* fr = reinterpret_cast<FINDREPLACEA*>(lParam);
  return fr ? reinterpret_cast<CFindReplaceDialog*>(fr->lCustData) : nullptr;
}

void CFindReplaceDialog::OnOK() { Default(); }
void CFindReplaceDialog::OnCancel() { Default(); }
// The last message of the window has passed, so the object can go. Nothing may touch it
// afterwards, and it must have come from new.
void CFindReplaceDialog::PostNcDestroy() { delete this; }
