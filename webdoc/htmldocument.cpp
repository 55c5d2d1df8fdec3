#include "webdoc/htmldocument.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/mfc/file.h"
#include "webdoc/htmltext.h"

namespace {
unsigned long long pagesMade = 0;
}

HtmlDocument::HtmlDocument(const Link& link, BOOL cacheCopy)
    : DataSink(link), arena_(std::make_shared<ElementArena>()), serial_(++pagesMade) {}

HtmlDocument::~HtmlDocument() {
  // The lines' elements may lie in the arena, which can go with this.
  lines.clear();
}

void HtmlDocument::addLine(int indent, std::span<DocElement* const> elements) {
  lines.emplace_back(indent, elements, arena_.get());
}

void HtmlDocument::addLine(int indent, LineBuffer& buffer, bool continued) {
  lines.emplace_back(indent, buffer, arena_.get());
  if (continued) lines.back().setContinues();
}

void HtmlDocument::finish() {
  lines.shrink_to_fit();
  // The source grew by half again at a time; what it holds now is all.
  source.shrink_to_fit();
}

void HtmlDocument::releaseSource() { std::string().swap(source); }

void HtmlDocument::received(const BYTE* bytes, UINT count) { byteCount += count; }

void HtmlDocument::appendViewSource(const BYTE* bytes, UINT count) {
  static const char truncated[] = "\r\n\r\n<Source truncated>";
  if (sourceTruncated) return;
  size_t need = source.size() + 2 * (size_t)count;
  if (need > sourceLimit) {
    source += truncated;
    sourceTruncated = true;
    return;
  }
  // Past the first 16000 bytes the text grows by half again at a time, so
  // that a page arriving in small pieces is not copied at every piece, but
  // never past the most it can hold, its mark of truncation included.
  size_t room = 16000;
  if (need > room) room = std::min(std::max(need, source.capacity() + source.capacity() / 2), sourceLimit + sizeof truncated);
  if (source.capacity() < room) source.reserve(room);
  // Every LF becomes CR LF; the stretches between are copied whole.
  const char* p = reinterpret_cast<const char*>(bytes);
  const char* const end = p + count;
  while (p < end) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', (size_t)(end - p)));
    if (!lf) {
      source.append(p, (size_t)(end - p));
      break;
    }
    source.append(p, (size_t)(lf - p));
    source += "\r\n";
    p = lf + 1;
  }
}

void HtmlDocument::setTitle(const CString& text) { title = CString(decodeEntities(text.str())); }

const Anchor* HtmlDocument::addAnchor(const Link& target) {
  byteCount += 20;
  return Anchor::create(*arena_, target);
}

DocElement* ElementWalker::next(int* newLine) {
  *newLine = 0;
  const auto& lines = document_->lines;
  const size_t end = std::min(end_, lines.size());
  while (line_ < end) {
    if (!inLine_) {
      at_ = lines[line_].elements().begin();
      inLine_ = true;
    }
    if (at_ != lines[line_].elements().end()) return *at_++;
    // A line that goes on in the next is one line.
    if (!lines[line_].continues()) *newLine = 1;
    ++line_;
    inLine_ = false;
  }
  return nullptr;
}

namespace {

// A tab column beyond the page's width gains nothing; the cap keeps a
// hostile "x" from making the text enormous.
const int maxIndentColumns = 19;

}  // namespace

void HtmlDocument::renderText(CString& text, CFile* file, BOOL wrap) const {
  std::string out;
  out.reserve(31200);
  size_t column = 0;
  ElementWalker walker(this);
  int newLine = 0;
  bool first = true;
  try {
    for (DocElement* e = walker.next(&newLine); e; e = walker.next(&newLine)) {
      if (!e->canLayOut()) break;
      if (newLine && !first) {
        out += "\r\n\r\n";
        column = 0;
      }
      first = false;
      std::string indent;
      const int tabColumn = e->tabColumn();
      if (tabColumn >= 1) indent.assign(4 * (size_t)std::min(tabColumn, maxIndentColumns), ' ');
      out += indent;
      column += indent.size();
      const char* t = e->getText();
      if (t) {
        if (wrap) {
          std::string_view rest(t);
          while (!rest.empty()) {
            size_t space = rest.find(' ');
            size_t n = space == std::string_view::npos ? rest.size() : space + 1;
            std::string_view word = rest.substr(0, n);
            rest.remove_prefix(n);
            if (column != 0 && column + n > 77) {
              out += "\r\n";
              out += indent;
              column = indent.size() + n;
            } else {
              column += n;
            }
            out += word;
          }
          out += ' ';
          column += 1;
        } else {
          out += t;
          out += ' ';
        }
      } else if (e->getKind() == kindListBullet) {
        out += "- ";
        column += 2;
      }
      if (file) {
        file->Write(out.data(), (UINT)out.size());
        out.clear();
      }
    }
  } catch (CFileException* error) {
    error->Delete();
  }
  text = CString(out);
}
