// Programs started on fetched files: the program is started through the
// opener, the cache holds the file while it runs, and a watch thread tells
// the main frame (WM_USER+2, wParam the process handle) once it has ended.
#pragma once

#include "platform/base/wintypes.h"

// The main frame's message that a program started on a file has ended.
constexpr UINT kProcessEndedMessage = 0x0400 + 2;

// Starts the program for the file; the process handle (the caller's from
// then on), or null when nothing could be started. The desktop opener
// installs it.
typedef HANDLE (*FileOpener)(LPCSTR path, LPCSTR openText);
void setFileOpener(FileOpener opener);

// Starts the file's program and watches it. With a window the cache tells
// that window when the program ends (a pending launch under the key);
// otherwise the cached file counts as in use until then. FALSE when the
// opener started nothing (then no thread runs).
BOOL launchFileAndWatch(LPCSTR localPath, LPCSTR openText, DWORD launchKey, BOOL forWindow);

// The main frame's handler of the message: the cache hears of the end, then
// the handle is closed (once; a handle this code did not hand out is left
// alone).
void onLaunchedProcessEnded(HANDLE process);

// Watch threads still running.
int runningProcessWatches();
// Ends every watch thread (at exit): none posts after this returns, and the
// handles they held are closed.
void endProcessWatches();
