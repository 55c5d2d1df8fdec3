// Test helper: a parsed page written out as text, so that two parses can be
// compared whole and a table of cases can state what a page becomes.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internet/protocolhandler.h"
#include "webdoc/formcontrol.h"
#include "webdoc/formelement.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"
#include "webdoc/image.h"

namespace tmtest {

inline std::string styleText(const TextStyle& s) {
  return "{" + std::to_string(s.index) + "," + std::to_string(s.flags) + "}";
}

inline std::string elementText(const DocElement& e) {
  std::string out;
  switch (e.getKind()) {
    case kindText: {
      const auto& t = static_cast<const Text&>(e);
      out = "T\"" + t.text.str() + "\"" + styleText(t.style);
      break;
    }
    case kindImage: {
      const auto& i = static_cast<const Image&>(e);
      out = "I(" + i.url.text.str() + " s" + std::to_string(i.state) + " i" + std::to_string(i.icon) + " " +
            std::to_string(i.width) + "x" + std::to_string(i.height) + " a" + std::to_string(i.alignment) +
            (i.imageMap ? " map" : "") + ")";
      break;
    }
    case kindStyleChange: out = "S" + styleText(*e.getStyle()); break;
    case kindRule: out = "HR"; break;
    case kindListNumber: out = "N" + std::to_string(static_cast<const ListNumber&>(e).number); break;
    case kindListBullet: out = "B"; break;
    case kindForm: {
      const auto& f = static_cast<const FormElement&>(e);
      out = "F(" + f.action.text.str() + " " + f.method.str() + ")";
      break;
    }
    default: {
      const auto& c = static_cast<const FormControl&>(e);
      out = "C" + std::to_string(e.getKind()) + "(" + c.name.str() + "=" + c.value.str();
      if (auto* s = dynamic_cast<const SelectControl*>(&e)) {
        for (const auto& o : s->options) out += std::string(o->selected ? " +" : " -") + o->text.str();
      }
      if (auto* b = dynamic_cast<const GroupButtonControl*>(&e)) out += b->checked ? " on" : " off";
      out += ")";
      break;
    }
  }
  if (const Anchor* a = e.anchor())
    out += "[a=" + std::string(a->text()) + (a->fragment().empty() ? "" : "#" + std::string(a->fragment())) + "]";
  if (!e.name().empty()) out += "[n=" + std::string(e.name()) + "]";
  if (e.tabColumn() > 0) out += "[t" + std::to_string(e.tabColumn()) + "]";
  return out;
}

// Lines as "indent: element element ...", one per text line (what came of
// a line while it was open joined with the rest); the title first.
inline std::string dumpDocument(const HtmlDocument& doc, bool withTitle = true) {
  std::string out;
  if (withTitle) out += "title=" + doc.title.str() + "\n";
  bool goesOn = false;
  for (const auto& line : doc.lines) {
    if (!goesOn) out += std::to_string(line.indent) + ":";
    for (const auto& e : line.elements()) out += " " + elementText(*e);
    goesOn = line.continues();
    if (!goesOn) out += "\n";
  }
  if (goesOn) out += "\n";
  return out;
}

// Parses a page fed in pieces of the given sizes (cycled); 0 means whole.
// withText: the page's plain text follows its lines.
template <typename Sizes>
std::string parseInPieces(const std::string& page, const Sizes& sizes, bool plainText = false, bool withText = false) {
  // A document read here loads none of its pictures: no address it names is
  // ever asked for (no name lookup, no connection).
  struct NoLoads {
    NoLoads() { setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; }); }
    ~NoLoads() { setProtocolHandlerFactory(nullptr); }
  } noLoads;
  Link link;
  link.text = "http://host/dir/page.html";
  HtmlParser parser(link, plainText, TRUE);
  size_t pos = 0;
  size_t k = 0;
  while (pos < page.size()) {
    size_t n = sizes.empty() || sizes[k % sizes.size()] == 0 ? page.size() - pos : sizes[k % sizes.size()];
    ++k;
    n = std::min(n, page.size() - pos);
    if (!parser.write(reinterpret_cast<const BYTE*>(page.data() + pos), (UINT)n)) break;
    pos += n;
  }
  parser.end();
  std::unique_ptr<HtmlDocument> doc(parser.document());
  std::string out = dumpDocument(*doc);
  if (withText) {
    CString text;
    doc->renderText(text, nullptr, TRUE);
    out += "text=" + text.str();
  }
  return out;
}

}  // namespace tmtest
