// The [Async] settings of the program's INI file, read by the serial
// stack. An empty or missing value gives the default; nothing is written.
#pragma once

#include "platform/mfc/cstring.h"

constexpr char kAsyncSection[] = "Async";

struct CAsyncSettings {
  int localMode = 0;               // "LocalMode": a direct cable, no modem
  int traceMask = 30;              // "TraceMask"
  int traceDest = 0;               // "TraceDest": 0 application, 1 none, 2 log file
  int truncLogFile = 1;            // "TruncLogFile"
  int modemLogging = 1;            // "ModemLogging"
  CString logFile;                 // "LogFile"
  int lingerTimeout = 5000;        // "LingerTimeout", ms
  int protocolStartupDelay = 1000; // "ProtocolStartupDelay", ms
  int txThreadPriority = 0;        // "TxThreadPriority"
  int rxThreadPriority = 0;        // "RxThreadPriority"
  int callTimeout = 50000;         // "CallTimeout", ms
  int initDelay = 2500;            // "InitDelay", ms
  int carrierLossTimeout = 1000;   // "CarrierLossTimeout", ms
  int preInitModem = 1;            // "PreInitModem"
  int fastDisconnect = 0;          // "FastDisconnect"
  CString modemInitStr;            // "ModemInitStr", at most 80 characters
  int retrainTimeout = 30000;      // "RetrainTimeout": a sender's wait for a poll's answer, ms

  // Reads every key.
  static CAsyncSettings read();
};

// The log file when "LogFile" names none: "zqasync.log" in the home folder.
CString defaultAsyncLogFile();
