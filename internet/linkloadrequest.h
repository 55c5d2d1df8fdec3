// The load of a followed link or a page: pins its address in the document
// cache while it runs, hands what arrives to its document, follows
// redirects, and adds the finished resource to the cache.
#pragma once

#include "internet/loadrequest.h"
#include "internet/url.h"

class ProtocolHandler;

class LinkLoadRequest : public LoadRequest {
 public:
  // Redirects followed by one load at most.
  static constexpr int kMaxRedirects = 10;

  LinkLoadRequest(LoadOwner* owner, const char* address);
  // Unpins the address; an HTML page cut short ends with the notice that
  // the transfer was interrupted.
  ~LinkLoadRequest() override;

  void start();
  // A form post: never answered from the cache.
  void startWith(const char* referer, const CString& body);

  void fail(int code) override;
  void completed(BOOL done, DataSink* resource, BOOL show) override;
  // Follows a relative or absolute http, ftp or gopher address, at most
  // kMaxRedirects times; anything else is not followed (0).
  int redirect(const char* address) override;
  int imageOnly() override { return 0; }

  Url target;
  ProtocolHandler* handler = nullptr;
  BOOL firstDelivery = TRUE;
  BOOL done = FALSE;
  int redirects = 0;
};
