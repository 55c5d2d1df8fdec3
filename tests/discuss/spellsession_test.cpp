// The spelling engine session: language choice from the settings, the
// engine and personal dictionary over hunspell, and the engine's failures
// and their messages.
#include "discuss/spellsession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "platform/base/profile.h"
#include "platform/spell/spellengine.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

// Runs the spelling session from startSpelling to stopSpelling and checks what comes out: the
// ready flag, the language code, the message boxes and the personal dictionary on disk. Some tests
// put kFake in place of the engine; it records each open request and answers with the error a test
// has chosen. The others leave hunspell in place, with installed dictionaries or small ones they
// write themselves. Both sides talk through byte blocks: a command goes in, the call is made, and
// the status is read back from the block. Settings and dictionary files must be written before
// startSpelling, which reads them.
std::vector<std::string> shown;
int recordBox(const MessageBoxRequest& r, void*) {
  shown.emplace_back(r.text);
  return IDOK;
}

// What the fake engine saw at its last open.
struct OpenSeen {
  // An open overwrites all four fields, but SetUp does not clear them, so they describe the last
  // open, whichever start made it.
  BYTE language = 0;
  DWORD dialect = 0;
  std::string mainFile, hyphenFile;
} seen;
WORD fakeOpenBits = 0;
int fakeEngine(const char*, BYTE* b) {
  // Other commands return 0 and leave the block as it was, so the status then read is still that
  // of the open.
  if (spellGetLong(b, SpellEngine::kCommand) == SpellEngine::kOpen) {
    // Room for the 128 characters asked for and a closing zero. The buffer serves both names, as
    // each is copied into its std::string before the next read.
    char text[129];
    seen.language = b[SpellEngine::kLanguage];
    seen.dialect = spellGetLong(b, SpellEngine::kDialect);
    seen.mainFile = spellGetText(b, SpellEngine::kMainFile, 128, text);
    seen.hyphenFile = spellGetText(b, SpellEngine::kHyphFile, 128, text);
    spellPutShort(b, SpellEngine::kErrorBits, fakeOpenBits);
    // Bits and status agree: 0x24 gives status 1 with the bits telling why, and 0 gives a
    // successful open.
    spellPutLong(b, SpellEngine::kStatus, fakeOpenBits ? 1 : 0);
  }
  return 0;
}
std::vector<int> dictModes;
int fakeDict(BYTE*, BYTE* d) {
  // Cleared for every command, so a create that follows a refused open counts as a success.
  spellPutLong(d, SpellDict::kErrorFlag, 0);
  if (d[SpellDict::kCommand] == SpellDict::kOpen) {
    dictModes.push_back(d[SpellDict::kOpenMode]);
    // Refusing to open an existing dictionary makes it look missing on every start, which drives
    // the session to its second attempt.
    if (d[SpellDict::kOpenMode] == SpellDict::kModeExisting) {
      spellPutLong(d, SpellDict::kErrorFlag, 1);
      spellPutShort(d, SpellDict::kErrorCode, SpellDict::kOpenFailed);
    }
  }
  return 0;
}
// Copies the bytes unchanged and needs n + 1 bytes at d. As memcpy forbids overlap, this one can't
// convert a word in its own buffer, as the hunspell test does.
void fakeConvert(const char* s, int n, char* d, int, BYTE) {
  memcpy(d, s, size_t(n));
  d[n] = 0;
}
const SpellEngineOps kFake = {fakeEngine, fakeDict, fakeConvert};

class SpellSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformForgetProfiles();
    shown.clear();
    dictModes.clear();
    fakeOpenBits = 0;
    setMessageBoxHandler(recordBox, nullptr);
  }
  void TearDown() override {
    // Comes first, while the engine that was opened is still the one set. Many tests have already
    // stopped the session themselves, so a second stop has to do no harm.
    stopSpelling();
    platformSetSpellEngine(nullptr);
    platformSetSpellDictionaryDir(nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    platformForgetProfiles();
  }
  void set(LPCSTR key, LPCSTR value) { CIniFile().writeString("Spelling", key, value); }
  // Built before SetUp and removed after TearDown, so the folder still exists when stopSpelling
  // writes the personal dictionary.
  tmtest::TempHome home;
};

// The setting wins over the locale: Norwegian with FRC gives 13, not 5. Its case does not matter,
// as SWEDISH and portuguese show. A locale without a language here, such as jpn, falls back to
// English, 16, but with no hyphenation file.
TEST_F(SpellSessionTest, TheLanguageComesFromTheSettingOrTheLocale) {
  platformSetSpellEngine(&kFake);
  struct Case {
    const char* language;
    const char* locale;
    BYTE code;
    const char* mainFile;
    const char* hyphenFile;
  } cases[] = {
      {"", "FRC", 5, "french.dat", "hyphfren.dat"},
      {"", "jpn", 16, "english.dat", ""},
      {"", nullptr, 16, "english.dat", "hyphengl.dat"},  // no locale: ENU
      {"Norwegian", "FRC", 13, "norwegia.dat", "hyphnorw.dat"},
      {"SWEDISH", nullptr, 7, "swedish.dat", "hyphswed.dat"},
      {"portuguese", nullptr, 12, "portugue.dat", "hyphport.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "/" + (c.locale ? c.locale : "-"));
    set("Language", c.language);
    // A null value deletes the key, so the case without a locale does not inherit jpn from the one
    // before it.
    WritePrivateProfileStringA("intl", "sLanguage", c.locale, "win.ini");
    startSpelling();
    EXPECT_TRUE(spellingReady);
    EXPECT_EQ(c.code, seen.language);
    // The session keeps the code for itself as well; spellConvert is given it with every word.
    EXPECT_EQ(c.code, spellLanguageCode);
    EXPECT_EQ(c.mainFile, seen.mainFile);
    EXPECT_EQ(c.hyphenFile, seen.hyphenFile);
    stopSpelling();
  }
  // An empty setting is written back empty.
  set("Language", "");
  startSpelling();
  // Three outcomes can be told apart: "missing" means the key is absent, "x" that nothing was
  // written to the buffer, and an empty string that the key is there without a value.
  char value[16] = "x";
  GetPrivateProfileStringA("Spelling", "Language", "missing", value, sizeof value, kProgramIniFile);
  EXPECT_STREQ("", value);
  EXPECT_TRUE(shown.empty());
}

TEST_F(SpellSessionTest, AnUnknownLanguageIsReportedAndTheOldOneStays) {
  platformSetSpellEngine(&kFake);
  set("Language", "klingon");
  set("Dialect", "uk english ize");
  startSpelling();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Invalid language specification for spelling checker", shown[0]);
  // The start goes on after the message: the engine is opened in English, and the valid dialect
  // still reaches it as 32.
  EXPECT_EQ(16, seen.language);
  EXPECT_EQ(32u, seen.dialect);
}

TEST_F(SpellSessionTest, OpenFailuresNameTheFirstErrorBitAndLeaveSpellingOff) {
  platformSetSpellEngine(&kFake);
  // Two bits still give a single message: 0x04 with 0x20 names only the database. 0x01 alone gets
  // the general text, which lacks the "Spelling:" prefix.
  const struct {
    WORD bits;
    const char* text;
  } cases[] = {
      {0x04 | 0x20, "Spelling: Error opening database"},
      {0x10 | 0x08, "Spelling: Memory allocation error"},
      {0x40, "Spelling: Disk seek error"},
      {0x01, "Error initializing spelling checker"},
  };
  for (const auto& c : cases) {
    // Each start must show exactly one box, so the previous case's text has to go first.
    shown.clear();
    fakeOpenBits = c.bits;
    startSpelling();
    EXPECT_FALSE(spellingReady);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(c.text, shown[0]);
    stopSpelling();
  }
}

TEST_F(SpellSessionTest, AMissingPersonalDictionaryIsCreatedAndTooLongAFolderIsRefused) {
  platformSetSpellEngine(&kFake);
  startSpelling();
  EXPECT_TRUE(spellingReady);
  // The refused open in mode 1 is followed by a second in mode 2, which succeeds, so spelling is
  // ready and no message is due.
  EXPECT_EQ((std::vector<int>{1, 2}), dictModes);
  stopSpelling();

  // Emptied so that the check below speaks of the second start alone.
  dictModes.clear();
  // The folder has 5 + 130 = 135 characters even before the file name is added.
  CIniFile().writeString(nullptr, "PersonalDictionaryDir", ("/tmp/" + std::string(130, 'd')).c_str());
  startSpelling();
  EXPECT_FALSE(spellingReady);
  EXPECT_TRUE(dictModes.empty());  // never cut and sent
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Personal Dictionary Error:error opening file", shown[0]);
  // Made into std::string because comparing two char pointers would compare addresses, not texts.
  // 7001 has a text of its own, while 4 falls to the general one.
  EXPECT_EQ("Personal Dictionary Error:duplicate word", std::string(personalDictionaryErrorText(7001)));
  EXPECT_EQ("Personal Dictionary Error:Unknown error", std::string(personalDictionaryErrorText(4)));
}

// --- over hunspell ---------------------------------------------------------------------------

int verify(const char* word) {
  char engineForm[kSpellWordBuffer];
  // The fourth argument gives the direction: 1 turns program text into the engine's encoding, 0
  // turns it back.
  spellConvert(word, int(strlen(word)), engineForm, 1, spellLanguageCode);
  spellPutLong(spellEngineBlock, SpellEngine::kCommand, SpellEngine::kVerify);
  spellEngineCall(engineForm, spellEngineBlock);
  // The tests read 0 as a known word and 2 as an unknown one.
  return int(spellGetLong(spellEngineBlock, SpellEngine::kStatus));
}

// Collects the suggestions for the word last given to verify, which must therefore come first: the
// calls here pass an empty word. The first command fetches a block, and as long as the answer is
// kMore another is asked for.
std::vector<std::string> suggestions() {
  std::vector<std::string> out;
  DWORD command = SpellEngine::kFirstSuggestions;
  // The limit ends the test if the engine never stops answering kMore.
  for (int round = 0; round < 20; ++round) {
    spellPutLong(spellEngineBlock, SpellEngine::kCommand, command);
    int answer = spellEngineCall("", spellEngineBlock);
    // The field is 16 bits wide and read as signed, so 0xFFFF becomes -1 and the loop below does
    // not run.
    const int n = short(spellGetShort(spellEngineBlock, SpellEngine::kSuggestCount));
    for (int i = 0; i < n; ++i) {
      // Offsets take two bytes each, so the fourth, i = 3, lies 6 bytes in. They count from
      // kSuggestTexts, not from the start of the block.
      const int at = short(spellGetShort(spellEngineBlock, SpellEngine::kSuggestOffsets + 2 * i));
      const char* s = reinterpret_cast<const char*>(spellEngineBlock + SpellEngine::kSuggestTexts + at);
      char text[kSpellWordBuffer];
      spellConvert(s, int(strlen(s)), text, 0, spellLanguageCode);
      out.emplace_back(text);
    }
    if (answer != SpellEngine::kMore) break;
    command = SpellEngine::kMoreSuggestions;
  }
  return out;
}

bool haveEnglish() { return tmtest::exists("/usr/share/hunspell/en_US.dic"); }

TEST_F(SpellSessionTest, HunspellVerifiesSuggestsAndKeepsAddedWordsAcrossARestart) {
  if (!haveEnglish()) GTEST_SKIP() << "hunspell-en-us is not installed";
  startSpelling();
  ASSERT_TRUE(spellingReady);
  // The start alone creates the file. The name is appended directly, so personalDictDir has to end
  // with a separator.
  EXPECT_TRUE(tmtest::exists(std::string(personalDictDir) + "persdict.dat"));
  EXPECT_EQ(0, verify("receive"));
  EXPECT_EQ(0, verify("it."));  // punctuation stays with the word
  EXPECT_EQ(2, verify("recieve"));
  std::vector<std::string> s = suggestions();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ("receive", s[0]);
  EXPECT_EQ(2, verify("(recieve),"));
  s = suggestions();
  ASSERT_FALSE(s.empty());
  // Only the first seven letters are compared: the opening bracket must be gone, while what
  // follows the word is left open.
  EXPECT_EQ("receive", s[0].substr(0, 7)) << "the core comes back without its punctuation";
  // 1252 text reaches the UTF-8 dictionary and comes back as 1252.
  EXPECT_EQ(2, verify("caf\xe9"));
  s = suggestions();
  EXPECT_NE(std::find(s.begin(), s.end(), "cafe"), s.end());
  spellPutLong(spellEngineBlock, SpellEngine::kCommand, SpellEngine::kVerify);
  char form[kSpellWordBuffer];
  spellConvert("caf\xe9", 4, form, 1, spellLanguageCode);
  EXPECT_STREQ("caf\xc3\xa9", form);
  // Source and destination are the same buffer, which the conversion has to allow; the five UTF-8
  // bytes shrink to four.
  spellConvert(form, int(strlen(form)), form, 0, spellLanguageCode);
  EXPECT_STREQ("caf\xe9", form);

  // Add survives the end of the program and a new start.
  EXPECT_EQ(2, verify("Tesmarinish"));
  // Zeroed before each command so that no field of an earlier call is left in it.
  memset(spellDictBlock, 0, kSpellDictBlockSize);
  spellDictBlock[SpellDict::kCommand] = SpellDict::kAdd;
  spellPutText(spellDictBlock, SpellDict::kAddWord, 64, "Tesmarinish");
  EXPECT_EQ(0, spellDictionaryCall(spellEngineBlock, spellDictBlock));
  // The word is known at once, before any restart.
  EXPECT_EQ(0, verify("Tesmarinish"));
  stopSpelling();
  startSpelling();
  ASSERT_TRUE(spellingReady);
  EXPECT_EQ(0, verify("Tesmarinish"));
  // ... and a restart of the engine alone (new language settings).
  EXPECT_TRUE(restartSpellEngine());
  EXPECT_EQ(0, verify("Tesmarinish"));
  EXPECT_TRUE(shown.empty());
}

// The dictionary is read when it is first needed: a conversion asked for
// before any check is already in the dictionary's own encoding, and the
// personal words read at the open are known to the first check.
TEST_F(SpellSessionTest, TheFirstUseOfTheDictionaryHasItsEncodingAndThePersonalWords) {
  auto put = [](const std::string& path, const std::string& text) {
    tmtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
  };
  platformSetSpellDictionaryDir(home.path().c_str());
  // In ISO 8859-1 the last letter stays the single byte E9. Converted as UTF-8 it would be C3 A9,
  // and the check of form would fail.
  put(home.path() + "/en_US.aff", "SET ISO8859-1\nTRY esiarntolcdugmphbyfvkw\n");
  // The first line of a hunspell .dic file is its word count, not a word.
  put(home.path() + "/en_US.dic", "2\ncaf\xe9\nhouse\n");
  put(home.path() + "/persdict.dat", "Tesmarinish\n");
  startSpelling();
  ASSERT_TRUE(spellingReady);
  memset(spellDictBlock, 0, kSpellDictBlockSize);
  spellDictBlock[SpellDict::kCommand] = SpellDict::kAdd;
  spellPutText(spellDictBlock, SpellDict::kAddWord, 64, "Zentrovan");
  // No check has run yet, so the added word must still be known when the first one does.
  ASSERT_EQ(0, spellDictionaryCall(spellEngineBlock, spellDictBlock));

  char form[kSpellWordBuffer];
  spellConvert("caf\xe9", 4, form, 1, spellLanguageCode);
  EXPECT_STREQ("caf\xe9", form);
  EXPECT_EQ(0, verify("caf\xe9"));
  EXPECT_EQ(0, verify("Tesmarinish"));
  EXPECT_EQ(0, verify("Zentrovan"));
  EXPECT_EQ(0, verify("house"));
  // Shows that the dictionary is really consulted and not every word accepted.
  EXPECT_EQ(2, verify("hoose"));
  EXPECT_TRUE(shown.empty());
}

// The personal dictionary is written at the end only when words were added:
// a run that added none leaves the file alone, also when another copy of
// the program added a word to it meanwhile, which would otherwise be lost.
TEST_F(SpellSessionTest, ThePersonalDictionaryIsWrittenOnlyWithNewWords) {
  auto put = [](const std::string& path, const std::string& text) {
    tmtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
  };
  // No FilesDir is set here, so the session has to find this folder under the home by itself.
  const std::string file = home.path() + "/files/persdict.dat";
  mkdir((home.path() + "/files").c_str(), 0700);
  auto read = [&] {
    std::vector<unsigned char> bytes = tmtest::readFile(file);
    return std::string(bytes.begin(), bytes.end());
  };
  platformSetSpellDictionaryDir(home.path().c_str());
  put(home.path() + "/en_US.aff", "SET UTF-8\n");
  put(home.path() + "/en_US.dic", "1\nhouse\n");
  put(file, "Tesmarinish\n");
  startSpelling();
  ASSERT_TRUE(spellingReady);
  // The running session read only Tesmarinish, so writing its own list at the stop would drop
  // Zentrovan.
  put(file, "Tesmarinish\nZentrovan\n");  // another copy's word
  stopSpelling();
  EXPECT_EQ("Tesmarinish\nZentrovan\n", read());

  // This start reads both words, so the write at its end keeps them and puts the new one last.
  startSpelling();
  ASSERT_TRUE(spellingReady);
  memset(spellDictBlock, 0, kSpellDictBlockSize);
  spellDictBlock[SpellDict::kCommand] = SpellDict::kAdd;
  spellPutText(spellDictBlock, SpellDict::kAddWord, 64, "Dorvelish");
  ASSERT_EQ(0, spellDictionaryCall(spellEngineBlock, spellDictBlock));
  stopSpelling();
  EXPECT_EQ("Tesmarinish\nZentrovan\nDorvelish\n", read());
  EXPECT_TRUE(shown.empty());
}

// Words added on the first start stay: the file cache writes FilesDir during
// that start, and later starts read the dictionary from that folder, so the
// first start keeps it there too. A dictionary an earlier version left in
// the home folder joins the one there.
TEST_F(SpellSessionTest, WordsAddedOnTheFirstStartAreKnownOnEveryLaterStart) {
  auto put = [](const std::string& path, const std::string& text) {
    tmtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
  };
  auto add = [](const char* word) {
    memset(spellDictBlock, 0, kSpellDictBlockSize);
    spellDictBlock[SpellDict::kCommand] = SpellDict::kAdd;
    spellPutText(spellDictBlock, SpellDict::kAddWord, 64, word);
    // A failed ASSERT leaves only the lambda; the test itself would go on.
    ASSERT_EQ(0, spellDictionaryCall(spellEngineBlock, spellDictBlock));
  };
  platformSetSpellDictionaryDir(home.path().c_str());
  put(home.path() + "/en_US.aff", "SET UTF-8\n");
  put(home.path() + "/en_US.dic", "1\nhouse\n");
  startSpelling();
  ASSERT_TRUE(spellingReady);
  add("Tesmarinish");
  stopSpelling();
  // What the file cache does later in the first start.
  CIniFile().writeString(nullptr, "FilesDir", (home.path() + "/files").c_str());
  startSpelling();
  ASSERT_TRUE(spellingReady);
  EXPECT_EQ(0, verify("Tesmarinish"));
  stopSpelling();

  // Tesmarinish is in both files and Zentrovan only in this one, so the joined file must gain one
  // line, not two.
  put(home.path() + "/persdict.dat", "Zentrovan\nTesmarinish\n");
  startSpelling();
  ASSERT_TRUE(spellingReady);
  EXPECT_EQ(0, verify("Tesmarinish"));
  EXPECT_EQ(0, verify("Zentrovan"));
  EXPECT_FALSE(tmtest::exists(home.path() + "/persdict.dat"));
  // Read while the session is still running: the joined list is written during the start, not at
  // the stop.
  std::vector<unsigned char> kept = tmtest::readFile(home.path() + "/files/persdict.dat");
  EXPECT_EQ("Tesmarinish\nZentrovan\n", std::string(kept.begin(), kept.end()));
  EXPECT_TRUE(shown.empty());
}

// The dictionaries and the personal dictionary in folders named outside
// ASCII: the program names them in 1252, the disk spells them in UTF-8.
TEST_F(SpellSessionTest, DictionariesInFoldersNamedOutsideAsciiAreReadAndWritten) {
  auto put = [](const std::string& path, const std::string& text) {
    tmtest::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
  };
  // These are the UTF-8 names on disk. The settings below name the same folders with one byte per
  // letter: EB for C3 AB, and F6 for C3 B6.
  const std::string dicts = home.path() + "/Zo\xC3\xAB", words = home.path() + "/W\xC3\xB6rter";
  ASSERT_EQ(0, mkdir(dicts.c_str(), 0700));
  ASSERT_EQ(0, mkdir(words.c_str(), 0700));
  put(dicts + "/en_US.aff", "SET UTF-8\n");
  put(dicts + "/en_US.dic", "1\nhouse\n");
  put(words + "/persdict.dat", "Tesmarinish\n");
  platformSetSpellDictionaryDir((home.path() + "/Zo\xEB").c_str());
  CIniFile().writeString(nullptr, "FilesDir", (home.path() + "/W\xF6rter").c_str());
  startSpelling();
  ASSERT_TRUE(spellingReady);
  EXPECT_EQ(0, verify("house"));
  EXPECT_EQ(0, verify("Tesmarinish"));
  memset(spellDictBlock, 0, kSpellDictBlockSize);
  spellDictBlock[SpellDict::kCommand] = SpellDict::kAdd;
  spellPutText(spellDictBlock, SpellDict::kAddWord, 64, "Zentrovan");
  ASSERT_EQ(0, spellDictionaryCall(spellEngineBlock, spellDictBlock));
  stopSpelling();
  std::vector<unsigned char> kept = tmtest::readFile(words + "/persdict.dat");
  EXPECT_EQ("Tesmarinish\nZentrovan\n", std::string(kept.begin(), kept.end()));
  EXPECT_TRUE(shown.empty()) << shown.front();
}

// Every language and dialect the spelling settings offer opens with the
// dictionaries the program installs.
TEST_F(SpellSessionTest, EveryOfferedLanguageHasItsDictionary) {
  const struct {
    const char* language;
    const char* dialect;
  } kCases[] = {
      {"danish", ""},  {"dutch", ""},   {"english", ""},           {"english", "uk english ise"},
      {"english", "australian"},        {"french", ""},            {"german", ""},
      {"italian", ""}, {"norwegian", ""}, {"norwegian", "norwegian nynorsk"},
      {"portuguese", ""}, {"portuguese", "brazilian portuguese"}, {"spanish", ""}, {"swedish", ""},
  };
  for (const auto& c : kCases) {
    set("Language", c.language);
    set("Dialect", c.dialect);
    startSpelling();
    EXPECT_TRUE(spellingReady) << c.language << " " << c.dialect;
    stopSpelling();
  }
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(shown.empty()) << shown.front();
}

TEST_F(SpellSessionTest, AMissingDictionaryFailsTheOpenWithTheDatabaseMessage) {
  // The new home holds no dictionaries. Hunspell's failure has to end in the same message as the
  // fake's 0x04 bit.
  platformSetSpellDictionaryDir(home.path().c_str());
  startSpelling();
  EXPECT_FALSE(spellingReady);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Spelling: Error opening database", shown[0]);
}

TEST_F(SpellSessionTest, ManySuggestionsComeInBlocksThatEachFit) {
  if (!haveEnglish()) GTEST_SKIP() << "hunspell-en-us is not installed";
  startSpelling();
  ASSERT_TRUE(spellingReady);
  EXPECT_EQ(2, verify("tha"));
  std::vector<std::string> s = suggestions();
  EXPECT_GE(s.size(), 3u);
  // An empty text would point to a wrong offset within one of the blocks.
  for (const std::string& w : s) EXPECT_FALSE(w.empty());
}

}  // namespace
