#include "webdoc/websinks.h"

#include "internet/protocolhandler.h"
#include "webdoc/htmlparser.h"

void installWebContentSinks() {
  // No picture decoder yet: GIF addresses get no sink and show as broken.
  setContentSinkMakers([](const Link& url, BOOL plainText) -> ContentSink* { return new HtmlParser(url, plainText, TRUE); },
                       nullptr);
}
