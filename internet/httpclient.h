// The HTTP/1.0 client: one request per handler over an event-driven
// connection, at most "nsess" GET connections at once (more wait in order),
// the header block read as it arrives, redirects handed to the request, and
// the body fed to the sink its content type chooses.
#pragma once

#include <string>

#include "internet/protocolhandler.h"
#include "internet/url.h"

class HttpRequest;

class HttpHandler : public ProtocolHandler {
 public:
  // Bound of the header block; a longer one fails the load.
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;

  HttpHandler() = default;
  ~HttpHandler() override;

  void load(LoadRequest* request, const Link& link, LoadOwner* owner) override;
  void post(LoadRequest* request, const Link& link, const Link& referer, const CString& body,
            LoadOwner* owner) override;
  void connect();

  void onError(int code);
  void onClosed();
  void onData(const char* bytes, int count);
  void onConnecting();
  void onRequestSent();

  // Takes header bytes; returns how many were header.
  int readHeader(const char* bytes, int count);

  LoadOwner* owner = nullptr;
  Url target;
  HttpRequest* connection = nullptr;
  DWORD received = 0;
  int headerState = 0;
  std::string headerText;
  BOOL queued = FALSE;
};

// Where a request for the address goes: the host and port to connect to and
// the path to ask for (the absolute address through a proxy).
void resolveHttpTarget(const Link& url, CString* host, int* port, CString* path);
// The request bytes sent for a GET, or a POST with its body.
std::string httpRequestText(const Link& url, const CString& path, const CString* body, const CString* referer);
// 0 unless the text begins "HTTP/" (any case) and is at least 10 long.
int httpStatusCode(const std::string& header);
// The value of the first line after the status line that begins with name
// (with its colon, any case); empty when none.
std::string httpHeaderValue(const std::string& header, const char* name);
// The media type of a Content-Type value: lower case, without parameters.
std::string httpMediaType(const std::string& value);
// The sink for the answer, or null.
ContentSink* createHttpContentSink(const Url& target, const std::string& header, BOOL imageOnly);
// The box text for a server error, "HTTP server error %u" and its meaning.
CString httpServerErrorText(unsigned code);

// Connections running and the handlers waiting for one.
int httpRunning();
int httpQueued();
void startNextQueued();
