// The program's session with the spelling engine: the settings that pick
// language, dialect and mode, the engine and the personal dictionary opened
// at start-up, reopened after a change of preferences, saved and closed at
// exit, and the engine's error messages.
#pragma once

#include "platform/mfc/cstring.h"

// The two command blocks (null until made), the language code passed with
// every conversion, and whether engine and personal dictionary are open.
extern BYTE* spellEngineBlock;
extern BYTE* spellDictBlock;
extern BYTE spellLanguageCode;
extern BOOL spellingReady;
// The personal dictionary's folder, with a trailing separator.
extern CString personalDictDir;

// The language chosen by [Spelling] "Language" (or the locale's
// sLanguage): code and file names. An unknown name shows message 1278 and
// leaves the arguments as they were.
void readSpellLanguage(BYTE& code, CString& mainFile, CString& hyphenFile);
// [Spelling] "Dialect" and "Mode": 128 when empty; unchanged for a name
// not known.
void readSpellDialect(DWORD& dialect);
void readSpellMode(DWORD& mode);

// Start-up: the engine, then the personal dictionary; spellingReady once
// both are open.
void startSpelling();
BOOL openSpellEngine();
// Closes and opens the engine again (preferences changed the language).
BOOL restartSpellEngine();
BOOL openPersonalDictionary();
void savePersonalDictionary();
// Exit: save, close and end the dictionary, close the engine, free both
// blocks.
void stopSpelling();
// "Personal Dictionary Error:" and the text of the engine's code.
void reportPersonalDictionaryError(WORD code);
CString personalDictionaryErrorText(WORD code);
