// The user's internet settings (section "Internet" of the program's INI
// file): personal and mail data, the telnet and tn3270 programs, one proxy
// per protocol, the limit on simultaneous HTTP connections and the table of
// outside viewer programs. The Preferences pages, the loaders and the
// viewer launch read and change the fields directly.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

class InternetConfig {
 public:
  static constexpr int kMinHttpSessions = 1;
  static constexpr int kMaxHttpSessions = 20;

  // Reads every setting; a missing or empty value takes its default. When
  // the three viewer lists differ in length they are all emptied (with a
  // message); when all are empty they take the built-in table, each entry
  // with no program ("?"). Returns TRUE.
  BOOL read();
  // Trims the fields that are kept trimmed and writes every stored key and
  // the viewer lists. TRUE when every write succeeded; otherwise one
  // message "Error updating configuration" and FALSE.
  BOOL write();

  CString yourName;     // "yourname"
  CString mailAddress;  // "mailaddr"
  CString mailServer;   // "mailsvr"
  CString newsServer;   // "nntp"
  CString signature;    // "signature", written untrimmed
  CString telnetApp;    // "telnet"
  CString tn3270App;    // "tn3270"
  // A proxy is in use when its host is not empty.
  CString httpProxy;    // "httpProxy"
  int httpProxyPort = 80;
  CString ftpProxy;     // "ftpProxy"
  int ftpProxyPort = 80;
  CString gopherProxy;  // "gopherProxy"
  int gopherProxyPort = 80;
  // Read and kept, never written: a value set by hand survives.
  CString newsProxy;    // "newsProxy"
  int newsProxyPort = 80;
  int maxHttpSessions = 5;  // "nsess", held to 1..20
  // Parallel lists: entry i of each is one viewer: a content type, its
  // extensions (separated by blanks, commas or tabs, no dots) and the
  // program to start, "?" for none.
  CStringArray viewerTypes;       // "vTypes"
  CStringArray viewerExtensions;  // "vExt"
  CStringArray viewerApps;        // "vApp"
};

extern InternetConfig internetConfig;

// Starts the viewer configured for the content type (when given) or for
// the extension of the path or of the name. 1 when a viewer was started or
// its start failed with a message, 0 when none is configured.
int launchViewerFor(LPCSTR path, LPCSTR name, LPCSTR contentType);
// Starts the program of viewer index on the file; the path is handed over
// as one argument, never through a shell. A failed start shows a message.
void launchViewer(int index, LPCSTR path);
// Starts the program of a command text (split like the viewers' programs)
// with one more argument, never through a shell; a failed start shows a
// message.
void launchProgram(LPCSTR commandText, LPCSTR argument);
