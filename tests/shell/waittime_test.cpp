/*
 * Checks how the Timeout setting, text in seconds, becomes the request timeout in milliseconds,
 * first by direct conversion and then through the ini file.
 */
#include "protocol/waittime.h"

#include <gtest/gtest.h>

#include "platform/base/profile.h"
#include "protocol/job.h"
#include "shell/inifile.h"

namespace {

TEST(WaitTime, UnusableSettingsGiveTheDefault) {
  const DWORD fallback = 38000;
  // Spaces around a number are accepted, trailing letters are not. A huge number is capped at
  // whole seconds: 0x0FFFFFFF / 1000 is 268435, giving 268435000 ms.
  struct {
    const char* text;
    DWORD ms;
  } cases[] = {
      {"", fallback},      {"0", fallback},    {"-5", fallback},   {"abc", fallback}, {"12abc", fallback},
      {"  ", fallback},    {"+", fallback},    {"60", 60000},      {" 5 ", 5000},     {"1", 1000},
      {"99999999999999999999", DWORD(0x0FFFFFFF / 1000) * 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(waitTimeFromSetting(c.text), c.ms) << "'" << c.text << "'";
  EXPECT_EQ(waitTimeFromSetting(nullptr), fallback);
}

TEST(WaitTime, StartUpReadsTimeoutFromTheApplicationSection) {
  const DWORD saved = requestTimeoutMs;
  CIniFile ini;
  ini.writeString(nullptr, "Timeout", "0");
  // A value that no setting here yields, so the default must come from the load.
  requestTimeoutMs = 1;
  loadRequestTimeout();
  EXPECT_EQ(requestTimeoutMs, 38000u);
  ini.writeString(nullptr, "Timeout", "45");
  loadRequestTimeout();
  EXPECT_EQ(requestTimeoutMs, 45000u);
  ini.writeString(nullptr, "Timeout", nullptr);
  requestTimeoutMs = saved;
}

}  // namespace
