/*
 * Copies the address record field by field and makes its address absolute against the page it came
 * from.
 */
#include "internet/link.h"

#include "internet/url.h"

Link::Link() : number(-1) {}

Link::Link(const Link& other) : text(other.text), second(other.second), number(other.number) {}

Link& Link::operator=(const Link& other) {
  // Assigning a record to itself changes nothing.
  if (this != &other) {
    text = other.text;
    second = other.second;
    number = other.number;
  }
  return *this;
}

Link::~Link() {}

CString Link::absoluteUrl(const Link* page) const {
  if (page == nullptr || page->text.IsEmpty()) return text;
  return resolveUrl(*page, *this);
}
