// What the envelopes need of the connection over a session: where received
// flats go and where transport errors are recorded. The job table and the
// request operations join it with the connection itself.
#pragma once

#include "platform/mfc/object.h"

class CFlat;

class CConnection : public CObject {
 public:
  // A flat arrived for this connection; it stays the caller's.
  virtual void onFlat(CFlat* flat) = 0;
  // The session under the connection failed or ended, for reason.
  virtual void setError(int reason) = 0;
  // The number of running jobs changed by delta.
  virtual void onJobCountChange(int delta) {}
};

// A received flat on its way to the main frame's queue: the handler calls
// the connection with the flat and deletes the holder, which deletes the flat.
class CPostedFlat : public CObject {
 public:
  CPostedFlat(CFlat* flat, CConnection* connection) : flat_(flat), connection_(connection) {}
  ~CPostedFlat() override;
  CFlat* flat() const { return flat_; }
  CConnection* connection() const { return connection_; }
  // Hands the flat to its connection.
  void deliver();

 private:
  CFlat* flat_;
  CConnection* connection_;
};

// Posts a holder to the main frame ("QWMsgRcvd"); TRUE when it was queued,
// after which the holder belongs to the message's handler. The shell installs
// the poster once its main frame exists.
typedef BOOL (*PostedFlatPoster)(CPostedFlat* holder);
void setPostedFlatPoster(PostedFlatPoster poster);
BOOL postFlatToMainFrame(CPostedFlat* holder);
