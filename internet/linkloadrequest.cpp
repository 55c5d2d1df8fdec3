/*
 * Runs one load from its address to the finished page. Starting creates a protocol handler for the
 * target, which reports back through completed, redirect or fail. The request owns that handler
 * and deletes it in its destructor or when it follows a redirect. Since these calls can delete the
 * request as well, a caller must not touch either object after an ending call.
 */
#include "internet/linkloadrequest.h"

#include <cstring>

#include "internet/documentcache.h"
#include "internet/protocolhandler.h"
#include "internet/contentsink.h"
#include "internet/datasink.h"

namespace {
const char kInterrupted[] =
    "</a><hr><b>Transfer interrupted.  To reload, select Reload from the Web menu.<p>";
}

LinkLoadRequest::LinkLoadRequest(LoadOwner* owner, const char* address)
    : LoadRequest(owner), target(address ? address : "") {}

LinkLoadRequest::~LinkLoadRequest() {
  documentCache.unpin(target.text);
  if (!done && handler && handler->sink) {
    DataSink* page = handler->sink->resultResource();
    if (page && page->kind() == DataSink::kindPage) {
      handler->sink->write(reinterpret_cast<const BYTE*>(kInterrupted), UINT(sizeof kInterrupted - 1));
      if (owner) owner->updateIfLoaded(2);
    }
  }
  // The member is cleared before the delete, so nothing that runs meanwhile can reach the dying
  // handler through this request.
  ProtocolHandler* h = handler;
  handler = nullptr;
  delete h;
}

void LinkLoadRequest::start() {
  handler = createProtocolHandler(target);
  if (!handler) {
    fail(0);
    return;
  }
  documentCache.pin(target.text);
  handler->load(this, target, owner);  // may end this request
}

void LinkLoadRequest::startWith(const char* referer, const CString& body) {
  handler = createProtocolHandler(target);
  if (!handler) {
    fail(0);
    return;
  }
  documentCache.remove(target.text);
  documentCache.pin(target.text);
  Url ref(referer ? referer : "");
  handler->post(this, target, ref, body, owner);  // may end this request
}

void LinkLoadRequest::fail(int code) {
  // The owner is told first, because the base version deletes this request.
  if (owner) owner->endRequest();
  LoadRequest::fail(code);
}

void LinkLoadRequest::completed(BOOL isDone, DataSink* resource, BOOL show) {
  // Copied to a local because detach deletes the request, while the last line still needs the
  // owner.
  LoadOwner* o = owner;
  if (firstDelivery) {
    firstDelivery = FALSE;
    if (o) o->setPage(resource, FALSE, show);
  }
  if (isDone) {
    done = TRUE;
    if (resource) documentCache.add(resource);
    detach();
  }
  if (resource && resource->isLoaded() && o) o->updateIfLoaded(isDone ? 2 : 1);
}

int LinkLoadRequest::redirect(const char* address) {
  if (!address || !*address) return 0;
  // A relative address is taken against the address being loaded.
  Link location;
  location.text = address;
  Url next(resolveUrl(target, location));
  CString scheme = urlScheme(next);
  if (scheme != "http" && scheme != "ftp" && scheme != "gopher") return 0;
  // An address that redirects to itself is refused at once.
  if (next.sameAddress(target)) return 0;
  if (redirects >= kMaxRedirects) return 0;
  documentCache.unpin(target.text);
  // The handler that reported the redirect is deleted here, so a result of 1 tells it to return
  // without using its members.
  ProtocolHandler* h = handler;
  handler = nullptr;
  delete h;
  BOOL loading = FALSE;
  DataSink* cached = documentCache.find(next, &loading, owner);
  if (cached && cached->isLoaded()) {
    LoadOwner* o = owner;
    done = TRUE;
    if (o) {
      o->setPage(cached, FALSE, TRUE);
      o->updateIfLoaded(2);
    }
    detach();
    return 1;
  }
  redirects++;
  target = next;
  start();
  return 1;
}
