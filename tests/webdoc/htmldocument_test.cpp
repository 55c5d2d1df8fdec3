/*
 * Checks the text an HtmlDocument gives out and the walk over its elements. The copy and save
 * tests send a page through an HtmlParser and render the finished document into a string or a
 * file, while the view-source and walker tests fill a document by hand. Expected strings carry the
 * blank that rendering leaves after a run of text and the CR LF pairs it puts between lines.
 */
#include "webdoc/htmldocument.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/mfc/file.h"
#include "tests/support/temp_home.h"
#include "webdoc/htmlparser.h"

namespace {

// The parser can still hold an open line after the last write(), so end() must run before the
// document is taken. The caller owns the document, which outlives the local parser.
std::unique_ptr<HtmlDocument> parsed(const std::string& page) {
  Link link;
  link.text = "http://h/p.html";
  HtmlParser parser(link, FALSE, TRUE);
  parser.write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  parser.end();
  return std::unique_ptr<HtmlDocument>(parser.document());
}

std::string copyText(const HtmlDocument& doc, bool wrap) {
  CString text;
  doc.renderText(text, nullptr, wrap);
  return text.str();
}

TEST(HtmlDocument, ViewSourceKeepsItsBound) {
  Link link;
  HtmlDocument doc(link, TRUE);
  std::string crlf = "a\r\nb\n";
  doc.appendViewSource(reinterpret_cast<const BYTE*>(crlf.data()), (UINT)crlf.size());
  // Each LF becomes CR LF and a CR already there stays, so "\r\n" turns into "\r\r\n" while a bare
  // "\n" turns into "\r\n".
  EXPECT_STREQ(doc.viewSourceText(), "a\r\r\nb\r\n");
  doc.appendViewSource(reinterpret_cast<const BYTE*>("\n\nc"), 3);
  EXPECT_STREQ(doc.viewSourceText(), "a\r\r\nb\r\n\r\n\r\nc");
  // The text so far is 12 characters, so this block brings it to 12012 and still fits; a second
  // one would take it to 24012.
  std::string block(12000, 'x');
  doc.appendViewSource(reinterpret_cast<const BYTE*>(block.data()), (UINT)block.size());
  size_t before = doc.source.size();
  // This block would pass the bound: dropped whole, even though part would fit.
  doc.appendViewSource(reinterpret_cast<const BYTE*>(block.data()), (UINT)block.size());
  EXPECT_EQ(doc.source.size(), before + strlen("\r\n\r\n<Source truncated>"));
  EXPECT_TRUE(doc.source.ends_with("\r\n\r\n<Source truncated>"));
  // Once the notice is in place, later input is ignored, so "y" must not appear after it.
  doc.appendViewSource(reinterpret_cast<const BYTE*>("y"), 1);
  EXPECT_TRUE(doc.source.ends_with("<Source truncated>"));
  EXPECT_LE(doc.source.size(), HtmlDocument::sourceLimit);
  doc.releaseSource();
  EXPECT_EQ(doc.viewSourceText(), nullptr);
}

TEST(HtmlDocument, CopyAndSaveText) {
  EXPECT_EQ(copyText(*parsed("one<p>two"), false), "one \r\n\r\ntwo ");
  EXPECT_EQ(copyText(*parsed("<ul><li>b</ul><ol><li>n</ol>"), false), "\r\n\r\n- b \r\n\r\nn ");
  EXPECT_EQ(copyText(*parsed("<form><input></form>"), false), "  ");

  std::string words;
  for (int i = 0; i < 30; ++i) words += "word ";
  std::string wrapped = copyText(*parsed(words), true);
  size_t lineStart = 0;
  // Checks the length of each line that ends in CR LF; the remainder after the last break is not
  // measured.
  for (size_t pos; (pos = wrapped.find("\r\n", lineStart)) != std::string::npos; lineStart = pos + 2) {
    EXPECT_LE(pos - lineStart, 77u);
  }
  std::string longWord(100, 'w');
  // A word longer than the line limit is not split: it moves to a line of its own and stays whole.
  EXPECT_EQ(copyText(*parsed("a " + longWord), true), "a \r\n" + longWord + " ");

  // Tab column 2: eight blanks, on continuation lines too.
  std::string tabbed = copyText(*parsed("<tab x=2>" + words), true);
  EXPECT_EQ(tabbed.substr(0, 12), "        word");
  EXPECT_NE(tabbed.find("\r\n        word"), std::string::npos);

  // A hostile tab column does not blow the text up.
  EXPECT_LT(copyText(*parsed("<tab x=2000000000>x"), true).size(), 100u);
}

TEST(HtmlDocument, SaveWritesToTheFile) {
  tmtest::TempHome home;
  std::string path = home.path() + "/page.txt";
  auto doc = parsed("one<p>two");
  {
    // The inner block closes the file before it is opened again for reading.
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CString rest;
    doc->renderText(rest, &file, TRUE);
    // With a file given, the text goes there and nothing is left over in the string.
    EXPECT_TRUE(rest.IsEmpty());
  }
  CFile in(path.c_str(), CFile::modeRead);
  std::string content((size_t)in.GetLength(), '\0');
  in.Read(content.data(), (UINT)content.size());
  EXPECT_EQ(content, "one \r\n\r\ntwo ");
}

TEST(HtmlDocument, WalkerSkipsEmptyLines) {
  Link link;
  HtmlDocument doc(link, TRUE);
  std::vector<DocElement*> a{new HorizontalRule()};
  doc.addLine(0, a);
  doc.addLine(0, {});
  std::vector<DocElement*> c{new ListBullet()};
  doc.addLine(0, c);
  ElementWalker walker(&doc);
  int newLine = -1;
  EXPECT_EQ(walker.next(&newLine)->getKind(), kindRule);
  EXPECT_EQ(newLine, 0);
  EXPECT_EQ(walker.next(&newLine)->getKind(), kindListBullet);
  // The bullet is on the third line added, yet newLine is 1 and not 2: it tells that the element
  // starts another line than the one before, and the empty line adds nothing to it.
  EXPECT_EQ(newLine, 1);
  EXPECT_EQ(walker.next(&newLine), nullptr);
}

}  // namespace
