/*
 * Builds a page while its bytes arrive. write feeds the tokenizer, which calls back into emitText,
 * startTag, endTag and endLine; these change the current style, indent, anchor and form, and
 * gather elements in one open line. endLine hands that line to the document, and write also hands
 * over an unfinished one between pieces. Whichever way the page ends, the open line must go over
 * before stop, which completes the document and makes later calls do nothing.
 */
#include "webdoc/htmlparser.h"

#include "internet/browserstatus.h"
#include "shell/mainwnd.h"
#include "webdoc/internetdoc.h"

#include <algorithm>

#include "internet/decimal.h"
#include "internet/url.h"
#include "webdoc/formcontrol.h"
#include "webdoc/formelement.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmltext.h"
#include "webdoc/image.h"
#include "webdoc/tagtable.h"

namespace {

// Nesting deeper than this adds no indent: it would only push the text off
// any page, and an endless run of list tags must not overflow the count.
const int maxIndent = 10000;

Url urlOf(const CString& text) { return Url(text.str().data(), text.str().size()); }

}  // namespace

HtmlParser::HtmlParser(const Link& link, BOOL plainText, BOOL cacheCopy)
    : tokenizer_(*this),
      document_(new HtmlDocument(link, cacheCopy)),
      preformatted_(plainText != FALSE) {
  buildTagTable();
  document_->title = link.text;
  // -1 means no list: slot 0 keeps it, so an item outside every list gets no mark.
  std::fill(listCounters_, listCounters_ + listLevels, -1);
  std::fill(termIndents_, termIndents_ + listLevels, 0);
  style_.index = plainText ? TextStyle::fixedWidth : TextStyle::body;
  ensureLine();
  // Made by hand, because setStyleIndex records only a change and the first style would otherwise
  // be missing from the page.
  line_.make<StyleChange>(style_);
}

// A line still open was never handed to the document; its buffer destroys it.
HtmlParser::~HtmlParser() = default;

DataSink* HtmlParser::resultResource() { return document_; }

const char* const HtmlParser::tooLargeText =
    "This page takes more than the 128 MB of memory one page may have: it was stopped there, and what came is shown.";

BOOL HtmlParser::write(const BYTE* bytes, UINT count) {
  // Bytes after the stop are dropped and answered with TRUE; only the call that stops the page
  // returns FALSE.
  if (mode_ == stopped) return TRUE;
  if (count == 0 || bytes == nullptr) return TRUE;
  document_->appendViewSource(bytes, count);
  document_->received(bytes, count);
  const BOOL goOn = tokenizer_.feed(bytes, count);
  // What came of a line still open is handed over as it is, so that a long
  // line shows while it comes; the line goes on in the next. Not while a
  // list or text area takes its options or text.
  if (goOn && lineOpen_ && !line_.empty() && !select_ && !textArea_ && mode_ == parsing)
    document_->addLine(lineIndent_, line_, true);
  // A page that never ends would take all memory: it ends at the limit,
  // counted with a line still open.
  const bool tooLarge = goOn && document_->memoryUsed() + line_.held() >= pageLimit;
  if (!goOn || tooLarge) {
    // The line goes in before stop, because finish trims the list of lines to its final size.
    endLine();
    stop();
    // Posted: a box's loop here would let the load end under its sink.
    if (tooLarge) postMessageText(0, tooLargeText);
    return FALSE;
  }
  return TRUE;
}

void HtmlParser::end() {
  if (mode_ == stopped) return;
  // Finishing the tokenizer may still bring text or tags, so it comes before the last line is
  // closed.
  tokenizer_.finish();
  endLine();
  stop();
}

void HtmlParser::stop() {
  // A title never closed still names the page, within its bound.
  if (mode_ == inTitle) document_->setTitle(CString(titleText_.substr(0, maxTitleLength)));
  mode_ = stopped;
  // No field takes options or text any more, so settledLines now counts every line.
  document_->openFieldLine = SIZE_MAX;
  document_->received(nullptr, 0);
  document_->finish();
  document_->finishTiming();
}

// Without an open line this only marks a line start, so several breaks in a row add no empty
// lines. The mark makes emitText drop the leading blanks of the next text.
void HtmlParser::endLine() {
  if (lineOpen_) {
    document_->addLine(lineIndent_, line_);
    lineOpen_ = false;
  }
  lineStart_ = true;
}

void HtmlParser::ensureLine() {
  if (lineOpen_) return;
  lineOpen_ = true;
  // The indent is fixed when the line opens; a later change shows from the next line on. indent_
  // itself may be below zero, as after a term outside any definition list (0 - 1), and is raised
  // to 0 here.
  lineIndent_ = std::max(indent_, 0);
  tabColumn_ = -1;
}

void HtmlParser::addElement(DocElement* element) {
  // A name from an anchor tag waits for the first element or text that follows and is used once.
  if (!pendingName_.IsEmpty()) {
    element->setName(pendingName_.str());
    pendingName_.Empty();
  }
  place(element);
}

void HtmlParser::setStyleIndex(int index) {
  int previous = style_.index;
  style_.index = index;
  // Only a change of index is recorded in the line. Bold, italic and underline make no element of
  // their own; they travel with the style given to each text.
  if (index != previous) {
    ensureLine();
    line_.make<StyleChange>(style_);
  }
}

void HtmlParser::changeIndent(int delta) {
  indent_ = std::clamp(indent_ + delta, -maxIndent, maxIndent);
}

void HtmlParser::emitText(const std::string& received) {
  size_t skip = 0;
  // For a run of blanks alone the search finds nothing and the minimum gives the whole length, so
  // the run comes out empty and is left out below.
  if (!preformatted_ && lineStart_) skip = std::min(received.find_first_not_of(' '), received.size());
  lineStart_ = false;
  if (mode_ == inTitle) {
    titleText_ = received;
    return;
  }
  if (select_) {
    if (option_) {
      std::string trimmed = trimWhitespace(received);
      // The first run that is not blank becomes the option's label. Clearing option_ then drops
      // further text until the next option tag.
      if (!trimmed.empty()) {
        option_->text = CString(trimmed);
        option_ = nullptr;
      }
    }
    return;
  }
  if (textArea_) {
    if (!trimWhitespace(received).empty()) textArea_->appendText(CString(received));
    return;
  }
  std::string_view run(received.data() + skip, received.size() - skip);
  // Tested before entities are decoded, so a run holding only "&#32;" still makes a text.
  if (!preformatted_ && run.find_first_not_of(' ') == std::string_view::npos) return;
  ensureLine();
  decodeEntities(run, decoded_);
  Text::create(line_, decoded_.data(), decoded_.size(), style_, anchor_, tabColumn_, pendingName_.str());
  pendingName_.Empty();
}

void HtmlParser::anchorStep(const HtmlTag& tag) {
  // A new anchor tag ends the one before, even if that was never closed. A name is taken only from
  // a tag without a target.
  anchor_ = nullptr;
  const CString& href = tag.getAttribute(attrHref);
  if (!href.IsEmpty()) {
    anchor_ = document_->addAnchor(urlOf(href));
  } else {
    const CString& name = tag.getAttribute(attrName);
    if (!name.IsEmpty()) pendingName_ = name;
  }
}

void HtmlParser::imageStep(const HtmlTag& tag) {
  ensureLine();
  const CString& src = tag.getAttribute(attrSrc);
  if (src.IsEmpty() || src.str().compare(0, 16, "internal-gopher-") == 0) return;
  // Resolved first, because a relative address shows only then whether it leads to a local file,
  // which a remote page may not load.
  Url url = urlOf(resolveUrl(*document_->link(), urlOf(src)));
  if (isLocalFromRemote(document_->link(), url.text)) {
    setBrowserStatus(localRefusedText);
    return;
  }
  // The picture stays unless its constructor clears this flag.
  BOOL show = TRUE;
  // On the heap, not in the arena: an image left out of the page is deleted
  // at once, and the arena would keep its memory until the page goes.
  auto* image = new Image(anchor_, url, owner(), &show, tabColumn_, tag.getAttribute(attrAlign),
                          tag.hasAttribute(attrIsmap));
  if (show) addElement(image);
  else delete image;
}

void HtmlParser::formStep(const HtmlTag& tag) {
  lineStart_ = true;
  form_ = nullptr;
  ensureLine();
  CString action = tag.getAttribute(attrAction);
  // A form without an action is sent to the page's own address.
  if (action.IsEmpty()) action = document_->link()->text;
  CString resolved = resolveUrl(*document_->link(), urlOf(action));
  form_ = new FormElement(resolved, tag.getAttribute(attrMethod), tag.getAttribute(attrEnctype));
  addElement(form_);
}

// Lays out four lines: a rule, the prompt with its keyword field, the button, and a rule. The form
// is closed again at the end, so later fields do not join it.
void HtmlParser::searchFormStep() {
  form_ = nullptr;
  endLine();
  ensureLine();
  line_.make<HorizontalRule>();
  endLine();
  ensureLine();
  CString action = resolveUrl(*document_->link(), urlOf(document_->link()->text));
  form_ = new FormElement(action, "isindex", CString());
  addElement(form_);
  static const char prompt[] = "This is a searchable index.  Enter search keywords:  ";
  Text::create(line_, prompt, sizeof prompt - 1, style_, anchor_, tabColumn_);
  place(createInputControl(form_, "text", "keywords", CString(), CString(), CString(), CString()));
  endLine();
  ensureLine();
  place(createInputControl(form_, "submit", CString(), "Start search", CString(), CString(), CString()));
  form_ = nullptr;
  endLine();
  ensureLine();
  line_.make<HorizontalRule>();
  endLine();
}

void HtmlParser::listItem() {
  endLine();
  // A reference, so that counting up changes the list's own slot. 0 gives a bullet; a positive
  // value is printed and then raised, so an ordered list runs 1, 2, 3. At the largest int the
  // number stays, since one more would overflow.
  int& counter = listCounters_[listDepth_];
  if (counter == 0) {
    ensureLine();
    line_.make<ListBullet>();
  } else if (counter > 0) {
    ensureLine();
    line_.make<ListNumber>(counter);
    if (counter < INT32_MAX) ++counter;
  }
}

int HtmlParser::startTag(HtmlTag& tag) {
  switch (tag.code) {
    // The line ends before the style changes, so that the style element opens the heading's own
    // line instead of closing the one before.
    case tagH1: endLine(); setStyleIndex(TextStyle::heading1); break;
    case tagH2: endLine(); setStyleIndex(TextStyle::heading2); break;
    case tagH3: case tagH4: case tagH5: case tagH6: endLine(); setStyleIndex(TextStyle::heading3); break;
    case tagTitle:
      mode_ = inTitle;
      titleText_.clear();
      break;
    case tagImg: imageStep(tag); break;
    case tagHr:
      endLine();
      ensureLine();
      line_.make<HorizontalRule>();
      endLine();
      break;
    case tagA: anchorStep(tag); break;
    case tagBr: case tagP: endLine(); break;
    case tagPre:
      // Set before the reset, which reads this flag to choose the fixed-width style.
      preformatted_ = true;
      resetStyleIndex();
      break;
    case tagDl:
      lineStart_ = true;
      // Terms stand one step left of the stored indent, definitions on it. From indent 0 the slot
      // gets 1: terms go to 0, definitions to 1, and the closing tag returns to 0. Lists nested
      // beyond the last slot share it.
      if (termDepth_ < listLevels - 1) termIndents_[++termDepth_] = std::min(indent_ + 1, maxIndent);
      changeIndent(2);
      break;
    case tagDir: case tagMenu:
      lineStart_ = true;
      changeIndent(1);
      break;
    case tagOl: case tagUl:
      lineStart_ = true;
      changeIndent(1);
      // The start value also tells listItem the kind of list: 1 numbers, 0 bullets.
      if (listDepth_ < listLevels - 1) listCounters_[++listDepth_] = tag.code == tagOl ? 1 : 0;
      break;
    case tagB: case tagStrong: style_.flags |= TextStyle::bold; break;
    case tagCite: case tagEm: case tagI: case tagAddress: style_.flags |= TextStyle::italic; break;
    case tagCode: setStyleIndex(TextStyle::fixedWidth); break;
    case tagU: style_.flags |= TextStyle::underline; break;
    case tagLi: listItem(); break;
    case tagDt: endLine(); indent_ = termIndents_[termDepth_] - 1; break;
    case tagDd: endLine(); indent_ = termIndents_[termDepth_]; break;
    case tagTab:
      tabColumn_ = decimalValue(tag.getAttribute(attrX));
      imageStep(tag);
      break;
    case tagIsindex:
      // The search form closes itself, so a second form is opened from the same tag and fields
      // that follow have one to belong to.
      searchFormStep();
      formStep(tag);
      break;
    case tagForm: formStep(tag); break;
    case tagInput:
      // Fields outside a form are left out, as there is nothing to send them with.
      if (form_) {
        ensureLine();
        addElement(createInputControl(form_, tag.getAttribute(attrType), tag.getAttribute(attrName),
                                      tag.getAttribute(attrValue), tag.getAttribute(attrChecked),
                                      tag.getAttribute(attrSize), tag.getAttribute(attrMaxlength)));
      }
      break;
    case tagSelect:
      if (form_) {
        ensureLine();
        select_ = createSelect(form_, tag.getAttribute(attrName), tag.getAttribute(attrSize),
                               tag.getAttribute(attrMultiple));
        option_ = nullptr;
        addElement(select_);
        // Its options come after it, maybe after its line has ended.
        document_->openFieldLine = std::min(document_->openFieldLine, document_->lines.size());
      }
      break;
    case tagOption:
      if (form_ && select_) option_ = select_->addOption(tag.getAttribute(attrSelected));
      break;
    case tagTextarea:
      if (form_) {
        textArea_ = nullptr;
        ensureLine();
        textArea_ = createTextArea(form_, tag.getAttribute(attrName), tag.getAttribute(attrRows),
                                   tag.getAttribute(attrCols));
        addElement(textArea_);
        document_->openFieldLine = std::min(document_->openFieldLine, document_->lines.size());
      }
      break;
    default: break;
  }
  return 1;
}

int HtmlParser::endTag(HtmlTag& tag) {
  switch (tag.code) {
    case tagH1: case tagH2: case tagH3: case tagH4: case tagH5: case tagH6:
      endLine();
      resetStyleIndex();
      break;
    case tagTitle:
      if (mode_ == inTitle) {
        document_->setTitle(CString(titleText_.substr(0, maxTitleLength)));
        mode_ = parsing;
      }
      break;
    case tagA: anchor_ = nullptr; break;
    // The one tag that returns 0; all others return 1.
    case tagHtml: return 0;
    case tagPre:
      preformatted_ = false;
      resetStyleIndex();
      endLine();
      break;
    case tagDl:
      endLine();
      if (termDepth_ > 0) indent_ = termIndents_[termDepth_--] - 1;
      break;
    case tagDir: case tagMenu:
      endLine();
      indent_ = std::max(indent_ - 1, 0);
      break;
    case tagOl: case tagUl:
      endLine();
      if (listDepth_ > 0) --listDepth_;
      indent_ = std::max(indent_ - 1, 0);
      break;
    // Styles are not counted: one closing tag ends bold however many opened it.
    case tagB: case tagStrong: style_.flags &= ~TextStyle::bold; break;
    case tagCite: case tagEm: case tagI: case tagAddress: style_.flags &= ~TextStyle::italic; break;
    case tagCode: resetStyleIndex(); break;
    case tagU: style_.flags &= ~TextStyle::underline; break;
    case tagForm: form_ = nullptr; break;
    case tagSelect:
      if (select_) select_->finishOptions();
      select_ = nullptr;
      option_ = nullptr;
      // The mark stays while a text area is still open, since its text may yet arrive.
      if (!textArea_) document_->openFieldLine = SIZE_MAX;
      break;
    case tagTextarea:
      textArea_ = nullptr;
      if (!select_) document_->openFieldLine = SIZE_MAX;
      break;
    default: break;
  }
  return 1;
}
