// An image on the page: a built-in icon, a picture from the document cache,
// or a picture being loaded by its own request.
#pragma once

#include "internet/loadrequest.h"
#include "webdoc/docelement.h"

class DataSink;
class ImageLoadRequest;
class ProtocolHandler;

class Image : public DocElement {
 public:
  enum State { loading = 0, sized = 1, complete = 2, waiting = 3 };
  enum Align { alignTop = 0, alignMiddle = 1, alignBottom = 2 };
  static constexpr int failureIcon = 9;

  // *show is cleared when the image is to be left out of the page.
  Image(const Anchor* anchor, const Link& url, LoadOwner* owner, BOOL* show, int tabColumn,
        const CString& align, bool imageMap);
  // Releases the picture and ends a load still running for it.
  ~Image() override;

  const char* getText() const override { return nullptr; }
  short getKind() const override { return kindImage; }
  bool canLayOut() override;
  bool isImageMap() const override { return imageMap; }
  const Anchor* anchor() const override { return anchor_; }
  int tabColumn() const override { return tabColumn_; }
  SIZE getSize() const { return SIZE{width, height}; }

  bool imageMap;
  Link url;
  DataSink* resource = nullptr;
  int icon = 0;
  int state = loading;
  LONG width = 0;
  LONG height = 0;
  int alignment;

 private:
  friend class ImageLoadRequest;
  // Takes a cached picture; false when it has no picture rectangle.
  bool attach(DataSink* cached);
  void showIcon(int number);

  ImageLoadRequest* request_ = nullptr;
  int tabColumn_;
  const Anchor* anchor_;
};

class ImageLoadRequest : public LoadRequest {
 public:
  ImageLoadRequest(Image* image, const Link& url, LoadOwner* owner);
  ~ImageLoadRequest() override;

  void fail(int code) override;
  void completed(BOOL done, DataSink* resource, BOOL show) override;
  int redirect(const char*) override { return 0; }
  int imageOnly() override { return 1; }

  // The image is going away: the request ends now, or, when it is inside one
  // of its own callbacks, as soon as that callback returns.
  void imageGone();

  Image* image;
  Link url;
  ProtocolHandler* handler = nullptr;

 private:
  int busy_ = 0;
};
