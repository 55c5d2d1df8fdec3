// The loaded form of one HTML or plain-text page: its title, its lines of
// elements (with the targets of their anchors) and the received source text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internet/datasink.h"
#include "webdoc/docelement.h"
#include "webdoc/elementarena.h"

class CFile;

class HtmlDocument : public DataSink {
 public:
  // The source text never grows past this (every byte may become two).
  static constexpr size_t sourceLimit = 31000;

  // The cache-copy flag asks for a disk slot, which the cache never grants.
  HtmlDocument(const Link& link, BOOL cacheCopy);
  ~HtmlDocument() override;

  int kind() const override { return kindPage; }
  CString titleText() const override { return title; }
  const char* viewSourceText() const override { return source.empty() ? nullptr : source.c_str(); }
  void releaseSource() override;

  // Counts received bytes against the cache budget.
  void received(const BYTE* bytes, UINT count);
  void appendViewSource(const BYTE* bytes, UINT count) override;
  void setTitle(const CString& text);
  // A line of the given elements, which it takes; the addresses of those
  // are kept in the arena.
  void addLine(int indent, std::span<DocElement* const> elements);
  // A line of what the buffer holds, copied into the arena as it lies;
  // continued: the line is still open, and the next one goes on with it.
  void addLine(int indent, LineBuffer& buffer, bool continued = false);
  // The page is complete: the list of lines and the source give back their
  // spare room.
  void finish();
  // The anchor's target placed in the page's arena.
  const Anchor* addAnchor(const Link& target);

  // The page as plain text: to the string, or flushed to the file after
  // every element; with wrapping, lines stay below column 78. A file error
  // ends the rendering quietly.
  void renderText(CString& text, CFile* file, BOOL wrap) const;

  // Where this page's lines, elements and anchors are placed.
  const std::shared_ptr<ElementArena>& arena() const { return arena_; }

  // Bytes its lines, elements, anchors and source take.
  size_t memoryUsed() const { return arena_->reserved() + lines.size() * sizeof(DocLine) + source.size(); }
  // Tells this page from every other one made in the run.
  unsigned long long serial() const { return serial_; }
  // The lines the reader changes no more: all but one whose list or text
  // field still takes its options or text.
  size_t settledLines() const { return std::min(lines.size(), openFieldLine); }
  size_t openFieldLine = SIZE_MAX;

  CString title;
  std::vector<DocLine> lines;
  std::string source;
  bool sourceTruncated = false;

 private:
  std::shared_ptr<ElementArena> arena_;
  unsigned long long serial_;
};

// Walks the elements of a page in order, line by line.
class ElementWalker {
 public:
  explicit ElementWalker(const HtmlDocument* document) : document_(document), end_(SIZE_MAX) {}
  // A walk over the lines from first up to (not including) end.
  ElementWalker(const HtmlDocument* document, size_t first, size_t end)
      : document_(document), end_(end), line_(first) {}
  // Where a walk is: it can go on from there later.
  struct Position {
    size_t line = 0;
    DocLine::Elements::iterator at;
    bool inLine = false;
  };
  ElementWalker(const HtmlDocument* document, const Position& from, size_t end)
      : document_(document), end_(end), line_(from.line), at_(from.at), inLine_(from.inLine) {}
  Position position() const { return Position{line_, at_, inLine_}; }
  // The next element or null; *newLine is 1 when it starts a later line.
  DocElement* next(int* newLine);
  // The line of the element next() returned last.
  const DocLine* line() const { return &document_->lines[line_]; }
  size_t lineIndex() const { return line_; }

 private:
  const HtmlDocument* document_;
  size_t end_;
  size_t line_ = 0;
  // Where the walk is in lines_[line_], once it has entered that line.
  DocLine::Elements::iterator at_;
  bool inLine_ = false;
};
