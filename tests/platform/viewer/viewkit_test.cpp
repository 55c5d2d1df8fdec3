// The viewer kit: what its filters make of files (by their first bytes,
// not their names), and its window answering the host's messages.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/kernel.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/hooks.h"
#include "platform/ui/menu.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"
#include "platform/viewer/viewkit.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"
#include "tests/support/thumb_drag.h"

using namespace tmtest;

namespace {

// Checks the viewer on two levels. The first test hands files straight to the content loader and
// looks at the status, type name, text or pixels that come back. The others put a viewer window
// inside a host window and talk to it by messages, as a host program would. Text travels back to
// the host's window procedure, which copies it into a global list, so a test views a file, drains
// the message queue and only then reads that list. SetUp empties the list, since it outlives each
// fixture.
void writeFile(const std::string& path, const std::string& bytes) {
  tmtest::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// A w x h PNG of one colour with a red top-left pixel.
std::string writePng(const std::string& path, int w, int h, uint32_t rgb) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  // The fill colour is RGBA, so the RGB value moves up one byte: 0x00FF00 becomes 0x00FF00FF.
  gdk_pixbuf_fill(p, (rgb << 8) | 0xFF);
  guchar* px = gdk_pixbuf_get_pixels(p);
  // Without alpha a pixel is three bytes. The odd corner pixel shows up swapped channels or a
  // picture drawn from the wrong corner.
  px[0] = 0xFF, px[1] = 0, px[2] = 0;
  gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(p);
  // The encoded bytes go back to the caller, who can store them under another name or cut them
  // short.
  const std::vector<unsigned char> bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ViewFilters, FilesAreToldByTheirBytes) {
  TempHome home;
  // 30 x 20 makes 600 pixels, the number the size limit below is set against.
  const std::string png = writePng(home.file("pic.png"), 30, 20, 0x00FF00);
  struct Case {
    const char* name;
    std::string bytes;
    // With 0 the loader decides by the bytes alone. The same ASCII bytes give SCCVWERR_NOFILTER
    // with 0 and load as text with SCCVW_OVERRIDE_TEXT.
    DWORD override;
    int status;
    ViewContent::Kind kind;
    const char* typeName;
  } cases[] = {
      {"empty.txt", "", 0, SCCVWERR_EMPTYFILE, ViewContent::kNone, ""},
      {"plain.txt", "just ascii\r\nlines\n", 0, SCCVWERR_NOFILTER, ViewContent::kNone, ""},
      {"plain2.txt", "just ascii\r\nlines\n", SCCVW_OVERRIDE_TEXT, 0, ViewContent::kText, "Text"},
      {"utf8.txt", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5\n", 0, 0, ViewContent::kText, "Text (UTF-8)"},
      {"binary.dat", std::string("\x01\x02\x00\x03", 4), 0, SCCVWERR_NOFILTER, ViewContent::kNone, ""},
      {"setup.exe", std::string("MZ\x90\x00", 4), SCCVW_OVERRIDE_PROGRAM, 0, ViewContent::kBytes, "Program file"},
      {"picture.txt", png, 0, 0, ViewContent::kPicture, "PNG picture"},
      {"cut.png", png.substr(0, png.size() / 2), 0, SCCVWERR_FILECORRUPT, ViewContent::kPicture, "PNG picture"},
      {"bad.gif", "GIF89a\x01\x00garbage", 0, SCCVWERR_FILECORRUPT, ViewContent::kPicture, "GIF picture"},
      {"bad.bmp", "BM not a bitmap at all", 0, SCCVWERR_FILECORRUPT, ViewContent::kPicture, "BMP picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = home.file(c.name);
    writeFile(path, c.bytes);
    ViewContent content;
    EXPECT_EQ(sccLoadContent(path.c_str(), c.override, content), c.status);
    // The kind in a failing row is not checked, but the type name is: a PNG cut in half is still
    // reported as a PNG picture.
    if (c.status == 0) {
      EXPECT_EQ(content.kind, c.kind);
    }
    EXPECT_EQ(content.typeName, c.typeName);
  }
  // One object serves all the loads from here on, so a load that left old text or pixels behind
  // would be noticed.
  ViewContent content;
  EXPECT_EQ(sccLoadContent(home.file("missing").c_str(), 0, content), SCCVWERR_FILEOPENFAILED);
  // Text in 1252, CR dropped, control characters shown as dots.
  writeFile(home.file("u.txt"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\x01\r\n\xF0\x9F\x98\x80");
  ASSERT_EQ(sccLoadContent(home.file("u.txt").c_str(), SCCVW_OVERRIDE_TEXT, content), 0);
  // The euro sign's three bytes become the single 0x80, and the emoji, which 1252 lacks, becomes
  // one question mark. The literal is split before the "e" because that letter is a hex digit and
  // would be read into the escape.
  EXPECT_EQ(content.text, "Gr\xFC\xDF" "e \x80.\n?");
  EXPECT_EQ(sccTextAs1252("caf\xE9"), "caf\xE9") << "not UTF-8: taken as 1252";
  writeFile(home.file("tabs.txt"), "a\tb\n\tc\x7f");
  ASSERT_EQ(sccLoadContent(home.file("tabs.txt").c_str(), SCCVW_OVERRIDE_TEXT, content), 0);
  // Tabs fill up to the next multiple of eight columns: seven spaces after "a", eight at the start
  // of a line, as the column count restarts there. 0x7F counts as a control character.
  EXPECT_EQ(content.text, "a       b\n        c.");
  // The program's bytes are shown, never run.
  writeFile(home.file("p.exe"), std::string("MZ\x90\x00", 4));
  ASSERT_EQ(sccLoadContent(home.file("p.exe").c_str(), SCCVW_OVERRIDE_PROGRAM, content), 0);
  // Searching backwards from position 0 can only match at the start, so this compares the
  // beginning of the dump and leaves the rest of the row open.
  EXPECT_EQ(content.text.rfind("00000000  4D 5A 90 00", 0), 0u) << content.text;
  // A picture is decoded to its pixels; one above the limit is refused.
  ASSERT_EQ(sccLoadContent(home.file("picture.txt").c_str(), 0, content), 0);
  ASSERT_EQ(content.width, 30);
  ASSERT_EQ(content.height, 20);
  EXPECT_EQ(content.pixels[0], 0xFF0000u);
  // Pixels lie row by row, so index 31 at width 30 is the second pixel of the second row, clear of
  // the red corner.
  EXPECT_EQ(content.pixels[31], 0x00FF00u);
  // The limit counts pixels: 600 is one more than 599. The refusal must also drop the pixels of
  // the load before.
  EXPECT_EQ(sccLoadContent(home.file("picture.txt").c_str(), 0, content, 599), SCCVWERR_OUTOFMEMORY);
  EXPECT_TRUE(content.pixels.empty());
}

struct Chunk {
  WORD number;
  std::string text;
  std::vector<WORD> positions;
};
// Global because the window procedure is a plain function and cannot reach the fixture.
std::vector<Chunk> chunks;

LRESULT CALLBACK hostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == SCCVW_TEXTCHUNK) {
    auto* block = reinterpret_cast<SCCVWTEXTCHUNK*>(lp);
    Chunk c;
    c.number = block->wChunk;
    // The text has no terminator to go by; the size of the block is its length.
    const size_t n = GlobalSize(block->hText);
    c.text.assign(static_cast<const char*>(GlobalLock(block->hText)), n);
    const WORD* table = static_cast<const WORD*>(GlobalLock(block->hPositions));
    c.positions.assign(table, table + GlobalSize(block->hPositions) / sizeof(WORD));
    GlobalUnlock(block->hText);
    GlobalUnlock(block->hPositions);
    // The host owns both blocks once the message arrives, so it frees them after copying their
    // contents.
    GlobalFree(block->hText);
    GlobalFree(block->hPositions);
    chunks.push_back(c);
    return 0;
  }
  return DefWindowProcA(h, msg, wp, lp);
}

class ViewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    chunks.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = hostProc;
    wc.lpszClassName = "ViewHost";
    ASSERT_TRUE(RegisterClassA(&wc));
    ASSERT_TRUE(sccLoadViewKit());
    host = CreateWindowExA(0, "ViewHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
    // For a child window the menu argument holds the control's id, here 0xE900.
    kit = CreateWindowExA(0, SCCVIEWER_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, host,
                          reinterpret_cast<HMENU>(0xE900), nullptr, nullptr);
    ASSERT_TRUE(kit);
  }
  void TearDown() override {
    // Destroying the host takes the viewer, its child, with it. The check covers a SetUp that
    // stopped before the host was made.
    if (IsWindow(host)) DestroyWindow(host);
  }
  // Handles what is queued and returns at once when nothing is left.
  void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // SendMessage returns only when the message is handled, so the request on the stack and the path
  // it points to live long enough. The result is the load's status.
  LRESULT view(const std::string& path, DWORD override = 0) {
    SCCVWVIEWFILE request{};
    request.dwSize = sizeof request;
    request.dwSpecType = 2;
    request.pSpec = path.c_str();
    request.dwViewAs = override;
    return SendMessageA(kit, SCCVW_VIEWFILE, 0, reinterpret_cast<LPARAM>(&request));
  }
  LRESULT find(const char* text, WORD start = 4, WORD direction = 1) {
    SCCVWFIND block{};
    block.dwSize = sizeof block;
    // The block starts zeroed and its last byte is never written, so the text stays terminated. It
    // must fit szText, as wTextLen is taken from the whole text.
    strncpy(block.szText, text, sizeof block.szText - 1);
    block.wTextLen = WORD(strlen(text));
    block.wCase = 2;
    block.wStart = start;
    block.wDirection = direction;
    return SendMessageA(kit, SCCVW_FIND, 0, reinterpret_cast<LPARAM>(&block));
  }
  // Returns an empty string both when the clipboard cannot be opened and when it holds no text.
  // The handle stays the clipboard's, so it is unlocked but not freed, and the text is copied
  // before closing.
  std::string clipboard() {
    std::string text;
    if (!OpenClipboard(host)) return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
      text = static_cast<const char*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
  }

  TempHome home;
  HWND host = nullptr, kit = nullptr;
};

TEST_F(ViewWindow, ThirdChildDrawsAndTextComesInChunks) {
  HWND first = GetWindow(kit, GW_CHILD);
  ASSERT_TRUE(first);
  HWND third = GetWindow(GetWindow(first, GW_HWNDNEXT), GW_HWNDNEXT);
  ASSERT_TRUE(third);
  char cls[32] = {};
  GetClassNameA(third, cls, sizeof cls);
  EXPECT_STREQ(cls, "SCCVWDISPLAY");

  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of the report\n";
  writeFile(home.file("report.txt"), text);
  ASSERT_EQ(view(home.file("report.txt")), SCCVWERR_NOFILTER) << "plain ASCII has no filter of its own";
  ASSERT_EQ(view(home.file("report.txt"), SCCVW_OVERRIDE_TEXT), SCCVWERR_OK);
  pump();
  std::string joined;
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].number, i);
    // The table has one entry per character and one for the end: a chunk of 3 characters has 4
    // entries, the last being 3. This must hold before back() is called.
    ASSERT_EQ(chunks[i].positions.size(), chunks[i].text.size() + 1);
    EXPECT_EQ(chunks[i].positions.back(), chunks[i].text.size());
    joined += chunks[i].text;
  }
  EXPECT_GT(chunks.size(), 1u);
  EXPECT_EQ(joined, text);

  SCCVWMENUINFO menu{};
  menu.dwSize = sizeof menu;
  SendMessageA(kit, SCCVW_GETDISPLAYMENU, 0, reinterpret_cast<LPARAM>(&menu));
  EXPECT_STREQ(menu.szName, "Text");
  EXPECT_TRUE(IsMenu(menu.hMenu));
  EXPECT_EQ(menu.dwDisplayType, DWORD(SCCVW_DISPLAY_TEXT));
  SCCVWFILEINFO info{};
  info.dwSize = sizeof info;
  ASSERT_EQ(SendMessageA(kit, SCCVW_GETFILEINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  // The type name is read at its byte offset rather than through a member, which pins the layout
  // of the struct.
  EXPECT_STREQ(reinterpret_cast<const char*>(&info) + 268, "Text");

  // Find down, again, up, from the ends; the found text is the selection.
  EXPECT_EQ(find("LINE 499"), 0);
  SendMessageA(kit, SCCVW_COPYTOCLIP, 0, 0);
  EXPECT_EQ(clipboard(), "line 499");
  EXPECT_EQ(SendMessageA(kit, SCCVW_FINDAGAIN, 1, 0), 1) << "no further match down";
  EXPECT_EQ(find("of the", 1, 1), 0);
  EXPECT_EQ(SendMessageA(kit, SCCVW_FINDAGAIN, 1, 0), 0);
  SendMessageA(kit, SCCVW_COPYTOCLIP, 0, 0);
  EXPECT_EQ(clipboard(), "of the");
  // Only the first line holds this text, so a search upwards from the end has to cross the whole
  // file.
  EXPECT_EQ(find("line 0 ", 2, 2), 0);
  EXPECT_EQ(find("nowhere"), 1);

  // A highlight of chunk 1 and going to it leaves the text as it was.
  SCCVWHIGHLIGHT h{sizeof h, 0, (1u << 16) | 10, (1u << 16) | 14, 0, 0, 11};
  SendMessageA(kit, SCCVW_ADDHIGHLIGHT, 1, reinterpret_cast<LPARAM>(&h));
  SendMessageA(kit, SCCVW_GOTOHIGHLIGHT, SCCVW_HIGHLIGHT_FIRST, 0);
  SendMessageA(kit, SCCVW_SELECTALL, 0, 0);
  SendMessageA(kit, SCCVW_COPYTOCLIP, 0, 0);
  EXPECT_EQ(clipboard().size(), text.size() + 500) << "lines end in CR LF on the clipboard";
  SendMessageA(kit, SCCVW_CLOSEFILE, 0, 0);
}

// The thumb dragged to the bottom of the bar of a text longer than 65 535
// lines brings its last lines: the window follows the drag as it goes.
TEST_F(ViewWindow, TheThumbDraggedToTheEndShowsTheEndOfALongText) {
  // A scroll message carries the thumb position in 16 bits, too few for the end of this text, so
  // the window has to get the full position another way.
  constexpr int kLines = 70000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "line " + std::to_string(i) + "\n";
  writeFile(home.file("long.txt"), text);
  ASSERT_EQ(view(home.file("long.txt"), SCCVW_OVERRIDE_TEXT), SCCVWERR_OK);
  pump();
  HWND display = GetWindow(GetWindow(GetWindow(kit, GW_CHILD), GW_HWNDNEXT), GW_HWNDNEXT);
  ASSERT_TRUE(display);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(display, SB_VERT, &si));
  ASSERT_GE(si.nMax, kLines - 1);
  ASSERT_EQ(si.nPos, 0);
  // The furthest position leaves the last page in view: with nMax 69999 and a page of 20 it is
  // 69980.
  const int last = si.nMax + 1 - int(si.nPage);
  // From the thumb at the top of the bar to its bottom end.
  RECT client;
  GetClientRect(display, &client);
  const int thick = GetSystemMetrics(SM_CXVSCROLL);
  // The bar lies just right of the client area, so half its width further is its middle. The start
  // is three pixels below an arrow button taken to be as high as the bar is wide.
  POINT thumb{client.right + thick / 2, thick + 3}, end{client.right + thick / 2, client.bottom - 1};
  ClientToScreen(display, &thumb);
  ClientToScreen(display, &end);
  dragWindowThumb(display, HTVSCROLL, thumb, end);
  pump();
  ASSERT_TRUE(GetScrollInfo(display, SB_VERT, &si));
  EXPECT_EQ(si.nPos, last);
}

TEST_F(ViewWindow, APictureIsDrawnAndHasNoText) {
  writePng(home.file("shot"), 60, 40, 0x0000FF);
  ASSERT_EQ(view(home.file("shot")), SCCVWERR_OK);
  pump();
  EXPECT_TRUE(chunks.empty());
  SCCVWMENUINFO menu{};
  menu.dwSize = sizeof menu;
  SendMessageA(kit, SCCVW_GETDISPLAYMENU, 0, reinterpret_cast<LPARAM>(&menu));
  EXPECT_EQ(menu.dwDisplayType, DWORD(SCCVW_DISPLAY_PICTURE));
  HWND display = GetWindow(GetWindow(GetWindow(kit, GW_CHILD), GW_HWNDNEXT), GW_HWNDNEXT);
  // Paints at once, so the pixels can be read on the next line.
  UpdateWindow(display);
  EXPECT_EQ(platformWindowPixel(display, 10, 10), RGB(0, 0, 255));
  EXPECT_EQ(platformWindowPixel(display, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(find("x"), 1) << "nothing to find in a picture";
  writeFile(home.file("empty"), "");
  EXPECT_EQ(view(home.file("empty")), SCCVWERR_EMPTYFILE);
}

// Print lays the file out on the printer's pages: long text over several
// (a long line wrapped, nothing lost), a picture on one.
TEST_F(ViewWindow, PrintPutsTheFileOnThePrintersPages) {
  // Counts page objects by searching the raw PDF, leaving out "/Type /Pages", the node that groups
  // them and begins with the same letters.
  auto pagesOf = [](const std::string& pdf) {
    const std::vector<unsigned char> bytes = readFile(pdf);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    size_t n = 0;
    for (size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
      if (text.compare(at, 12, "/Type /Pages") != 0) ++n;
    return n;
  };
  // Each call prints to a device context of its own, named after the output file and deleted
  // before that file is read.
  auto print = [this](const std::string& pdf) {
    HDC dc = CreateDCA(PLATFORM_PRINTER_DRIVER, PLATFORM_PRINTER_DEVICE, pdf.c_str(), nullptr);
    const LRESULT result = SendMessageA(kit, SCCVW_PRINT, WPARAM(host), reinterpret_cast<LPARAM>(dc));
    DeleteDC(dc);
    return result;
  };
  EXPECT_EQ(print(home.file("nothing.pdf")), 1) << "nothing is viewed";

  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the report\n";
  text += std::string(600, 'w') + "\n";
  writeFile(home.file("report.txt"), text);
  ASSERT_EQ(view(home.file("report.txt"), SCCVW_OVERRIDE_TEXT), SCCVWERR_OK);
  ASSERT_EQ(print(home.file("text.pdf")), 0);
  // A lower bound, since the exact number depends on how many lines fit a page.
  EXPECT_GE(pagesOf(home.file("text.pdf")), 4u);

  writePng(home.file("shot"), 60, 40, 0x0000FF);
  ASSERT_EQ(view(home.file("shot")), SCCVWERR_OK);
  ASSERT_EQ(print(home.file("picture.pdf")), 0);
  EXPECT_EQ(pagesOf(home.file("picture.pdf")), 1u);
}

}  // namespace
