#include "webdoc/tokenizer.h"

#include "webdoc/htmltext.h"

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c; }

}  // namespace

void HtmlTokenizer::appendName(unsigned char c) {
  if (run_.size() < nameLimit) run_ += (char)lower(c);
}

void HtmlTokenizer::addAttribute() {
  tag_.addAttribute(run_.data(), run_.size(), value_.data(), value_.size());
}

void HtmlTokenizer::emitRun() { owner_.emitText(run_); }

int HtmlTokenizer::feed(unsigned char c) {
  for (;;) {
    switch (state_) {
      case AfterTag:
        if (c == '<') {
          state_ = TagOpen;
        } else if (c == '\r') {
          state_ = TextRun;
          run_.assign(1, ' ');
        } else if (c == '\t') {
        } else if (c == '\n') {
          if (owner_.isPreformatted()) {
            emitRun();
            owner_.endLine();
            run_.clear();
          } else if (owner_.hasOpenLine()) {
            run_.assign(1, ' ');
          } else {
            run_.clear();
          }
          state_ = AfterNewline;
        } else {
          state_ = TextRun;
          run_.assign(1, (char)c);
        }
        return 1;

      case TextRun:
        if (c == '<') {
          emitRun();
          run_.clear();
          state_ = AfterTag;
          continue;
        }
        if (c == '\n') {
          if (owner_.isPreformatted()) {
            emitRun();
            owner_.endLine();
            run_.clear();
          } else {
            trimTrailingSpaces(run_);
            if (!run_.empty()) run_ += ' ';
            state_ = AfterNewline;
          }
          return 1;
        }
        if (c == '\r') {
          if (owner_.isPreformatted()) return 1;
          run_ += ' ';
        } else if (c == '\t') {
          run_ += owner_.isPreformatted() ? '\t' : ' ';
        } else {
          run_ += (char)c;
        }
        // A long run is handed on in pieces rather than lost.
        if (run_.size() >= runLimit) {
          emitRun();
          run_.clear();
        }
        return 1;

      case AfterNewline:
        if (c == ' ' && !owner_.isPreformatted()) return 1;
        state_ = TextRun;
        continue;

      case TagOpen:
        if (c == '!') {
          state_ = Bang;
        } else if (c == '/') {
          run_.clear();
          state_ = EndTagName;
        } else {
          tag_.clear();
          run_.clear();
          state_ = TagName;
          continue;
        }
        return 1;

      case Bang:
        state_ = c == '-' ? DeclarationDash : Declaration;
        return 1;

      case DeclarationDash:
        state_ = Declaration;
        return 1;

      case Declaration:
        if (c == '>') state_ = AfterTag;
        return 1;

      case EndTagName:
        if (isHtmlSpace(c)) return 1;
        if (c == '>') {
          HtmlTag end;
          end.setName(run_.data(), run_.size());
          run_.clear();
          state_ = AfterTag;
          return owner_.endTag(end);
        }
        appendName(c);
        return 1;

      case TagName:
        if (isHtmlSpace(c) || c == '>') {
          tag_.setName(run_.data(), run_.size());
          run_.clear();
          if (c == '>') {
            state_ = AfterTag;
            return owner_.startTag(tag_);
          }
          state_ = Attributes;
          return 1;
        }
        appendName(c);
        return 1;

      case Attributes:
        if (isHtmlSpace(c)) {
          state_ = AfterAttributeName;
        } else if (c == '=') {
          state_ = AfterEquals;
        } else if (c == '>') {
          // A bare attribute's value is its own name (ismap = "ismap"). The
          // name is not left behind in the run buffer, where a line end in
          // preformatted text would show it.
          if (!run_.empty()) tag_.addAttribute(run_.data(), run_.size(), run_.data(), run_.size());
          run_.clear();
          state_ = AfterTag;
          return owner_.startTag(tag_);
        } else {
          appendName(c);
        }
        return 1;

      case AfterAttributeName:
        if (c == '=') {
          state_ = AfterEquals;
          return 1;
        }
        if (isHtmlSpace(c)) return 1;
        if (c != '>' && !run_.empty()) {
          tag_.addAttribute(run_.data(), run_.size(), run_.data(), run_.size());
          run_.clear();
        }
        state_ = Attributes;
        continue;

      case AfterEquals:
        if (c == '"') {
          value_.clear();
          state_ = QuotedValue;
          return 1;
        }
        if (isHtmlSpace(c)) return 1;
        value_.clear();
        state_ = UnquotedValue;
        continue;

      case UnquotedValue:
        if (isHtmlSpace(c) || c == '>') {
          addAttribute();
          run_.clear();
          state_ = Attributes;
          if (c == '>') {
            state_ = AfterTag;
            return owner_.startTag(tag_);
          }
          return 1;
        }
        if (value_.size() < valueLimit) value_ += (char)c;
        return 1;

      case QuotedValue:
        if (c == '"' || c == '>') {
          addAttribute();
          run_.clear();
          state_ = Attributes;
          if (c == '>') continue;
          return 1;
        }
        if (value_.size() < valueLimit) value_ += (char)c;
        return 1;
    }
    return 1;
  }
}

void HtmlTokenizer::finish() {
  if (state_ == TextRun || state_ == AfterNewline) {
    state_ = AfterTag;
    emitRun();
  }
  run_.clear();
  value_.clear();
}
