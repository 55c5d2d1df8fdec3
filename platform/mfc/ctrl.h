// The class library's control classes: thin objects over the standard
// controls. Owner-drawn list boxes, combo boxes and buttons get their
// WM_DRAWITEM and companions handed back from the parent (DrawItem and
// friends); a class that does not override them leaves the parent to it.
#pragma once

#include "platform/mfc/wnd.h"
#include "platform/ui/dialog.h"

// Static text or picture control; the icon calls suit one created with an icon style.
class CStatic : public CWnd {
 public:
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // Returns the icon shown before, which the control does not destroy, so its owner can still free
  // it.
  HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
};

// Push buttons, check boxes, radio buttons and group boxes alike; the style given to Create
// decides which.
class CButton : public CWnd {
 public:
  BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // 0 for unchecked, 1 for checked and 2 for the greyed third state.
  int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
  // A set of bits covering check, pushed and focus state, so test single bits and do not compare
  // the whole value with a check state.
  UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, WPARAM(pushed)); }
  // The button kind and its options sit in the low word of the window style; the high word holds
  // the general WS_ bits.
  UINT GetButtonStyle() const { return UINT(GetStyle() & 0xFFFF); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // An override should not call this base version, which marks the item as not drawn.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);

 protected:
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Set by the base DrawItem and read right after the call by OnChildNotify; it means nothing
  // between messages.
  bool m_baseDraw = false;
};

// Edit control, single or multiple line. Positions are character indexes from the start of the
// text, and lines count from 0.
class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // 0 does not forbid typing; it asks for the control's own largest limit. Text already there is
  // not shortened.
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, WPARAM(max)); }
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  UINT GetLimitText() const { return UINT(SendMessage(EM_GETLIMITTEXT)); }
  // Start in the low word and end in the high word, so it suits only positions up to 65535; the
  // two-argument form has no such limit.
  DWORD GetSel() const { return DWORD(SendMessage(EM_GETSEL)); }
  void GetSel(int& start, int& end) const;
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  // The end goes through short so that a high word of 0xFFFF becomes -1, meaning the end of the
  // text. A packed 0 and -1 thus selects everything.
  void SetSel(DWORD sel, BOOL noScroll = FALSE) { SetSel(LOWORD(sel), short(HIWORD(sel)), noScroll); }
  // With no selection the text goes in at the caret. Unless canUndo is set, the change cannot be
  // undone.
  void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
  BOOL GetModify() const { return BOOL(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, readOnly)); }
  int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
  // -1 stands for the line with the caret. The answer is the index of that line's first character,
  // or -1 if there is no such line.
  int LineIndex(int line = -1) const { return int(SendMessage(EM_LINEINDEX, WPARAM(line))); }
  // Takes a character index, not a line number, so pass it the result of LineIndex.
  int LineLength(int index = -1) const { return int(SendMessage(EM_LINELENGTH, WPARAM(index))); }
  int LineFromChar(int index = -1) const { return int(SendMessage(EM_LINEFROMCHAR, WPARAM(index))); }
  int GetFirstVisibleLine() const { return int(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  // The message wants the characters first and the lines second, the reverse of this method's
  // order.
  void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, WPARAM(chars), lines); }
  BOOL CanUndo() const { return BOOL(SendMessage(EM_CANUNDO)); }
  BOOL Undo() { return BOOL(SendMessage(EM_UNDO)); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  // The cast keeps a byte above 127 from being sign-extended into a huge WPARAM where char is
  // signed.
  void SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, WPARAM(static_cast<unsigned char>(ch))); }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  // Deletes the selected text only, without putting it on the clipboard.
  void Clear() { SendMessage(WM_CLEAR); }
};

// List box with items numbered from 0. Calls that return int give a negative value on error, and
// an index stays right only until items are added or removed.
class CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
  // For a single-selection list; -1 when nothing is selected.
  int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
  // -1 removes the selection, and the control then returns its error value although nothing went
  // wrong.
  int SetCurSel(int i) { return int(SendMessage(LB_SETCURSEL, WPARAM(i))); }
  int GetSel(int i) const { return int(SendMessage(LB_GETSEL, WPARAM(i))); }
  // For multiple-selection lists. The message takes the flag first and the index second; index -1
  // applies to all items.
  int SetSel(int i, BOOL select = TRUE) { return int(SendMessage(LB_SETSEL, select, i)); }
  int GetSelCount() const { return int(SendMessage(LB_GETSELCOUNT)); }
  // out must have room for max ints; the result is how many were written.
  int GetSelItems(int max, int* out) const { return int(SendMessage(LB_GETSELITEMS, WPARAM(max), reinterpret_cast<LPARAM>(out))); }
  // Returns the new item's index, which in a sorted list need not be the last one.
  int AddString(LPCSTR s) { return int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  // Puts the item exactly at i even in a sorted list; -1 appends it.
  int InsertString(int i, LPCSTR s) { return int(SendMessage(LB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(s))); }
  // Returns how many items are left. Later items move down by one, so delete from the end when
  // removing several.
  int DeleteString(UINT i) { return int(SendMessage(LB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  // No size is passed on, so buffer must hold GetTextLen(i) + 1 bytes; the CString overload sees
  // to that itself.
  int GetText(int i, LPSTR buffer) const { return int(SendMessage(LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer))); }
  void GetText(int i, CString& text) const;
  int GetTextLen(int i) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(i))); }
  // Matches the start of an item regardless of case. The search begins after start and wraps
  // round, so -1 searches from the top.
  int FindString(int start, LPCSTR s) const { return int(SendMessage(LB_FINDSTRING, WPARAM(start), reinterpret_cast<LPARAM>(s))); }
  int FindStringExact(int start, LPCSTR s) const {
    return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(start), reinterpret_cast<LPARAM>(s)));
  }
  int SelectString(int start, LPCSTR s) { return int(SendMessage(LB_SELECTSTRING, WPARAM(start), reinterpret_cast<LPARAM>(s))); }
  // An error comes back as -1, which cannot be told from an item whose data is -1.
  DWORD_PTR GetItemData(int i) const { return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(i))); }
  int SetItemData(int i, DWORD_PTR data) { return int(SendMessage(LB_SETITEMDATA, WPARAM(i), LPARAM(data))); }
  // On error this is the pointer value of -1, not null, so a null test does not catch a bad index.
  void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
  // The list only stores the value; freeing what it points to is left to the caller, for instance
  // in DeleteItem.
  int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
  int GetItemHeight(int i) const { return int(SendMessage(LB_GETITEMHEIGHT, WPARAM(i))); }
  int SetItemHeight(int i, UINT h) { return int(SendMessage(LB_SETITEMHEIGHT, WPARAM(i), MAKELPARAM(h, 0))); }
  int GetItemRect(int i, LPRECT r) const { return int(SendMessage(LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(r))); }
  int GetTopIndex() const { return int(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int i) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(i))); }
  int GetCaretIndex() const { return int(SendMessage(LB_GETCARETINDEX)); }
  // The message's flag means that a partly visible item is good enough, the opposite of scroll,
  // hence the negation.
  int SetCaretIndex(int i, BOOL scroll = TRUE) { return int(SendMessage(LB_SETCARETINDEX, WPARAM(i), !scroll)); }
  void SetColumnWidth(int w) { SendMessage(LB_SETCOLUMNWIDTH, WPARAM(w)); }
  BOOL SetTabStops(int n, const int* stops) { return BOOL(SendMessage(LB_SETTABSTOPS, WPARAM(n), reinterpret_cast<LPARAM>(stops))); }
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
  // An override returns a negative value, 0 or a positive value as the first item sorts before,
  // with or after the second.
  virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
  virtual void DeleteItem(LPDELETEITEMSTRUCT dis);

 protected:
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Raised by the four base methods above and valid only during one OnChildNotify call.
  bool m_baseCalled = false;
};

// Combo box: a list with a selection field, reached by CB_ messages whose item rules follow those
// of the list box.
class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int i) { return int(SendMessage(CB_SETCURSEL, WPARAM(i))); }
  int AddString(LPCSTR s) { return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  int InsertString(int i, LPCSTR s) { return int(SendMessage(CB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(s))); }
  int DeleteString(UINT i) { return int(SendMessage(CB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  // buffer must hold GetLBTextLen(i) + 1 bytes, as no size goes with the message.
  int GetLBText(int i, LPSTR buffer) const { return int(SendMessage(CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer))); }
  void GetLBText(int i, CString& text) const;
  int GetLBTextLen(int i) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(i))); }
  int FindString(int start, LPCSTR s) const { return int(SendMessage(CB_FINDSTRING, WPARAM(start), reinterpret_cast<LPARAM>(s))); }
  int FindStringExact(int start, LPCSTR s) const {
    return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(start), reinterpret_cast<LPARAM>(s)));
  }
  int SelectString(int start, LPCSTR s) { return int(SendMessage(CB_SELECTSTRING, WPARAM(start), reinterpret_cast<LPARAM>(s))); }
  DWORD_PTR GetItemData(int i) const { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(i))); }
  int SetItemData(int i, DWORD_PTR data) { return int(SendMessage(CB_SETITEMDATA, WPARAM(i), LPARAM(data))); }
  void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
  int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
  int GetItemHeight(int i) const { return int(SendMessage(CB_GETITEMHEIGHT, WPARAM(i))); }
  // Index -1 means the selection field instead of a list item. The height fills the whole LPARAM
  // here, whereas the list box packs it into the low word.
  int SetItemHeight(int i, UINT h) { return int(SendMessage(CB_SETITEMHEIGHT, WPARAM(i), LPARAM(h))); }
  BOOL LimitText(int max) { return BOOL(SendMessage(CB_LIMITTEXT, WPARAM(max))); }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE)); }
  DWORD GetEditSel() const { return DWORD(SendMessage(CB_GETEDITSEL)); }
  // Both ends are packed into 16 bits each, so -1 travels as 0xFFFF: an end of -1 reaches to the
  // end of the text, and a start of -1 removes the selection.
  BOOL SetEditSel(int start, int end) { return BOOL(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end))); }
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
  virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
  virtual void DeleteItem(LPDELETEITEMSTRUCT dis);

 protected:
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool m_baseCalled = false;
};

// A scroll bar that is a window of its own. SB_CTL makes the system calls act on m_hWnd itself and
// not on bars along a window's edge.
class CScrollBar : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  // Returns the position before the change.
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
  void GetScrollRange(int* lo, int* hi) const { ::GetScrollRange(m_hWnd, SB_CTL, lo, hi); }
  void SetScrollRange(int lo, int hi, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, lo, hi, redraw); }
  BOOL SetScrollInfo(const SCROLLINFO* si, BOOL redraw = TRUE) { return ::SetScrollInfo(m_hWnd, SB_CTL, si, redraw) != 0; }
  // The caller fills in cbSize and fMask first; only the fields named in the mask are written.
  BOOL GetScrollInfo(SCROLLINFO* si) const { return ::GetScrollInfo(m_hWnd, SB_CTL, si); }
  void ShowScrollBar(BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, show); }
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(m_hWnd, SB_CTL, arrows); }
};
