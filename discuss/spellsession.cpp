/*
 * Sets up and shuts down the spelling engine and the personal dictionary, and holds the global
 * blocks through which the other spelling code calls them. startSpelling opens the engine with the
 * language settings first and the dictionary second, and sets spellingReady only when both
 * succeeded. Each call fills fields of a block, runs, and leaves its status or error in the same
 * block, so results must be read before the next command. stopSpelling saves and closes in the
 * reverse order and frees the blocks.
 */
#include "discuss/spellsession.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "discuss/composeresources.h"
#include "items/filecache.h"
#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/base/profile.h"
#include "platform/base/text1252.h"
#include "platform/spell/spellengine.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"

// Both blocks are allocated by startSpelling and freed by stopSpelling, and are null outside that
// time.
BYTE* spellEngineBlock = nullptr;
BYTE* spellDictBlock = nullptr;
// 16 is english in kLanguages.
BYTE spellLanguageCode = 16;
BOOL spellingReady = FALSE;
// Set by openPersonalDictionary and ending in a separator. Saving uses it too, so the words return
// to the folder they were opened from.
CString personalDictDir;

namespace {

const char kSpelling[] = "Spelling";
const char kPersonalDictFile[] = "persdict.dat";

// name is both the value expected in the ini file and the source of the file names. Unused places
// in locales are null.
struct Language {
  const char* name;
  const char* locales[3];
  BYTE code;
};
const Language kLanguages[] = {
    {"danish", {"dan"}, 10},          {"dutch", {"nld"}, 11},        {"english", {"eng", "enu"}, 16},
    {"french", {"fra", "frc"}, 5},    {"german", {"deu"}, 6},        {"italian", {"ita"}, 9},
    {"norwegian", {"nor"}, 13},       {"portuguese", {"ptg"}, 12},   {"spanish", {"esn", "esp"}, 8},
    {"swedish", {"sve"}, 7},
};

struct Named {
  const char* name;
  DWORD code;
};
// One table serves all languages, so codes repeat and the lookup does not check that a dialect
// fits the chosen language.
const Named kDialects[] = {
    {"primary dutch", 128},     {"secondary dutch", 64},    {"us english", 128},        {"uk english ise", 64},
    {"uk english ize", 32},     {"australian", 16},         {"german scharfes", 128},    {"german doppel", 64},
    {"norwegian bokmal", 128},  {"norwegian nynorsk", 64},  {"european portuguese", 128}, {"brazilian portuguese", 64},
};
const Named kModes[] = {{"accented", 128}, {"unaccented", 64}, {"closed_ligature", 32}};

DWORD dialectCode = 128;
DWORD modeCode = 128;

// File names are cut to eight characters before the extension: norwegian gives norwegia.dat and
// hyphnorw.dat.
void fillFiles(const Language& l, CString& mainFile, CString& hyphenFile) {
  CString name(l.name);
  mainFile = name.Left(8) + ".dat";
  hyphenFile = ("hyph" + name).Left(8) + ".dat";
}

// An unknown value leaves out as it was and shows no message; an empty one sets 128.
void lookupNamed(const Named* table, size_t n, LPCSTR key, DWORD& out) {
  CIniFile ini;
  CString value = ini.getString(kSpelling, key, "");
  value.TrimLeft();
  value.TrimRight();
  if (value.IsEmpty()) {
    // Writes the empty key so that the setting is present in the ini file for a user to fill in.
    ini.writeString(kSpelling, key, "");
    out = 128;
    return;
  }
  for (size_t i = 0; i < n; ++i)
    if (compareNoCase1252(value, table[i].name) == 0) {
      out = table[i].code;
      return;
    }
}

CString programFolder() {
  CString dir(platformHomeDir().c_str());
  ensureTrailingBackslash(dir);
  return dir;
}

// The dictionary block for command cmd, the rest cleared.
BYTE* dictCommand(BYTE cmd) {
  memset(spellDictBlock, 0, kSpellDictBlockSize);
  spellDictBlock[SpellDict::kCommand] = cmd;
  return spellDictBlock;
}

// Meaningful only after a dictionary call, because dictCommand clears the flag along with the rest
// of the block.
BOOL dictFailed() { return spellGetLong(spellDictBlock, SpellDict::kErrorFlag) != 0; }
WORD dictErrorCode() { return spellGetShort(spellDictBlock, SpellDict::kErrorCode); }

// Reads personalDictDir, which must be set before. On FALSE the error code is still in the block
// for the caller.
BOOL sendOpen(BYTE mode) {
  using namespace SpellDict;
  dictCommand(kOpen);
  spellPutText(spellDictBlock, kOpenName, kNameChars, kPersonalDictFile);
  spellPutText(spellDictBlock, kOpenFolder, SpellEngine::kFieldChars, personalDictDir);
  spellPutText(spellDictBlock, kOpenFolder2, SpellEngine::kFieldChars, personalDictDir);
  spellDictBlock[kOpenMode] = mode;
  spellPutShort(spellDictBlock, kOpenFixed, 4);
  spellDictBlock[kOpenFixed2] = 0;
  spellDictionaryCall(spellEngineBlock, spellDictBlock);
  return !dictFailed();
}

// PersonalDictionaryDir, else FilesDir, else the folder FilesDir takes when
// unset. The file cache writes FilesDir only later in the first start, so
// the unset case must already name that folder: every start then reads the
// file the first one wrote.
CString personalDictionaryFolder() {
  CIniFile ini;
  CString dir = ini.getString(nullptr, "PersonalDictionaryDir", "");
  if (dir.IsEmpty()) dir = ini.getString(nullptr, "FilesDir", "");
  if (dir.IsEmpty()) dir = CFileCache::kFilesFolder;
  // A path that does not start with a slash is taken as lying below the home folder.
  if (dir[0] != '/') dir = CString(platformHomeDir().c_str()) + "/" + dir;
  ensureTrailingBackslash(dir);
  return dir;
}

// A missing file gives an empty list. Lines are compared byte for byte later, so the file is read
// in binary mode and blank lines are left out.
std::vector<std::string> readWords(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(fsPath(path), std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) words.push_back(line);
  return words;
}

// Earlier starts without either setting kept the personal dictionary in the
// home folder itself: its words join the dictionary of the folder used now,
// and the old file goes once they are safely written.
void adoptHomeFolderWords(const CString& dir) {
  CString home(platformHomeDir().c_str());
  // dir ends in a separator as well; without this the comparison would miss that both are the same
  // folder.
  ensureTrailingBackslash(home);
  if (home == dir) return;
  const std::string oldFile = std::string(LPCSTR(home)) + kPersonalDictFile;
  if (!fileExists(oldFile.c_str())) return;
  const std::string newFile = std::string(LPCSTR(dir)) + kPersonalDictFile;
  std::vector<std::string> have = readWords(newFile);
  std::set<std::string> known(have.begin(), have.end());
  // Appending keeps the words already there and creates the file if there is none. known also
  // filters words that occur twice in the old file.
  std::ofstream out(fsPath(newFile), std::ios::binary | std::ios::app);
  for (const std::string& w : readWords(oldFile))
    if (known.insert(w).second) out << w << '\n';
  out.close();
  // Tested after close, which flushes: a failed open or write leaves the old file in place, and
  // the next start tries again with only the words still lacking.
  if (out) fsUnlink(oldFile.c_str());
}

}  // namespace

// An unknown language name shows a message and leaves all three outputs as the caller set them.
void readSpellLanguage(BYTE& code, CString& mainFile, CString& hyphenFile) {
  addComposeResources();
  CIniFile ini;
  CString value = ini.getString(kSpelling, "Language", "");
  value.TrimLeft();
  value.TrimRight();
  if (value.IsEmpty()) {
    ini.writeString(kSpelling, "Language", "");
    char locale[4] = "";
    // Three letters and the terminating zero fill the buffer. For "FRC" the search finds french,
    // which gives code 5, french.dat and hyphfren.dat.
    GetProfileStringA("intl", "sLanguage", "ENU", locale, sizeof locale);
    for (const Language& l : kLanguages)
      for (const char* loc : l.locales)
        if (loc && compareNoCase1252(locale, loc) == 0) {
          code = l.code;
          fillFiles(l, mainFile, hyphenFile);
          return;
        }
    // Any other locale is english, without hyphenation.
    code = 16;
    mainFile = "english.dat";
    hyphenFile.Empty();
    return;
  }
  for (const Language& l : kLanguages)
    if (compareNoCase1252(value, l.name) == 0) {
      code = l.code;
      fillFiles(l, mainFile, hyphenFile);
      return;
    }
  showMessageById(kStrBadSpellLanguage, kProductNameId, nullptr);
}

void readSpellDialect(DWORD& dialect) { lookupNamed(kDialects, std::size(kDialects), "Dialect", dialect); }
void readSpellMode(DWORD& mode) { lookupNamed(kModes, std::size(kModes), "Mode", mode); }

BOOL openSpellEngine() {
  using namespace SpellEngine;
  addComposeResources();
  if (!spellEngineBlock) return FALSE;
  // These stand when the ini file names an unknown language; they are the names fillFiles makes
  // for english.
  CString mainFile = "english.dat", hyphenFile = "hyphengl.dat";
  readSpellLanguage(spellLanguageCode, mainFile, hyphenFile);
  readSpellDialect(dialectCode);
  readSpellMode(modeCode);
  const CString folder = programFolder();
  BYTE* b = spellEngineBlock;
  spellPutLong(b, kCommand, kOpen);
  b[kLanguage] = spellLanguageCode;
  spellPutLong(b, kDialect, dialectCode);
  spellPutLong(b, kMode, modeCode);
  spellPutText(b, kMainFolder, kFieldChars, folder);
  spellPutText(b, kMainFile, kFieldChars, mainFile);
  spellPutText(b, kHyphFolder, kFieldChars, folder);
  spellPutText(b, kHyphFile, kFieldChars, hyphenFile);
  spellPutLong(b, kOpenFlag, 1);
  spellPutLong(b, kOpenSize, 0x4000);
  spellEngineCall("", b);
  if (spellGetLong(b, kStatus) == 0) return TRUE;
  // Several bits may be set; the first match in the table's order chooses the message, and
  // kStrSpellInit covers the case where none matches.
  const WORD bits = spellGetShort(b, kErrorBits);
  static const struct {
    WORD bit;
    UINT text;
  } kErrors[] = {{kErrMemory, kStrSpellMemory}, {kErrHeader, kStrSpellHeader}, {kErrOpen, kStrSpellOpen},
                 {kErrRead, kStrSpellRead},     {kErrSeek, kStrSpellSeek}};
  UINT text = kStrSpellInit;
  for (const auto& e : kErrors)
    if (bits & e.bit) {
      text = e.text;
      break;
    }
  showMessageById(int(text), kProductNameId, nullptr);
  return FALSE;
}

// Reads the language, dialect and mode settings again. The block is cleared but keeps its address,
// so the global pointer stays valid.
BOOL restartSpellEngine() {
  if (!spellEngineBlock) return FALSE;
  spellPutLong(spellEngineBlock, SpellEngine::kCommand, SpellEngine::kClose);
  spellEngineCall("", spellEngineBlock);
  memset(spellEngineBlock, 0, kSpellEngineBlockSize);
  return openSpellEngine();
}

BOOL openPersonalDictionary() {
  using namespace SpellDict;
  // kInit comes before any other dictionary command and is the one call made without the engine
  // block.
  dictCommand(kInit);
  spellDictionaryCall(nullptr, spellDictBlock);
  if (dictFailed()) {
    reportPersonalDictionaryError(dictErrorCode());
    return FALSE;
  }
  CString dir = personalDictionaryFolder();
  // A folder the engine's field cannot hold whole is refused, never cut.
  if (dir.GetLength() > SpellEngine::kFieldChars) {
    reportPersonalDictionaryError(kOpenFailed);
    return FALSE;
  }
  // Must come before sendOpen, which takes the folder from here.
  personalDictDir = dir;
  // On the first start the files folder is made only later; the dictionary
  // is created in it now. A failure shows as the open's own error.
  const CString bare = dir.Left(dir.GetLength() - 1);
  if (!fileExists(bare)) createDirectoryReport(bare, FALSE);
  // Done before the open, so the engine reads the merged file.
  adoptHomeFolderWords(dir);
  // A new dictionary is created only when the existing one could not be opened. Other errors are
  // reported and do not lead to a create. dictFailed then speaks for whichever open came last.
  if (!sendOpen(kModeExisting) && dictErrorCode() == kOpenFailed) sendOpen(kModeCreate);
  if (!dictFailed()) return TRUE;
  reportPersonalDictionaryError(dictErrorCode());
  return FALSE;
}

void savePersonalDictionary() {
  using namespace SpellDict;
  if (!spellingReady || !spellDictBlock) return;
  dictCommand(kSave);
  spellDictBlock[kSaveFlag] = 4;
  spellPutText(spellDictBlock, kSaveName, kNameChars, kPersonalDictFile);
  spellPutText(spellDictBlock, kSaveFolder, SpellEngine::kFieldChars, personalDictDir);
  spellDictionaryCall(spellEngineBlock, spellDictBlock);
}

// Can be called again after a failure: blocks already allocated are reused. If only the dictionary
// fails, spellingReady stays FALSE and callers treat spelling as off.
void startSpelling() {
  spellingReady = FALSE;
  if (!spellEngineBlock) spellEngineBlock = static_cast<BYTE*>(calloc(kSpellEngineBlockSize, 1));
  if (!spellEngineBlock || !openSpellEngine()) return;
  if (!spellDictBlock) spellDictBlock = static_cast<BYTE*>(calloc(kSpellDictBlockSize, 1));
  if (spellDictBlock && openPersonalDictionary()) spellingReady = TRUE;
}

void stopSpelling() {
  if (spellingReady) {
    // Saving needs spellingReady and the open dictionary, so it comes first; the dictionary is
    // closed before the engine whose block its calls use.
    savePersonalDictionary();
    dictCommand(SpellDict::kClose);
    spellDictionaryCall(spellEngineBlock, spellDictBlock);
    dictCommand(SpellDict::kEnd);
    spellDictionaryCall(spellEngineBlock, spellDictBlock);
    spellPutLong(spellEngineBlock, SpellEngine::kCommand, SpellEngine::kClose);
    spellEngineCall("", spellEngineBlock);
  }
  spellingReady = FALSE;
  free(spellEngineBlock);
  free(spellDictBlock);
  // Null pointers make a later startSpelling allocate anew and keep the null checks elsewhere
  // meaningful.
  spellEngineBlock = nullptr;
  spellDictBlock = nullptr;
}

// Joins the common heading with the text for the code: 1001 loads string 1287, and a code not in
// the table loads 1306.
CString personalDictionaryErrorText(WORD code) {
  addComposeResources();
  static const struct {
    WORD code;
    UINT text;
  } kCodes[] = {{1001, 1287}, {1002, 1288}, {1003, 1289}, {1004, 1290}, {1010, 1291}, {1012, 1292},
                {5001, 1293}, {5002, 1294}, {5003, 1295}, {5008, 1297}, {5011, 1298}, {5013, 1299},
                {5030, 1300}, {7001, 1301}, {7006, 1302}, {7007, 1303}, {7008, 1304}, {7009, 1305}};
  UINT id = 1306;
  for (const auto& c : kCodes)
    if (c.code == code) id = c.text;
  CString head, tail;
  head.LoadString(kStrDictErrorHead);
  tail.LoadString(id);
  return head + tail;
}

void reportPersonalDictionaryError(WORD code) {
  showMessageBox(personalDictionaryErrorText(code), kStrDictErrorHead, kProductNameId, nullptr);
}
