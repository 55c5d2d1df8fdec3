// The replace form of the find dialog, worked as a user would: texts typed,
// boxes checked, buttons pressed; what the owner is told each time. It is
// modeless, so no modal loop may ask the modal hook about it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/commdlg.h"
#include "platform/ui/commdlg_replace.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

// Drives the replace dialog through window messages and checks what its owner receives. The
// fixture's request, fr, points at the fixture's own text buffers, and SetUp registers the
// parent's handler before a dialog opens. A test adjusts the request, opens the dialog with
// ReplaceTextA and presses buttons or keys; each notice is copied into told and then handed to
// whenTold if that is set. The last test goes through CFindReplaceDialog instead and keeps its own
// list of notices.
std::string dlgText(HWND h, int id) {
  char buf[256];
  GetDlgItemTextA(h, id, buf, sizeof buf);
  return buf;
}

class ReplaceDlgTest : public CtlTest {
 public:
  // Holds copies of the texts, because the request's buffers are rewritten by later presses and
  // may be freed by the owner.
  struct Told {
    DWORD flags;
    std::string find, replace;
  };
  void SetUp() override {
    CtlTest::SetUp();
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          // The failure is recorded and IDCANCEL still gives the loop an answer to end on.
          ADD_FAILURE() << "a modal loop asked about " << r.name;
          return IDCANCEL;
        },
        nullptr);
    on(parent, RegisterWindowMessageA(FINDMSGSTRING), [this](HWND, UINT, WPARAM, LPARAM l) {
      auto* f = reinterpret_cast<FINDREPLACEA*>(l);
      // Copy first, call whenTold second: whenTold may free the request that f points to.
      told.push_back({f->Flags, f->lpstrFindWhat, f->lpstrReplaceWith});
      if (whenTold) whenTold(f);
      return LRESULT(0);
    });
    fr.lStructSize = sizeof fr;
    fr.hwndOwner = parent;
    fr.lpstrFindWhat = what;
    // The lengths are buffer capacities including the NUL, not the lengths of the texts.
    fr.wFindWhatLen = sizeof what;
    fr.lpstrReplaceWith = with;
    fr.wReplaceWithLen = sizeof with;
    strcpy(what, "cat");
    strcpy(with, "dog");
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    CtlTest::TearDown();
  }
  // Sends the command straight to the dialog without going through the button, so it arrives even
  // when the button is disabled. The dialog itself then has to refuse it.
  static void press(HWND h, int id) { SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // A key as the owner's loop hands it to the dialog.
  static BOOL key(HWND h, HWND to, UINT vk) {
    // The message is built by hand and never queued. IsDialogMessageA turns Enter into the default
    // button and Escape into Cancel, and returns TRUE when it has handled the key.
    MSG m{to, WM_KEYDOWN, vk, 1, 0, {0, 0}};
    return IsDialogMessageA(h, &m);
  }
  // The flags the tests compare. Other bits in the request are masked out so that they can't upset
  // an exact match.
  static const DWORD kTold = FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM | FR_WHOLEWORD | FR_MATCHCASE |
                             FR_DOWN;
  std::vector<Told> told;
  std::function<void(FINDREPLACEA*)> whenTold;
  FINDREPLACEA fr{};
  char what[64];
  char with[64];
};

TEST_F(ReplaceDlgTest, EachButtonTellsTheOwnerItsRequestWithBothTexts) {
  struct Case {
    int button;
    DWORD flag;
  } cases[] = {{IDOK, FR_FINDNEXT}, {psh1, FR_REPLACE}, {psh2, FR_REPLACEALL}};
  fr.Flags = FR_DOWN | FR_MATCHCASE;
  HWND h = ReplaceTextA(&fr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(dlgText(h, edt1), "cat");
  EXPECT_EQ(dlgText(h, edt2), "dog");
  EXPECT_EQ(IsDlgButtonChecked(h, chx2), UINT(BST_CHECKED));
  SetDlgItemTextA(h, edt1, "colour");
  SetDlgItemTextA(h, edt2, "color");
  CheckDlgButton(h, chx1, BST_CHECKED);
  // The box started checked from FR_MATCHCASE, so clearing it shows that the dialog also takes
  // flags away.
  CheckDlgButton(h, chx2, BST_UNCHECKED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Emptied on each round, so the size check below counts the notices of a single press.
    told.clear();
    press(h, c.button);
    ASSERT_EQ(told.size(), 1u);
    // No direction choice on this form: the caller's FR_DOWN stays.
    EXPECT_EQ(told[0].flags & kTold, c.flag | FR_WHOLEWORD | FR_DOWN);
    EXPECT_EQ(told[0].find, "colour");
    EXPECT_EQ(told[0].replace, "color");
  }
  // The texts stay in the caller's buffers after the dialog.
  told.clear();
  press(h, IDCANCEL);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].flags & (FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL | FR_DIALOGTERM), DWORD(FR_DIALOGTERM));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_STREQ(what, "colour");
  EXPECT_STREQ(with, "color");
}

TEST_F(ReplaceDlgTest, WithoutAFindTextNothingIsAskedUntilOneIsTyped) {
  what[0] = '\0';
  HWND h = ReplaceTextA(&fr);
  ASSERT_NE(h, nullptr);
  for (int id : {IDOK, psh1, psh2}) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, id))) << id;
    // Pressed although disabled; told must still be empty afterwards.
    press(h, id);
  }
  HWND find = GetDlgItem(h, edt1);
  EXPECT_TRUE(key(h, find, VK_RETURN));  // Enter reaches the greyed default button
  EXPECT_TRUE(told.empty());

  SetFocus(find);
  // Typed as characters, so the buttons have to be enabled by the edit's change and not by
  // reopening the dialog.
  chars(find, "ox");
  for (int id : {IDOK, psh1, psh2}) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, id))) << id;
  EXPECT_TRUE(key(h, find, VK_RETURN));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].flags & (FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL), DWORD(FR_FINDNEXT));
  EXPECT_EQ(told[0].find, "ox");
  // The replace text was never touched, so it is still the one from SetUp.
  EXPECT_EQ(told[0].replace, "dog");

  // Escape closes it as Cancel does.
  EXPECT_TRUE(key(h, find, VK_ESCAPE));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].flags & FR_DIALOGTERM);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(ReplaceDlgTest, FlagsHideOrGreyTheChecks) {
  struct Case {
    DWORD flags;
    bool wordShown, wordEnabled, wordChecked, caseShown, caseEnabled, caseChecked;
  } cases[] = {
      {0, true, true, false, true, true, false},
      {FR_WHOLEWORD | FR_MATCHCASE, true, true, true, true, true, true},
      {FR_HIDEWHOLEWORD | FR_NOMATCHCASE, false, true, false, true, false, false},
      {FR_NOWHOLEWORD | FR_HIDEMATCHCASE | FR_MATCHCASE, true, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Assigns the whole field, which drops whatever the previous round's dialog left in it.
    fr.Flags = c.flags;
    HWND h = ReplaceTextA(&fr);
    ASSERT_NE(h, nullptr);
    // Hiding and greying are independent. FR_HIDEWHOLEWORD leaves the hidden box enabled,
    // FR_NOMATCHCASE leaves the greyed one visible, and a box hidden by FR_HIDEMATCHCASE still
    // keeps its check from FR_MATCHCASE.
    EXPECT_EQ(bool(IsWindowVisible(GetDlgItem(h, chx1))), c.wordShown);
    EXPECT_EQ(bool(IsWindowEnabled(GetDlgItem(h, chx1))), c.wordEnabled);
    EXPECT_EQ(IsDlgButtonChecked(h, chx1) == BST_CHECKED, c.wordChecked);
    EXPECT_EQ(bool(IsWindowVisible(GetDlgItem(h, chx2))), c.caseShown);
    EXPECT_EQ(bool(IsWindowEnabled(GetDlgItem(h, chx2))), c.caseEnabled);
    EXPECT_EQ(IsDlgButtonChecked(h, chx2) == BST_CHECKED, c.caseChecked);
    SendMessageA(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
  }
}

TEST_F(ReplaceDlgTest, TextsStayInsideTheCallersBuffersAndBadRequestsFail) {
  // Buffers filled to the brim without their NUL are cut, not overrun.
  char find[4] = {'a', 'b', 'c', 'd'}, repl[3] = {'x', 'y', 'z'};
  fr.lpstrFindWhat = find;
  // Four bytes hold three characters and the NUL, so "abcd" shows as "abc"; the three bytes of
  // repl leave "xy".
  fr.wFindWhatLen = sizeof find;
  fr.lpstrReplaceWith = repl;
  fr.wReplaceWithLen = sizeof repl;
  HWND h = ReplaceTextA(&fr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dlgText(h, edt1), "abc");
  EXPECT_EQ(dlgText(h, edt2), "xy");
  SetDlgItemTextA(h, edt1, "abcdefgh");
  SetDlgItemTextA(h, edt2, "uvwxyz");
  press(h, psh2);
  ASSERT_EQ(told.size(), 1u);
  // The same limits apply on the way back: "abcdefgh" returns as "abc" and "uvwxyz" as "uv".
  EXPECT_EQ(told[0].find, "abc");
  EXPECT_EQ(told[0].replace, "uv");
  // Closes the dialog while the local buffers it writes to still exist.
  press(h, IDCANCEL);

  struct Bad {
    const char* what;
    // Spoils one field of an otherwise good request, so the error can only come from that field.
    void (*spoil)(FINDREPLACEA&);
    DWORD error;
  } bad[] = {
      {"size", [](FINDREPLACEA& f) { f.lStructSize = 12; }, CDERR_STRUCTSIZE},
      {"owner", [](FINDREPLACEA& f) { f.hwndOwner = nullptr; }, CDERR_INITIALIZATION},
      {"no replace buffer", [](FINDREPLACEA& f) { f.lpstrReplaceWith = nullptr; }, FRERR_BUFFERLENGTHZERO},
      {"empty replace buffer", [](FINDREPLACEA& f) { f.wReplaceWithLen = 0; }, FRERR_BUFFERLENGTHZERO},
      {"empty find buffer", [](FINDREPLACEA& f) { f.wFindWhatLen = 0; }, FRERR_BUFFERLENGTHZERO},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    FINDREPLACEA f{sizeof f, parent, nullptr, 0, what, with, WORD(sizeof what), WORD(sizeof with), 0, nullptr, nullptr};
    b.spoil(f);
    EXPECT_EQ(ReplaceTextA(&f), nullptr);
    // Read straight after the failed call, before another common dialog call can replace the code.
    EXPECT_EQ(CommDlgExtendedError(), b.error);
  }
}

// An owner may end the dialog and free the request while it is told.
TEST_F(ReplaceDlgTest, AnOwnerThatEndsTheDialogWhileToldIsSafe) {
  struct Request {
    FINDREPLACEA fr;
    char find[16] = "a";
    char repl[16] = "b";
  };
  // On the heap, so the handler can free the request and its text buffers in the middle of a
  // notice.
  auto* req = new Request;
  req->fr = FINDREPLACEA{sizeof(FINDREPLACEA), parent, nullptr, FR_DOWN, req->find, req->repl, 16, 16, 0,
                         nullptr, nullptr};
  HWND h = ReplaceTextA(&req->fr);
  ASSERT_NE(h, nullptr);
  whenTold = [&](FINDREPLACEA* f) {
    // Reacts to this one request only, so no other notice could delete req a second time.
    if (f->Flags & FR_REPLACEALL) {
      DestroyWindow(h);
      // f points into req, so neither may be used from here on. When the handler returns, the
      // dialog code has no window and no request left to touch.
      delete req;
      req = nullptr;
    }
  };
  press(h, psh2);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(req, nullptr);
  // One notice in all: destroying the window from inside the handler adds no FR_DIALOGTERM.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].flags & kTold, DWORD(FR_REPLACEALL | FR_DOWN));
}

class TrackedReplace : public CFindReplaceDialog {
 public:
  explicit TrackedReplace(bool* gone) : gone_(gone) {}
  ~TrackedReplace() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST_F(ReplaceDlgTest, ClassLibraryDialogReadsTheReplaceRequests) {
  struct Seen {
    bool next, current, all, terminating;
    std::string find, replace;
  };
  std::vector<Seen> seen;
  on(parent, RegisterWindowMessageA(FINDMSGSTRING), [&](HWND, UINT, WPARAM, LPARAM l) {
    CFindReplaceDialog* d = CFindReplaceDialog::GetNotifier(l);
    seen.push_back({bool(d->FindNext()), bool(d->ReplaceCurrent()), bool(d->ReplaceAll()), bool(d->IsTerminating()),
                    LPCSTR(d->GetFindString()), LPCSTR(d->GetReplaceString())});
    return LRESULT(0);
  });
  bool gone = false;
  // Owned by its window once created: Cancel below deletes it, and gone records that.
  auto* dlg = new TrackedReplace(&gone);
  ASSERT_TRUE(dlg->Create(FALSE, "teh", "the", FR_DOWN, CWnd::FromHandle(parent)));
  HWND h = dlg->GetSafeHwnd();
  EXPECT_NE(GetDlgItem(h, edt2), nullptr);
  EXPECT_NE(GetDlgItem(h, psh2), nullptr);
  // The refused call must also leave the first window's texts alone; the first notice below still
  // carries "teh" and "the".
  EXPECT_FALSE(dlg->Create(FALSE, "again", "no", FR_DOWN, CWnd::FromHandle(parent)));  // one window per object
  press(h, psh1);
  press(h, psh2);
  // Changed between presses, so the third notice has to carry the new text while the first keeps
  // "the".
  SetDlgItemTextA(h, edt2, "THE");
  press(h, IDOK);
  press(h, IDCANCEL);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(IsWindow(h));
  // The presses arrive in order: replace, replace all, find next, then the closing notice from
  // Cancel.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(!seen[0].next && seen[0].current && !seen[0].all && !seen[0].terminating);
  EXPECT_TRUE(!seen[1].next && !seen[1].current && seen[1].all);
  EXPECT_TRUE(seen[2].next && !seen[2].current && !seen[2].all);
  EXPECT_EQ(seen[2].replace, "THE");
  EXPECT_TRUE(seen[3].terminating);
  EXPECT_EQ(seen[0].find, "teh");
  EXPECT_EQ(seen[0].replace, "the");
}

}  // namespace
}  // namespace uitest
