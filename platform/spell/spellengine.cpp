/*
 * Runs the spelling commands on hunspell, with one global state behind both command blocks.
 * Opening only checks that the dictionary files can be read; the first verify, suggestion or
 * conversion that needs the encoding loads them. A verify stores the stripped word and its
 * verdict, the first suggestion call turns these into a list, and further calls page through it,
 * so they depend on the last verify. The personal words are fed into the dictionary when either is
 * loaded, and reach the disk only on a save. A replacement engine, when set, takes over the three
 * calls.
 */
#include "platform/spell/spellengine.h"

#include <hunspell.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/fsname.h"
#include "platform/base/module.h"

namespace {

const char kDefaultDictionaryDir[] = "/usr/share/hunspell";

// The state of the one open dictionary and the personal list. A handle and pending file names do
// not stay together: loading swaps the names for the handle.
struct Engine {
  Hunhandle* handle = nullptr;
  // The dictionary files of an open whose loading waits for the first use:
  // loading one takes far longer than the program's start.
  std::string pendingAff, pendingDic;
  std::string encoding = "UTF-8";
  // The last verified word's suggestions, and how many went out already.
  std::vector<std::string> suggestions;
  size_t sent = 0;
  std::string lead, trail;
  // The last verified word, without its punctuation; its suggestions are
  // looked up only when asked for.
  std::string word;
  bool misspelled = false;
  // The personal dictionary: its words in the engine's form, in the order
  // they were added.
  bool personalOpen = false;
  std::vector<std::string> personal;
  // The file that holds exactly these words (read or written here since the
  // last change); empty when the list has words the disk has not.
  std::string personalFile;
};

Engine engine;
std::string dictionaryDir;
const SpellEngineOps* customOps = nullptr;

// hunspell, loaded with the first dictionary: a run that checks no
// spelling never maps it, and none waits for it on the way to the first
// frame.
struct Hunspell {
  decltype(&Hunspell_create) create = nullptr;
  decltype(&Hunspell_destroy) destroy = nullptr;
  decltype(&Hunspell_get_dic_encoding) encoding = nullptr;
  decltype(&Hunspell_add) add = nullptr;
  decltype(&Hunspell_spell) spell = nullptr;
  decltype(&Hunspell_suggest) suggest = nullptr;
  decltype(&Hunspell_free_list) freeList = nullptr;
};

// Null when the library or one of its calls is missing.
const Hunspell* hunspell() {
  // Runs once: a failed load is remembered as null and not tried again.
  static const Hunspell* api = []() -> const Hunspell* {
    void* lib = platformLoadSystemLibrary(HUNSPELL_LIBRARY);
    if (!lib) return nullptr;
    static Hunspell h;
    const bool all = platformFindCall(lib, h.create, "Hunspell_create") &&
                     platformFindCall(lib, h.destroy, "Hunspell_destroy") &&
                     platformFindCall(lib, h.encoding, "Hunspell_get_dic_encoding") &&
                     platformFindCall(lib, h.add, "Hunspell_add") && platformFindCall(lib, h.spell, "Hunspell_spell") &&
                     platformFindCall(lib, h.suggest, "Hunspell_suggest") &&
                     platformFindCall(lib, h.freeList, "Hunspell_free_list");
    return all ? &h : nullptr;
  }();
  return api;
}

std::string dictionaryFolder() {
  return dictionaryDir.empty() ? std::string(kDefaultDictionaryDir) : dictionaryDir;
}

// A handle can only have come from a loaded library, so hunspell() is not null here. The personal
// words stay, ready for the next dictionary.
void closeHandle() {
  if (engine.handle) hunspell()->destroy(engine.handle);
  engine.handle = nullptr;
  engine.pendingAff.clear();
  engine.pendingDic.clear();
  engine.suggestions.clear();
  engine.sent = 0;
}

// One converter each way, made again only when the engine's encoding
// changes.
struct Converter {
  std::string to, from;
  iconv_t cd = iconv_t(-1);
};
Converter converters[2];

iconv_t converterFor(const char* to, const char* from) {
  // One slot for text coming from CP1252 and one for the way back, so switching direction does not
  // reopen a converter.
  Converter& c = converters[strcmp(from, "CP1252") == 0 ? 0 : 1];
  if (c.cd == iconv_t(-1) || c.to != to || c.from != from) {
    if (c.cd != iconv_t(-1)) iconv_close(c.cd);
    c.to = to;
    c.from = from;
    c.cd = iconv_open(to, from);
  }
  return c.cd;
}

std::string convertText(const char* text, size_t length, const char* to, const char* from) {
  if (strcmp(to, from) == 0) return std::string(text, length);
  iconv_t cd = converterFor(to, from);
  if (cd == iconv_t(-1)) return std::string(text, length);
  // Puts the reused converter back into its initial state, as an earlier text may have stopped
  // partway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(length * 4 + 8, '\0');
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* dest = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // Success means the rest was converted in one go. On a bad character one byte is dropped and
    // the loop goes on; the remaining bytes of a UTF-8 sequence fail in turn and are dropped the
    // same way.
    if (iconv(cd, &in, &inLeft, &dest, &outLeft) != size_t(-1)) break;
    if (errno == E2BIG) break;
    // A character the other side lacks is passed over.
    ++in;
    --inLeft;
  }
  out.resize(out.size() - outLeft);
  return out;
}

// The engine's encoding under the name iconv knows.
std::string iconvName(const std::string& enc) {
  if (enc == "microsoft-cp1251") return "CP1251";
  if (enc == "ISCII-DEVANAGARI") return "ISCII";
  return enc;
}

// Bytes from 0x80 up count as letters whatever the encoding, so accented letters and the bytes of
// UTF-8 sequences are not trimmed off a word.
bool isWordChar(unsigned char c) { return c >= 0x80 || isalnum(c) || c == '\''; }
bool hasLetter(const std::string& w) {
  for (unsigned char c : w)
    if (c >= 0x80 || isalpha(c)) return true;
  return false;
}

void putField(BYTE* b, int at, int chars, const std::string& text) {
  memset(b + at, 0, size_t(chars) + 1);
  memcpy(b + at, text.data(), std::min<size_t>(text.size(), size_t(chars)));
}

int openEngine(BYTE* block) {
  closeHandle();
  using namespace SpellEngine;
  const char* name = spellDictionaryName(block[kLanguage], spellGetLong(block, kDialect));
  spellPutShort(block, kErrorBits, 0);
  std::string base = dictionaryFolder() + "/" + (name ? name : "");
  std::string aff = base + ".aff", dic = base + ".dic";
  // Only readability is tested here; a failed load shows up later, as kFailed from a verify or
  // suggestion.
  if (!name || fsAccess(aff.c_str(), R_OK) != 0 || fsAccess(dic.c_str(), R_OK) != 0) {
    spellPutShort(block, kErrorBits, kErrOpen);
    spellPutLong(block, kStatus, 1);
    return 1;
  }
  engine.pendingAff = aff;
  engine.pendingDic = dic;
  spellPutLong(block, kStatus, 0);
  return 0;
}

// Loads the opened dictionary when it is first needed; false when no
// dictionary is open or it could not be loaded.
bool loaded() {
  if (engine.handle) return true;
  if (engine.pendingAff.empty()) return false;
  const Hunspell* api = hunspell();
  engine.handle = api ? api->create(fsPath(engine.pendingAff).c_str(), fsPath(engine.pendingDic).c_str()) : nullptr;
  // Cleared after a failed load too, so it is not repeated for each word; a new open is needed to
  // try again.
  engine.pendingAff.clear();
  engine.pendingDic.clear();
  if (!engine.handle) return false;
  const char* enc = api->encoding(engine.handle);
  engine.encoding = iconvName(enc && *enc ? enc : "ISO8859-1");
  // Words of the personal dictionary read before the load.
  for (const std::string& w : engine.personal) api->add(engine.handle, w.c_str());
  return true;
}

int verify(const char* word, BYTE* block) {
  using namespace SpellEngine;
  if (!loaded()) {
    spellPutLong(block, kStatus, kFailed);
    return int(kFailed);
  }
  // Punctuation around a word is kept aside: the suggestions carry it again.
  std::string w = word ? word : "";
  size_t a = 0, e = w.size();
  while (a < e && !isWordChar(static_cast<unsigned char>(w[a]))) ++a;
  while (e > a && !isWordChar(static_cast<unsigned char>(w[e - 1]))) --e;
  // The text "(helo)," splits into lead "(", core "helo" and trail "),".
  engine.lead = w.substr(0, a);
  engine.trail = w.substr(e);
  std::string core = w.substr(a, e - a);
  engine.suggestions.clear();
  engine.sent = 0;
  engine.word = core;
  DWORD status = 0;
  // A core without a letter, such as 42 or an empty one, passes without asking hunspell.
  engine.misspelled = hasLetter(core) && !hunspell()->spell(engine.handle, core.c_str());
  if (engine.misspelled) status = kNotFound;
  spellPutLong(block, kStatus, status);
  return int(status);
}

// Fills the block with one page of suggestions. engine.sent marks how far the list has been handed
// out, so a call with first false continues where the last page stopped. After a correct word the
// list is empty and the answer is kNoMore.
int suggest(BYTE* block, bool first) {
  using namespace SpellEngine;
  if (!loaded()) {
    spellPutLong(block, kStatus, kFailed);
    return int(kFailed);
  }
  spellPutLong(block, kStatus, 0);
  if (first) {
    engine.sent = 0;
    engine.suggestions.clear();
    if (engine.misspelled) {
      char** list = nullptr;
      const int n = hunspell()->suggest(engine.handle, &list, engine.word.c_str());
      for (int i = 0; i < n; ++i) engine.suggestions.emplace_back(list[i]);
      if (list) hunspell()->freeList(engine.handle, &list, n);
    }
  }
  // Field lengths come from the distance to the next offset, less one for the NUL: the lead has
  // 660 - 649 - 1 = 10 characters, the trail 810 - 748 - 1 = 61.
  putField(block, kLead1, kTrail2 - kLead1 - 1, engine.lead);
  putField(block, kTrail1, kSuggestCount - kTrail1 - 1, engine.trail);
  putField(block, kLead2, kTrail1 - kLead2 - 1, "");
  putField(block, kTrail2, kLead2 - kTrail2 - 1, "");
  memset(block + kSuggestTexts, 0, size_t(kSuggestOffsets - kSuggestTexts));
  // (1168 - 1054) / 2 = 57 offsets fit, and 1054 - 814 = 240 bytes of text with their NULs.
  const int maxCount = (kOpenSize - kSuggestOffsets) / 2;
  const int room = kSuggestOffsets - kSuggestTexts;
  int count = 0, used = 0;
  while (engine.sent < engine.suggestions.size() && count < maxCount) {
    const std::string& s = engine.suggestions[engine.sent];
    if (used + int(s.size()) + 1 > room) {
      // One that never fits is passed over rather than stopping the rest.
      if (count == 0) {
        ++engine.sent;
        continue;
      }
      break;
    }
    memcpy(block + kSuggestTexts + used, s.c_str(), s.size() + 1);
    // Offsets count from kSuggestTexts: after "help" at 0, the next text goes to 5.
    spellPutShort(block, kSuggestOffsets + 2 * count, WORD(used));
    used += int(s.size()) + 1;
    ++count;
    ++engine.sent;
  }
  spellPutShort(block, kSuggestCount, WORD(count));
  return engine.sent < engine.suggestions.size() ? kMore : kNoMore;
}

void dictError(BYTE* d, WORD code) {
  spellPutLong(d, SpellDict::kErrorFlag, code ? 1 : 0);
  spellPutShort(d, SpellDict::kErrorCode, code);
}

// Joins a folder field and a name field. An empty folder gives the bare name; "user\" and "my.dic"
// give "user/my.dic".
std::string dictPath(const BYTE* d, int folderAt, int nameAt) {
  char folder[SpellEngine::kFieldChars + 1], name[SpellDict::kNameChars + 1];
  spellGetText(d, folderAt, SpellEngine::kFieldChars, folder);
  spellGetText(d, nameAt, SpellDict::kNameChars, name);
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  // The program's folders may end in a backslash.
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  return path + name;
}

int openPersonal(BYTE* d) {
  using namespace SpellDict;
  const std::string path = dictPath(d, kOpenFolder, kOpenName);
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) {
    // A missing file is an error unless the block asks for creation. Then an empty one is made at
    // once, so a folder that cannot be written fails here and not at the first save.
    if (d[kOpenMode] != kModeCreate) {
      dictError(d, kOpenFailed);
      return 1;
    }
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    if (!out) {
      dictError(d, kTempFile);
      return 1;
    }
    engine.personal.clear();
    engine.personalOpen = true;
    engine.personalFile = path;
    dictError(d, 0);
    return 0;
  }
  engine.personal.clear();
  // Stays empty until the whole file is read, so a list cut short by a read error does not pass
  // for the file's content.
  engine.personalFile.clear();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    engine.personal.push_back(line);
    if (engine.handle) hunspell()->add(engine.handle, line.c_str());
  }
  if (in.bad()) {
    dictError(d, kDiskRead);
    return 1;
  }
  engine.personalOpen = true;
  engine.personalFile = path;
  dictError(d, 0);
  return 0;
}

int savePersonal(BYTE* d) {
  using namespace SpellDict;
  const std::string path = dictPath(d, kSaveFolder, kSaveName);
  // Nothing added since the file was read or written: it is left as it is,
  // also when another copy of the program has added words to it since.
  struct stat st;
  if (path == engine.personalFile && fsStat(path.c_str(), &st) == 0) {
    dictError(d, 0);
    return 0;
  }
  const std::string temp = path + ".new";
  {
    std::ofstream out(fsPath(temp), std::ios::binary | std::ios::trunc);
    if (!out) {
      dictError(d, kTempFile);
      return 1;
    }
    for (const std::string& w : engine.personal) out << w << '\n';
    // Pushes the buffered words out, so a full disk shows in the stream before the old file is
    // replaced.
    out.flush();
    if (!out) {
      out.close();
      fsUnlink(temp.c_str());
      dictError(d, kDiskWrite);
      return 1;
    }
  }
  // The old list stays whole until the new one is complete.
  if (fsRename(temp.c_str(), path.c_str()) != 0) {
    fsUnlink(temp.c_str());
    dictError(d, kDiskWrite);
    return 1;
  }
  engine.personalFile = path;
  dictError(d, 0);
  return 0;
}

int addPersonal(BYTE* d) {
  using namespace SpellDict;
  char word[kNameChars + 1];
  spellGetText(d, kAddWord, kNameChars, word);
  // The file holds one word per line, so a word with a space or line end is refused. Without an
  // open list the error is kOpenFailed whatever the word.
  if (!engine.personalOpen || !*word || strpbrk(word, " \t\r\n")) {
    dictError(d, engine.personalOpen ? kIllegalWord : kOpenFailed);
    return 1;
  }
  for (const std::string& w : engine.personal)
    if (w == word) {
      // A repeated word counts as success and leaves personalFile as it was, so it causes no write
      // on the next save.
      dictError(d, 0);
      return 0;
    }
  engine.personal.emplace_back(word);
  engine.personalFile.clear();
  if (engine.handle) hunspell()->add(engine.handle, word);
  dictError(d, 0);
  return 0;
}

int hunspellEngine(const char* word, BYTE* block) {
  using namespace SpellEngine;
  if (!block) return int(kFailed);
  switch (spellGetLong(block, kCommand)) {
    case kOpen:
      return openEngine(block);
    case kClose:
      closeHandle();
      spellPutLong(block, kStatus, 0);
      return 0;
    case kVerify:
      return verify(word, block);
    case kFirstSuggestions:
      return suggest(block, true);
    case kMoreSuggestions:
      return suggest(block, false);
    default:
      spellPutLong(block, kStatus, kFailed);
      return int(kFailed);
  }
}

int hunspellDictionary(BYTE* engineBlock, BYTE* d) {
  using namespace SpellDict;
  if (!d) return 1;
  switch (d[kCommand]) {
    case kInit:
      engine.personal.clear();
      engine.personalFile.clear();
      engine.personalOpen = false;
      dictError(d, 0);
      return 0;
    case kOpen:
      return openPersonal(d);
    case kSave:
      return savePersonal(d);
    case kAdd:
      return addPersonal(d);
    case kClose:
    case kEnd:
      // Closing writes nothing and keeps the words, so a dictionary loaded later still receives
      // them; adding is refused until the next open.
      engine.personalOpen = false;
      dictError(d, 0);
      return 0;
    default:
      dictError(d, kOpenFailed);
      return 1;
  }
}

bool isAscii(const char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

void hunspellConvert(const char* source, int length, char* dest, int direction, BYTE) {
  if (length < 0) length = 0;
  // Plain ASCII is the same in every encoding a dictionary uses here.
  if (length < kSpellWordBuffer && isAscii(source, length)) {
    memcpy(dest, source, size_t(length));
    dest[length] = '\0';
    return;
  }
  // The encoding is known only after the load. If that fails, the last known one is used, UTF-8 at
  // the start.
  loaded();
  const std::string& enc = engine.encoding;
  // Direction 1 goes from CP1252 to the engine's form, any other value back. On the way back iconv
  // may replace a character CP1252 lacks with a similar one.
  std::string out = direction == 1 ? convertText(source, size_t(length), enc.c_str(), "CP1252")
                                   : convertText(source, size_t(length), "CP1252//TRANSLIT", enc.c_str());
  const size_t n = std::min(out.size(), size_t(kSpellWordBuffer - 1));
  memcpy(dest, out.data(), n);
  dest[n] = '\0';
}

const SpellEngineOps hunspellOps = {hunspellEngine, hunspellDictionary, hunspellConvert};
const SpellEngineOps& ops() { return customOps ? *customOps : hunspellOps; }

}  // namespace

int spellEngineCall(const char* word, BYTE* engineBlock) { return ops().engine(word ? word : "", engineBlock); }
int spellDictionaryCall(BYTE* engineBlock, BYTE* dictBlock) { return ops().dictionary(engineBlock, dictBlock); }
void spellConvert(const char* source, int length, char* dest, int direction, BYTE language) {
  ops().convert(source, length, dest, direction, language);
}

void platformSetSpellEngine(const SpellEngineOps* o) { customOps = o; }
void platformSetSpellDictionaryDir(const char* folder) { dictionaryDir = folder ? folder : ""; }

// Dialects not listed fall back to the language's main entry: 16 with dialect 1 gives en_US. An
// unknown language gives null, which openEngine reports as kErrOpen.
const char* spellDictionaryName(BYTE language, DWORD dialect) {
  switch (language) {
    case 16:
      if (dialect == 64 || dialect == 32) return "en_GB";
      if (dialect == 16) return "en_AU";
      return "en_US";
    case 5:
      return "fr_FR";
    case 6:
      return "de_DE";
    case 7:
      return "sv_SE";
    case 8:
      return "es_ES";
    case 9:
      return "it_IT";
    case 10:
      return "da_DK";
    case 11:
      return "nl_NL";
    case 12:
      return dialect == 64 ? "pt_BR" : "pt_PT";
    case 13:
      return dialect == 64 ? "nn_NO" : "nb_NO";
    default:
      return nullptr;
  }
}

BOOL spellPutText(BYTE* b, int at, int chars, const char* text) {
  memset(b + at, 0, size_t(chars) + 1);
  // A text of exactly chars bytes fits, so 64 go into a field of 64 and 65 are refused; null just
  // clears the field and returns TRUE.
  const size_t n = text ? strlen(text) : 0;
  if (n > size_t(chars)) return FALSE;
  if (n) memcpy(b + at, text, n);
  return TRUE;
}

// Copies the field without looking for its NUL, then sets one itself, so a full field is still
// ended; out needs chars + 1 bytes.
const char* spellGetText(const BYTE* b, int at, int chars, char* out) {
  memcpy(out, b + at, size_t(chars));
  out[chars] = '\0';
  return out;
}
