// The fixed table of tag and attribute names the HTML reader knows: codes 1
// to 41 are tags, 42 to 60 attributes; any other name has code 0.
#pragma once

#include <cstddef>

enum TagCode {
  tagH1 = 1, tagH2, tagH3, tagH4, tagH5, tagH6, tagTitle, tagImg, tagHr, tagA,
  tagBlockquote, tagHtml, tagBr, tagPre, tagDl, tagDir, tagMenu, tagOl, tagUl, tagB,
  tagCite, tagCode, tagEm, tagI, tagKbd, tagStrong, tagTt, tagU, tagVar, tagP,
  tagLi, tagDt, tagDd, tagTab, tagAddress, tagIsindex, tagForm, tagInput, tagSelect, tagOption,
  tagTextarea,
  attrHref = 42, attrAlt, attrSrc, attrIsmap, attrAlign, attrAction, attrMethod, attrEnctype, attrName, attrValue,
  attrSize, attrType, attrChecked, attrMaxlength, attrMultiple, attrSelected, attrRows, attrCols, attrX,
};

const int firstAttributeCode = attrHref;

// Fills the table on first use; later calls do nothing.
void buildTagTable();
// Exact (case-sensitive) lookup of a lower-case name; 0 when unknown.
int lookupTagCode(const char* name, size_t length);
