/*
 * Runs CHitMatcher over short query and text pairs and compares what it finds with lists written
 * out by hand. The constructor takes the query; parseQuery(), despite its name, takes the text to
 * search, and nextMatch() then hands out one match per call until it returns false. The tests
 * share no state.
 */
#include "discuss/hitmatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/collator.h"

namespace {

// The matches as "text@gap" items, in order.
std::vector<std::string> matchesOf(const char* query, const std::string& text) {
  Collator collator;
  CHitMatcher matcher(collator, query);
  matcher.parseQuery(text.c_str());
  std::vector<std::string> out;
  CString match;
  int gap = 0;
  while (matcher.nextMatch(match, gap)) out.push_back(std::string(LPCSTR(match)) + "@" + std::to_string(gap));
  return out;
}

struct Case {
  const char* query;
  const char* text;
  std::vector<std::string> expected;
};

TEST(HitMatcherTest, QueriesAgainstTexts) {
  // The gap counts the characters from the end of the previous match, or from the start of the
  // text for the first. In "Apples and applications, app." the matches give 0, then 5 for " and ",
  // then 2 for ", ". Overlapping matches give a negative gap: "a-b" ends at 5 and "b" starts at 4,
  // so -1.
  const Case cases[] = {
      {"near 5 apple", "an apple a day, near 5", {"apple@3"}},
      {"near apple", "an apple, near", {"apple@3"}},
      {"andy", "Andy and andrew", {"Andy@0"}},
      {"&apple", "one apple", {"apple@4"}},
      {"app*", "Apples and applications, app.", {"Apples@0", "applications@5", "app@2"}},
      {"app", "Apples", {"App@0"}},
      {"ple", "apple ple", {"ple@6"}},
      {"apple APPLE", "an Apple", {"Apple@3"}},
      {"app* apples", "apples", {"apples@0"}},
      {"app apples", "apples", {"apples@0"}},
      {"(apple))", "apple", {"apple@0"}},
      {"a-b b", "x a-b", {"a-b@2", "b@-1"}},
      {"", "anything", {}},
      {"and or ( ) not !", "and or not", {}},
      {"*", "every word", {}},
      {"before 10", "before 10", {}},
      {"caf\xC9", "Le caf\xE9 noir", {"caf\xE9@3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.expected, matchesOf(c.query, c.text));
  }
}

TEST(HitMatcherTest, LongTextsAreMatchedOverTheirFirst65535Characters) {
  std::string text(70000, 'x');
  // The space lands at 100, so the word starts at 101, the gap expected below.
  text.replace(100, 7, " apple ");
  text.replace(65530, 7, " apple ");  // crosses the end of what is matched
  text.replace(66000, 7, " apple ");
  EXPECT_EQ(std::vector<std::string>{"apple@101"}, matchesOf("apple", text));
}

TEST(HitMatcherTest, ANewTextReplacesTheMatchesOfThePrevious) {
  Collator collator;
  CHitMatcher matcher(collator, "word");
  matcher.parseQuery("word word");
  CString match;
  int gap;
  ASSERT_TRUE(matcher.nextMatch(match, gap));
  matcher.parseQuery("no hit");
  EXPECT_FALSE(matcher.nextMatch(match, gap));
  matcher.parseQuery("a Word");
  ASSERT_TRUE(matcher.nextMatch(match, gap));
  EXPECT_STREQ("Word", match);
  EXPECT_EQ(2, gap);
  EXPECT_FALSE(matcher.nextMatch(match, gap));
}

}  // namespace
