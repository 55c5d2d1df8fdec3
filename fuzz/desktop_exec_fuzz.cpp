// Desktop entry texts and Exec lines of any bytes: the value is read from
// the entry group, the line split; nothing may crash or hang, and a line
// that is taken names a program of its own and carries the file's path in
// exactly one argument, whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "items/openwith.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The path holds a byte no input is let keep, so it can be told apart.
  const std::string path = "/tmp/a \"b\" $c\x01 -d %f";
  std::string exec;
  for (char c : input) exec += c == '\x01' ? '_' : c;
  std::string value;
  desktopEntryValue(exec, "Exec", value);
  for (const std::string& line : {exec, value}) {
    std::vector<std::string> argv;
    DesktopEntryInfo entry{"Name", "icon", "/loc"};
    if (!parseDesktopExec(line, path, entry, argv)) continue;
    if (argv.empty() || argv[0].empty() || argv[0].find('\x01') != std::string::npos) __builtin_trap();
    int carrying = 0;
    for (const std::string& a : argv) {
      const size_t at = a.find('\x01');
      if (at == std::string::npos) continue;
      ++carrying;
      if (a.find(path) == std::string::npos || a.find('\x01', at + 1) != std::string::npos) __builtin_trap();
    }
    if (carrying != 1) __builtin_trap();
  }
  return 0;
}
