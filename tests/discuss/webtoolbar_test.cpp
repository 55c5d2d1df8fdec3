// The Web pane on a Dorvel window's band: its tool bar stands at the band's
// right end, and FYI about a page offers the page's address and title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discuss/dorvelwindow.h"
#include "discuss/hypertextpane.h"
#include "discuss/pickerdlg.h"
#include "internet/protocolhandler.h"
#include "platform/mfc/winapp.h"
#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "tests/discuss/treesession.h"
#include "webdoc/htmldocument.h"
#include "webdoc/htmlparser.h"

namespace {

// Gives the program an application object, whose main window pointer the fixture sets and clears.
class TestApp : public CWinApp {};

// Stands in for the user at each modal dialog: it notes the request's name and answers IDCANCEL,
// so no test waits for input. The handler is a static function and reaches the fixture's object
// through the context pointer.
struct Dialogs {
  std::vector<std::string> names;
  CString address, title;
  static int handle(const PlatformModalRequest& request, void* context) {
    auto* self = static_cast<Dialogs*>(context);
    self->names.push_back(request.name ? request.name : "");
    // The page's address and title are copied here because the dialog object can be gone once the
    // request is answered. Any other modal request adds only its name.
    if (auto* fyi = dynamic_cast<CPickerDlg*>(CWnd::FromHandlePermanent(request.window))) {
      self->address = fyi->pageAddress;
      self->title = fyi->pageTitle;
    }
    return IDCANCEL;
  }
};

// Loads that never finish: the pages a test shows it sets itself.
struct HeldHandler : public ProtocolHandler {
  void load(LoadRequest* r, const Link&, LoadOwner*) override { request = r; }
};

// Parses a complete page in one write. The caller uses the returned document after the local
// parser is destroyed, so the document must not depend on the parser's life.
HtmlDocument* parsePage(const std::string& page, const char* address) {
  Link link;
  link.text = address;
  HtmlParser parser(link, FALSE, TRUE);
  parser.write(reinterpret_cast<const BYTE*>(page.data()), UINT(page.size()));
  parser.end();
  return parser.document();
}

class WebToolBar : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddProgramPictures();
    platformSetModalHandler(Dialogs::handle, &dialogs);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    setProtocolHandlerFactory([](const Link&) -> ProtocolHandler* { return new HeldHandler; });
  }
  // Takes things down from the inside out: the viewer goes while its MDI parent still exists, and
  // waiting messages are dispatched before the main window follows. The hooks come off last, since
  // closing windows may still call them.
  void TearDown() override {
    if (frame) frame->DestroyWindow();
    pump();
    CPalvoraViewer::swapWebMenu(0);
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
    setProtocolHandlerFactory(nullptr);
  }
  static void pump() {
    // Returns as soon as the queue is empty, so it never waits for a message.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
  Dialogs dialogs;
  TreeSession tree;
  CPalvoraViewer* frame = nullptr;
};

TEST_F(WebToolBar, TheBarStandsAtTheBandsRightEndWithItsButtons) {
  frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  ASSERT_TRUE(band->openInWebView(nullptr, tree.session, "http://www.example/a.html", TRUE));
  HypertextPane* pane = band->webPane();
  ASSERT_NE(pane, nullptr);
  CToolBar* bar = pane->toolBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(webToolBar, bar);
  // Separators take up an index too: the third button, 6024, is item 3, not item 2.
  const UINT expected[] = {6031, 6032, ID_SEPARATOR, 6024, ID_SEPARATOR, 165};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bar->GetItemID(i), expected[i]) << i;
  // Each button has its tip: the part of its command's string after the line break.
  for (UINT id : expected) {
    if (id == ID_SEPARATOR) continue;
    LPCSTR s = AfxLookupString(id);
    // strchr points at the line break itself, so tip[1] is the tip's first character; a string
    // that ends at the break fails as well.
    const char* tip = s ? strchr(s, '\n') : nullptr;
    EXPECT_TRUE(tip && tip[1]) << "button " << id << " has the string " << (s ? s : "(none)");
  }
  EXPECT_TRUE(bar->IsWindowVisible());
  CRect client, r;
  band->GetClientRect(&client);
  bar->GetWindowRect(&r);
  // The bar's rectangle comes in screen points and must be in the band's own before it is compared
  // with the band's width.
  band->ScreenToClient(&r);
  // Right edge at the band's width + 2, bottom 5 above the pane's top (69).
  EXPECT_EQ(r.right, client.Width() + 2);
  EXPECT_EQ(r.bottom, CTileWnd::kBandBottom + 1 - 5);
  frame->DestroyWindow();
  // Keeps TearDown from destroying the window a second time. The test closes it early to see that
  // the global webToolBar pointer is cleared with its bar.
  frame = nullptr;
  pump();
  EXPECT_EQ(webToolBar, nullptr);
}

TEST_F(WebToolBar, FyiOffersThePagesAddressAndTitle) {
  frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  const char* url = "http://www.example/menu.html";
  ASSERT_TRUE(band->openInWebView(nullptr, tree.session, url, TRUE));
  HypertextView* view = band->webPane()->view();
  ASSERT_NE(view, nullptr);
  // No page yet: nothing to tell anyone about.
  view->SendMessage(WM_COMMAND, 61226, 0);
  // The command has to end without raising any modal request while the pane has no page.
  EXPECT_TRUE(dialogs.names.empty());
  DataSink* shown = parsePage("<title>Lunch menu</title><p>Soup</p>", url);
  band->webPane()->document()->setPage(shown, nullptr, TRUE);
  view->SendMessage(WM_COMMAND, 61226, 0);
  // Stops the test here if no dialog came, as names[0] below would read past an empty vector.
  ASSERT_EQ(dialogs.names.size(), 1u);
  EXPECT_EQ(dialogs.names[0], "#10005");
  EXPECT_EQ(std::string(dialogs.address), url);
  EXPECT_EQ(std::string(dialogs.title), "Lunch menu");
}

// Shows a document that is still being parsed, then feeds it the title. The tile must go from the
// address to the title, and stay one tile.
TEST_F(WebToolBar, TheTileTakesAPagesTitleThatArrivesAfterItsFirstBytes) {
  frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  const char* url = "http://www.example/long.html#part";
  ASSERT_TRUE(band->openInWebView(nullptr, tree.session, url, TRUE));
  InternetDoc* doc = band->webPane()->document();
  // The page is shown as soon as its header is in: its title is its address.
  Link link;
  // The parser's link lacks the "#part" of the address opened, and the first title expected below
  // lacks it too.
  link.text = "http://www.example/long.html";
  HtmlParser parser(link, FALSE, TRUE);
  // Nothing has been written to the parser yet, so the document has no title of its own.
  doc->setPage(parser.document(), nullptr, TRUE);
  ASSERT_GE(band->pathTiles().size(), 2u);
  EXPECT_EQ(std::string(band->pathTiles().back()->title()), "http://www.example/long.html");
  const std::string rest = "<title>Long &amp; short</title><p>Text</p>";
  // This fills the same document the pane already shows, so setPage isn't called again; the data
  // hint below tells of the change. The entity is decoded on the way: "Long &amp; short" becomes
  // "Long & short".
  parser.write(reinterpret_cast<const BYTE*>(rest.data()), UINT(rest.size()));
  doc->updateIfLoaded(InternetDoc::hintData);
  EXPECT_EQ(std::string(band->pathTiles().back()->title()), "Long & short");
  parser.end();
  doc->updateIfLoaded(InternetDoc::hintDone);
  EXPECT_EQ(std::string(band->pathTiles().back()->title()), "Long & short");
  // A new title must rename the page's tile; adding another would make three.
  EXPECT_EQ(band->pathTiles().size(), 2u) << "one tile names the page";
}

// Opens a page in a plain child window of the main frame, with no session and no band around it:
// the pane must come up all the same, with a null tool bar.
TEST_F(WebToolBar, APaneOutsideABandHasNoBar) {
  auto* wnd = new CParticipantWnd;
  ASSERT_TRUE(wnd->CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), main, 100));
  ASSERT_TRUE(wnd->openInWebView(nullptr, nullptr, "http://www.example/c.html", TRUE));
  ASSERT_NE(wnd->webPane(), nullptr);
  EXPECT_EQ(wnd->webPane()->toolBar(), nullptr);
  wnd->DestroyWindow();
  // This window doesn't delete itself when destroyed, so the test does, after DestroyWindow.
  delete wnd;
  pump();
}

}  // namespace
