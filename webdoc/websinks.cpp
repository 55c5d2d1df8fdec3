/*
 * Registers the makers of content sinks: a new HtmlParser for each page, and makeGifSink.
 */
#include "webdoc/websinks.h"

#include "internet/protocolhandler.h"
#include "webdoc/gifdecoder.h"
#include "webdoc/htmlparser.h"

void installWebContentSinks() {
  setContentSinkMakers([](const Link& url, BOOL plainText) -> ContentSink* { return new HtmlParser(url, plainText, TRUE); },
                       makeGifSink);
}
