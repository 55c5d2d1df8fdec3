#include "internet/protocolhandler.h"

#include "internet/contentsink.h"

namespace {
ProtocolHandlerFactory currentFactory = nullptr;
}

ProtocolHandler::~ProtocolHandler() { delete sink; }

void setProtocolHandlerFactory(ProtocolHandlerFactory factory) { currentFactory = factory; }

ProtocolHandler* createProtocolHandler(const Link& url) { return currentFactory ? currentFactory(url) : nullptr; }
