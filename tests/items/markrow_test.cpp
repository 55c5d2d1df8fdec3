// What a Track row of a mark shows: its label and the text after it; and
// its title, which names it as a mark.
#include <gtest/gtest.h>

#include <string>

#include "items/markentry.h"

namespace {

TEST(MarkRows, LabelAndTextByTargetKind) {
  struct Case {
    BYTE kind;
    const char* title;
    const char* name;
    const char* label;
    const char* text;
  } cases[] = {
      // A section's mark: its path without the marker; the title (emptied
      // when the list takes it) after it.
      {kKindSection, "", "\x02" "Dorvel:Projects", "Dorvel:Projects", ""},
      {kKindSection, "", "\xFF" "Far", "Far", ""},
      // Any other mark: its title, then where it is ("\xFF" stays).
      {kKindSubject, "Lunch", "\x01" "Personal", "Lunch", " in Personal"},
      {kKindSubject, "Lunch", "\xFF" "Far", "Lunch", " in \xFF" "Far"},
      {kKindDocument, "Plan", "Dorvel", "Plan", " in Dorvel"},
  };
  for (const Case& c : cases) {
    CMarkEntry mark;
    mark.targetKind = c.kind;
    mark.title = c.title;
    mark.text1 = c.name;
    EXPECT_EQ(std::string(mark.getSubject()), c.label) << c.name;
    EXPECT_EQ(std::string(mark.getText()), c.text) << c.name;
    // The title says what it is once; the row does not say it at all.
    EXPECT_EQ(std::string(mark.getTitle()), std::string("Mark ") + c.title) << c.name;
  }
  CWebMarkEntry web("http://a.example/", "A page", CTime(0x30000000));
  EXPECT_EQ(std::string(web.getSubject()), "A page");
  EXPECT_EQ(std::string(web.getText()), "http://a.example/");
  CTrackStubEntry heading("12/25/95");
  EXPECT_EQ(std::string(heading.getSubject()), "12/25/95");
  EXPECT_EQ(std::string(heading.getText()), "");
  EXPECT_EQ(std::string(heading.getTitle()), "Mark 12/25/95");
}

}  // namespace
