// The modem database: modem names from the modem files beside the program
// ("zqasyncc.mdm", "zqasync1.mdm", "zqasync2.mdm", "zqasync3.mdm", section
// [Modems], keys group1, group2, ... each a ";"-separated list), and each
// modem's profile from the program's INI file (sections named after the
// modem followed by the key, as lists).
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

struct CModemProfile {
  static constexpr int kCommandMax = 80;
  char init[kCommandMax + 1];
  char dialPrefix[kCommandMax + 1];
  char answerSetup[kCommandMax + 1];
  char hangup[kCommandMax + 1];
  int lockSpeed;
  int modemFlow;
  DWORD maxSpeed;
  CModemProfile();
};

// Translates the modem-string escapes ('|' CR, <name>, \n, ^X, `x) into
// field, cut to size - 1 characters and terminated; '~' stays (a pause).
void translateModemString(LPCSTR text, char* field, int size);
// Appends the names of every modem file, in file and group order.
BOOL getModemNames(CStringArray* names);
// Modem files are looked for in this folder (ending in '/'); empty: the
// program's folder. For tests.
void setModemFolder(LPCSTR folder);
BOOL loadModemProfile(CModemProfile* profile, LPCSTR modemName);
