/*
 * Pins down how addresses are parsed, split and resolved, mostly through tables of input and
 * expected result. Building a Url normalises its text and moves the fragment and port into fields
 * of their own; the query functions then cut pieces out of the normalised text, and resolveUrl
 * joins a link to its page. Its result is plain text that has to be parsed again before "../"
 * steps are folded.
 */
#include "internet/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string s(const CString& c) { return c.str(); }

struct ParseCase {
  const char* input;
  const char* text;
  const char* fragment;
  // The expected port is -1 when an http address names none or names 80, and 0 for the file and
  // ftp cases without one.
  int port;
};

TEST(UrlParse, NormalisesTextFragmentAndPort) {
  // Escapes are decoded before steps are folded, so "/a/%2E%2E/c" becomes "/a/../c" and then "/c".
  // Decoding stops at "?" or "#", but folding does not stop at "?": in "a?q=/x/../y" the "/x/.."
  // goes and "a?q=/y" remains. A broken escape loses its percent sign, "%00" vanishes, and a ".."
  // is folded only when a slash follows it, which is why "/a/..?/" stays as it is. Leading spaces
  // are dropped, a leading tab is not.
  const ParseCase cases[] = {
      {"  http://h/x", "http://h/x", "", -1},
      {"\thttp://h/x", "\thttp://h/x", "", -1},
      {"http://h:8080/x", "http://h:8080/x", "", 8080},
      {"//h:80/x", "http://h:80/x", "", -1},
      {"file:///c:/dos", "file:///c:/dos", "", 0},
      {"ftp://user:pw@h/x", "ftp://user:pw@h/x", "", 0},
      {"http://h/a%20b", "http://h/a b", "", -1},
      {"http://h/a?b%20c#d", "http://h/a?b%20c#d", "", -1},
      {"http://h/a%2", "http://h/a2", "", -1},
      {"http://h/a%", "http://h/a", "", -1},
      {"http://h/a%23b#frag", "http://h/a#b", "frag", -1},
      {"http://h/a%3a:9/x", "http://h/a::9/x", "", 9},
      {"http://h/a%00b", "http://h/ab", "", -1},
      {"http://h/p#f%20x", "http://h/p", "f%20x", -1},
      {"http://h/a/b/../c", "http://h/a/c", "", -1},
      {"http://h/a/b/c/../../d", "http://h/a/d", "", -1},
      {"http://h/../x", "http://h/x", "", -1},
      {"http://h/../../x", "http://h/x", "", -1},
      {"../x", "../x", "", -1},
      {"a/b/../../c", "a/../c", "", -1},
      {"http://h/a?q=/x/../y", "http://h/a?q=/y", "", -1},
      {"http://h/a/b/..%2Fc", "http://h/a/c", "", -1},
      {"http://h/a/%2E%2E/c", "http://h/c", "", -1},
      {"http://h/a/..?/", "http://h/a/..?/", "", -1},
      {"//h/../x", "http://h/x", "", -1},
      {"a/b//c/../d", "a/b//d", "", -1},
      {"", "", "", -1},
  };
  for (const ParseCase& c : cases) {
    Url url(c.input);
    EXPECT_EQ(s(url.text), c.text) << c.input;
    EXPECT_EQ(s(url.fragment()), c.fragment) << c.input;
    EXPECT_EQ(url.port(), c.port) << c.input;
  }
}

TEST(UrlParse, AssignmentReparsesFromEmpty) {
  Url url("http://a/b#c");
  // The new address has no fragment, so the old "c" must not survive. Of the two numbers after the
  // host, the first becomes the port.
  url = "http://x:1:2/y";
  EXPECT_EQ(s(url.text), "http://x:1:2/y");
  EXPECT_EQ(s(url.fragment()), "");
  EXPECT_EQ(url.port(), 1);
}

TEST(UrlParse, LongRunsOfStepsStayLinear) {
  std::string text = "http://host/";
  for (int i = 0; i < 200000; ++i) text += "a/";
  // One step more than there are folders: the first 200000 remove the "a/" parts and the last has
  // nothing left to remove, so it is dropped at the root. Rescanning the text for each step would
  // make this input very slow.
  for (int i = 0; i < 200001; ++i) text += "../";
  text += "end";
  Url url(text.c_str());
  EXPECT_EQ(s(url.text), "http://host/end");
}

struct PartsCase {
  const char* url;
  const char* scheme;
  const char* host;
  const char* hostAndPath;
  const char* path;
  const char* origin;
  const char* directory;
  const char* fileName;
};

TEST(UrlQueries, SplitTheNormalisedText) {
  const PartsCase cases[] = {
      {"http://h:81", "http", "h", "h:81", "/", "http://h:81", "http://h:81", ""},
      {"HTTP://h/d/f.html?q", "http", "h", "h/d/f.html?q", "/d/f.html?q", "HTTP://h", "HTTP://h/d", "f.html?q"},
      {"mailto:a@b", "mailto", "", "", "/", "", "", ""},
      {"no/colon", "http", "", "", "/", "", "no", "colon"},
      {"file:///c|/x/y", "file", "", "c:/x/y", "/x/y", "file://", "file:///c|/x", "y"},
      {"file://srv/share/", "file", "srv", "srv/share/", "/share/", "file://srv", "file://srv/share", ""},
      {"/abs", "http", "", "", "/", "", "", "abs"},
      {"", "http", "", "", "/", "", "", ""},
  };
  for (const PartsCase& c : cases) {
    Url url(c.url);
    EXPECT_EQ(s(urlScheme(url)), c.scheme) << c.url;
    EXPECT_EQ(s(urlHost(url)), c.host) << c.url;
    EXPECT_EQ(s(urlHostAndPath(url)), c.hostAndPath) << c.url;
    EXPECT_EQ(s(urlPath(url)), c.path) << c.url;
    EXPECT_EQ(s(urlOrigin(url)), c.origin) << c.url;
    EXPECT_EQ(s(urlDirectory(url)), c.directory) << c.url;
    EXPECT_EQ(s(urlFileName(url)), c.fileName) << c.url;
  }
  EXPECT_EQ(s(urlForProxy(Url("http://h:8/a/b"))), "http://h:8/a/b");
  // A request to a proxy needs a path, so a bare host gains a slash.
  EXPECT_EQ(s(urlForProxy(Url("http://h"))), "http://h/");
}

TEST(UrlQueries, AbsoluteAndImageFlags) {
  // A double slash anywhere is enough, as are the news and mailto schemes in either case;
  // "http:rel" has neither and counts as relative.
  EXPECT_TRUE(isAbsoluteUrl(Url("x//y")));
  EXPECT_TRUE(isAbsoluteUrl(Url("NEWS:comp.lang")));
  EXPECT_TRUE(isAbsoluteUrl(Url("MailTo:a@b")));
  EXPECT_FALSE(isAbsoluteUrl(Url("http:rel")));
  EXPECT_TRUE(isImageUrl(Url("http://h/a.jpg")));
  EXPECT_TRUE(isImageUrl(Url("http://h/a.xbm")));
  // The ending is compared with its case, so ".JPG" does not match, and gif addresses are not
  // covered by this check.
  EXPECT_FALSE(isImageUrl(Url("http://h/a.JPG")));
  EXPECT_FALSE(isImageUrl(Url("http://h/a.gif")));
}

struct ResolveCase {
  const char* base;
  const char* link;
  const char* result;
};

TEST(UrlResolve, LinksAgainstThePage) {
  // A link with the page's scheme but no slashes, such as "http:rel.html", is relative to the
  // page's folder. An empty link gives the page itself, and "#sec" is appended to the whole page
  // address.
  const ResolveCase cases[] = {
      {"http://h/d/page.html", "x.html", "http://h/d/x.html"},
      {"http://h/d/page.html", "/top.html", "http://h/top.html"},
      {"http://h/d/page.html", "#sec", "http://h/d/page.html#sec"},
      {"http://h", "x.html", "http://h/x.html"},
      {"http://h/d/page.html", "http:rel.html", "http://h/d/rel.html"},
      {"http://h/d/page.html", "MAILTO:a@b#f", "MAILTO:a@b#f"},
      {"http://h/d/page.html", "ftp://o/x#f", "ftp://o/x#f"},
      {"http://h/d/page.html", "../up.html", "http://h/d/../up.html"},
      {"http://h/d/page.html", "", "http://h/d/page.html"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(s(resolveUrl(Url(c.base), Url(c.link))), c.result) << c.base << " + " << c.link;
  }
  EXPECT_EQ(s(Url(resolveUrl(Url("http://h/d/page.html"), Url("../up.html"))).text), "http://h/up.html");
  Link anchor = Url("sub/x.html#f");
  Link page = Url("http://h/dir/index.html");
  EXPECT_EQ(s(anchor.absoluteUrl(&page)), "http://h/dir/sub/x.html#f");
  // With no page to resolve against, the link's own text comes back, and the fragment, which
  // parsing moved to a separate field, is not put back.
  EXPECT_EQ(s(anchor.absoluteUrl(nullptr)), "sub/x.html");
}

TEST(UrlRecord, CopiesAndComparesAllThreeFields) {
  Url a("http://h:90/x#f");
  Url b = a;
  EXPECT_TRUE(a.sameAddress(b));
  // The texts are equal here because the fragment is kept apart, so the comparison has to look at
  // the fragment as well.
  EXPECT_FALSE(a.sameAddress(Url("http://h:90/x#g")));
  EXPECT_FALSE(a.sameAddress(Url("http://h:91/x#f")));
  Link empty;
  // A default link has -1 as its number, the same value a parsed http address without a port
  // reports.
  EXPECT_EQ(empty.number, -1);
  EXPECT_TRUE(empty.text.IsEmpty() && empty.second.IsEmpty());
}

}  // namespace
