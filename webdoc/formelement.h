// Where a form begins on the page, with what its submission needs, and the
// named groups that tie its controls together.
#pragma once

#include <memory>
#include <vector>

#include "internet/link.h"
#include "webdoc/docelement.h"

class FormControl;
class FormElement;

class FormGroup {
 public:
  FormGroup(FormElement* form, const CString& name) : form(form), name(name) {}
  void add(FormControl* control);

  // Not owned: the lines own the controls.
  std::vector<FormControl*> controls;
  FormElement* form;
  CString name;
};

class FormElement : public DocElement {
 public:
  static const char* const defaultGroupName;

  FormElement(const CString& action, const CString& method, const CString& enctype);
  const char* getText() const override { return ""; }
  short getKind() const override { return kindForm; }

  FormGroup* defaultGroup() { return findOrAddGroup(defaultGroupName); }
  FormGroup* findOrAddGroup(const CString& name);
  // Every control of every group back to its initial state.
  void reset();

  std::vector<std::unique_ptr<FormGroup>> groups;
  Link action;
  bool post;
  // The method as given; the submitter is chosen from it when forms are sent.
  CString method;
  CString enctype;
};
