// The serial address, the [Async] settings and the serial trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "connect/asyncaddress.h"
#include "connect/asyncresult.h"
#include "connect/asyncsettings.h"
#include "connect/asynctrace.h"
#include "platform/base/home.h"
#include "platform/base/profile.h"
#include "shell/inifile.h"

namespace {

// The tests write settings only while the trace is ended, before the next trace call, so that no
// line is traced under half-changed settings.
void putAsync(const char* key, const char* value) {
  WritePrivateProfileStringA(kAsyncSection, key, value, kProgramIniFile);
}

class AsyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trace lives in free functions and outlasts each fixture, so a trace left open by an
    // earlier test is ended before its settings and log file go.
    endAsyncTrace();
    // A null key removes the whole section, so every test starts from the defaults.
    WritePrivateProfileStringA(kAsyncSection, nullptr, nullptr, kProgramIniFile);
    log = platformHomePath("async-test.log");
    std::remove(log.c_str());
  }
  void TearDown() override {
    endAsyncTrace();
    WritePrivateProfileStringA(kAsyncSection, nullptr, nullptr, kProgramIniFile);
  }
  std::string logText() const {
    // Binary mode keeps the CR LF pairs as they were written, since the tests compare them
    // exactly.
    std::ifstream in(log, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Destination 2 is the log file. With truncate "1" a new trace empties the file first; with "0"
  // it appends.
  void traceToLog(const char* mask, const char* truncate = "1") {
    putAsync("TraceDest", "2");
    putAsync("LogFile", log.c_str());
    putAsync("TraceMask", mask);
    putAsync("TruncLogFile", truncate);
  }
  static void writeOneOfEach() {
    asyncTraceDebug("Beginning call.");
    asyncTraceInfo("info %d", 1);
    asyncTraceWarning("warn");
    asyncTraceError("Unable to open port '%s': error=%lu", "COM2", 2ul);
    asyncTraceModem("ATDT555");
  }

  std::string log;
};

// Ports 1 to 255 and speeds 300 to 115200 are kept. Anything else becomes port 1 or speed 9600,
// each on its own: port 256 with speed 2400 gives 1 and 2400.
TEST_F(AsyncTest, AddressValuesAreCorrectedNeverRefused) {
  const struct {
    UINT port;
    DWORD speed;
    UINT wantPort;
    DWORD wantSpeed;
  } cases[] = {
      {2, 9600, 2, 9600},     {0, 9600, 1, 9600},       {256, 2400, 1, 2400},  {255, 300, 255, 300},
      {1, 299, 1, 9600},      {1, 57600, 1, 57600},     {1, 115200, 1, 115200}, {1, 230400, 1, 9600},
  };
  for (const auto& c : cases) {
    CAsyncAddress a;
    a.validate(c.port, c.speed, "Modem", "555", nullptr);
    EXPECT_EQ(a.port, c.wantPort) << c.port;
    EXPECT_EQ(a.lineSpeed, c.wantSpeed) << c.speed;
  }
  CAsyncAddress a;
  EXPECT_EQ(a.port, 1u);
  EXPECT_EQ(a.lineSpeed, 9600u);
  // The phone number is cut to 80 characters, a null modem name becomes empty, and a non-null last
  // argument sets hasExtra.
  const std::string longPhone(200, '5');
  a.validate(1, 9600, nullptr, longPhone.c_str(), "extra");
  EXPECT_EQ(std::string(a.phoneNumber), std::string(80, '5'));
  EXPECT_EQ(std::string(a.modemName), "");
  EXPECT_EQ(a.hasExtra, 1);
  EXPECT_EQ(std::string(a.extra), "extra");
  // A CR or LF would end the dial command and begin one of the caller's own.
  a.validate(1, 9600, "Hayes\r\nATZ", "555\rATH\n1\x7F", nullptr);
  EXPECT_EQ(std::string(a.phoneNumber), "555ATH1");
  EXPECT_EQ(std::string(a.modemName), "HayesATZ");
  // The same object held "extra" before, so a null argument must clear the flag and not just leave
  // it alone.
  EXPECT_EQ(a.hasExtra, 0);
}

TEST_F(AsyncTest, SettingsHaveTheirDefaultsAndReadWhatIsThere) {
  CAsyncSettings d = CAsyncSettings::read();
  EXPECT_EQ(d.localMode, 0);
  EXPECT_EQ(d.traceMask, 30);
  EXPECT_EQ(d.traceDest, 0);
  EXPECT_EQ(d.truncLogFile, 1);
  EXPECT_EQ(d.modemLogging, 1);
  EXPECT_EQ(std::string(LPCSTR(d.logFile)), platformHomePath("zqasync.log"));
  EXPECT_EQ(d.lingerTimeout, 5000);
  EXPECT_EQ(d.protocolStartupDelay, 1000);
  EXPECT_EQ(d.callTimeout, 50000);
  EXPECT_EQ(d.initDelay, 2500);
  EXPECT_EQ(d.carrierLossTimeout, 1000);
  EXPECT_EQ(d.preInitModem, 1);
  EXPECT_EQ(d.fastDisconnect, 0);
  EXPECT_TRUE(d.modemInitStr.IsEmpty());

  putAsync("LocalMode", "1");
  putAsync("CallTimeout", "60000");
  putAsync("InitDelay", "");  // empty: the default
  // The escape ends at S, which is no hexadecimal digit. The control character of value 1 is
  // dropped on reading and the printable text around it closes up.
  putAsync("ModemInitStr", "AT&F\x01S0=0");
  CAsyncSettings s = CAsyncSettings::read();
  EXPECT_EQ(s.localMode, 1);
  EXPECT_EQ(s.callTimeout, 60000);
  EXPECT_EQ(s.initDelay, 2500);
  EXPECT_EQ(std::string(LPCSTR(s.modemInitStr)), "AT&FS0=0");
}

// Mask 30 is 2+4+8+16 and lets four of the five lines through; the debug line needs the remaining
// bit, 1. Mask 14 lacks 16, the modem bit.
TEST_F(AsyncTest, TheMaskChoosesTheLinesOfTheLogFile) {
  traceToLog("30");
  writeOneOfEach();
  EXPECT_EQ(asyncTraceDestination(), kAsyncToLogFile);
  EXPECT_EQ(logText(),
            "ASYNC: info 1\r\n"
            "ASYNC: WARNING: warn\r\n"
            "ASYNC: ERROR: Unable to open port 'COM2': error=2\r\n"
            "ASYNC: ATDT555\r\n");
  // Result 0 is traced as plain information, a known failure as an error with its text, and an
  // unknown number as an error showing the number.
  asyncTraceResult("Call", 27);
  asyncTraceResult("Call", 0);
  asyncTraceResult("Call", 99);
  EXPECT_NE(logText().find("ASYNC: ERROR: Call: No answer\r\nASYNC: Call: Success\r\n"
                           "ASYNC: ERROR: Call: unknown result (99)\r\n"),
            std::string::npos);

  // Without modem logging the modem bit is not added.
  endAsyncTrace();
  traceToLog("14");
  putAsync("ModemLogging", "0");
  writeOneOfEach();
  EXPECT_EQ(asyncTraceMask(), 14u);
  EXPECT_EQ(logText().find("ATDT555"), std::string::npos);
}

// Each endAsyncTrace closes one run, so the next traceToLog decides again whether the file is
// kept. The second run appends to the first; the third replaces both.
TEST_F(AsyncTest, TheLogStartsAfreshOrAppendsAsSet) {
  traceToLog("31");
  asyncTraceInfo("first run");
  endAsyncTrace();
  traceToLog("31", "0");
  asyncTraceInfo("second run");
  endAsyncTrace();
  EXPECT_EQ(logText(), "ASYNC: first run\r\nASYNC: second run\r\n");
  traceToLog("31", "1");
  asyncTraceInfo("third run");
  EXPECT_EQ(logText(), "ASYNC: third run\r\n");
}

TEST_F(AsyncTest, LongLinesAreCutAndAnUnwritableLogSilencesTheTrace) {
  traceToLog("31");
  asyncTraceInfo("%s", std::string(1000, 'x').c_str());
  std::string text = logText();
  // The limit covers the "ASYNC: " prefix and the text together; the CR LF is added after the cut,
  // hence the 2.
  EXPECT_EQ(text.size(), size_t(kAsyncTraceLine) + 2);
  endAsyncTrace();

  putAsync("TraceDest", "2");
  putAsync("LogFile", "/nonexistent-folder/zqasync.log");
  // The folder does not exist, so the log cannot be opened. The line is lost without a crash, and
  // the destination then reads as silenced.
  asyncTraceError("lost");
  EXPECT_EQ(asyncTraceDestination(), kAsyncSilenced);
}

}  // namespace
