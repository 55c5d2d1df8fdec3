// The HTML view drawn in a real (unseen) window and printed to the PDF
// printer: pixels of a fixture page, and a page taller than a sheet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internet/documentcache.h"
#include "internet/loadrequest.h"
#include "internet/protocolhandler.h"
#include "platform/base/kernel.h"
#include "platform/mfc/frame.h"
#include "platform/res/programpictures.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "webdoc/gifdecoder.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlfonttable.h"
#include "webdoc/htmlparser.h"
#include "webdoc/htmlview.h"
#include "webdoc/formcontrol.h"
#include "webdoc/formfields.h"
#include "webdoc/image.h"
#include "webdoc/internetdoc.h"
#include "webdoc/navigationhistory.h"
#include "webdoc/webdialogs.h"
#include "webdoc/websinks.h"
#include "platform/ui/clipboard.h"

namespace {

using Bytes = std::vector<BYTE>;

class PaintApp : public CWinApp {};
PaintApp paintApp;

int unexpectedBox(const PlatformModalRequest& request, void*) {
  ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?") << ": " << (request.text ? request.text : "");
  return request.buttonCount > 0 ? request.buttons[0] : IDCANCEL;
}

HtmlDocument* parsePage(const std::string& page) {
  struct NoLoads {
    NoLoads() { setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return nullptr; }); }
    ~NoLoads() { setProtocolHandlerFactory(nullptr); }
  } noLoads;
  Link link;
  link.text = "http://host/dir/page.html";
  HtmlParser parser(link, FALSE, TRUE);
  parser.write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  parser.end();
  return parser.document();
}

// A 4 x 2 picture: red, green, blue, white over black, red, green, blue.
Bytes smallGif() {
  Bytes g = {'G', 'I', 'F', '8', '7', 'a', 4, 0, 2, 0, 0x81, 0, 0};
  const BYTE colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (auto& c : colours) g.insert(g.end(), c, c + 3);
  g.insert(g.end(), {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0});
  // Minimum code size 2: each pixel goes as a root code after a clear of
  // its own, so the codes stay 3 bits wide.
  std::vector<int> codes;
  for (int p : {0, 1, 2, 3, 3, 0, 1, 2}) {
    codes.push_back(4);
    codes.push_back(p);
  }
  codes.push_back(5);
  Bytes data;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    acc |= (uint32_t)c << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back((BYTE)acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) data.push_back((BYTE)acc);
  g.push_back(2);
  g.push_back((BYTE)data.size());
  g.insert(g.end(), data.begin(), data.end());
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

class WebPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddProgramPictures();
    platformSetModalHandler(unexpectedBox, nullptr);
    main = new CFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500)));
    paintApp.m_pMainWnd = main;
    doc = new InternetDoc;
    doc->m_bAutoDelete = FALSE;
    view = new HTMLView;
    doc->AddView(view);
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 600, 400), main, 0xE900));
  }
  void TearDown() override {
    main->DestroyWindow();
    pump();
    delete doc;
    paintApp.m_pMainWnd = nullptr;
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  void show(const std::string& page) {
    HtmlDocument* html = parsePage(page);
    doc->setPage(html, nullptr, TRUE);
    main->ShowWindow(SW_SHOW);
    pump();
    view->Invalidate(TRUE);
    view->UpdateWindow();
  }
  // The top of each line, from 4.
  std::vector<int> lineTops() {
    std::vector<int> tops;
    int y = 4;
    for (const auto& l : *view->lines()) {
      tops.push_back(y);
      y += l->extent();
    }
    return tops;
  }
  COLORREF pixel(int x, int y) { return platformWindowPixel(view->m_hWnd, x, y); }
  // The whole page laid out again at once; the items that took.
  long long layAnew() {
    const long long before = view->itemsMeasured();
    CClientDC dc(view);
    CRect client;
    view->GetClientRect(&client);
    view->buildLines(&dc, dynamic_cast<HtmlDocument*>(doc->page()), client.Width());
    return view->itemsMeasured() - before;
  }

  CFrameWnd* main = nullptr;
  InternetDoc* doc = nullptr;
  HTMLView* view = nullptr;
};

// What a layout made, line by line and item by item.
std::string dumpLines(const HTMLView::Lines& lines) {
  std::ostringstream out;
  for (const auto& l : lines) {
    out << l->height << '/' << l->rise << ':';
    for (const auto& i : l->items)
      out << ' ' << i->element->getKind() << '@' << i->x << ',' << i->width << 'x' << i->height << '^' << i->rise << '['
          << i->start << '+' << i->length << ']';
    out << '\n';
  }
  return out.str();
}

// A load that goes on until it is stopped or the test ends it.
class PendingLoad : public LoadRequest {
 public:
  explicit PendingLoad(LoadOwner* owner) : LoadRequest(owner) {}
  void completed(BOOL, DataSink*, BOOL) override {}
};

// A picture whose load never answers.
class NeverLoads : public ProtocolHandler {};

// A page that comes in pieces is laid out a piece at a time: what is laid
// out stays, the end and a stop add only what came last, and the lines are
// those of the whole page laid out at once, a list whose options come after
// its line included, and a picture without its size that holds back the
// rest of its line and the page after it until the page is complete.
TEST_F(WebPaint, AnArrivingPageIsLaidOutOnlyWhereItGrew) {
  struct SlowPictures {
    SlowPictures() {
      setProtocolHandlerFactory([](const Link& link) -> ProtocolHandler* {
        return link.text.Find(".gif") >= 0 ? new NeverLoads : nullptr;
      });
    }
    ~SlowPictures() { setProtocolHandlerFactory(nullptr); }
  } slowPictures;
  main->ShowWindow(SW_SHOW);
  pump();
  auto paragraph = [](int n) {
    return "<p>Paragraph " + std::to_string(n) + " with <b>bold words</b>, <a href=\"x.html\">a link</a>" +
           (n % 9 == 0 ? "<tab x=5>tabbed<hr>" : "") + " and text enough to wrap over the width more than once.\n";
  };
  // Enough at first for the scroll bar, then a list whose options come
  // after its line has ended and after the first block.
  std::string page = "<title>t</title><h1>A page that goes on</h1>";
  for (int n = 0; n < 30; ++n) page += paragraph(n);
  page += "<ul><li>one<li>two</ul><ol><li>first</ol><form><select name=s><option>a<p>" + std::string(20000, ' ') +
          "<option>an option longer than the others</select><input name=q size=12><textarea name=t rows=3>some<p>"
          "text</textarea></form><pre>a\nb</pre>";
  for (int n = 30; page.size() < 80000; ++n) {
    page += paragraph(n);
    if (n == 340)
      page += "<form><p>A field and a picture far into a line: " + std::string(300, 'w') +
              " words <input name=late size=30> and more words <img src=\"http://host/slow.gif\"> after it</form>";
  }
  struct Case {
    size_t block;
    bool stop;
  };
  for (Case c : {Case{16384, false}, Case{777, false}, Case{13, false}, Case{777, true}, Case{4096, true}}) {
    SCOPED_TRACE("blocks of " + std::to_string(c.block) + (c.stop ? ", stopped" : ""));
    Link link;
    link.text = "http://host/dir/long.html";
    auto parser = std::make_unique<HtmlParser>(link, FALSE, TRUE);
    auto* pending = new PendingLoad(doc);
    long long before = 0, beforeStop = 0;
    for (size_t at = 0; at < page.size(); at += c.block) {
      const size_t n = std::min(c.block, page.size() - at);
      parser->write(reinterpret_cast<const BYTE*>(page.data() + at), UINT(n));
      if (at == 0) doc->setPage(parser->resultResource(), FALSE, TRUE);
      const int layouts = view->relayoutCount();
      doc->updateIfLoaded(InternetDoc::hintData);
      // Counted once a layout has given the view its scroll bar, and the
      // narrower width its lines.
      if (!before && view->documentHeight() > 400) before = view->itemsMeasured();
      if (c.stop && at >= page.size() / 2 && view->relayoutCount() != layouts) break;
    }
    if (c.stop) {
      beforeStop = view->itemsMeasured();
      doc->stop();
    } else {
      parser->end();
      pending->detach();
      doc->updateIfLoaded(InternetDoc::hintDone);
      doc->UpdateAllViews(nullptr, InternetDoc::hintRelayout);
    }
    const long long arrival = view->itemsMeasured() - before;
    const long long stopCost = view->itemsMeasured() - beforeStop;
    const std::string pieceByPiece = dumpLines(*view->lines());
    const long long whole = layAnew();
    EXPECT_EQ(pieceByPiece, dumpLines(*view->lines()));
    EXPECT_GT(whole, 1000);
    if (c.stop) {
      EXPECT_LT(stopCost, whole / 20) << "a stop lays out only what came since the last layout";
    } else {
      // Only the start of the picture's line is laid out more than once.
      EXPECT_LE(arrival, whole + whole / 10) << "every piece is laid out once";
    }
    doc->setPage(nullptr, nullptr, TRUE);
  }
}

// A page that is one line without a break shows while it comes, a piece
// at a time: what wrapped before stays laid out, only the line still open
// is laid out again, and at the end the lines are those of the whole page
// laid out at once.
TEST_F(WebPaint, ALongLineShowsWhileItComes) {
  main->ShowWindow(SW_SHOW);
  pump();
  struct Case {
    const char* what;
    bool plainText;
    std::string page;
  } cases[] = {{"words and bold words", false, "<title>t</title><p>"}, {"plain text", true, ""}};
  for (int n = 0; cases[0].page.size() < 120000; ++n) {
    cases[0].page += "word" + std::to_string(n) + " <b>bold</b> ";
    cases[1].page += "word" + std::to_string(n) + " and more ";
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link;
    link.text = "http://host/dir/line.html";
    auto parser = std::make_unique<HtmlParser>(link, c.plainText, TRUE);
    auto* pending = new PendingLoad(doc);
    const size_t block = 4096;
    long long arrival = 0;
    for (size_t at = 0; at < c.page.size(); at += block) {
      parser->write(reinterpret_cast<const BYTE*>(c.page.data() + at), UINT(std::min(block, c.page.size() - at)));
      if (at == 0) doc->setPage(parser->resultResource(), FALSE, TRUE);
      const long long before = view->itemsMeasured();
      doc->updateIfLoaded(InternetDoc::hintData);
      arrival += view->itemsMeasured() - before;
      if (at == 4 * block) {
        ASSERT_NE(view->lines(), nullptr);
        EXPECT_GT(view->lines()->size(), 10u) << "the line that came so far is shown";
      }
    }
    EXPECT_GT(view->documentHeight(), 2000) << "the page as it came, before its end";
    parser->end();
    pending->detach();
    doc->updateIfLoaded(InternetDoc::hintDone);
    doc->UpdateAllViews(nullptr, InternetDoc::hintRelayout);
    const std::string pieceByPiece = dumpLines(*view->lines());
    const long long whole = layAnew();
    EXPECT_EQ(pieceByPiece, dumpLines(*view->lines()));
    EXPECT_GT(whole, 1000);
    EXPECT_LE(arrival, whole + whole / 10) << "every piece is laid out once";
    doc->setPage(nullptr, nullptr, TRUE);
  }
}

// The size of a picture that comes lays out only what it changes: the
// page a picture without its size held back, or, for a picture laid out
// already, the page from its line on. The lines are those of the whole
// page laid out at once.
TEST_F(WebPaint, APicturesSizeLaysOutOnlyFromItsLine) {
  struct SlowPictures {
    SlowPictures() {
      setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new NeverLoads; });
    }
    ~SlowPictures() { setProtocolHandlerFactory(nullptr); }
  } slowPictures;
  std::string page = "<title>t</title>";
  for (int n = 0; n < 400; ++n) {
    page += "<p>Paragraph " + std::to_string(n) + " with text enough to wrap over the width more than once, " +
            "and <b>some</b> more.";
    if (n == 300 || n == 360) page += " A picture <img src=\"http://host/p" + std::to_string(n) + ".gif\"> in it.";
  }
  Link link;
  link.text = "http://host/dir/pictures.html";
  auto parser = std::make_unique<HtmlParser>(link, FALSE, TRUE);
  parser->write(reinterpret_cast<const BYTE*>(page.data()), (UINT)page.size());
  parser->end();
  // The pictures' loads keep the page from being complete.
  auto* pending = new PendingLoad(doc);
  main->ShowWindow(SW_SHOW);
  doc->setPage(parser->resultResource(), nullptr, TRUE);
  pump();
  std::vector<Image*> pictures;
  for (const DocLine& line : parser->document()->lines)
    for (DocElement* e : line.elements())
      if (e->getKind() == kindImage) pictures.push_back(static_cast<Image*>(e));
  ASSERT_EQ(pictures.size(), 2u);
  struct Case {
    const char* what;
    size_t picture;
    LONG width, height;
    bool complete;  // the page has come whole before
    double share;   // of the page laid out again, at most
  } cases[] = {
      {"the first picture holding the page back", 0, 300, 120, false, 0.35},
      {"the second picture holding the page back", 1, 20, 200, false, 0.2},
      {"the second picture laid out", 1, 60, 30, true, 0.2},
      {"the first picture laid out", 0, 80, 40, true, 0.35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.complete && pending) {
      pending->detach();
      pending = nullptr;
      doc->updateIfLoaded(InternetDoc::hintDone);
    }
    const long long whole = layAnew();
    pictures[c.picture]->width = c.width;
    pictures[c.picture]->height = c.height;
    pictures[c.picture]->state = Image::complete;
    const long long before = view->itemsMeasured();
    doc->updateIfLoaded(InternetDoc::hintRelayoutRepaint);
    const long long cost = view->itemsMeasured() - before;
    EXPECT_GT(cost, 0);
    EXPECT_LT(cost, (long long)((double)whole * c.share)) << "of " << whole;
    const std::string partly = dumpLines(*view->lines());
    EXPECT_NE(partly.find(" 1@"), std::string::npos);
    EXPECT_NE(partly.find(std::to_string(c.width + 2) + "x"), std::string::npos) << "the picture's new width";
    layAnew();
    EXPECT_EQ(partly, dumpLines(*view->lines()));
  }
  // A notice that changes no size lays nothing out again.
  const long long before = view->itemsMeasured();
  doc->updateIfLoaded(InternetDoc::hintRelayoutRepaint);
  EXPECT_EQ(view->itemsMeasured(), before);
  doc->setPage(nullptr, nullptr, TRUE);
}

TEST_F(WebPaint, FixturePagePixels) {
  // The decoded picture waits in the cache, as a loaded image would.
  auto* gif = new GifDecoder("http://host/dir/pic.gif", FALSE);
  Bytes bytes = smallGif();
  ASSERT_TRUE(gif->write(bytes.data(), (UINT)bytes.size()));
  gif->end();
  documentCache.add(gif->loader());
  delete gif;

  show("<p><a href=\"next.html\">LinkLinkLink</a> plain<hr><ul><li>bullet</ul><ol><li>number</ol>"
       "<p><img src=\"http://host/dir/pic.gif\" align=top>");
  const auto& lines = *view->lines();
  std::vector<int> tops = lineTops();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF link = RGB(0, 0, 255);

  // The page's background is the colour of button faces.
  EXPECT_EQ(pixel(590, 390), face);

  // The link: blue text with a blue underline across its width.
  const LayoutItem* linkItem = nullptr;
  size_t linkLine = 0, ruleLine = 0, bulletLine = 0, numberLine = 0, imageLine = 0;
  const LayoutItem *rule = nullptr, *bullet = nullptr, *number = nullptr, *image = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const auto& item : lines[i]->items) {
      switch (item->element->getKind()) {
        case kindText: if (item->element->anchor() && !linkItem) linkItem = item.get(), linkLine = i; break;
        case kindRule: rule = item.get(), ruleLine = i; break;
        case kindListBullet: bullet = item.get(), bulletLine = i; break;
        case kindListNumber: number = item.get(), numberLine = i; break;
        case kindImage: image = item.get(), imageLine = i; break;
        default: break;
      }
    }
  }
  ASSERT_TRUE(linkItem && rule && bullet && number && image);
  int top = tops[linkLine] + lines[linkLine]->rise - linkItem->rise;
  int bluePixels = 0, underlineRow = -1;
  for (int y = top; y < top + linkItem->height; ++y) {
    int run = 0;
    for (int x = linkItem->x; x < linkItem->x + linkItem->width; ++x) {
      if (pixel(x, y) == link) {
        ++bluePixels;
        ++run;
      }
    }
    if (run >= linkItem->width * 9 / 10) underlineRow = y;
  }
  EXPECT_GT(bluePixels, 40);
  EXPECT_GT(underlineRow, top + 8) << "a full-width underline below the letters";

  // The rule: black at +20, white at +21, from x = 8 across.
  int ruleTop = tops[ruleLine] + lines[ruleLine]->rise - rule->rise;
  for (int x : {8, 100, 8 + rule->width - 1}) {
    EXPECT_EQ(pixel(x, ruleTop + 20), RGB(0, 0, 0)) << x;
    EXPECT_EQ(pixel(x, ruleTop + 21), RGB(255, 255, 255)) << x;
  }
  EXPECT_EQ(pixel(100, ruleTop + 19), face);

  // The bullet and the number sit 24 pixels left of their items.
  auto inked = [&](int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += pixel(x, y) != face;
    return n;
  };
  int bulletTop = tops[bulletLine] + lines[bulletLine]->rise - bullet->rise;
  EXPECT_GT(inked(bullet->x - 24, bulletTop + 2, 7, 7), 10);
  EXPECT_EQ(inked(bullet->x - 24 - 8, bulletTop, 8, 10), 0);
  int numberTop = tops[numberLine] + lines[numberLine]->rise - number->rise;
  EXPECT_GT(inked(number->x - 24, numberTop, 14, number->height), 5);
  EXPECT_EQ(inked(number->x - 24 - 8, numberTop, 8, number->height), 0);

  // The picture's own pixels.
  int imageTop = tops[imageLine] + lines[imageLine]->rise - image->rise;
  const COLORREF expected[2][4] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)},
                                   {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(image->x + x, imageTop + y), expected[y][x]) << x << "," << y;
  if (const char* dir = getenv("TESMARIN_SHOT_DIR")) {
    std::string path = std::string(dir) + "/webview.png";
    platformWindowToPng(view->m_hWnd, path.c_str());
  }
}

TEST_F(WebPaint, ClickGuardImageMapAndStatusLine) {
  show("<p>plain text<p><a href=\"map.cgi\"><img src=\"prebmp:///3\" ismap align=top></a><p><a href=\"b.html\">go</a>");
  std::vector<int> tops = lineTops();
  const auto& lines = *view->lines();
  const LayoutItem* image = nullptr;
  size_t imageLine = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    for (const auto& item : lines[i]->items)
      if (item->element->getKind() == kindImage) image = item.get(), imageLine = i;
  ASSERT_NE(image, nullptr);
  // Within 256 ms of a new fetch a click follows nothing.
  view->OnUpdate(nullptr, InternetDoc::hintFetching, nullptr);
  EXPECT_FALSE(view->clickAt(CPoint(image->x + 10, tops[imageLine] + 5)));
  platformShiftTickCount(300);
  // The map gets the point within the picture.
  struct Recorder : public ProtocolHandler {
    static std::string& last() {
      static std::string s;
      return s;
    }
    void load(LoadRequest* r, const Link& link, LoadOwner*) override {
      last() = link.text.str();
      request = r;
    }
  };
  setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new Recorder; });
  EXPECT_TRUE(view->clickAt(CPoint(image->x + 10, tops[imageLine] + 5)));
  EXPECT_EQ(Recorder::last(), "http://host/dir/map.cgi?10,5");
  doc->deleteRequests();
  setProtocolHandlerFactory(nullptr);
}

// The PDF printer, as the print command reaches it without its dialog.
class PdfView : public HTMLView {
 public:
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    info->m_bDirect = TRUE;
    info->m_strOutput = path.c_str();
    return DoPreparePrinting(info);
  }
  std::string path;
};

// A printout lays the page out with fields of its own, which go with it:
// the screen's fields answer their commands afterwards.
TEST_F(WebPaint, PrintingLeavesTheScreensFieldsInPlace) {
  auto* printer = new PdfView;
  doc->AddView(printer);
  doc->setPage(parsePage("<form><input name=q value=typed><input type=submit value=Go></form>"), nullptr, TRUE);
  UINT id = 0;
  for (const auto& line : *printer->lines())
    for (const auto& item : line->items)
      if (auto* field = dynamic_cast<FormFieldItem*>(item.get()); field && !id) id = field->controlId;
  ASSERT_NE(id, 0u);
  std::string dir = std::filesystem::temp_directory_path() / ("tm_fields_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  printer->path = dir + "/out.pdf";
  ASSERT_TRUE(printer->OnCmdMsg(57607, CN_COMMAND, nullptr, nullptr));
  FormFieldItem* field = printer->formFields().findById(id);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->field()->value, "typed");
  doc->RemoveView(printer);
  delete printer;
  std::filesystem::remove_all(dir);
}

TEST_F(WebPaint, PageTallerThanASheetPrintsInSheets) {
  if (system("command -v pdfinfo >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs poppler-utils";
  std::string page;
  for (int i = 1; i <= 400; ++i) {
    char line[32];
    snprintf(line, sizeof line, "<p>Line%03d", i);
    page += line;
  }
  auto* printer = new PdfView;
  doc->AddView(printer);
  HtmlDocument* html = parsePage(page);
  doc->setPage(html, nullptr, TRUE);
  std::string dir = std::filesystem::temp_directory_path() / ("tm_print_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  printer->path = dir + "/out.pdf";
  // File > Print reaches the view as a command, as the frame routes it.
  ASSERT_TRUE(printer->OnCmdMsg(57607, CN_COMMAND, nullptr, nullptr));
  doc->RemoveView(printer);
  delete printer;
  ASSERT_TRUE(std::filesystem::exists(dir + "/out.pdf"));
  std::string cmd = "pdfinfo " + dir + "/out.pdf | sed -n 's/^Pages: *//p' > " + dir + "/pages.txt";
  ASSERT_EQ(system(cmd.c_str()), 0);
  int sheets = 0;
  std::ifstream(dir + "/pages.txt") >> sheets;
  EXPECT_GT(sheets, 1);
  cmd = "pdftotext -layout " + dir + "/out.pdf " + dir + "/out.txt";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(dir + "/out.txt");
  std::stringstream all;
  all << in.rdbuf();
  // Each sheet starts with the line after the last one of the sheet before.
  std::string text = all.str();
  std::vector<std::string> sheetTexts;
  size_t start = 0;
  for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) sheetTexts.push_back(text.substr(start, ff - start));
  int expectedNext = 1, seen = 0;
  for (const std::string& s : sheetTexts) {
    std::istringstream words(s);
    std::string w;
    bool first = true;
    while (words >> w) {
      if (w.rfind("Line", 0) != 0) continue;
      int n = atoi(w.c_str() + 4);
      if (first) {
        EXPECT_EQ(n, expectedNext) << "a sheet starts with the first line that did not fit";
      }
      first = false;
      expectedNext = n + 1;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 400);
  EXPECT_EQ((int)sheetTexts.size(), sheets);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

std::string& requested() {
  static std::string s;
  return s;
}
std::string& posted() {
  static std::string s;
  return s;
}
struct RecordingHandler : public ProtocolHandler {
  void load(LoadRequest* r, const Link& link, LoadOwner*) override {
    requested() = link.text.str();
    request = r;
  }
  void post(LoadRequest* r, const Link& link, const Link& referer, const CString& body, LoadOwner*) override {
    requested() = link.text.str();
    posted() = body.str() + " from " + referer.text.str();
    request = r;
  }
};

class WebFormWidgets : public WebPaint {
 protected:
  void SetUp() override {
    WebPaint::SetUp();
    requested().clear();
    posted().clear();
    show("<form action=\"/find\"><input name=q><input type=password name=pw>"
         "<textarea name=t rows=3 cols=10>line</textarea><input type=checkbox name=c value=on checked>"
         "<input type=radio name=r value=a checked><input type=radio name=r value=b>"
         "<select name=one><option>x<option>y<option>z</select>"
         "<select name=many size=5><option>p<option>q<option>r</select><input type=submit></form>"
         "<form action=\"/other\" method=post><input name=o value=1></form>");
    setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new RecordingHandler; });
  }
  void TearDown() override {
    doc->deleteRequests();
    setProtocolHandlerFactory(nullptr);
    WebPaint::TearDown();
  }
  // The widgets in page order.
  std::vector<FormFieldItem*> fields() {
    std::vector<FormFieldItem*> out;
    for (const auto& l : *view->lines())
      for (const auto& item : l->items)
        if (auto* f = dynamic_cast<FormFieldItem*>(item.get())) out.push_back(f);
    return out;
  }
  HWND window(size_t i) { return fields()[i]->control()->m_hWnd; }
  BOOL key(size_t i, UINT vk) {
    MSG msg{};
    msg.hwnd = window(i);
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    return view->PreTranslateMessage(&msg);
  }
  void relayout() {
    view->OnUpdate(nullptr, InternetDoc::hintRelayout, nullptr);
    pump();
    view->UpdateWindow();
  }
  static std::string className(HWND h) {
    char name[32] = {};
    GetClassNameA(h, name, sizeof name);
    for (char& c : name) c = (char)toupper((unsigned char)c);
    return name;
  }
};

TEST_F(WebFormWidgets, WidgetsByKindAndSize) {
  std::vector<FormFieldItem*> f = fields();
  ASSERT_EQ(f.size(), 10u);
  for (FormFieldItem* item : f) ASSERT_NE(item->control(), nullptr);
  EXPECT_EQ(className(window(0)), "EDIT");
  EXPECT_TRUE(GetWindowLong(window(1), GWL_STYLE) & ES_PASSWORD);
  EXPECT_TRUE(GetWindowLong(window(2), GWL_STYLE) & ES_MULTILINE);
  EXPECT_FALSE(GetWindowLong(window(0), GWL_STYLE) & ES_MULTILINE);
  // A selection of size 1 is a combo box, of size 5 with 3 options a list 3 rows high.
  EXPECT_EQ(className(window(6)), "COMBOBOX");
  EXPECT_EQ(className(window(7)), "LISTBOX");
  EXPECT_EQ(f[7]->height % 3, 0);
  // The edit window is 3 smaller than its item, and 10 narrower still.
  CRect r;
  GetWindowRect(window(0), &r);
  EXPECT_EQ(r.Width(), f[0]->width - 3 - 10);
  EXPECT_EQ(r.Height(), f[0]->height - 3);
  // Text field: 20 characters wide and one line high.
  EXPECT_GT(f[0]->width, 20 * 4 + 20);
  EXPECT_EQ(f[2]->height, 3 * f[0]->height);
  // Checked states and selections come from the fields.
  EXPECT_EQ(SendMessageA(window(3), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(window(4), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(window(6), CB_GETCURSEL, 0, 0), 0);
}

// Sizes come from the page: none may overflow the field's measure, and a
// field with a size of nothing or less keeps its usual size and shows.
TEST_F(WebFormWidgets, SizesFromThePageStayWithinReason) {
  show("<form><input name=a size=2147483647><input name=b size=-1><input name=c size=\"5,2147483647\">"
       "<textarea name=d rows=2147483647 cols=2147483647></textarea><textarea name=e rows=-3 cols=0></textarea>"
       "<select name=f size=2147483647><option>x<option>y</select></form>");
  std::vector<FormFieldItem*> f = fields();
  ASSERT_EQ(f.size(), 6u);
  // The first two are on screen, so they have their windows.
  ASSERT_NE(f[0]->control(), nullptr);
  ASSERT_NE(f[1]->control(), nullptr);
  for (FormFieldItem* item : f) {
    EXPECT_GT(item->width, 3);
    EXPECT_GT(item->height, 3);
    EXPECT_LT(item->width, 20000);
    EXPECT_LT(item->height, 20000);
  }
  // "-1" reads as no size: the field is as wide as one without any.
  const int negative = f[1]->width;
  show("<form><input name=plain></form>");
  EXPECT_EQ(negative, fields()[0]->width);
}

TEST_F(WebFormWidgets, TabWrapsWithinItsForm) {
  std::vector<FormFieldItem*> f = fields();
  EXPECT_TRUE(key(8, VK_TAB));
  EXPECT_EQ(GetFocus(), window(0)) << "Tab on the last field goes to the first of the same form";
  platformInjectKey(VK_SHIFT, TRUE);
  pump();
  EXPECT_TRUE(key(0, VK_TAB));
  EXPECT_EQ(GetFocus(), window(8));
  platformInjectKey(VK_SHIFT, FALSE);
  pump();
  EXPECT_TRUE(key(9, VK_TAB));
  EXPECT_EQ(GetFocus(), window(9)) << "the other form's only field";
}

TEST_F(WebFormWidgets, TypedTextAndChecksSurviveRelayout) {
  SetWindowTextA(window(0), "typed words");
  SendMessageA(window(3), BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageA(view->m_hWnd, WM_COMMAND, MAKEWPARAM(fields()[3]->controlId, BN_CLICKED), (LPARAM)window(3));
  // The second radio button takes the group's check.
  SendMessageA(view->m_hWnd, WM_COMMAND, MAKEWPARAM(fields()[5]->controlId, BN_CLICKED), (LPARAM)window(5));
  EXPECT_EQ(SendMessageA(window(4), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  relayout();
  char text[64] = {};
  GetWindowTextA(window(0), text, sizeof text);
  EXPECT_STREQ(text, "typed words");
  EXPECT_EQ(SendMessageA(window(3), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(window(4), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(window(5), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(WebFormWidgets, EnterRules) {
  // Enter in a text area is a new line; nothing is sent.
  SetWindowTextA(window(2), "two\r\nlines");
  EXPECT_FALSE(key(2, VK_RETURN));
  EXPECT_TRUE(requested().empty());
  // Enter in a password field stores its text, then sends the form by GET.
  SetWindowTextA(window(1), "s3cret");
  EXPECT_TRUE(key(1, VK_RETURN));
  EXPECT_EQ(requested(), "http://host/find?pw=s3cret&t=two%0d%0alines&c=on&one=x&many=p&r=a");
  doc->deleteRequests();
  // Ctrl+Enter in the text area sends too.
  requested().clear();
  platformInjectKey(VK_CONTROL, TRUE);
  pump();
  EXPECT_TRUE(key(2, VK_RETURN));
  platformInjectKey(VK_CONTROL, FALSE);
  pump();
  EXPECT_FALSE(requested().empty());
  doc->deleteRequests();
  // The POST form: its body, with the page as the referring page.
  EXPECT_TRUE(key(9, VK_RETURN));
  EXPECT_EQ(requested(), "http://host/other");
  EXPECT_EQ(posted(), "o=1 from http://host/dir/page.html");
}

}  // namespace

namespace {

// Pages served by address; "slow" pages stop halfway and never end.
int fetches = 0;
struct PageHandler : public ProtocolHandler {
  void load(LoadRequest* r, const Link& link, LoadOwner* owner) override {
    request = r;
    ++fetches;
    std::string url = link.text.str();
    std::string body = "<title>" + url + "</title><p>Page " + url.substr(url.rfind('/') + 1);
    sink = createPageSink(link, FALSE);
    sink->setOwner(owner);
    sink->write(reinterpret_cast<const BYTE*>(body.data()), (UINT)body.size());
    r->completed(FALSE, sink->resultResource(), TRUE);
    if (url.find("slow") != std::string::npos) return;
    sink->end();
    DataSink* resource = sink->resultResource();
    delete sink;
    sink = nullptr;
    r->completed(TRUE, resource, TRUE);  // ends the request and this handler
  }
};

class WebNavigation : public WebPaint {
 protected:
  void SetUp() override {
    WebPaint::SetUp();
    installWebContentSinks();
    fetches = 0;
    setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new PageHandler; });
  }
  void TearDown() override {
    doc->deleteRequests();
    setProtocolHandlerFactory(nullptr);
    WebPaint::TearDown();
  }
  std::string pageText() {
    auto* html = dynamic_cast<HtmlDocument*>(doc->page());
    if (!html) return "";
    CString text;
    html->renderText(text, nullptr, FALSE);
    return text.str();
  }
};

TEST_F(WebNavigation, CacheReloadHistoryAndStop) {
  doc->followLink("http://nav/a", TRUE);
  doc->followLink("http://nav/b", TRUE);
  EXPECT_EQ(fetches, 2);
  EXPECT_NE(pageText().find("Page b"), std::string::npos);
  // Back: the cached page shows without a request.
  EXPECT_TRUE(doc->goBack());
  EXPECT_EQ(fetches, 2);
  EXPECT_NE(pageText().find("Page a"), std::string::npos);
  EXPECT_TRUE(doc->requests().empty());
  EXPECT_FALSE(doc->goBack());
  EXPECT_TRUE(doc->goForward());
  EXPECT_NE(pageText().find("Page b"), std::string::npos);
  // Reload fetches again.
  doc->reload();
  EXPECT_EQ(fetches, 3);
  EXPECT_NE(pageText().find("Page b"), std::string::npos);
  // Stop while a page is coming: what came stays, with the notice.
  doc->followLink("http://nav/slow", TRUE);
  EXPECT_EQ(doc->requests().size(), 1u);
  doc->stop();
  EXPECT_TRUE(doc->requests().empty());
  EXPECT_NE(pageText().find("Page slow"), std::string::npos);
  EXPECT_NE(pageText().find("Transfer interrupted"), std::string::npos);
}

TEST_F(WebNavigation, SaveCopyAndSource) {
  doc->followLink("http://nav/saved", TRUE);
  ASSERT_NE(doc->page(), nullptr);
  EXPECT_NE(doc->page()->viewSourceText(), nullptr);
  std::string path = (std::filesystem::temp_directory_path() / ("tm_save_" + std::to_string(getpid()) + ".txt")).string();
  EXPECT_TRUE(doc->saveAsText(path.c_str()));
  std::ifstream in(path);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_NE(saved.str().find("Page saved"), std::string::npos);
  std::filesystem::remove(path);
  doc->copyPage();
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  std::string copied = static_cast<const char*>(GlobalLock(data));
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_NE(copied.find("Page saved"), std::string::npos);
}

TEST_F(WebNavigation, HistoryComboKeepsThirty) {
  HistoryDlg dialog(doc);
  ASSERT_TRUE(dialog.createModeless(main));
  for (int i = 1; i <= 31; ++i) {
    Link l;
    l.text = ("http://h/" + std::to_string(i)).c_str();
    navigationHistory.add(l);
  }
  HWND combo = ::GetDlgItem(dialog.m_hWnd, 1000);
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 30);
  char top[64] = {};
  SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)top);
  EXPECT_STREQ(top, "http://h/31");
  EXPECT_GE(navigationHistory.count(), 31);
  dialog.DestroyWindow();
  EXPECT_EQ(navigationHistory.combo, nullptr);
}

}  // namespace
