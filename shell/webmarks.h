// Web pages marked for tracking: kept in "zqweb.ini", section "marks", keys
// "0", "1", ... without gaps, each "time,title,url". Several copies of the
// program may share the file: every change re-reads it under a lock first,
// so no copy overwrites a mark another one added.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/ctime.h"

// The marks of this run, in key order.
const CStringArray& webMarks();

// Reads the file on the first call of the run; later calls do nothing.
void loadWebMarks();
// The title is cut at its first comma; the new text goes to the listener.
void addWebMark(LPCSTR title, LPCSTR url);
// The first mark of the URL goes; the last mark takes its key.
void removeWebMark(LPCSTR url);

// The parts of a mark's text. The URL starts after the first comma (past
// the time) that a URL scheme follows, so a URL's own commas stay in it; a
// text without one splits at its first two commas. FALSE without two commas.
BOOL splitWebMark(LPCSTR text, CTime* time, CString* title, CString* url);

// Told of every mark added, so each session's Track list shows it at once.
typedef void (*WebMarkListener)(LPCSTR text);
void setWebMarkListener(WebMarkListener listener);

// Forgets the marks of this run (tests start a new run with it).
void resetWebMarks();
