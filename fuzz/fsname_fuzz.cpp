// File names of any bytes, both ways across the file system's edge. A name
// read from the disk is either refused (and nothing kept of it) or taken
// into 1252 text that spells exactly that name again; 1252 text of any
// bytes is spelled in well-formed UTF-8 that reads back as the same text.
// Any name is shown to the user, with stand-ins for what 1252 lacks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/fsname.h"
#include "platform/base/text1252.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // A path is a C string: it ends at its first NUL.
  input.resize(input.find('\0') == std::string::npos ? input.size() : input.find('\0'));

  std::string text = "stale";
  if (nameFromFs(input.c_str(), &text)) {
    if (fsPath(text) != input) __builtin_trap();
  } else if (!text.empty()) {
    __builtin_trap();
  }

  // The name shown for it: the usable name itself, else a stand-in that
  // holds no control character.
  bool usable = false;
  const std::string shown = shownNameFromFs(input.c_str(), &usable);
  if (usable != nameFromFs(input.c_str(), &text) || (usable && shown != text)) __builtin_trap();
  if (!usable)
    for (unsigned char c : shown)
      if (c < 0x20) __builtin_trap();

  const std::string onDisk = fsPath(input);
  if (!isWellFormedUtf8(onDisk.data(), onDisk.size())) __builtin_trap();
  std::string back;
  if (!nameFromFs(onDisk.c_str(), &back) || back != input) __builtin_trap();
  return 0;
}
