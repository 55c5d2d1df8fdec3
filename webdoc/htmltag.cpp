/*
 * Collects one tag piece by piece: names become codes through one shared table, and attribute
 * codes and values sit in two parallel vectors, matched by index.
 */
#include "webdoc/htmltag.h"

#include <string>

#include "webdoc/tagtable.h"

void HtmlTag::setName(const char* text, size_t length) {
  name = CString(text, (int)length);
  int found = lookupTagCode(text, length);
  // Tags and attributes share one code range, so an attribute's name used as a tag gets 0.
  code = found < firstAttributeCode ? found : 0;
}

void HtmlTag::addAttribute(const char* attrName, size_t nameLength, const char* value, size_t valueLength) {
  int found = lookupTagCode(attrName, nameLength);
  if (found < firstAttributeCode || attributeCodes.size() >= maxAttributes) return;
  attributeCodes.push_back((uint16_t)found);
  attributeValues.push_back(CString(value, (int)valueLength));
}

const CString& HtmlTag::getAttribute(int wanted) const {
  // Static, because the caller gets a reference.
  static const CString empty;
  for (size_t i = 0; i < attributeCodes.size(); ++i) {
    if (attributeCodes[i] == wanted) return attributeValues[i];
  }
  return empty;
}

void HtmlTag::clear() {
  code = 0;
  name.Empty();
  attributeCodes.clear();
  attributeValues.clear();
}
