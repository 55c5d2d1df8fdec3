// Item URLs: every name leads back to itself, the forms of each kind, and
// URLs of the older form still read.
#include <gtest/gtest.h>

#include <cstring>

#include "fakesession.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/itemurl.h"
#include "items/sectionitem.h"

namespace {

// A session that answers each lookup with the same two ids and notes what it was asked. The ids
// are filled in even when the lookup reports failure, so the "error" result below must come from
// the return value.
class UrlSession : public FakeSession {
 public:
  bool lookupWorks = true;
  std::vector<DWORD> lookups;
  BOOL lookupUrlIds(DWORD itemId, DWORD& first, DWORD& second) override {
    lookups.push_back(itemId);
    first = 0x1A;
    second = 0x2B;
    return lookupWorks;
  }
};

// The unreserved URL characters, and '%' as the start of an escape. The cast is needed because
// isalnum is undefined for negative values, which bytes from 0x80 up have where char is signed.
// strchr would also find the end byte, so callers must stop before it.
bool unreservedOrEscape(char c) {
  return isalnum(static_cast<unsigned char>(c)) || strchr("-._~%", c) != nullptr;
}

TEST(ItemUrl, EveryNameLeadsBackToItself) {
  // Among these are names that look like escapes: "%41" has to come back as "%41" and not as "A",
  // which works if the '%' itself is escaped.
  const char* names[] = {
      "Plain",    "a b",        "100%",         "%41",          "50%off",     "a/b/c",        "what?",
      "x#y",      "c:d",        "user@host",    ".",            "..",         "...",          ".hidden",
      "tab\there", "line\nfeed", "r\xE9sum\xE9", "\x7F\x80\xFF", "~tilde~",    "&=+;,$!*'()", "\"q\"<>",
      "back\\sl",  "[]{}|^`",    " lead",        "trail ",       "\x01\x1F",
  };
  UrlSession session;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CSectionItem section;
    section.setId(77);
    section.name = name;
    CString url = makeItemUrl(&section, &session, nullptr);
    const char* tail = strstr(static_cast<LPCSTR>(url), "/sect/2b/");
    ASSERT_NE(tail, nullptr) << static_cast<LPCSTR>(url);
    tail += strlen("/sect/2b/");
    for (const char* p = tail; *p; ++p) EXPECT_TRUE(unreservedOrEscape(*p)) << "'" << *p << "' left in " << tail;
    // Dots are unreserved and could stay, but a path segment of "." or ".." is removed when a URL
    // is normalised, so these two names need escaping all the same.
    EXPECT_STRNE(tail, ".");
    EXPECT_STRNE(tail, "..");

    ItemUrlParts parts;
    ASSERT_TRUE(parseItemUrl(url, parts));
    EXPECT_EQ(parts.first, 0x1Au);
    EXPECT_EQ(parts.second, 0x2Bu);
    EXPECT_STREQ(parts.word, "sect");
    EXPECT_STREQ(parts.name, name);
  }
  // One lookup for each URL made; parsing one asks the session nothing.
  EXPECT_EQ(session.lookups.size(), std::size(names));
}

// The form is first id, word for the kind, second id, name, with ids in lower-case hex. A folder
// has neither word nor name. A word passed by the caller takes the place of the kind's own, or is
// put in for a folder; an empty one counts as none.
TEST(ItemUrl, FormsOfEachKind) {
  UrlSession session;
  CSectionItem section;
  section.name = "a b";
  EXPECT_STREQ(makeItemUrl(&section, &session, nullptr), "tesmarin://1a/sect/2b/a%20b");
  CDocumentItem document;
  document.fileName = "new\n\xE9.txt";
  EXPECT_STREQ(makeItemUrl(&document, &session, nullptr), "tesmarin://1a/doc/2b/new%0a%e9.txt");
  CFolderItem folder;
  EXPECT_STREQ(makeItemUrl(&folder, &session, nullptr), "tesmarin://1a/2b/");
  EXPECT_STREQ(makeItemUrl(&folder, &session, "hit"), "tesmarin://1a/hit/2b/");
  EXPECT_STREQ(makeItemUrl(&section, &session, "map"), "tesmarin://1a/map/2b/a%20b");
  EXPECT_STREQ(makeItemUrl(&section, &session, ""), "tesmarin://1a/sect/2b/a%20b");
  // Without ids no URL can be made, so a failed lookup and a missing session both give the text
  // "error".
  session.lookupWorks = false;
  EXPECT_STREQ(makeItemUrl(&section, &session, nullptr), "error");
  EXPECT_STREQ(makeItemUrl(&section, nullptr, nullptr), "error");
}

TEST(ItemUrl, ReadsTheOlderFormAndRefusesWhatIsNoItemUrl) {
  struct Case {
    const char* url;
    bool ok;
    DWORD first, second;
    const char* word;
    const char* name;
  };
  // Escapes that cannot be decoded stay as they are: "%of" is not hex, "%4" is too short, and
  // "%00" would end the name early. Scheme and hex digits are read in either case, while the word
  // keeps its own. Eight hex digits fit an id and nine are refused, and the second id needs a
  // slash behind it.
  const Case cases[] = {
      // The older form left '!' to 'z' as they were: the rest after the
      // second id is the name, whatever it holds.
      {"tesmarin://1a/sect/2b/Sales (2024)/Q1?x#y:z", true, 0x1A, 0x2B, "sect", "Sales (2024)/Q1?x#y:z"},
      {"tesmarin://1a/sect/2b/50%off", true, 0x1A, 0x2B, "sect", "50%off"},
      {"TESMARIN://1A/DOC/2B/r%e9sum%E9.txt", true, 0x1A, 0x2B, "DOC", "r\xE9sum\xE9.txt"},
      {"tesmarin://1a/2b/", true, 0x1A, 0x2B, "", ""},
      {"tesmarin://ffffffff/sect/0/", true, 0xFFFFFFFF, 0, "sect", ""},
      {"tesmarin://1a/sect/2b/a%00b", true, 0x1A, 0x2B, "sect", "a%00b"},
      {"tesmarin://1a/sect/2b/%4", true, 0x1A, 0x2B, "sect", "%4"},
      {"http://1a/2b/", false},
      {"tesmarin://", false},
      {"tesmarin://1a", false},
      {"tesmarin://zz/2b/", false},
      {"tesmarin://1a/sect/", false},
      {"tesmarin://1a//2b/x", false},
      {"tesmarin://1a/2b", false},
      {"tesmarin://123456789/2b/", false},
      {"tesmarin://1a/sect/2b", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ItemUrlParts parts;
    // A value that no URL here contains, to show that a refused URL leaves the result alone.
    parts.first = 0x5555;
    ASSERT_EQ(parseItemUrl(c.url, parts), c.ok ? TRUE : FALSE);
    if (!c.ok) {
      EXPECT_EQ(parts.first, 0x5555u);  // untouched
      continue;
    }
    EXPECT_EQ(parts.first, c.first);
    EXPECT_EQ(parts.second, c.second);
    EXPECT_STREQ(parts.word, c.word);
    EXPECT_STREQ(parts.name, c.name);
  }
  ItemUrlParts none;
  EXPECT_FALSE(parseItemUrl(nullptr, none));
}

}  // namespace
