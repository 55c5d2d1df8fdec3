/*
 * Builds a settings object by reading the [Async] section once, key by key. The object starts out
 * holding the defaults from its declaration, and each number is passed to getInt as its own
 * fallback. The result is a snapshot: later edits to the file show only in a new read.
 */
#include "connect/asyncsettings.h"

#include "connect/asyncaddress.h"
#include "platform/base/home.h"
#include "shell/inifile.h"

CString defaultAsyncLogFile() { return CString(platformHomePath("zqasync.log").c_str()); }

CAsyncSettings CAsyncSettings::read() {
  CIniFile ini;
  CAsyncSettings s;
  // The current value doubles as the fallback, so a default is changed in the struct and not here.
  s.localMode = ini.getInt(kAsyncSection, "LocalMode", s.localMode);
  s.traceMask = ini.getInt(kAsyncSection, "TraceMask", s.traceMask);
  s.traceDest = ini.getInt(kAsyncSection, "TraceDest", s.traceDest);
  s.truncLogFile = ini.getInt(kAsyncSection, "TruncLogFile", s.truncLogFile);
  s.modemLogging = ini.getInt(kAsyncSection, "ModemLogging", s.modemLogging);
  s.logFile = ini.getString(kAsyncSection, "LogFile", "");
  // Tested after reading, so that an empty "LogFile=" line gets the default path just as a missing
  // key does.
  if (s.logFile.IsEmpty()) s.logFile = defaultAsyncLogFile();
  s.lingerTimeout = ini.getInt(kAsyncSection, "LingerTimeout", s.lingerTimeout);
  s.protocolStartupDelay = ini.getInt(kAsyncSection, "ProtocolStartupDelay", s.protocolStartupDelay);
  s.txThreadPriority = ini.getInt(kAsyncSection, "TxThreadPriority", s.txThreadPriority);
  s.rxThreadPriority = ini.getInt(kAsyncSection, "RxThreadPriority", s.rxThreadPriority);
  s.callTimeout = ini.getInt(kAsyncSection, "CallTimeout", s.callTimeout);
  s.initDelay = ini.getInt(kAsyncSection, "InitDelay", s.initDelay);
  s.carrierLossTimeout = ini.getInt(kAsyncSection, "CarrierLossTimeout", s.carrierLossTimeout);
  s.preInitModem = ini.getInt(kAsyncSection, "PreInitModem", s.preInitModem);
  s.fastDisconnect = ini.getInt(kAsyncSection, "FastDisconnect", s.fastDisconnect);
  s.retrainTimeout = ini.getInt(kAsyncSection, "RetrainTimeout", s.retrainTimeout);
  // A modem command: its own escapes may stand for CR, but the text itself
  // carries no control characters.
  char init[81];
  // The limit of 80 leaves the last of the 81 bytes for the terminator; longer text is cut, and
  // dropped characters do not count towards the limit.
  copyCommandText(init, 80, ini.getString(kAsyncSection, "ModemInitStr", ""));
  s.modemInitStr = init;
  return s;
}
