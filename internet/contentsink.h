// Receiver of a fetched byte stream: the HTML parser, the image decoders
// and the file sink.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/mfc/object.h"

class DataSink;
class LoadOwner;

class ContentSink : public CObject {
 public:
  ~ContentSink() override = default;
  // Nonzero: keep sending; 0: stop.
  virtual BOOL write(const BYTE* bytes, UINT count) = 0;
  virtual void end() = 0;
  virtual BOOL isDisplayable() { return TRUE; }
  virtual DataSink* resultResource() = 0;

  void setOwner(LoadOwner* owner) { owner_ = owner; }
  LoadOwner* owner() const { return owner_; }

 protected:
  LoadOwner* owner_ = nullptr;
};
