// The document viewer host: titles, the fallbacks of a file the kit has no
// filter for (text, a program shown as bytes and never started, the
// question for anything else), the kit's popup in the shared menu as
// viewers come and go, Find's wrap question, search-hit highlights and the
// cache lock a viewer holds.
#include "discuss/fileviewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/openwith.h"
#include "platform/base/kernel.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/hooks.h"
#include "platform/ui/menu.h"
#include "platform/ui/modalhook.h"
#include "platform/viewer/viewkit.h"
#include "shell/collator.h"
#include "shell/messagebox.h"
#include "tests/discuss/treesession.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

// Opens files from a temporary home in the MDI document viewer and checks what the user would see:
// window titles, message boxes, menu popups and copied text. The fixture routes message boxes to
// answerBox, which records the text in the shared Boxes and takes the reply from its queue, so a
// test queues answers before the call that asks and reads the texts after it. The viewer just
// opened is found through the frame's active child. Destroying a viewer is followed by pump()
// before openViewerCount() is compared, so that posted messages have been handled by then.
class TestApp : public CWinApp {};

struct Boxes {
  std::vector<std::string> texts;
  std::vector<int> answers;  // taken in order; then the last button
};

// With the queue empty, the low four bits of the type, the button set, decide: a plain MB_OK box
// gets IDOK and a box with more buttons gets IDCANCEL, so a question nobody planned for is
// declined.
int answerBox(const MessageBoxRequest& request, void* context) {
  auto* boxes = static_cast<Boxes*>(context);
  boxes->texts.push_back(request.text ? request.text : "");
  if (boxes->answers.empty()) return (request.type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  const int answer = boxes->answers.front();
  boxes->answers.erase(boxes->answers.begin());
  return answer;
}

void write(const std::string& path, const std::string& bytes) {
  tmtest::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// In lower case while the file says Budget, so the test also shows that a hit ignores case.
CString searchWords() { return "budget"; }

class FileViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    setMessageBoxHandler(answerBox, &boxes);
    // No desktop association answers: a file has no application.
    setDesktopTools("/nonexistent/xdg-mime", "/nonexistent/xdg-open");
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
  }
  void TearDown() override {
    // MFC frames delete themselves once destroyed, so main has no delete. The box handler must be
    // removed before the fixture goes, since it holds the address of boxes.
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setDesktopTools(nullptr, nullptr);
    setViewerSearchTextProc(nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  CFileViewer* activeViewer() {
    CMDIChildWnd* child = main->MDIGetActive();
    return dynamic_cast<CFileViewer*>(child);
  }
  // Compares whole titles, ampersand included. An invalid menu gives a count of -1, so the loop
  // doesn't run and the result is 0.
  static int countPopups(HMENU menu, LPCSTR title) {
    int n = 0;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      char text[32] = {};
      ::GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
      n += strcmp(text, title) == 0;
    }
    return n;
  }
  std::string clipboard() {
    std::string text;
    if (!OpenClipboard(main->m_hWnd)) return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
      // Copied while the handle is locked, as the pointer is good only until the unlock. The
      // clipboard owns the handle, so it isn't freed here.
      text = static_cast<const char*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
  }

  tmtest::TempHome home;
  TestApp app;
  Boxes boxes;
  CMDIFrameWnd* main = nullptr;
};

// The 45-character name comes out at 40: 19 characters from the front, three dots and the last 18,
// which drops the eight from t to 0. An extension counts in either case, but setup.old.exe doesn't
// count although it ends in .exe.
TEST(ViewerNames, TitlesAndProgramExtensions) {
  EXPECT_EQ(viewerTitle("short.txt"), "View short.txt");
  const CString name45 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";
  ASSERT_EQ(name45.GetLength(), 45);
  EXPECT_EQ(viewerTitle(name45), "View abcdefghijklmnopqrs...123456789ABCDEFGHI");
  struct Case {
    const char* name;
    BOOL program;
  } cases[] = {{"SETUP.EXE", TRUE}, {"tool.Com", TRUE}, {"setup.old.exe", FALSE}, {"exe", FALSE},
               {"notes.exe.txt", FALSE}};
  for (const Case& c : cases) EXPECT_EQ(hasProgramExtension(c.name), c.program) << c.name;
}

TEST_F(FileViewer, FilesWithoutAFilterAreShownAsTextOrBytesOrAfterTheQuestion) {
  struct Case {
    const char* name;
    // Contents with a zero byte are built with an explicit length, or the literal would end at
    // that byte. The same three bytes are a program under SETUP.EXE but lead to the question under
    // blob.old.exe and blob.bin.
    std::string bytes;
    std::vector<int> answers;
    // Declining the question still gives 1, with no viewer shown; the empty file gives 0.
    int result;
    const char* title;  // of the viewer shown, or null
    size_t boxes;
  } cases[] = {
      {"notes.txt", "plain text\twith a tab\r\n\x0c", {}, 1, "View notes.txt (Text) ", 0},
      {"cp.txt", "line drawing \xC4 \xB3 is still text\n", {}, 1, "View cp.txt (Text) ", 0},
      {"tool", std::string("\x7f" "ELF\x02\x01\x01\x00", 8), {}, 1, "View tool (Program file) ", 0},
      {"SETUP.EXE", std::string("\x80\x81\x00", 3), {}, 1, "View SETUP.EXE (Program file) ", 0},
      {"blob.old.exe", std::string("\x80\x81\x00", 3), {IDCANCEL}, 1, nullptr, 1},
      {"blob.bin", std::string("\x80\x81\x00", 3), {IDOK}, 1, "View blob.bin (Text) ", 1},
      {"empty.txt", "", {}, 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place keeps the address the box handler was given.
    boxes = Boxes();
    boxes.answers = c.answers;
    const std::string path = home.file(c.name);
    write(path, c.bytes);
    const int before = openViewerCount();
    EXPECT_EQ(openFileInViewer(path.c_str(), c.name, FALSE, nullptr), c.result);
    EXPECT_EQ(boxes.texts.size(), c.boxes);
    if (c.title) {
      CFileViewer* viewer = activeViewer();
      ASSERT_NE(viewer, nullptr);
      CString title;
      viewer->GetWindowText(title);
      EXPECT_EQ(std::string(title), c.title);
      viewer->DestroyWindow();
    }
    pump();
    EXPECT_EQ(openViewerCount(), before) << "every viewer went";
  }
  // Reads what the last row left in boxes, so empty.txt must stay at the end of the table.
  EXPECT_EQ(boxes.texts[0], "The file is empty");
}

TEST_F(FileViewer, TheKitsPopupFollowsTheActiveViewerAndTheMenuGoesWithTheLast) {
  write(home.file("a.txt"), "first file\n");
  write(home.file("b.png.txt"), "second file\n");
  ASSERT_EQ(openFileInViewer(home.file("a.txt").c_str(), "a.txt", FALSE, nullptr), 1);
  CFileViewer* first = activeViewer();
  ASSERT_EQ(openFileInViewer(home.file("b.png.txt").c_str(), "b.png.txt", FALSE, nullptr), 1);
  CFileViewer* second = activeViewer();
  ASSERT_NE(first, second);
  // Kept in a local because the viewers are gone when the handle is tested with IsMenu below.
  HMENU shared = first->m_hMenuShared;
  ASSERT_EQ(shared, second->m_hMenuShared);
  EXPECT_EQ(countPopups(shared, "&Text"), 1);
  main->MDIActivate(first);
  EXPECT_EQ(countPopups(shared, "&Text"), 1) << "one viewer's popup at a time";
  main->MDIActivate(second);
  EXPECT_EQ(countPopups(shared, "&Text"), 1);
  EXPECT_EQ(openViewerCount(), 2);
  second->DestroyWindow();
  first->DestroyWindow();
  pump();
  EXPECT_EQ(openViewerCount(), 0);
  EXPECT_FALSE(::IsMenu(shared)) << "the last viewer takes the shared menu";
  write(home.file("c.txt"), "third\n");
  ASSERT_EQ(openFileInViewer(home.file("c.txt").c_str(), "c.txt", FALSE, nullptr), 1);
  EXPECT_TRUE(::IsMenu(activeViewer()->m_hMenuShared)) << "loaded again";
  activeViewer()->DestroyWindow();
}

TEST_F(FileViewer, FindAsksOnceToWrapThenSaysTheEndWasReached) {
  write(home.file("find.txt"), "alpha beta\ngamma beta\n");
  ASSERT_EQ(openFileInViewer(home.file("find.txt").c_str(), "find.txt", FALSE, nullptr), 1);
  CFileViewer* viewer = activeViewer();
  CViewerPane& pane = viewer->pane();
  const HWND kit = viewer->kitWindow();
  viewer->SendMessage(WM_TIMER, 1, 0);  // the pane takes over the display
  ASSERT_TRUE(pane.m_hWnd);
  pane.onFindNotice(TRUE, FALSE, "beta", FALSE, TRUE);
  pane.onFindNotice(TRUE, FALSE, "beta", FALSE, TRUE);
  EXPECT_TRUE(boxes.texts.empty());
  ::SendMessageA(kit, SCCVW_COPYTOCLIP, 0, 0);
  EXPECT_EQ(clipboard(), "beta");
  boxes.answers = {IDOK};
  // Both hits were used up by the first two notices, so this one asks. IDOK lets it go on from the
  // other end, and the two notices after it bring just one more box.
  pane.onFindNotice(TRUE, FALSE, "beta", FALSE, TRUE);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("continue from the other end"), std::string::npos) << boxes.texts[0];
  pane.onFindNotice(TRUE, FALSE, "beta", FALSE, TRUE);
  pane.onFindNotice(TRUE, FALSE, "beta", FALSE, TRUE);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1], "No matches found.  End of file reached");
  // Upwards after a new text: the question again, then the beginning.
  pane.onFindNotice(TRUE, FALSE, "nothere", FALSE, FALSE);
  // No answer is queued any more, so the question before this got IDCANCEL from answerBox, and
  // this notice reports the beginning.
  pane.onFindNotice(TRUE, FALSE, "nothere", FALSE, FALSE);
  ASSERT_EQ(boxes.texts.size(), 4u);
  EXPECT_EQ(boxes.texts[3], "No matches found.  Beginning of file reached");
  viewer->DestroyWindow();
}

TEST_F(FileViewer, SearchHitsAreHighlightedInTheTextChunks) {
  tmtest::TestSession transport;
  auto* connection = new CClientConnection(&transport, "Main");
  auto* session = new CClientSession(connection, new Collator);
  // Holds the session until the release at the end, after the viewer and its posted messages are
  // gone.
  session->addRef();
  setViewerSearchTextProc(searchWords);
  std::string text = "Minutes\n";
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " says nothing\n";
  text += "the Budget of the year\n";
  write(home.file("minutes.txt"), text);
  ASSERT_EQ(openFileInViewer(home.file("minutes.txt").c_str(), "minutes.txt", TRUE, session), 1);
  CFileViewer* viewer = activeViewer();
  pump();  // the kit hands its text over
  EXPECT_TRUE(viewer->textSeen());
  ::SendMessageA(viewer->kitWindow(), SCCVW_GOTOHIGHLIGHT, SCCVW_HIGHLIGHT_FIRST, 0);
  ::SendMessageA(viewer->kitWindow(), SCCVW_COPYTOCLIP, 0, 0);
  EXPECT_EQ(clipboard(), "Budget");
  viewer->DestroyWindow();
  pump();
  session->release();
}

}  // namespace
