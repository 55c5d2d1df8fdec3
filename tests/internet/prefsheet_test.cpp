// The Preferences sheet: the OK order over the pages that were shown, the
// checks that keep it open, Cancel that applies nothing, and the Viewers
// page's rows.
#include "internet/prefsheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internet/internetconfig.h"
#include "items/username.h"
#include "platform/help/helpfile.h"
#include "platform/help/winhelp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/inifile.h"
#include "tests/support/temp_home.h"

namespace {

using Handler = std::function<int(const PlatformModalRequest&)>;

// The modal hook takes a plain function and a context pointer; the context is the Handler that
// run() keeps alive while the sheet is up.
int callHandler(const PlatformModalRequest& r, void* ctx) { return (*static_cast<Handler*>(ctx))(r); }

// Gives null for a window that has no permanent CPreferencesSheet object. Scripts use the result
// unchecked, so they must deal with message boxes and the viewer dialog first.
CPreferencesSheet* sheetOf(const PlatformModalRequest& r) {
  return dynamic_cast<CPreferencesSheet*>(CWnd::FromHandlePermanent(r.window));
}

void setText(CWnd& page, int id, const char* text) { ::SetDlgItemTextA(page.m_hWnd, id, text); }
// BM_CLICK is sent, not posted, so the page has handled the press by the time this returns.
void click(CWnd& page, int id) { ::SendMessageA(::GetDlgItem(page.m_hWnd, id), BM_CLICK, 0, 0); }
// CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand; without it the page
// would not refill the lists that depend on this one.
void choose(CWnd& page, int comboId, int index) {
  HWND combo = ::GetDlgItem(page.m_hWnd, comboId);
  ::SendMessageA(combo, CB_SETCURSEL, WPARAM(index), 0);
  ::SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), LPARAM(combo));
}
std::string comboText(CWnd& page, int comboId) {
  HWND combo = ::GetDlgItem(page.m_hWnd, comboId);
  LRESULT at = ::SendMessageA(combo, CB_GETCURSEL, 0, 0);
  // Tells a combo without a selection from one whose selected text is empty.
  if (at == CB_ERR) return "<none>";
  char text[256] = {};
  ::SendMessageA(combo, CB_GETLBTEXT, WPARAM(at), LPARAM(text));
  return text;
}
int comboCount(CWnd& page, int comboId) { return int(page.SendDlgItemMessage(comboId, CB_GETCOUNT, 0, 0)); }
// LB_GETTEXT is given no buffer size, so a row must fit in 512 characters with its closing zero.
// Columns are parted by tabs.
std::string listRow(CWnd& page, int row) {
  char text[512] = {};
  page.SendDlgItemMessage(ViewersPage::kListId, LB_GETTEXT, WPARAM(row), LPARAM(text));
  return text;
}
int listSelection(CWnd& page) { return int(page.SendDlgItemMessage(ViewersPage::kListId, LB_GETCURSEL, 0, 0)); }

// Reads through a new CIniFile, so checks see the stored settings and not the globals. The default
// "<absent>" keeps a missing key apart from one stored empty.
CString stored(LPCSTR section, LPCSTR key) { return CIniFile().getString(section, key, "<absent>"); }

int restarts = 0;
int toolbarRefreshes = 0;
// WM_SYSCOLORCHANGE messages seen per window. Looking up a window that got none adds a zero entry,
// so empty() is meaningful only before such lookups.
std::map<HWND, int> sysColorChanges;

class PreferencesTest : public ::testing::Test {
 protected:
  // The UI is not reset here: the web loaders of other tests in this
  // program keep windows of their own for the whole run.
  void SetUp() override {
    // home is a member and exists before SetUp, so both globals are filled from a home without
    // settings and start at their defaults.
    appearancePrefs.load();
    internetConfig.read();
    restarts = toolbarRefreshes = 0;
    sysColorChanges.clear();
    PreferencesHooks h;
    h.restartSpellEngine = [] { ++restarts; };
    h.refreshToolBar = [](CWnd*) { ++toolbarRefreshes; };
    setPreferencesHooks(h);
    // Three nested windows show how deep the colour message travels: the sheet's parent, its child
    // and a grandchild.
    frame = ::CreateWindowExA(0, "Static", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    child = ::CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame, nullptr, nullptr, nullptr);
    grandchild =
        ::CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, child, nullptr, nullptr, nullptr);
    parent.Attach(frame);
    platformSetMessageSpy(
        [](HWND hwnd, UINT msg, WPARAM, LPARAM, PlatformMsgKind, void*) {
          if (msg == WM_SYSCOLORCHANGE) ++sysColorChanges[hwnd];
        },
        nullptr);
  }
  void TearDown() override {
    platformSetMessageSpy(nullptr, nullptr);
    platformSetModalHandler(nullptr, nullptr);
    setPreferencesHooks(PreferencesHooks());
    // The CWnd must let go of the handle before the window is destroyed, or it would still hold a
    // dead window when it is destructed itself.
    parent.Detach();
    ::DestroyWindow(frame);
    // A second, empty home takes over while the globals are read again, so this test's settings do
    // not reach the next one.
    tmtest::TempHome clean;
    appearancePrefs.load();
    internetConfig.read();
  }
  // Runs the sheet; script answers every box and dialog.
  void run(const Handler& script) {
    // The hook keeps a pointer to this copy, so it has to live until the handler is cleared below.
    Handler h = script;
    platformSetModalHandler(callHandler, &h);
    auto* sheet = new CPreferencesSheet(&parent);
    // Modal: the script is called from inside run(), and its return value is the button pressed.
    // An OK that the checks refuse leads to another call.
    sheet->run();
    platformSetModalHandler(nullptr, nullptr);
  }
  tmtest::TempHome home;
  HWND frame = nullptr, child = nullptr, grandchild = nullptr;
  CWnd parent;
};

TEST_F(PreferencesTest, OkWithOnlyTheColorTabShownAppliesThatPageAlone) {
  run([](const PlatformModalRequest& r) {
    EXPECT_EQ(std::string(r.name), "#102");
    return int(IDOK);
  });
  // The record is written and the frame's windows told, though nothing changed.
  EXPECT_EQ(stored("Preferences", "MarkColor"), "255,255,128");
  // The message goes to the windows below the frame, at both levels, and not to the frame itself.
  EXPECT_EQ(sysColorChanges[child], 1);
  EXPECT_EQ(sysColorChanges[grandchild], 1);
  EXPECT_EQ(sysColorChanges[frame], 0);
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(toolbarRefreshes, 0);
  // Pages that were never shown write nothing, so their keys do not even exist.
  EXPECT_EQ(stored("Spelling", "Language"), "<absent>");
  EXPECT_EQ(stored("Internet", "nsess"), "<absent>");
}

TEST_F(PreferencesTest, BadInternetFieldsKeepTheSheetOpenOnThatField) {
  struct Step {
    const char* sessions;
    const char* port;
    bool refused;
  };
  // 21 and 0 lie outside the session range, while 20 is still allowed; "8o" ends in a letter. The
  // last row passes both checks and closes the sheet.
  const Step steps[] = {{"21", "80", true}, {"0", "80", true}, {"5", "8o", true}, {"20", "8080", false}};
  size_t asked = 0;
  std::vector<std::string> boxes;
  run([&](const PlatformModalRequest& r) {
    // A refusal first raises a box, which is answered here without using up a step.
    if (r.kind == kModalMessageBox) {
      boxes.push_back(r.text);
      return r.buttons[0];
    }
    CPreferencesSheet* sheet = sheetOf(r);
    // Being asked again means the previous OK was turned down, so the step before must be one
    // marked as refused.
    if (asked > 0) {
      EXPECT_TRUE(steps[asked - 1].refused) << "sheet asked again after step " << asked;
    }
    sheet->showPanel(CPreferencesSheet::kInternet);
    const Step& s = steps[asked++];
    setText(sheet->m_internet, 2035, s.sessions);
    setText(sheet->m_internet, 2174, s.port);
    click(sheet->m_internet, 2152);
    return int(IDOK);
  });
  // Four OKs, of which three were refused with one box each.
  EXPECT_EQ(asked, 4u);
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_EQ(internetConfig.maxHttpSessions, 20);
  EXPECT_EQ(internetConfig.httpProxyPort, 8080);
  EXPECT_EQ(appearancePrefs.tunnel, 1);
  EXPECT_EQ(stored("Internet", "nsess"), "20");
  EXPECT_EQ(stored("Preferences", "Tunnel"), "1");
}

TEST_F(PreferencesTest, SpellingListsFollowTheLanguageAndOkRestartsTheEngine) {
  // Written before the sheet opens, as the page picks its first selections from the stored text.
  // "uk english iz" is a prefix of "UK English ize".
  CIniFile().writeString("Spelling", "Language", "english");
  CIniFile().writeString("Spelling", "Dialect", "uk english iz");
  run([&](const PlatformModalRequest& r) {
    CPreferencesSheet* sheet = sheetOf(r);
    sheet->showPanel(CPreferencesSheet::kSpelling);
    CSpellingPage& page = sheet->m_spelling;
    // Stored prefixes, case ignored.
    EXPECT_EQ(comboText(page, CSpellingPage::kLanguageId), "English");
    EXPECT_EQ(comboText(page, CSpellingPage::kDialectId), "UK English ize");
    EXPECT_EQ(comboCount(page, CSpellingPage::kModeId), 0);
    // English has dialects but no modes, French three modes and no dialects, so changing the
    // language empties one list and fills the other, with its first entry selected.
    choose(page, CSpellingPage::kLanguageId, 3);  // French
    EXPECT_EQ(comboCount(page, CSpellingPage::kDialectId), 0);
    EXPECT_EQ(comboCount(page, CSpellingPage::kModeId), 3);
    EXPECT_EQ(comboText(page, CSpellingPage::kModeId), "accented");
    choose(page, CSpellingPage::kModeId, 2);
    return int(IDOK);
  });
  EXPECT_EQ(stored("Spelling", "Language"), "French");
  // Stored as empty, not left alone: the old "uk english iz" would otherwise stay behind beside
  // French.
  EXPECT_EQ(stored("Spelling", "Dialect"), "");
  EXPECT_EQ(stored("Spelling", "Mode"), "closed ligature");
  EXPECT_EQ(restarts, 1);
}

TEST_F(PreferencesTest, MiscTogglesAreWrittenAndAnUnknownNameStyleIsKept) {
  // Style 5 belongs to none of the six buttons 2162 to 2167, so the page shows them all unchecked.
  // As none is pressed, OK has to keep the 5.
  CIniFile().writeString("Preferences", "NameStyle", "5");
  appearancePrefs.load();
  run([&](const PlatformModalRequest& r) {
    CPreferencesSheet* sheet = sheetOf(r);
    sheet->showPanel(CPreferencesSheet::kMisc);
    for (int id = 2162; id <= 2167; ++id)
      EXPECT_EQ(sheet->m_misc.SendDlgItemMessage(id, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(sheet->m_misc.SendDlgItemMessage(CNameStylePage::kLabelsId, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The box starts checked, so this one press turns labels off, while the tips keep their value.
    click(sheet->m_misc, CNameStylePage::kLabelsId);
    return int(IDOK);
  });
  EXPECT_EQ(appearancePrefs.nameStyle, 5);
  EXPECT_EQ(appearancePrefs.toolLabels, 0);
  EXPECT_EQ(appearancePrefs.toolTips, 1);
  // The key is stored under exactly this spelling; reading it under another would give "<absent>".
  EXPECT_EQ(stored("Preferences", "ToolLables"), "0");
  EXPECT_EQ(toolbarRefreshes, 1);
  EXPECT_EQ(sysColorChanges[child], 1);  // the Color tab is shown first, always
}

// Names formatted in the user's style change with the choice, not at the
// next start.
TEST_F(PreferencesTest, ANameStyleChosenIsTheOneNamesUseAtOnce) {
  appearancePrefs.load();
  CUserName name;
  name.first = "Lee";
  name.last = "Revor";
  // The default style, taken first so that the change after OK is certain to come from the sheet.
  ASSERT_EQ(name.format(0), "L. Revor");
  run([&](const PlatformModalRequest& r) {
    CPreferencesSheet* sheet = sheetOf(r);
    sheet->showPanel(CPreferencesSheet::kMisc);
    click(sheet->m_misc, 2166);  // "Doe, John Q."
    return int(IDOK);
  });
  EXPECT_EQ(name.format(0), "Revor, Lee");
  // The button is the fifth of 2162 to 2167 but is stored as 7, so a style's number is not its
  // button's position.
  EXPECT_EQ(stored("Preferences", "NameStyle"), "7");
}

TEST_F(PreferencesTest, CancelAppliesNothingWhateverWasChosen) {
  // Differs from the default 255,255,128 and is saved, so a change by Cancel would show both in
  // memory and in the settings.
  appearancePrefs.markColor = RGB(1, 2, 3);
  appearancePrefs.save();
  internetConfig.write();
  const AppearancePrefs before = appearancePrefs;
  const int rowsBefore = internetConfig.viewerTypes.GetSize();
  int asked = 0;
  run([&](const PlatformModalRequest& r) {
    // Catches what opens on top of the sheet. The viewer dialog is filled in far enough for its OK
    // to be accepted, so that the page really gains a row.
    if (r.kind != kModalDialog || r.templateId != int(CPreferencesSheet::kTemplateId)) {
      if (r.templateId == int(CAddViewerDlg::kTemplateId)) {
        ::SetDlgItemTextA(r.window, CAddViewerDlg::kMimeTypeId, "text/x-new");
        ::SetDlgItemTextA(r.window, CAddViewerDlg::kApplicationId, "viewer");
      }
      return int(IDOK);
    }
    // A second call would mean Cancel had not closed the sheet; cancelling again ends the run, and
    // the count of asked then fails the test.
    if (asked++) return int(IDCANCEL);
    CPreferencesSheet* sheet = sheetOf(r);
    click(sheet->m_display, CDisplayPage::kDefaultsId);
    // The page edits its own copy of the preferences; the global colour is checked after the sheet
    // has closed.
    EXPECT_EQ(sheet->m_display.m_prefs.markColor, RGB(255, 255, 128));
    sheet->showPanel(CPreferencesSheet::kSpelling);
    choose(sheet->m_spelling, CSpellingPage::kLanguageId, 4);
    sheet->showPanel(CPreferencesSheet::kInternet);
    setText(sheet->m_internet, 2035, "21");  // a bad value is not even looked at
    sheet->showPanel(CPreferencesSheet::kViewers);
    click(sheet->m_viewers, ViewersPage::kAddId);
    // Here too the new row is in the page's table, while internetConfig keeps its old count.
    EXPECT_EQ(sheet->m_viewers.m_types.GetSize(), rowsBefore + 1);
    sheet->showPanel(CPreferencesSheet::kMisc);
    click(sheet->m_misc, CNameStylePage::kTipsId);
    click(sheet->m_misc, 2166);
    return int(IDCANCEL);
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(appearancePrefs.markColor, RGB(1, 2, 3));
  EXPECT_EQ(appearancePrefs.toolTips, before.toolTips);
  EXPECT_EQ(appearancePrefs.nameStyle, before.nameStyle);
  EXPECT_EQ(stored("Preferences", "MarkColor"), "1,2,3");
  EXPECT_EQ(stored("Spelling", "Language"), "<absent>");
  EXPECT_EQ(internetConfig.viewerTypes.GetSize(), rowsBefore);
  EXPECT_EQ(internetConfig.maxHttpSessions, 5);
  EXPECT_EQ(restarts + toolbarRefreshes, 0);
  EXPECT_TRUE(sysColorChanges.empty());
}

// Pixels of the colour inside the Color page's sample frame.
int samplePixels(CDisplayPage& page, COLORREF colour) {
  ::UpdateWindow(page.m_hWnd);
  // GetWindowRect answers in screen coordinates, so both corners are mapped into the page's client
  // area, which the pixel loop uses. The page is painted first, so that a colour just changed is
  // already on it.
  RECT r;
  ::GetWindowRect(::GetDlgItem(page.m_hWnd, CDisplayPage::kSampleId), &r);
  ::MapWindowPoints(nullptr, page.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += platformWindowPixel(page.m_hWnd, x, y) == colour;
  return n;
}

TEST_F(PreferencesTest, TheSampleShowsTheMarkColourAndDefaultsChangeItOnlyOnThePage) {
  // Set before the sheet is created, so that the page starts from these colours and not from the
  // defaults.
  appearancePrefs.markColor = RGB(200, 0, 0);
  appearancePrefs.fyiBackgroundColor = RGB(1, 2, 3);
  int before = 0, after = 0, defaults = 0;
  run([&](const PlatformModalRequest& r) {
    CPreferencesSheet* sheet = sheetOf(r);
    before = samplePixels(sheet->m_display, RGB(200, 0, 0));
    click(sheet->m_display, CDisplayPage::kDefaultsId);
    after = samplePixels(sheet->m_display, RGB(200, 0, 0));
    defaults = samplePixels(sheet->m_display, RGB(255, 255, 128));
    // Defaults resets the mark colour and leaves this one as it was.
    EXPECT_EQ(sheet->m_display.m_prefs.fyiBackgroundColor, RGB(1, 2, 3));
    return int(IDCANCEL);
  });
  EXPECT_GT(before, 50);  // the marked title's box
  EXPECT_EQ(after, 0);
  // The same box is drawn in another colour, so the pixel counts must agree exactly.
  EXPECT_EQ(defaults, before);
  EXPECT_EQ(appearancePrefs.markColor, RGB(200, 0, 0));
}

TEST(ViewerRows, TypeAndProgramAreShortenedExtensionsKeptWhole) {
  // A type of up to 22 characters stays whole; one of 23 keeps its first 20 and gets three dots. A
  // program loses its .exe and may then have 8 characters: "12345678" stays, "123456789" becomes
  // "12345678...". With a folder in front, the first 8 characters are kept, so the program's own
  // name may not show.
  struct Case {
    const char* type;
    const char* app;
    const char* ext;
    const char* row;
  };
  const Case cases[] = {
      {"application/x-22-chars", "viewer", "a b", "application/x-22-chars\tviewer\ta b"},
      {"application/x-23-charss", "viewer", "", "application/x-23-cha...\tviewer\t"},
      {"image/gif", "lview.exe", "gif", "image/gif\tlview\tgif"},
      {"image/gif", "c:\\progs\\lview.exe", "gif", "image/gif\tc:\\progs...\tgif"},
      {"image/gif", "12345678", "gif", "image/gif\t12345678\tgif"},
      {"image/gif", "123456789", "gif", "image/gif\t12345678...\tgif"},
      {"", "?", "jpg jpeg", "\t?\tjpg jpeg"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(formatViewerRow(c.type, c.app, c.ext)), c.row) << c.type;
}

TEST_F(PreferencesTest, ViewerRowsAreAddedOnTopEditedAndDeletedAndOkReplacesTheTable) {
  // The three arrays run in parallel, one index being one row, so they must be emptied and filled
  // together.
  internetConfig.viewerTypes.RemoveAll();
  internetConfig.viewerExtensions.RemoveAll();
  internetConfig.viewerApps.RemoveAll();
  for (const char* t : {"image/gif", "image/jpeg", "audio/basic"}) {
    internetConfig.viewerTypes.Add(t);
    internetConfig.viewerExtensions.Add("x");
    internetConfig.viewerApps.Add("?");
  }
  std::vector<std::string> boxes;
  std::vector<std::string> addTitles;
  std::string shownApp = "<not shown>";
  int addStep = 0;
  run([&](const PlatformModalRequest& r) {
    if (r.kind == kModalMessageBox) {
      boxes.push_back(r.text);
      return r.buttons[0];
    }
    if (r.templateId == int(CAddViewerDlg::kTemplateId)) {
      char title[64] = {};
      ::GetWindowTextA(r.window, title, sizeof title);
      addTitles.push_back(title);
      // Steps 0 to 2 come from a single press of Add, because each refused OK brings the dialog
      // back; steps 3 and 4 come from a single press of Edit.
      switch (addStep++) {
        case 0:  // Add: empty
          return int(IDOK);
        // Enough to get past the first check; now the missing program is refused. The text typed
        // here is still there in the next step.
        case 1:
          ::SetDlgItemTextA(r.window, CAddViewerDlg::kExtensionsId, "txt");
          return int(IDOK);
        case 2:
          ::SetDlgItemTextA(r.window, CAddViewerDlg::kApplicationId, "notepad.exe");
          return int(IDOK);
        // The stored "?" is shown as an empty field, so pressing OK without typing is refused like
        // a missing program.
        case 3: {  // Edit of a row stored with "?"
          char app[64] = {};
          ::GetDlgItemTextA(r.window, CAddViewerDlg::kApplicationId, app, sizeof app);
          shownApp = app;
          return int(IDOK);
        }
        default:
          ::SetDlgItemTextA(r.window, CAddViewerDlg::kApplicationId, "xv");
          return int(IDOK);
      }
    }
    CPreferencesSheet* sheet = sheetOf(r);
    sheet->showPanel(CPreferencesSheet::kViewers);
    ViewersPage& page = sheet->m_viewers;
    // No row is selected yet, so there is nothing to edit.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page.m_hWnd, ViewersPage::kEditId)));
    click(page, ViewersPage::kAddId);
    EXPECT_EQ(listRow(page, 0), "\tnotepad\ttxt");
    EXPECT_EQ(listSelection(page), 0);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page.m_hWnd, ViewersPage::kDeleteId)));
    // LB_SETCURSEL sends no notification, so the buttons stay as the Add left them, enabled; Edit
    // works on the row selected when it is pressed.
    page.SendDlgItemMessage(ViewersPage::kListId, LB_SETCURSEL, 1, 0);  // image/gif
    click(page, ViewersPage::kEditId);
    EXPECT_EQ(listRow(page, 1), "image/gif\txv\tx");
    // The rows are now the new one, image/gif, image/jpeg and audio/basic, so index 3 is the last.
    page.SendDlgItemMessage(ViewersPage::kListId, LB_SETCURSEL, 3, 0);  // the last row
    click(page, ViewersPage::kDeleteId);
    EXPECT_EQ(listSelection(page), 2);  // the one before
    return int(IDOK);
  });
  // Three openings for Add and two for Edit.
  EXPECT_EQ(addTitles.size(), 5u);
  EXPECT_EQ(addTitles[0], "Add Viewer");
  EXPECT_EQ(addTitles[3], "Edit Viewer");
  EXPECT_EQ(shownApp, "");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], "Please enter either a MIME type or a file extension.");
  EXPECT_EQ(boxes[1], "Please enter the path and filename of the application to execute for this file type.");
  EXPECT_EQ(boxes[2], boxes[1]);
  // Three rows, plus one added, less one deleted.
  ASSERT_EQ(internetConfig.viewerTypes.GetSize(), 3);
  EXPECT_EQ(std::string(internetConfig.viewerTypes[0]), "");
  // The shortening is for display: the row read "notepad", but the whole name is stored.
  EXPECT_EQ(std::string(internetConfig.viewerApps[0]), "notepad.exe");
  EXPECT_EQ(std::string(internetConfig.viewerApps[1]), "xv");
  EXPECT_EQ(std::string(internetConfig.viewerTypes[2]), "image/jpeg");
  CStringArray written;
  CIniFile().getList("Internet", "vApp", written);
  ASSERT_EQ(written.GetSize(), 3);
  EXPECT_EQ(std::string(written[1]), "xv");
}

TEST_F(PreferencesTest, HelpOpensTheTopicOfThePageShown) {
  HelpFile help;
  ASSERT_TRUE(loadHelpFile(TESMARIN_HELP_FILE, &help));
  std::vector<std::pair<int, unsigned long>> asked;
  run([&](const PlatformModalRequest& r) {
    CPreferencesSheet* sheet = sheetOf(r);
    for (int tab : {CPreferencesSheet::kMisc, CPreferencesSheet::kColor, CPreferencesSheet::kSpelling,
                    CPreferencesSheet::kInternet, CPreferencesSheet::kViewers}) {
      sheet->showPanel(tab);
      // Cleared for each tab, or the calls of earlier tabs would be counted again under this one.
      platformClearHelpCalls();
      // The button sits on the sheet and not on a page, so the topic has to follow from the panel
      // showing.
      click(*sheet, 57669);
      for (const HelpCall& c : platformHelpCalls())
        if (c.command == HELP_CONTEXT) asked.emplace_back(tab, (unsigned long)c.data);
    }
    return int(IDCANCEL);
  });
  const std::vector<std::pair<int, unsigned long>> expected = {
      {CPreferencesSheet::kMisc, 1091}, {CPreferencesSheet::kColor, 1090}, {CPreferencesSheet::kSpelling, 1092},
      {CPreferencesSheet::kInternet, 10022}, {CPreferencesSheet::kViewers, 1150}};
  // Comparing whole vectors also proves that each tab asked for help once and no more.
  EXPECT_EQ(asked, expected);
  // Each has its topic in the help file the program ships.
  for (const auto& e : expected) EXPECT_NE(help.find(e.second), nullptr) << e.second;
  EXPECT_NE(help.find(CPreferencesSheet::kTemplateId), nullptr);
}

}  // namespace
