// The program's own message box, run for real and answered through the
// platform's modal hook: buttons, default and focus, keys, layout from the
// measured text, and a picture of the box.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/home.h"
#include "platform/ui/hooks.h"
#include "platform/ui/menu.h"
#include "platform/ui/modalhook.h"
#include "shell/messagebox.h"
#include "shell/ownboxlayout.h"
#include "shell/ownmessagebox.h"

namespace {

struct Button {
  int id;
  std::string text;
  bool isDefault;
  RECT rect;  // in the box's client area
};

// What a box showed while it was open.
struct Shown {
  // Serves only for comparison with other handles: the box is closed by the time a test reads this
  // record.
  HWND window = nullptr;
  std::string caption;
  std::string text;
  std::vector<Button> buttons;
  int focusId = 0;
  bool iconVisible = false;
  bool hasClose = false;
  // In screen coordinates, unlike the text, icon and button rectangles, which are relative to the
  // client area.
  RECT box{};
  RECT textRect{};
  RECT iconRect{};
  RECT client{};
};

// The control's rectangle in the client coordinates of the box. A RECT is laid out as two POINTs,
// so a count of 2 converts both corners in one call.
RECT clientRect(HWND box, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Copies everything a test wants to know about the box. It has to run while the box is open, which
// is why the modal hook calls it; afterwards the handles are no longer valid.
Shown look(HWND box) {
  Shown s;
  char buf[512];
  s.window = box;
  GetWindowTextA(box, buf, sizeof buf);
  s.caption = buf;
  GetDlgItemTextA(box, kOwnBoxTextId, buf, sizeof buf);
  s.text = buf;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    // The text and icon controls are children as well, so they are skipped and what remains is
    // taken as the buttons, in sibling order. The tests rely on that order when they compare
    // labels from left to right.
    if (id == kOwnBoxTextId || id == kOwnBoxIconId) continue;
    GetWindowTextA(c, buf, sizeof buf);
    // The button type sits in the low bits of the style. Without the mask, bits such as WS_VISIBLE
    // would make the comparison fail for every button.
    bool def = (GetWindowLongPtrA(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    s.buttons.push_back({id, buf, def, clientRect(box, c)});
  }
  // 0 stands for no focus at all, so it cannot be mistaken for one of the button ids.
  s.focusId = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
  s.iconVisible = IsWindowVisible(GetDlgItem(box, kOwnBoxIconId));
  // GetMenuState returns -1 when the item does not exist. This asks whether Close is in the system
  // menu, not whether it is enabled.
  s.hasClose = GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) != UINT(-1);
  GetWindowRect(box, &s.box);
  s.textRect = clientRect(box, GetDlgItem(box, kOwnBoxTextId));
  s.iconRect = clientRect(box, GetDlgItem(box, kOwnBoxIconId));
  GetClientRect(box, &s.client);
  return s;
}

// Answers each round with the next entry; records what the box showed.
struct Script {
  std::vector<int> answers;
  std::vector<Shown> seen;
  // The variable whose address was given to ownMessageBox. It is read through this pointer while
  // the box is open, and the value is kept in locationSeen, because the variable itself has
  // changed again when the call returns.
  HWND* location = nullptr;
  HWND locationSeen = nullptr;
  size_t next = 0;
  std::function<void(HWND)> before;

  // The modal hook; ctx is the Script that was registered with it. The box is recorded before the
  // before callback runs, so keys injected there do not affect the record. When the answers are
  // used up, kModalRunLoop lets the box run its own message loop, and input decides the result.
  static int answer(const PlatformModalRequest& r, void* ctx) {
    auto* s = static_cast<Script*>(ctx);
    s->seen.push_back(look(r.window));
    if (s->location) s->locationSeen = *s->location;
    if (s->before) s->before(r.window);
    return s->next < s->answers.size() ? s->answers[s->next++] : kModalRunLoop;
  }
};

class OwnBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { platformResetUi(); }
  void TearDown() override {
    // The registered context is a local variable of the test that has just ended, so the handler
    // must be gone before anything else can open a box.
    platformSetModalHandler(nullptr, nullptr);
    // One test shrinks the screen to 640 x 480; this keeps the change from reaching the tests that
    // follow.
    platformSetScreenSize(1024, 768);
    platformResetUi();
  }
  // Shows a box with no owner and standard buttons, answered by the script. Tests that need an
  // owner or their own labels call ownMessageBox directly.
  int run(Script& s, LPCSTR text, LPCSTR caption, UINT type, HWND* location = nullptr) {
    s.location = location;
    platformSetModalHandler(Script::answer, &s);
    return ownMessageBox(nullptr, text, caption, type, nullptr, nullptr, 0, location);
  }
};

std::vector<std::string> texts(const Shown& s) {
  std::vector<std::string> v;
  for (const Button& b : s.buttons) v.push_back(b.text);
  return v;
}

TEST_F(OwnBoxTest, YesNoQuestionHasNoCloseAndIgnoresCancel) {
  Script s;
  s.answers = {IDCANCEL, IDNO};  // Cancel (Escape, Close) is swallowed: asked again
  HWND location = nullptr;
  // The text argument carries string id 28 in place of a pointer. IDCANCEL is not a valid answer
  // for a Yes/No box, so the hook is asked a second time and IDNO ends it, which makes two
  // records.
  EXPECT_EQ(run(s, MAKEINTRESOURCE(28), "Question", MB_YESNO | MB_ICONQUESTION, &location), IDNO);
  ASSERT_EQ(s.seen.size(), 2u);
  const Shown& b = s.seen[0];
  EXPECT_EQ(texts(b), (std::vector<std::string>{"&Yes", "&No"}));
  EXPECT_EQ(b.text, "Tesmarin");  // the id was looked up
  EXPECT_EQ(b.caption, "Question");
  EXPECT_TRUE(b.iconVisible);
  EXPECT_FALSE(b.hasClose);
  EXPECT_EQ(b.focusId, IDYES);
  EXPECT_EQ(s.locationSeen, b.window);  // the caller sees the box while it shows
  // The box clears the caller's variable when it ends, so no stale window handle is left in it.
  EXPECT_EQ(location, nullptr);
}

// Here real keys end the box instead of scripted answers. Where Escape comes before Return, the
// box has no Cancel button: Escape must do nothing and Return then presses the focused button. For
// MB_ABORTRETRYIGNORE with MB_DEFBUTTON2 that gives IDRETRY. With MB_DEFBUTTON2 on a lone OK
// nothing is marked as default, yet Return still answers IDOK.
TEST_F(OwnBoxTest, ButtonSetsDefaultsAndKeys) {
  struct Case {
    UINT type;
    std::vector<std::string> buttons;
    int focus;
    int marked;  // the id drawn as default, 0 none
    bool hasClose;
    std::vector<UINT> keys;
    int result;
  } cases[] = {
      {MB_OK, {"OK"}, IDOK, IDOK, false, {VK_ESCAPE, VK_RETURN}, IDOK},
      {MB_OK | MB_DEFBUTTON2, {"OK"}, IDOK, 0, false, {VK_RETURN}, IDOK},
      {MB_OKCANCEL, {"OK", "Cancel"}, IDOK, IDOK, true, {VK_ESCAPE}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {"&Abort", "&Retry", "&Ignore"}, IDRETRY, IDRETRY, false,
       {VK_ESCAPE, VK_RETURN}, IDRETRY},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {"&Yes", "&No", "Cancel"}, IDCANCEL, IDCANCEL, true, {VK_RETURN}, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, {"&Yes", "&No"}, IDNO, IDNO, false, {VK_ESCAPE, VK_RETURN}, IDNO},
      {MB_RETRYCANCEL, {"&Retry", "Cancel"}, IDRETRY, IDRETRY, true, {VK_RETURN}, IDRETRY},
      {9, {"OK"}, IDOK, IDOK, false, {VK_RETURN}, IDOK},  // no standard set: OK alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The answers stay empty, so the hook hands over to the box's own loop on the first request.
    Script s;
    // The keys are injected before that loop starts and are then handled by it. Capturing the case
    // by reference is fine because the box closes within the same round.
    s.before = [&c](HWND) {
      for (UINT k : c.keys) {
        platformInjectKey(k, TRUE);
        platformInjectKey(k, FALSE);
      }
    };
    EXPECT_EQ(run(s, "Go on?", "", c.type), c.result);
    // An ignored Escape is dealt with inside the loop, so the hook is not asked again, unlike a
    // scripted IDCANCEL.
    ASSERT_EQ(s.seen.size(), 1u);
    const Shown& b = s.seen[0];
    EXPECT_EQ(texts(b), c.buttons);
    EXPECT_EQ(b.focusId, c.focus);
    // Ends as 0 when no button is drawn as default, as the id when exactly one is, and as -1 when
    // there are several, which matches no expected value.
    int marked = 0;
    for (const Button& x : b.buttons)
      if (x.isDefault) marked = marked ? -1 : x.id;
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(b.hasClose, c.hasClose);
    EXPECT_EQ(b.caption, "Error");  // an empty caption keeps the template's title
    EXPECT_FALSE(b.iconVisible);
  }
}

// The box as the layout arithmetic places it, from metrics measured here
// in the system font as the box measures them.
OwnBoxLayout expectedLayout(const char* text, const char* caption, UINT type, std::vector<int>* widths) {
  HDC dc = GetDC(nullptr);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  OwnBoxMetrics m{};
  m.lineHeight = tm.tmHeight + tm.tmExternalLeading;
  m.margin = 2 * tm.tmAveCharWidth;
  // The text may take six tenths of the full-screen width before it wraps: 614 pixels for a width
  // of 1024. With DT_CALCRECT nothing is drawn, and the measured size is written back into r.
  RECT r = {0, 0, GetSystemMetrics(SM_CXFULLSCREEN) * 6 / 10, 0};
  DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  m.textWidth = r.right + 10;
  m.textHeight = r.bottom;
  SIZE sz{};
  // An empty caption leaves captionWidth unset, so the caption then has no say in the width of the
  // box.
  if (*caption) {
    GetTextExtentPoint32A(dc, caption, int(strlen(caption)), &sz);
    m.captionWidth = 2 * m.margin + sz.cx;
  }
  // These four bits of the type hold the icon choice; zero means no icon.
  m.hasIcon = (type & 0xF0) != 0;
  m.cxIcon = GetSystemMetrics(SM_CXICON);
  m.cyIcon = GetSystemMetrics(SM_CYICON);
  m.cxDlgFrame = GetSystemMetrics(SM_CXDLGFRAME);
  m.cyDlgFrame = GetSystemMetrics(SM_CYDLGFRAME);
  m.cyCaption = GetSystemMetrics(SM_CYCAPTION);
  m.cxSize = GetSystemMetrics(SM_CXSIZE);
  m.cxFullScreen = GetSystemMetrics(SM_CXFULLSCREEN);
  m.cyFullScreen = GetSystemMetrics(SM_CYFULLSCREEN);
  widths->clear();
  for (const char* t : {"&Yes", "&No"}) {
    GetTextExtentPoint32A(dc, t, int(strlen(t)), &sz);
    // A button is at least 30 horizontal dialog units wide, a unit being a quarter of the base
    // width. With a base of 8 that is 60 pixels; a label of 50 with a margin of 14 needs 64 and
    // wins.
    widths->push_back(std::max(LOWORD(GetDialogBaseUnits()) * 30 / 4, m.margin + int(sz.cx)));
  }
  ReleaseDC(nullptr, dc);
  return layoutOwnBox(m, *widths, type);
}

// The cases cover what can decide the width: the buttons, a text that wraps, or a caption wider
// than both. The comparison is exact to the pixel, since both sides measure in the same font.
TEST_F(OwnBoxTest, LaysItselfOutToTheMeasuredText) {
  const std::string longText =
      "The server could not complete the request because the section is being reorganised by its "
      "administrator. Please try again in a few minutes, or ask the administrator when the work will end.";
  struct Case {
    const char* name;
    std::string text;
    const char* caption;
    UINT type;
  } cases[] = {
      {"one word, icon", "Delete?", "Tesmarin", MB_YESNO | MB_ICONQUESTION},
      {"one word, no icon", "Delete?", "", MB_YESNO},
      {"long text, icon", longText, "Tesmarin", MB_YESNO | MB_ICONHAND},
      {"long caption", "Go?", "A caption much longer than the two buttons below it", MB_YESNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> widths;
    OwnBoxLayout want = expectedLayout(c.text.c_str(), c.caption, c.type, &widths);
    Script s;
    s.answers = {IDYES};
    run(s, c.text.c_str(), c.caption, c.type);
    ASSERT_EQ(s.seen.size(), 1u);
    const Shown& b = s.seen[0];
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(b.box.left, want.x);
    EXPECT_EQ(b.box.top, want.y);
    EXPECT_EQ(b.box.right - b.box.left, want.width);
    EXPECT_EQ(b.box.bottom - b.box.top, want.height);
    ASSERT_EQ(b.buttons.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(b.buttons[i].rect.left, want.buttonX[i]);
      EXPECT_EQ(b.buttons[i].rect.top, want.buttonY);
      EXPECT_EQ(b.buttons[i].rect.right - b.buttons[i].rect.left, widths[i]);
      EXPECT_EQ(b.buttons[i].rect.bottom - b.buttons[i].rect.top, want.buttonHeight);
    }
    EXPECT_EQ(b.textRect.left, want.textX);
    EXPECT_EQ(b.textRect.top, want.textY);
    // Without an icon the position of the icon control does not matter, so it is compared only
    // when the type asks for one.
    if (c.type & 0xF0) {
      EXPECT_EQ(b.iconRect.left, want.iconX);
      EXPECT_EQ(b.iconRect.top, want.iconY);
    }
    // Text above the buttons, everything inside the box.
    EXPECT_LE(b.textRect.bottom, b.buttons[0].rect.top);
    EXPECT_LE(b.buttons[1].rect.right, b.client.right);
    EXPECT_LE(b.buttons[1].rect.bottom, b.client.bottom);
  }
}

TEST_F(OwnBoxTest, LongTextAndLongWordsWrapWithinTheScreen) {
  // Must come before the metrics are read, because the wrap width depends on the screen: six
  // tenths of 640 is 384.
  platformSetScreenSize(640, 480);
  const int wrapWidth = GetSystemMetrics(SM_CXFULLSCREEN) * 6 / 10;
  std::string words;
  for (int i = 0; i < 40; ++i) words += "wrapping ";
  Script s;
  s.answers = {IDOK};
  run(s, words.c_str(), "", MB_OK);
  // at() throws if the hook was never asked, where an index into an empty vector would be
  // undefined.
  const Shown& wrapped = s.seen.at(0);
  EXPECT_LE(wrapped.textRect.right - wrapped.textRect.left, wrapWidth + 10);
  EXPECT_GT(wrapped.textRect.bottom - wrapped.textRect.top, 3 * 10);  // several lines

  // A fresh script, because the first has already used up its single answer and holds its own
  // record.
  Script w;
  w.answers = {IDOK};
  // One word wider than the line (a server's text in one piece) wraps too,
  // and the box stays whole on the screen.
  run(w, std::string(200, 'W').c_str(), "", MB_OK);
  const Shown& wide = w.seen.at(0);
  EXPECT_LE(wide.textRect.right - wide.textRect.left, wrapWidth + 10);
  EXPECT_GT(wide.textRect.bottom - wide.textRect.top, 3 * 10);
  EXPECT_GE(wide.box.left, 0);
  EXPECT_LE(wide.box.right, GetSystemMetrics(SM_CXSCREEN));
}

// A box that belongs to a window centres on it, and stays whole on the
// screen when that window stands near an edge.
TEST_F(OwnBoxTest, CentresOnItsOwnerWithinTheScreen) {
  HWND owner = CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 500, 300, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(owner);
  Script s;
  s.answers = {IDYES, IDYES};
  platformSetModalHandler(Script::answer, &s);
  const char* question = "Server is not responding.  Would you like to close the connection?";
  ownMessageBox(owner, question, "Tesmarin", MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr);
  // Leaves only 100 pixels of the owner on the screen at the right and puts its top at -50. Its
  // centre is then 50 pixels beyond the right edge and 50 below the top, so a centred box would
  // stick out on both sides.
  SetWindowPos(owner, nullptr, GetSystemMetrics(SM_CXSCREEN) - 100, -50, 300, 200, SWP_NOZORDER);
  ownMessageBox(owner, question, "Tesmarin", MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(s.seen.size(), 2u);
  const RECT& over = s.seen[0].box;
  // The sum of two opposite edges is twice the centre, which avoids halving. The tolerance of 1
  // allows for a box whose size is odd.
  EXPECT_NEAR(over.left + over.right, 500 + 800, 1);
  EXPECT_NEAR(over.top + over.bottom, 300 + 500, 1);
  const RECT& edge = s.seen[1].box;
  EXPECT_EQ(edge.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(edge.top, 0);
  DestroyWindow(owner);
}

TEST_F(OwnBoxTest, CustomButtonsEndWithTheirOwnIds) {
  // A label may be a string or a string id, mixed freely. The zero in ids ends the list, so the
  // third label does not become a button, and the OK of MB_OK gives way to the custom buttons.
  const LPCSTR labels[] = {"Keep", MAKEINTRESOURCE(8478 + 2), "Unused", nullptr};
  const UINT ids[] = {42, IDCANCEL, 0, 0};  // the zero id ends the list
  std::vector<Shown> seen;
  // The lambda captures nothing because the hook takes a plain function pointer; the vector
  // reaches it through ctx.
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        static_cast<std::vector<Shown>*>(ctx)->push_back(look(r.window));
        return 42;
      },
      &seen);
  EXPECT_EQ(ownMessageBox(nullptr, "Keep the file?", "", MB_OK, labels, ids, 0, nullptr), 42);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(texts(seen[0]), (std::vector<std::string>{"Keep", "Cancel"}));
  EXPECT_TRUE(seen[0].hasClose);  // there is a Cancel
}

// With this combination of flags the request arrives as kModalMessageBox, with type and text
// passed on unchanged. An empty text returns IDCANCEL although MB_OK offers no Cancel button.
TEST_F(OwnBoxTest, SystemModalStopGoesToTheSystemBoxAndEmptyTextShowsNothing) {
  struct Seen {
    PlatformModalKind kind;
    UINT type;
    std::string text, caption;
  };
  std::vector<Seen> seen;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        static_cast<std::vector<Seen>*>(ctx)->push_back({r.kind, r.type, r.text, r.caption});
        return IDOK;
      },
      &seen);
  EXPECT_EQ(ownMessageBox(nullptr, "Server down", "Tesmarin", MB_SYSTEMMODAL | MB_ICONHAND, nullptr, nullptr, 0,
                          nullptr),
            IDOK);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, kModalMessageBox);
  EXPECT_EQ(seen[0].type, UINT(MB_SYSTEMMODAL | MB_ICONHAND));
  EXPECT_EQ(seen[0].text, "Server down");
  // An empty text ends the box before it shows: the hook is never asked.
  EXPECT_EQ(ownMessageBox(nullptr, "", "x", MB_OK, nullptr, nullptr, 0, nullptr), IDCANCEL);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(OwnBoxTest, ErrorBoxTitlesWithTheProductAndIsOwnedByTheFramedWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "boxowner";
  RegisterClassA(&wc);
  HWND frame = CreateWindowExA(0, "boxowner", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  HWND pane = CreateWindowExA(0, "boxowner", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame, nullptr, nullptr,
                              nullptr);
  // Three levels: the edit control lies in a pane without a caption, and the pane in the frame.
  // With no parent given, the box must belong to the frame, not to the focused control or the
  // pane.
  HWND control = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, pane, nullptr, nullptr, nullptr);
  SetFocus(control);
  struct Seen {
    HWND owner;
    UINT type;
    std::string text, caption;
  };
  std::vector<Seen> seen;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        static_cast<std::vector<Seen>*>(ctx)->push_back({r.owner, r.type, r.text, r.caption});
        return IDOK;
      },
      &seen);
  // String 28 is the product name, so text and title come out the same here.
  showMessageById(28, 0, nullptr);
  showMessageBox("Disk full", 7, 28, control);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].owner, frame);
  EXPECT_EQ(seen[0].caption, "Tesmarin");
  EXPECT_EQ(seen[0].text, "Tesmarin");
  EXPECT_EQ(seen[0].type, UINT(MB_ICONHAND));
  EXPECT_EQ(seen[1].owner, control);  // a given parent is the owner as it is
  EXPECT_EQ(seen[1].text, "Disk full");
}

// The PNG's width and height from its header.
bool pngSize(const std::string& path, int* w, int* h) {
  std::ifstream f(path, std::ios::binary);
  unsigned char b[24];
  if (!f.read(reinterpret_cast<char*>(b), 24)) return false;
  if (std::string(reinterpret_cast<char*>(b + 1), 3) != "PNG" || std::string(reinterpret_cast<char*>(b + 12), 4) != "IHDR")
    return false;
  *w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  *h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  return true;
}

TEST_F(OwnBoxTest, RendersTextIconAndButtons) {
  struct Picture {
    std::string path;
    RECT box, text, icon;
    int dark = 0, iconInk = 0;
    COLORREF face = 0, corner = 0;
  } pic;
  pic.path = platformHomeDir() + "/ownbox.png";
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        auto* p = static_cast<Picture*>(ctx);
        // Painting normally waits for the message loop, which does not run here, so it is forced
        // before the picture and the pixels are taken.
        UpdateWindow(r.window);
        platformWindowToPng(r.window, p->path.c_str());
        GetWindowRect(r.window, &p->box);
        p->text = clientRect(r.window, GetDlgItem(r.window, kOwnBoxTextId));
        p->icon = clientRect(r.window, GetDlgItem(r.window, kOwnBoxIconId));
        p->face = GetSysColor(COLOR_3DFACE);
        p->corner = platformWindowPixel(r.window, 1, 1);
        // Counts dark pixels by their red value alone, which is enough for dark text on a light
        // face. For the icon, any pixel that differs from the face counts.
        for (int y = p->text.top; y < p->text.bottom; ++y)
          for (int x = p->text.left; x < p->text.right; ++x)
            if (GetRValue(platformWindowPixel(r.window, x, y)) < 100) ++p->dark;
        for (int y = p->icon.top; y < p->icon.bottom; ++y)
          for (int x = p->icon.left; x < p->icon.right; ++x)
            if (platformWindowPixel(r.window, x, y) != p->face) ++p->iconInk;
        return IDNO;
      },
      &pic);
  EXPECT_EQ(ownMessageBox(nullptr, "Server is not responding.  Would you like to close the connection?", "Tesmarin",
                          MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr),
            IDNO);
  int w = 0, h = 0;
  ASSERT_TRUE(pngSize(pic.path, &w, &h));
  // The picture covers the whole window with its frame and caption, so it is compared with the
  // window rectangle and not the client area.
  EXPECT_EQ(w, pic.box.right - pic.box.left);
  EXPECT_EQ(h, pic.box.bottom - pic.box.top);
  EXPECT_EQ(pic.corner, pic.face);  // the dialog's face behind everything
  EXPECT_GT(pic.dark, 50);          // the text was drawn
  EXPECT_GT(pic.iconInk, 50);       // and the icon
}

}  // namespace
