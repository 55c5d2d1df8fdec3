// The class library's frames: command routing through view, document,
// frames and application, menu and bar updates, the layout of bars, the
// message bar, MDI children from a document template, and printing.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/base/home.h"
#include "platform/mfc/bars.h"
#include "platform/mfc/doc.h"
#include "platform/mfc/splitter.h"
#include "platform/mfc/view.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

enum : UINT {
  // The same number names the main frame's menu, its accelerator table and its title string, so a
  // single LoadFrame(kRes) needs all three registered under it.
  kRes = 9300,         // the main frame's resources
  kDocRes = 9301,      // the documents' frame resources
  kCmdView = 40001,    // handled by the view
  kCmdDoc = 40002,     // by the document
  kCmdChild = 40003,   // by the child frame
  kCmdMain = 40004,    // by the main frame
  kCmdApp = 40005,     // by the application
  kCmdNone = 40006,    // by nobody: greyed
  kCmdBoth = 40007,    // by the view and the main frame: the view wins
  kCmdOff = 40008,     // handled, but its update disables it
  kIndicator = 40100,  // a status-bar indicator without a handler
  kIndicatorSet = 40101,  // one whose handler sets its text
};

// Each recording handler appends a word and a space, so expected values end in a space and a
// command nobody runs leaves the string empty. It is shared by all the tests, so a test clears it
// just before the step it measures.
std::string trail;  // who handled what

struct Str {
  UINT id;
  const char* text;
};
// A command's text is its prompt, a newline, then its tip; only "Main prompt" reaches the message
// pane. The document string starts with an empty field, and its "Doc" is the base of the titles
// Doc1 and Doc2. An indicator's text is what its pane holds until an update handler replaces it.
const Str kStrings[] = {
    {kRes, "Tester"},
    {kDocRes, "\nDoc\nDocument"},
    {kCmdView, "View command prompt\nView tip"},
    {kCmdMain, "Main prompt\nMain tip"},
    {kIndicator, "99999"},
    {kIndicatorSet, "88888"},
};

// Ids without an entry, such as kCmdApp, give nullptr, so code asking for a string must cope with
// having none.
LPCSTR lookup(UINT id) {
  for (const Str& s : kStrings)
    if (s.id == id) return s.text;
  return nullptr;
}

// A popup is followed directly by its own items, and MF_END marks the last item of a level.
// "&Window" carries both flags because it ends the bar, while the item after it ends the popup;
// the bar therefore has two entries.
const MenuTemplateItem kMainMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, kCmdMain, "&Main"},
    {MF_END, kCmdApp, "&App"},
    {MF_POPUP | MF_END, 0, "&Window"},
    {MF_END, ID_WINDOW_CASCADE, "&Cascade"},
};
// The tests find these popups by position: File is 0, Edit is 1 with six items, Window is 2.
// Moving or adding entries means changing those indexes and counts too.
const MenuTemplateItem kDocMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, kCmdMain, "&Main"},
    {MF_END, kCmdApp, "&App"},
    {MF_POPUP, 0, "&Edit"},
    {0, kCmdView, "&View"},
    {0, kCmdDoc, "&Doc"},
    {0, kCmdChild, "&Child"},
    {0, kCmdNone, "&None"},
    {0, kCmdBoth, "&Both"},
    {MF_END, kCmdOff, "&Off"},
    {MF_POPUP | MF_END, 0, "&Window"},
    {0, ID_WINDOW_CASCADE, "&Cascade"},
    {MF_END, ID_WINDOW_TILE_HORZ, "&Tile"},
};
const ACCEL kMainAccel[] = {{FVIRTKEY | FCONTROL, 'M', kCmdMain}};

class TestApp : public CWinApp {
 public:
  void OnApp() { trail += "app "; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
  ON_COMMAND(kCmdApp, OnApp)
END_MESSAGE_MAP()

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)
 public:
  void OnDoc() { trail += "doc "; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
  ON_COMMAND(kCmdDoc, OnDoc)
END_MESSAGE_MAP()

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)
 public:
  void OnDraw(CDC* dc) override {
    RECT r{10, 10, 60, 40};
    ::FillRect(dc->m_hDC, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  }
  void OnPrepareDC(CDC* dc, CPrintInfo* info) override {
    CView::OnPrepareDC(dc, info);
    // Set after the base call so that this answer is the one that stands. It is asked before each
    // page: 1 and 2 give TRUE, 3 gives FALSE and ends the job. When the view is prepared for the
    // screen, info is null.
    if (info) info->m_bContinuePrinting = info->m_nCurPage <= 2;  // two pages
  }
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    // The path has to be in pdfPath before the print command is sent, because it is read here, at
    // the start of the job.
    info->m_strOutput = pdfPath.c_str();
    return DoPreparePrinting(info);
  }
  void OnBeginPrinting(CDC*, CPrintInfo*) override { trail += "begin "; }
  void OnPrint(CDC* dc, CPrintInfo* info) override {
    trail += "page" + std::to_string(info->m_nCurPage) + " ";
    // The base class calls OnDraw, so each page gets the same black rectangle as the window.
    CView::OnPrint(dc, info);
  }
  void OnEndPrinting(CDC*, CPrintInfo*) override { trail += "end "; }
  void OnViewCmd() { trail += "view "; }
  void OnBoth() { trail += "view-both "; }
  // Static because the template creates the view from its runtime class, which leaves a test no
  // chance to hand a path to the object.
  static std::string pdfPath;
  DECLARE_MESSAGE_MAP()
};
std::string TestView::pdfPath;
IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
  ON_COMMAND(kCmdView, OnViewCmd)
  ON_COMMAND(kCmdBoth, OnBoth)
  ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
END_MESSAGE_MAP()

class TestChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(TestChild)
 public:
  void OnChild() { trail += "child "; }
  void OnOff() { trail += "off "; }
  void OnUpdateOff(CCmdUI* ui) { ui->Enable(FALSE); }
  // The view handles this command but has no update handler for it, so the update request travels
  // on to the child frame. Running a command and updating its item may thus be the work of
  // different classes.
  void OnUpdateView(CCmdUI* ui) {
    ui->SetCheck(1);
    ui->SetText("&View now");
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestChild, CMDIChildWnd)
BEGIN_MESSAGE_MAP(TestChild, CMDIChildWnd)
  ON_COMMAND(kCmdChild, OnChild)
  ON_COMMAND(kCmdOff, OnOff)
  ON_UPDATE_COMMAND_UI(kCmdOff, OnUpdateOff)
  ON_UPDATE_COMMAND_UI(kCmdView, OnUpdateView)
END_MESSAGE_MAP()

class MainFrame : public CMDIFrameWnd {
 public:
  CStatusBar status;
  CToolBar tools;
  void OnMain() { trail += "main "; }
  void OnBoth() { trail += "main-both "; }
  // The radio mark shows up as MF_CHECKED on the menu item and as TBBS_CHECKED on the tool bar
  // button; the tests check both.
  void OnUpdateMain(CCmdUI* ui) { ui->SetRadio(TRUE); }
  void OnUpdateIndicator(CCmdUI* ui) {
    // No command handler exists for this id that could make the pane count as enabled, so the
    // update handler does it itself. Its neighbour kIndicator has no handler at all and ends up
    // disabled.
    ui->Enable(TRUE);
    ui->SetText("12k");
  }
  int OnCreate(LPCREATESTRUCT cs) {
    // The base class goes first because it builds the MDI client window that the bars are laid out
    // around. Returning -1 here or below makes the window's creation fail, which SetUp catches
    // through LoadFrame.
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    // The separator makes pane 0, the stretching message pane; the indicators follow as panes 1
    // and 2.
    static const UINT indicators[] = {ID_SEPARATOR, kIndicator, kIndicatorSet};
    if (!status.Create(this) || !status.SetIndicators(indicators, 3)) return -1;
    // Separators count as buttons, so the indexes used in the tests are 0 for kCmdMain, 2 for
    // kCmdApp and 3 for kCmdNone.
    static const UINT buttons[] = {kCmdMain, ID_SEPARATOR, kCmdApp, kCmdNone};
    if (!tools.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_FLYBY | CBRS_TOOLTIPS)) return -1;
    tools.SetButtons(buttons, 4);
    // Laid out again once both bars exist, so that each gets its edge and the MDI client the rest.
    RecalcLayout();
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MainFrame, CMDIFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(kCmdMain, OnMain)
  ON_COMMAND(kCmdBoth, OnBoth)
  ON_UPDATE_COMMAND_UI(kCmdMain, OnUpdateMain)
  ON_UPDATE_COMMAND_UI(kIndicatorSet, OnUpdateIndicator)
END_MESSAGE_MAP()

class Frames : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The strings, menus and accelerators must be registered before LoadFrame, which looks them up
    // by id.
    AfxSetStringTable(lookup);
    platformAddMenuResource(kRes, kMainMenu);
    platformAddMenuResource(kDocRes, kDocMenu);
    platformAddAcceleratorResource(kRes, kMainAccel);
    trail.clear();
    app = new TestApp;
    main = new MainFrame;
    ASSERT_TRUE(main->LoadFrame(kRes, WS_OVERLAPPEDWINDOW));
    app->m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    // The template is not handed to the application, so the fixture keeps ownership and deletes it
    // in TearDown.
    tmpl = new CMultiDocTemplate(kDocRes, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestChild),
                                 RUNTIME_CLASS(TestView));
  }
  void TearDown() override {
    // The frame deletes itself with its window, so it is destroyed and not deleted. It goes before
    // the template and the application because its open children still use them. A test that
    // closes the frame itself must set main to nullptr, or this line would read a deleted object.
    if (main && ::IsWindow(main->m_hWnd)) main->DestroyWindow();
    delete tmpl;
    delete app;
    AfxSetStringTable(nullptr);
    UiTest::TearDown();
  }
  // Sends a menu command to the main frame, as choosing the item does.
  void command(UINT id) { main->SendMessage(WM_COMMAND, id, 0); }
  // Copied into a std::string so that EXPECT_EQ compares the characters and not two pointers.
  std::string paneText(int i) { return std::string(static_cast<LPCSTR>(main->status.GetPaneText(i))); }

  TestApp* app = nullptr;
  MainFrame* main = nullptr;
  CMultiDocTemplate* tmpl = nullptr;
};

TEST_F(Frames, CommandsRouteThroughViewDocumentFramesAndApplication) {
  // A null path makes a new, empty document. Its child frame becomes the active one, which is what
  // puts a view, a document and a child frame on the command's route.
  ASSERT_TRUE(tmpl->OpenDocumentFile(nullptr));
  struct Case {
    UINT id;
    const char* handled;
  } cases[] = {
      {kCmdView, "view "},        {kCmdDoc, "doc "},   {kCmdChild, "child "},
      {kCmdMain, "main "},        {kCmdApp, "app "},   {kCmdNone, ""},
      {kCmdBoth, "view-both "},   {kCmdOff, ""},  // its update disables it, so it does not run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    trail.clear();
    command(c.id);
    // The first handler found ends the routing: for kCmdBoth the trail holds "view-both " alone,
    // without "main-both ".
    EXPECT_EQ(trail, c.handled);
  }
  // Without a child the same commands stop at the main frame and the application.
  main->MDIGetActive()->MDIDestroy();
  trail.clear();
  // The view, document and child commands now find nobody and add nothing, while kCmdBoth falls
  // through to the main frame.
  for (UINT id : {kCmdView, kCmdDoc, kCmdChild, kCmdMain, kCmdApp, kCmdBoth}) command(id);
  EXPECT_EQ(trail, "main app main-both ");
}

TEST_F(Frames, MenuItemsAndBarButtonsFollowTheUpdateHandlers) {
  ASSERT_TRUE(tmpl->OpenDocumentFile(nullptr));
  HMENU bar = ::GetMenu(main->m_hWnd);
  HMENU edit = ::GetSubMenu(bar, 1);
  ASSERT_EQ(::GetMenuItemCount(edit), 6);
  // This is the message Windows sends just before a popup opens, and the frame answers it by
  // running the update handlers over the items. The 1 is the popup's position in the bar.
  main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 1);
  struct Case {
    UINT id;
    UINT state;  // greyed and checked bits
  } cases[] = {
      {kCmdView, MF_CHECKED}, {kCmdDoc, 0}, {kCmdChild, 0}, {kCmdNone, MF_GRAYED}, {kCmdOff, MF_GRAYED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Only the two bits under test are kept, since GetMenuState returns others as well.
    EXPECT_EQ(::GetMenuState(edit, c.id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), c.state);
  }
  char text[32];
  ::GetMenuStringA(edit, kCmdView, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&View now");
  HMENU file = ::GetSubMenu(bar, 0);
  main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_EQ(::GetMenuState(file, kCmdMain, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));  // SetRadio

  // The tool bar: a button without a handler is disabled, a radio is checked;
  // the status bar's indicator without a handler shows no text.
  app->OnIdle(0);
  EXPECT_EQ(main->tools.GetButtonStyle(3) & TBBS_DISABLED, UINT(TBBS_DISABLED));
  EXPECT_EQ(main->tools.GetButtonStyle(0) & TBBS_CHECKED, UINT(TBBS_CHECKED));
  EXPECT_EQ(main->tools.GetButtonStyle(2) & TBBS_DISABLED, 0u);
  EXPECT_EQ(main->status.GetPaneStyle(1) & SBPS_DISABLED, UINT(SBPS_DISABLED));
  EXPECT_EQ(main->status.GetPaneStyle(2) & SBPS_DISABLED, 0u);
  EXPECT_EQ(main->status.GetPaneText(2), CString("12k"));
  // Paints at once, so that the pixels read below show the new pane texts.
  main->status.UpdateWindow();
  // Counts the dark pixels inside a pane, leaving out a margin of 3 at the sides and 2 above and
  // below so that the border is not taken for text. A pixel is dark when its three channels add up
  // to less than 200: black gives 0 and counts, a middle grey of 128 each gives 384 and does not.
  auto ink = [&](int pane) {
    RECT r;
    main->status.GetItemRect(pane, &r);
    int dark = 0;
    for (LONG y = r.top + 2; y < r.bottom - 2; ++y)
      for (LONG x = r.left + 3; x < r.right - 3; ++x) {
        const COLORREF c = platformWindowPixel(main->status.m_hWnd, x, y);
        if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) ++dark;
      }
    return dark;
  };
  EXPECT_EQ(ink(1), 0) << "a disabled indicator draws no text";
  EXPECT_GT(ink(2), 0);
  // A button's image can change in place.
  main->tools.SetButtonInfo(2, kCmdApp, TBBS_BUTTON, 14);
  UINT id = 0, style = 0;
  int image = 0;
  main->tools.GetButtonInfo(2, id, style, image);
  EXPECT_EQ(image, 14);
  // A click on a button sends its command to the frame.
  RECT r;
  main->tools.GetItemRect(2, &r);
  trail.clear();
  // Press and release fall on the same point, 3 pixels inside the button, which makes a complete
  // click. The command then takes the normal route through the frame to the application.
  main->tools.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 3, r.top + 3));
  main->tools.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(r.left + 3, r.top + 3));
  EXPECT_EQ(trail, "app ");
}

TEST_F(Frames, TheFirstPaintOfTheBarsFollowsTheUpdateHandlers) {
  // No idle time has run yet.
  main->UpdateWindow();
  // UpdateWindow paints before it returns, so the styles checked below are those the first paint
  // used.
  main->tools.UpdateWindow();
  main->status.UpdateWindow();
  EXPECT_EQ(main->tools.GetButtonStyle(3) & TBBS_DISABLED, UINT(TBBS_DISABLED));
  EXPECT_EQ(main->tools.GetButtonStyle(0) & TBBS_CHECKED, UINT(TBBS_CHECKED));
  EXPECT_EQ(main->status.GetPaneStyle(1) & SBPS_DISABLED, UINT(SBPS_DISABLED));
}

TEST_F(Frames, FileExitIsEnabledAndClosesTheMainWindow) {
  // Neither menu template has an exit item, so the test builds a popup of its own and has the
  // frame update it.
  HMENU file = ::CreatePopupMenu();
  ::AppendMenuA(file, MF_STRING, ID_APP_EXIT, "E&xit");
  main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_EQ(::GetMenuState(file, ID_APP_EXIT, MF_BYCOMMAND) & MF_GRAYED, 0u);
  ::DestroyMenu(file);
  // Kept apart because the frame object is gone after the command, and main->m_hWnd could no
  // longer be read.
  HWND frame = main->m_hWnd;
  command(ID_APP_EXIT);
  EXPECT_FALSE(::IsWindow(frame));
  EXPECT_EQ(app->m_pMainWnd, nullptr);
  main = nullptr;  // the frame deleted itself with its window
}

TEST_F(Frames, BarsTakeTheEdgesAndTheMessagePaneShowsPrompts) {
  CRect client, tb, sb, pane;
  main->GetClientRect(&client);
  main->tools.GetWindowRect(&tb);
  main->status.GetWindowRect(&sb);
  ::GetWindowRect(main->m_hWndMDIClient, &pane);
  // Window rectangles come in screen coordinates; they are brought into the frame's client area so
  // that they can be compared with its edges and with one another.
  main->ScreenToClient(&tb);
  main->ScreenToClient(&sb);
  main->ScreenToClient(&pane);
  EXPECT_EQ(tb.top, 0);
  EXPECT_EQ(tb.Width(), client.Width());
  EXPECT_EQ(sb.bottom, client.bottom);
  // The client window touches both bars exactly, with neither a gap nor an overlap.
  EXPECT_EQ(pane.top, tb.bottom);
  EXPECT_EQ(pane.bottom, sb.top);
  // Hiding the tool bar gives its room to the pane.
  main->ShowControlBar(&main->tools, FALSE, FALSE);
  ::GetWindowRect(main->m_hWndMDIClient, &pane);
  main->ScreenToClient(&pane);
  EXPECT_EQ(pane.top, 0);

  // Title from the string table; the status bar's window text is its first pane.
  CString title;
  main->GetWindowText(title);
  EXPECT_STREQ(title, "Tester");
  main->status.SetWindowText("hello");
  EXPECT_EQ(paneText(0), "hello");
  EXPECT_EQ(paneText(1), "99999");
  // Selecting a menu item shows its prompt; the menu closing brings the idle prompt.
  main->SendMessage(WM_MENUSELECT, MAKEWPARAM(kCmdMain, MF_HILITE), reinterpret_cast<LPARAM>(::GetMenu(main->m_hWnd)));
  EXPECT_EQ(paneText(0), "Main prompt");
  // Flags of 0xFFFF with a null menu are how Windows reports that the menu has closed.
  main->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  EXPECT_EQ(paneText(0), "Ready");
  // The frame's accelerators work through PreTranslateMessage.
  trail.clear();
  // The key message carries only the M; whether Control is down is taken from the keyboard state,
  // so the key is pressed for real and pumped through first. It is released again afterwards so
  // that it does not stay down for later tests.
  platformInjectKey(VK_CONTROL, TRUE);
  pump();
  MSG m{main->m_hWnd, WM_KEYDOWN, 'M', 1, 0, {0, 0}};
  EXPECT_TRUE(main->PreTranslateMessage(&m));
  platformInjectKey(VK_CONTROL, FALSE);
  pump();
  EXPECT_EQ(trail, "main ");
}

TEST_F(Frames, DocumentsOpenInMdiChildrenThatSwitchTheMenu) {
  // Remembered so that the end of the test can check that this very menu comes back, not just one
  // like it.
  HMENU own = ::GetMenu(main->m_hWnd);
  EXPECT_EQ(::GetMenuItemCount(own), 2);
  CDocument* a = tmpl->OpenDocumentFile(nullptr);
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->GetTitle(), "Doc1");
  HMENU shared = ::GetMenu(main->m_hWnd);
  EXPECT_EQ(shared, tmpl->m_hMenuShared);  // the child's menu while it is active
  CDocument* b = tmpl->OpenDocumentFile(nullptr);
  ASSERT_TRUE(b);
  CMDIChildWnd* active = main->MDIGetActive();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->GetActiveDocument(), b);
  // The window menu lists both.
  HMENU window = ::GetSubMenu(shared, 2);
  // Two items from the template, a separator and one line for each child: 2 + 1 + 2 = 5.
  EXPECT_EQ(::GetMenuItemCount(window), 5);
  // Maximized, the child's title joins the frame's.
  main->MDIMaximize(active);
  // The idle pass lets the frame bring its title up to date before it is read.
  app->OnIdle(0);
  CString title;
  main->GetWindowText(title);
  EXPECT_STREQ(title, "Tester - [Doc2]");
  // Closing the documents closes their frames; the frame's own menu returns.
  b->OnCloseDocument();
  // With the second child gone the first becomes active again. A closed document deletes itself,
  // so b must not be used from here on, nor a after its own close.
  EXPECT_EQ(main->MDIGetActive()->GetActiveDocument(), a);
  a->OnCloseDocument();
  EXPECT_EQ(main->MDIGetActive(), nullptr);
  EXPECT_EQ(::GetMenu(main->m_hWnd), own);
  // The template lists its open documents; a null first position means that both have been taken
  // off.
  EXPECT_EQ(tmpl->GetFirstDocPosition(), nullptr);
}

TEST_F(Frames, ChildFramesSharingALoadedTableKeepItWhenOneCloses) {
  CDocument* a = tmpl->OpenDocumentFile(nullptr);
  CMDIChildWnd* first = main->MDIGetActive();
  CDocument* b = tmpl->OpenDocumentFile(nullptr);
  CMDIChildWnd* second = main->MDIGetActive();
  ASSERT_TRUE(a && b && first && second && first != second);
  // Loaded once and handed to every child, as the document windows do.
  HACCEL shared = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCE(kRes));
  ASSERT_TRUE(shared);
  first->m_hAccelTable = shared;
  second->m_hAccelTable = shared;
  a->OnCloseDocument();
  // With no buffer, the call returns the number of entries in the table, here one. Zero would mean
  // that closing the child had destroyed a table it merely shared.
  EXPECT_GT(::CopyAcceleratorTableA(shared, nullptr, 0), 0);
  b->OnCloseDocument();
  EXPECT_GT(::CopyAcceleratorTableA(shared, nullptr, 0), 0);
}

TEST_F(Frames, PrintingAViewWritesItsPagesToAPdf) {
  ASSERT_TRUE(tmpl->OpenDocumentFile(nullptr));
  TestView::pdfPath = std::string(platformHomeDir()) + "/view.pdf";
  trail.clear();
  // Static so that the lambda below can reach it: a lambda passed as a plain function pointer
  // cannot capture locals.
  static std::string asked;
  asked.clear();
  // Stands in for the user at the print dialog: it notes the dialog's name and answers OK, so the
  // command runs through without waiting for input.
  PlatformModalHandler previous = platformSetModalHandler(
      [](const PlatformModalRequest& request, void*) -> int {
        asked = request.name;
        return IDOK;  // all pages
      },
      nullptr);
  command(ID_FILE_PRINT);
  // Put back before any check, so that the handler does not remain for later tests.
  platformSetModalHandler(previous, nullptr);
  EXPECT_EQ(asked, "Print");
  EXPECT_EQ(trail, "begin page1 page2 end ");
  std::ifstream in(TestView::pdfPath, std::ios::binary);
  // The extra parentheses around the first argument keep the line from being read as a function
  // declaration.
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  size_t pages = 0;
  // "/Type /Page" also matches the start of "/Type /Pages", the node that groups the pages.
  // Comparing 12 characters drops that one, so only real pages are counted.
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  EXPECT_EQ(pages, 2u);
}

class SplitFrame : public CFrameWnd {
 public:
  CSplitterWnd split;
  // Runs while the frame is being created. The context is passed on to both views, which is how
  // they get the document; a FALSE makes the frame's creation fail.
  BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
    if (!split.CreateStatic(this, 2, 1)) return FALSE;
    if (!split.CreateView(0, 0, RUNTIME_CLASS(TestView), CSize(200, 180), context) ||
        !split.CreateView(1, 0, RUNTIME_CLASS(TestView), CSize(200, 140), context))
      return FALSE;
    // The second argument is the row's ideal height and the third its minimum, below which the row
    // is hidden.
    split.SetRowInfo(0, 180, 20);
    split.SetRowInfo(1, 140, 20);
    return TRUE;
  }
};

TEST_F(Frames, AStaticSplitterGivesRowsTheirIdealSizesAndHidesARowBelowItsMinimum) {
  // Made by hand, without a template, so the context below is what ties it to the views.
  auto* doc = new TestDoc;
  CCreateContext context;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = RUNTIME_CLASS(TestView);
  auto* f = new SplitFrame;
  ASSERT_TRUE(f->CFrameWnd::Create(nullptr, "split", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 400), nullptr, nullptr, 0,
                                   &context));
  CWnd* top = f->split.GetPane(0, 0);
  CWnd* bottom = f->split.GetPane(1, 0);
  ASSERT_TRUE(top && bottom);
  EXPECT_EQ(static_cast<CView*>(top)->GetDocument(), doc);
  CRect client, rt, rb;
  f->split.GetClientRect(&client);
  top->GetWindowRect(&rt);
  bottom->GetWindowRect(&rb);
  EXPECT_EQ(rt.Height(), 180);
  // The last row takes whatever the first row and the bar leave, not its ideal height of 140.
  EXPECT_EQ(rb.Height(), client.Height() - 180 - CSplitterWnd::kBar);
  // Too little room for the lower row's minimum: it is hidden.
  f->MoveWindow(0, 0, 300, 220);
  int cur = 0, min = 0;
  f->split.GetRowInfo(1, cur, min);
  // Of a window 220 high, the title bar and borders, the upper row's 180 and the splitter bar
  // leave less than the minimum of 20. The row's pane still exists, but without WS_VISIBLE.
  EXPECT_LT(cur, 20);
  EXPECT_FALSE(bottom->GetStyle() & WS_VISIBLE);
  f->DestroyWindow();  // the views go, and the document with its last view
}

}  // namespace

namespace {

TEST_F(Frames, AFrameMadeWithTheDefaultRectangleGetsTheSystemsPlace) {
  auto* frame = new CFrameWnd;
  // No rectangle is given, so the default one applies and the system picks place and size. The
  // checks ask only for a usable minimum, since the exact numbers are not fixed.
  ASSERT_TRUE(frame->Create(nullptr, "Default", WS_OVERLAPPEDWINDOW));
  CRect r;
  frame->GetWindowRect(&r);
  EXPECT_GE(r.Width(), 320);
  EXPECT_GE(r.Height(), 240);
  // Also frees the frame, which deletes itself with its window.
  frame->DestroyWindow();
}

}  // namespace
