/*
 * Runs dialogs on top of the Windows dialog manager and moves values between their controls and
 * the members of the dialog object. UpdateData builds a CDataExchange and passes it to
 * DoDataExchange, whose overrides call the DDX_ and DDV_ functions in turn; a refused value shows
 * its message, then Fail throws and UpdateData returns FALSE. DoModal creates the window, disables
 * the owner, runs the loop until m_modalDone is set, and undoes all that before returning the
 * result. While a modal dialog is being created it stands in gSettingUp, so that a nested wait can
 * show it early.
 */
#include "platform/mfc/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/winapp.h"
#include "platform/ui/modalhook.h"

// The class library's own texts for refused input.
static const char kParseInt[] = "Please enter an integer.";
static const char kParseUInt[] = "Please enter a positive integer.";
static const char kIntRange[] = "Please enter an integer between %ld and %ld.";
static const char kUIntRange[] = "Please enter a positive integer between %lu and %lu.";
static const char kMaxChars[] = "Please enter no more than %d characters.";

// Thrown as a heap object because the catcher, UpdateData, releases it with Delete.
void AfxThrowUserException() { throw new CUserException; }

// The active window is preferred as owner, then the main window; with neither, the box has no
// owner. The third argument is ignored, and null text is shown as an empty box.
int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  HWND owner = ::GetActiveWindow();
  if (!owner && main) owner = main->m_hWnd;
  if (owner && !::IsWindowEnabled(owner)) {
    // A disabled owner is busy with a modal window of its own: that one owns the box.
    HWND popup = ::GetLastActivePopup(owner);
    if (popup) owner = popup;
  }
  // An empty name is passed on as null, for which MessageBoxA puts up its own default title.
  LPCSTR caption = AfxGetAppName();
  return ::MessageBoxA(owner, text ? text : "", caption && *caption ? caption : nullptr, type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
  CString s;
  s.LoadString(stringId);
  return AfxMessageBox(s, type, helpId == UINT(-1) ? stringId : helpId);
}

// --- data exchange ---------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  // Recorded before the lookup, so Fail and later checks refer to the control handled last.
  m_idLastControl = id;
  m_bEditLastControl = FALSE;
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!h) {
    fprintf(stderr, "data exchange: no control %d in the dialog\n", id);
    // UpdateData catches only CUserException, so a wrong id is not taken for refused input.
    AfxThrowNotSupportedException();
  }
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  // Set after PrepareCtrl, which clears the flag; the other order would lose it and Fail would not
  // select the text.
  m_bEditLastControl = TRUE;
  return h;
}

// Focus moves only when saving and after some control was prepared; the exception is thrown in
// either case. WM_NEXTDLGCTL with TRUE takes a window handle and lets the dialog manager keep its
// default button in step, which a bare SetFocus would not.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_idLastControl) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl);
    if (h) {
      ::SendMessageA(m_pDlgWnd->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
      if (m_bEditLastControl) ::SendMessageA(h, EM_SETSEL, 0, -1);
    }
  }
  AfxThrowUserException();
}

static CString controlText(HWND h) {
  int n = ::GetWindowTextLengthA(h);
  // One byte more than the length, for the terminating zero. The reported length may exceed the
  // real one, so the result is cut at the first zero.
  std::string buf(size_t(n) + 1, '\0');
  ::GetWindowTextA(h, buf.data(), n + 1);
  return CString(buf.c_str());
}

// Whole-number text as the class library reads it: blanks around, a sign,
// digits, nothing else.
static bool parseNumber(const char* text, bool isSigned, long long* out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') {
    // For unsigned fields a minus is refused outright, even "-0", while "+5" is accepted.
    if (*p == '-' && !isSigned) return false;
    neg = *p == '-';
    ++p;
  }
  // At least one digit is required: empty text, blanks alone or a lone sign fail here. The cast
  // keeps isdigit defined for characters above 127.
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v cannot overflow however long the text is: "4294967296" is
    // refused at its tenth digit. The bound is on the magnitude; the caller applies the limits of
    // the real type.
    if (v > 0xFFFFFFFFll) return false;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  // Anything left after the trailing blanks refuses the text, so "12 " gives 12 but "12a" and "1
  // 2" fail. *out is written only on success.
  if (*p) return false;
  *out = neg ? -v : v;
  return true;
}

// Shared by the numeric DDX_Text overloads, with lo and hi as the limits of the target type.
// "3000000000" parses, but for an int it exceeds 2147483647 and gets the same message as text that
// is no number.
template <class T>
static void exchangeNumber(CDataExchange* dx, int id, T& value, bool isSigned, long long lo, long long hi) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    long long v = 0;
    CString text = controlText(h);
    if (!parseNumber(text, isSigned, &v) || v < lo || v > hi) {
      AfxMessageBox(isSigned ? kParseInt : kParseUInt, MB_ICONEXCLAMATION);
      // Fail does not return, so a refused text leaves value as it was.
      dx->Fail();
    }
    value = T(v);
  } else {
    char buf[32];
    if (isSigned)
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    else
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    ::SetWindowTextA(h, buf);
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = controlText(h);
  else
    ::SetWindowTextA(h, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) { exchangeNumber(dx, id, value, true, INT32_MIN, INT32_MAX); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { exchangeNumber(dx, id, value, false, 0, UINT32_MAX); }
// Held to the 32-bit range even where long is wider.
void DDX_Text(CDataExchange* dx, int id, long& value) { exchangeNumber(dx, id, value, true, INT32_MIN, INT32_MAX); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = int(::SendMessageA(h, BM_GETCHECK, 0, 0));
  else
    ::SendMessageA(h, BM_SETCHECK, WPARAM(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  // The group: from the first button to the next control with WS_GROUP.
  for (HWND c = h; c; c = ::GetWindow(c, GW_HWNDNEXT), ++index) {
    if (c != h && (::GetWindowLongPtrA(c, GWL_STYLE) & WS_GROUP)) break;
    if (!(::SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageA(c, BM_GETCHECK, 0, 0)) value = index;
    } else {
      ::SendMessageA(c, BM_SETCHECK, index == value, 0);
    }
  }
}

// An index of -1 stands for no selection in both directions: CB_GETCURSEL returns it, and
// CB_SETCURSEL clears the selection with it.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    index = int(::SendMessageA(h, CB_GETCURSEL, 0, 0));
  else
    ::SendMessageA(h, CB_SETCURSEL, WPARAM(index), 0);
}

// Loading matches by prefix, so "Re" may select "Red", and saving then returns "Red". Use
// DDX_CBStringExact where the value must not change that way.
void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = controlText(h);
    return;
  }
  // An item starting with the text is chosen; an edit combo takes the text as it is.
  if (::SendMessageA(h, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value))) == CB_ERR &&
      (::GetWindowLongPtrA(h, GWL_STYLE) & 3) != CBS_DROPDOWNLIST)
    ::SetWindowTextA(h, value);
}

// Only a whole item matches, though case is ignored. Without a match an editable combo shows the
// text, while a drop-down list keeps its present selection.
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = controlText(h);
    return;
  }
  LRESULT i = ::SendMessageA(h, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value)));
  if (i != CB_ERR)
    ::SendMessageA(h, CB_SETCURSEL, WPARAM(i), 0);
  else if ((::GetWindowLongPtrA(h, GWL_STYLE) & 3) != CBS_DROPDOWNLIST)
    ::SetWindowTextA(h, value);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    index = int(::SendMessageA(h, LB_GETCURSEL, 0, 0));
  else
    ::SendMessageA(h, LB_SETCURSEL, WPARAM(index), 0);
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    int i = int(::SendMessageA(h, LB_GETCURSEL, 0, 0));
    // Emptied first, so that no selection gives an empty string and not the old value.
    value.Empty();
    if (i >= 0) {
      int n = int(::SendMessageA(h, LB_GETTEXTLEN, WPARAM(i), 0));
      // An owner-drawn list without strings copies the item's data value, not text; the extra
      // ULONG_PTR leaves room for that.
      std::string buf(size_t(n) + sizeof(ULONG_PTR) + 1, '\0');
      ::SendMessageA(h, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
      value = buf.c_str();
    }
    return;
  }
  ::SendMessageA(h, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(static_cast<LPCSTR>(value)));
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange runs again on each UpdateData, and the control must be subclassed only the first
  // time.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(h)) AfxThrowNotSupportedException();
}

// The limits arrive as long long, which holds both signed and unsigned 32-bit values, and are cast
// back to match %ld or %lu in the texts. Does not return, since Fail throws.
static void rangeFail(CDataExchange* dx, bool isSigned, long long lo, long long hi) {
  char buf[160];
  if (isSigned)
    snprintf(buf, sizeof buf, kIntRange, long(lo), long(hi));
  else
    snprintf(buf, sizeof buf, kUIntRange, static_cast<unsigned long>(lo), static_cast<unsigned long>(hi));
  AfxMessageBox(buf, MB_ICONEXCLAMATION);
  dx->Fail();
}

// Call it right after the DDX_ call for the same control: Fail puts the focus on the control
// prepared last. By then the member already holds the value that is out of range.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minVal, int maxVal) {
  if (dx->m_bSaveAndValidate && (value < minVal || value > maxVal)) rangeFail(dx, true, minVal, maxVal);
}
void DDV_MinMaxLong(CDataExchange* dx, long value, long minVal, long maxVal) {
  if (dx->m_bSaveAndValidate && (value < minVal || value > maxVal)) rangeFail(dx, true, minVal, maxVal);
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minVal, UINT maxVal) {
  if (dx->m_bSaveAndValidate && (value < minVal || value > maxVal)) rangeFail(dx, false, minVal, maxVal);
}
void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD minVal, DWORD maxVal) {
  if (dx->m_bSaveAndValidate && (value < minVal || value > maxVal)) rangeFail(dx, false, minVal, maxVal);
}

// A length equal to maxChars passes. The text is not shortened, and the member already has it when
// the check fails.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
  if (dx->m_bSaveAndValidate && value.GetLength() > maxChars) {
    char buf[96];
    snprintf(buf, sizeof buf, kMaxChars, maxChars);
    AfxMessageBox(buf, MB_ICONEXCLAMATION);
    dx->Fail();
  }
}

// --- the dialog -----------------------------------------------------------------------------

namespace {
// FALSE leaves each message to the dialog manager's default handling; the object's message map
// does the real work.
INT_PTR afxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_pParentWnd(parent) {}
CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

// A table set directly takes precedence over the template name.
const DLGTABLE* CDialog::findTemplate() const {
  if (m_lpDialogTemplate) return m_lpDialogTemplate;
  return platformFindDialogTemplate(m_lpszTemplateName);
}

BOOL CDialog::createFrom(const DLGTABLE* table, HWND owner) {
  // An object that already has a window is refused, so a second Create or DoModal on an open
  // dialog fails.
  if (!table || m_hWnd) return FALSE;
  return afxCreateDialogWindow(this, table, owner, afxDlgProc) != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEA(templateId), parent); }

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
  // Only the pointer is kept, so a name string must stay valid as long as the template may be
  // looked up again.
  m_lpszTemplateName = templateName;
  if (IS_INTRESOURCE(templateName) && !m_nIDHelp) m_nIDHelp = UINT(reinterpret_cast<ULONG_PTR>(templateName));
  return CreateIndirect(platformFindDialogTemplate(templateName), parent);
}

BOOL CDialog::CreateIndirect(const DLGTABLE* table, CWnd* parent) {
  m_pParentWnd = parent;
  HWND owner = parent ? parent->m_hWnd : nullptr;
  // A popup without a parent falls back to the main window; a WS_CHILD template does not, and goes
  // on with a null owner.
  if (!owner && table && !(table->style & WS_CHILD) && AfxGetMainWnd()) owner = AfxGetMainWnd()->m_hWnd;
  return createFrom(table, owner);
}

// Answers the dialog as a click on the button would, through WM_COMMAND. OnOK can therefore still
// refuse the input and leave the dialog open; m_modalDone is set here only if the window is gone.
void CDialog::modalAnswer(HWND window, int id, void* self) {
  ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
  if (!::IsWindow(window)) static_cast<CDialog*>(self)->m_modalDone = true;
}

// The class library's modal loop: the application's PreTranslateMessage
// (and with it the dialog's own) sees every message.
void CDialog::modalLoop(HWND window, const bool* done, void* self) {
  auto* d = static_cast<CDialog*>(self);
  CWinThread* thread = AfxGetThread();
  while (!*done && ::IsWindow(window)) {
    if (thread) {
      // False means WM_QUIT was taken from the queue. It is posted again so that the loop outside
      // this one ends too.
      if (!thread->PumpMessage()) {
        ::PostQuitMessage(int(thread->m_msgCur.wParam));
        break;
      }
      continue;
    }
    MSG m;
    if (!::GetMessageA(&m, nullptr, 0, 0)) {
      ::PostQuitMessage(int(m.wParam));
      break;
    }
    if (!CWnd::WalkPreTranslateTree(window, &m)) {
      ::TranslateMessage(&m);
      ::DispatchMessageA(&m);
    }
  }
  // A window destroyed without EndDialog also counts as done; the result then stays at what
  // DoModal set, -1.
  if (!::IsWindow(window)) d->m_modalDone = true;
}

namespace {
// The modal dialogs being set up, outermost first (one UI thread).
std::vector<CDialog*> gSettingUp;
}  // namespace

void AfxShowDialogsBeingSetUp() {
  if (gSettingUp.empty()) return;
  // Works on a copy because showing a window sends messages whose handlers may start or finish
  // other dialogs and change gSettingUp.
  const std::vector<CDialog*> dialogs = gSettingUp;
  for (CDialog* d : dialogs) {
    // A dialog that left the list meanwhile may be destroyed, so this test must come before d is
    // dereferenced.
    if (std::find(gSettingUp.begin(), gSettingUp.end(), d) == gSettingUp.end()) continue;
    const HWND h = d->m_hWnd;
    if (!h || !::IsWindow(h) || d->m_modalDone || ::IsWindowVisible(h)) continue;
    if (d->m_hWndModalOwner && ::IsWindow(d->m_hWndModalOwner)) ::EnableWindow(d->m_hWndModalOwner, FALSE);
    // Shown and active, it takes the keyboard: Escape and Alt+F4 reach it.
    ::ShowWindow(h, SW_SHOWNORMAL);
    // The window may have been destroyed by a handler while it was being shown.
    if (::IsWindow(h)) ::UpdateWindow(h);
  }
}

CDialogSetUp::CDialogSetUp(CDialog* dialog, HWND owner) : dialog_(dialog) {
  // Inside DoModal the owner is already recorded there, and DoModal or EndDialog must give it
  // back; it is left alone here and in the destructor.
  if (!dialog_->m_inModal) dialog_->m_hWndModalOwner = owner;
  gSettingUp.push_back(dialog_);
}

CDialogSetUp::~CDialogSetUp() {
  gSettingUp.erase(std::remove(gSettingUp.begin(), gSettingUp.end(), dialog_), gSettingUp.end());
  if (!dialog_->m_inModal) dialog_->m_hWndModalOwner = nullptr;
}

INT_PTR CDialog::DoModal() {
  const DLGTABLE* t = findTemplate();
  if (!t) return -1;
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!parent && AfxGetMainWnd()) parent = AfxGetMainWnd()->m_hWnd;
  if (parent && !::IsWindow(parent)) parent = nullptr;
  // A child window as parent is replaced by its top-level window, so that the whole frame is
  // disabled.
  if (parent) parent = ::GetAncestor(parent, GA_ROOT);
  // An owner that is already disabled belongs to another modal window and must not be enabled when
  // this dialog ends.
  bool disable = parent && ::IsWindowEnabled(parent);
  // Set before the window is made, since OnInitDialog runs during creation and may already call
  // EndDialog. It also lets the same object be run again.
  m_modalDone = false;
  m_nModalResult = -1;
  m_inModal = true;
  m_hWndModalOwner = disable ? parent : nullptr;
  gSettingUp.push_back(this);
  const BOOL created = createFrom(t, parent);
  gSettingUp.erase(std::remove(gSettingUp.begin(), gSettingUp.end(), this), gSettingUp.end());
  if (!created) {
    m_inModal = false;
    // A wait during the failed creation may already have disabled the owner.
    if (m_hWndModalOwner && ::IsWindow(parent)) ::EnableWindow(parent, TRUE);
    m_hWndModalOwner = nullptr;
    return -1;
  }
  HWND h = m_hWnd;
  // If OnInitDialog ended the dialog, EndDialog has cleared m_hWndModalOwner: the owner stays
  // enabled and the dialog is not shown.
  if (m_hWndModalOwner) ::EnableWindow(parent, FALSE);
  if (!m_modalDone) ::ShowWindow(h, SW_SHOWNORMAL);
  std::string name = t->name ? std::string(t->name) : "#" + std::to_string(t->id);
  char caption[256];
  ::GetWindowTextA(h, caption, sizeof caption);
  PlatformModalRequest req{kModalDialog, name.c_str(), t->name ? 0 : t->id, parent, h, caption, "",
                           UINT(t->style), nullptr, 0};
  platformRunModal(req, &m_modalDone, modalAnswer, modalLoop, this);
  m_inModal = false;
  // The owner is enabled before the dialog is hidden; with a disabled owner Windows would activate
  // some other window. After EndDialog the handle is null and this is skipped.
  if (m_hWndModalOwner && ::IsWindow(parent)) ::EnableWindow(parent, TRUE);
  m_hWndModalOwner = nullptr;
  if (::IsWindow(h)) {
    ::ShowWindow(h, SW_HIDE);
    DestroyWindow();
  }
  platformActivateAfterModal(parent);
  return m_nModalResult;
}

// Only marks the end: DoModal destroys the window once its loop returns. Clearing the owner handle
// keeps DoModal from enabling the owner a second time, when another modal window may have disabled
// it.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_inModal) {
    m_modalDone = true;
    if (m_hWndModalOwner && ::IsWindow(m_hWndModalOwner)) ::EnableWindow(m_hWndModalOwner, TRUE);
    m_hWndModalOwner = nullptr;
  }
  ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// Overrides must call this to fill the controls from the members. TRUE lets the dialog manager set
// the first focus; return FALSE after setting it by hand.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// Refused input keeps the dialog open with the focus on the control at fault.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

// No exchange takes place, so the members keep their values.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

// A failed save is not rolled back: if the third control is refused, the members of the first two
// have already changed.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Only keyboard messages are offered to IsDialogMessageA, which handles Tab, Enter, Escape and
  // the like. When it returns TRUE it has dispatched the message itself, and the caller must not
  // do so again.
  if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  return ::IsDialogMessageA(m_hWnd, msg);
}

// The value is returned whole: the id in the low word and DC_HASDEFID in the high word, or 0 when
// there is no default button.
DWORD CDialog::GetDefID() const { return DWORD(::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0)); }
void CDialog::SetDefID(UINT id) { ::SendMessageA(m_hWnd, DM_SETDEFID, id, 0); }

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

// Ids must run without gaps in meaning from first to last, both included; 0 means none is checked.
int CDialog::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id)
    if (::IsDlgButtonChecked(m_hWnd, id)) return id;
  return 0;
}

// Unlike PrepareCtrl, a missing control is no error here: text becomes empty and the result is 0.
int CDialog::GetDlgItemText(int id, CString& text) const {
  HWND h = ::GetDlgItem(m_hWnd, id);
  text = h ? controlText(h) : CString();
  return text.GetLength();
}
