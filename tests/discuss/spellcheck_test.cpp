// Checking a text word by word through the engine's calls: a scripted
// engine stands in for hunspell, so each case shows which words reached it.
#include "discuss/spellcheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "discuss/spellsession.h"
#include "platform/spell/spellengine.h"
#include "shell/messagebox.h"
#include "tests/support/temp_home.h"

namespace {

// Words the engine accepts; the others come back as not found. A word of 29 letters is the longest
// that still reaches the engine; one more letter brings the size message instead.
const std::set<std::string> kKnown = {"we", "will", "receive", "it", "the", "a", "subject", "and", "text",
                                      std::string(29, 'a')};
std::vector<std::string> verified;
// The word verified last. Suggestion calls answer for it, so a caller must verify a word before
// asking for its suggestions.
std::string current;
bool failOnWord = false;

// Stands in for the engine: reads the command from block b and writes a status into the same
// block. A verify also records its word, which is how the tests see what was asked.
int fakeEngine(const char* word, BYTE* b) {
  using namespace SpellEngine;
  const DWORD cmd = spellGetLong(b, kCommand);
  if (cmd == kVerify) {
    verified.emplace_back(word);
    current = word;
    DWORD status = kKnown.count(word) ? 0 : kNotFound;
    if (failOnWord && current == "boom") status = kFailed;
    spellPutLong(b, kStatus, status);
    return 0;
  }
  if (cmd == kFirstSuggestions || cmd == kMoreSuggestions) {
    spellPutLong(b, kStatus, 0);
    // Cleared first, so nothing from an earlier call is left behind the one suggestion, which sits
    // at offset 0 from kSuggestTexts.
    memset(b + kSuggestTexts, 0, 240);
    const char* s = current == "recieve" ? "receive" : current == "teh" ? "the" : nullptr;
    spellPutShort(b, kSuggestCount, s ? 1 : 0);
    if (s) {
      strcpy(reinterpret_cast<char*>(b + kSuggestTexts), s);
      spellPutShort(b, kSuggestOffsets, 0);
    }
    return kNoMore;
  }
  spellPutLong(b, kStatus, 0);
  return 0;
}
std::vector<std::string> added;
// Reports through the error flag in block d, not through the return value, which is 0 even for a
// rejected word. A word is recorded before it is judged, so "refused" lands in added too.
int fakeDict(BYTE*, BYTE* d) {
  spellPutLong(d, SpellDict::kErrorFlag, 0);
  if (d[SpellDict::kCommand] == SpellDict::kAdd) {
    char w[65];
    added.emplace_back(spellGetText(d, SpellDict::kAddWord, 64, w));
    if (added.back() == "refused") {
      spellPutLong(d, SpellDict::kErrorFlag, 1);
      spellPutShort(d, SpellDict::kErrorCode, SpellDict::kDuplicate);
    }
  }
  return 0;
}
// Copies the bytes unchanged, so 1252 letters stay as the test wrote them; d needs room for n + 1
// bytes.
void fakeConvert(const char* s, int n, char* d, int, BYTE) {
  memcpy(d, s, size_t(n));
  d[n] = 0;
}
const SpellEngineOps kFake = {fakeEngine, fakeDict, fakeConvert};

std::vector<std::string> shown;

class SpellCheckTest : public ::testing::Test {
 protected:
  // The engine must be in place before startSpelling. The recorders are globals that outlive a
  // test, and they are cleared after the start so that calls made while starting do not count.
  void SetUp() override {
    platformSetSpellEngine(&kFake);
    setMessageBoxHandler(
        [](const MessageBoxRequest& r, void*) {
          shown.emplace_back(r.text);
          return IDOK;
        },
        nullptr);
    startSpelling();
    ASSERT_TRUE(spellingReady);
    verified.clear();
    shown.clear();
    added.clear();
    failOnWord = false;
  }
  // Spelling stops while the fake is still installed, so a call made on the way out would reach it
  // and not a null engine.
  void TearDown() override {
    stopSpelling();
    platformSetSpellEngine(nullptr);
    setMessageBoxHandler(nullptr, nullptr);
  }
  std::vector<std::string> words() const {
    std::vector<std::string> out;
    for (const auto& e : check.entries()) out.emplace_back(e.word);
    return out;
  }
  tmtest::TempHome home;
  CSpellCheck check;
};

TEST_F(SpellCheckTest, WordsSplitAtBlanksAndLongWordsAreReportedOnceByAFullCheckOnly) {
  const std::string w29(29, 'a'), w30(30, 'b');
  const CString text = ("we\trecieve,\r\n" + w29 + " " + w30 + " " + w30 + " teh").c_str();
  // A word over the limit is no failure: the check passes it over and still returns true.
  EXPECT_TRUE(check.checkAll(text, 0));
  EXPECT_EQ((std::vector<std::string>{"recieve", "teh"}), words());
  // "we" takes 0 and 1 and the tab 2, so "recieve" starts at 3.
  EXPECT_EQ(3, check.entries()[0].offset);
  EXPECT_EQ((std::vector<std::string>{"we", "recieve", w29, "teh"}), verified);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(std::string(30, 'b') + "... exceeds size limit of spellchecker.", shown[0]);

  // Typing a blank after the long words rechecks without a box.
  shown.clear();
  EXPECT_TRUE(check.recheck(text + " x", 0));
  EXPECT_TRUE(shown.empty());
}

TEST_F(SpellCheckTest, ThePunctuationAroundAWordIsNoPartOfIt) {
  // (text, the words the engine is asked about, the offset of the first misspelled one)
  const struct {
    std::string text;
    std::vector<std::string> checked;
    int offset;
  } cases[] = {
      {"recieve, teh.", {"recieve", "teh"}, 0},
      {"(teh) \"recieve\"!", {"teh", "recieve"}, 1},
      {"\x84recieve\x93 \xABteh\xBB", {"recieve", "teh"}, 1},  // the 1252 quotation marks
      {"'teh' -- 3. ... it's z.B.", {"teh", "3", "it's", "z.B"}, 1},  // inner marks stay
      {"\xC4rger, na\xEFve?", {"\xC4rger", "na\xEFve"}, 0},  // 1252 letters are letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    verified.clear();
    check.checkAll(c.text.c_str(), 0);
    // Runs of marks such as "--" and "..." hold no word, so the engine hears nothing of them,
    // while the digit 3 is asked about.
    EXPECT_EQ(c.checked, verified);
    ASSERT_FALSE(check.entries().empty());
    EXPECT_EQ(c.offset, check.entries()[0].offset);
  }
  // A word of 29 letters with a stop after it is checked.
  const std::string w29(29, 'a');
  // With the stop the run is 30 long, but the limit applies to the word after its marks are taken
  // off.
  verified.clear();
  check.checkAll((w29 + ".").c_str(), 0);
  EXPECT_EQ((std::vector<std::string>{w29}), verified);
  EXPECT_TRUE(shown.empty());

  // Corrections and additions take the word alone: the marks around it stay.
  check.checkAll("\x84recieve\x93, teh. teh!", 0);
  ASSERT_EQ((std::vector<std::string>{"recieve", "teh", "teh"}), words());
  std::vector<CString> s;
  ASSERT_TRUE(check.suggestionsFor(0, s));
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("receive", std::string(s[0]));
  check.correct(0, s[0]);
  EXPECT_EQ("\x84receive\x93, teh. teh!", std::string(check.text()));
  // Entry 0 is now the first "teh", since correcting "recieve" took its entry away.
  check.correctAll(0, "the");
  EXPECT_EQ("\x84receive\x93, the. the!", std::string(check.text()));
  check.checkAll("zork, zork.", 0);
  ASSERT_TRUE(check.addWord(0));
  EXPECT_EQ((std::vector<std::string>{"zork"}), added);
  EXPECT_TRUE(check.entries().empty());
}

TEST_F(SpellCheckTest, TypingLettersAtTheEndChecksNothingUntilABlankFollows) {
  check.checkAll("we will", 0);
  verified.clear();
  struct Step {
    const char* text;
    std::vector<std::string> checked;
  } steps[] = {
      {"we will r", {}},
      {"we will re", {}},
      {"we will recieve", {}},
      {"we will recieve ", {"will", "recieve"}},  // from the word the change touches
      // A change in the middle checks the changed word only: the words
      // after it keep their entries, moved.
      {"we wil recieve ", {"wil"}},
      // A blank typed inside a word checks both halves.
      {"we w il recieve ", {"w", "il"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    verified.clear();
    // Each step is compared with the text the step before it left, so their order matters.
    check.recheck(s.text, 0);
    EXPECT_EQ(s.checked, verified);
  }
  EXPECT_EQ((std::vector<std::string>{"w", "il", "recieve"}), words());
  EXPECT_EQ(3, check.entries()[0].offset);
  EXPECT_EQ(5, check.entries()[1].offset);
  // This entry moved without a new question to the engine: 8 in "we will recieve ", 7 once "will"
  // lost a letter, 8 again after the blank split "wil".
  EXPECT_EQ(8, check.entries()[2].offset);
  // The same entries a full check finds.
  CSpellCheck full;
  full.checkAll("we w il recieve ", 0);
  ASSERT_EQ(full.entries().size(), check.entries().size());
  for (size_t i = 0; i < full.entries().size(); ++i) EXPECT_EQ(full.entries()[i].offset, check.entries()[i].offset);
}

TEST_F(SpellCheckTest, CorrectAllReplacesEveryOccurrenceAndPicksTheNextDifferentWord) {
  check.checkAll("teh recieve teh x teh zz", 0);
  ASSERT_EQ((std::vector<std::string>{"teh", "recieve", "teh", "x", "teh", "zz"}), words());
  std::vector<CString> s;
  // The check ended on "zz", so "the" can come back only if suggestionsFor verifies "teh" again
  // first.
  ASSERT_TRUE(check.suggestionsFor(0, s));
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ("the", std::string(s[0]));
  // Row 2 is the second "teh", and "x" stands below it at 3. With all three "teh" rows gone, "x"
  // moves up to 1.
  const int next = check.correctAll(2, "the");
  EXPECT_EQ("the recieve the x the zz", std::string(check.text()));
  ASSERT_EQ((std::vector<std::string>{"recieve", "x", "zz"}), words());
  EXPECT_EQ(1, next);  // "x", the next different word below the third row

  check.correct(0, "receive");
  EXPECT_EQ("the receive the x the zz", std::string(check.text()));
  EXPECT_EQ((std::vector<std::string>{"x", "zz"}), words());
}

TEST_F(SpellCheckTest, ACorrectionInTheSubjectKeepsTheMessageOffsets) {
  // Subject "teh subjct", blank, message "recieve".
  check.checkAll("teh subjct recieve", 10);
  ASSERT_EQ(3u, check.entries().size());
  // The subject runs from 0 to 9 and its blank is at 10. The correction adds one letter, so the
  // length grows to 11 and the message starts at 12.
  check.correct(1, "subject");
  EXPECT_EQ(11, check.subjectLength());
  EXPECT_EQ("teh subject recieve", std::string(check.text()));
  EXPECT_EQ(12, check.entries()[1].offset);
  EXPECT_EQ("recieve", std::string(check.text().Mid(check.subjectLength() + 1)));
}

TEST_F(SpellCheckTest, AddRemovesEveryOccurrenceAndAFailureKeepsTheList) {
  check.checkAll("zork we zork refused", 0);
  ASSERT_TRUE(check.addWord(0));
  EXPECT_EQ((std::vector<std::string>{"zork"}), added);
  EXPECT_EQ((std::vector<std::string>{"refused"}), words());
  // Index 0 is "refused" now, because the first call took both "zork" entries away.
  EXPECT_FALSE(check.addWord(0));
  EXPECT_EQ((std::vector<std::string>{"refused"}), words());
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Personal Dictionary Error:duplicate word", shown[0]);
}

TEST_F(SpellCheckTest, AnEngineFailureStopsTheCheckWithItsMessage) {
  failOnWord = true;
  EXPECT_FALSE(check.checkAll("zork boom zork", 0));
  // The word found before the failure stays listed, "boom" gets no entry, and the second "zork" is
  // never asked about.
  EXPECT_EQ((std::vector<std::string>{"zork"}), words());
  EXPECT_EQ((std::vector<std::string>{"zork", "boom"}), verified);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Error invoking the speller", shown[0]);
}

}  // namespace
