// Drawing of the Win32 stand-in: device contexts of windows, memory bitmaps
// and a printer that writes a PDF file; fonts, pens, brushes, bitmaps, DIBs,
// palettes and regions. Everything is drawn for real (cairo underneath);
// text is 1252 bytes and the screen is 96 dots per inch.
#pragma once

#include "platform/ui/winuser.h"

// --- objects --------------------------------------------------------------------------
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
// The values are Win32's own, which is why the numbering has gaps; code that compares or stores
// them relies on the exact numbers.
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
// A memory context has its own type, so a test for OBJ_DC alone does not match it.
#define OBJ_MEMDC 10

// These indexes select a stock object in GetStockObject. Brushes, pens, fonts and the palette
// share one numbering, so the index alone decides which kind of handle comes back and the caller
// must cast accordingly.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// With a 64-bit long this is the positive number 4294967295, so it equals a DWORD holding
// 0xFFFFFFFF but not an int holding -1.
#define GDI_ERROR (0xFFFFFFFFL)
// The cast through intptr_t widens -1 to pointer size first, so every bit of the handle is set.
// The value is not NULL, and a plain null test does not catch it.
#define HGDI_ERROR ((HANDLE)(intptr_t)-1)
#define CLR_INVALID 0xFFFFFFFF
// The top byte of a COLORREF tells how to read the rest: 1 marks a palette index. The WORD cast
// keeps the index to 16 bits so that it cannot spill into that byte: 5 gives 0x01000005, and
// 0x10002 gives 0x01000002.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
// Tag 2 asks for the closest palette entry to an RGB value. Red sits in the low byte, so pure red
// becomes 0x020000FF.
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

// Pens
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
// Pen styles are consecutive numbers, not separate bits. Mask first, then compare for equality:
// PS_DASHDOT (3) also contains the bits of PS_DASH and PS_DOT.
#define PS_STYLE_MASK 0x0000000F

// Brushes
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Fonts
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define DEFAULT_PITCH 0
// Pitch takes the low bits and family the high four, so the two are ORed into one byte:
// FIXED_PITCH | FF_MODERN is 0x31.
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// Beware of the name: in Win32 a set bit means the font has variable pitch, and a clear bit means
// fixed pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

// Background modes, raster operations, stretch modes, fill modes
#define TRANSPARENT 1
#define OPAQUE 2
// Each code minus one is a truth table over pen and destination, with bit number 2 * pen +
// destination. R2_COPYPEN is 13, and 12 is binary 1100: the result is 1 exactly where the pen is
// 1.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Bits 16 to 23 are a truth table with bit number 4 * pattern + 2 * source + destination. SRCCOPY
// has 0xCC, binary 11001100, which is 1 exactly where the source is 1; SRCAND has 0x88, which
// needs source and destination both 1.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
// Despite its name this operation also reads the source: 0xFB is 0 only where pattern and
// destination are 0 and the source is 1. PATCOPY, PATINVERT and DSTINVERT do not depend on a
// source.
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR

// The modes differ where an outline crosses itself: for a five-pointed star drawn in one stroke,
// ALTERNATE leaves the centre empty and WINDING fills it.
#define ALTERNATE 1
#define WINDING 2

// Text alignment, ExtTextOut, DrawText
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// TA_CENTER contains the bit of TA_RIGHT, just as TA_BASELINE contains that of TA_BOTTOM. Mask the
// group before comparing: (align & 6) == TA_RIGHT, since align & TA_RIGHT is also nonzero for
// centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define DT_TOP 0x00000000
// Top and left are zero, the defaults when no other alignment bit is present, so they cannot be
// tested with &.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// In Win32 this flag turns bits 8 to 15 of the format into the tab width, so flags in that range,
// from DT_NOCLIP to DT_END_ELLIPSIS, cannot be combined with it.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// In Win32 this measures instead of drawing and writes the needed size into the rectangle, which
// is why DrawTextA takes a writable one.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_WORD_ELLIPSIS 0x00040000

// DrawEdge
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER 0x0003
#define BDR_INNER 0x000C
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// In Win32 the rectangle passed to DrawEdge is shrunk to the area inside the border, so the
// caller's copy changes.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// Regions
#define ERROR 0
// An empty region is a success with value 1; only ERROR is zero. To find out whether anything is
// left, compare with NULLREGION rather than testing for nonzero.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Mapping modes
#define MM_TEXT 1
// The modes from here to MM_TWIPS have fixed physical units, and in Win32 their y axis points up,
// unlike MM_TEXT. At 96 dots per inch, 1440 twips make 96 pixels, or 15 twips to the pixel.
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// Device capabilities
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define DT_PLOTTER 0
// These are answers to TECHNOLOGY and merely share a prefix with the DrawText flags; DT_RASDISPLAY
// has the same value as DT_CENTER.
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define RC_BITBLT 1
#define RC_BANDING 2
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// DIBs
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit indexes into the context's palette instead of RGBQUADs, so
// 256 entries take 512 bytes rather than 1024.
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04

// Palettes
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

// Printing
#define SP_ERROR (-1)

// --- structures --------------------------------------------------------------------------
struct LOGFONTA {
  // A negative height asks for character height without internal leading, a positive one for the
  // whole cell. A 10 point font at 96 dots per inch is -(10 * 96 / 72), about -13.
  LONG lfHeight;
  LONG lfWidth;
  // Angles are in tenths of a degree, counterclockwise: 900 makes text run upwards.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The terminating zero counts, leaving 31 bytes for the name.
  CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA LOGFONT;
typedef LOGFONTA* LPLOGFONT;

struct TEXTMETRICA {
  // Height is ascent plus descent and already includes the internal leading. Line spacing adds
  // only tmExternalLeading.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
typedef TEXTMETRICA TEXTMETRIC;
typedef TEXTMETRICA* LPTEXTMETRIC;

struct LOGPEN {
  UINT lopnStyle;
  // Only x carries the width; y is ignored in Win32.
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // The meaning depends on lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN.
  // It is pointer-sized so that a handle fits.
  ULONG_PTR lbHatch;
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Rows of a device bitmap are padded to 2 bytes, those of a DIB to 4. A monochrome row 10 pixels
  // wide takes 2 bytes here but 4 in a DIB.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
typedef BITMAP* LPBITMAP;

#pragma pack(push, 2)
// The 2-byte packing keeps this at the 14 bytes used in BMP files. With natural alignment bfSize
// would move from offset 2 to 4 and the header could not be read straight from a file.
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // Counted from the start of the file: with a 40-byte info header and 256 colours it is 14 + 40 +
  // 1024 = 1078.
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  // The size also tells the header kinds apart: 40 for this one, 12 for BITMAPCOREHEADER.
  DWORD biSize;
  LONG biWidth;
  // A positive height means the bottom row comes first, a negative one the top row. Use the
  // absolute value when computing sizes.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  // May be 0 for BI_RGB; then compute it from rows of (width * bits + 31) / 32 * 4 bytes. Five
  // pixels at 24 bits give 151 / 32 = 4, so 16 bytes a row.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero means the full table for depths up to 8 bits, for example 256 entries at 8 bits.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};

// Blue comes first here, while PALETTEENTRY and COLORREF start with red. Convert field by field; a
// raw copy swaps red and blue.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one element but used as a table of variable length. Allocate for the real count:
  // 256 colours need 40 + 256 * 4 = 1064 bytes.
  RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
typedef PALETTEENTRY* LPPALETTEENTRY;

struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // Also variable in length, with palNumEntries giving the count: 256 entries need 4 + 256 * 4 =
  // 1028 bytes.
  PALETTEENTRY palPalEntry[1];
};
typedef LOGPALETTE* LPLOGPALETTE;

struct DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
};
typedef DOCINFOA DOCINFO;

#define CCHDEVICENAME 32
#define DM_ORIENTATION 0x00000001L
#define DM_COPIES 0x00000100L
#define DM_COLLATE 0x00008000L
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
// The printer's settings as the print dialog hands them (a global block);
// the printer context follows the fields dmFields names.
struct DEVMODEA {
  CHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  // This directly follows dmPaperSize, whereas Win32 has further fields between them. Offsets
  // therefore differ from a DEVMODEA written by Windows, and such a block must not be copied over
  // this struct.
  short dmCopies;
  short dmCollate;
};
typedef DEVMODEA DEVMODE;
typedef DEVMODEA* LPDEVMODEA;
typedef LPDEVMODEA LPDEVMODE;

// --- device contexts ---------------------------------------------------------------------
// A printer context: driver and device are accepted as given; output names
// the PDF file (NULL: the default printer file, see platformSetPrinterOutput);
// devMode, a DEVMODEA or NULL, gives orientation, copies and collation.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode);
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode);
inline HDC CreateDC(LPCSTR d, LPCSTR v, LPCSTR o, const void* m) { return CreateDCA(d, v, o, m); }
// In Win32 a new memory context holds a 1 by 1 monochrome bitmap, so select a real bitmap before
// drawing.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
// In Win32 a positive value is a level returned by SaveDC and a negative one counts back, -1 being
// the latest. Restoring an outer level discards those saved after it.
BOOL RestoreDC(HDC hdc, int saved);
int GetDeviceCaps(HDC hdc, int index);
// Returns the object it replaces. Keep that handle and select it again before deleting your own
// object, since an object still selected into a context must not be deleted.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
inline int GetObject(HGDIOBJ o, int s, LPVOID b) { return GetObjectA(o, s, b); }
DWORD GetObjectType(HGDIOBJ object);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int mode);
int GetROP2(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old);
COLORREF GetNearestColor(HDC hdc, COLORREF color);

// Coordinates
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT org);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT org);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL GetWindowExtEx(HDC hdc, SIZE* ext);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old);
BOOL GetViewportExtEx(HDC hdc, SIZE* ext);
// Converts in place: subtract the window origin, scale by viewport extent over window extent, add
// the viewport origin. With origins 0, window extent 1000 and viewport extent 500, x = 300 becomes
// 150.
BOOL LPtoDP(HDC hdc, LPPOINT points, int count);
BOOL DPtoLP(HDC hdc, LPPOINT points, int count);

// Clipping
int SelectClipRgn(HDC hdc, HRGN rgn);
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
int GetClipBox(HDC hdc, LPRECT rect);
// In Win32 the result is 1, 0 for no clip region or -1 for failure, not one of the region codes.
int GetClipRgn(HDC hdc, HRGN rgn);
BOOL RectVisible(HDC hdc, const RECT* rect);
BOOL PtVisible(HDC hdc, int x, int y);

// --- pens, brushes, fonts ----------------------------------------------------------------
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectA(const LOGFONTA* font);
// The parameters come in the order of the LOGFONTA fields. Those from italic to pitchAndFamily are
// DWORDs here but single bytes there.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
inline HFONT CreateFontIndirect(const LOGFONTA* f) { return CreateFontIndirectA(f); }

// --- text ----------------------------------------------------------------------------------
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int count, int maxExtent, int* fit, int* dx,
                           SIZE* size);
// The array needs last - first + 1 elements, as both ends are included: 32 to 126 takes 95.
BOOL GetCharWidthA(HDC hdc, UINT first, UINT last, int* widths);
int GetTextFaceA(HDC hdc, int count, LPSTR face);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const int* dx);
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
LONG TabbedTextOutA(HDC hdc, int x, int y, LPCSTR text, int count, int tabCount,
                    const int* tabStops, int tabOrigin);
// Width is in the low word and height in the high word: 0x00100064 is 100 wide and 16 high.
DWORD GetTabbedTextExtentA(HDC hdc, LPCSTR text, int count, int tabCount, const int* tabStops);
inline BOOL GetTextMetrics(HDC h, TEXTMETRICA* tm) { return GetTextMetricsA(h, tm); }
inline BOOL GetTextExtentPoint32(HDC h, LPCSTR t, int c, SIZE* s) {
  return GetTextExtentPoint32A(h, t, c, s);
}
inline BOOL GetTextExtentPoint(HDC h, LPCSTR t, int c, SIZE* s) {
  return GetTextExtentPoint32A(h, t, c, s);
}
inline BOOL GetCharWidth(HDC h, UINT f, UINT l, int* w) { return GetCharWidthA(h, f, l, w); }
inline BOOL TextOut(HDC h, int x, int y, LPCSTR t, int c) { return TextOutA(h, x, y, t, c); }
inline BOOL ExtTextOut(HDC h, int x, int y, UINT o, const RECT* r, LPCSTR t, UINT c, const int* d) {
  return ExtTextOutA(h, x, y, o, r, t, c, d);
}
inline int DrawText(HDC h, LPCSTR t, int c, LPRECT r, UINT f) { return DrawTextA(h, t, c, r, f); }
inline LONG TabbedTextOut(HDC h, int x, int y, LPCSTR t, int c, int n, const int* s, int o) {
  return TabbedTextOutA(h, x, y, t, c, n, s, o);
}

// --- lines and shapes ----------------------------------------------------------------------
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
// In Win32 the end point itself is not drawn but becomes the current position, so chained calls do
// not draw a joint twice.
BOOL LineTo(HDC hdc, int x, int y);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT point);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
// Drawn by exclusive or in Win32: a second call with the same rectangle erases the first.
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

// --- regions ---------------------------------------------------------------------------------
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// The destination must be an existing region, whose old contents are replaced; it may also be one
// of the sources.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, LPRECT rect);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h);
BOOL InvertRgn(HDC hdc, HRGN rgn);
BOOL PaintRgn(HDC hdc, HRGN rgn);

// --- bitmaps and DIBs --------------------------------------------------------------------------
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bm);
// Pass the window's context, not a fresh memory context: the latter still holds its monochrome
// bitmap, and the result would be monochrome too.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// With NULL for bits, Win32 only fills in the header, which lets a caller learn the size before
// allocating.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG count, LPVOID bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
inline HBITMAP LoadBitmap(HINSTANCE i, LPCSTR n) { return LoadBitmapA(i, n); }
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT usage);
int StretchDIBits(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);

// --- palettes ----------------------------------------------------------------------------------
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Selecting only attaches the palette; RealizePalette must follow for its colours to be mapped to
// the device.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
BOOL ResizePalette(HPALETTE palette, UINT count);
BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries);
UINT GetSystemPaletteUse(HDC hdc);

// --- printing ----------------------------------------------------------------------------------
int StartDocA(HDC hdc, const DOCINFOA* info);
inline int StartDoc(HDC h, const DOCINFOA* d) { return StartDocA(h, d); }
// Pages nest inside a document: StartDoc, then StartPage and EndPage for each page, then EndDoc.
// AbortDoc ends the job in place of EndDoc.
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
