/*
 * Runs CPrintRangeDialog against a scripted user and checks both what the dialog shows and what it
 * gives back. A test fills the fixture's User with a choice, a copy count and an answer, then
 * calls run(). That leads through doModal to User::answerBox, which records the controls before it
 * changes them. The recorded state is then compared with the range, flags and copies expected.
 * Chosen printer settings carry over from one dialog to the next, so the order of runs within a
 * test matters.
 */
#include "shell/printrange.h"

#include <gtest/gtest.h>

#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

namespace {

// Plays the user at the print dialog: notes what it was given, picks a
// range button and a number of copies, and answers.
struct User {
  int pick = 0;  // rad1 all, rad2 selection, rad3 pages; 0 leaves it
  const char* copies = nullptr;
  int answer = IDOK;
  int calls = 0;
  DWORD flags = 0;
  int checked = 0;
  BOOL selectionEnabled = FALSE, pagesEnabled = FALSE;
  UINT copiesShown = 0;

  // Everything shown is read before a choice or a copy count is written, so the recorded values
  // are the dialog's own starting state. The request's type carries the print dialog's PD_ flags.
  static int answerBox(const PlatformModalRequest& r, void* context) {
    auto* u = static_cast<User*>(context);
    ++u->calls;
    EXPECT_STREQ(r.name, "Print");
    u->flags = r.type;
    for (int id : {rad1, rad2, rad3})
      if (IsDlgButtonChecked(r.window, id) == BST_CHECKED) u->checked = id;
    u->selectionEnabled = IsWindowEnabled(GetDlgItem(r.window, rad2));
    u->pagesEnabled = IsWindowEnabled(GetDlgItem(r.window, rad3));
    u->copiesShown = GetDlgItemInt(r.window, edt3, nullptr, FALSE);
    if (u->pick) CheckRadioButton(r.window, rad1, rad3, u->pick);
    if (u->copies) SetDlgItemTextA(r.window, edt3, u->copies);
    return u->answer;
  }
};

class PrintRange : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    // The handler keeps the address of the member. Tests assign a new User to it between runs,
    // which replaces the contents and leaves the address valid.
    platformSetModalHandler(User::answerBox, &user);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  // Runs the dialog once; the printer context it gives is let go.
  INT_PTR run(CPrintRangeDialog& d) {
    INT_PTR answer = d.doModal();
    if (answer == IDOK) {
      EXPECT_NE(d.getPrinterDC(), nullptr);
      DeleteDC(d.getPrinterDC());
    }
    return answer;
  }
  // The application object is new for each test, so copies kept by one test do not reach another.
  CWinApp app;
  User user;
};

TEST_F(PrintRange, RangeGoesInAsFlagsAndComesBackFromTheChoice) {
  // Range numbers do not follow the button order: 0 is rad1, 1 is rad3 and 2 is rad2. In the first
  // row, range 1 comes up with rad3 checked, the user picks rad2, and the range read back is 2.
  struct Case {
    const char* name;
    int rangeIn;
    BOOL allOnly;
    int checkedIn;
    int pick;
    int answer;
    int rangeOut;
  } cases[] = {
      {"pages preset, selection chosen", 1, FALSE, rad3, rad2, IDOK, 2},
      {"selection preset, all chosen", 2, FALSE, rad2, rad1, IDOK, 0},
      {"all preset, pages chosen", 0, FALSE, rad1, rad3, IDOK, 1},
      {"cancelled keeps the range", 1, FALSE, rad3, rad2, IDCANCEL, 1},
      {"all only gives all", 1, TRUE, rad1, 0, IDOK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPrintRangeDialog d(nullptr);
    d.setRange(c.rangeIn);
    if (c.allOnly) d.setAllOnly();
    // A fresh User also sets calls back to 0, so the count of 1 below holds for each row by
    // itself.
    user = User{c.pick, nullptr, c.answer};
    EXPECT_EQ(run(d), c.answer);
    EXPECT_EQ(user.calls, 1);
    EXPECT_EQ(user.checked, c.checkedIn);
    EXPECT_EQ((user.flags & PD_PAGENUMS) != 0, c.checkedIn == rad3);
    EXPECT_EQ((user.flags & PD_SELECTION) != 0, c.checkedIn == rad2);
    EXPECT_TRUE(user.flags & PD_USEDEVMODECOPIES);
    EXPECT_EQ(user.selectionEnabled, !c.allOnly);
    EXPECT_EQ(user.pagesEnabled, !c.allOnly);
    EXPECT_EQ(d.printDialog().m_pd.nMaxPage, 2);
    EXPECT_EQ(d.getRange(), c.rangeOut);
  }
}

TEST_F(PrintRange, SecondRunStartsFromItsOwnRangeNotTheLastChoice) {
  CPrintRangeDialog d(nullptr);
  user = User{rad3};
  ASSERT_EQ(run(d), IDOK);
  ASSERT_EQ(d.getRange(), 1);
  // The first run left the pages choice in this same object. Setting range 2 has to replace it, so
  // that rad2 comes up checked, and not rad3.
  d.setRange(2);
  user = User{};
  ASSERT_EQ(run(d), IDOK);
  EXPECT_EQ(user.checked, rad2);
  EXPECT_EQ(d.getRange(), 2);
}

// Three separate dialog objects are used, so a copy count can't survive in the dialog itself. The
// first is confirmed with 3 and the second shows 3 but is cancelled after 5 is typed; the third
// still shows 3.
TEST_F(PrintRange, ApplicationKeepsThePrinterSettingsChosenWithOk) {
  {
    CPrintRangeDialog d(nullptr);
    user = User{0, "3"};
    ASSERT_EQ(run(d), IDOK);
    EXPECT_EQ(d.printDialog().GetCopies(), 3);
  }
  {
    CPrintRangeDialog d(nullptr);
    user = User{0, "5", IDCANCEL};
    ASSERT_EQ(run(d), IDCANCEL);
    EXPECT_EQ(user.copiesShown, 3u) << "the next dialog starts from the copies chosen last";
  }
  CPrintRangeDialog d(nullptr);
  user = User{};
  ASSERT_EQ(run(d), IDOK);
  EXPECT_EQ(user.copiesShown, 3u) << "a cancelled dialog changes nothing";
}

TEST_F(PrintRange, MissingOwnTemplateFailsWithoutShowingAnything) {
  CPrintRangeDialog d(nullptr, 31999);
  // To the caller this failure looks the same as a cancel. The call count of 0 is what shows that
  // no dialog came up.
  EXPECT_EQ(d.doModal(), IDCANCEL);
  EXPECT_EQ(user.calls, 0);
  EXPECT_TRUE(d.printDialog().m_pd.Flags & PD_ENABLEPRINTTEMPLATE);
  // No range was set here, so 1 is the range a new dialog starts with.
  EXPECT_EQ(d.getRange(), 1);
}

}  // namespace
