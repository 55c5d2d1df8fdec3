// Sending a form: its fields' values become a query, appended to the
// action address (GET and the isindex search) or sent as a POST body.
#pragma once

#include "platform/mfc/cstring.h"

class FormControl;
class FormElement;
class InternetDoc;

class FormSubmitter {
 public:
  explicit FormSubmitter(FormElement* form) : form(form) {}
  virtual ~FormSubmitter() = default;
  virtual int submit(InternetDoc* document) = 0;
  virtual void buildQuery(CString& query) const;

  FormElement* form;
};

class GetSubmitter : public FormSubmitter {
 public:
  using FormSubmitter::FormSubmitter;
  int submit(InternetDoc* document) override;
};

class PostSubmitter : public FormSubmitter {
 public:
  using FormSubmitter::FormSubmitter;
  int submit(InternetDoc* document) override;
};

class IndexSubmitter : public GetSubmitter {
 public:
  using GetSubmitter::GetSubmitter;
  void buildQuery(CString& query) const override;
};

// The submitter of the form's method: "post" and "isindex" (any case), else GET.
FormSubmitter* makeSubmitter(FormElement* form);
CString escapeFormValue(const CString& value);
// The address a GET sends: the action without trailing '?', '?', the query.
CString getAddress(const FormElement* form, const CString& query);
int submitForm(FormElement* form, InternetDoc* document);
// A click on a field: submit and reset buttons act on their form.
void activateControl(FormControl* control, InternetDoc* document);
