/*
 * Moves the settings between the INI file and the one global object, and starts outside programs
 * from them. Reading and writing each open the file through a local object for that call. Starting
 * a viewer goes down in steps: launchViewerFor picks an index from the three parallel lists,
 * launchViewer turns the index into a command text, and launchProgram splits that text and starts
 * the process. The lists are empty until read has run, so no viewer is found before then.
 */
#include "internet/internetconfig.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/winapp.h"
#include "shell/inifile.h"

InternetConfig internetConfig;

namespace {
const char kSection[] = "Internet";
const char kNoViewer[] = "?";

// Content types and their extensions offered when no viewer is configured.
const char* const kBuiltInViewers[][2] = {
    {"text/richtext", "rtx,rtf"},
    {"audio/x-wav", "wav"},
    {"audio/x-aiff", "aif,aiff,aifc"},
    {"audio/basic", "au,snd"},
    {"image/jpeg", "jpg,jpeg,jpe"},
    {"image/tiff", "tif,tiff"},
    {"image/x-xpixmap", "xpm"},
    {"image/x-xbitmap", "xbm"},
    {"image/x-rgb", "rgb"},
    {"image/x-portable-pixmap", "ppm"},
    {"image/x-portable-graymap", "pgm"},
    {"image/x-portable-bitmap", "pbm"},
    {"image/x-portable-anymap", "pnm"},
    {"image/x-cmu-raster", "ras"},
    {"video/mpeg", "mpeg,mpg,mpe"},
    {"video/quicktime", "qt,mov"},
    {"video/x-msvideo", "avi"},
    {"video/x-sgi-movie", "movie"},
    {"application/x-tar", "tar"},
    {"application/x-compressed", "zip,z,gz,tgz"},
    {"application/x-troff-man", "man"},
    {"application/rtf", ""},
    {"application/postscript", "ps,eps,ai"},
    {"application/octet-stream", "exe,bin"},
    {"application/x-stuffit", "sit"},
    {"application/mac-binhex40", "hqx"},
};

// The settings' own name, a registry-style path; being longer than eight
// characters it selects the program's INI file.
CIniFile settingsFile() {
  // With no application object, or one without a profile name, the program's default INI name ends
  // the path.
  CWinApp* app = AfxGetApp();
  CString name = CString("Software\\KXV\\") +
                 (app && app->m_pszProfileName ? app->m_pszProfileName : kProgramIniFile);
  return CIniFile(HKEY_LOCAL_MACHINE, name);
}

void trimBlanks(CString& s) {
  s.TrimLeft(' ');
  s.TrimRight(' ');
}

// An INI value is one line: a line break written into it would start keys
// or sections of its own, so the value ends at the first one.
CString oneLine(const CString& s) {
  // FindOneOf gives -1 when there is no line break, and the text is then kept whole. "a\r\nb"
  // becomes "a", and a text that starts with a break becomes empty.
  int end = s.FindOneOf("\r\n");
  return end < 0 ? s : s.Left(end);
}

BOOL writeText(const CIniFile& ini, LPCSTR key, const CString& value) {
  return ini.writeString(kSection, key, oneLine(value));
}

BOOL writeNumber(const CIniFile& ini, LPCSTR key, int value) {
  CString text;
  text.Format("%d", value);
  return ini.writeString(kSection, key, text);
}

BOOL writeLines(const CIniFile& ini, LPCSTR listName, const CStringArray& items) {
  CStringArray lines;
  // An item is cut but never dropped, even when nothing of it remains. The three viewer lists thus
  // keep the equal lengths that read checks for.
  for (int i = 0; i < items.GetSize(); ++i) lines.Add(oneLine(items[i]));
  return ini.writeList(kSection, listName, lines);
}

// The text after the last dot of the last path step; a dot in a folder's
// name is no extension.
CString extensionOf(LPCSTR path) {
  if (!path) return CString();
  const char* base = path;
  // Both kinds of slash end a path step, so "C:\a.b/readme" leaves "readme" and no extension,
  // while "x.tar.gz" gives "gz".
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const char* dot = strrchr(base, '.');
  return dot ? CString(dot + 1) : CString();
}

// Whether one of the pieces of list (split at blanks, commas and tabs) is
// extension, compared exactly.
bool listHasExtension(const CString& list, const CString& extension) {
  // Without this test an empty extension would match the empty piece between two separators, as in
  // "rtx, rtf", and a file without an extension would get that viewer.
  if (extension.IsEmpty()) return false;
  const char* p = list;
  while (*p) {
    size_t n = strcspn(p, " ,\t");
    // The length is compared first, because strncmp alone would accept a longer piece. Looking for
    // "jpe" in "jpg,jpeg,jpe" passes over "jpeg" (4 against 3) and matches the last piece.
    if (n == size_t(extension.GetLength()) && strncmp(p, extension, n) == 0) return true;
    p += n;
    // Steps over one separator, but stays on the closing null so that the loop ends there.
    if (*p) ++p;
  }
  return false;
}

// The program text split into arguments at blanks; a double-quoted part
// keeps its blanks ("C:\Program Files\view.exe" -q).
std::vector<std::string> splitCommand(LPCSTR command) {
  std::vector<std::string> args;
  std::string current;
  // any records that an argument has begun, even if it has no characters yet. A pair of quotes
  // with nothing between them therefore gives an empty argument, while a run of blanks gives none.
  bool quoted = false, any = false;
  for (const char* p = command; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (*p == ' ' || *p == '\t')) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += *p;
      any = true;
    }
  }
  // The last argument has no blank after it to end it. One whose quote was never closed is also
  // taken here, blanks included.
  if (any) args.push_back(current);
  return args;
}

}  // namespace

BOOL InternetConfig::read() {
  CIniFile ini = settingsFile();
  yourName = ini.getString(kSection, "yourname", "");
  mailAddress = ini.getString(kSection, "mailaddr", "");
  mailServer = ini.getString(kSection, "mailsvr", "");
  newsServer = ini.getString(kSection, "nntp", "");
  signature = ini.getString(kSection, "signature", "");
  telnetApp = ini.getString(kSection, "telnet", "");
  tn3270App = ini.getString(kSection, "tn3270", "");
  httpProxy = ini.getString(kSection, "httpProxy", "");
  httpProxyPort = ini.getInt(kSection, "httpProxyPort", 80);
  ftpProxy = ini.getString(kSection, "ftpProxy", "");
  ftpProxyPort = ini.getInt(kSection, "ftpProxyPort", 80);
  gopherProxy = ini.getString(kSection, "gopherProxy", "");
  gopherProxyPort = ini.getInt(kSection, "gopherProxyPort", 80);
  newsProxy = ini.getString(kSection, "newsProxy", "");
  newsProxyPort = ini.getInt(kSection, "newsProxyPort", 80);
  maxHttpSessions = ini.getInt(kSection, "nsess", 5);
  if (maxHttpSessions < kMinHttpSessions) maxHttpSessions = kMinHttpSessions;
  if (maxHttpSessions > kMaxHttpSessions) maxHttpSessions = kMaxHttpSessions;

  ini.getList(kSection, "vTypes", viewerTypes);
  ini.getList(kSection, "vExt", viewerExtensions);
  ini.getList(kSection, "vApp", viewerApps);
  const int n = int(viewerTypes.GetSize());
  // Index i must mean the same viewer in all three lists. Once the lengths differ the pairing is
  // unknown, so nothing is kept, and the built-in table is not filled in on this path either.
  if (n != viewerExtensions.GetSize() || n != viewerApps.GetSize()) {
    viewerTypes.RemoveAll();
    viewerExtensions.RemoveAll();
    viewerApps.RemoveAll();
    AfxMessageBox("Error reading configuration data");
  } else if (n == 0) {
    for (const auto& viewer : kBuiltInViewers) {
      viewerTypes.Add(viewer[0]);
      viewerExtensions.Add(viewer[1]);
      viewerApps.Add(kNoViewer);
    }
  }
  return TRUE;
}

BOOL InternetConfig::write() {
  // The fields themselves are trimmed, so the running program sees the same text as the file. Only
  // blanks go; tabs stay.
  trimBlanks(yourName);
  trimBlanks(mailAddress);
  trimBlanks(mailServer);
  trimBlanks(newsServer);
  trimBlanks(telnetApp);
  trimBlanks(tn3270App);
  CIniFile ini = settingsFile();
  // Every write is tried even after one failed.
  BOOL ok = writeText(ini, "yourname", yourName);
  // The write stands to the left of && so that it runs even when ok is already FALSE. With the
  // operands swapped, the first failure would skip the rest.
  ok = writeText(ini, "mailaddr", mailAddress) && ok;
  ok = writeText(ini, "mailsvr", mailServer) && ok;
  ok = writeText(ini, "nntp", newsServer) && ok;
  ok = writeText(ini, "signature", signature) && ok;
  ok = writeText(ini, "telnet", telnetApp) && ok;
  ok = writeText(ini, "tn3270", tn3270App) && ok;
  ok = writeNumber(ini, "nsess", maxHttpSessions) && ok;
  ok = writeLines(ini, "vTypes", viewerTypes) && ok;
  ok = writeLines(ini, "vExt", viewerExtensions) && ok;
  ok = writeLines(ini, "vApp", viewerApps) && ok;
  ok = writeText(ini, "ftpProxy", ftpProxy) && ok;
  ok = writeNumber(ini, "ftpProxyPort", ftpProxyPort) && ok;
  ok = writeText(ini, "gopherProxy", gopherProxy) && ok;
  ok = writeNumber(ini, "gopherProxyPort", gopherProxyPort) && ok;
  ok = writeText(ini, "httpProxy", httpProxy) && ok;
  ok = writeNumber(ini, "httpProxyPort", httpProxyPort) && ok;
  // Flushed after the last key, so that a failure here also counts in the result.
  ok = ini.flush() && ok;
  if (!ok) AfxMessageBox("Error updating configuration");
  return ok;
}

int launchViewerFor(LPCSTR path, LPCSTR name, LPCSTR contentType) {
  const InternetConfig& config = internetConfig;
  // The lists can only differ in length when a caller changed them by hand.
  int n = int(config.viewerTypes.GetSize());
  if (config.viewerExtensions.GetSize() < n) n = int(config.viewerExtensions.GetSize());
  if (config.viewerApps.GetSize() < n) n = int(config.viewerApps.GetSize());
  // The type is tried against the whole table before any extension, so a later entry with the
  // right type wins over an earlier one that only fits by extension. The comparison is exact. A
  // type whose entry has no program falls through to the extensions.
  if (contentType) {
    for (int i = 0; i < n; ++i) {
      if (config.viewerTypes[i] == contentType && config.viewerApps[i] != kNoViewer) {
        launchViewer(i, path);
        return 1;
      }
    }
  }
  // The path may be that of a temporary file while the name comes from the address, so either
  // extension can decide. Both are tested on each entry, which means that table order settles a
  // tie, not path before name.
  const CString pathExtension = extensionOf(path);
  const CString nameExtension = extensionOf(name);
  for (int i = 0; i < n; ++i) {
    // An entry without a program is passed over, so that a later one listing the same extension
    // can still be used.
    if (config.viewerApps[i] == kNoViewer) continue;
    if (listHasExtension(config.viewerExtensions[i], pathExtension) ||
        listHasExtension(config.viewerExtensions[i], nameExtension)) {
      launchViewer(i, path);
      return 1;
    }
  }
  return 0;
}

void launchViewer(int index, LPCSTR path) {
  const InternetConfig& config = internetConfig;
  // An index outside the list does nothing and shows no message.
  if (index < 0 || index >= config.viewerApps.GetSize()) return;
  launchProgram(config.viewerApps[index], path);
}

void launchProgram(LPCSTR commandText, LPCSTR argument) {
  std::vector<std::string> args = splitCommand(commandText ? commandText : "");
  // This value stands when the command text is null, empty or blank: no start is tried, and the
  // user gets the "file not found" message.
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (!args.empty()) {
    // Added after the split, so blanks in the file name cannot break it up: "view.exe -q" with "my
    // file.txt" gives three arguments.
    args.push_back(argument ? argument : "");
    std::vector<const char*> argv;
    // argv points into the strings of args, so args must not change from here until the process
    // has been started.
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The viewer runs on its own; it is reaped when it ends.
    if (HANDLE process = platformStartProcess(argv.data(), nullptr, nullptr)) {
      CloseHandle(process);
      return;
    }
    // Taken right after the failed start, before another call can replace the code.
    error = GetLastError();
  }
  if (error == ERROR_NOT_ENOUGH_MEMORY) {
    AfxMessageBox("Error launching application: out of memory or resources");
  } else if (error == ERROR_FILE_NOT_FOUND) {
    AfxMessageBox("Error launching application: file not found");
  } else {
    AfxMessageBox("Error launching application");
  }
}
