/*
 * Checks the HTML tokenizer by turning the calls it makes on its sink into one string and
 * comparing that with an expected one. The tokenizer asks the sink about preformatted text and
 * open lines while it cuts, and the sink's return values decide whether reading goes on. Most
 * inputs are fed twice, byte by byte and as one run, so both ways of feeding must agree. Entity
 * decoding, trimming and the tag name table are checked directly, without a sink.
 */
#include "webdoc/tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "webdoc/htmltext.h"
#include "webdoc/tagtable.h"

namespace {

// Writes every token as text: [run] <start code{attr=value}> </end code> |
class Recorder : public TokenSink {
 public:
  explicit Recorder(bool pre) : pre_(pre) {}
  void emitText(const std::string& text) override {
    out += "[" + text + "]";
    lineOpen_ = true;
  }
  int startTag(HtmlTag& tag) override {
    out += "<" + tag.name.str() + " " + std::to_string(tag.code);
    // Codes and values are parallel lists: entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < tag.attributeCodes.size(); ++i) {
      out += " " + std::to_string(tag.attributeCodes[i]) + "=" + tag.attributeValues[i].str();
    }
    out += ">";
    return 1;
  }
  int endTag(HtmlTag& tag) override {
    out += "</" + tag.name.str() + " " + std::to_string(tag.code) + ">";
    // Zero asks for a stop, and feed hands it back to its caller.
    return tag.code == tagHtml ? 0 : 1;
  }
  void endLine() override {
    out += "|";
    lineOpen_ = false;
  }
  bool isPreformatted() const override { return pre_; }
  // True from a text, even an empty one, until the next endLine; tags leave it as it is.
  bool hasOpenLine() const override { return lineOpen_; }

  std::string out;

 private:
  bool pre_;
  bool lineOpen_ = false;
};

// Returns the transcript of the byte-by-byte pass. That pass ignores feed's result, so "x</html>y"
// still records [y] after the stop.
std::string tokens(const std::string& input, bool pre = false) {
  Recorder r(pre);
  HtmlTokenizer t(r);
  for (unsigned char c : input) t.feed(c);
  t.finish();
  // Fed as one run, the stream must cut the same (up to a stop, after
  // which the run is not read on).
  Recorder whole(pre);
  HtmlTokenizer w(whole);
  // A stopped run lacks what follows the stop, so its transcript is compared only when feed did
  // not return 0.
  if (w.feed(reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 0) {
    w.finish();
    EXPECT_EQ(whole.out, r.out) << input;
  }
  return r.out;
}

struct Case {
  const char* input;
  bool pre;
  const char* expected;
};

// The cases fix these rules: a comment ends at its first '>', and so does a quoted value; single
// quotes do not group, so 'a b' is cut at the space; an attribute without a value gets its own
// name; unknown attributes are dropped, while unknown tags stay with code 0. A lone \r becomes a
// space in normal text and vanishes in preformatted text.
TEST(HtmlTokenizer, CutsTheStreamIntoTokens) {
  const Case cases[] = {
      {"<!-- x > y -->rest", false, "[ y -->rest]"},
      {"<!>text>more", false, "[more]"},
      {"<IMG SRC=\"A.GIF\" ISMAP>", false, "<img 8 44=A.GIF 45=ismap>"},
      {"<input value='a b'>", false, "<input 38 51='a>"},
      {"<a href=\"x>y\">", false, "<a 10 42=x>[y\">]"},
      {"<br/>", false, "<br/ 0>"},
      {"< b>", false, "< 0>"},
      {"</a b>", false, "</ab 0>"},
      {"</A>", false, "</a 10>"},
      {"a\r\nb", true, "[a]|[b]"},
      {"a\r\nb", false, "[a b]"},
      {"one\n   two", false, "[one two]"},
      {"a\tb", false, "[a b]"},
      {"a\tb", true, "[a\tb]"},
      {"<b>\tx", false, "<b 20>[x]"},
      {"<b>\tx", true, "<b 20>[x]"},
      {"text<!-- c -->\n", true, "[text][]|[]"},
      {"text<b", false, "[text]"},
      {"<p align=center>", false, "<p 30 46=center>"},
      {"<a href = \"q r\" name=n>", false, "<a 10 42=q r 50=n>"},
      {"<a href=x href=y foo=z>", false, "<a 10 42=x 42=y>"},
      {"<a title=x>", false, "<a 10>"},
      {"<p a>", false, "<p 30>"},
      {"<input checked type=radio>", false, "<input 38 54=checked 53=radio>"},
      {"<input checked >", false, "<input 38 54=checked>"},
      {"<pre ismap>\nx", true, "<pre 14 45=ismap>[]|[x]"},
      {"<a name=\"x\ny\">", false, "<a 10 50=x\ny>"},
      {"x</html>y", false, "[x]</html 12>[y]"},
      {"abcdefghijklmnopqrs\tuvwxyz0123456789\rEND<b>", false, "[abcdefghijklmnopqrs uvwxyz0123456789 END]<b 20>"},
      {"abcdefghijklmnopqrs\nuvwxyz0123456789\rEND", true, "[abcdefghijklmnopqrs]|[uvwxyz0123456789END]"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.input, c.pre), c.expected) << c.input;
}

TEST(HtmlTokenizer, StopsWhenTheSinkSaysSo) {
  Recorder r(false);
  HtmlTokenizer t(r);
  std::string input = "a</html>";
  int last = 1;
  // Only the last result is kept, that of the '>' which completes the end tag.
  for (unsigned char c : input) last = t.feed(c);
  EXPECT_EQ(last, 0);
  // Fed as one run, what follows the stop is not read.
  Recorder whole(false);
  HtmlTokenizer w(whole);
  std::string more = "a</html>b<p>";
  EXPECT_EQ(w.feed(reinterpret_cast<const unsigned char*>(more.data()), more.size()), 0);
  EXPECT_EQ(whole.out, "[a]</html 12>");
}

TEST(HtmlTokenizer, BoundsRunsNamesAndValues) {
  // A run at the bound is handed on, not lost.
  std::string longText(5000, 'x');
  std::string out = tokens(longText);
  std::string joined;
  for (char ch : out) {
    if (ch == 'x') joined += ch;
  }
  EXPECT_EQ(joined.size(), 5000u);
  // The first piece is 2048 characters plus its two brackets, hence 2050.
  EXPECT_EQ(out.substr(0, 2050), "[" + std::string(2048, 'x') + "]");

  // A name cut at its bound stays unknown.
  EXPECT_EQ(tokens("<" + std::string(100, 'b') + ">"), "<" + std::string(64, 'b') + " 0>");
  std::string value(40000, 'v');
  std::string tag = tokens("<a href=\"" + value + "\">");
  // Only the length is compared: the fixed text around the value plus exactly valueLimit
  // characters, which needs an input longer than the limit.
  EXPECT_EQ(tag.size(), std::string("<a 10 42=>").size() + HtmlTokenizer::valueLimit);

  std::string many = "<a";
  for (int i = 0; i < 500; ++i) many += " href=x";
  many += ">";
  std::string manyOut = tokens(many);
  // Attributes past maxAttributes are dropped, and each one kept adds the five characters of "
  // 42=x".
  EXPECT_EQ(manyOut.size(), std::string("<a 10>").size() + HtmlTag::maxAttributes * std::string(" 42=x").size());
}

// Numbers wrap at 256: 321 - 256 and -191 + 256 both give 65, 'A', while 0 and 256 give nothing.
// Unknown names vanish up to their semicolon; without one, as in AT&T, only the ampersand goes.
TEST(HtmlText, DecodesEntities) {
  const std::pair<const char*, const char*> cases[] = {
      {"AT&T", "ATT"},
      {"a &copy; b", "a  b"},
      {"&LT;&lt;&Gt;&amp;&quot;", "<<>&\""},
      {"&#65;&#321;&#-191;", "AAA"},
      {"x&nbsp;y", "x y"},
      {"&#0;&#256;z", "z"},
      {"&;&#;q", "q"},
      {"a & b; c", "a  c"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeEntities(c.first), c.second) << c.first;
  // Leading zeros count towards the length, so this yields nothing although its value is 65.
  EXPECT_EQ(decodeEntities("&#" + std::string(64, '0') + "65;").size(), 0u);
  EXPECT_EQ(trimWhitespace("\r\n\t x y \t\r\n"), "x y");
  EXPECT_EQ(trimWhitespace("\v x \f"), "\v x \f");
  std::string s = "a \t  ";
  // Works in place and removes spaces only, so it halts at the tab.
  trimTrailingSpaces(s);
  EXPECT_EQ(s, "a \t");
}

TEST(TagTable, KnowsEveryNameExactly) {
  buildTagTable();
  EXPECT_EQ(lookupTagCode("h1", 2), tagH1);
  EXPECT_EQ(lookupTagCode("xmp", 3), tagPre);
  EXPECT_EQ(lookupTagCode("pre", 3), tagPre);
  EXPECT_EQ(lookupTagCode("textarea", 8), tagTextarea);
  EXPECT_EQ(lookupTagCode("x", 1), attrX);
  EXPECT_EQ(lookupTagCode("blockquote", 10), tagBlockquote);
  // The lookup is case-sensitive; the tokenizer lowers names itself, as <IMG> above shows.
  EXPECT_EQ(lookupTagCode("HREF", 4), 0);
  EXPECT_EQ(lookupTagCode("", 0), 0);
  EXPECT_EQ(lookupTagCode("font", 4), 0);
  HtmlTag t;
  // Tag and attribute names do not stand in for each other: href is no tag, and img is not taken
  // as an attribute.
  t.setName("href", 4);
  EXPECT_EQ(t.code, 0);
  t.addAttribute("img", 3, "v", 1);
  EXPECT_TRUE(t.attributeCodes.empty());
}

}  // namespace
