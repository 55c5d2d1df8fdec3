// The typed user name as the logon's user record: the name, and the
// qualifiers that tell people of the same name apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/logonstrings.h"
#include "connect/opensessiondlg.h"
#include "items/user.h"
#include "shell/messagebox.h"

namespace {

// Tests fillLogonUser, which splits one typed string into the fields of a CUser and returns
// whether it could. The first test compares every field for a table of accepted strings. The
// second feeds it refused strings while a Boxes object, installed as the message box handler,
// records what the user would be told.
struct Boxes {
  std::vector<std::string> texts;
  static int answer(const MessageBoxRequest& r, void* self) {
    static_cast<Boxes*>(self)->texts.push_back(r.text ? r.text : "");
    return IDOK;
  }
};

std::string s(const CString& c) { return LPCSTR(c); }

TEST(LogonUser, TheNameAndItsQualifiersFillTheRecord) {
  const struct {
    const char* typed;
    const char* first;
    const char* last;
    const char* title;
    const char* company;
    const char* department;
    const char* location;
  } cases[] = {
      {"Bob Jones", "Bob", "Jones", "", "", "", ""},
      // Commas without "=" belong to the name.
      {"Jones, Bob", "Bob", "Jones", "", "", "", ""},
      {"Ann Smith,company=Acme,dept=Sales", "Ann", "Smith", "", "Acme", "Sales", ""},
      {"Ann Smith,CO=Acme,Depart=Sales,Title=Boss,location= Paris ", "Ann", "Smith", "Boss", "Acme", "Sales",
       "Paris"},
      // The qualifiers start after the last comma before the first "=".
      {"Ann Smith, extra,department=Sales", "Ann", "Smith", "", "", "Sales", ""},
      {"Ann Smith,company=A=B", "Ann", "Smith", "", "A=B", "", ""},
      {"a=b", "", "a=b", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh record for each case, so a qualifier left from the case before cannot upset the
    // fields expected to be empty.
    CUser user;
    ASSERT_TRUE(fillLogonUser(user, c.typed, "pw"));
    EXPECT_EQ(s(user.name.first), c.first);
    EXPECT_EQ(s(user.name.last), c.last);
    EXPECT_EQ(s(user.title), c.title);
    EXPECT_EQ(s(user.company), c.company);
    EXPECT_EQ(s(user.department), c.department);
    EXPECT_EQ(s(user.location), c.location);
    EXPECT_EQ(s(user.password), "pw");
  }
}

TEST(LogonUser, AnEmptyNameOrAnUnknownKeywordFails) {
  addLogonStrings();
  Boxes boxes;
  setMessageBoxHandler(Boxes::answer, &boxes);
  CUser user;
  EXPECT_FALSE(fillLogonUser(user, "", "pw"));
  EXPECT_FALSE(fillLogonUser(user, "Ann Smith,shoe=7", "pw", TRUE));
  // Covers both calls above: the empty name shows no box, and the TRUE argument silences the
  // unknown keyword.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_FALSE(fillLogonUser(user, "Ann Smith,company=Acme,shoe=7", "pw"));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Invalid keyword used to qualify user name"});
  // All three calls share this record, so none of the failures left "pw" in it.
  EXPECT_TRUE(user.password.IsEmpty());
  // The handler holds a pointer to the local boxes, so it must be removed before the test returns.
  setMessageBoxHandler(nullptr, nullptr);
}

}  // namespace
