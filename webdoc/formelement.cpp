/*
 * Sorts a form's controls into named groups and resets them through those groups. FormGroup::add
 * links group and control both ways; reset does not reach a control that was not added.
 */
#include "webdoc/formelement.h"

#include "internet/url.h"
#include "webdoc/formcontrol.h"

const char* const FormElement::defaultGroupName = "__DefaultGroup";

void FormGroup::add(FormControl* control) {
  controls.push_back(control);
  control->group = this;
}

FormElement::FormElement(const CString& actionText, const CString& method, const CString& enctype)
    : action(Url(actionText.str().data(), actionText.str().size())),
      post(method.CompareNoCase("post") == 0),
      method(method),
      enctype(enctype) {}

FormGroup* FormElement::findOrAddGroup(const CString& groupName) {
  for (auto& g : groups) {
    if (g->name == groupName) return g.get();
  }
  // Groups lie on the heap, so the group pointers kept in controls survive this vector's growth.
  groups.push_back(std::make_unique<FormGroup>(this, groupName));
  return groups.back().get();
}

void FormElement::reset() {
  for (auto& g : groups) {
    for (FormControl* c : g->controls) c->reset();
  }
}
