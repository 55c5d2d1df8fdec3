/*
 * Turns modem command strings written with escapes into the bytes to send, and collects modem
 * names and settings from INI-style files. A CModemProfile starts with built-in commands;
 * loadModemProfile then reads each setting under the modem's name, falling back to the built-in
 * one, and passes the commands through translateModemString. That function tries one escape at a
 * time and copies whatever it cannot read as plain text. The folder for the name files is shared
 * state, used by getModemNames when it runs.
 */
#include "connect/serial/modemdb.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/profile.h"
#include "shell/appcontext.h"
#include "shell/inifile.h"

namespace {
CString gModemFolder;

// The position is the code, so the order must not change: "ESC" stands at index 27 and yields 27.
const char* const kControlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                     "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                     "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
struct Named {
  const char* name;
  int code;
};
const Named kIsoNames[] = {{"DEL", 127}, {"IND", 132}, {"NEL", 133}, {"HTS", 136}, {"RI", 141},  {"SS2", 142},
                           {"SS3", 143}, {"DCS", 144}, {"CSI", 155}, {"ST", 156},  {"OSC", 157}, {"PM", 158},
                           {"APC", 159}};

// A number of 1 to 3 characters: decimal, or hexadecimal when it holds a
// letter A-F or ends in 'h'. -1 when it is none.
int parseNumber(const std::string& s) {
  // The first character must be a decimal digit, so "1B" is a number and "B1" is not.
  if (s.empty() || !std::isdigit(BYTE(s[0]))) return -1;
  std::string digits = s;
  bool hex = false;
  if (digits.back() == 'h' || digits.back() == 'H') {
    hex = true;
    digits.pop_back();
  }
  for (char c : digits) {
    if (std::isdigit(BYTE(c))) continue;
    if (std::isxdigit(BYTE(c))) {
      hex = true;
      continue;
    }
    return -1;
  }
  if (digits.empty()) return -1;
  // Kept to one byte: "1B" gives 27, "12h" gives 18, and "300" gives 300 - 256 = 44.
  return int(std::strtol(digits.c_str(), nullptr, hex ? 16 : 10) & 0xFF);
}

int controlByName(const std::string& name) {
  // Names are tried before numbers, without regard to case.
  for (int i = 0; i < 32; ++i)
    if (strcasecmp(name.c_str(), kControlNames[i]) == 0) return i;
  for (const Named& n : kIsoNames)
    if (strcasecmp(name.c_str(), n.name) == 0) return n.code;
  return parseNumber(name);
}

// The longest number of 1 to 3 characters at p; its length in used.
int leadingNumber(const char* p, int* used) {
  for (int n = 3; n >= 1; --n) {
    // Without this check the string built below would read past the terminator.
    if (std::strlen(p) < size_t(n)) continue;
    // The longest match wins: for "27[" three characters fail on '[', then "27" gives 27 with used
    // = 2.
    int v = parseNumber(std::string(p, size_t(n)));
    if (v >= 0) {
      *used = n;
      return v;
    }
  }
  return -1;
}

const char* const kFiles[] = {"zqasyncc.mdm", "zqasync1.mdm", "zqasync2.mdm", "zqasync3.mdm"};
}  // namespace

CModemProfile::CModemProfile() : lockSpeed(1), modemFlow(1), maxSpeed(0xFFFFFFFF) {
  translateModemString("|~ATE0V1X4|", init, sizeof init);
  translateModemString("ATDT", dialPrefix, sizeof dialPrefix);
  translateModemString("|~ATS0=1|", answerSetup, sizeof answerSetup);
  translateModemString("+++~~~ATH|", hangup, sizeof hangup);
}

void translateModemString(LPCSTR text, char* field, int size) {
  std::string out;
  const char* p = text ? text : "";
  while (*p) {
    char c = *p;
    if (c == '|') {
      out += '\r';
      ++p;
      continue;
    }
    if (c == '<') {
      const char* close = nullptr;
      // The '>' may stand at offset 2 to 4, which allows names of 1 to 3 characters. Testing p[i -
      // 1] first stops the search at the end of the text.
      for (int i = 2; i <= 4 && p[i - 1]; ++i)
        if (p[i] == '>') {
          close = p + i;
          break;
        }
      if (close) {
        int v = controlByName(std::string(p + 1, size_t(close - p - 1)));
        // For an unknown name the '<' is copied as it is, and the scan goes on with the character
        // after it.
        if (v >= 0) {
          out += char(v);
          p = close + 1;
          continue;
        }
      }
    } else if (c == '\\' && p[1]) {
      int used = 0;
      int v = leadingNumber(p + 1, &used);
      if (v >= 0) {
        out += char(v);
        p += 1 + used;
        continue;
      }
    } else if (c == '^' && p[1]) {
      BYTE n = BYTE(p[1]);
      // "^M" gives 77 - 64 = 13, and "^m" below gives 109 - 96 = 13 as well.
      if (n >= 64 && n <= 95) {
        out += char(n - 64);
        p += 2;
        continue;
      }
      if (n >= 'a' && n <= 'z') {
        out += char(n - 96);
        p += 2;
        continue;
      }
      if (std::isdigit(n)) {
        int used = 1;
        while (used < 3 && std::isdigit(BYTE(p[1 + used]))) ++used;
        // Decimal digits after '^' are a code, three at most: "^013" gives 13.
        out += char(std::atoi(std::string(p + 1, size_t(used)).c_str()) & 0xFF);
        p += 1 + used;
        continue;
      }
    } else if (c == '`' && p[1]) {
      // The next character loses its special meaning: a backquote before '|' yields '|' and not a
      // CR.
      out += p[1];
      p += 2;
      continue;
    }
    out += c;
    ++p;
  }
  if (size <= 0) return;
  size_t n = out.size() < size_t(size - 1) ? out.size() : size_t(size - 1);
  // Copied by length, because "^@" or "<NUL>" can put a zero byte in the middle.
  std::memcpy(field, out.data(), n);
  field[n] = 0;
}

void setModemFolder(LPCSTR folder) { gModemFolder = folder ? folder : ""; }

BOOL getModemNames(CStringArray* names) {
  CString folder = gModemFolder.IsEmpty() ? getModuleDirectory() : gModemFolder;
  for (const char* file : kFiles) {
    std::string path = std::string(LPCSTR(folder)) + file;
    for (unsigned n = 1;; ++n) {
      char key[16], value[1024];
      std::snprintf(key, sizeof key, "group%u", n);
      GetPrivateProfileStringA("Modems", key, "", value, sizeof value, path.c_str());
      // The first missing or empty group ends the file, so groups must be numbered without gaps;
      // an absent file adds nothing.
      if (!value[0]) break;
      for (char* piece = std::strtok(value, ";"); piece; piece = std::strtok(nullptr, ";"))
        if (*piece) names->Add(piece);
    }
  }
  return TRUE;
}

BOOL loadModemProfile(CModemProfile* profile, LPCSTR modemName) {
  *profile = CModemProfile();
  if (!modemName || !*modemName) return TRUE;
  // The profiles live in the program's INI file.
  CIniFile ini;
  CStringArray values;
  // Gives the first item of the key's list, or the fallback when the key is missing or that item
  // is empty.
  auto first = [&](LPCSTR key, LPCSTR fallback) -> CString {
    if (ini.getList(modemName, key, values) > 0 && !values[0].IsEmpty()) return values[0];
    return fallback;
  };
  struct Cmd {
    LPCSTR key;
    char* field;
  } commands[] = {{"ModemInit", profile->init},
                  {"DialPrefix", profile->dialPrefix},
                  {"AnswerSetup", profile->answerSetup},
                  {"HangCommand", profile->hangup}};
  // Matched to commands by index, and the same texts as in the constructor; change both together.
  const char* defaults[] = {"|~ATE0V1X4|", "ATDT", "|~ATS0=1|", "+++~~~ATH|"};
  for (int i = 0; i < 4; ++i) {
    CString value = first(commands[i].key, defaults[i]);
    // The raw text may be longer than the field, since escapes shrink: "<ESC>" is five characters
    // and becomes one byte.
    if (value.GetLength() > 99) value = value.Left(99);
    translateModemString(value, commands[i].field, CModemProfile::kCommandMax + 1);
  }
  auto flag = [&](LPCSTR key, int current) {
    CString value = first(key, current ? "on" : "off");
    // Only the second character decides: "on" gives 1, while "off" or a single character gives 0.
    return value.GetLength() >= 2 && value[1] == 'n' ? 1 : 0;
  };
  profile->lockSpeed = flag("LockSpeed", profile->lockSpeed);
  profile->modemFlow = flag("ModemFlow", profile->modemFlow);
  char speed[16];
  std::snprintf(speed, sizeof speed, "%lu", (unsigned long)profile->maxSpeed);
  profile->maxSpeed = DWORD(std::strtoul(first("MaxSpeed", speed), nullptr, 10));
  return TRUE;
}
