/*
 * Splits the bytes of a page into text runs, start tags with their attributes, and end tags, and
 * hands each to the owner. The state and the half-built run, value and tag live in the object, so
 * a page can be fed in blocks cut at any byte. step defines what each byte does; the block form of
 * feed copies or skips whole stretches that cannot change the state and leaves the deciding bytes
 * to step. A 0 from the owner's tag handlers is passed back to the caller. After the last byte,
 * finish hands on the text still held.
 */
#include "webdoc/tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "webdoc/htmltext.h"

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c; }

// What ends a stretch in each kind of state; every other byte is only kept.
enum : uint8_t { endsText = 1, endsName = 2, endsAttributeName = 4, endsValue = 8, endsQuoted = 16 };

// The marks must cover each byte on which step changes state or treats text specially; a byte left
// out would be copied into the run, name or value by the block form of feed.
struct ByteClasses {
  uint8_t of[256] = {};
  ByteClasses() {
    for (unsigned char c : {'<', '\n', '\r', '\t'}) of[c] |= endsText;
    for (unsigned char c : {' ', '\t', '\n', '\r', '>'}) of[c] |= endsName | endsAttributeName | endsValue;
    of[(unsigned char)'='] |= endsAttributeName;
    for (unsigned char c : {'"', '>'}) of[c] |= endsQuoted;
  }
};

const ByteClasses byteClasses;

// The first byte from p on that has the mark, or end.
const unsigned char* scan(const unsigned char* p, const unsigned char* end, uint8_t mark) {
  while (p < end && !(byteClasses.of[*p] & mark)) ++p;
  return p;
}

// The first byte that ends a text stretch ('<', LF, CR or TAB), or end.
// Text is most of a page, so it is looked at sixteen bytes at a time.
const unsigned char* scanText(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  // A full load needs sixteen readable bytes; the shorter tail is left to scan.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
    const int mask = _mm_movemask_epi8(hit);
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: matches at
    // bytes 2 and 4 give mask 20 and an offset of 2.
    if (mask) return p + __builtin_ctz((unsigned)mask);
    p += 16;
  }
#endif
  return scan(p, end, endsText);
}

}  // namespace

// Letters past the limit are dropped, so an overlong name is cut short rather than refused.
void HtmlTokenizer::appendName(unsigned char c) {
  if (run_.size() < nameLimit) run_ += (char)lower(c);
}

// The name waits in run_ while value_ fills; callers clear run_ afterwards so that the name is not
// taken for a bare attribute.
void HtmlTokenizer::addAttribute() {
  tag_.addAttribute(run_.data(), run_.size(), value_.data(), value_.size());
}

void HtmlTokenizer::emitRun() { owner_.emitText(run_); }

// Returning consumes the byte, while continue looks at the same byte again in the new state. The
// result is 1 except where the owner's startTag or endTag decides it.
[[gnu::always_inline]] inline int HtmlTokenizer::step(unsigned char c) {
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
            // Between pieces of an open line the line end counts as one space; with no open line
            // it would only indent the text, so it is dropped.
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
            // The state stays TextRun, so spaces that open the next preformatted line are kept and
            // a second LF ends another line.
            run_.clear();
          } else {
            // A line end and the blanks around it shrink to one space: the trim also takes the
            // space a CR left before this LF, and AfterNewline skips the spaces that follow.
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
        // The byte after the first dash is consumed unseen.
        return 1;

      case Declaration:
        if (c == '>') state_ = AfterTag;
        return 1;

      case EndTagName:
        if (isHtmlSpace(c)) return 1;
        if (c == '>') {
          // A local tag is used, so tag_ keeps the last start tag.
          HtmlTag end;
          end.setName(run_.data(), run_.size());
          run_.clear();
          // The state is set before the owner is called, so the next byte starts afresh even after
          // a 0.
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

      // Only the next non-space byte tells a bare attribute from a spaced one: in "ismap src = x"
      // the s completes ismap, while the = keeps src waiting for its value.
      case AfterAttributeName:
        if (c == '=') {
          state_ = AfterEquals;
          return 1;
        }
        if (isHtmlSpace(c)) return 1;
        // On '>' the name stays in run_, and Attributes stores it before it reports the tag.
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
        // A '>' straight after the equals sign also goes this way and stores an empty value.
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
        // A '>' closes the value too, so a missing quote cannot swallow the rest of the page.
        // Attributes then sees the '>' with an empty run and reports the tag.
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

int HtmlTokenizer::feed(unsigned char c) { return step(c); }

int HtmlTokenizer::feed(const unsigned char* p, size_t count) {
  const unsigned char* const end = p + count;
  while (p < end) {
    const unsigned char* q = p;
    switch (state_) {
      case TextRun: {
        // A run is handed on once it reaches its limit, as byte by byte.
        const size_t room = run_.size() < runLimit ? runLimit - run_.size() : 0;
        q = scanText(p, p + std::min(room, (size_t)(end - p)));
        run_.append(reinterpret_cast<const char*>(p), (size_t)(q - p));
        if (run_.size() >= runLimit) {
          emitRun();
          run_.clear();
        }
        break;
      }
      case Declaration: {
        const void* close = memchr(p, '>', (size_t)(end - p));
        q = close ? static_cast<const unsigned char*>(close) : end;
        break;
      }
      case TagName:
      case EndTagName:
      case Attributes:
        // An equals sign ends an attribute name but is an ordinary byte in a tag name.
        q = scan(p, end, state_ == Attributes ? endsAttributeName : endsName);
        for (const unsigned char* c = p; c < q && run_.size() < nameLimit; ++c) run_ += (char)lower(*c);
        break;
      case UnquotedValue:
      case QuotedValue: {
        q = scan(p, end, state_ == QuotedValue ? endsQuoted : endsValue);
        // The inner min keeps the unsigned subtraction from wrapping. With room for 5 bytes and 8
        // found, 5 are kept and all 8 are skipped.
        const size_t keep = std::min((size_t)(q - p), valueLimit - std::min(valueLimit, value_.size()));
        value_.append(reinterpret_cast<const char*>(p), keep);
        break;
      }
      default: break;
    }
    // No progress means that p stands on a deciding byte, or in a state without a fast path, and
    // step must take it.
    if (q > p) {
      p = q;
      continue;
    }
    // On 0 the rest of the block stays unread.
    if (step(*p++) == 0) return 0;
  }
  return 1;
}

void HtmlTokenizer::finish() {
  // After a line end the run may still hold text waiting for its continuation, so both states hand
  // it on. A tag cut off by the end of the page is not reported.
  if (state_ == TextRun || state_ == AfterNewline) {
    state_ = AfterTag;
    emitRun();
  }
  run_.clear();
  value_.clear();
}
