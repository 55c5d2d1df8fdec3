/*
 * Ties a load request to its owner from construction to deletion. Ending one, by failure or
 * otherwise, goes through detach.
 */
#include "internet/loadrequest.h"

#include "internet/browserstatus.h"

LoadRequest::LoadRequest(LoadOwner* owner) : owner(owner) {
  if (owner) owner->addRequest(this);
}

LoadRequest::~LoadRequest() {
  // Marks the watch so that its own destructor does not write to the deleted request.
  if (watch_) watch_->gone_ = true;
  if (owner) owner->removeRequest(this);
}

void LoadRequest::fail(int code) {
  setBrowserStatus(failureText(code, cancelled));
  detach();
}

// The request must have been made with new.
void LoadRequest::detach() { delete this; }

const char* LoadRequest::failureText(int code, bool cancelled) {
  switch (code) {
    case 1: return "Request failed: could not open file";
    case 2: return "Request failed: no host name specified";
    case 3: return "Request failed: internal file cache error";
    case 4: return "Request failed: error reading data";
    case 10061: return "Request failed: connection refused";
    case 11001: case 11002: case 11003: case 11004: return "Request failed: could not locate host";
    // Cancelling changes only this default text; code 4 still reads as a data error.
    default: return cancelled ? "Request canceled" : "Request failed";
  }
}
