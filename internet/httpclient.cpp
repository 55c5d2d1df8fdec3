/*
 * Loads addresses over HTTP/1.0, directly or through a proxy, on asynchronous connections. A
 * handler starts at once or waits in startQueue while the session limit is reached; its
 * HttpRequest sends the request text when connected and passes events back. onData first collects
 * the header, then follows a redirect, reports an error or picks a sink that takes the body. The
 * count of running connections and the queue are shared by all handlers, so whoever drops a
 * connection lowers the count and lets the next one start. Calls to the request may delete the
 * handler, so they come last.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "internet/browserstatus.h"
#include "internet/decimal.h"
#include "internet/httpclient.h"
#include "internet/internetconfig.h"
#include "internet/loadrequest.h"
#include "internet/localfile.h"
#include "internet/tcp.h"
#include "platform/mfc/dialog.h"
#include "internet/contentsink.h"
#include "internet/datasink.h"

namespace {

// Counts the handlers that hold a connection: raised in connect and post, lowered wherever a
// connection is deleted. A missed decrease would block a session slot for good.
int running = 0;
// Handlers waiting for a slot, oldest first. The pointers are not owned; a waiting handler has
// queued set and takes itself out when deleted.
std::deque<HttpHandler*> startQueue;

int sessionLimit() {
  // Read at each start, so a changed setting works from the next one on; connections already
  // running are not cut.
  return std::clamp(internetConfig.maxHttpSessions, InternetConfig::kMinHttpSessions,
                    InternetConfig::kMaxHttpSessions);
}

// The text needs no ending zero, because the length is checked before any character is read.
bool beginsNoCase(const char* text, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)prefix[i])) return false;
  return true;
}

}  // namespace

// Passes connection events on to its handler, which owns it and must outlive it.
class HttpRequest : public TcpAsyncConnection {
 public:
  HttpRequest(const char* host, HttpHandler* handler, const CString& path, int port)
      : TcpAsyncConnection(host, port), handler(handler), path(path) {}

  void onConnected() override {
    std::string text = requestText();
    send(text.data(), (int)text.size());
    handler->onRequestSent();
  }
  void onError(int code) override { handler->onError(code); }
  void onClosed() override { handler->onClosed(); }
  // The handler may delete this connection during the call, so nothing may follow it here.
  void onData(const char* bytes, int count) override { handler->onData(bytes, count); }
  void onConnecting() override { handler->onConnecting(); }

  // Called once connected rather than from the constructor, where the override of HttpPostRequest
  // would not be reached.
  virtual std::string requestText() { return httpRequestText(handler->target, path, nullptr, nullptr); }

  HttpHandler* handler;
  CString path;
};

// Keeps its own body and referer, since the request text is built after post has returned and the
// caller's strings may be gone.
class HttpPostRequest : public HttpRequest {
 public:
  HttpPostRequest(const char* host, HttpHandler* handler, const CString& path, int port, const CString& referer,
                  const CString& body)
      : HttpRequest(host, handler, path, port), body(body), referer(referer) {}

  std::string requestText() override { return httpRequestText(handler->target, path, &body, &referer); }

  CString body;
  CString referer;
};

int httpRunning() { return running; }
int httpQueued() { return (int)startQueue.size(); }

// Tells where to connect and what to ask for. With a proxy set for the scheme, host and port are
// the proxy's and the path is the whole address; the address's own port then no longer affects the
// connection. Other schemes go direct.
void resolveHttpTarget(const Link& url, CString* host, int* port, CString* path) {
  *host = urlHost(url);
  *port = url.number;
  *path = urlPath(url);
  CString scheme = urlScheme(url);
  const CString* proxy = nullptr;
  int proxyPort = 80;
  if (scheme == "http") {
    proxy = &internetConfig.httpProxy;
    proxyPort = internetConfig.httpProxyPort;
  } else if (scheme == "ftp" || scheme == "file") {
    proxy = &internetConfig.ftpProxy;
    proxyPort = internetConfig.ftpProxyPort;
  } else if (scheme == "gopher") {
    proxy = &internetConfig.gopherProxy;
    proxyPort = internetConfig.gopherProxyPort;
  }
  if (proxy && !proxy->IsEmpty()) {
    *host = *proxy;
    *port = proxyPort;
    *path = urlForProxy(url);
  }
  // Comes last, so a proxy port of -1 also becomes 80.
  if (*port == -1) *port = 80;
}

// Without a body this is a GET, with one a form POST. The path is the one from resolveHttpTarget,
// while the Host line is taken from the address itself.
std::string httpRequestText(const Link& url, const CString& path, const CString* body, const CString* referer) {
  std::string text = body ? "POST " : "GET ";
  // Addresses are kept decoded: a blank or a line end would end the request
  // line, so such bytes travel escaped again.
  static const char hex[] = "0123456789abcdef";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(static_cast<const char*>(path)); *p; ++p) {
    // A blank becomes %20 and the byte 0xe9 becomes %e9. A percent sign passes unchanged, so
    // sequences already escaped are not escaped twice.
    if (*p <= 0x20 || *p >= 0x7f) {
      text += '%';
      text += hex[*p >> 4];
      text += hex[*p & 15];
    } else {
      text += char(*p);
    }
  }
  text += " HTTP/1.0\r\nAccept: *,image/gif,text/plain,text/html,*/*\r\n";
  // Name-based servers need the host the address names, also through a proxy.
  CString host = urlHost(url);
  if (!host.IsEmpty()) {
    text += "Host: ";
    text += static_cast<const char*>(host);
    if (url.number != -1 && url.number != 80) text += ":" + std::to_string(url.number);
    text += "\r\n";
  }
  if (body) {
    text += "MIME-Version: 1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    // The same length is used when the body is appended, so the announced and the sent size agree
    // even if the body holds zero bytes.
    text += "Content-Length: " + std::to_string(body->GetLength()) + "\r\n";
    text += "Referer: ";
    text += referer ? static_cast<const char*>(*referer) : "";
    text += "\r\n\r\n";
    text.append(static_cast<const char*>(*body), (size_t)body->GetLength());
  } else {
    text += "\r\n";
  }
  return text;
}

// In "HTTP/1.0 404 Not Found" the code starts at offset 9, behind a version of three characters
// and a blank. An answer without a header gives 0, which onData treats as neither redirect nor
// error.
int httpStatusCode(const std::string& header) {
  if (header.size() < 10 || !beginsNoCase(header.data(), header.size(), "HTTP/")) return 0;
  return decimalValue(header.c_str() + 9);
}

// The name includes its colon and may be in either case. The search begins after the first line,
// which is the status line, and the first match wins. A missing field and one without a value both
// give an empty string.
std::string httpHeaderValue(const std::string& header, const char* name) {
  size_t pos = header.find('\n');
  const size_t n = std::strlen(name);
  while (pos != std::string::npos) {
    size_t start = pos + 1;
    if (start >= header.size()) break;
    size_t end = header.find('\n', start);
    size_t lineEnd = end == std::string::npos ? header.size() : end;
    if (beginsNoCase(header.data() + start, lineEnd - start, name)) {
      size_t v = start + n;
      while (v < lineEnd && header[v] == ' ') ++v;
      size_t e = lineEnd;
      if (e > v && header[e - 1] == '\r') --e;
      return header.substr(v, e - v);
    }
    pos = end;
  }
  return std::string();
}

// Reduces "Text/HTML; charset=x" to "text/html", so the result can be compared directly. A value
// of blanks alone gives an empty string.
std::string httpMediaType(const std::string& value) {
  std::string t = value.substr(0, value.find(';'));
  size_t b = t.find_first_not_of(" \t");
  size_t e = t.find_last_not_of(" \t");
  t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  for (char& c : t) c = (char)std::tolower((unsigned char)c);
  return t;
}

// Null means the answer cannot be used, which onData turns into a failure. A picture request gets
// nothing for pages or files; other requests fall back to a file sink for unknown types.
ContentSink* createHttpContentSink(const Url& target, const std::string& header, BOOL imageOnly) {
  std::string value = httpHeaderValue(header, "content-type:");
  if (value.empty()) {
    ContentSink* sink = createImageSink(target, imageOnly);
    if (!sink && !imageOnly) sink = new FileSink(target, nullptr);
    return sink;
  }
  std::string type = httpMediaType(value);
  if (type == "text/html") return imageOnly ? nullptr : createPageSink(target, FALSE);
  if (type == "text/plain") return imageOnly ? nullptr : createPageSink(target, TRUE);
  if (type == "image/gif") return createGifSink(target);
  if (imageOnly) return nullptr;
  return new FileSink(target, type.c_str());
}

CString httpServerErrorText(unsigned code) {
  CString text;
  text.Format("HTTP server error %u", code);
  switch (code) {
    case 400: text += ": bad request"; break;
    case 401: text += ": unauthorized"; break;
    case 402: text += ": payment required"; break;
    case 403: text += ": access forbidden"; break;
    case 404: text += ": item not found"; break;
    case 500: text += ": server internal error"; break;
    case 501: text += ": server does not implement the required functionality"; break;
    case 502: text += ": service temporarily overloaded (?)"; break;
  }
  return text;
}

// Starts at most one handler, as each call follows the release of one connection. It may start
// none, because posts can have pushed the count above the limit.
void startNextQueued() {
  if (startQueue.empty() || running >= sessionLimit()) return;
  HttpHandler* next = startQueue.front();
  startQueue.pop_front();
  // Cleared before connect, so the flag and the queue agree: the handler has just left it.
  next->queued = FALSE;
  next->connect();
}

// Also the way a load is broken off: the sink is deleted without end, and the connection's slot
// goes to the next in the queue.
HttpHandler::~HttpHandler() {
  delete sink;
  sink = nullptr;
  if (connection) {
    HttpRequest* c = connection;
    connection = nullptr;
    delete c;
    running--;
    startNextQueued();
  } else if (queued) {
    // Without this startNextQueued would later connect a deleted handler.
    startQueue.erase(std::remove(startQueue.begin(), startQueue.end(), this), startQueue.end());
  }
}

void HttpHandler::load(LoadRequest* req, const Link& link, LoadOwner* own) {
  // The reset clears what Url holds beyond its Link part, as the assignment below replaces that
  // part alone.
  target = Url();
  static_cast<Link&>(target) = link;
  owner = own;
  ProtocolHandler::load(req, link, own);
  if (running < sessionLimit()) {
    connect();
  } else {
    queued = TRUE;
    startQueue.push_back(this);
  }
}

void HttpHandler::post(LoadRequest* req, const Link& link, const Link& referer, const CString& body,
                       LoadOwner* own) {
  // A post does not wait in the queue but connects at once, so running can exceed the limit; this
  // is why the limit is tested with >= and not with equality.
  static_cast<Link&>(target) = link;
  owner = own;
  ProtocolHandler::post(req, link, referer, body, own);
  CString host, path;
  int port;
  resolveHttpTarget(target, &host, &port, &path);
  setBrowserStatus(urlHost(target) + ": calling");
  running++;
  connection = new HttpPostRequest(host, this, path, port, referer.text, body);
  connection->start();
}

void HttpHandler::connect() {
  running++;
  CString host, path;
  int port;
  resolveHttpTarget(target, &host, &port, &path);
  setBrowserStatus(urlHost(target) + ": calling");
  // Stored before start, so that a handler deleted by a callback finds the connection and releases
  // its slot.
  connection = new HttpRequest(host, this, path, port);
  connection->start();
}

void HttpHandler::onConnecting() { setBrowserStatus(urlHost(target) + ": calling..."); }
void HttpHandler::onRequestSent() { setBrowserStatus(urlHost(target) + ": waiting for response"); }

void HttpHandler::onError(int code) { request->fail(code); }

// Also called by onData when the sink wants no more. If the connection ends before the header is
// complete there is no sink yet, and the load completes without a resource.
void HttpHandler::onClosed() {
  DataSink* resource = nullptr;
  if (sink) {
    sink->end();
    resource = sink->resultResource();
  }
  request->completed(TRUE, resource, TRUE);
}

// Returns how many of the bytes belong to the header. The states are 0 for nothing seen, 1 within
// a line, 2 right after a line feed and 3 for done; they last between calls, so a blank line split
// over two pieces is still found.
int HttpHandler::readHeader(const char* bytes, int count) {
  if (headerState == 0) {
    headerState = 1;
    // Data that does not start with HTTP is all body, and no byte of it is used up. A first piece
    // under four bytes is too short to tell and counts as header.
    if (count >= 4 && std::strncmp(bytes, "HTTP", 4) != 0 && std::strncmp(bytes, "http", 4) != 0) {
      headerState = 3;
      return 0;
    }
  }
  for (int i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c == '\n') {
      // In "A: b", CR, LF, CR, LF, "Hi" the line feed at 5 sets state 2 and the one at 7 ends the
      // header: 8 is returned and "Hi" is left. CR changes no state, so bare line feeds work as
      // well.
      if (headerState == 2) {
        headerState = 3;
        headerText.append(bytes, (size_t)i + 1);
        return i + 1;
      }
      headerState = 2;
    } else if (c != '\r') {
      headerState = 1;
    }
  }
  headerText.append(bytes, (size_t)count);
  return count;
}

void HttpHandler::onData(const char* bytes, int count) {
  received += (DWORD)count;
  CString status;
  status.Format("received %ld bytes", (long)received);
  setBrowserStatus(status);
  if (headerState != 3) {
    int used = readHeader(bytes, count);
    if (headerState != 3) {
      // The bound applies while the end of the header is still awaited, so an answer that never
      // ends it cannot fill the memory.
      if (headerText.size() > kMaxHeaderBytes) request->fail(0);  // ends this handler
      return;
    }
    bytes += used;
    count -= used;
    int code = httpStatusCode(headerText);
    if (code == 301 || code == 302) {
      std::string location = httpHeaderValue(headerText, "location:");
      // Without a location, or when redirect declines, the answer's own body is loaded like any
      // other.
      if (!location.empty() && request->redirect(location.c_str())) return;  // this handler is gone
    } else if (code >= 400 && code <= 599) {
      // One box per page: pictures that fail only show as broken.
      const bool box = !request->imageOnly();
      request->fail(0);  // this handler is gone
      if (box) AfxMessageBox(httpServerErrorText((unsigned)code), MB_ICONSTOP | MB_OK);
      return;
    }
    sink = createHttpContentSink(target, headerText, request->imageOnly());
    if (!sink) {
      request->fail(0);
      return;
    }
    sink->setOwner(owner);
    // The header is put in front of the page's source before the first body bytes are written, and
    // is dropped afterwards.
    if (DataSink* page = sink->resultResource(); page && page->kind() == DataSink::kindPage)
      page->appendViewSource(reinterpret_cast<const BYTE*>(headerText.data()), (UINT)headerText.size());
    headerText.clear();
  }
  if (!sink) return;
  if (!sink->write(reinterpret_cast<const BYTE*>(bytes), (UINT)count)) {
    // The sink takes no more, so the connection is given up early. Clearing the member first keeps
    // the destructor from lowering the count a second time; onClosed then completes the load as if
    // the server had closed.
    if (HttpRequest* c = connection) {
      connection = nullptr;
      delete c;
      running--;
      startNextQueued();
    }
    onClosed();
    return;
  }
  DataSink* resource = sink->resultResource();
  request->completed(FALSE, resource, resource || sink->isDisplayable());
}
