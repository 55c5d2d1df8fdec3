// Turns the bytes of a page into an HtmlDocument as they arrive: the
// tokenizer cuts them into tokens, the parser decides what each does to the
// page's lines, styles, lists, anchors, images and forms.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internet/contentsink.h"
#include "webdoc/docelement.h"
#include "webdoc/elementarena.h"
#include "webdoc/tokenizer.h"

class FormElement;
class HtmlDocument;
class SelectControl;
class TextAreaControl;
struct SelectOption;

class HtmlParser : public ContentSink, private TokenSink {
 public:
  enum Mode { stopped = 0, parsing = 1, inTitle = 2 };
  static constexpr int maxTitleLength = 70;
  // A page is held in memory whole, and its layout takes about as much
  // again: one whose lines and elements come to this many bytes is
  // stopped there.
  static constexpr size_t pageLimit = size_t(128) << 20;
  // What the user is told when a page is stopped at the limit.
  static const char* const tooLargeText;
  static constexpr int listLevels = 11;

  // A plain-text page is read in preformatted mode throughout.
  HtmlParser(const Link& link, BOOL plainText, BOOL cacheCopy);
  // The document is not deleted: it belongs to whoever took the result.
  ~HtmlParser() override;

  BOOL write(const BYTE* bytes, UINT count) override;
  void end() override;
  DataSink* resultResource() override;
  HtmlDocument* document() const { return document_; }
  int mode() const { return mode_; }

 private:
  // Token handlers.
  void emitText(const std::string& text) override;
  int startTag(HtmlTag& tag) override;
  int endTag(HtmlTag& tag) override;
  void endLine() override;
  bool isPreformatted() const override { return preformatted_; }
  bool hasOpenLine() const override { return lineOpen_; }

  void stop();
  void ensureLine();
  // Adds an element made elsewhere to the open line, with the pending name.
  void addElement(DocElement* element);
  // Adds an element made elsewhere to the open line as it is.
  void place(DocElement* element) { line_.hold(element); }
  void setStyleIndex(int index);
  void resetStyleIndex() { setStyleIndex(preformatted_ ? TextStyle::fixedWidth : TextStyle::body); }
  void changeIndent(int delta);
  void anchorStep(const HtmlTag& tag);
  void imageStep(const HtmlTag& tag);
  void formStep(const HtmlTag& tag);
  void searchFormStep();
  void listItem();

  HtmlTokenizer tokenizer_;
  int mode_ = parsing;
  std::string titleText_;
  HtmlDocument* document_;
  // Reused for every text run, so decoding allocates only for the longest.
  std::string decoded_;
  // The open line: its elements gather here, one buffer for every line,
  // and are handed to the document when it ends.
  LineBuffer line_;
  int lineIndent_ = 0;
  bool lineOpen_ = false;
  TextStyle style_;
  const Anchor* anchor_ = nullptr;
  CString pendingName_;
  int indent_ = 0;
  int listCounters_[listLevels];
  int listDepth_ = 0;
  int termIndents_[listLevels];
  int termDepth_ = 0;
  FormElement* form_ = nullptr;
  SelectControl* select_ = nullptr;
  SelectOption* option_ = nullptr;
  TextAreaControl* textArea_ = nullptr;
  int tabColumn_ = -1;
  bool preformatted_;
  bool lineStart_ = false;
};
