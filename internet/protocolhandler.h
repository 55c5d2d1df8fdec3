// The loader of one scheme, chosen by createProtocolHandler from the
// address, and the choice of content sink by the address's ending. The
// sinks that build pages and pictures live above this folder: they are
// installed at start-up (setContentSinkMakers).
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

// A new handler for the address, owned by the caller, or null (after the
// box "<scheme>" protocol not supported for a scheme nobody serves).
ProtocolHandler* createProtocolHandler(const Link& url);
// Replaces the rules above (tests, and the program's own scheme while its
// handlers are elsewhere); null restores them.
void setProtocolHandlerFactory(ProtocolHandlerFactory factory);
// The handler of the program's own "tesmarin" addresses (embedded documents
// and internal pages); without one such addresses fail.
void setOwnSchemeHandlerFactory(ProtocolHandlerFactory factory);

// The sinks of pages (HTML, or plain text shown preformatted) and of GIF
// pictures, kept on disk.
typedef ContentSink* (*PageSinkMaker)(const Link& url, BOOL plainText);
typedef ContentSink* (*PictureSinkMaker)(const Link& url);
void setContentSinkMakers(PageSinkMaker page, PictureSinkMaker gif);
ContentSink* createPageSink(const Link& url, BOOL plainText);
ContentSink* createGifSink(const Link& url);
// By the address's last four characters: ".gif" a GIF decoder; ".xbm" and
// ".jpg" nothing; otherwise nothing for an image-only request, else a page.
ContentSink* createImageSink(const Link& url, BOOL imageOnly);
