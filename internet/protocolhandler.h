// The loader of one scheme. The handlers themselves register a factory
// here; createProtocolHandler answers null while none is registered.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

class ContentSink;
class Link;
class LoadOwner;
class LoadRequest;

class ProtocolHandler : public CObject {
 public:
  ~ProtocolHandler() override;
  virtual void load(LoadRequest* request, const Link& link, LoadOwner* owner) { this->request = request; }
  virtual void post(LoadRequest* request, const Link& link, const Link& referer, const CString& body,
                    LoadOwner* owner) {
    this->request = request;
  }
  ContentSink* contentSink() const { return sink; }

  LoadRequest* request = nullptr;
  // Owned.
  ContentSink* sink = nullptr;
};

typedef ProtocolHandler* (*ProtocolHandlerFactory)(const Link& url);

// A new handler for the address, owned by the caller, or null.
ProtocolHandler* createProtocolHandler(const Link& url);
void setProtocolHandlerFactory(ProtocolHandlerFactory factory);
