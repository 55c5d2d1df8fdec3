/*
 * Shows the form fields of a laid-out page as child windows and keeps field and window in step.
 * FormFieldSet::create makes an item for a field and files it under its form and its name; measure
 * sizes it, and draw goes through place, which makes the window again whenever its rectangle
 * changes. The field element holds the lasting value: createControl fills the window from it, and
 * command or dropWindow copies input back. handleKey moves the focus and submits, storing the
 * form's text fields first. The set owns its records but not the items.
 */
#include "webdoc/formfields.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "shell/dialog3d.h"
#include "shell/uiresources.h"
#include "webdoc/formcontrol.h"
#include "webdoc/formelement.h"
#include "webdoc/formsubmit.h"
#include "webdoc/htmlfonttable.h"
#include "webdoc/htmlview.h"
#include "webdoc/internetdoc.h"

namespace {

CFont* dialogFont() { return currentUiResources ? currentUiResources->dialogFont() : nullptr; }

// Half the width of "Wq" and its height in the dialog font.
SIZE characterSize(CDC* dc) {
  CFont* font = dialogFont();
  CFont* old = font ? dc->SelectObject(font) : nullptr;
  SIZE s{};
  GetTextExtentPoint32A(dc->m_hDC, "Wq", 2, &s);
  if (old) dc->SelectObject(old);
  s.cx /= 2;
  return s;
}

SIZE textSize(CDC* dc, const CString& text) {
  CFont* font = dialogFont();
  CFont* old = font ? dc->SelectObject(font) : nullptr;
  SIZE s{};
  GetTextExtentPoint32A(dc->m_hDC, text, text.GetLength(), &s);
  // A text that measures no height, such as an empty label, takes the font's height, so a button
  // without a label still gets a usable size.
  if (s.cy == 0) {
    TEXTMETRIC tm{};
    GetTextMetricsA(dc->m_hDC, &tm);
    s.cy = tm.tmHeight;
  }
  if (old) dc->SelectObject(old);
  return s;
}

}  // namespace

BOOL FormEdit::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN || !(GetKeyState(VK_CONTROL) & 0x8000)) return FALSE;
  UINT message = 0;
  // Letter keys arrive as the code of the capital letter, so Shift and Caps Lock make no
  // difference here.
  switch (msg->wParam) {
    case 'C': message = WM_COPY; break;
    case 'V': message = WM_PASTE; break;
    case 'X': message = WM_CUT; break;
    case 'Z': message = WM_UNDO; break;
    default: return FALSE;
  }
  SendMessage(message);
  return TRUE;
}

FormFieldItem::FormFieldItem(DocElement* element, int start, int x) : LayoutItem(element, start, x) {}

// If the item still has a window, dropWindow reads the element's kind and may write its value, so
// the element must outlive the item.
FormFieldItem::~FormFieldItem() { dropWindow(); }

void FormFieldItem::dropWindow() {
  // The window's text reaches the field before the window goes, so what the
  // user typed survives a new layout or a scroll.
  if (window_ && window_->GetSafeHwnd() && (kind() == kindTextEdit || kind() == kindPassword || kind() == kindTextArea))
    window_->GetWindowText(field()->value);
  if (window_ && window_->GetSafeHwnd()) window_->DestroyWindow();
  // With the flag cleared, place makes the window again even if the rectangle is still the same.
  created = false;
}

FormControl* FormFieldItem::field() const { return static_cast<FormControl*>(element); }

// The cast is unchecked, so this may be asked only of a kindSelect element; isMultiLine tests the
// type itself and can be asked of any field.
bool FormFieldItem::isCombo() const {
  auto* select = static_cast<const SelectControl*>(element);
  return select->rows < 2 && !select->multiple;
}

bool FormFieldItem::isMultiLine() const {
  auto* edit = dynamic_cast<const EditControl*>(element);
  return edit && edit->height >= 2;
}

int FormFieldItem::measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) {
  switch (kind()) {
    case kindTextEdit:
    case kindPassword:
    case kindTextArea: {
      auto* edit = static_cast<EditControl*>(element);
      SIZE c = characterSize(dc);
      // With characters 7 wide and 13 high, a field of 20 columns and 3 rows becomes 20 * 7 + 20 =
      // 160 by 3 * (13 + 7) = 60.
      width = edit->width * c.cx + 20;
      height = edit->height * (c.cy + 7);
      break;
    }
    case kindCheckBox:
    case kindRadioButton: {
      const CCharWidthTable& body = currentFontTable->fontFor(TextStyle{}).widths;
      width = 3 * htmlview::tabUnit;
      height = body.height();
      break;
    }
    case kindSubmitButton:
    case kindResetButton: {
      SIZE s = textSize(dc, field()->value);
      width = s.cx + 24;
      height = s.cy + 12;
      break;
    }
    case kindSelect: {
      auto* select = static_cast<SelectControl*>(element);
      // Starting from the height of "Wq" gives a list without options a height too.
      int widest = 0, tallest = textSize(dc, "Wq").cy;
      for (const auto& o : select->options) {
        SIZE s = textSize(dc, o->text);
        widest = std::max(widest, (int)s.cx);
        tallest = std::max(tallest, (int)s.cy);
      }
      width = widest + 30;
      if (isCombo()) {
        height = tallest + 6;
      } else {
        // A list is no taller than its options need, but has at least one row: 5 rows asked for
        // with 3 options gives 3, with none gives 1.
        int rows = std::min(select->rows, (int)select->options.size());
        if (rows < 1) rows = 1;
        height = (tallest + 6) * rows;
      }
      break;
    }
    default:
      break;
  }
  // With force set, the field is accepted however wide it is.
  if (x + width > rightLimit && !force) return doesNotFit;
  return complete;
}

void FormFieldItem::draw(CDC* dc, HTMLView* view, int top) { place(view, top); }

void FormFieldItem::place(HTMLView* view, int top) {
  // Printing makes no child windows, and without a live view there is no parent for them.
  if (!view || !view->GetSafeHwnd() || view->isPrinting()) return;
  CPoint scroll = view->GetScrollPosition();
  CRect rect(x, top, x + width - 3, top + height - 3);
  // The layout position becomes a position in the view's client area, so scrolling changes the
  // rectangle and leads to a new window below.
  rect.OffsetRect(-scroll.x, -scroll.y);
  // A repaint at the same place leaves the window alone, which keeps its focus, caret and unsaved
  // input.
  if (created && ::EqualRect(&rect, &lastRect)) return;
  if (window_ && window_->GetSafeHwnd()) {
    // The text must be read before DestroyWindow, because createControl fills the new window from
    // the field.
    if (kind() == kindTextEdit || kind() == kindPassword || kind() == kindTextArea)
      window_->GetWindowText(field()->value);
    window_->DestroyWindow();
  }
  createControl(view, rect);
  lastRect = rect;
  created = true;
}

void FormFieldItem::createControl(HTMLView* view, const CRect& rect) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  const char* cls = "BUTTON";
  CString text;
  CRect r = rect;
  switch (kind()) {
    case kindTextEdit:
    case kindPassword:
    case kindTextArea:
      window_ = std::make_unique<FormEdit>();
      cls = "EDIT";
      style |= WS_BORDER;
      style |= isMultiLine() ? (WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL) : (ES_AUTOHSCROLL | ES_AUTOVSCROLL);
      if (kind() == kindPassword) style |= ES_PASSWORD;
      text = field()->value;
      r.right -= 10;
      break;
    case kindCheckBox:
      window_ = std::make_unique<CWnd>();
      style |= BS_AUTOCHECKBOX;
      r.OffsetRect(0, 3);
      break;
    case kindRadioButton:
      window_ = std::make_unique<CWnd>();
      // This style does not check itself on a click; command sets the mark and clears the others
      // of the group.
      style |= BS_RADIOBUTTON;
      r.OffsetRect(0, 3);
      break;
    case kindSubmitButton:
    case kindResetButton:
      window_ = std::make_unique<CWnd>();
      style |= kind() == kindSubmitButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      text = field()->value;
      break;
    case kindSelect: {
      window_ = std::make_unique<CWnd>();
      auto* select = static_cast<SelectControl*>(element);
      if (isCombo()) {
        cls = "COMBOBOX";
        style |= CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_HSCROLL;
        // A combo box's height includes its dropped list. The row height is recovered from the
        // rectangle: a tallest text of 16 gives a height of 22, place takes off 3, and 19 - 3 = 16
        // again, so the window is 5 * 16 + 30 = 110 high.
        int tallest = rect.Height() - 3;
        r.bottom = r.top + 5 * tallest + 30;
      } else {
        cls = "LISTBOX";
        style |= WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY;
        if (select->multiple) style |= LBS_MULTIPLESEL | LBS_EXTENDEDSEL;
      }
      break;
    }
    default:
      return;
  }
  // controlId becomes the child window's id, the number findById looks up. On failure window_ is
  // emptied, so command and the focus code pass over this field.
  if (!window_->CreateEx(0, cls, text, style, r, view, controlId)) {
    window_.reset();
    return;
  }
  subclassCtl3d(window_->m_hWnd);
  if (kind() != kindCheckBox && kind() != kindRadioButton && dialogFont()) window_->SetFont(dialogFont());
  if (kind() == kindCheckBox || kind() == kindRadioButton) {
    window_->SendMessage(BM_SETCHECK, static_cast<GroupButtonControl*>(element)->checked ? BST_CHECKED : BST_UNCHECKED);
  } else if (kind() == kindSelect) {
    auto* select = static_cast<SelectControl*>(element);
    bool combo = isCombo();
    int current = -1;
    for (size_t i = 0; i < select->options.size(); ++i) {
      const SelectOption& o = *select->options[i];
      // Neither list style sorts, so an entry's position in the window equals its index in
      // options; command relies on this when it reads the selection back.
      window_->SendMessage(combo ? CB_ADDSTRING : LB_ADDSTRING, 0, (LPARAM)(LPCSTR)o.text);
      if (o.selected) {
        if (select->multiple && !combo) window_->SendMessage(LB_SETSEL, TRUE, (LPARAM)i);
        current = (int)i;
      }
    }
    // A single choice is set once after the loop, so if several options are marked selected, the
    // last one wins. A multiple list has already marked each of its own.
    if (current >= 0 && (combo || !select->multiple)) window_->SendMessage(combo ? CB_SETCURSEL : LB_SETCURSEL, (WPARAM)current);
    window_->Invalidate();
  }
}

void FormFieldItem::command(InternetDoc* document) {
  if (!window_ || !window_->GetSafeHwnd()) return;
  switch (kind()) {
    case kindTextEdit:
    case kindPassword:
    case kindTextArea:
      window_->GetWindowText(field()->value);
      break;
    case kindCheckBox:
      static_cast<GroupButtonControl*>(element)->checked = window_->SendMessage(BM_GETCHECK) == BST_CHECKED;
      break;
    case kindRadioButton:
      window_->SendMessage(BM_SETCHECK, BST_CHECKED);
      if (group) {
        // Only buttons with the same name in the same form share this record, so equal names in
        // two forms do not clear each other.
        for (FormFieldItem* other : group->widgets) {
          if (other != this && other->kind() == kindRadioButton && other->control() && other->control()->GetSafeHwnd())
            other->control()->SendMessage(BM_SETCHECK, BST_UNCHECKED);
        }
      }
      static_cast<GroupButtonControl*>(element)->setChecked(true);
      break;
    case kindSubmitButton:
    case kindResetButton:
      // Text still in a field's window (the focus may never have left it)
      // goes into the field before the form is sent.
      if (kind() == kindSubmitButton && form) {
        // Only text kinds are called here, and their branch just stores the text, so this cannot
        // submit a second time.
        for (FormFieldItem* other : form->widgets) {
          short k = other->kind();
          if (other != this && (k == kindTextEdit || k == kindPassword || k == kindTextArea)) other->command(document);
        }
      }
      activateControl(field(), document);
      break;
    case kindSelect: {
      auto* select = static_cast<SelectControl*>(element);
      if (isCombo() || !select->multiple) {
        int current = (int)window_->SendMessage(isCombo() ? CB_GETCURSEL : LB_GETCURSEL);
        // With nothing selected, current is -1 and every option is cleared.
        for (size_t i = 0; i < select->options.size(); ++i) select->options[i]->selected = (int)i == current;
      } else {
        // LB_GETSEL answers with a negative number on error, so only a value above 0 counts as
        // selected.
        for (size_t i = 0; i < select->options.size(); ++i)
          select->options[i]->selected = window_->SendMessage(LB_GETSEL, (WPARAM)i) > 0;
      }
      break;
    }
    default:
      break;
  }
}

FormFieldSet::~FormFieldSet() { reset(); }

FormFieldItem* FormFieldSet::create(DocElement* element, int start, int x) {
  auto* control = dynamic_cast<FormControl*>(element);
  if (!control) return nullptr;
  auto* item = new FormFieldItem(element, start, x);
  item->controlId = nextId++;
  FormElement* formElement = control->form();
  // Records are held by unique_ptr, so the raw pointers kept in items stay valid while the vectors
  // grow or are swapped. The form's address is part of the key, which separates equal names in
  // different forms.
  auto findOrAdd = [](std::vector<std::unique_ptr<FormFieldRecord>>& list, const CString& name, const void* key) {
    for (auto& r : list)
      if (r->key == key && r->name == name) return r.get();
    auto r = std::make_unique<FormFieldRecord>();
    r->name = name;
    r->key = key;
    list.push_back(std::move(r));
    return list.back().get();
  };
  item->form = findOrAdd(forms_, "form", formElement);
  item->group = findOrAdd(groups_, control->name, formElement);
  item->form->widgets.push_back(item);
  item->group->widgets.push_back(item);
  all_.push_back(item);
  return item;
}

// The item is only taken out of the lists, not deleted, and its records stay even when they become
// empty.
void FormFieldSet::forget(FormFieldItem* item) {
  auto drop = [item](std::vector<FormFieldItem*>& v) { v.erase(std::remove(v.begin(), v.end(), item), v.end()); };
  drop(all_);
  if (item->form) drop(item->form->widgets);
  if (item->group) drop(item->group->widgets);
}

// create appends to all_, so taking items from the back removes the newest first.
void FormFieldSet::forgetFrom(size_t count) {
  while (all_.size() > count) forget(all_.back());
}

void FormFieldSet::dropWindows() {
  for (FormFieldItem* item : all_) item->dropWindow();
}

void FormFieldSet::swap(FormFieldSet& other) {
  std::swap(document, other.document);
  std::swap(nextId, other.nextId);
  std::swap(resetMark, other.resetMark);
  forms_.swap(other.forms_);
  groups_.swap(other.groups_);
  all_.swap(other.all_);
}

// The records are freed here while items keep their form and group pointers, so those items must
// not be given commands or keys afterwards.
void FormFieldSet::reset() {
  resetMark = true;
  all_.clear();
  forms_.clear();
  groups_.clear();
}

FormFieldItem* FormFieldSet::findById(UINT id) const {
  for (FormFieldItem* item : all_)
    if (item->controlId == id) return item;
  return nullptr;
}

FormFieldItem* FormFieldSet::findByWindow(HWND window) const {
  for (FormFieldItem* item : all_)
    if (item->control() && item->control()->m_hWnd == window) return item;
  return nullptr;
}

BOOL FormFieldSet::handleKey(MSG* msg, InternetDoc* doc) {
  if (msg->message != WM_KEYDOWN) return FALSE;
  FormFieldItem* item = findByWindow(msg->hwnd);
  if (!item) return FALSE;
  // The edit shortcuts come first, and a key they consumed goes no further.
  if (item->control()->PreTranslateMessage(msg)) return TRUE;
  if (msg->wParam == VK_TAB && item->form) {
    std::vector<FormFieldItem*>& w = item->form->widgets;
    auto at = std::find(w.begin(), w.end(), item);
    if (at == w.end()) return TRUE;
    size_t i = (size_t)(at - w.begin());
    bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // The order is that of creation, wrapping at both ends: of three fields, Tab on index 2 goes
    // to 0 and Shift+Tab on 0 goes to 2. If that neighbour has no window, the focus stays, but the
    // key is still consumed.
    size_t next = back ? (i == 0 ? w.size() - 1 : i - 1) : (i + 1 == w.size() ? 0 : i + 1);
    if (w[next]->control() && w[next]->control()->GetSafeHwnd()) w[next]->control()->SetFocus();
    return TRUE;
  }
  if (msg->wParam == VK_RETURN) {
    short kind = item->kind();
    // Enter in an open drop-down list picks the entry and closes the list.
    if (kind == kindSelect && item->isCombo() && item->control()->SendMessage(CB_GETDROPPEDSTATE)) return FALSE;
    bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (kind == kindTextEdit || kind == kindPassword || kind == kindTextArea) {
      // The text is stored first; a text of several lines takes Enter as a
      // new line, and Ctrl+Enter sends the form.
      item->command(doc);
      if (item->isMultiLine() && !ctrl) return FALSE;
    }
    if (item->form) {
      // Submitting reads the fields and not the windows, so the form's other text windows are
      // stored as well.
      for (FormFieldItem* other : item->form->widgets) {
        short k = other->kind();
        if (other != item && (k == kindTextEdit || k == kindPassword || k == kindTextArea)) other->command(doc);
      }
    }
    submitForm(item->field()->form(), doc);
    return TRUE;
  }
  return FALSE;
}
