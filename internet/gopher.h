// The gopher client: one item fetched over a blocking connection within
// load. Menus and text documents become HTML for the page sink, GIF pictures
// go to the picture sink, JPEG pictures and binary files to a file sink.
// Everything the server sends that ends up in a page is escaped.
#pragma once

#include <string>

#include "internet/protocolhandler.h"

class GopherHandler : public ProtocolHandler {
 public:
  void load(LoadRequest* request, const Link& link, LoadOwner* owner) override;
};

// The search keywords for a type 7 item; false when the user cancelled.
// The "Gopher Search" dialog unless another is set (null restores it).
typedef bool (*GopherSearchPrompt)(std::string* keywords);
void setGopherSearchPrompt(GopherSearchPrompt prompt);

// The types this client loads.
constexpr const char* kGopherTypes = "70159iIgG";
// The box text for a type it does not load.
std::string gopherUnsupportedText(char type);
// The HTML of one menu line, or empty for a line without a tab after the
// display text.
std::string gopherMenuEntry(const std::string& line);
// Text for a page: & < > " become entities.
std::string htmlEscape(const std::string& text);
