// The form fields of a page as child windows of the HTML view: each field
// is a laid-out item that measures its widget, makes the window where its
// line is drawn, carries the user's input back into the field and moves the
// focus between the fields of one form.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/wnd.h"
#include "webdoc/layoutitem.h"

class FormControl;
class FormFieldItem;
class HTMLView;
class InternetDoc;

// An edit control that turns Ctrl+C, V, X and Z into copy, paste, cut and undo.
class FormEdit : public CWnd {
 public:
  BOOL PreTranslateMessage(MSG* msg) override;
};

struct FormFieldRecord {
  CString name;
  const void* key = nullptr;
  std::vector<FormFieldItem*> widgets;
};

class FormFieldItem : public LayoutItem {
 public:
  FormFieldItem(DocElement* element, int start, int x);
  ~FormFieldItem() override;

  int measure(CDC* dc, HTMLView* view, int rightLimit, BOOL force) override;
  void draw(CDC* dc, HTMLView* view, int top) override;
  CWnd* control() { return window_.get(); }
  // The control's state goes into the field.
  void command(InternetDoc* document);
  void place(HTMLView* view, int top);
  // The window goes, its text kept in the field; the next drawing makes
  // it again from the field.
  void dropWindow();
  void createControl(HTMLView* view, const CRect& rect);

  FormControl* field() const;
  short kind() const { return element->getKind(); }
  // Which window a field of this size gets.
  bool isCombo() const;
  bool isMultiLine() const;

  UINT controlId = 0;
  FormFieldRecord* group = nullptr;
  FormFieldRecord* form = nullptr;
  bool created = false;
  CRect lastRect{0, 0, 0, 0};

 private:
  std::unique_ptr<CWnd> window_;
};

class FormFieldSet {
 public:
  ~FormFieldSet();
  // A widget for a field element (kinds 7 to 14), filed under its form and
  // its name.
  FormFieldItem* create(DocElement* element, int start, int x);
  void reset();
  FormFieldItem* findById(UINT id) const;
  FormFieldItem* findByWindow(HWND window) const;
  // Tab, Shift+Tab and Enter in a widget; TRUE when handled.
  BOOL handleKey(MSG* msg, InternetDoc* document);
  void forget(FormFieldItem* item);
  size_t count() const { return all_.size(); }
  // Forgets the fields made after the first count.
  void forgetFrom(size_t count);
  // Every field's window is made again from its field.
  void dropWindows();
  void swap(FormFieldSet& other);

  InternetDoc* document = nullptr;
  UINT nextId = 10000;
  bool resetMark = false;

 private:
  std::vector<std::unique_ptr<FormFieldRecord>> forms_;
  std::vector<std::unique_ptr<FormFieldRecord>> groups_;
  std::vector<FormFieldItem*> all_;
};
