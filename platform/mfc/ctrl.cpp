/*
 * Creates the standard controls by window class name, copies item text into CString, and offers
 * owner-draw messages to the control's own class. Such a message reaches OnChildNotify, which
 * calls the matching virtual method. The base versions raise a flag, and a raised flag makes
 * OnChildNotify return FALSE so that the parent deals with the message.
 */
#include "platform/mfc/ctrl.h"

#include <string>

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Static", text, style, rect, parent, id);
}
BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Button", text, style, rect, parent, id);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("Edit", nullptr, style, rect, parent, id);
}
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("ListBox", nullptr, style, rect, parent, id);
}
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("ComboBox", nullptr, style, rect, parent, id);
}
BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("ScrollBar", nullptr, style, rect, parent, id);
}

// Passes two addresses instead of using the packed return value, so positions above 65535 arrive
// whole.
void CEdit::GetSel(int& start, int& end) const {
  DWORD a = 0, b = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  start = int(a);
  end = int(b);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
  // Setting the selection does not itself bring the caret into view.
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CListBox::GetText(int i, CString& text) const {
  int n = GetTextLen(i);
  // A negative length is the control's error answer, for instance for an index that does not
  // exist.
  if (n < 0) {
    text.Empty();
    return;
  }
  // An owner-drawn list without stored strings copies the item's data value instead of text, so
  // there is room for a pointer-sized value as well as the NUL.
  std::string buf(size_t(n) + sizeof(ULONG_PTR) + 1, '\0');
  GetText(i, buf.data());
  text = buf.c_str();
}

void CComboBox::GetLBText(int i, CString& text) const {
  int n = GetLBTextLen(i);
  if (n < 0) {
    text.Empty();
    return;
  }
  // Same spare room as in CListBox::GetText, since a combo box without strings also hands back the
  // data value.
  std::string buf(size_t(n) + sizeof(ULONG_PTR) + 1, '\0');
  GetLBText(i, buf.data());
  text = buf.c_str();
}

// The base versions only mark that no derived class drew: the parent then
// handles the message itself.
void CButton::DrawItem(LPDRAWITEMSTRUCT) { m_baseDraw = true; }

BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  if (msg != WM_DRAWITEM) return FALSE;
  // Cleared before each call, since the flag may still be up from an earlier message.
  m_baseDraw = false;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (m_baseDraw) return FALSE;
  if (result) *result = TRUE;
  return TRUE;
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) { m_baseCalled = true; }
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) { m_baseCalled = true; }
// The 0 is not used as an answer: the raised flag makes the notification count as unhandled.
int CListBox::CompareItem(LPCOMPAREITEMSTRUCT) {
  m_baseCalled = true;
  return 0;
}
void CListBox::DeleteItem(LPDELETEITEMSTRUCT) { m_baseCalled = true; }

// Shared by the list box and the combo box. The flag comes in by reference because it is a
// protected member, and the virtual call made here changes it through the object.
template <class T>
static BOOL ownerDrawNotify(T* self, UINT msg, LPARAM lParam, LRESULT* result, bool& base) {
  base = false;
  // Only a comparison has an answer of its own; the other messages report TRUE when handled.
  LRESULT r = TRUE;
  switch (msg) {
    case WM_DRAWITEM: self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); break;
    case WM_MEASUREITEM: self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); break;
    case WM_COMPAREITEM: r = self->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam)); break;
    case WM_DELETEITEM: self->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)); break;
    default: return FALSE;
  }
  // An override that also calls its base version raises the flag too, and so passes the message on
  // to the parent after its own work.
  if (base) return FALSE;
  if (result) *result = r;
  return TRUE;
}

BOOL CListBox::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  return ownerDrawNotify(this, msg, lParam, result, m_baseCalled);
}

void CComboBox::DrawItem(LPDRAWITEMSTRUCT) { m_baseCalled = true; }
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) { m_baseCalled = true; }
int CComboBox::CompareItem(LPCOMPAREITEMSTRUCT) {
  m_baseCalled = true;
  return 0;
}
void CComboBox::DeleteItem(LPDELETEITEMSTRUCT) { m_baseCalled = true; }

BOOL CComboBox::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  return ownerDrawNotify(this, msg, lParam, result, m_baseCalled);
}
