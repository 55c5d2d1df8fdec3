// The spelling engine: three calls over two command blocks, the engine
// block (verify, suggest, open and close the main dictionary) and the
// dictionary block (the personal dictionary). The engine here runs over
// hunspell and the system's dictionaries; a test may put an engine of its
// own behind the same three calls.
#pragma once

#include "platform/base/wintypes.h"

// Sizes of the two blocks.
constexpr int kSpellEngineBlockSize = 1176;
constexpr int kSpellDictBlockSize = 616;

// Engine block fields (byte offsets, little-endian).
namespace SpellEngine {
constexpr int kCommand = 0;        // u32
constexpr int kStatus = 4;         // u32, set by the engine
constexpr int kLanguage = 8;       // byte
constexpr int kDialect = 20;       // u32
constexpr int kMode = 24;          // u32
constexpr int kMainFolder = 28;    // char[129]
constexpr int kMainFile = 157;     // char[129]
constexpr int kHyphFolder = 286;   // char[129]
constexpr int kHyphFile = 415;     // char[129]
constexpr int kErrorBits = 552;    // u16 after a failed open
constexpr int kOpenFlag = 640;     // u32, 1 before open
constexpr int kLead1 = 649;        // texts around each suggestion
constexpr int kTrail2 = 660;
constexpr int kLead2 = 738;
constexpr int kTrail1 = 748;
constexpr int kSuggestCount = 810;  // s16
constexpr int kSuggestTexts = 814;  // NUL-terminated texts at 814 + offset
constexpr int kSuggestOffsets = 1054;  // s16 per suggestion
constexpr int kOpenSize = 1168;     // u32, 0x4000 before open
constexpr int kFieldChars = 128;    // folder and file fields, without the NUL

// Commands.
constexpr DWORD kOpen = 1, kClose = 2, kVerify = 3, kFirstSuggestions = 100, kMoreSuggestions = 101;
// Verify: the word is not in the dictionaries (2, 3 or 11); the engine failed (8).
constexpr DWORD kNotFound = 2, kNotFoundCapital = 3, kNotFoundOther = 11, kFailed = 8;
// Suggestion answers.
constexpr int kMore = 20, kStop = 21, kNoMore = 22;
// Error bits of a failed open.
constexpr WORD kErrMemory = 0x08, kErrHeader = 0x10, kErrOpen = 0x04, kErrRead = 0x20, kErrSeek = 0x40;
}  // namespace SpellEngine

// Dictionary block fields.
namespace SpellDict {
constexpr int kCommand = 0;     // byte
constexpr int kOpenName = 4;    // char[65]
constexpr int kOpenFolder = 69;  // char[129]
constexpr int kOpenMode = 198;  // byte: 1 existing, 2 create
constexpr int kSaveFlag = 199;  // byte
constexpr int kSaveName = 200;  // char[65]
constexpr int kSaveFolder = 265;  // char[129]
constexpr int kOpenFolder2 = 394;  // char[129]
constexpr int kOpenFixed = 524;    // u16
constexpr int kOpenFixed2 = 526;   // byte
constexpr int kAddWord = 528;      // char[65]
constexpr int kAddFixed = 593;     // byte
constexpr int kErrorFlag = 604;    // u32
constexpr int kErrorCode = 608;    // u16
constexpr int kNameChars = 64;

constexpr BYTE kAdd = 1, kOpen = 10, kSave = 11, kClose = 13, kInit = 15, kEnd = 16;
constexpr BYTE kModeExisting = 1, kModeCreate = 2;
// Error codes the engine sets.
constexpr WORD kDiskRead = 1001, kDiskWrite = 1002, kOpenFailed = 1003, kTempFile = 1012, kIllegalWord = 5003,
               kDuplicate = 7001;
}  // namespace SpellDict

// The longest word in either form, with its NUL: a conversion's
// destination holds this many bytes.
constexpr int kSpellWordBuffer = 256;

// Ordinal 1: runs the engine block's command with the word (empty for
// open, close and the suggestions). For the suggestions: 20 more can be
// asked for, 22 no more, 8 failure.
int spellEngineCall(const char* word, BYTE* engineBlock);
// Ordinal 2: runs the dictionary block's command; engineBlock is null for
// the first call (initialise).
int spellDictionaryCall(BYTE* engineBlock, BYTE* dictBlock);
// Ordinal 3: converts a word between the program's 1252 text (direction 0)
// and the engine's form (direction 1). dest holds kSpellWordBuffer bytes.
void spellConvert(const char* source, int length, char* dest, int direction, BYTE language);

// An engine behind the three calls; null restores the one over hunspell.
struct SpellEngineOps {
  int (*engine)(const char* word, BYTE* engineBlock);
  int (*dictionary)(BYTE* engineBlock, BYTE* dictBlock);
  void (*convert)(const char* source, int length, char* dest, int direction, BYTE language);
};
void platformSetSpellEngine(const SpellEngineOps* ops);
// The folder of the system's hunspell dictionaries (name.aff, name.dic);
// null restores the default, /usr/share/hunspell.
void platformSetSpellDictionaryDir(const char* folder);
// The dictionary a language code and dialect pick ("en_US"), or null.
const char* spellDictionaryName(BYTE language, DWORD dialect);

// Block helpers shared by the engine and its callers.
inline DWORD spellGetLong(const BYTE* b, int at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}
inline void spellPutLong(BYTE* b, int at, DWORD v) {
  b[at] = BYTE(v);
  b[at + 1] = BYTE(v >> 8);
  b[at + 2] = BYTE(v >> 16);
  b[at + 3] = BYTE(v >> 24);
}
inline WORD spellGetShort(const BYTE* b, int at) { return WORD(b[at] | b[at + 1] << 8); }
inline void spellPutShort(BYTE* b, int at, WORD v) {
  b[at] = BYTE(v);
  b[at + 1] = BYTE(v >> 8);
}
// Copies text into a field of chars + 1 bytes; FALSE (field left empty)
// when it does not fit.
BOOL spellPutText(BYTE* b, int at, int chars, const char* text);
// The NUL-terminated text of a field of chars + 1 bytes.
const char* spellGetText(const BYTE* b, int at, int chars, char* out);
