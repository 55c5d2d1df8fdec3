/*
 * Checks the web page code without a window, a message loop or a network. Page text goes through
 * parsePage into a document tree, which the fixture hands to an InternetDoc and lays out through
 * HTMLView on a memory device context. The tests then compare positions, heights, search hits and
 * relayout counts with worked numbers. Plain tests beside the fixture cover fonts, form queries,
 * history and address rules. The status text and the global font table are shared by the whole
 * process, so a test that reads the status must not rely on it being empty.
 */
#include "webdoc/htmlview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internet/browserstatus.h"
#include "internet/protocolhandler.h"
#include "webdoc/formcontrol.h"
#include "webdoc/formelement.h"
#include "webdoc/formsubmit.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlfonttable.h"
#include "webdoc/htmlparser.h"
#include "webdoc/internetdoc.h"
#include "webdoc/navigationhistory.h"
#include "webdoc/webdialogs.h"

namespace {

struct NoLoads {
  // A factory that returns null gives the parser no handler for any link, so pictures and other
  // links in a test page start no transfer.
  NoLoads() { setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; }); }
  ~NoLoads() { setProtocolHandlerFactory(nullptr); }
};

// The parser is gone when this returns, so the caller owns the document: show() passes it to
// InternetDoc, while the form test keeps it in a unique_ptr. The address is the base for relative
// links and also decides what the page may reach.
HtmlDocument* parsePage(const std::string& page, const char* address = "http://host/dir/page.html") {
  // Declared before the parser, so it is destroyed after it and the factory stays in place for the
  // parser's whole life.
  NoLoads noLoads;
  Link link;
  link.text = address;
  HtmlParser parser(link, FALSE, TRUE);
  parser.write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  parser.end();
  return parser.document();
}

std::string status;
// A null text is stored as an empty string, since assigning a null pointer to std::string is
// undefined.
void keepStatus(const char* text) { status = text ? text : ""; }

// A document with one view that is never shown: layout runs on a memory
// context with the platform's fixed font metrics.
class WebView : public ::testing::Test {
 protected:
  void SetUp() override {
    setBrowserStatusShow(keepStatus);
    doc = new InternetDoc;
    // An MFC document deletes itself when its last view is removed. With that off, RemoveView in
    // TearDown leaves the document alive for the explicit delete.
    doc->m_bAutoDelete = FALSE;
    view = new HTMLView;
    doc->AddView(view);
    dc.CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    // The view is detached before it is deleted, so the document never holds a pointer to a dead
    // view.
    doc->RemoveView(view);
    delete view;
    delete doc;
    setBrowserStatusShow(nullptr);
  }
  // Calls buildLines directly with the wanted width, as there is no window to take one from. A
  // second call in the same test replaces the page and its lines, so item pointers from the first
  // must not be used afterwards.
  void show(const std::string& page, int width) {
    HtmlDocument* html = parsePage(page);
    doc->setPage(html, nullptr, TRUE);
    view->setPageComplete(TRUE);
    view->buildLines(&dc, html, width);
  }
  const HTMLView::Lines& lines() { return *view->lines(); }
  // Taken from the font table rather than written as a number, so the height checks follow the
  // font in use.
  int bodyHeight() { return globalFontTable.fontFor(TextStyle{}).widths.height(); }

  InternetDoc* doc;
  HTMLView* view;
  CDC dc;
};

TEST(WebFonts, HeightsAndEntries) {
  globalFontTable.prepare(nullptr);
  // In GDI a negative height asks for a character height, without the internal leading; a positive
  // one would mean the cell height.
  EXPECT_EQ(globalFontTable.fontFor(TextStyle{TextStyle::body, 0}).logicalHeight, -13);
  EXPECT_EQ(globalFontTable.fontFor(TextStyle{TextStyle::heading1, 0}).logicalHeight, -32);
  EXPECT_EQ(globalFontTable.fontFor(TextStyle{TextStyle::heading2, 0}).logicalHeight, -24);
  EXPECT_EQ(HtmlFontTable::entryIndex(TextStyle{TextStyle::body, 7}), 31);
  // One font per entry, made once.
  HtmlFontEntry& a = globalFontTable.fontFor(TextStyle{TextStyle::body, 7});
  HtmlFontEntry& b = globalFontTable.fontFor(TextStyle{TextStyle::body, 7});
  EXPECT_EQ(&a, &b);
  // Two lookups of the same style have been made by now, and the count must still be 1.
  EXPECT_EQ(a.created, 1);
  EXPECT_EQ(globalFontTable.linkColour(), RGB(0, 0, 255));
  EXPECT_NE(globalFontTable.background().GetSafeHandle(), nullptr);
}

TEST_F(WebView, TabColumnFarPastTheWindowStaysInRange) {
  show("a<tab x=2147483647>far away<br>b<tab x=3>near", 400);
  ASSERT_GE(lines().size(), 2u);
  const LayoutItem* far = nullptr;
  const LayoutItem* near = nullptr;
  // Only the first piece of a text element (start 0) is taken, and the whole element's text
  // decides which pointer is set. A text that is not found leaves its pointer null for the asserts
  // below.
  for (const auto& l : lines())
    for (const auto& item : l->items)
      if (item->element->getKind() == kindText && item->start == 0)
        if (std::string text = item->element->getText(); text == "far away" || text == "near")
          (text == "near" ? near : far) = item.get();
  ASSERT_NE(far, nullptr);
  ASSERT_NE(near, nullptr);
  // The column is the largest 32-bit int, so a plain multiplication by the tab unit would
  // overflow. Only a lower bound is checked, and the next line catches a right edge that wraps
  // round to a negative number.
  EXPECT_GT(far->x, 100000);
  EXPECT_GT(far->x + far->width, far->x);
  // The position is exactly the column times the unit, with no left margin added.
  EXPECT_EQ(near->x, 3 * htmlview::tabUnit);
}

TEST_F(WebView, LineBreaksAndHeights) {
  // The page starts with a line holding only the body style.
  show("<p>one two three four five six seven eight nine ten</p><p>next", 2000);
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[0]->height, 6);
  // The last line of a block and of the document are 6 taller.
  EXPECT_EQ(lines()[1]->height, bodyHeight() + 6);
  EXPECT_EQ(lines()[2]->height, bodyHeight() + 6);

  show("<p>one two three four five six seven eight nine ten", 120);
  ASSERT_GT(lines().size(), 3u);
  // Starts at 1 to skip the style line and stops before the last line, which has its own height.
  // At width 120 the right limit is 120 - 8 = 112.
  for (size_t i = 1; i + 1 < lines().size(); ++i) {
    // A line ended by a wrap is 3 taller; every piece stays inside the margin.
    EXPECT_EQ(lines()[i]->height, bodyHeight() + 3) << i;
    for (const auto& item : lines()[i]->items) EXPECT_LE(item->x + item->width, 120 - 8) << i;
  }
  EXPECT_EQ(lines().back()->height, bodyHeight() + 6);
  // Every character lands on some line exactly once.
  std::string all;
  for (const auto& l : lines())
    for (const auto& item : l->items)
      if (item->element->getKind() == kindText) all += std::string(item->element->getText() + item->start, item->length);
  // The spaces at the wraps are in the result too, so a break keeps its space in the piece before
  // it.
  EXPECT_EQ(all, "one two three four five six seven eight nine ten");
}

TEST_F(WebView, LongWordStandsAloneAndTheRestWraps) {
  show("<p>Supercalifragilisticexpialidocious a b c d e f g", 80);
  ASSERT_GE(lines().size(), 3u);
  // The item is taken from the back because other items may precede the word on its line.
  const LayoutItem& first = *lines()[1]->items.back();
  EXPECT_EQ(std::string(first.element->getText() + first.start, first.length), "Supercalifragilisticexpialidocious ");
  // The limit is 80 - 8 = 72. A word wider than that is not cut; it overhangs the margin.
  EXPECT_GT(first.x + first.width, 80 - 8);
  // The words after it are not pushed past the margin.
  const LayoutItem& second = *lines()[2]->items.front();
  EXPECT_LE(second.x + second.width, 80 - 8);
}

TEST_F(WebView, ImageRiseByAlignment) {
  struct Case {
    const char* align;
    int rise;
  };
  // A 19 x 15 icon beside body text of height 13.
  for (Case c : {Case{"top", 0}, Case{"middle", 15 / 2 - 13 / 2}, Case{"bottom", 15 - 13}}) {
    show(std::string("<p>x<img src=\"prebmp:///3\" align=") + c.align + ">", 400);
    const LayoutItem* image = nullptr;
    for (const auto& item : lines().back()->items)
      if (item->element->getKind() == kindImage) image = item.get();
    ASSERT_NE(image, nullptr) << c.align;
    EXPECT_EQ(image->rise, c.rise) << c.align;
    EXPECT_EQ(image->height, 15 - c.rise) << c.align;
    EXPECT_EQ(image->width, 19 + 2) << c.align;
    EXPECT_EQ(lines().back()->rise, c.rise) << c.align;
  }
}

TEST_F(WebView, ListMarksIndentAndHitTest) {
  show("<ul><li>alpha</ul><ol><li>beta</ol><a href=\"x.html\">link</a>", 400);
  // The style line, one line for each list entry, and the line with the link.
  ASSERT_EQ(lines().size(), 4u);
  const LayoutItem& bullet = *lines()[1]->items[0];
  EXPECT_EQ(bullet.element->getKind(), kindListBullet);
  // The left margin of 8 plus one list indent of 24. The mark has width 0, so it takes no room
  // from the text.
  EXPECT_EQ(bullet.x, 8 + 24);
  EXPECT_EQ(bullet.width, 0);
  EXPECT_EQ(lines()[2]->items[0]->element->getKind(), kindListNumber);
  // Hit test: lines start at 4; the link lies on the last line.
  int top = 4 + lines()[0]->extent() + lines()[1]->extent() + lines()[2]->extent();
  const LayoutItem* link = lines()[3]->items.back().get();
  POINT inside{};
  // The point comes back relative to the item's own corner, hence 2 and 3 rather than view
  // coordinates.
  EXPECT_EQ(view->hitTest(link->x + 2, top + 3, &inside), link);
  EXPECT_EQ(inside.x, 2);
  EXPECT_EQ(inside.y, 3);
  // Three misses: above the first line (3 is less than 4), left of the margin, and below the end
  // of the document.
  EXPECT_EQ(view->hitTest(link->x + 2, 3, nullptr), nullptr);
  EXPECT_EQ(view->hitTest(2, top + 3, nullptr), nullptr);
  EXPECT_EQ(view->hitTest(10, view->documentHeight() + 10, nullptr), nullptr);
}

TEST_F(WebView, FindWithinItemsNextAndNotFound) {
  show("<p>Apple pie<p>apple <b>tart</b><p>ap<b>ple</b>", 600);
  // Case is ignored here: the first hit is "Apple pie", the second the lower-case "apple " before
  // the bold text.
  EXPECT_TRUE(view->findNext("apple", FALSE));
  const LayoutItem* first = view->foundItem();
  EXPECT_TRUE(view->findNext("apple", FALSE));
  EXPECT_NE(view->foundItem(), first);
  // "ap" + "ple" in two items is not a match.
  EXPECT_FALSE(view->findNext("apple", FALSE));
  EXPECT_EQ(status, "Not found");
  // A failed search also clears the current hit, which is why the next search starts from the top.
  EXPECT_EQ(view->foundItem(), nullptr);
  // From the top again.
  EXPECT_TRUE(view->findNext("apple", FALSE));
  EXPECT_EQ(view->foundItem(), first);
  EXPECT_TRUE(view->findNext("apple", TRUE));
  EXPECT_NE(view->foundItem(), first);
}

TEST_F(WebView, ProgressRelayoutsGrowByOne) {
  show("<p>x", 300);
  // A relayout hint starts the count afresh.
  view->OnUpdate(nullptr, InternetDoc::hintRelayout, nullptr);
  // Read after the relayout hint, so that layout is not part of the difference checked at the end.
  int base = view->relayoutCount();
  std::vector<int> after;
  for (int n = 1; n <= 10; ++n) {
    int before = view->relayoutCount();
    view->OnUpdate(nullptr, InternetDoc::hintData, nullptr);
    if (view->relayoutCount() != before) after.push_back(n);
  }
  // The gaps between layouts are 2, 3 and 4 hints, so ten data hints cost four layouts. The total
  // below would also show a hint that laid out twice, which this list cannot.
  EXPECT_EQ(after, (std::vector<int>{1, 3, 6, 10}));
  EXPECT_EQ(view->relayoutCount() - base, 4);
}

TEST(WebForms, EscapingAndQueries) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Percent, equals, quotes and semicolon pass unchanged. The byte 0xe9 is negative where char is
  // signed, and must still give two lower-case hex digits.
  for (Case c : {Case{"a b&c", "a+b%26c"}, Case{"50%", "50%"}, Case{"x=1", "x=1"}, Case{"\t", "%09"},
                 Case{"\n", "%0a"}, Case{"\xe9", "%e9"}, Case{"#+/:?", "%23%2b%2f%3a%3f"}, Case{"\"';", "\"';"}}) {
    EXPECT_EQ(escapeFormValue(c.in), c.out) << c.in;
  }
  std::unique_ptr<HtmlDocument> page(parsePage(
      "<form action=\"/cgi?\" method=get><input name=q value=\"a b&c\"><input type=radio name=r value=one>"
      "<input type=radio name=r value=two checked><input name=lang value=en><input type=checkbox name=opt value=on>"
      "<input name=\"my name\" value=v><input name=empty><select name=s multiple><option selected>first"
      "<option>mid<option selected>second</select><input type=submit name=go></form>"));
  FormElement* form = nullptr;
  for (const auto& line : page->lines)
    for (DocElement* e : line.elements())
      if (e->getKind() == kindForm) form = static_cast<FormElement*>(e);
  ASSERT_NE(form, nullptr);
  CString query;
  // Only values are escaped: the space in the name "my name" stays. The unchecked box and the
  // unselected option are left out, and a multiple select sends its name once per chosen option.
  GetSubmitter(form).buildQuery(query);
  // Radio buttons come after the other fields; empty values and buttons send nothing.
  EXPECT_EQ(query, "q=a+b%26c&lang=en&my name=v&s=first&s=second&r=two");
  // The action already ends in a question mark, and no second one is added. Its leading slash
  // replaces the page's whole path, so "/dir" is gone.
  EXPECT_EQ(getAddress(form, query), "http://host/cgi?q=a+b%26c&lang=en&my name=v&s=first&s=second&r=two");
  CString index;
  IndexSubmitter(form).buildQuery(index);
  // The same fields in the same order, but values only, run together without separators.
  EXPECT_EQ(index, "a+b%26cenvfirstsecondtwo");
}

TEST(WebHistory, BackForwardAndNewerDropped) {
  NavigationHistory h;
  Link out;
  EXPECT_FALSE(h.current(out));
  EXPECT_FALSE(h.back());
  for (const char* u : {"a", "b", "c", "d"}) {
    Link l;
    l.text = u;
    h.add(l);
  }
  EXPECT_TRUE(h.back());
  EXPECT_TRUE(h.back());
  EXPECT_TRUE(h.current(out));
  EXPECT_EQ(out.text, "b");
  Link e;
  e.text = "e";
  // The position is at "b" here, so adding "e" drops "c" and "d" and leaves a, b, e.
  h.add(e);
  EXPECT_EQ(h.count(), 3);
  EXPECT_FALSE(h.forward());
  EXPECT_TRUE(h.back());
  EXPECT_TRUE(h.back());
  // A refused step leaves the position where it was, so the current entry is still "a".
  EXPECT_FALSE(h.back());
  EXPECT_TRUE(h.current(out));
  EXPECT_EQ(out.text, "a");
}

TEST(WebDialogs, GoToUrlPanels) {
  EXPECT_EQ(goToUrlResult(0, "http://x/", "", "", ""), "http://x/");
  // The first argument picks the panel, and the fields of the other panels are ignored. A slash is
  // put before the path only if it has none.
  EXPECT_EQ(goToUrlResult(1, "", "host", "pub", ""), "ftp://host/pub");
  EXPECT_EQ(goToUrlResult(1, "", "host", "/pub", ""), "ftp://host/pub");
  EXPECT_EQ(goToUrlResult(1, "", "host", "", ""), "ftp://host");
  // An empty selector becomes "/11/", one without a leading slash gets the slash, and one that
  // starts with a slash gets "/11" before it.
  EXPECT_EQ(goToUrlResult(2, "", "host", "", ""), "gopher://host/11/");
  EXPECT_EQ(goToUrlResult(2, "", "host", "", "1/docs"), "gopher://host/1/docs");
  EXPECT_EQ(goToUrlResult(2, "", "host", "", "/docs"), "gopher://host/11/docs");
}

TEST(WebSafety, LocalAddressesAndTerminalHosts) {
  EXPECT_TRUE(isLocalAddress("tesmarin:///emb/1/x"));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(isLocalAddress("FILE:///etc/passwd"));
  EXPECT_FALSE(isLocalAddress("http://host/"));
  for (const char* good : {"host", "a.b-c.example", "10.0.0.1"}) EXPECT_TRUE(isSafeHostName(good)) << good;
  // A dash is accepted inside a name but not at its start, where a command line could read it as
  // an option.
  for (const char* bad : {"", "-oProxyCommand=x", "a b", "a;b", "a/b", "$(x)"}) EXPECT_FALSE(isSafeHostName(bad)) << bad;
  EXPECT_EQ(InternetDoc::addressWithoutQuery("http://h/login?user=a&pw=secret"), "http://h/login");
}

TEST_F(WebView, PageFromNetworkCannotReachLocalAddresses) {
  show("<a href=\"tesmarin:///hypertextoff\">x</a>", 300);
  EXPECT_FALSE(doc->pageMayReach("tesmarin:///hypertextoff"));
  EXPECT_FALSE(doc->pageMayReach("file:///etc/passwd"));
  EXPECT_TRUE(doc->pageMayReach("http://other/"));
  // Text left by an earlier step or test would make the next check pass by itself.
  status.clear();
  doc->followPageLink("file:///etc/passwd", TRUE);
  EXPECT_FALSE(status.empty());
  // The refusal comes before any request is queued; the user sees only the status text.
  EXPECT_TRUE(doc->requests().empty());
  // A stored document may.
  HtmlDocument* local = parsePage("<p>x", "tesmarin:///emb/1a/doc");
  // The document object is the same as before, so the answer follows the address of the page now
  // set.
  doc->setPage(local, nullptr, TRUE);
  EXPECT_TRUE(doc->pageMayReach("tesmarin:///sect/1"));
}

}  // namespace
