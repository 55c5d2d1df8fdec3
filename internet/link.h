// An address record passed between the Web pane, the history and the
// loaders: two texts and a number. Parsed as a Url, the texts are the
// normalised address and its fragment and the number is the port; in a plain
// Link the second text is a title or referrer.
#pragma once

#include "platform/mfc/cstring.h"

class Link {
 public:
  Link();
  Link(const Link& other);
  Link& operator=(const Link& other);
  ~Link();

  CString getUrl() const { return text; }

  // Both always hold: a stored section address is shown as it is, and every
  // finished resource may be cached.
  bool isValid() const { return true; }
  bool isCacheable() const { return true; }

  // The address made absolute against the page it was found on; unchanged
  // when there is no page or the page has no address.
  CString absoluteUrl(const Link* page) const;

  CString text;
  CString second;
  int number;
};
