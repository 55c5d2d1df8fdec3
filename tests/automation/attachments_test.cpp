/*
 * Runs splitAttachmentPaths over a table of path lists, from empty text to a quote left open, and
 * compares the resulting paths, their number and order included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/oleitem.h"

namespace {

TEST(AttachmentPaths, BlanksThenCommasSeparateAndQuotesKeepAPathWhole) {
  const struct {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {"", {}},
      {"  , ", {}},
      {"/a/one /b/two", {"/a/one", "/b/two"}},
      {"/a/one,/b/two", {"/a/one", "/b/two"}},
      // A comma before the next blank stays in the path.
      {"/a/one, /b/two", {"/a/one,", "/b/two"}},
      {"/a/x,y /b", {"/a/x,y", "/b"}},
      {"\"/home/me/My Files/report 1.txt\" /b", {"/home/me/My Files/report 1.txt", "/b"}},
      {"\"/a b\",\"/c, d\"", {"/a b", "/c, d"}},
      {"\"/never closed", {"/never closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CStringArray paths;
    splitAttachmentPaths(c.text, paths);
    std::vector<std::string> got;
    // Copied into standard strings so that one comparison covers the whole list and a failure
    // prints both sides.
    for (INT_PTR i = 0; i < paths.GetSize(); ++i) got.emplace_back(LPCSTR(paths[i]));
    EXPECT_EQ(got, c.paths);
  }
}

}  // namespace
