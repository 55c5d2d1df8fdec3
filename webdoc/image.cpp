#include "webdoc/image.h"

#include <cstring>

#include "internet/browserstatus.h"
#include "internet/documentcache.h"
#include "internet/protocolhandler.h"
#include "internet/url.h"
#include "internet/datasink.h"
#include "webdoc/imagestream.h"

namespace {

bool allZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

bool endsWith(const CString& text, const char* tail) {
  size_t n = strlen(tail);
  const std::string& s = text.str();
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

Image::Image(const Anchor* anchor, const Link& url, LoadOwner* owner, BOOL* show, int tabColumn,
             const CString& align, bool imageMap)
    : imageMap(imageMap), url(url), tabColumn_(tabColumn), anchor_(anchor) {
  *show = TRUE;
  if (align.CompareNoCase("middle") == 0) alignment = alignMiddle;
  else if (align.CompareNoCase("top") == 0) alignment = alignTop;
  else alignment = alignBottom;

  const std::string& text = url.text.str();
  if (text.compare(0, 10, "prebmp:///") == 0 && text.size() > 10 && text[10] >= '1' && text[10] <= '9') {
    showIcon(text[10] - '0');
    return;
  }

  BOOL beingLoaded = FALSE;
  DataSink* cached = documentCache.find(url, &beingLoaded, owner);
  if (beingLoaded) {
    state = waiting;
    return;
  }
  if (cached) {
    // A cached entry without a picture will never become one: show the
    // broken image rather than wait for ever.
    if (!attach(cached)) showIcon(failureIcon);
    return;
  }
  if (endsWith(url.text, ".xbm") || endsWith(url.text, ".jpg")) {
    *show = FALSE;
    return;
  }
  auto* request = new ImageLoadRequest(this, url, owner);
  request_ = request;
  request->handler = createProtocolHandler(url);
  if (request->handler == nullptr) {
    request->fail(0);
    *show = FALSE;
    return;
  }
  documentCache.pin(url.text);
  // The load may finish, and so delete the request, before it returns.
  request->handler->load(request, request->url, request->owner);
}

Image::~Image() {
  if (resource && !documentCache.isClosing()) --resource->useCount;
  if (request_) request_->imageGone();
}

void Image::showIcon(int number) {
  icon = number;
  width = 19;
  height = 15;
  state = complete;
}

bool Image::attach(DataSink* cached) {
  RECT r = cached->pictureRect();
  if (allZero(r)) return false;
  state = complete;
  resource = cached;
  ++cached->useCount;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}

bool Image::canLayOut() {
  if (state == waiting) {
    BOOL beingLoaded = FALSE;
    DataSink* cached = documentCache.find(url, &beingLoaded, nullptr);
    if (cached) {
      if (!attach(cached)) showIcon(failureIcon);
    } else if (!beingLoaded) {
      // The other load ended without a picture: show the broken image so
      // that the page after it can be laid out.
      showIcon(failureIcon);
    }
  }
  return state == sized || state == complete;
}

ImageLoadRequest::ImageLoadRequest(Image* image, const Link& url, LoadOwner* owner)
    : LoadRequest(owner), image(image), url(url) {}

ImageLoadRequest::~ImageLoadRequest() {
  if (image) {
    if (image->resource == nullptr && image->state == Image::loading) image->showIcon(Image::failureIcon);
    image->request_ = nullptr;
  }
  documentCache.unpin(url.text);
  delete handler;
}

void ImageLoadRequest::imageGone() {
  image = nullptr;
  if (busy_ == 0) detach();
}

void ImageLoadRequest::fail(int code) {
  if (image) image->showIcon(Image::failureIcon);
  // An inert request (its image is gone) has nobody to tell.
  LoadOwner* o = image ? owner : nullptr;
  CString text = "Failed to load ";
  text += urlPath(url);
  setBrowserStatus(text);
  detach();
  if (o) {
    o->updateIfLoaded(6);
    o->updateIfLoaded(4);
  }
}

void ImageLoadRequest::completed(BOOL done, DataSink* resource, BOOL show) {
  if (image == nullptr) {
    if (done) detach();
    return;
  }
  Image* im = image;
  int before = im->state;
  bool skipFinish = false;
  if (im->state == Image::loading && resource) {
    resource->setLink(url);
    auto* stream = handler ? dynamic_cast<ImageStream*>(handler->contentSink()) : nullptr;
    LONG w, h;
    if (stream && stream->knowsSize(w, h)) {
      im->width = w;
      im->height = h;
      im->state = Image::sized;
    }
  }
  if ((done || im->state != Image::loading) && im->resource == nullptr) {
    if (resource == nullptr) {
      im->showIcon(Image::failureIcon);
      skipFinish = true;
    } else {
      im->resource = resource;
      ++resource->useCount;
      documentCache.add(resource);
    }
  }
  if (done && !skipFinish) {
    im->state = Image::complete;
    RECT r = im->resource ? im->resource->pictureRect() : RECT{0, 0, 0, 0};
    if (allZero(r)) {
      im->showIcon(Image::failureIcon);
    } else {
      im->width = r.right - r.left;
      im->height = r.bottom - r.top;
    }
  }
  LoadOwner* o = owner;
  ++busy_;
  if (im->state != Image::loading && o) o->updateIfLoaded(before == Image::loading ? 4 : 3);
  --busy_;
  // When the image went away during the notice, the request stays inert
  // until its handler reports the end: deleting the handler now would pull
  // it out from under the call that is still running.
  if (done) {
    detach();
    if (o) o->updateIfLoaded(6);
  }
}
