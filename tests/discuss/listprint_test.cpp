// File > Print of the message list to the PDF printer, read back with
// pdftotext and pdfinfo: the ranges, the page header, a row taller than the
// rest of its page, and Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "items/fileitems.h"
#include "items/textstyle.h"
#include "shell/inifile.h"
#include "platform/ui/hooks.h"
#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

// Prints the message list to PDF files and reads them back with pdftotext, as plain text to see
// which rows and headers came out and as word boxes to check the margins and page breaks. The
// print helper does the printing and returns the text; wordsOf reads the same file again for the
// positions, so it has to come after a print to that name. Rows carry texts made from their ids,
// which is how the tests find them in the output. Printing fonts are set in the preferences before
// the print that uses them.
constexpr DWORD kTop = 100, kSection = 200;

// Returns what the command writes to its standard output, read in blocks until the end. The exit
// status is not looked at: a command that cannot start or prints nothing gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class ListPrintTest : public MessageListTest {
 protected:
  void SetUp() override {
    MessageListTest::SetUp();
    // The shell prints the tool's path if it finds it, so empty output means it is missing.
    // Skipping in SetUp keeps the test body from running, which matters because section and box
    // are still null here.
    if (run("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
    session->setNewOnly(FALSE);
    const char* home = getenv("TESMARIN_HOME");
    dir = home ? home : "/tmp";
    CSectionItem* top = topSection(kTop);
    section = sectionAfter(top, kSection);
    box = postbox(section);
  }
  // Prints the range from the item; the text of the PDF, its page count.
  std::string print(int range, CItem* start, int& pages, const char* name = "list.pdf") {
    const std::string path = dir + "/" + name;
    // Cases share the default file name. Without this, a print that wrote nothing would be judged
    // by the PDF of the case before.
    std::remove(path.c_str());
    HDC printer = CreateDCA(nullptr, "Tesmarin PDF", path.c_str(), nullptr);
    pages = list->printOutline(printer, range, start);
    pump();
    // The layout option keeps words of one printed line on one line of text, which the header
    // check relies on. Errors are discarded, so a missing PDF gives an empty text.
    return run("pdftotext -layout " + path + " - 2>/dev/null");
  }
  // The ids all have three digits, so no title is part of another: a search for "Title 201" cannot
  // hit a different row.
  static void titled(CReplyItem* item) {
    item->text = ("Title " + std::to_string(item->getId())).c_str();
    item->setSlots(kSlotContent);
  }
  // Counts plain substrings, so "Page 1" would also be found in "Page 10". The counts of page
  // headers hold for printouts of fewer than ten pages.
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string dir;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
};

TEST_F(ListPrintTest, EachRangePrintsItsRowsUnderTheHeader) {
  auto subs = subjects(box, {201, 202, 203});
  auto reps = replies(subs[1], 301, 2);
  for (CReplyItem* i : subs) titled(i);
  for (CReplyItem* i : reps) titled(i);
  list->resetToRoot(section);
  pump();
  list->setFocusLine(subs[1], 1, FALSE);

  struct Case {
    const char* what;
    // The range decides how the start item is used. The whole section ignores that 301 and 302 are
    // folded away on the screen, and the discussion started from the reply 302 goes back to its
    // root 202 and prints the whole thread.
    int range;
    CItem* start;
    std::vector<DWORD> shown, hidden;
  } cases[] = {
      {"entire section, collapsed rows too", COutlineView::kPrintAll, subs[1], {201, 202, 301, 302, 203}, {}},
      {"the discussion of a reply", COutlineView::kPrintDiscussion, reps[1], {202, 301, 302}, {201, 203}},
      {"the selected item alone", COutlineView::kPrintItem, subs[1], {202}, {201, 203}},
  };
  for (const Case& c : cases) {
    int pages = 0;
    const std::string text = print(c.range, c.start, pages);
    EXPECT_EQ(pages, 1) << c.what;
    EXPECT_EQ(count(text, "Page 1"), 1) << c.what << "\n" << text;
    EXPECT_EQ(count(text, "Tesmarin"), 1) << c.what;
    // The program's name at the left of the header line, the page at its right.
    const size_t name = text.find("Tesmarin"), page = text.find("Page 1");
    EXPECT_LT(name, page) << c.what;
    // If the next line end after the name is also the next one after the page number, the two
    // stand on the same line.
    EXPECT_EQ(text.find('\n', name), text.find('\n', page)) << c.what << ": one header line";
    for (DWORD id : c.shown) {
      CItem* item = session->findLoadedItem(id);
      ASSERT_NE(item, nullptr);
      EXPECT_NE(text.find(LPCSTR(item->getTitle())), std::string::npos) << c.what << ": " << id << "\n" << text;
    }
    for (DWORD id : c.hidden)
      EXPECT_EQ(text.find(LPCSTR(session->findLoadedItem(id)->getTitle())), std::string::npos) << c.what << id;
  }
  EXPECT_FALSE(list->isPrinting());
  EXPECT_EQ(printTextStyle(), nullptr) << "the rows paint for the screen again";
}

TEST_F(ListPrintTest, ManyRowsTakeSeveralPagesAndATallRowContinuesOnTheNext) {
  std::vector<DWORD> ids;
  for (DWORD id = 201; id < 281; ++id) ids.push_back(id);
  auto subs = subjects(box, ids);
  for (CReplyItem* i : subs) titled(i);
  list->resetToRoot(section);
  pump();
  int pages = 0;
  std::string text = print(COutlineView::kPrintAll, nullptr, pages);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(count(text, "Page 2"), 1);
  EXPECT_NE(text.find(LPCSTR(subs.back()->getTitle())), std::string::npos);

  // One message whose full text is longer than a page.
  std::string body;
  for (int i = 1; i <= 150; ++i) body += "Line " + std::to_string(i) + " of the long message.\r\n";
  subs[0]->text = body.c_str();
  list->setFocusLine(subs[0], 0, FALSE);
  list->setFullText(subs[0], TRUE);
  text = print(COutlineView::kPrintItem, subs[0], pages, "tall.pdf");
  EXPECT_GE(pages, 2) << "the row goes on on the next page";
  EXPECT_NE(text.find("Line 150 of"), std::string::npos);
  EXPECT_EQ(text.find(LPCSTR(subs[1]->getTitle())), std::string::npos);
}

// The words of a PDF with their boxes, in points from the page's top left,
// and the page each is on.
struct Word {
  int page;
  double xMin, yMin, xMax, yMax;
  std::string text;
};

// Goes from one "<" to the next and picks out the page and word tags; other tags fall through. The
// formats expect the attributes in exactly the order pdftotext writes them. The page size is
// overwritten by each page, so the caller gets that of the last one.
std::vector<Word> wordsOf(const std::string& pdf, double& pageWidth, double& pageHeight) {
  std::vector<Word> words;
  const std::string html = run("pdftotext -bbox " + pdf + " - 2>/dev/null");
  int page = 0;
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<page ") == 0) {
      // Pages count from 1, which leaves 0 free for a word that was not found.
      ++page;
      sscanf(html.c_str() + html.find("width=", at), "width=\"%lf\" height=\"%lf\"", &pageWidth, &pageHeight);
    } else if (html.compare(at, 6, "<word ") == 0) {
      Word w{page, 0, 0, 0, 0, ""};
      sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.xMin, &w.yMin, &w.xMax,
             &w.yMax);
      const size_t from = html.find('>', at) + 1;
      w.text = html.substr(from, html.find('<', from) - from);
      words.push_back(w);
    }
  }
  return words;
}

TEST_F(ListPrintTest, A14PointPrintoutKeepsItsSizeItsPageAndItsRowsWhole) {
  CIniFile().writeString("Preferences", "PrintingFont", "Times New Roman,14");
  CIniFile().writeString("Preferences", "HeaderFont", "Arial,14");
  std::vector<DWORD> ids;
  for (DWORD id = 201; id < 261; ++id) ids.push_back(id);
  auto subs = subjects(box, ids);
  for (CReplyItem* i : subs) {
    // The first and the last word carry the id, as in "Row202 of the list 202end", so both ends of
    // each row can be looked up by themselves.
    i->text = ("Row" + std::to_string(i->getId()) + " of the list " + std::to_string(i->getId()) + "end").c_str();
    i->setSlots(kSlotContent);
  }
  // One row whose line reaches far past the paper's width.
  std::string wide = "Row201 is wide";
  for (int i = 0; i < 40; ++i) wide += " word" + std::to_string(i);
  subs[0]->text = (wide + " 201end").c_str();
  list->resetToRoot(section);
  pump();
  int pages = 0;
  print(COutlineView::kPrintAll, nullptr, pages, "fourteen.pdf");
  ASSERT_GE(pages, 2);
  double width = 0, height = 0;
  const std::vector<Word> words = wordsOf(dir + "/fourteen.pdf", width, height);
  ASSERT_FALSE(words.empty());
  const double margin = 36;  // half an inch
  for (const Word& w : words) {
    // 14 points and their leading: no word is twice that high.
    EXPECT_LT(w.yMax - w.yMin, 24) << w.text << " on page " << w.page;
    // The boxes are in points, 72 to the inch, and one point is allowed for rounding. On a page
    // 612 points wide a word may reach 577.
    EXPECT_LE(w.xMax, width - margin + 1) << w.text << " runs past the right margin on page " << w.page;
    EXPECT_GE(w.yMin, 0) << w.text << " is cut at the top of page " << w.page;
    EXPECT_LE(w.yMax, height - margin + 1) << w.text << " runs into the bottom margin of page " << w.page;
  }
  // Every row is whole on one page: its first and its last word together.
  for (CReplyItem* i : subs) {
    // The wide row is left out, as its last word need not be printed in a form that can be found.
    if (i == subs[0]) continue;
    const std::string id = std::to_string(i->getId());
    // Both start at 0, so a row that is missing fails the first check, and one whose end alone is
    // missing fails the second, since its page is then compared with 0.
    int first = 0, last = 0;
    for (const Word& w : words) {
      if (w.text == "Row" + id) first = w.page;
      if (w.text == id + "end") last = w.page;
    }
    EXPECT_NE(first, 0) << "row " << id << " is not printed";
    EXPECT_EQ(first, last) << "row " << id << " is cut between pages";
  }
}

TEST_F(ListPrintTest, AFileNameTooLongForItsLineStopsAtTheRightMargin) {
  // A small printing font: its letters are narrower than the screen's.
  CIniFile().writeString("Preferences", "PrintingFont", "Arial,6");
  // Subjects of several lengths (the longest still within the line) start
  // the file at several places on its line.
  std::vector<DWORD> ids;
  for (DWORD id = 201; id < 214; ++id) ids.push_back(id);
  auto subs = subjects(box, ids);
  std::string subject = "Figures";
  for (CReplyItem* s : subs) {
    // Each subject is nine characters longer than the last, from 16 for the first to 124 for the
    // thirteenth, so the file name is cut at many different widths.
    subject += " and more";
    s->subject = subject.c_str();
    s->text = "Attached.";
    s->setSlots(kSlotContent);
    auto* file = new CFileItem;
    file->fileName = "Quarterly-figures-for-every-branch-and-every-region-of-the-company.xlsx";
    s->addAttachment(file);
  }
  list->resetToRoot(section);
  pump();
  int pages = 0;
  print(COutlineView::kPrintAll, nullptr, pages, "files.pdf");
  ASSERT_EQ(pages, 1);
  double width = 0, height = 0;
  const std::vector<Word> words = wordsOf(dir + "/files.pdf", width, height);
  int names = 0;
  for (const Word& w : words) {
    // The name has no blanks and so comes back as one word. Only its first letters are compared,
    // because the end is expected to be cut.
    if (w.text.rfind("Qua", 0) != 0) continue;
    ++names;
    EXPECT_NE(w.text.find("..."), std::string::npos) << w.text << " is not cut";
    EXPECT_LE(w.xMax, width - 36 + 1) << w.text << " runs past the right margin";
  }
  // One name for each subject: a file left out altogether would otherwise pass, as the loop only
  // judges the names it finds.
  EXPECT_EQ(names, int(subs.size()));
}

struct CancelSpy {
  static void spy(HWND hwnd, UINT msg, WPARAM, LPARAM lParam, PlatformMsgKind, void* context) {
    // The hook is a plain function, so its state comes in through the context pointer.
    auto* self = static_cast<CancelSpy*>(context);
    // The progress box says the second page has begun: the user cancels.
    if (msg == WM_SETTEXT && lParam && std::string(reinterpret_cast<const char*>(lParam)) == "Page 2" && !self->sent) {
      // Set before posting, so that Cancel goes out once even if the same text is set again.
      self->sent = true;
      // The text is set on a control inside the progress box, hence the parent. The command is
      // posted, so it is handled when the printing next takes messages and not in the middle of
      // setting the text.
      PostMessageA(GetParent(hwnd), WM_COMMAND, IDCANCEL, 0);
    }
  }
  bool sent = false;
};

TEST_F(ListPrintTest, CancelAbortsTheDocument) {
  std::vector<DWORD> ids;
  // Eighty rows, enough for the second page that triggers the cancel.
  for (DWORD id = 201; id < 281; ++id) ids.push_back(id);
  auto subs = subjects(box, ids);
  for (CReplyItem* i : subs) titled(i);
  list->resetToRoot(section);
  pump();
  CancelSpy cancel;
  platformSetMessageSpy(CancelSpy::spy, &cancel);
  int pages = 0;
  print(COutlineView::kPrintAll, nullptr, pages, "cancelled.pdf");
  // Taken out at once, as the spy points to a local object.
  platformSetMessageSpy(nullptr, nullptr);
  EXPECT_TRUE(cancel.sent);
  EXPECT_EQ(pages, -1);
  // The print helper has removed any file of this name beforehand, so one found here would come
  // from the cancelled print.
  FILE* f = fopen((dir + "/cancelled.pdf").c_str(), "rb");
  EXPECT_EQ(f, nullptr) << "an aborted document writes no file";
  if (f) fclose(f);
}

}  // namespace
