// Any file handed to the viewer kit's text filters: as found, as text the
// caller asked for, and as a program's bytes. Pictures go to gdk-pixbuf's
// own loaders and are left out here.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/viewer/viewkit.h"

namespace {

std::string scratchPath() {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/viewer_filters_fuzz." + std::to_string(getpid());
}

bool picture(const std::string& bytes) {
  return bytes.rfind("\x89PNG", 0) == 0 || bytes.rfind("\xFF\xD8", 0) == 0 || bytes.rfind("GIF8", 0) == 0 ||
         bytes.rfind("BM", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  ViewContent content;
  for (DWORD override : {DWORD(SCCVW_OVERRIDE_NONE), DWORD(SCCVW_OVERRIDE_TEXT), DWORD(SCCVW_OVERRIDE_PROGRAM)}) {
    if (override == SCCVW_OVERRIDE_NONE && picture(bytes)) continue;
    const int status = sccLoadContent(path.c_str(), override, content);
    if (status == SCCVWERR_OK && content.kind == ViewContent::kText) {
      // Shown text holds no control characters but line ends and tabs.
      for (char c : content.text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') __builtin_trap();
    }
  }
  const std::string text = sccTextAs1252(bytes);
  if (sccLooksUtf8Text(bytes) && text.size() > bytes.size()) __builtin_trap();
  return 0;
}
