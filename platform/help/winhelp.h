// The help viewer's entry. Every call is recorded (window, file, command and
// its context or key) so that the program's help commands can be checked;
// once the program turns the viewer on, the call also shows its topic,
// contents or keyword list from the program's own help file in one help
// window, or says clearly what is missing.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_SETINDEX 0x0005
#define HELP_SETCONTENTS 0x0005
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FORCEFILE 0x0009
#define HELP_KEY 0x0101
#define HELP_COMMAND 0x0102
#define HELP_PARTIALKEY 0x0105
#define HELP_MULTIKEY 0x0201
#define HELP_SETWINPOS 0x0203
#define HELP_FINDER 0x000B

// For HELP_KEY, HELP_PARTIALKEY and HELP_COMMAND data points to the text.
BOOL WinHelpA(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data);
inline BOOL WinHelp(HWND h, LPCSTR f, UINT c, ULONG_PTR d) { return WinHelpA(h, f, c, d); }

struct HelpCall {
  HWND hwnd;
  std::string file;
  UINT command;
  ULONG_PTR data;   // the context (or the text pointer as given)
  std::string key;  // the text, for the commands that take one
};
const std::vector<HelpCall>& platformHelpCalls();
void platformClearHelpCalls();

// The help window follows the calls only when enabled (the program does it
// at start-up); the window of the last call, or null.
void platformEnableHelpViewer(BOOL enable);
HWND platformHelpViewer();

// The program's help file when it names none: the program file's path with
// the extension ".HLP".
std::string platformDefaultHelpFile();
