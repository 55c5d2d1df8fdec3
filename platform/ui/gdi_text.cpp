// Fonts and text. The faces the program names map to DejaVu faces found
// through fontconfig; every byte of 1252 text gets a whole-pixel advance, so
// what is measured is exactly what is drawn.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/base/text1252.h"
#include "platform/base/workcount.h"
#include "platform/ui/gdi_impl.h"

namespace tmui {

// Unicode of each 1252 byte (0x80..0x9F differ from Latin-1; unassigned
// bytes keep their own value, as Windows maps them).
static const uint16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F go through the table: 0x80 becomes 0x20AC, while 0xE9 is already its own
// Unicode value.
static uint32_t unicodeOf1252(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return k1252High[c - 0x80];
  return c;
}

// The Windows faces the program names, and the DejaVu face each becomes.
static const char* dejavuFamily(const LOGFONTA& lf) {
  // A known name decides alone, whatever its case. The family and pitch bits count only for a name
  // not listed, or an empty one.
  std::string face = lf.lfFaceName;
  auto is = [&](const char* n) { return compareNoCase1252(face.c_str(), n) == 0; };
  if (is("Times New Roman") || is("Tms Rmn") || is("Times") || is("MS Serif") || is("Roman"))
    return "DejaVu Serif";
  if (is("Courier New") || is("Courier") || is("Fixedsys") || is("Terminal") ||
      is("Lucida Console") || is("Modern"))
    return "DejaVu Sans Mono";
  if (is("MS Sans Serif") || is("Helv") || is("Small Fonts") || is("System") || is("Arial") ||
      is("MS Shell Dlg") || is("Helvetica") || is("Symbol") || is("Wingdings"))
    return "DejaVu Sans";
  int family = lf.lfPitchAndFamily & 0xF0;
  if (family == FF_ROMAN) return "DejaVu Serif";
  // Fixed pitch is enough without a family: an unknown face with FIXED_PITCH alone still gets the
  // mono face.
  if (family == FF_MODERN || (lf.lfPitchAndFamily & 3) == FIXED_PITCH) return "DejaVu Sans Mono";
  return "DejaVu Sans";
}

// Held by realizeLogFont for its whole run. The face cache and the kept matches have no lock of
// their own and rely on being reached only from there.
static std::mutex& fontMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// --- fontconfig's matches, kept from run to run ------------------------------------------
// Loading fontconfig's configuration reads and parses dozens of files,
// more than all the rest of the text at start-up. The few faces the
// program names are matched once and the matches kept in the home folder:
// each without its character set and languages, which drawing never reads.
// A kept match stands while fontconfig, its configuration files and the
// font file are as they were when it was made; else fontconfig matches
// afresh. The advances of a realized font's 256 characters, which take a
// glyph each to measure, are kept beside its face's match, for as long as
// that match and the drawing libraries are as they were.

// The paths stamped come from the environment and from fontconfig: they are
// the system's own spelling and go to it unchanged.
static std::string fileStamp(const std::string& path) {
  struct stat st;
  // A missing file gets a stamp of its own, so a file that appears or vanishes changes the result
  // just as an edit does. A file of 40 bytes changed at second 100 gives "100.0/40".
  if (path.empty() || stat(path.c_str(), &st) != 0) return "-";
  char text[64];
  snprintf(text, sizeof text, "%lld.%ld/%lld", (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec,
           (long long)st.st_size);
  return text;
}

// What the configuration fontconfig would load depends on.
static std::string configStamp() {
  auto env = [](const char* name) {
    const char* v = getenv(name);
    return std::string(v ? v : "");
  };
  const std::string file = env("FONTCONFIG_FILE"), home = env("HOME");
  std::string user = env("XDG_CONFIG_HOME");
  // The usual default when XDG_CONFIG_HOME is unset or empty.
  if (user.empty()) user = home + "/.config";
  char version[32];
  snprintf(version, sizeof version, "v%d", FcGetVersion());
  std::string stamp = version;
  // The values themselves go into the stamp, so pointing fontconfig at another file counts as a
  // change even if both files have the same time and size.
  for (const std::string& part : {file, env("FONTCONFIG_PATH")}) stamp.append(" ").append(part);
  const std::string files[] = {file.empty() ? std::string("/etc/fonts/fonts.conf") : file,
                               "/etc/fonts/conf.d",
                               user + "/fontconfig",
                               user + "/fontconfig/fonts.conf",
                               user + "/fontconfig/conf.d",
                               home + "/.fonts.conf"};
  // A folder's own time changes when an entry is added or removed, which is why folders are
  // stamped beside files.
  for (const std::string& f : files) stamp.append(" ").append(fileStamp(f));
  return stamp;
}

// What the cache file holds, in memory. Face matches and measured advances share the one map; the
// advances have keys starting with "advances ".
struct KeptMatches {
  std::string stamp;
  std::map<std::string, std::string> byKey;  // face key -> unparsed match
  bool read = false;
};

static std::string keptMatchesPath() { return platformHomePath("fontmatch.cache"); }

// Reads the file on the first call and serves the same object ever after. The first line is the
// configuration stamp, and each later line is a key, a tab and a value. If the stamp differs
// nothing is taken over, and the next write replaces the old contents.
static KeptMatches& keptMatches() {
  static auto& kept = *new KeptMatches;
  if (kept.read) return kept;
  // Set before the file is opened, so a missing or outdated file is not tried again on each call.
  kept.read = true;
  kept.stamp = configStamp();
  FILE* f = fsFopen(keptMatchesPath().c_str(), "r");
  if (!f) return kept;
  char line[4096];
  bool current = fgets(line, sizeof line, f) && kept.stamp == std::string(line, strcspn(line, "\n"));
  while (current && fgets(line, sizeof line, f)) {
    std::string l(line, strcspn(line, "\n"));
    // Splits at the first tab only, because a match's value has a tab of its own between the file
    // stamp and the pattern.
    size_t tab = l.find('\t');
    if (tab != std::string::npos) kept.byKey[l.substr(0, tab)] = l.substr(tab + 1);
  }
  fclose(f);
  return kept;
}

static void writeKept();

static void keepMatch(const std::string& key, FcPattern* match) {
  // The trimming is done on a duplicate, since the caller goes on to build a face from the full
  // match.
  FcPattern* slim = FcPatternDuplicate(match);
  FcPatternDel(slim, FC_CHARSET);
  FcPatternDel(slim, FC_LANG);
  FcChar8* text = FcNameUnparse(slim);
  FcPatternDestroy(slim);
  if (!text) return;
  FcChar8* file = nullptr;
  std::string entry = reinterpret_cast<const char*>(text);
  // FcNameUnparse allocates the text, so it is freed here once copied.
  free(text);
  // A match that names no file could not be checked later, and a line break would split the entry
  // in two, so neither is kept. The file string belongs to match and is not freed.
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || entry.find('\n') != std::string::npos) return;
  KeptMatches& kept = keptMatches();
  kept.byKey[key] = fileStamp(reinterpret_cast<const char*>(file)) + "\t" + entry;
  writeKept();
}

// Written whole and renamed, so a reader never sees half a file.
static void writeKept() {
  const KeptMatches& kept = keptMatches();
  const std::string path = keptMatchesPath();
  // The process id keeps two running programs from writing the same temporary file.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  FILE* f = fsFopen(temporary.c_str(), "w");
  if (!f) return;
  bool ok = fprintf(f, "%s\n", kept.stamp.c_str()) > 0;
  for (const auto& [k, v] : kept.byKey) ok = ok && fprintf(f, "%s\t%s\n", k.c_str(), v.c_str()) > 0;
  // fclose comes first so that it always runs, and it is checked because buffered text may fail to
  // reach the disk only there. After any failure the temporary file is removed and the old cache
  // stays.
  if (fclose(f) != 0 || !ok || fsRename(temporary.c_str(), path.c_str()) != 0) fsUnlink(temporary.c_str());
}

// The kept match of the key, when it still stands; null otherwise.
static FcPattern* keptMatch(const std::string& key) {
  KeptMatches& kept = keptMatches();
  auto it = kept.byKey.find(key);
  if (it == kept.byKey.end()) return nullptr;
  const size_t tab = it->second.find('\t');
  if (tab == std::string::npos) return nullptr;
  FcPattern* match = FcNameParse(reinterpret_cast<const FcChar8*>(it->second.c_str() + tab + 1));
  FcChar8* file = nullptr;
  // The pattern is good only if the font file it names still has the stamp stored before the tab.
  // The caller owns the pattern returned.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      fileStamp(reinterpret_cast<const char*>(file)) == it->second.substr(0, tab))
    return match;
  if (match) FcPatternDestroy(match);
  return nullptr;
}

// Returns a pattern the caller must destroy, or null. A kept match answers without starting
// fontconfig, which is the costly part.
static FcPattern* matchFace(const std::string& key, const char* family, bool bold, bool italic) {
  if (FcPattern* kept = keptMatch(key)) return kept;
  // fontconfig keeps a little state that only FcFini gives back.
  static bool inited = [] {
    // Runs once, for the first face that has no kept match, so the count shows whether the cache
    // did its work.
    platformCountWork("fonts configured", "fontconfig");
    return FcInit() && atexit([] { FcFini(); }) == 0;
  }();
  (void)inited;
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  // Fonts are realized at arbitrary sizes, so bitmap faces of fixed size are ruled out.
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  // The order matters: configuration rules first, then defaults for what is still unset, and only
  // then the match.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, p, &res);
  FcPatternDestroy(p);
  if (match) keepMatch(key, match);
  return match;
}

// What kept advances of a font of the face are good for: its match as kept,
// and the versions of the libraries that measure; empty when the match is
// not kept.
static std::string advancesStamp(const std::string& faceKey, FT_Face ft) {
  KeptMatches& kept = keptMatches();
  auto it = kept.byKey.find(faceKey);
  if (it == kept.byKey.end() || !ft || !ft->glyph) return {};
  // Folds the entry's bytes into one number. The entry holds the font file's stamp and its
  // pattern, so a change in either gives another digest and old advances are passed over.
  uint64_t digest = 1469598103934665603ull;
  for (unsigned char c : it->second) digest = (digest ^ c) * 1099511628211ull;
  // The library is reached through the face's glyph slot, which is why a face without one gives no
  // stamp.
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(ft->glyph->library, &major, &minor, &patch);
  char stamp[96];
  snprintf(stamp, sizeof stamp, "%016llx cairo %s freetype %d.%d.%d", static_cast<unsigned long long>(digest),
           cairo_version_string(), major, minor, patch);
  return stamp;
}

// True only when the stamp agrees and exactly 256 sensible numbers follow. On false, advance may
// be partly filled; realizeLogFont then measures and overwrites every entry.
static bool keptAdvances(const std::string& fontKey, const std::string& stamp, int* advance) {
  if (stamp.empty()) return false;
  KeptMatches& kept = keptMatches();
  auto it = kept.byKey.find("advances " + fontKey);
  if (it == kept.byKey.end() || it->second.compare(0, stamp.size(), stamp) != 0) return false;
  const char* at = it->second.c_str() + stamp.size();
  for (int c = 0; c < 256; ++c) {
    char* end = nullptr;
    const long v = strtol(at, &end, 10);
    // end == at means no number was found, as in a line cut short.
    if (end == at || v < -4096 || v > 4096) return false;
    advance[c] = int(v);
    at = end;
  }
  // Text left after the last number means the line is not what keepAdvances wrote.
  return *at == '\0';
}

static void keepAdvances(const std::string& fontKey, const std::string& stamp, const int* advance) {
  // The key contains the face name the program asked for. A tab or line break in it would upset
  // the file's layout, so such a font is simply measured again in the next run.
  if (stamp.empty() || fontKey.find_first_of("\t\n") != std::string::npos) return;
  std::string line = stamp;
  // Each number has a space before it, which strtol skips when the line is read back.
  for (int c = 0; c < 256; ++c) line.append(" ").append(std::to_string(advance[c]));
  keptMatches().byKey["advances " + fontKey] = line;
  writeKept();
}

// Gives "DejaVu Sans|" for the plain face and "DejaVu Sans|bi" for bold italic. It serves both as
// the face cache key and as the key in the file.
static std::string faceKey(const char* family, bool bold, bool italic) {
  return std::string(family) + (bold ? "|b" : "|") + (italic ? "i" : "");
}

static cairo_font_face_t* faceFor(const char* family, bool bold, bool italic, BYTE* pitchFamily,
                                  bool* fixed) {
  // Kept for the life of the program, as the realized fonts are.
  static auto& cache = *new std::map<std::string, std::tuple<cairo_font_face_t*, BYTE, bool>>;
  std::string key = faceKey(family, bold, italic);
  auto it = cache.find(key);
  // The pitch and family are cached with the face, so a hit fills both results without a pattern.
  if (it != cache.end()) {
    *pitchFamily = std::get<1>(it->second);
    *fixed = std::get<2>(it->second);
    return std::get<0>(it->second);
  }
  FcPattern* match = matchFace(key, family, bold, italic);
  // A failure is not cached, so the next request for the face tries again.
  if (!match) return nullptr;
  // Stands when the pattern says nothing about spacing.
  int spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
  *fixed = spacing == FC_MONO;
  std::string fam = family;
  BYTE ff = fam.find("Serif") != std::string::npos ? FF_ROMAN
            : fam.find("Mono") != std::string::npos ? FF_MODERN
                                                    : FF_SWISS;
  // TMPF_FIXED_PITCH set means variable pitch, as Windows defines it.
  *pitchFamily = BYTE(ff | TMPF_TRUETYPE | TMPF_VECTOR | (*fixed ? 0 : TMPF_FIXED_PITCH));
  // Cairo keeps what it needs from the pattern, so ours is destroyed right after.
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  cache[key] = {face, *pitchFamily, *fixed};
  return face;
}

// The size is in device pixels and the second matrix is the identity, because glyph positions are
// worked out in device units already. The caller owns the font returned.
static cairo_scaled_font_t* scaledAt(cairo_font_face_t* face, double em) {
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, em, em);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* opt = cairo_font_options_create();
  // Asks cairo for metrics fitted to whole pixels, in line with the whole-pixel advances used
  // everywhere else.
  cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &fm, &ctm, opt);
  cairo_font_options_destroy(opt);
  return sf;
}

// Turns a font description into a measured font at pixelScale device pixels per logical unit.
// Results stay in a cache for good, so callers keep the pointer and must not free it. Null means
// no face could be found.
RealFont* realizeLogFont(const LOGFONTA& lf, double pixelScale) {
  // Held to the end, so two threads asking for the same font do not both build it.
  std::lock_guard<std::mutex> lock(fontMutex());
  static auto& cache = *new std::map<std::string, RealFont*>;
  const char* family = dejavuFamily(lf);
  bool bold = lf.lfWeight >= 600;
  bool italic = lf.lfItalic != 0;
  // Height: negative is the character (em) height, positive the cell height.
  double h = std::fabs(double(lf.lfHeight) * pixelScale);
  bool cell = lf.lfHeight > 0;
  // No height asked for: take an em of 11 logical units.
  if (lf.lfHeight == 0) {
    h = 11 * pixelScale;
    cell = false;
  }
  // Clamped before the key is made, so all oversized requests share one font.
  h = std::clamp(h, 1.0, 2000.0);
  char key[160];
  // The face name asked for is part of the key although several names lead to one family, because
  // GetTextFaceA must give back the name the program used.
  snprintf(key, sizeof key, "%s|%d|%d|%d|%.3f|%d|%d|%s", family, bold, italic, cell, h,
           lf.lfUnderline != 0, lf.lfStrikeOut != 0, lf.lfFaceName);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;

  BYTE pitchFamily = 0;
  bool fixed = false;
  cairo_font_face_t* face = faceFor(family, bold, italic, &pitchFamily, &fixed);
  if (!face) return nullptr;
  double em = h;
  if (cell) {
    // Measures ascent plus descent at an em of 100 to learn the face's proportions. If they come
    // to 116, a cell of 16 needs an em of 16 * 100 / 116, about 13.8.
    cairo_scaled_font_t* probe = scaledAt(face, 100.0);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(probe, &fe);
    cairo_scaled_font_destroy(probe);
    double total = fe.ascent + fe.descent;
    if (total > 0) em = h * 100.0 / total;
  }
  platformCountWork("font realized", key);
  auto* f = new RealFont;
  f->scaled = scaledAt(face, em);
  f->pixelSize = em;
  f->scale = pixelScale;
  f->weight = bold ? FW_BOLD : (lf.lfWeight ? int(lf.lfWeight) : FW_NORMAL);
  f->italic = italic;
  f->underline = lf.lfUnderline != 0;
  f->strike = lf.lfStrikeOut != 0;
  f->fixedPitch = fixed;
  f->pitchAndFamily = pitchFamily;
  // An empty request is reported as "System", whatever face was chosen for it.
  f->face = lf.lfFaceName[0] ? lf.lfFaceName : "System";
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(f->scaled, &fe);
  // The small allowance keeps rounding noise from adding a row: 12.005 stays 12, while 12.3
  // becomes 13.
  f->ascent = int(std::ceil(fe.ascent - 0.01));
  f->descent = int(std::ceil(fe.descent - 0.01));
  f->height = f->ascent + f->descent;
  if (cell) {
    // Asked for a cell height: keep exactly that.
    int want = int(std::lround(h));
    if (f->height != want) {
      // The difference goes to the descent, so the baseline stays put. With ascent 13 and descent
      // 4 for a wanted 16, the descent becomes 3.
      f->descent += want - f->height;
      f->height = want;
    }
  }
  // The part of the line height beyond the em: 16 with an em of 13.8 leaves 2.
  f->internalLeading = std::max(0, f->height - int(std::lround(em)));
  f->externalLeading = std::max(0, int(std::lround(fe.height - fe.ascent - fe.descent)));
  std::string stamp;
  // FreeType calls on the face are allowed only between lock and unlock. Measuring through cairo
  // waits until after the unlock, since cairo may need the face itself.
  FT_Face ft = cairo_ft_scaled_font_lock_face(f->scaled);
  if (ft) {
    // Looked up once per byte, so drawing needs only the array. A character the face lacks gets
    // glyph 0.
    for (int c = 0; c < 256; ++c) f->glyph[c] = FT_Get_Char_Index(ft, unicodeOf1252((unsigned char)c));
    if (ft->units_per_EM) {
      // FreeType gives the position in font units with up as positive, so it is negated to count
      // downwards: -130 of 2048 units at an em of 16 is about 1 pixel below the baseline.
      f->underlinePos = -double(ft->underline_position) * em / ft->units_per_EM;
      f->underlineThickness = std::max(1.0, std::round(double(ft->underline_thickness) * em / ft->units_per_EM));
    }
    // Must be taken while the face is locked, as it reads from it.
    stamp = advancesStamp(faceKey(family, bold, italic), ft);
    cairo_ft_scaled_font_unlock_face(f->scaled);
  }
  // Covers a face that could not be locked and one that gives no usable position: half the
  // descent, but at least one pixel.
  if (f->underlinePos <= 0) f->underlinePos = std::max(1.0, f->descent / 2.0);
  if (!keptAdvances(key, stamp, f->advance)) {
    for (int c = 0; c < 256; ++c) {
      cairo_glyph_t g{f->glyph[c], 0, 0};
      cairo_text_extents_t te;
      cairo_scaled_font_glyph_extents(f->scaled, &g, 1, &te);
      // Rounded per character, so a string's width is a plain sum of whole numbers and equals what
      // drawTextRun steps through.
      f->advance[c] = int(std::lround(te.x_advance));
    }
    keepAdvances(key, stamp, f->advance);
  }
  int maxW = 0;
  // Starts at the space, so control bytes do not affect the maximum.
  for (int c = 32; c < 256; ++c) maxW = std::max(maxW, f->advance[c]);
  f->aveWidth = f->advance[int('x')];
  f->maxWidth = maxW;
  // Entered only when complete; any failure above has already returned.
  cache[key] = f;
  return f;
}

// Finds the font selected in the DC at its present scale, falling back to the system font when the
// handle is bad. Null is possible and callers must test for it.
RealFont* realizeFont(DcObj* dc) {
  FontObj* fo = gdiAs<FontObj>(dc->st.font, OBJ_FONT);
  if (!fo) fo = gdiAs<FontObj>(stockFont(SYSTEM_FONT), OBJ_FONT);
  double scale = std::fabs(scaleY(dc));
  // Realized fonts are never changed nor freed, so the pointer alone is safe.
  RealFont* f = fo->real.load(std::memory_order_acquire);
  // The remembered font fits only its own scale. A font used in turn by DCs of different scale
  // goes back to realizeLogFont each time, which looks in its cache first.
  if (f && f->scale == scale) return f;
  f = realizeLogFont(fo->lf, scale);
  // The release store pairs with the acquire load above, so a thread that sees the pointer also
  // sees the finished font.
  if (f) fo->real.store(f, std::memory_order_release);
  return f;
}

// The result is in device pixels; callers divide by the horizontal scale for logical units.
int textWidth(RealFont* f, const char* text, int n) {
  int w = 0;
  // The cast is needed because char may be signed: byte 0xE9 would otherwise index before the
  // array.
  for (int i = 0; i < n; ++i) w += f->advance[(unsigned char)text[i]];
  return w;
}

// Draws one run at a device position, with baseline as the y of the letters' feet. dx, when given,
// replaces the font's advances, one device step per character.
void drawTextRun(DcObj* dc, RealFont* f, double x, double baseline, const char* text, int n,
                 const int* dx, uint32_t color) {
  if (n <= 0) return;
  cairo_t* cr = dcCairo(dc);
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(size_t(n));
  double pos = x;
  for (int i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)text[i];
    glyphs.push_back(cairo_glyph_t{f->glyph[c], pos, baseline});
    pos += dx ? dx[i] : f->advance[c];
  }
  // Font, colour and antialiasing are set on the DC's shared cairo context, so they are put back
  // at the end.
  cairo_save(cr);
  cairo_set_scaled_font(cr, f->scaled);
  setSource(cr, color);
  // A one-bit target cannot hold grey edges.
  cairo_set_antialias(cr, targetIsMono(dc) ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  if (f->underline || f->strike) {
    double t = f->underlineThickness;
    if (f->underline) {
      // pos has run to the end of the text, so the line also covers any extra spacing from dx.
      // Rounding down starts it on a whole pixel row.
      cairo_rectangle(cr, x, std::floor(baseline + f->underlinePos), pos - x, t);
    }
    if (f->strike) {
      // Strikes through at a third of the ascent above the baseline, as thick as the underline.
      cairo_rectangle(cr, x, std::floor(baseline - f->ascent / 3.0), pos - x, t);
    }
    cairo_fill(cr);
  }
  cairo_restore(cr);
  dcTouched(dc);
}

}  // namespace tmui

using namespace tmui;

// --- metrics -----------------------------------------------------------------------------------------

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !tm) return FALSE;
  RealFont* f = realizeFont(dc);
  if (!f) return FALSE;
  double sx = std::fabs(scaleX(dc)), sy = std::fabs(scaleY(dc));
  // These turn device pixels back into logical units. The scales are taken without sign, so a
  // flipped axis still gives positive sizes.
  auto lx = [&](int v) { return LONG(std::lround(v / sx)); };
  auto ly = [&](int v) { return LONG(std::lround(v / sy)); };
  memset(tm, 0, sizeof *tm);
  tm->tmHeight = ly(f->height);
  tm->tmAscent = ly(f->ascent);
  // Found by subtraction so that ascent and descent still add up to the height. With 13 and 3
  // pixels at scale 2 the height is 8 and the ascent 7, leaving 1; rounding 1.5 by itself would
  // give 2 and a sum of 9.
  tm->tmDescent = tm->tmHeight - tm->tmAscent;
  tm->tmInternalLeading = ly(f->internalLeading);
  tm->tmExternalLeading = ly(f->externalLeading);
  tm->tmAveCharWidth = lx(f->aveWidth);
  tm->tmMaxCharWidth = lx(f->maxWidth);
  tm->tmWeight = f->weight;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x1E;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f->italic;
  tm->tmUnderlined = f->underline;
  tm->tmStruckOut = f->strike;
  tm->tmPitchAndFamily = f->pitchAndFamily;
  tm->tmCharSet = ANSI_CHARSET;
  return TRUE;
}

static int logicalWidth(DcObj* dc, int deviceWidth) {
  return int(std::lround(deviceWidth / std::fabs(scaleX(dc))));
}

// A count of 0 is allowed even with null text and gives width 0 with the full line height.
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !size || count < 0 || (count && !text)) return FALSE;
  RealFont* f = realizeFont(dc);
  if (!f) return FALSE;
  size->cx = logicalWidth(dc, textWidth(f, text, count));
  size->cy = LONG(std::lround(f->height / std::fabs(scaleY(dc))));
  return TRUE;
}

BOOL GetTextExtentExPointA(HDC hdc, LPCSTR text, int count, int maxExtent, int* fit, int* dx,
                           SIZE* size) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || count < 0 || (count && !text)) return FALSE;
  RealFont* f = realizeFont(dc);
  if (!f) return FALSE;
  int w = 0, n = 0;
  for (int i = 0; i < count; ++i) {
    w += f->advance[(unsigned char)text[i]];
    // Converts the running total, not the single advance, so rounding errors do not add up along
    // the string. dx therefore holds the distance from the start to the end of each character.
    int lw = logicalWidth(dc, w);
    if (dx) dx[i] = lw;
    // A negative maxExtent means no limit. With advances of 7 and a limit of 20 the totals are 7,
    // 14 and 21, so fit becomes 2.
    if (maxExtent < 0 || lw <= maxExtent) n = i + 1;
  }
  if (fit) *fit = n;
  if (size) {
    // The size is that of the whole text, not only of the part that fits.
    size->cx = logicalWidth(dc, w);
    size->cy = LONG(std::lround(f->height / std::fabs(scaleY(dc))));
  }
  return TRUE;
}

// Puts line breaks inside words wider than width and leaves other text alone. Only the width of
// the current word is followed, not its place on the line, so ordinary wrapping is left to whoever
// draws the text.
std::string platformBreakLongWords(HDC dc, const char* text, int width) {
  std::string out;
  if (!text) return out;
  int advance[256];
  // Without a usable width or font the text comes back unchanged.
  if (width < 1 || !GetCharWidthA(dc, 0, 255, advance)) return text;
  const size_t n = strlen(text);
  out.reserve(n + n / 16);
  int run = 0;  // width of the word so far on its line
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      run = 0;
    } else {
      // run > 0 lets a single character wider than the limit stand on its line instead of getting
      // an empty line before it. With width 20 and advances of 7, "abcd" becomes "ab", a break,
      // then "cd".
      if (run > 0 && run + advance[c] > width) {
        out += '\n';
        run = 0;
      }
      run += advance[c];
    }
    out += char(c);
  }
  return out;
}

BOOL GetCharWidthA(HDC hdc, UINT first, UINT last, int* widths) {
  DcObj* dc = dcFrom(hdc);
  // The font has advances for 256 bytes, so last may not pass 0xFF.
  if (!dc || !widths || last < first || last > 0xFF) return FALSE;
  RealFont* f = realizeFont(dc);
  if (!f) return FALSE;
  for (UINT c = first; c <= last; ++c) widths[c - first] = logicalWidth(dc, f->advance[c]);
  return TRUE;
}

int GetTextFaceA(HDC hdc, int count, LPSTR face) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return 0;
  RealFont* f = realizeFont(dc);
  if (!f) return 0;
  // Without a buffer the result counts the terminator; with one it does not. For "Arial" the first
  // gives 6, while a buffer of 4 receives "Ari" and returns 3.
  if (!face) return int(f->face.size()) + 1;
  if (count <= 0) return 0;
  int n = std::min<int>(int(f->face.size()), count - 1);
  memcpy(face, f->face.data(), size_t(n));
  face[n] = 0;
  return n;
}

// --- output -----------------------------------------------------------------------------------------

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const int* dx) {
  DcObj* dc = dcFrom(hdc);
  // The count is used as an int below, so a larger one is refused before the cast.
  if (!dc || (count && !text) || count > 0x7FFFFFFF) return FALSE;
  RealFont* f = realizeFont(dc);
  if (!f) return FALSE;
  int n = int(count);
  double sx = scaleX(dc);
  std::vector<int> ddx;
  int width = 0;
  if (dx) {
    ddx.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      // Each step is rounded to device pixels and the width is the sum of the rounded steps, so
      // alignment and background match where the glyphs land.
      ddx[size_t(i)] = int(std::lround(dx[i] * std::fabs(sx)));
      width += ddx[size_t(i)];
    }
  } else {
    width = textWidth(f, text, n);
  }
  bool updateCp = dc->st.textAlign & TA_UPDATECP;
  // With TA_UPDATECP the text starts at the DC's current position, and x and y are ignored.
  POINT ref = updateCp ? dc->st.cp : POINT{x, y};
  double x0 = lpToDpX(dc, ref.x), y0 = lpToDpY(dc, ref.y);
  // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask and the result is compared
  // for equality. TA_BASELINE does the same below for TA_BOTTOM.
  UINT h = dc->st.textAlign & TA_CENTER;
  double start = h == TA_RIGHT ? x0 - width : h == TA_CENTER ? x0 - width / 2.0 : x0;
  UINT v = dc->st.textAlign & TA_BASELINE;
  // Brings the three vertical modes to a baseline: from the top go down by the ascent, from the
  // bottom go up by the descent.
  double baseline = v == TA_BASELINE ? y0 : v == TA_BOTTOM ? y0 - f->descent : y0 + f->ascent;
  // Centring can give a half pixel. Starting on a whole one keeps every glyph on a whole pixel,
  // since the advances are whole too.
  start = std::round(start);
  baseline = std::round(baseline);
  RECT drect{};
  if (rect) drect = lpToDpRect(dc, *rect);
  if ((options & ETO_OPAQUE) && rect) {
    // A brush on the stack, never registered, so it has no handle and needs no delete.
    BrushObj bk;
    bk.type = OBJ_BRUSH;
    bk.color = dc->st.bkColor;
    fillRectDevice(dc, drect, &bk);
  }
  cairo_t* cr = dcCairo(dc);
  bool clipped = (options & ETO_CLIPPED) && rect;
  if (clipped) {
    cairo_save(cr);
    cairo_rectangle(cr, drect.left, drect.top, drect.right - drect.left, drect.bottom - drect.top);
    cairo_clip(cr);
  }
  // The background behind the letters is painted only when ETO_OPAQUE was not asked for. It covers
  // the run's width and the font's full height.
  if (n > 0 && dc->st.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
    setSource(cr, pixelOf(dc, dc->st.bkColor));
    cairo_rectangle(cr, start, baseline - f->ascent, width, f->height);
    cairo_fill(cr);
  }
  drawTextRun(dc, f, start, baseline, text, n, dx ? ddx.data() : nullptr,
              pixelOf(dc, dc->st.textColor));
  if (clipped) cairo_restore(cr);
  if (updateCp) {
    // The current position is logical, so the device width is converted back. Right-aligned text
    // moves it left, centred text leaves it alone, and other text moves it right.
    int lw = int(std::lround(width / std::fabs(sx)));
    if (h == TA_RIGHT)
      dc->st.cp.x -= lw;
    else if (h != TA_CENTER)
      dc->st.cp.x += lw;
  }
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  // Stops a negative count from turning into a huge unsigned one.
  if (count < 0) return FALSE;
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

// Tab stops in logical units: every `every` past origin, or the list given.
struct TabStops {
  std::vector<int> stops;
  int every = 0;
  // Gives the first stop strictly beyond pos: with stops every 40 from origin 0, 39 goes to 40 and
  // 40 goes to 80. When a list has run out it returns pos itself, which tabbedRun takes as no stop
  // left.
  int next(int pos, int origin) const {
    int rel = pos - origin;
    for (int s : stops)
      if (s > rel) return origin + s;
    if (every <= 0) return pos;
    return origin + (rel / every + 1) * every;
  }
};

static TabStops makeTabs(int count, const int* stops, int aveWidth) {
  TabStops t;
  if (count <= 0 || !stops) {
    t.every = 8 * aveWidth;
  } else if (count == 1) {
    // A single stop is a distance that repeats; without stops, or with a 0, the distance is eight
    // average characters.
    t.every = std::abs(stops[0]);
    if (t.every == 0) t.every = 8 * aveWidth;
  } else {
    // Two or more stops are single places measured from the origin and do not repeat after the
    // last.
    for (int i = 0; i < count; ++i) t.stops.push_back(std::abs(stops[i]));
    t.every = 0;
  }
  return t;
}

// Measures (and draws, when draw is set) text with tabs; returns the width.
static int tabbedRun(DcObj* dc, RealFont* f, int x, int y, const char* text, int n,
                     const TabStops& tabs, int origin, bool draw) {
  // Drawing and measuring share this one path, so the width returned is the one drawn. x, y and
  // the tab stops are logical.
  int pos = x;
  int start = 0;
  double sxAbs = std::fabs(scaleX(dc));
  auto flush = [&](int end) {
    int len = end - start;
    if (len <= 0) return;
    if (draw) TextOutA(reinterpret_cast<HDC>(dc), pos, y, text + start, len);
    // Each piece between tabs is rounded to logical units by itself, and the next tab is sought
    // from that rounded place.
    pos += int(std::lround(textWidth(f, text + start, len) / sxAbs));
  };
  UINT savedAlign = dc->st.textAlign;
  // The pieces are placed from their left edge here; centring, right alignment or the current
  // position would move each of them again. The DC's setting is put back before the return.
  dc->st.textAlign &= ~(TA_UPDATECP | TA_CENTER);
  for (int i = 0; i < n; ++i) {
    if (text[i] != '\t') continue;
    flush(i);
    int next = tabs.next(pos, origin);
    // With no stop left, a tab still moves on by the width of a space.
    if (next <= pos) next = pos + int(std::lround(f->advance[int(' ')] / sxAbs));
    // TextOutA paints the background only behind letters, so in opaque mode the gap left by the
    // tab is filled here.
    if (draw && dc->st.bkMode == OPAQUE) {
      RECT gap{pos, y, next, y + int(std::lround(f->height / std::fabs(scaleY(dc))))};
      BrushObj bk;
      bk.type = OBJ_BRUSH;
      bk.color = dc->st.bkColor;
      fillRectDevice(dc, lpToDpRect(dc, gap), &bk);
    }
    pos = next;
    start = i + 1;
  }
  // Handles the text after the last tab, or all of it when there is none.
  flush(n);
  dc->st.textAlign = savedAlign;
  return pos - x;
}

LONG TabbedTextOutA(HDC hdc, int x, int y, LPCSTR text, int count, int tabCount,
                    const int* tabStops, int tabOrigin) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || count < 0 || (count && !text)) return 0;
  RealFont* f = realizeFont(dc);
  if (!f) return 0;
  // The stops are in logical units, so the average width is converted before it is used as a
  // default distance.
  int ave = int(std::lround(f->aveWidth / std::fabs(scaleX(dc))));
  TabStops tabs = makeTabs(tabCount, tabStops, ave);
  int w = tabbedRun(dc, f, x, y, text, count, tabs, tabOrigin, true);
  int h = int(std::lround(f->height / std::fabs(scaleY(dc))));
  // Width in the low word and height in the high word, each cut to 16 bits.
  return MAKELONG(w, h);
}

DWORD GetTabbedTextExtentA(HDC hdc, LPCSTR text, int count, int tabCount, const int* tabStops) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || count < 0 || (count && !text)) return 0;
  RealFont* f = realizeFont(dc);
  if (!f) return 0;
  int ave = int(std::lround(f->aveWidth / std::fabs(scaleX(dc))));
  TabStops tabs = makeTabs(tabCount, tabStops, ave);
  // Measures from 0 with the tab origin also at 0, so the result holds for text whose tabs count
  // from its own start.
  int w = tabbedRun(dc, f, 0, 0, text, count, tabs, 0, false);
  int h = int(std::lround(f->height / std::fabs(scaleY(dc))));
  return DWORD(MAKELONG(w, h));
}

// --- DrawText --------------------------------------------------------------------------------------

namespace {

// One line as it will be drawn, with the '&' marks already taken out.
struct DtLine {
  std::string text;
  int prefixAt = -1;  // index of the character to underline
};

// Gathers what measuring needs, so that wrapping, the ellipsis, alignment and the underline all
// use the same width.
struct DtLayout {
  DcObj* dc;
  RealFont* f;
  UINT format;
  TabStops tabs;
  double sx;
  int width(const std::string& s) const {
    // Without DT_EXPANDTABS a tab is measured like any other byte, by its own advance.
    if (!(format & DT_EXPANDTABS) || s.find('\t') == std::string::npos)
      return int(std::lround(textWidth(f, s.data(), int(s.size())) / sx));
    // Measured from origin 0. DrawTextA passes the line's own x as the origin when it draws, so
    // the tabs fall at the same distances.
    return tabbedRun(dc, f, 0, 0, s.data(), int(s.size()), tabs, 0, false);
  }
};

// Removes the '&' prefixes: "&&" is a literal ampersand, "&x" underlines x.
DtLine stripPrefix(const std::string& s, bool noPrefix) {
  DtLine l;
  if (noPrefix) {
    l.text = s;
    return l;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    // "&File" gives "File" with index 0, and "A&&B" gives "A&B" with no index. If several letters
    // are marked the last one counts, and a lone '&' at the very end is dropped.
    if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != '&') l.prefixAt = int(l.text.size());
      l.text += s[i];
    } else if (s[i] != '&') {
      l.text += s[i];
    }
  }
  return l;
}

}  // namespace

// Works in stages: split at hard breaks, strip prefixes, wrap, shorten with an ellipsis, then
// measure or draw. The result is a height in logical units, or 0 on bad arguments or when no font
// can be had.
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !rect || !text) return 0;
  if (count < 0) count = int(strlen(text));
  RealFont* f = realizeFont(dc);
  if (!f) return 0;
  double sx = std::fabs(scaleX(dc)), sy = std::fabs(scaleY(dc));
  int ave = int(std::lround(f->aveWidth / sx));
  // With DT_TABSTOP the second byte of format is a number of characters per tab, not flags.
  int tabChars = (format & DT_TABSTOP) ? int((format >> 8) & 0xFF) : 8;
  if (tabChars == 0) tabChars = 8;
  // That byte shares its bits with flags such as DT_NOCLIP and DT_CALCRECT. It must be cleared
  // before they are tested, or a tab width would switch them on.
  if (format & DT_TABSTOP) format &= ~0xFF00u;
  DtLayout lay{dc, f, format, TabStops{}, sx};
  lay.tabs.every = tabChars * ave;
  int lineH = int(std::lround(f->height / sy));
  if (format & DT_EXTERNALLEADING) lineH += int(std::lround(f->externalLeading / sy));
  int boxW = rect->right - rect->left;
  bool single = format & DT_SINGLELINE;
  // A single line is never wrapped, even if both flags are given.
  bool wordBreak = (format & DT_WORDBREAK) && !single;
  std::string all(text, size_t(count));

  // Split into lines: hard breaks, then word breaks.
  std::vector<std::string> hard;
  if (single) {
    // Line breaks are removed without a space in their place, so "a", a break and "b" become "ab".
    std::string s;
    for (char c : all)
      if (c != '\r' && c != '\n') s += c;
    hard.push_back(s);
  } else {
    std::string cur;
    for (size_t i = 0; i < all.size(); ++i) {
      char c = all[i];
      if (c == '\r' || c == '\n') {
        hard.push_back(cur);
        cur.clear();
        // A carriage return and line feed together make one break, not two.
        if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
      } else {
        cur += c;
      }
    }
    // Also adds the empty rest, so text ending in a break has a blank last line and empty text
    // still counts as one line.
    hard.push_back(cur);
  }
  bool noPrefix = format & DT_NOPREFIX;
  std::vector<DtLine> lines;
  for (const std::string& h : hard) {
    // Stripped before measuring, so the '&' marks take no room when lines are fitted.
    DtLine whole = stripPrefix(h, noPrefix);
    if (!wordBreak || lay.width(whole.text) <= boxW) {
      lines.push_back(whole);
      continue;
    }
    // Break between words; a word wider than the box stands alone.
    const std::string& s = whole.text;
    size_t n = s.size(), pos = 0;
    auto w = [&](size_t from, size_t to) { return lay.width(s.substr(from, to - from)); };
    while (pos < n) {
      // end marks what the line has accepted so far, and scan is where the search for the next
      // word begins.
      size_t end = pos, scan = pos;
      for (;;) {
        size_t we = scan;
        while (we < n && s[we] == ' ') ++we;
        while (we < n && s[we] != ' ') ++we;
        // The first word of a line is taken whatever its width. Without the test on end, a word
        // wider than the box would leave pos where it is and the loop would never finish.
        if (end != pos && w(pos, we) > boxW) break;
        end = we;
        if (w(pos, end) > boxW || we >= n) break;
        scan = we;
      }
      DtLine l;
      l.text = s.substr(pos, end - pos);
      while (!l.text.empty() && l.text.back() == ' ') l.text.pop_back();
      // The mark was an index into the whole line; it moves to the piece that holds it, counted
      // from that piece's start.
      if (whole.prefixAt >= int(pos) && whole.prefixAt < int(end)) l.prefixAt = whole.prefixAt - int(pos);
      lines.push_back(l);
      // The spaces after the break are skipped by the step below, so they do not indent the next
      // line.
      pos = end;
      while (pos < n && s[pos] == ' ') ++pos;
    }
    // An empty line comes this far only when the box has a negative width. The loop above adds
    // nothing for it, so it is kept here.
    if (s.empty()) lines.push_back(whole);
  }
  if (lines.empty()) lines.push_back(DtLine{});

  // Ellipsis: cut what does not fit and end it with "...".
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    for (DtLine& l : lines) {
      if (lay.width(l.text) <= boxW) continue;
      // Shortened one character at a time with the dots measured along. If even the dots are too
      // wide, they stand alone.
      std::string t = l.text;
      while (!t.empty() && lay.width(t + "...") > boxW) t.pop_back();
      l.text = t + "...";
      // The underlined letter was cut away, and the index must not point into the dots.
      if (l.prefixAt >= int(t.size())) l.prefixAt = -1;
    }
  }

  int maxW = 0;
  for (const DtLine& l : lines) maxW = std::max(maxW, lay.width(l.text));
  int totalH = lineH * int(lines.size());
  // Only right and bottom are changed, and nothing is drawn.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + maxW;
    rect->bottom = rect->top + totalH;
    return totalH;
  }

  int y = rect->top;
  if (single && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - lineH) / 2;
  // Comes second, so it wins when both vertical flags are set.
  if (single && (format & DT_BOTTOM)) y = rect->bottom - lineH;
  // For a line placed vertically, the result is the distance from the top of the rectangle to the
  // bottom of the text. A box of 40 with a centred line of 16 has y at 12, so 28 is returned.
  int result = (single && (format & (DT_VCENTER | DT_BOTTOM))) ? (y - rect->top) + totalH : totalH;

  // Saved so that the narrower clip set next is undone by RestoreDC at the end.
  int saved = SaveDC(hdc);
  if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, rect->left, rect->top, rect->right, rect->bottom);
  UINT savedAlign = dc->st.textAlign;
  // The position of each line is worked out below, so the DC's own alignment must not shift it
  // again.
  dc->st.textAlign = TA_LEFT | TA_TOP;
  for (const DtLine& l : lines) {
    int w = lay.width(l.text);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (boxW - w) / 2;
    // Comes after the centring, so right alignment wins when both flags are set.
    if (format & DT_RIGHT) x = rect->right - w;
    if ((format & DT_EXPANDTABS) && l.text.find('\t') != std::string::npos)
      tabbedRun(dc, f, x, y, l.text.data(), int(l.text.size()), lay.tabs, x, true);
    else
      TextOutA(hdc, x, y, l.text.data(), int(l.text.size()));
    if (l.prefixAt >= 0 && l.prefixAt < int(l.text.size())) {
      // The mark starts after the width of the text before it and is as wide as its letter: with
      // index 1 in "Exit" it begins where "E" ends and spans "x".
      int ux = x + lay.width(l.text.substr(0, size_t(l.prefixAt)));
      int uw = lay.width(l.text.substr(size_t(l.prefixAt), 1));
      double base = lpToDpY(dc, y) + f->ascent;
      // Only the left and right of this rectangle are used. The top and bottom are set below in
      // device pixels, so the line keeps the font's thickness at any scale.
      RECT u = lpToDpRect(dc, RECT{ux, 0, ux + uw, 0});
      u.top = LONG(std::floor(base + f->underlinePos));
      u.bottom = u.top + LONG(f->underlineThickness);
      BrushObj b;
      b.type = OBJ_BRUSH;
      b.color = dc->st.textColor;
      fillRectDevice(dc, u, &b);
    }
    y += lineH;
  }
  dc->st.textAlign = savedAlign;
  RestoreDC(hdc, saved);
  return result;
}
