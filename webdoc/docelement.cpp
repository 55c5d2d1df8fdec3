#include "webdoc/docelement.h"

const TextStyle* DocElement::getStyle() const {
  static const TextStyle defaultStyle;
  return &defaultStyle;
}
