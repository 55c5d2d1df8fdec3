// Stored connection definitions of any bytes: each is read as its
// transport's text (or refused); a definition that reads must write a text
// that reads back to the same text, with no control character in it. A
// second part of the input stands for a whole section of the INI file,
// read as the definition list and written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "connect/conndef.h"
#include "platform/base/home.h"
#include "platform/base/profile.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"

namespace {

int answer(const MessageBoxRequest&, void*) { return IDOK; }

bool clean(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void readOne(const std::string& stored) {
  CConnectionDef* def = createConnectionDef(stored.c_str(), "Connect0");
  if (!def) return;
  if (!def->isInvalid()) {
    CString written = def->storedText();
    if (!clean(written)) abort();
    CConnectionDef* again = createConnectionDef(written, "Connect0");
    if (!again || again->isInvalid() || again->storedText() != written) abort();
    delete again;
  }
  delete def;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/tesmarin-conndef-fuzz-XXXXXX";
  if (const char* dir = mkdtemp(pattern)) setenv("TESMARIN_HOME", dir, 1);
  setMessageBoxHandler(answer, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Up to the first NUL: one stored text; the rest: lines of a section.
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t first = strnlen(bytes, size);
  readOne(std::string(bytes, first));
  if (first >= size) return 0;

  resetConfigWarning();
  WritePrivateProfileStringA(appSectionName(), nullptr, nullptr, kProgramIniFile);
  std::string rest(bytes + first + 1, size - first - 1);
  int number = 0;
  size_t at = 0;
  while (at <= rest.size() && number < 40) {
    size_t end = rest.find('\n', at);
    if (end == std::string::npos) end = rest.size();
    std::string value = rest.substr(at, end - at);
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\0'; }),
                value.end());
    std::string key = number % 7 == 6 ? std::string("Connect") + char('A' + number % 26)
                                      : "Connect" + std::to_string(number);
    WritePrivateProfileStringA(appSectionName(), key.c_str(), value.c_str(), kProgramIniFile);
    ++number;
    at = end + 1;
  }
  CConnectionDefList list;
  list.readProfile();
  list.writeProfile();
  CConnectionDefList back;
  back.readProfile();
  // Values reading never reached before (after two empty keys) now follow
  // the list; the list itself comes back as it was written.
  if (back.GetSize() < list.GetSize()) abort();
  for (int i = 0; i < list.GetSize(); ++i)
    if (back.getAt(i)->storedText() != list.getAt(i)->storedText()) abort();
  return 0;
}
