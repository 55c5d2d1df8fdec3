// Content-sink base of the image decoders: it makes the ImageLoader that
// the decoder fills and hands it out as the stream's resource.
#pragma once

#include "internet/contentsink.h"
#include "webdoc/imageloader.h"

class ImageStream : public ContentSink {
 public:
  ImageStream(const char* url, BOOL keepOnDisk);
  // The loader lives on with the cache and the elements that took it; one
  // that nobody took (a load that failed or was stopped) goes with the stream.
  ~ImageStream() override;

  BOOL write(const BYTE* bytes, UINT count) override;
  void end() override;
  DataSink* resultResource() override { return loader_; }

  // Whether the decoder has read the picture's size yet.
  virtual bool knowsSize(LONG& width, LONG& height) const { return false; }

  ImageLoader* loader() const { return loader_; }

 protected:
  // Hooks a decoder calls after each write, each completed row and on failure.
  virtual void afterWrite() {}
  virtual void afterRow() {}
  virtual void onFailure(int code) {}

  ImageLoader* loader_;
};
