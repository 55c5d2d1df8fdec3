// The character-level HTML reader: one byte per call, no look-ahead, so a
// page can be read while it arrives in pieces of any size. It cuts the
// stream into text runs, start tags and end tags and hands them to its sink.
#pragma once

#include <string>

#include "webdoc/htmltag.h"

// What the tokenizer calls: the parser, or a test's recorder.
class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void emitText(const std::string& text) = 0;
  // Both return the continue flag: 0 stops the page.
  virtual int startTag(HtmlTag& tag) = 0;
  virtual int endTag(HtmlTag& tag) = 0;
  virtual void endLine() = 0;
  virtual bool isPreformatted() const = 0;
  virtual bool hasOpenLine() const = 0;
};

class HtmlTokenizer {
 public:
  enum State {
    AfterTag, TextRun, AfterNewline, TagOpen, Bang, DeclarationDash, Declaration,
    EndTagName, TagName, Attributes, AfterAttributeName, AfterEquals, UnquotedValue, QuotedValue,
  };

  // A text run is handed on when it reaches this length and goes on empty.
  static constexpr size_t runLimit = 2048;
  // Tag and attribute names stop growing here: no known name is this long,
  // so a cut name stays unknown.
  static constexpr size_t nameLimit = 64;
  // Attribute values stop growing here.
  static constexpr size_t valueLimit = 16384;

  explicit HtmlTokenizer(TokenSink& owner) : owner_(owner) {}

  // Nonzero to go on, 0 when a tag handler asked to stop.
  int feed(unsigned char c);
  // The same for a run of bytes, as if each were fed in turn: text, names,
  // values and comments are taken a stretch at a time. At a stop the rest
  // of the run is left unread.
  int feed(const unsigned char* bytes, size_t count);
  // End of input: a pending text run is emitted, unfinished markup dropped.
  void finish();

  State state() const { return state_; }

 private:
  // One byte's work; feed's body, inlined into the loop over a run.
  int step(unsigned char c);
  void appendName(unsigned char c);
  void addAttribute();
  void emitRun();

  TokenSink& owner_;
  State state_ = AfterTag;
  std::string run_;
  std::string value_;
  HtmlTag tag_;
};
