// The kit's filters: which file is a picture (by its first bytes) or text,
// and their contents in the form the view window draws.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/base/fsname.h"
#include "platform/base/module.h"
#include "platform/viewer/viewkit.h"

namespace {

// Unicode of the 1252 bytes 0x80-0x9F (0 where 1252 has none).
const uint16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points that 1252 shares with Latin-1 keep their value. The rest are looked up in the table,
// where the index gives the byte: U+2122 sits at index 25 and becomes 0x99. Anything else becomes
// '?', including U+0080 to U+009F.
char charFromUnicode(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
  // The zero entries can't match here, because code point 0 has already returned above.
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == cp) return char(0x80 + i);
  return '?';
}

// The code point at i, advancing i; -1 for a byte that starts no valid
// sequence (i moves past it).
long nextUtf8(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // n is the number of continuation bytes that the lead byte announces; cp starts with the lead
  // byte's payload bits.
  int n = 0;
  uint32_t cp = 0;
  if ((b & 0xE0) == 0xC0) n = 1, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) n = 2, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) n = 3, cp = b & 0x07;
  else {
    ++i;
    return -1;
  }
  // The last byte needed is at i + n, so a sequence cut off by the end of the string counts as
  // invalid.
  if (i + n >= s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: C3 41
      // gives -1 and then 'A'.
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point allowed for each count of continuation bytes. It rejects overlong forms:
  // C0 80 decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are refused in
  // the same test.
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += n + 1;
  return long(cp);
}

bool hasUtf8Mark(const std::string& s) { return s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0; }

bool isTextControl(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Line ends as '\n', tabs as blanks to the next multiple of 8, other
// control characters as dots.
std::string printable1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Counts output characters since the last line end. This works because the input has one byte
  // per character.
  size_t column = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') continue;
    if (c == '\n') {
      out += ch;
      column = 0;
    } else if (c == '\t') {
      // Writes at least one blank: a tab at column 3 adds five, a tab at column 8 adds eight.
      do out += ' ';
      while (++column % 8);
    } else {
      out += c < 0x20 || c == 0x7F ? '.' : ch;
      ++column;
    }
  }
  return out;
}

// Hex dump of at most the first 1 MiB, 16 bytes a row: offset, hex values, then the printable
// ASCII characters with dots for the rest. Twenty bytes give two rows, the second starting with
// 00000010.
std::string bytesView(const std::string& bytes) {
  std::string out;
  // A full row takes 9 characters for the offset, 48 for the hex part, 2 blanks and 16 characters,
  // 75 in all plus the closing zero. Check this sum before widening a column.
  char line[96];
  const size_t shown = bytes.size() < (1u << 20) ? bytes.size() : (1u << 20);
  for (size_t at = 0; at < shown; at += 16) {
    int n = snprintf(line, sizeof line, "%08zX ", at);
    // Places past the end are filled with three blanks, the width of one hex value, so the
    // character column of a short last row stays aligned.
    for (size_t k = 0; k < 16; ++k)
      n += at + k < shown ? snprintf(line + n, sizeof line - n, " %02X", static_cast<unsigned char>(bytes[at + k]))
                          : snprintf(line + n, sizeof line - n, "   ");
    n += snprintf(line + n, sizeof line - n, "  ");
    for (size_t k = 0; k < 16 && at + k < shown; ++k) {
      const auto c = static_cast<unsigned char>(bytes[at + k]);
      line[n++] = c >= 0x20 && c < 0x7F ? char(c) : '.';
    }
    line[n] = 0;
    out += line;
    out += '\n';
  }
  return out;
}

// Returns the gdk-pixbuf loader name for the signature that head starts with and sets typeName to
// match. Without a match it returns null and leaves typeName alone. Both results point to string
// literals, so they outlive the local table.
const char* pictureLoader(const std::string& head, const char** typeName) {
  struct Magic {
    const char* bytes;
    size_t length;
    const char* loader;
    const char* name;
  } magics[] = {
      {"\x89PNG\r\n\x1a\n", 8, "png", "PNG picture"}, {"\xFF\xD8\xFF", 3, "jpeg", "JPEG picture"},
      {"GIF87a", 6, "gif", "GIF picture"},            {"GIF89a", 6, "gif", "GIF picture"},
      {"BM", 2, "bmp", "BMP picture"},
  };
  for (const Magic& m : magics)
    if (head.size() >= m.length && head.compare(0, m.length, m.bytes, m.length) == 0) {
      *typeName = m.name;
      return m.loader;
    }
  return nullptr;
}

// gdk-pixbuf (and the GLib under it), loaded with the first picture: a
// run that opens none never maps them, and none waits for them on the way
// to the first frame.
struct Pixbuf {
  // decltype takes each signature from the library's header without referring to the function
  // itself, so the pointers need no link-time dependency.
  decltype(&gdk_pixbuf_loader_new_with_type) loaderNew = nullptr;
  decltype(&gdk_pixbuf_loader_set_size) loaderSetSize = nullptr;
  decltype(&gdk_pixbuf_loader_write) loaderWrite = nullptr;
  decltype(&gdk_pixbuf_loader_close) loaderClose = nullptr;
  decltype(&gdk_pixbuf_loader_get_pixbuf) loaderPixbuf = nullptr;
  decltype(&gdk_pixbuf_get_width) width = nullptr;
  decltype(&gdk_pixbuf_get_height) height = nullptr;
  decltype(&gdk_pixbuf_get_n_channels) channels = nullptr;
  decltype(&gdk_pixbuf_get_rowstride) rowstride = nullptr;
  decltype(&gdk_pixbuf_get_has_alpha) hasAlpha = nullptr;
  decltype(&gdk_pixbuf_read_pixels) pixels = nullptr;
  decltype(&gdk_pixbuf_get_bits_per_sample) bitsPerSample = nullptr;
  decltype(&g_signal_connect_data) connect = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&g_clear_error) clearError = nullptr;
  decltype(&g_object_unref) unref = nullptr;
};

// Null when the library or one of its calls is missing.
const Pixbuf* pixbufApi() {
  // The lookup runs once, on the first call, and its result is kept even when it is null, so a
  // failed load isn't tried again.
  static const Pixbuf* api = []() -> const Pixbuf* {
    void* lib = platformLoadSystemLibrary(GDK_PIXBUF_LIBRARY);
    if (!lib) return nullptr;
    // Static because the returned pointer is used for the rest of the run. If a call is missing it
    // stays partly filled, but then callers get null instead of it.
    static Pixbuf p;
    auto find = [lib](auto& fn, const char* name) { return platformFindCall(lib, fn, name); };
    const bool all =
        find(p.loaderNew, "gdk_pixbuf_loader_new_with_type") && find(p.loaderSetSize, "gdk_pixbuf_loader_set_size") &&
        find(p.loaderWrite, "gdk_pixbuf_loader_write") && find(p.loaderClose, "gdk_pixbuf_loader_close") &&
        find(p.loaderPixbuf, "gdk_pixbuf_loader_get_pixbuf") && find(p.width, "gdk_pixbuf_get_width") &&
        find(p.height, "gdk_pixbuf_get_height") && find(p.channels, "gdk_pixbuf_get_n_channels") &&
        find(p.rowstride, "gdk_pixbuf_get_rowstride") && find(p.hasAlpha, "gdk_pixbuf_get_has_alpha") &&
        find(p.pixels, "gdk_pixbuf_read_pixels") && find(p.bitsPerSample, "gdk_pixbuf_get_bits_per_sample") &&
        find(p.connect, "g_signal_connect_data") && find(p.errorFree, "g_error_free") &&
        find(p.clearError, "g_clear_error") && find(p.unref, "g_object_unref");
    return all ? &p : nullptr;
  }();
  return api;
}

// Shared between loadPicture and its signal handler: limit goes in as a number of pixels, tooLarge
// comes back.
struct SizeCheck {
  size_t limit;
  bool tooLarge = false;
};

// Runs inside the loader once the picture's dimensions are known. With a limit of 1000000, a
// picture of 2000 by 1000 sets tooLarge, which ends the read loop in loadPicture.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (width <= 0 || height <= 0 || size_t(width) * size_t(height) > check->limit) {
    check->tooLarge = true;
    // Nothing is decoded: the loader is told the picture has no pixels.
    pixbufApi()->loaderSetSize(loader, 1, 1);
  }
}

// Decodes the file in chunks and fills out.width, out.height, out.pixels and out.kind only on
// success; on failure these stay as the caller left them.
int loadPicture(const char* path, const char* loaderType, size_t limit, ViewContent& out) {
  FILE* file = fsFopen(path, "rb");
  if (!file) return SCCVWERR_FILEOPENFAILED;
  const Pixbuf* gdk = pixbufApi();
  if (!gdk) {
    fclose(file);
    return SCCVWERR_NOFILTER;
  }
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk->loaderNew(loaderType, &error);
  if (!loader) {
    if (error) gdk->errorFree(error);
    fclose(file);
    return SCCVWERR_NOFILTER;
  }
  // Lives on this stack frame, and the handler holds its address, so it has to outlast the
  // loader's last write and close.
  SizeCheck check{limit};
  gdk->connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &check, nullptr, GConnectFlags(0));
  unsigned char buffer[65536];
  bool ok = true;
  size_t n;
  while (ok && !check.tooLarge && (n = fread(buffer, 1, sizeof buffer, file)) > 0)
    ok = gdk->loaderWrite(loader, buffer, n, &error);
  fclose(file);
  // GLib expects an empty error pointer on each call, so an error from writing has to be cleared
  // before closing.
  if (error) gdk->clearError(&error);
  // A loader must be closed before its last reference is dropped, even after a failed write.
  // Closing also reports a file that ended too early.
  const bool closed = gdk->loaderClose(loader, &error);
  if (error) gdk->clearError(&error);
  int status = SCCVWERR_OK;
  // The pixbuf belongs to the loader, so it is valid only until the unref at the end and its
  // pixels are copied before that.
  GdkPixbuf* pixbuf = gdk->loaderPixbuf(loader);
  // Tested first, because stopping early can also make the close fail, and that would otherwise be
  // reported as a corrupt file.
  if (check.tooLarge) {
    status = SCCVWERR_OUTOFMEMORY;
  } else if (!ok || !closed || !pixbuf) {
    status = SCCVWERR_FILECORRUPT;
  } else {
    const int w = gdk->width(pixbuf), h = gdk->height(pixbuf);
    const int channels = gdk->channels(pixbuf), stride = gdk->rowstride(pixbuf);
    const bool alpha = gdk->hasAlpha(pixbuf);
    const guchar* pixels = gdk->pixels(pixbuf);
    if (gdk->bitsPerSample(pixbuf) != 8 || channels < 3 || !pixels) {
      status = SCCVWERR_FILECORRUPT;
    } else {
      out.width = w;
      out.height = h;
      out.pixels.resize(size_t(w) * size_t(h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Rows are stride bytes apart, which may be more than w * channels because of padding.
          const guchar* p = pixels + size_t(y) * stride + size_t(x) * channels;
          uint32_t r = p[0], g = p[1], b = p[2];
          if (alpha) {  // over white, as on the window
            const uint32_t a = p[3];
            // Weighted mean of the colour and white: r = 200 with a = 128 gives (25600 + 32385) /
            // 255 = 227, and a = 0 gives 255.
            r = (r * a + 255 * (255 - a)) / 255;
            g = (g * a + 255 * (255 - a)) / 255;
            b = (b * a + 255 * (255 - a)) / 255;
          }
          // Packed as 0x00RRGGBB, rows from the top without padding.
          out.pixels[size_t(y) * w + x] = (r << 16) | (g << 8) | b;
        }
      out.kind = ViewContent::kPicture;
    }
  }
  gdk->unref(loader);
  return status;
}

}  // namespace

// True only for valid UTF-8 without control characters other than tab, line ends and form feed,
// and with a mark or at least one character beyond ASCII. Empty or purely ASCII input therefore
// gives false.
bool sccLooksUtf8Text(const std::string& bytes) {
  bool beyondAscii = hasUtf8Mark(bytes);
  for (size_t i = 0; i < bytes.size();) {
    const long cp = nextUtf8(bytes, i);
    if (cp < 0) return false;
    if (cp < 0x20 && !isTextControl(static_cast<unsigned char>(cp))) return false;
    if (cp == 0x7F) return false;
    if (cp >= 0x80) beyondAscii = true;
  }
  return beyondAscii;
}

// Without a mark, a single invalid sequence means the bytes are taken to be 1252 already and
// returned unchanged. With a mark they are always converted: the mark is dropped and each invalid
// byte becomes '?', since -1 matches nothing in charFromUnicode. E2 82 AC becomes the single byte
// 0x80.
std::string sccTextAs1252(const std::string& bytes) {
  bool utf8 = hasUtf8Mark(bytes);
  if (!utf8) {
    utf8 = true;
    for (size_t i = 0; i < bytes.size() && utf8;) utf8 = nextUtf8(bytes, i) >= 0;
  }
  if (!utf8) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = hasUtf8Mark(bytes) ? 3 : 0; i < bytes.size();) out += charFromUnicode(uint32_t(nextUtf8(bytes, i)));
  return out;
}

int sccLoadContent(const char* path, DWORD override, ViewContent& out, size_t pixelLimit) {
  // Reset first, so a failed load leaves nothing of the previous file behind.
  out = ViewContent();
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!path || !in) return SCCVWERR_FILEOPENFAILED;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0);
  if (length < 0) return SCCVWERR_FILEOPENFAILED;
  if (length == 0) return SCCVWERR_EMPTYFILE;
  std::string head(16, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  const char* typeName = nullptr;
  // Signatures count only when the caller forces no type; with an override even a picture is shown
  // as text or bytes.
  if (override == SCCVW_OVERRIDE_NONE) {
    if (const char* loader = pictureLoader(head, &typeName)) {
      in.close();
      out.typeName = typeName;
      return loadPicture(path, loader, pixelLimit, out);
    }
  }
  // Comes after the picture branch, so pictures are bound by pixelLimit and not by this file size
  // limit.
  if (size_t(length) > kViewTextLimit) return SCCVWERR_OUTOFMEMORY;
  std::string bytes(size_t(length), '\0');
  // Reading the head of a file shorter than 16 bytes sets the fail state, and the seek would do
  // nothing until that is cleared.
  in.clear();
  in.seekg(0);
  in.read(bytes.data(), length);
  // Keeps only what was really read, in case the file shrank after its length was taken.
  bytes.resize(size_t(in.gcount()));
  switch (override) {
    case SCCVW_OVERRIDE_NONE:
      if (!sccLooksUtf8Text(bytes)) return SCCVWERR_NOFILTER;
      out.typeName = "Text (UTF-8)";
      break;
    case SCCVW_OVERRIDE_PROGRAM:
      out.kind = ViewContent::kBytes;
      out.typeName = "Program file";
      out.text = bytesView(bytes);
      return SCCVWERR_OK;
    default:
      // Here the check only picks the type name; the contents are shown as text either way.
      out.typeName = sccLooksUtf8Text(bytes) ? "Text (UTF-8)" : "Text";
      break;
  }
  out.kind = ViewContent::kText;
  // Conversion comes first, because printable1252 counts a column for each byte and multi-byte
  // characters would shift its tab stops.
  out.text = printable1252(sccTextAs1252(bytes));
  return SCCVWERR_OK;
}
