// The document viewer kit: a child window class, "SCCVIEWER70", that shows
// a file given by path and is driven by window messages. This is our own
// small kit: plain text (Windows-1252 or UTF-8) and PNG, JPEG, GIF and BMP
// pictures (decoded by gdk-pixbuf, the loader picked by the file's first
// bytes, never by its name); a program file is shown as bytes, never run.
//
// A kit window has three child windows; the third shows the file (its
// owner may subclass it). Text is handed to the parent in chunks (0x857).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/ui/winuser.h"

#define SCCVIEWER_CLASS "SCCVIEWER70"

// Messages to the kit window.
enum : UINT {
  SCCVW_VIEWFILE = 0x81C,       // lParam SCCVWVIEWFILE*; answers a status
  SCCVW_SETOPTION = 0x81A,      // lParam SCCVWOPTION*
  SCCVW_GETDISPLAYMENU = 0x7FB, // lParam SCCVWMENUINFO* (filled)
  SCCVW_GETFILEINFO = 0x7F2,    // lParam SCCVWFILEINFO*; 0 when filled
  SCCVW_MENUCOMMAND = 0x7FE,    // wParam the command of the display menu
  SCCVW_ADDHIGHLIGHT = 0x812,   // lParam SCCVWHIGHLIGHT*
  SCCVW_GOTOHIGHLIGHT = 0x814,  // wParam first, next or previous
  SCCVW_FIND = 0x7F9,           // lParam SCCVWFIND*; 1 when not found
  SCCVW_FINDAGAIN = 0x7FA,      // wParam 1 down, 2 up; 1 when not found
  SCCVW_COPYTOCLIP = 0x7EC,
  SCCVW_PRINT = 0x801,          // wParam the owner; lParam a printer context, or 0 to ask for one
  SCCVW_SELECTALL = 0x804,
  SCCVW_CLOSEFILE = 0x7E9,
};
// Messages the kit sends to its parent.
enum : UINT {
  SCCVW_VIEWTHISFILE = 0x855,   // lParam SCCVWVIEWTHISFILE*
  SCCVW_TEXTCHUNK = 0x857,      // lParam SCCVWTEXTCHUNK*; the parent frees both handles
  SCCVW_ANNOTATIONEVENT = 0x858,
};

// Statuses of SCCVW_VIEWFILE.
enum : int {
  SCCVWERR_OK = 0,
  SCCVWERR_OUTOFMEMORY = 3,   // also: a picture above the pixel limit, a file too long
  SCCVWERR_NOFILTER = 4,      // the kit has no filter for the file
  SCCVWERR_FILEOPENFAILED = 7,
  SCCVWERR_FILECORRUPT = 9,
  SCCVWERR_EMPTYFILE = 10,
};

// View overrides: the text viewer the user asked for, a program file,
// a file the caller found to be text.
enum : DWORD { SCCVW_OVERRIDE_NONE = 0, SCCVW_OVERRIDE_ASKED = 4000, SCCVW_OVERRIDE_PROGRAM = 4001,
               SCCVW_OVERRIDE_TEXT = 4002 };

// Display types reported with the display menu.
enum : DWORD { SCCVW_DISPLAY_TEXT = 1, SCCVW_DISPLAY_BYTES = 2, SCCVW_DISPLAY_PICTURE = 7 };

// Highlight moves.
enum : WPARAM { SCCVW_HIGHLIGHT_FIRST = 0x2001, SCCVW_HIGHLIGHT_PREV = 0x2003, SCCVW_HIGHLIGHT_NEXT = 0x2004 };

// Commands of the display menus.
enum : UINT { SCCVW_CMD_LARGER = 5001, SCCVW_CMD_SMALLER = 5002, SCCVW_CMD_ACTUALSIZE = 5010,
              SCCVW_CMD_FIT = 5011 };

#pragma pack(push, 4)
struct SCCVWVIEWFILE {
  DWORD dwSize;
  DWORD dwSpecType;  // 2: the file is given by path
  const char* pSpec;
  DWORD dwViewAs;    // an override or 0
  BYTE reserved[276];
};
struct SCCVWOPTION {
  DWORD dwSize;
  DWORD dwId;
  DWORD dwFlags;
  const DWORD* pData;
};
struct SCCVWMENUINFO {
  DWORD dwSize;
  char szName[128];
  HMENU hMenu;
  DWORD dwReserved;
  DWORD dwDisplayType;
};
struct SCCVWFILEINFO {
  DWORD dwSize;
  BYTE reserved[264];
  char szTypeName[340];
};
struct SCCVWHIGHLIGHT {
  DWORD dwSize;
  DWORD dwReserved1;
  DWORD dwStart;  // (chunk << 16) | position
  DWORD dwEnd;
  DWORD dwReserved2;
  DWORD dwUnused;
  DWORD dwStyle;
};
struct SCCVWFIND {
  DWORD dwSize;
  char szText[80];
  WORD wTextLen;
  WORD wCase;       // 1 match case, 2 ignore it
  WORD wStart;      // 4 from the current position, 1 the top, 2 the bottom
  WORD wDirection;  // 1 down, 2 up
};
struct SCCVWTEXTCHUNK {
  DWORD dwSize;
  WORD wChunk;
  WORD wReserved;
  HGLOBAL hText;       // the chunk's text, 1252, not terminated
  HGLOBAL hPositions;  // one WORD per character and one after the last
};
struct SCCVWVIEWTHISFILE {
  DWORD dwSize;
  const char* pPath;
  const char* pName;
};
#pragma pack(pop)

static_assert(sizeof(SCCVWFIND) == 92, "find block");
static_assert(sizeof(SCCVWHIGHLIGHT) == 28, "highlight block");
static_assert(sizeof(SCCVWFILEINFO) == 608, "file information block");

// Registers the view window class once; FALSE when that failed.
BOOL sccLoadViewKit();

// --- the filters, without a window (tests use them too) -----------------------------------
struct ViewContent {
  enum Kind { kNone, kText, kBytes, kPicture } kind = kNone;
  std::string typeName;
  std::string text;                // kText and kBytes: 1252 lines separated by '\n'
  int width = 0, height = 0;       // kPicture
  std::vector<uint32_t> pixels;    // kPicture: 0x00RRGGBB rows top down
};
// The most pixels a picture may have, and the longest file shown as text.
constexpr size_t kViewPixelLimit = 40u * 1000u * 1000u;
constexpr size_t kViewTextLimit = 64u * 1024u * 1024u;
int sccLoadContent(const char* path, DWORD override, ViewContent& out, size_t pixelLimit = kViewPixelLimit);
// Text bytes as 1252: UTF-8 (with or without its mark) converted, a
// character 1252 has not becoming '?'; other bytes taken as 1252.
std::string sccTextAs1252(const std::string& bytes);
// Whether the bytes are UTF-8 with at least one character beyond ASCII (or
// its mark) and no control characters other than tab, line and page ends.
bool sccLooksUtf8Text(const std::string& bytes);
