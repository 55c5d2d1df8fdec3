/*
 * Turns a form's current values into a query and hands it to the document. submitForm picks a
 * submitter by the method text; its submit calls the virtual buildQuery, then follows an address
 * or posts a body. Values come from the form's controls, so text still in a window must be stored
 * in its field beforehand.
 */
#include "webdoc/formsubmit.h"

#include <memory>
#include <vector>

#include "webdoc/formcontrol.h"
#include "webdoc/formelement.h"
#include "webdoc/internetdoc.h"

namespace {

bool hasPassword(const FormElement* form) {
  for (const auto& g : form->groups)
    for (FormControl* c : g->controls)
      if (c->getKind() == kindPassword) return true;
  return false;
}

}  // namespace

// The space is tested first, since it would also match c < 33. Other escaped bytes become % and
// two hex digits: "a b&c" gives a+b%26c, and byte 0xE9 gives %e9.
CString escapeFormValue(const CString& value) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value.str()) {
    if (c == ' ') {
      out += '+';
    } else if (c == '#' || c == '&' || c == '+' || c == '/' || c == ':' || c == '?' || c < 33 || c > 127) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return CString(out.c_str());
}

void FormSubmitter::buildQuery(CString& query) const {
  query.Empty();
  for (const auto& g : form->groups) {
    for (FormControl* c : g->controls) {
      std::vector<CString> values;
      c->collectValues(values);
      for (const CString& v : values) {
        if (v.IsEmpty()) continue;
        // The separator depends on what is already written, so skipped empty values leave no stray
        // &: the values "x", "" and "y" of a field f give f=x&f=y.
        if (!query.IsEmpty()) query += "&";
        query += c->name;
        query += "=";
        query += escapeFormValue(v);
      }
    }
  }
}

void IndexSubmitter::buildQuery(CString& query) const {
  query.Empty();
  for (const auto& g : form->groups) {
    for (FormControl* c : g->controls) {
      std::vector<CString> values;
      c->collectValues(values);
      for (const CString& v : values)
        if (!v.IsEmpty()) query += escapeFormValue(v);
    }
  }
}

CString getAddress(const FormElement* form, const CString& query) {
  std::string action = form->action.text.str();
  while (!action.empty() && action.back() == '?') action.pop_back();
  CString url(action.c_str());
  url += "?";
  url += query;
  return url;
}

// buildQuery is virtual, so IndexSubmitter shares this code and differs only in its query.
int GetSubmitter::submit(InternetDoc* document) {
  CString query;
  buildQuery(query);
  CString url = getAddress(form, query);
  if (document) {
    // A password in the address is kept out of the status line, marks
    // and the clipboard.
    document->nextFromFormGet_ = hasPassword(form);
    document->followPageLink(url, FALSE);
  }
  return 1;
}

int PostSubmitter::submit(InternetDoc* document) {
  CString query;
  buildQuery(query);
  if (document) document->post(form->action.text, query, TRUE);
  return 1;
}

// The caller owns the result; submitForm holds it in a unique_ptr.
FormSubmitter* makeSubmitter(FormElement* form) {
  if (form->method.CompareNoCase("post") == 0) return new PostSubmitter(form);
  if (form->method.CompareNoCase("isindex") == 0) return new IndexSubmitter(form);
  return new GetSubmitter(form);
}

int submitForm(FormElement* form, InternetDoc* document) {
  if (!form) return 0;
  std::unique_ptr<FormSubmitter> submitter(makeSubmitter(form));
  return submitter->submit(document);
}

// Kinds other than the two buttons do nothing here.
void activateControl(FormControl* control, InternetDoc* document) {
  if (!control) return;
  short kind = control->getKind();
  if (kind == kindSubmitButton) {
    submitForm(control->form(), document);
  } else if (kind == kindResetButton) {
    if (FormElement* form = control->form()) form->reset();
    if (document) document->UpdateAllViews(nullptr, 0);
  }
}
