// A wish of one Web document to get one address, told by its loader when
// data arrives, when the transfer ends, on a redirect and on failure.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/mfc/object.h"

class DataSink;
class LoadRequest;

// What a load request needs of the Web document it works for.
class LoadOwner {
 public:
  virtual ~LoadOwner() = default;
  virtual void addRequest(LoadRequest* request) = 0;
  // Forgets the request (does not delete it).
  virtual void removeRequest(LoadRequest* request) = 0;
  virtual void updateIfLoaded(int hint) = 0;
  // The first data of a followed link: the resource becomes the page
  // (show: replace the page being shown).
  virtual void setPage(DataSink* resource, BOOL complete, BOOL show) {}
  // A followed link failed.
  virtual void endRequest() {}
};

class LoadRequest : public CObject {
 public:
  explicit LoadRequest(LoadOwner* owner);
  // Leaves the owner's list.
  ~LoadRequest() override;

  // Shows the failure text on the status line, then detaches.
  virtual void fail(int code);
  virtual void completed(BOOL done, DataSink* resource, BOOL show) = 0;
  virtual int redirect(const char* address) { return 0; }
  virtual int imageOnly() { return 0; }

  // Ends the request: it leaves its owner's list and is deleted, with or
  // without an owner. Nothing may touch it afterwards.
  void detach();

  // The status-line text for a failure code.
  static const char* failureText(int code, bool cancelled);

  LoadOwner* owner;
  BOOL cancelled = FALSE;

  // A handler that pumps messages inside its call watches its request:
  // the flag turns true when the request (and with it the handler) is
  // deleted meanwhile, so that the handler returns at once.
  class Watch {
   public:
    explicit Watch(LoadRequest* request) : request_(request) { request_->watch_ = this; }
    ~Watch() {
      if (!gone_) request_->watch_ = nullptr;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    bool gone() const { return gone_; }
    // Gone, or stopped by the user.
    bool ended() const { return gone_ || request_->cancelled; }

   private:
    friend class LoadRequest;
    LoadRequest* request_;
    bool gone_ = false;
  };

 private:
  Watch* watch_ = nullptr;
};
