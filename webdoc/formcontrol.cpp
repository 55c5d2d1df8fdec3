/*
 * Makes a form's fields from the attribute texts of their tags and carries out the checking and
 * selecting they need. Each create function turns its texts into sizes and flags, makes the
 * control on the heap and adds it to a group of the form. A select is filled by addOption, once
 * per option, and then closed by finishOptions; collectValues and reset work on the flags these
 * leave.
 */
#include "webdoc/formcontrol.h"

#include <algorithm>

#include "internet/decimal.h"
#include "webdoc/formelement.h"

FormElement* FormControl::form() const { return group ? group->form : nullptr; }

void GroupButtonControl::setChecked(bool flag) {
  checked = flag;
  // A check box stops here, as it shares the default group with unrelated fields; so does a radio
  // button not yet in a group.
  if (!radio || group == nullptr) return;
  for (FormControl* c : group->controls) {
    if (c != this) {
      // The cast passes over fields that are no such buttons, and writing checked directly avoids
      // recursion through setChecked.
      if (auto* b = dynamic_cast<GroupButtonControl*>(c)) b->checked = false;
    }
  }
}

void SelectControl::collectValues(std::vector<CString>& values) const {
  for (const auto& o : options) {
    if (o->selected) values.push_back(o->text);
  }
}

void SelectControl::reset() {
  for (auto& o : options) o->selected = o->initiallySelected;
}

SelectOption* SelectControl::addOption(const CString& selectedText) {
  auto option = std::make_unique<SelectOption>();
  option->selected = option->initiallySelected = selectedText.CompareNoCase("selected") == 0;
  options.push_back(std::move(option));
  return options.back().get();
}

void SelectControl::finishOptions() {
  if (options.empty()) return;
  for (const auto& o : options) {
    if (o->selected) return;
  }
  // Both flags are set, so a later reset comes back to this first option instead of leaving none
  // selected.
  options.front()->selected = options.front()->initiallySelected = true;
}

namespace {
// A field's size in characters or lines, as the page gives it. The page comes
// from outside: a size of nothing or less means the usual one, and a size
// past any screen is held to one that still measures without overflow.
int fieldExtent(const CString& text, int usual) {
  constexpr int kLargest = 300;
  if (text.IsEmpty()) return usual;
  const int value = decimalValue(text);
  // With a usual size of 20, "0" gives 20, "45" gives 45 and "5000" gives 300.
  return value < 1 ? usual : std::min(value, kLargest);
}
}  // namespace

void parseFieldSize(const CString& text, int& width, int& height) {
  // "30,4" gives 30 by 4; "30" has no comma, so the height is read from an empty text and becomes
  // 1; ",4" gives 20 by 4.
  int comma = text.Find(',');
  width = fieldExtent(comma < 0 ? text : text.Left(comma), 20);
  height = fieldExtent(comma < 0 ? CString() : text.Mid(comma + 1), 1);
}

FormControl* createInputControl(FormElement* form, const CString& type, const CString& name,
                                const CString& value, const CString& checkedText, const CString& size,
                                const CString& maxlength) {
  int width, height;
  parseFieldSize(size, width, height);
  FormGroup* group = form->defaultGroup();
  bool checked = checkedText.CompareNoCase("checked") == 0;
  FormControl* control;
  if (type.CompareNoCase("password") == 0) {
    control = new PasswordControl(name, value, width, height);
  } else if (type.CompareNoCase("checkbox") == 0) {
    control = new CheckBoxControl(name, value, checked);
  } else if (type.CompareNoCase("radio") == 0) {
    control = new RadioButtonControl(name, value, checked);
    // Radio buttons of one name share a group, which is what makes them exclude each other in
    // setChecked.
    group = form->findOrAddGroup(name);
  } else if (type.CompareNoCase("submit") == 0) {
    control = new SubmitButtonControl(value.IsEmpty() ? CString("Submit") : value);
  } else if (type.CompareNoCase("reset") == 0) {
    control = new ResetButtonControl(value.IsEmpty() ? CString("Reset") : value);
  } else {
    // An empty or unknown type ends up here, as a plain text field.
    control = new TextEditControl(name, value, width, height);
  }
  group->add(control);
  return control;
}

SelectControl* createSelect(FormElement* form, const CString& name, const CString& size,
                            const CString& multiple) {
  int rows = size.IsEmpty() ? 1 : decimalValue(size);
  auto* control = new SelectControl(name, rows, multiple.CompareNoCase("multiple") == 0);
  form->defaultGroup()->add(control);
  return control;
}

TextAreaControl* createTextArea(FormElement* form, const CString& name, const CString& rows,
                                const CString& cols) {
  int width = fieldExtent(cols, 1);
  int height = fieldExtent(rows, 40);
  auto* control = new TextAreaControl(name, width, height);
  form->defaultGroup()->add(control);
  return control;
}
