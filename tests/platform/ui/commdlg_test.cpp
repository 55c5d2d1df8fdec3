// The common dialogs worked as a user would, through the modal hook: each
// test fills the form's controls and presses a button, and checks what the
// caller gets back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/file.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/modalhook.h"
#include "platform/ui/utf8text.h"
#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

// Answers common dialogs with act() and message boxes with boxAnswer,
// recording what it saw.
struct Script {
  std::function<int(HWND)> act;
  std::vector<std::string> boxes;
  std::vector<std::string> dialogs;
  int boxAnswer = IDOK;
};

int answer(const PlatformModalRequest& r, void* ctx) {
  auto* s = static_cast<Script*>(ctx);
  if (r.kind == kModalMessageBox) {
    s->boxes.push_back(r.text);
    return s->boxAnswer;
  }
  s->dialogs.push_back(r.name);
  return s->act(r.window);
}

std::string dlgText(HWND h, int id) {
  char buf[512];
  GetDlgItemTextA(h, id, buf, sizeof buf);
  return buf;
}

class CommDlgTest : public CtlTest {
 public:
  void SetUp() override {
    CtlTest::SetUp();
    platformSetModalHandler(answer, &script);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    CtlTest::TearDown();
  }
  Script script;
};

// --- print --------------------------------------------------------------------------------

PRINTDLGA printRequest(HWND owner, DWORD flags) {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = flags;
  pd.nFromPage = pd.nToPage = 1;
  pd.nMinPage = 1;
  pd.nMaxPage = 2;
  pd.nCopies = 1;
  return pd;
}

void freeBlocks(PRINTDLGA& pd) {
  if (pd.hDC) DeleteDC(pd.hDC);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
}

TEST_F(CommDlgTest, PrintOffersOnlyTheRangesAskedForAndReturnsTheChoice) {
  PRINTDLGA pd = printRequest(parent, PD_USEDEVMODECOPIES | PD_SELECTION | PD_RETURNDC);
  bool selectionOn = false, pagesOn = false, selChecked = false;
  script.act = [&](HWND h) {
    selectionOn = IsWindowEnabled(GetDlgItem(h, rad2));
    pagesOn = IsWindowEnabled(GetDlgItem(h, rad3));
    selChecked = IsDlgButtonChecked(h, rad2) == BST_CHECKED;
    SetDlgItemTextA(h, edt3, "3");
    return IDOK;
  };
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_TRUE(selectionOn && pagesOn && selChecked);
  EXPECT_EQ(pd.Flags & (PD_SELECTION | PD_PAGENUMS), DWORD(PD_SELECTION));
  // Device-mode copies: the printer makes them, the program prints one.
  EXPECT_EQ(pd.nCopies, 1);
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode));
  EXPECT_EQ(mode->dmCopies, 3);
  EXPECT_STREQ(mode->dmDeviceName, "Tesmarin PDF");
  GlobalUnlock(pd.hDevMode);
  auto* names = static_cast<char*>(GlobalLock(pd.hDevNames));
  EXPECT_STREQ(names + reinterpret_cast<DEVNAMES*>(names)->wDeviceOffset, "Tesmarin PDF");
  GlobalUnlock(pd.hDevNames);
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_GT(GetDeviceCaps(pd.hDC, HORZRES), 0);
  freeBlocks(pd);

  pd = printRequest(parent, PD_USEDEVMODECOPIES | PD_NOSELECTION | PD_NOPAGENUMS);
  script.act = [&](HWND h) {
    selectionOn = IsWindowEnabled(GetDlgItem(h, rad2));
    pagesOn = IsWindowEnabled(GetDlgItem(h, rad3)) || IsWindowEnabled(GetDlgItem(h, edt1));
    return IDOK;
  };
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_FALSE(selectionOn || pagesOn);
  EXPECT_EQ(pd.Flags & (PD_SELECTION | PD_PAGENUMS), 0u);
  EXPECT_EQ(pd.hDC, nullptr);  // no DC without PD_RETURNDC
  freeBlocks(pd);
}

TEST_F(CommDlgTest, PrintPageRangeIsCheckedAgainstTheDocument) {
  PRINTDLGA pd = printRequest(parent, PD_PAGENUMS);
  const char* ranges[][2] = {{"1", "3"}, {"2", "1"}, {"x", "2"}, {"1", "2"}};
  size_t round = 0;
  script.act = [&](HWND h) {
    SetDlgItemTextA(h, edt1, ranges[round][0]);
    SetDlgItemTextA(h, edt2, ranges[round][1]);
    ++round;
    return IDOK;
  };
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(round, 4u);  // three refusals kept the dialog open
  EXPECT_EQ(script.boxes.size(), 3u);
  EXPECT_EQ(script.boxes[0], "Enter a page number between 1 and 2.");
  EXPECT_EQ(pd.Flags & PD_PAGENUMS, DWORD(PD_PAGENUMS));
  EXPECT_EQ(pd.nFromPage, 1);
  EXPECT_EQ(pd.nToPage, 2);
  freeBlocks(pd);
}

TEST_F(CommDlgTest, PrintCancelAndBadRequests) {
  PRINTDLGA pd = printRequest(parent, PD_RETURNDC);
  script.act = [](HWND) { return IDCANCEL; };
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd.hDC, nullptr);

  pd.Flags = PD_ENABLEPRINTTEMPLATE;
  pd.lpPrintTemplateName = MAKEINTRESOURCEA(10010);  // never registered
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_FINDRESFAILURE));

  pd.lStructSize = 12;
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
  EXPECT_EQ(script.dialogs.size(), 1u);
}

TEST_F(CommDlgTest, PrinterSettingsChosenInTheDialogsReachTheContext) {
  PRINTDLGA setup = printRequest(parent, PD_PRINTSETUP);
  script.act = [](HWND h) {
    CheckRadioButton(h, rad1, rad2, rad2);
    return IDOK;
  };
  ASSERT_TRUE(PrintDlgA(&setup));
  PRINTDLGA pd = printRequest(parent, PD_USEDEVMODECOPIES | PD_RETURNDC);
  pd.hDevMode = setup.hDevMode;
  pd.hDevNames = setup.hDevNames;
  script.act = [](HWND h) {
    SetDlgItemTextA(h, edt3, "2");
    return IDOK;
  };
  ASSERT_TRUE(PrintDlgA(&pd));
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_GT(GetDeviceCaps(pd.hDC, PHYSICALWIDTH), GetDeviceCaps(pd.hDC, PHYSICALHEIGHT));
  std::string out = std::string(getenv("TESMARIN_HOME")) + "/twice.pdf";
  DOCINFOA di{sizeof di, "Twice", out.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(pd.hDC, &di), 0);
  StartPage(pd.hDC);
  TextOutA(pd.hDC, 10, 10, "Printed", 7);
  EndPage(pd.hDC);
  EndDoc(pd.hDC);
  DeleteDC(pd.hDC);
  pd.hDC = nullptr;
  std::ifstream f(out, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);

  // When the program prints its copies itself the printer must not repeat them.
  pd.Flags = PD_RETURNDC;
  script.act = [](HWND h) {
    SetDlgItemTextA(h, edt3, "3");
    return IDOK;
  };
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(pd.nCopies, 3);
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode));
  EXPECT_EQ(mode->dmCopies, 1);
  EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
  GlobalUnlock(pd.hDevMode);
  freeBlocks(pd);
}

TEST_F(CommDlgTest, PrintWithTheCallersTemplateAndPdfOutput) {
  static const DLGITEMTABLE items[] = {
      {"Button", "&All", rad1, 4, 4, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
      {"Button", "S&election", rad2, 4, 16, 60, 10, BS_AUTORADIOBUTTON, 0, nullptr},
      {"Button", "&Pages", rad3, 4, 28, 60, 10, BS_AUTORADIOBUTTON, 0, nullptr},
      {"Edit", "", edt1, 4, 40, 20, 12, WS_BORDER, 0, nullptr},
      {"Edit", "", edt2, 30, 40, 20, 12, WS_BORDER, 0, nullptr},
      {"Edit", "", edt3, 60, 40, 20, 12, WS_BORDER, 0, nullptr},
      {"Static", "Own print form", 2201, 80, 4, 60, 8, SS_LEFT, 0, nullptr},
      {"Button", "OK", IDOK, 90, 40, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
      {"Button", "Cancel", IDCANCEL, 134, 40, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
  };
  static const DLGTABLE own = {10010, nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 180, 60, "Print",
                               nullptr, 0, nullptr, items, int(sizeof items / sizeof items[0])};
  platformAddDialogTemplates(&own, 1);
  PRINTDLGA pd = printRequest(parent, PD_ENABLEPRINTTEMPLATE | PD_USEDEVMODECOPIES | PD_RETURNDC);
  pd.lpPrintTemplateName = MAKEINTRESOURCEA(10010);
  std::string seen;
  script.act = [&](HWND h) {
    seen = dlgText(h, 2201);
    CheckRadioButton(h, rad1, rad3, rad3);
    SetDlgItemTextA(h, edt1, "2");
    SetDlgItemTextA(h, edt2, "2");
    return IDOK;
  };
  std::string out = std::string(getenv("TESMARIN_HOME")) + "/printed.pdf";
  platformSetPrinterOutput(out.c_str());
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(seen, "Own print form");
  EXPECT_EQ(pd.nFromPage, 2);
  DOCINFOA di{sizeof di, "Page", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(pd.hDC, &di), 0);
  StartPage(pd.hDC);
  TextOutA(pd.hDC, 10, 10, "Printed", 7);
  EndPage(pd.hDC);
  EndDoc(pd.hDC);
  freeBlocks(pd);
  platformSetPrinterOutput(nullptr);
  std::ifstream f(out, std::ios::binary);
  std::string head(5, '\0');
  f.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
}

// --- open and save -----------------------------------------------------------------------

class FileDlgTest : public CommDlgTest {
 public:
  void SetUp() override {
    CommDlgTest::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved = buf;
    dir = std::string(getenv("TESMARIN_HOME")) + "/files";
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/sub").c_str(), 0700);
    for (const char* n : {"a.txt", "b.TXT", "c.log", ".hidden.txt", "sub/d.txt"}) std::ofstream(dir + "/" + n) << "x";
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved.c_str()), 0);
    CommDlgTest::TearDown();
  }
  OPENFILENAMEA request(DWORD flags, const char* defExt = nullptr) {
    OPENFILENAMEA o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = parent;
    o.lpstrFilter = "Text Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrInitialDir = dir.c_str();
    o.lpstrDefExt = defExt;
    o.Flags = flags;
    file[0] = '\0';
    return o;
  }
  static std::vector<std::string> listed(HWND h, int id) {
    std::vector<std::string> out;
    int n = int(SendDlgItemMessageA(h, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[256];
      SendDlgItemMessageA(h, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      out.push_back(buf);
    }
    return out;
  }
  std::string saved, dir;
  char file[4096];
};

TEST_F(FileDlgTest, OpenListsByFilterAndAddsTheDefaultExtension) {
  OPENFILENAMEA o = request(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "txt");
  std::vector<std::string> files, folders, allFiles;
  script.act = [&](HWND h) {
    files = listed(h, lst1);
    folders = listed(h, lst2);
    SendDlgItemMessageA(h, cmb1, CB_SETCURSEL, 1, 0);
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), 0);
    allFiles = listed(h, lst1);
    SetDlgItemTextA(h, edt1, "a");
    return IDOK;
  };
  ASSERT_TRUE(GetOpenFileNameA(&o));
  EXPECT_EQ(script.dialogs, std::vector<std::string>{"Open"});
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.TXT"}));  // patterns ignore case; dot files hidden
  EXPECT_EQ(folders, (std::vector<std::string>{"[..]", "[sub]"}));
  EXPECT_EQ(allFiles, (std::vector<std::string>{"a.txt", "b.TXT", "c.log"}));
  EXPECT_EQ(std::string(file), dir + "/a.txt");
  EXPECT_EQ(std::string(file + o.nFileOffset), "a.txt");
  EXPECT_EQ(std::string(file + o.nFileExtension), "txt");
  EXPECT_EQ(o.nFilterIndex, 2u);
  char cwd[4096];
  EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), dir);  // the current folder follows the dialog
}

TEST_F(FileDlgTest, OpenRefusesMissingFilesAndWalksIntoFolders) {
  OPENFILENAMEA o = request(OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR);
  const char* typed[] = {"missing.txt", "sub", "d.txt"};
  size_t round = 0;
  std::string shownDir;
  script.act = [&](HWND h) {
    shownDir = dlgText(h, stc1);
    SetDlgItemTextA(h, edt1, typed[round++]);
    return IDOK;
  };
  ASSERT_TRUE(GetOpenFileNameA(&o));
  EXPECT_EQ(round, 3u);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0], "missing.txt\nFile not found.\nPlease verify the correct file name was given.");
  EXPECT_EQ(shownDir, dir + "/sub");
  EXPECT_EQ(std::string(file), dir + "/sub/d.txt");
  char cwd[4096];
  EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), saved);  // OFN_NOCHANGEDIR
}

TEST_F(FileDlgTest, MultiSelectResultForms) {
  struct Case {
    DWORD flags;
    std::string expected;
  } cases[] = {
      {OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, dir + " a.txt c.log"},
      {OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER, dir + std::string("\0a.txt\0c.log\0\0", 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    OPENFILENAMEA o = request(c.flags);
    o.lpstrFilter = nullptr;
    script.act = [&](HWND h) {
      SendDlgItemMessageA(h, lst1, LB_SETSEL, TRUE, 0);
      SendDlgItemMessageA(h, lst1, LB_SETSEL, TRUE, 2);
      SendMessageA(h, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), 0);
      return IDOK;
    };
    ASSERT_TRUE(GetOpenFileNameA(&o));
    EXPECT_EQ(std::string(file, c.expected.size()), c.expected);
    EXPECT_EQ(std::string(file + o.nFileOffset, 5), "a.txt");
  }
  // A result larger than the buffer fails and tells the size needed.
  OPENFILENAMEA o = request(OFN_ALLOWMULTISELECT);
  o.nMaxFile = 8;
  script.act = [&](HWND h) {
    SetDlgItemTextA(h, edt1, "a.txt c.log");
    return IDOK;
  };
  EXPECT_FALSE(GetOpenFileNameA(&o));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
  WORD need;
  memcpy(&need, file, 2);
  EXPECT_EQ(need, dir.size() + 13);
}

TEST_F(FileDlgTest, SaveAsksBeforeReplacing) {
  OPENFILENAMEA o = request(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "TXT");
  o.lpstrTitle = "Save List";
  int rounds = 0;
  std::string caption;
  script.act = [&](HWND h) {
    char buf[64];
    GetWindowTextA(h, buf, sizeof buf);
    caption = buf;
    SetDlgItemTextA(h, edt1, "a.txt");
    script.boxAnswer = rounds++ == 0 ? IDNO : IDYES;
    return IDOK;
  };
  ASSERT_TRUE(GetSaveFileNameA(&o));
  EXPECT_EQ(script.dialogs, (std::vector<std::string>{"Save", "Save"}));
  EXPECT_EQ(caption, "Save List");
  EXPECT_EQ(script.boxes,
            (std::vector<std::string>(2, "a.txt already exists.\nDo you want to replace it?")));
  EXPECT_EQ(std::string(file), dir + "/a.txt");

  // A new name takes the default extension and asks nothing.
  o = request(OFN_OVERWRITEPROMPT, "TXT");
  script.boxes.clear();
  script.act = [&](HWND h) {
    SetDlgItemTextA(h, edt1, "list");
    return IDOK;
  };
  ASSERT_TRUE(GetSaveFileNameA(&o));
  EXPECT_TRUE(script.boxes.empty());
  EXPECT_EQ(std::string(file), dir + "/list.TXT");
}

// Names on disk are UTF-8, the program's are 1252: the dialog lists and
// returns 1252 names, and the path it gives opens the UTF-8 file.
TEST_F(FileDlgTest, NamesAreThe1252SpellingOfTheUtf8NamesOnDisk) {
  std::ofstream(dir + "/R\xc3\xa9sum\xc3\xa9 draft 2.txt") << "r";
  std::ofstream(dir + "/\xe6\x97\xa5\xe6\x9c\xac.txt") << "j";  // no 1252 spelling: shown with '?'
  std::ofstream(dir + "/gr\xc3\xbc\xc3\x9f.txt") << "utf-8";
  std::ofstream(dir + "/gr\xfc\xdf.txt") << "one byte each";  // not UTF-8: shown with '?' 
  std::vector<std::string> files;
  OPENFILENAMEA o = request(OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR);
  script.act = [&](HWND h) {
    files = listed(h, lst1);
    SetDlgItemTextA(h, edt1, (dir + "/gr\xfc\xdf.txt").c_str());  // typed in full, in 1252
    return IDOK;
  };
  ASSERT_TRUE(GetOpenFileNameA(&o));
  EXPECT_EQ(files, (std::vector<std::string>{"??.txt", "a.txt", "b.TXT", "gr??.txt", "gr\xfc\xdf.txt",
                                             "R\xe9sum\xe9 draft 2.txt"}));
  ASSERT_EQ(std::string(file), dir + "/gr\xfc\xdf.txt");
  CFile opened;
  ASSERT_TRUE(opened.Open(file, CFile::modeRead));
  char got[16] = "";
  got[opened.Read(got, sizeof got - 1)] = '\0';
  EXPECT_STREQ(got, "utf-8");

  // A name 1252 cannot hold, picked as listed or arriving pasted (or
  // typed) with '?' in its place, in a path or alone: it is refused in
  // words, never taken as a file of that spelling or as a pattern.
  o = request(OFN_OVERWRITEPROMPT);
  const std::string pasted = dir + "/" + text1252FromUtf8("\xe6\x97\xa5\xe6\x9c\xac.txt", 10);
  const std::string typed[] = {pasted, "gr??.txt", "R\xe9sum\xe9 copy.txt"};
  size_t round = 0;
  script.act = [&](HWND h) {
    SetDlgItemTextA(h, edt1, typed[round++].c_str());
    return IDOK;
  };
  ASSERT_TRUE(GetSaveFileNameA(&o));
  const std::string why = "\nThis name holds characters the program cannot use.\nPlease rename the file or choose another.";
  EXPECT_EQ(script.boxes, (std::vector<std::string>{pasted + why, "gr??.txt" + why}));
  EXPECT_EQ(std::string(file), dir + "/R\xe9sum\xe9 copy.txt");
  CFile made;
  ASSERT_TRUE(made.Open(file, CFile::modeCreate | CFile::modeWrite));
  made.Close();
  struct stat st;
  EXPECT_EQ(stat((dir + "/R\xc3\xa9sum\xc3\xa9 copy.txt").c_str(), &st), 0) << "written under its UTF-8 name";
}

// --- colour ----------------------------------------------------------------------------------

TEST_F(CommDlgTest, ColorStartsFromTheCallersColourAndTakesABasicOne) {
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = parent;
  cc.rgbResult = RGB(10, 20, 30);
  cc.Flags = CC_RGBINIT;
  std::vector<std::string> shown;
  const char* greens[] = {"300", "128"};
  size_t round = 0;
  script.act = [&](HWND h) {
    if (round == 0) {
      for (int id : {COLOR_RED, COLOR_GREEN, COLOR_BLUE}) shown.push_back(dlgText(h, id));
      SendMessageA(h, WM_COMMAND, MAKEWPARAM(COLOR_BOX1 + 9, BN_CLICKED), 0);  // red
      for (int id : {COLOR_RED, COLOR_GREEN, COLOR_BLUE}) shown.push_back(dlgText(h, id));
    }
    SetDlgItemTextA(h, COLOR_GREEN, greens[round++]);
    return IDOK;
  };
  ASSERT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(shown, (std::vector<std::string>{"10", "20", "30", "255", "0", "0"}));
  EXPECT_EQ(script.boxes, std::vector<std::string>{"Enter a number between 0 and 255."});
  EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
  EXPECT_EQ(platformBasicColors[9], RGB(255, 0, 0));

  // Without CC_RGBINIT the form starts black; Cancel leaves the caller's colour.
  cc.Flags = 0;
  script.act = [&](HWND h) {
    shown = {dlgText(h, COLOR_RED), dlgText(h, COLOR_GREEN), dlgText(h, COLOR_BLUE)};
    return IDCANCEL;
  };
  EXPECT_FALSE(ChooseColorA(&cc));
  EXPECT_EQ(shown, (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// --- font ------------------------------------------------------------------------------------

int screenDpi() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

std::vector<std::string> comboItems(HWND h, int id) {
  std::vector<std::string> out;
  int n = int(SendDlgItemMessageA(h, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[64];
    SendDlgItemMessageA(h, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    out.push_back(buf);
  }
  return out;
}

TEST_F(CommDlgTest, FontOffersTheFacesAskedForAndKeepsTheSizeInItsLimits) {
  int dpi = screenDpi();
  LOGFONTA lf{};
  lf.lfHeight = -(dpi * 10 / 72);
  strcpy(lf.lfFaceName, "Times New Roman");
  CHOOSEFONTA cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = parent;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_ANSIONLY | CF_NOVECTORFONTS | CF_LIMITSIZE | CF_INITTOLOGFONTSTRUCT;
  cf.nSizeMin = 6;
  cf.nSizeMax = 16;
  std::vector<std::string> faces, sizes;
  std::string face, size;
  const char* typed[] = {"18", "big", "12"};
  size_t round = 0;
  script.act = [&](HWND h) {
    if (round == 0) {
      faces = comboItems(h, cmb1);
      sizes = comboItems(h, cmb3);
      face = dlgText(h, cmb1);
      size = dlgText(h, cmb3);
      SendDlgItemMessageA(h, cmb2, CB_SETCURSEL, 2, 0);  // Bold
    }
    SetDlgItemTextA(h, cmb3, typed[round++]);
    return IDOK;
  };
  ASSERT_TRUE(ChooseFontA(&cf));
  EXPECT_EQ(script.dialogs, std::vector<std::string>(3, "Font"));  // asked again after each refusal
  for (const char* gone : {"Symbol", "Wingdings", "Terminal", "Modern", "Roman"})
    EXPECT_EQ(std::count(faces.begin(), faces.end(), gone), 0) << gone;
  EXPECT_EQ(std::count(faces.begin(), faces.end(), "MS Sans Serif"), 1);
  EXPECT_EQ(sizes.front(), "6");
  EXPECT_EQ(sizes.back(), "16");
  EXPECT_EQ(face, "Times New Roman");
  EXPECT_EQ(size, "10");
  EXPECT_EQ(script.boxes, (std::vector<std::string>{"Size must be between 6 and 16 points.", "Size must be a number."}));
  EXPECT_EQ(lf.lfHeight, -(dpi * 12 / 72));
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 0);
  EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
  EXPECT_EQ(cf.iPointSize, 120);
  EXPECT_EQ(cf.nFontType, WORD(BOLD_FONTTYPE | SCREEN_FONTTYPE));
}

TEST_F(CommDlgTest, FontRefusesBadRequestsWithoutShowingAForm) {
  LOGFONTA lf{};
  CHOOSEFONTA cf{};
  cf.lStructSize = sizeof cf;
  cf.lpLogFont = &lf;
  cf.Flags = CF_LIMITSIZE;
  cf.nSizeMin = 16;
  cf.nSizeMax = 6;
  EXPECT_FALSE(ChooseFontA(&cf));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CFERR_MAXLESSTHANMIN));
  cf.lpLogFont = nullptr;
  cf.Flags = 0;
  EXPECT_FALSE(ChooseFontA(&cf));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
  EXPECT_TRUE(script.dialogs.empty());
}

// --- find ------------------------------------------------------------------------------------

class FindDlgTest : public CommDlgTest {
 public:
  void SetUp() override {
    CommDlgTest::SetUp();
    on(parent, RegisterWindowMessageA(FINDMSGSTRING), [this](HWND, UINT, WPARAM, LPARAM l) {
      auto* f = reinterpret_cast<FINDREPLACEA*>(l);
      told.push_back({f->Flags, f->lpstrFindWhat});
      return LRESULT(0);
    });
    fr.lStructSize = sizeof fr;
    fr.hwndOwner = parent;
    fr.lpstrFindWhat = what;
    fr.wFindWhatLen = sizeof what;
    strcpy(what, "old");
  }
  static void press(HWND h, int id) { SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  static bool shown(HWND h, int id) { return IsWindowVisible(GetDlgItem(h, id)); }
  std::vector<std::pair<DWORD, std::string>> told;
  FINDREPLACEA fr{};
  char what[64];
};

TEST_F(FindDlgTest, FindNextAndClosingTellTheOwner) {
  fr.Flags = FR_DOWN | FR_HIDEWHOLEWORD | FR_HIDEUPDOWN;
  HWND h = FindTextA(&fr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(script.dialogs.empty());  // modeless: no modal loop
  EXPECT_EQ(dlgText(h, edt1), "old");
  EXPECT_FALSE(shown(h, chx1) || shown(h, rad1) || shown(h, rad2));
  EXPECT_TRUE(shown(h, chx2));

  SetDlgItemTextA(h, edt1, "Needle");
  CheckDlgButton(h, chx2, BST_CHECKED);
  press(h, IDOK);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first & (FR_FINDNEXT | FR_DIALOGTERM | FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD),
            DWORD(FR_FINDNEXT | FR_DOWN | FR_MATCHCASE));
  EXPECT_EQ(told[0].second, "Needle");

  // An empty text greys Find Next, and pressing it tells nothing.
  SetDlgItemTextA(h, edt1, "");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDOK)));
  press(h, IDOK);
  EXPECT_EQ(told.size(), 1u);

  SendMessageA(h, WM_CLOSE, 0, 0);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].first & (FR_FINDNEXT | FR_DIALOGTERM), DWORD(FR_DIALOGTERM));
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(FindDlgTest, TextIsKeptInsideTheCallersBufferAndBadRequestsFail) {
  fr.wFindWhatLen = 4;
  HWND h = FindTextA(&fr);
  ASSERT_NE(h, nullptr);
  SetDlgItemTextA(h, edt1, "abcdefgh");
  press(h, IDCANCEL);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first & FR_DIALOGTERM, DWORD(FR_DIALOGTERM));
  EXPECT_EQ(told[0].second, "abc");
  EXPECT_FALSE(IsWindow(h));

  fr.wFindWhatLen = 0;
  EXPECT_EQ(FindTextA(&fr), nullptr);
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FRERR_BUFFERLENGTHZERO));
  fr.wFindWhatLen = sizeof what;
  fr.hwndOwner = nullptr;
  EXPECT_EQ(FindTextA(&fr), nullptr);
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
}

}  // namespace
}  // namespace uitest
