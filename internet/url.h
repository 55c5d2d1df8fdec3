// Addresses: a Url is a Link filled by parsing an address text once
// (percent pairs decoded before the query, "/../" steps removed, fragment and
// port split off); the helpers read scheme, host and path back out of the
// normalised text with fixed short scans.
#pragma once

#include "internet/link.h"

class Url : public Link {
 public:
  Url() = default;
  explicit Url(const char* text);
  Url(const char* text, size_t length);
  Url& operator=(const char* text);

  // Appends the normalised text; only called on a record whose texts are empty.
  void parse(const char* text, size_t length);

  const CString& fragment() const { return second; }
  int port() const { return number; }

  // Same address: text, fragment and port equal.
  bool sameAddress(const Url& other) const;
};

CString urlScheme(const Link& url);
CString urlHost(const Link& url);
CString urlHostAndPath(const Link& url);
CString urlPath(const Link& url);
CString urlOrigin(const Link& url);
CString urlDirectory(const Link& url);
CString urlFileName(const Link& url);
CString urlForProxy(const Link& url);
bool isAbsoluteUrl(const Link& url);
bool isImageUrl(const Link& url);
// The absolute text that a link found on the page at base stands for.
CString resolveUrl(const Link& base, const Link& link);
