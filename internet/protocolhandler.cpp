/*
 * Chooses who loads an address and who receives its content. createProtocolHandler goes by the
 * scheme, and the proxy settings can turn file, ftp and gopher addresses over to the HTTP handler.
 * The sink functions call makers installed from outside and return null until those are set.
 */
#include "internet/protocolhandler.h"

#include <cstring>

#include "internet/contentsink.h"
#include "internet/ftpclient.h"
#include "internet/gopher.h"
#include "internet/httpclient.h"
#include "internet/internetconfig.h"
#include "internet/localfile.h"
#include "internet/url.h"
#include "platform/mfc/dialog.h"

namespace {
ProtocolHandlerFactory currentFactory = nullptr;
ProtocolHandlerFactory ownSchemeFactory = nullptr;
PageSinkMaker pageMaker = nullptr;
PictureSinkMaker gifMaker = nullptr;
}  // namespace

// The handler owns its sink; deleting a null one is harmless.
ProtocolHandler::~ProtocolHandler() { delete sink; }

void setProtocolHandlerFactory(ProtocolHandlerFactory factory) { currentFactory = factory; }
void setOwnSchemeHandlerFactory(ProtocolHandlerFactory factory) { ownSchemeFactory = factory; }

ProtocolHandler* createProtocolHandler(const Link& url) {
  // An installed factory decides alone: even its null result is returned, without trying the rules
  // below.
  if (currentFactory) return currentFactory(url);
  CString scheme = urlScheme(url);
  scheme.MakeLower();
  if (scheme == "http") return new HttpHandler;
  if (scheme == "file") {
    // Without a host the file is local; with one it is fetched like an ftp address.
    if (urlHost(url).IsEmpty()) return new LocalFileHandler;
    if (!internetConfig.ftpProxy.IsEmpty()) return new HttpHandler;
    return new FtpHandler;
  }
  if (scheme == "ftp") {
    if (!internetConfig.ftpProxy.IsEmpty()) return new HttpHandler;
    return new FtpHandler;
  }
  if (scheme == "gopher") {
    if (!internetConfig.gopherProxy.IsEmpty()) return new HttpHandler;
    return new GopherHandler;
  }
  if (scheme == "tesmarin") return ownSchemeFactory ? ownSchemeFactory(url) : nullptr;
  AfxMessageBox("\"" + scheme + "\" protocol not supported");
  return nullptr;
}

void setContentSinkMakers(PageSinkMaker page, PictureSinkMaker gif) {
  pageMaker = page;
  gifMaker = gif;
}

ContentSink* createPageSink(const Link& url, BOOL plainText) { return pageMaker ? pageMaker(url, plainText) : nullptr; }
ContentSink* createGifSink(const Link& url) { return gifMaker ? gifMaker(url) : nullptr; }

ContentSink* createImageSink(const Link& url, BOOL imageOnly) {
  const CString& text = url.text;
  const int n = text.GetLength();
  // For "a.gif" the length is 5, so this points at offset 1, ".gif". Texts under four characters
  // use "" instead of pointing before the start.
  const char* end = n >= 4 ? static_cast<const char*>(text) + n - 4 : "";
  if (std::strcmp(end, ".gif") == 0) return createGifSink(url);
  if (std::strcmp(end, ".xbm") == 0 || std::strcmp(end, ".jpg") == 0) return nullptr;
  if (imageOnly) return nullptr;
  return createPageSink(url, FALSE);
}
