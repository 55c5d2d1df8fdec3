/*
 * Checks that HtmlParser builds the right document from a page and that the result does not depend
 * on how the input is cut into blocks. Most tests parse a page, dump the document as text and
 * compare the dump with an expected string or with the dump of another cutting. Others drive
 * write() directly to check when the parser stops, how it limits an endless page, and that it
 * survives the deletion of its document. The last test repeats the cutting check on HTML files
 * found on the machine.
 */
#include "webdoc/htmlparser.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/modalhook.h"
#include "tests/webdoc/docdump.h"
#include "webdoc/htmldocument.h"

namespace {

using tmtest::parseInPieces;

// The single size 0 hands over the page in one piece; a list holding 1 cuts it into single bytes.
std::string parse(const std::string& page, bool plain = false) {
  return parseInPieces(page, std::vector<size_t>{0}, plain);
}

// One row of the table: the page to parse and the dump it must give. The name shows up in the
// failure message, since the dumps alone do not tell which rule broke.
struct Case {
  const char* name;
  const char* page;
  const char* expected;  // after the title line
};

// Drops the title line, which Title checks separately. A dump without a line end would come back
// whole, because npos + 1 wraps to 0.
std::string body(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }

// Pages of the reader's edge cases, with what each must become.
const Case cases[] = {
    {"paragraphs", "one<p>two", "0: S{3,0} T\"one\"{3,0}\n0: T\"two\"{3,0}\n"},
    {"nested lists",
     "<ol><li>a<ul><li>b</ul><li>c</ol>",
     "0: S{3,0}\n1: N1 T\"a\"{3,0}\n2: B T\"b\"{3,0}\n1: N2 T\"c\"{3,0}\n"},
    {"li outside a list", "x<li>y", "0: S{3,0} T\"x\"{3,0}\n0: T\"y\"{3,0}\n"},
    {"dt outside dl", "<dt>x", "0: S{3,0}\n0: T\"x\"{3,0}\n"},
    {"definition list", "<dl><dt>t<dd>d</dl>z",
     "0: S{3,0}\n0: T\"t\"{3,0}\n1: T\"d\"{3,0}\n0: T\"z\"{3,0}\n"},
    {"pre then line end", "<pre>\nx\ny</pre>z",
     "0: S{3,0} S{4,0} T\"\"{4,0}\n0: T\"x\"{4,0}\n0: T\"y\"{4,0} S{3,0}\n0: T\"z\"{3,0}\n"},
    {"bits not counters", "<b><b>x</b>y", "0: S{3,0} T\"x\"{3,1} T\"y\"{3,0}\n"},
    {"heading", "<h2>Head</h2>text", "0: S{3,0}\n0: S{1,0} T\"Head\"{1,0}\n0: S{3,0} T\"text\"{3,0}\n"},
    {"anchor name", "<a name=x>here", "0: S{3,0} T\"here\"{3,0}[n=x]\n"},
    {"named text in an anchor", "<a name=x></a><a href=b.html>go</a> on",
     "0: S{3,0} T\"go\"{3,0}[a=b.html][n=x] T\" on\"{3,0}\n"},
    {"named picture", "<a name=p><img src=\"prebmp:///3\">t",
     "0: S{3,0} I(prebmp:///3 s2 i3 19x15 a2)[n=p] T\"t\"{3,0}\n"},
    {"anchor href", "<a href=\"b.html#f\">go</a> on",
     "0: S{3,0} T\"go\"{3,0}[a=b.html#f] T\" on\"{3,0}\n"},
    {"entities", "AT&amp;T &lt;x&gt;", "0: S{3,0} T\"AT&T <x>\"{3,0}\n"},
    {"after html", "a</html>b", "0: S{3,0} T\"a\"{3,0}\n"},
    {"unsupported image", "<img src=x.jpg>t", "0: S{3,0} T\"t\"{3,0}\n"},
    {"icon image", "<img src=\"prebmp:///3\" align=MIDDLE ismap>",
     "0: S{3,0} I(prebmp:///3 s2 i3 19x15 a1 map)\n"},
    {"rule", "a<hr>b", "0: S{3,0} T\"a\"{3,0}\n0: HR\n0: T\"b\"{3,0}\n"},
    {"form controls",
     "<form action=go method=post><input name=q value=v size=\"30,2\"><input type=checkbox name=c checked>"
     "<select name=s><option>one<option selected>two</select><textarea name=t>hello</textarea></form>",
     "0: S{3,0} F(http://host/dir/go post) C7(q=v) C10(c= on) C14(s= -one +two) C9(t=hello)\n"},
    {"select without selection", "<form><select><option>a<option></select>",
     "0: S{3,0} F(http://host/dir/page.html ) C14(= +a -)\n"},
    {"input outside form", "<input name=x>y", "0: S{3,0} T\"y\"{3,0}\n"},
    {"isindex",
     "<isindex>",
     "0: S{3,0}\n0: HR\n0: F(http://host/dir/page.html isindex) T\"This is a searchable index.  Enter search "
     "keywords:  \"{3,0} C7(keywords=)\n0: C12(__Submit=Start search)\n0: HR\n0: F(http://host/dir/page.html )\n"},
    {"tab column", "<tab x=2 src=\"prebmp:///1\">t", "0: S{3,0} I(prebmp:///1 s2 i1 19x15 a2)[t2] T\"t\"{3,0}[t2]\n"},
    {"code style", "a<code>b</code>c", "0: S{3,0} T\"a\"{3,0} S{4,0} T\"b\"{4,0} S{3,0} T\"c\"{3,0}\n"},
    {"continuation line", "one\n   two", "0: S{3,0} T\"one two\"{3,0}\n"},
};

// In the dumps the number before the colon is the list level of a line. In "nested lists", a is at
// level 1 with N1, b at level 2 with a bullet, and c back at level 1 with N2: the inner list
// leaves the outer counter alone. In "bits not counters" one </b> ends two <b>, so y is plain
// again.
TEST(HtmlParser, BuildsTheDocument) {
  for (const Case& c : cases) EXPECT_EQ(body(parse(c.page)), c.expected) << c.name;
}

TEST(HtmlParser, Title) {
  // The prefix is "title=" (6), "A & B" (5) and the line end, 12 characters in all, so the entity
  // must already be decoded.
  EXPECT_EQ(parse("<title>A &amp; B</title>x").substr(0, 12), "title=A & B\n");
  // A tag inside the title drops the text before it, so of "A<b>B" just the B is left.
  EXPECT_EQ(parse("<title>A<b>B</b></title>").substr(0, 8), "title=B\n");
  std::string longTitle(100, 't');
  // A title is cut at 70 characters: 6 for "title=", 70 for the text and 1 for the line end make
  // 77.
  EXPECT_EQ(parse("<title>" + longTitle + "</title>").substr(0, 77), "title=" + std::string(70, 't') + "\n");
  // Without an end tag the text stays in the title, which keeps its bound.
  std::string open = parse("<title>" + std::string(3000, 'u'));
  EXPECT_EQ(open.substr(0, 77), "title=" + std::string(70, 'u') + "\n");
  EXPECT_EQ(body(open), "0: S{3,0}\n");
  // Without a title element the address of the page serves as the title.
  EXPECT_EQ(parse("x").substr(0, 32), "title=http://host/dir/page.html\n");
}

TEST(HtmlParser, PlainTextAndStop) {
  // Tags still count in a plain-text page; line ends and blanks stay.
  EXPECT_EQ(body(parse("a <b>\n\n  c", true)), "0: S{4,0} T\"a \"{4,0} T\"\"{4,1}\n0: T\"\"{4,1}\n0: T\"  c\"{4,1}\n");
  Link link;
  link.text = "http://h/";
  HtmlParser parser(link, FALSE, TRUE);
  const char* page = "a</html>b";
  // FALSE tells the caller to stop reading, here because </html> was met.
  EXPECT_FALSE(parser.write(reinterpret_cast<const BYTE*>(page), 9));
  // A block written after the stop returns TRUE but adds nothing: the document still has one line,
  // and byteCount stays at the 9 bytes of the first block, which include the b after the end tag.
  EXPECT_TRUE(parser.write(reinterpret_cast<const BYTE*>("more"), 4));
  parser.end();
  std::unique_ptr<HtmlDocument> doc(parser.document());
  EXPECT_EQ(doc->lines.size(), 1u);
  EXPECT_EQ(doc->byteCount, 9u);
}

// The level goes on counting past ten while the item counters do not. So a and b are N1 and N2 at
// level 11, and after one </ol> c stands at level 10 with N1, not N3.
TEST(HtmlParser, ElevenNestedLists) {
  std::string page;
  for (int i = 0; i < 11; ++i) page += "<ol>";
  page += "<li>a<li>b</ol><li>c";
  std::string dump = body(parse(page));
  // The eleventh list shares the tenth's counter; its end leaves the tenth.
  EXPECT_EQ(dump, "0: S{3,0}\n11: N1 T\"a\"{3,0}\n11: N2 T\"b\"{3,0}\n10: N1 T\"c\"{3,0}\n");
}

// Pages that exercise every state of the reader and every rule of the
// parser; each must give the same document however it is cut.
const char* const progressivePages[] = {
    "<html><head><title>T &amp; t</title></head><body><h1>Head</h1><p>Some <b>bold</b> and <i>it</i>"
    "<a href=\"x.html#f\" name=n>link</a><!-- c > d -->after<!>x>y</body></html>trailing",
    "<pre>\n  a\tb\r\n<!-- c -->\n</pre>text\r\nmore   text\n  end",
    "<ul><li>one<ol><li>two<li>three</ol><li>four</ul><dl><dt>t<dd>d</dl><dir><li>x</dir>",
    "<form action=a><input type=radio name=r value=1 checked><input type=radio name=r value=2>"
    "<select multiple><option>o1<option selected>o2</select><textarea rows=2 cols=3>tx\nty</textarea>"
    "<input type=submit><input type=reset value=R></form><isindex action=q>",
    "<img src=\"prebmp:///2\" align=top><tab x=3><img src=\"prebmp:///9\"><a href=\"x>y\">q</a>",
    "<IMG SRC=\"A.GIF\" ISMAP><input value='a b'><br/>< b></a b><a href = \"q r\" >z",
    "AT&T a &copy; b &LT; &#65; &#321; &nbsp; &unterminated",
    "text<b",
    "<title>never closed",
    "<p a=\"unterminated value",
};

TEST(HtmlParser, ProgressiveParsingEqualsWholeParsing) {
  // The fixed seed gives the same cuts on each run, so a failure can be repeated.
  std::mt19937 random(4);
  for (const char* page : progressivePages) {
    std::string whole = parseInPieces(page, std::vector<size_t>{0}, false, true);
    // Single bytes put a cut inside each tag, entity, comment and line end, so any state the
    // parser fails to carry from one write() to the next shows up here.
    EXPECT_EQ(parseInPieces(page, std::vector<size_t>{1}, false, true), whole) << page;
    for (int round = 0; round < 20; ++round) {
      std::vector<size_t> sizes;
      // Sizes run from 1 to 7 bytes, so some pieces hold a short tag whole and others split it.
      for (int k = 0; k < 8; ++k) sizes.push_back(1 + random() % 7);
      EXPECT_EQ(parseInPieces(page, sizes, false, true), whole) << page;
    }
  }
}

// The document belongs to the cache and may be dropped while its parser
// still holds an open line.
// A page that never ends, whether in lines or in one line that never ends,
// is stopped once it holds as much as a page may: the user is told and
// what came is kept.
TEST(HtmlParser, AnEndlessPageStopsAtTheLimit) {
  // Static, so that the handler below can reach it without a capture; a lambda with captures would
  // not convert to a plain function pointer.
  static std::vector<std::string> boxes;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        // A std::string must not be built from a null pointer, so a box without text is recorded
        // as empty.
        boxes.push_back(r.text ? r.text : "");
        // Answers at once with the first button, or 1 if the box names none, so the test does not
        // wait for a user.
        return r.buttonCount > 0 ? r.buttons[0] : 1;
      },
      nullptr);
  struct Endless {
    const char* name;
    std::string head, block;
  };
  // The phrase has 37 characters, so 443 copies make a block of 16391 bytes. It holds no line end,
  // which keeps even the preformatted page on a single line.
  std::string words;
  while (words.size() < 16384) words += "more words of a line that never ends ";
  for (const Endless& c : {Endless{"one line", "<p>", words}, Endless{"preformatted line", "<pre>", words}}) {
    SCOPED_TRACE(c.name);
    // The list outlives each round, so boxes of the round before must go.
    boxes.clear();
    Link link;
    link.text = "http://host/endless.html";
    HtmlParser parser(link, FALSE, TRUE);
    // Declared after the parser and thus destroyed before it, an order that
    // DocumentMayGoBeforeTheParser covers.
    std::unique_ptr<HtmlDocument> page(parser.document());
    BOOL more = parser.write(reinterpret_cast<const BYTE*>(c.head.data()), UINT(c.head.size()));
    size_t fed = 0;
    // The cap at twice the limit makes a parser that never stops fail the test instead of hanging
    // it.
    while (more && fed < 2 * HtmlParser::pageLimit) {
      more = parser.write(reinterpret_cast<const BYTE*>(c.block.data()), UINT(c.block.size()));
      fed += c.block.size();
    }
    EXPECT_FALSE(more) << "still reading after " << fed << " bytes";
    // Exactly one box: the user is told once, not for each further block.
    EXPECT_EQ(boxes, std::vector<std::string>{HtmlParser::tooLargeText});
    // The parser may overshoot the limit, but by less than 1 MiB.
    EXPECT_LT(page->memoryUsed(), HtmlParser::pageLimit + (1u << 20));
    ASSERT_FALSE(page->lines.empty()) << "what came is kept";
  }
  // The handler is global and would otherwise stay in force for later tests.
  platformSetModalHandler(nullptr, nullptr);
}

TEST(HtmlParser, DocumentMayGoBeforeTheParser) {
  Link link;
  link.text = "http://h/";
  auto parser = std::make_unique<HtmlParser>(link, FALSE, TRUE);
  // The heading and the bold text are left open and end() is not called, so the parser still has
  // unfinished work when its document is deleted. The test passes if destroying the parser
  // afterwards touches nothing of that document.
  const char* page = "<h1>open <b>line";
  EXPECT_TRUE(parser->write(reinterpret_cast<const BYTE*>(page), (UINT)strlen(page)));
  delete parser->document();
  parser.reset();
}

// Adds the HTML files below dir to out, descending into subdirectories. lstat() does not follow
// symbolic links, so a link counts neither as directory nor as file and a link cycle cannot cause
// endless recursion. Directories that cannot be opened are skipped. The length test on names keeps
// the substr() offsets from wrapping below zero.
void collectHtmlFiles(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectHtmlFiles(path, out);
    } else if (S_ISREG(st.st_mode) &&
               (name.size() > 5 && (name.substr(name.size() - 5) == ".html" || name.substr(name.size() - 4) == ".htm"))) {
      out.push_back(path);
    }
  }
  closedir(d);
}

// Real pages: the HTML documentation the system's packages ship, dealt
// largest first into shares that run side by side.
constexpr int kPageShares = 8;

// The parameter is the number of the share, from 0 to kPageShares - 1.
class RealPages : public ::testing::TestWithParam<int> {};

TEST_P(RealPages, ParseTheSameWholeAndByteByByte) {
  std::vector<std::string> files;
  collectHtmlFiles("/usr/share/doc", files);
  if (files.empty()) GTEST_SKIP() << "no HTML files under /usr/share/doc";
  std::vector<std::pair<off_t, std::string>> bySize;
  for (const std::string& path : files) {
    struct stat st;
    // A file whose size cannot be read counts as empty and is sorted to the end.
    bySize.emplace_back(stat(path.c_str(), &st) == 0 ? st.st_size : 0, path);
  }
  // Equal sizes are ordered by path, so each share sees the same order whatever readdir()
  // returned; without that, shares could overlap or miss files.
  std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a > b; });
  // Share 2, for example, takes positions 2, 10, 18 and so on, so each share gets one of the eight
  // largest files.
  for (size_t i = size_t(GetParam()); i < bySize.size(); i += kPageShares) {
    const std::string& path = bySize[i].second;
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string page = buffer.str();
    std::string whole = parse(page);
    ASSERT_FALSE(whole.empty()) << path;
    EXPECT_EQ(parseInPieces(page, std::vector<size_t>{1}), whole) << path;
  }
}
INSTANTIATE_TEST_SUITE_P(HtmlParser, RealPages, ::testing::Range(0, kPageShares));

}  // namespace
