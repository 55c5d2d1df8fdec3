// The fields of a form: one element per field on the page's lines.
#pragma once

#include <memory>
#include <vector>

#include "webdoc/docelement.h"

class FormElement;
class FormGroup;

// A control is known in two places: the line that owns it, and the form's group that points to it
// without owning it. Its destructor does not take it out of the group, so walking the group, as
// setChecked and FormElement::reset do, needs all its controls alive.
class FormControl : public DocElement {
 public:
  FormControl(const CString& name, const CString& value) : name(name), value(value) {}
  const char* getText() const override { return ""; }

  // Appends this control's values for submission.
  virtual void collectValues(std::vector<CString>& values) const { values.push_back(value); }
  // Back to the initial state.
  virtual void reset() {}

  FormElement* form() const;

  CString name;
  CString value;
  // Null until FormGroup::add sets it, and form() gives null until then; the form element owns the
  // group.
  FormGroup* group = nullptr;
};

class InputControl : public FormControl {
 public:
  using FormControl::FormControl;
};

class EditControl : public InputControl {
 public:
  EditControl(const CString& name, const CString& value, int width, int height, bool password)
      : InputControl(name, value), width(width), height(height), initialValue(value), password(password) {}
  void reset() override { value = initialValue; }

  int width;
  int height;
  // Kept apart from value so that a reset can undo later changes to value.
  CString initialValue;
  bool password;
};

class TextEditControl : public EditControl {
 public:
  TextEditControl(const CString& name, const CString& value, int width, int height)
      : EditControl(name, value, width, height, false) {}
  short getKind() const override { return kindTextEdit; }
};

class PasswordControl : public EditControl {
 public:
  PasswordControl(const CString& name, const CString& value, int width, int height)
      : EditControl(name, value, width, height, true) {}
  short getKind() const override { return kindPassword; }
};

// Being a TextEditControl, it also matches a dynamic_cast to that type; getKind tells the two
// apart.
class TextAreaControl : public TextEditControl {
 public:
  TextAreaControl(const CString& name, int width, int height)
      : TextEditControl(name, CString(), width, height) {}
  short getKind() const override { return kindTextArea; }
  // Text between the tags: the value, and what a reset restores.
  void appendText(const CString& text) {
    // Both grow together, so text that arrives in pieces, say "ab" then "cd", is "abcd" in the
    // field and again after a reset.
    value += text;
    initialValue += text;
  }
};

class GroupButtonControl : public InputControl {
 public:
  GroupButtonControl(const CString& name, const CString& value, bool checked, bool radio)
      : InputControl(name, value), checked(checked), initiallyChecked(checked), radio(radio) {}
  // An unchecked button adds nothing, not even an empty value.
  void collectValues(std::vector<CString>& values) const override {
    if (checked) values.push_back(value);
  }
  // Sets the flag directly: setChecked(false) on a radio button would uncheck the others of its
  // group, undoing one that the same form reset had just restored.
  void reset() override { checked = initiallyChecked; }
  // For a radio button every other control of its group is unchecked.
  void setChecked(bool flag);

  bool checked;
  bool initiallyChecked;
  bool radio;
};

class CheckBoxControl : public GroupButtonControl {
 public:
  CheckBoxControl(const CString& name, const CString& value, bool checked)
      : GroupButtonControl(name, value, checked, false) {}
  short getKind() const override { return kindCheckBox; }
};

class RadioButtonControl : public GroupButtonControl {
 public:
  RadioButtonControl(const CString& name, const CString& value, bool checked)
      : GroupButtonControl(name, value, checked, true) {}
  short getKind() const override { return kindRadioButton; }
};

class PushButtonControl : public InputControl {
 public:
  using InputControl::InputControl;
  // Keeps the button's label, which lies in value, out of the collected values.
  void collectValues(std::vector<CString>&) const override {}
};

class SubmitButtonControl : public PushButtonControl {
 public:
  SubmitButtonControl(const CString& label) : PushButtonControl("__Submit", label) {}
  short getKind() const override { return kindSubmitButton; }
};

class ResetButtonControl : public PushButtonControl {
 public:
  ResetButtonControl(const CString& label) : PushButtonControl("__Reset", label) {}
  short getKind() const override { return kindResetButton; }
};

struct SelectOption {
  CString text;
  bool selected = false;
  bool initiallySelected = false;
};

// The choice lives in the options' flags, not in value, which starts empty. collectValues gives
// the text of each selected option, so one select can add several values or none.
class SelectControl : public FormControl {
 public:
  SelectControl(const CString& name, int rows, bool multiple)
      : FormControl(name, CString()), multiple(multiple), rows(rows) {}
  short getKind() const override { return kindSelect; }
  void collectValues(std::vector<CString>& values) const override;
  void reset() override;

  // The new option has no text yet; the caller fills it in through the returned pointer, while the
  // select keeps ownership.
  SelectOption* addOption(const CString& selectedText);
  // With options and none selected, the first becomes selected.
  void finishOptions();

  // Held by pointer, so what addOption returned stays valid while the list grows.
  std::vector<std::unique_ptr<SelectOption>> options;
  bool multiple;
  int rows;
};

// Field size text "w[,h]": width 20 and height 1 unless given.
void parseFieldSize(const CString& text, int& width, int& height);
// The form must not be null. The control comes back already in its group but not on a line; the
// caller places it on one, which then owns it.
FormControl* createInputControl(FormElement* form, const CString& type, const CString& name,
                                const CString& value, const CString& checked, const CString& size,
                                const CString& maxlength);
SelectControl* createSelect(FormElement* form, const CString& name, const CString& size,
                            const CString& multiple);
TextAreaControl* createTextArea(FormElement* form, const CString& name, const CString& rows,
                                const CString& cols);
