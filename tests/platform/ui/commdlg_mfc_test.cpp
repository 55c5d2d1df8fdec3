// The class library's common dialogs over the system's: what each gives its
// caller after a run answered through the modal hook.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/commdlg.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

// Runs the print, file, colour and font dialogs with a scripted answer. A test sets act and calls
// DoModal; the handler installed in SetUp records the dialog's name and passes its window to act,
// which works the controls and returns the id that ends the run. The test then reads the results
// from the dialog object. The find dialog is modeless, so its test sends the button messages
// itself and listens at the parent window. Set act before each DoModal, because calling an empty
// std::function throws.
class MfcCommDlgTest : public CtlTest {
 public:
  void SetUp() override {
    CtlTest::SetUp();
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void* ctx) {
          auto* self = static_cast<MfcCommDlgTest*>(ctx);
          // Message boxes are answered before anything is recorded, so a prompt raised by a dialog
          // neither adds to names nor runs act on a window without the expected controls.
          if (r.kind == kModalMessageBox) return IDOK;
          self->names.push_back(r.name);
          return self->act(r.window);
        },
        this);
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture, so it has to go before the fixture does.
    platformSetModalHandler(nullptr, nullptr);
    CtlTest::TearDown();
  }
  CWnd* owner() { return CWnd::FromHandle(parent); }
  // Often captures a test's locals by reference. That holds because it runs inside DoModal, while
  // those locals are still alive.
  std::function<int(HWND)> act;
  std::vector<std::string> names;
};

TEST_F(MfcCommDlgTest, PrintDialogReportsRangeCopiesAndContext) {
  CPrintDialog dlg(FALSE, PD_USEDEVMODECOPIES | PD_PAGENUMS, owner());
  // The range typed below ends at page 2, so the upper limit has to reach it.
  dlg.m_pd.nMaxPage = 2;
  act = [](HWND h) {
    // edt1 and edt2 take the first and last page, edt3 the copies: "1", "2", "2" come back as from
    // 1, to 2, two copies.
    SetDlgItemTextA(h, edt1, "1");
    SetDlgItemTextA(h, edt2, "2");
    SetDlgItemTextA(h, edt3, "2");
    return IDOK;
  };
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(names, std::vector<std::string>{"Print"});
  EXPECT_TRUE(dlg.PrintRange());
  EXPECT_FALSE(dlg.PrintSelection() || dlg.PrintAll());
  EXPECT_EQ(dlg.GetFromPage(), 1);
  EXPECT_EQ(dlg.GetToPage(), 2);
  EXPECT_EQ(dlg.GetCopies(), 2);
  HDC dc = dlg.GetPrinterDC();
  ASSERT_NE(dc, nullptr);
  // The printer context passes to the caller, who must delete it.
  DeleteDC(dc);

  CPrintDialog sel(FALSE, PD_USEDEVMODECOPIES, owner());
  act = [](HWND h) {
    // Checks rad2 and clears the rest of the group. With the selection chosen there is no page
    // range, so GetFromPage gives -1.
    CheckRadioButton(h, rad1, rad3, rad2);
    return IDOK;
  };
  ASSERT_EQ(sel.DoModal(), IDOK);
  EXPECT_TRUE(sel.PrintSelection());
  EXPECT_EQ(sel.GetFromPage(), -1);
  DeleteDC(sel.GetPrinterDC());
  act = [](HWND) { return IDCANCEL; };
  CPrintDialog cancelled(FALSE, PD_USEDEVMODECOPIES, owner());
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.GetPrinterDC(), nullptr);
}

TEST_F(MfcCommDlgTest, FileDialogFiltersAndEveryChosenPathInBothForms) {
  std::string dir = std::string(getenv("TESMARIN_HOME")) + "/mfcfiles";
  mkdir(dir.c_str(), 0700);
  for (const char* n : {"a.txt", "c.log"}) std::ofstream(dir + "/" + n) << "x";

  // The Explorer form separates several chosen names with NULs, the older form with spaces.
  // GetNextPathName has to give the same full paths for both.
  for (bool explorer : {true, false}) {
    SCOPED_TRACE(explorer);
    // The filter string pairs a description with a pattern and ends in "||". The combo box lists
    // just the descriptions, so two pairs give two entries.
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                    "Text (*.txt)|*.txt|All Files (*.*)|*.*||", owner());
    // Has to outlive the path loop below, since GetNextPathName walks through this buffer.
    char buf[4096] = "";
    dlg.m_ofn.lpstrFile = buf;
    dlg.m_ofn.nMaxFile = sizeof buf;
    dlg.m_ofn.lpstrInitialDir = dir.c_str();
    dlg.m_ofn.Flags |= OFN_NOCHANGEDIR;
    if (!explorer) dlg.m_ofn.Flags &= ~DWORD(OFN_EXPLORER);
    std::vector<std::string> filters;
    act = [&](HWND h) {
      char text[64];
      for (int i = 0; i < int(SendDlgItemMessageA(h, cmb1, CB_GETCOUNT, 0, 0)); ++i) {
        SendDlgItemMessageA(h, cmb1, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        filters.push_back(text);
      }
      // Both names must exist in dir because of OFN_FILEMUSTEXIST; they are created above.
      SetDlgItemTextA(h, edt1, "a.txt c.log");
      return IDOK;
    };
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(filters, (std::vector<std::string>{"Text (*.txt)", "All Files (*.*)"}));
    std::vector<std::string> paths;
    for (POSITION pos = dlg.GetStartPosition(); pos;) paths.push_back(LPCSTR(dlg.GetNextPathName(pos)));
    EXPECT_EQ(paths, (std::vector<std::string>{dir + "/a.txt", dir + "/c.log"}));
  }

  // One file: its path, name and extension.
  CFileDialog save(FALSE, "txt", "notes", OFN_OVERWRITEPROMPT, "Text Files (*.txt)|*.txt||", owner());
  save.m_ofn.lpstrInitialDir = dir.c_str();
  // Keeps the process's working directory as it was for whatever runs next.
  save.m_ofn.Flags |= OFN_NOCHANGEDIR;
  std::string initial;
  act = [&](HWND h) {
    char text[64];
    GetDlgItemTextA(h, edt1, text, sizeof text);
    // Nothing is typed here, so the result comes from the suggested name: "notes" gets the default
    // extension and becomes dir/notes.txt.
    initial = text;
    return IDOK;
  };
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(initial, "notes");
  EXPECT_EQ(std::string(save.GetPathName()), dir + "/notes.txt");
  EXPECT_EQ(std::string(save.GetFileName()), "notes.txt");
  EXPECT_EQ(std::string(save.GetFileExt()), "txt");
}

TEST_F(MfcCommDlgTest, ColourAndFontDialogsGiveTheChoice) {
  CColorDialog color(RGB(255, 255, 128), 0, owner());
  std::string red;
  act = [&](HWND h) {
    char text[8];
    GetDlgItemTextA(h, COLOR_RED, text, sizeof text);
    red = text;
    // Only blue changes: 255, 255, 128 becomes 255, 255, 0.
    SetDlgItemTextA(h, COLOR_BLUE, "0");
    return IDOK;
  };
  ASSERT_EQ(color.DoModal(), IDOK);
  EXPECT_EQ(red, "255");  // started from the caller's colour
  EXPECT_EQ(color.GetColor(), RGB(255, 255, 0));

  LOGFONTA start{};
  start.lfHeight = -13;
  start.lfWeight = FW_NORMAL;
  strcpy(start.lfFaceName, "MS Sans Serif");
  CFontDialog font(&start, CF_SCREENFONTS | CF_ANSIONLY | CF_NOVECTORFONTS | CF_LIMITSIZE, nullptr, owner());
  font.m_cf.nSizeMin = 6;
  font.m_cf.nSizeMax = 16;
  act = [](HWND h) {
    SetDlgItemTextA(h, cmb3, "14");
    SendDlgItemMessageA(h, cmb2, CB_SETCURSEL, 1, 0);  // Italic
    return IDOK;
  };
  ASSERT_EQ(font.DoModal(), IDOK);
  LOGFONTA chosen;
  font.GetCurrentFont(&chosen);
  EXPECT_STREQ(chosen.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(chosen.lfItalic, 1);
  // The weight stays normal, so the style picked is plain italic and not bold italic.
  EXPECT_EQ(chosen.lfWeight, FW_NORMAL);
  EXPECT_LT(chosen.lfHeight, 0);
  // GetSize counts tenths of a point, so the typed 14 reads as 140.
  EXPECT_EQ(font.GetSize(), 140);
}

// Tells the test when the dialog deletes itself.
class TrackedFind : public CFindReplaceDialog {
 public:
  explicit TrackedFind(bool* gone) : gone_(gone) {}
  ~TrackedFind() override { *gone_ = true; }

 private:
  // Points outside the object, so it can still be read after the dialog has deleted itself.
  bool* gone_;
};

TEST_F(MfcCommDlgTest, FindDialogNotifiesItsOwnerAndDeletesItselfWhenClosed) {
  struct Seen {
    bool findNext, terminating, matchCase;
    std::string text;
  };
  std::vector<Seen> seen;
  CFindReplaceDialog* notifier = nullptr;
  on(parent, RegisterWindowMessageA(FINDMSGSTRING), [&](HWND, UINT, WPARAM, LPARAM l) {
    CFindReplaceDialog* d = CFindReplaceDialog::GetNotifier(l);
    notifier = d;
    // Everything is copied at once, since the dialog object is gone by the time the test looks.
    seen.push_back({bool(d->FindNext()), bool(d->IsTerminating()), bool(d->MatchCase()), LPCSTR(d->GetFindString())});
    return LRESULT(0);
  });
  bool gone = false;
  // Must come from new, because closing the window deletes the object; the test never deletes it.
  auto* dlg = new TrackedFind(&gone);
  ASSERT_TRUE(dlg->Create(TRUE, "last", nullptr, FR_DOWN | FR_HIDEWHOLEWORD | FR_HIDEUPDOWN, owner()));
  // Fetched now because dlg can't be asked once it has closed.
  HWND h = dlg->GetSafeHwnd();
  char text[32];
  GetDlgItemTextA(h, edt1, text, sizeof text);
  EXPECT_STREQ(text, "last");
  SetDlgItemTextA(h, edt1, "word");
  CheckDlgButton(h, chx2, BST_CHECKED);
  SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_FALSE(gone);
  SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(IsWindow(h));
  // Only the pointer values are compared; the object itself is already deleted.
  EXPECT_EQ(notifier, static_cast<CFindReplaceDialog*>(dlg));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].findNext && !seen[0].terminating && seen[0].matchCase);
  EXPECT_EQ(seen[0].text, "word");
  EXPECT_TRUE(seen[1].terminating && !seen[1].findNext);
}

}  // namespace
}  // namespace uitest
